#pragma once
// "COMn" names as the suite stores them, mapped to Linux device paths.

#include <QString>

namespace platform::serial {

// The device behind "COM<port>": the text value "COM<port>" under the settings
// key kPortMapKey of the current user when it is set and not empty (so tests
// and users can point a port at a pseudo-terminal or a USB adapter), otherwise
// /dev/ttyS<port - 1>. An empty text for a port number below 1.
QString devicePathForPort(int port);

} // namespace platform::serial
