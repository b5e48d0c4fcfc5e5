#pragma once
// "COMn" names as the suite stores them, mapped to Linux device paths.

#include <QString>

namespace platform::serial {

// The device behind "COM<port>": the text value "COM<port>" under the settings
// key kPortMapKey of the current user when it is set and not empty (so tests
// and users can point a port at a pseudo-terminal or a USB adapter), otherwise
// /dev/ttyS<port - 1>. An empty text for a port number below 1.
QString devicePathForPort(int port);

// The value of the leading decimal digits, as the C library reads them
// (blanks and a sign first are taken); 0 when there are none.
int leadingNumber(const QString& text);

// The port a stored "COM<n>" names, read as Pivane reads it: the number
// from the fourth character on. 0 when the text is too short to hold one or
// names no port ("COM", "COMX", "COM0").
int portNumberOf(const QString& stored);

} // namespace platform::serial
