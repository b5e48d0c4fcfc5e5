#pragma once
// Names of the instance locks that other programs look at: the launch bar
// waits for Pivane's to be free before it starts Pivane again.

#include <QString>

namespace platform::instance {

// The name other copies of Pivane look for.
inline const QString kPivaneInstanceName = QStringLiteral("QentuPDAKavriSync1.0");

} // namespace platform::instance
