/*
 * Reads a payload whole from the program's resources, named by number: the loader is
 * ":/firmflash/131".
 */
#include "tools/firmflash/FlashPayloads.h"

#include <QFile>

namespace firmflash {

std::optional<QByteArray> FlashPayloads::Load(PayloadId id) const {
    // Built into the program as resources (tools/firmflash/CMakeLists.txt).
    QFile file(QStringLiteral(":/firmflash/%1").arg(static_cast<int>(id)));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    // A short read counts as a failed load, so a truncated payload is never returned.
    if (bytes.size() != file.size()) {
        return std::nullopt;
    }
    return bytes;
}

QString payloadWord(PayloadId id) {
    return id == PayloadId::Loader ? QStringLiteral("PFU") : QStringLiteral("PDA");
}

} // namespace firmflash
