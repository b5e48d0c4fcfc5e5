#pragma once
// Where the flash program finds its port: `ComSetting` (the rate as decimal
// digits) and `SerialPort` ("COM" and the number) of the older settings key
// when that key exists, otherwise of the shared key. It writes neither.

#include <QString>
#include <optional>

namespace firmflash {

struct FlashPortSettings {
    // The rate as stored (leading digits, 0 without any); nullopt when the key
    // read has no `ComSetting`.
    std::optional<int> baudRate;
    // "COM3" gives 3; a missing or shorter text gives 2.
    int port = 2;
};

FlashPortSettings readFlashPortSettings();

// The key the settings are read from: the older key when it exists.
QString flashSettingsKey();

// The rates the handheld's cradle speaks; any other becomes 57600.
int usableBaudRate(int baudRate);

} // namespace firmflash
