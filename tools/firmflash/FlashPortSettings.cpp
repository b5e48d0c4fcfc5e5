/*
 * Picks one settings key and reads both port values from it; a value absent from the older key is
 * not sought in the shared one.
 */
#include "tools/firmflash/FlashPortSettings.h"

#include "platform/settings/Settings.h"

#include <QString>
#include <algorithm>
#include <climits>
#include <cstdlib>

namespace settings = platform::settings;

namespace firmflash {

namespace {

// The value of the leading decimal digits, as the C library reads them (blanks
// and a sign first are taken); 0 when there are none.
int leadingNumber(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    const long value = std::strtol(bytes.constData(), nullptr, 10);
    // Where long is wider than int, 3000000000 becomes 2147483647 here instead of wrapping.
    return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

} // namespace

QString flashSettingsKey() {
    return settings::keyExists(settings::Hive::CurrentUser, settings::kOlderKey)
               ? settings::kOlderKey
               : settings::kSharedKey;
}

FlashPortSettings readFlashPortSettings() {
    const QString key = flashSettingsKey();
    FlashPortSettings result;
    if (const auto rate =
            settings::readValue(settings::Hive::CurrentUser, key, QStringLiteral("ComSetting"))) {
        // Text without digits gives 0, not nullopt, so FlashSession still takes the rate as known
        // and usableBaudRate turns it into 57600.
        result.baudRate = leadingNumber(*rate);
    }
    const auto port =
        settings::readValue(settings::Hive::CurrentUser, key, QStringLiteral("SerialPort"));
    // The first three characters are dropped unchecked: "COM12" gives 12, "COMX" gives 0.
    if (port && port->size() >= 4) {
        result.port = leadingNumber(port->mid(3));
    }
    return result;
}

int usableBaudRate(int baudRate) {
    switch (baudRate) {
    case 9600:
    case 19200:
    case 28800:
    case 38400:
    case 57600:
        return baudRate;
    default:
        return 57600;
    }
}

} // namespace firmflash
