#include "platform/instance/FolderWrite.h"

#include "platform/instance/FolderLock.h"
#include "platform/instance/UserFolderGate.h"

#include <QDir>

namespace platform::instance {

FolderWrite::FolderWrite(UserFolderGate& gate) : m_gate(gate), m_before(gate.use()) {
    const QString folder = QDir::toNativeSeparators(m_gate.folder());
    if (!m_gate.isIn()) {
        m_refusal = m_gate.refusal().isEmpty()
                        ? QStringLiteral("%1: the user's folder is not open.").arg(folder)
                        : m_gate.refusal();
        return;
    }
    m_gate.setUse(HoldUse::Open);
    // A file write is not a database commit, whose check takes a hold whose
    // files were removed again: take it again here, or refuse.
    if (!m_gate.renew()) {
        m_refusal = m_gate.refusal();
        m_gate.setUse(m_before);
        return;
    }
    if (const std::optional<QString> session =
            FolderLock::holderOf(m_gate.folder(), kSessionLock)) {
        m_refusal =
            QStringLiteral("%1: %2 has a session of this user under way.").arg(folder, *session);
        m_gate.setUse(m_before);
        return;
    }
    m_allowed = true;
}

FolderWrite::~FolderWrite() {
    if (m_allowed)
        m_gate.setUse(m_before);
}

} // namespace platform::instance
