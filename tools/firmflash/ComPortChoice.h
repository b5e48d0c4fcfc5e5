#pragma once
// The port dialog's rules: its two lists, and what OK makes of the entries
// selected.

#include <QString>
#include <QStringList>
#include <optional>

class CFlashPort;

namespace firmflash {

QStringList comPortEntries();  // "COM 1" .. "COM 4"
QStringList comSpeedEntries(); // "9600", "19200", "38400", "57600"

// OK with the entries selected (-1: none). A message for the user when one
// list has no selection, the port left as it was; otherwise nullopt, and the
// port holds the choice with 8 data bits, no parity and one stop bit.
std::optional<QString> applyComPortChoice(CFlashPort& port, int portEntry, int speedEntry);

} // namespace firmflash
