#include "platform/serial/PortNames.h"

#include "platform/settings/Settings.h"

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
    return QStringLiteral("/dev/ttyS%1").arg(port - 1);
}

} // namespace platform::serial
