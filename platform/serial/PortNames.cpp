/*
 * Maps port numbers to device paths, with a per-user setting taking precedence, and reads port
 * numbers back from stored names.
 */
#include "platform/serial/PortNames.h"

#include "platform/settings/Settings.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace platform::serial {

QString devicePathForPort(int port) {
    if (port < 1) {
        return {};
    }
    namespace settings = platform::settings;
    const auto mapped = settings::readValue(settings::Hive::CurrentUser, settings::kPortMapKey,
                                            QStringLiteral("COM%1").arg(port));
    if (mapped && !mapped->trimmed().isEmpty()) {
        return mapped->trimmed();
    }
    // COM ports count from 1 and ttyS devices from 0, so COM1 is /dev/ttyS0.
    return QStringLiteral("/dev/ttyS%1").arg(port - 1);
}

int leadingNumber(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    const long value = std::strtol(bytes.constData(), nullptr, 10);
    return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

int portNumberOf(const QString& stored) {
    if (stored.size() < 4)
        return 0;
    // Skips three characters unchecked: "COM12" gives 12, "COMX" 0, and a negative number is
    // raised to 0.
    return std::max(0, leadingNumber(stored.mid(3)));
}

} // namespace platform::serial
