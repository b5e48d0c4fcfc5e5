#pragma once
// Makes a file or folder unwritable for the rest of a test: without write
// permission for an ordinary user; for root, whom permissions do not stop,
// with the immutable attribute where the file system has one. ok() says
// whether it took; a test that needs it skips otherwise.

#include <QFile>
#include <QProcess>
#include <QString>
#include <unistd.h>

namespace docktest {

class ReadOnlyPath {
public:
    explicit ReadOnlyPath(QString path) : m_path(std::move(path)) {
        if (geteuid() != 0) {
            m_permissions = QFile::permissions(m_path);
            m_ok = QFile::setPermissions(m_path, QFile::ReadOwner | QFile::ExeOwner);
            m_root = false;
        } else {
            m_ok = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), m_path}) == 0;
        }
    }
    ~ReadOnlyPath() {
        if (!m_ok)
            return;
        if (m_root)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), m_path});
        else
            QFile::setPermissions(m_path, m_permissions);
    }
    ReadOnlyPath(const ReadOnlyPath&) = delete;
    ReadOnlyPath& operator=(const ReadOnlyPath&) = delete;
    bool ok() const { return m_ok; }

private:
    QString m_path;
    bool m_ok = false;
    bool m_root = true;
    QFile::Permissions m_permissions;
};

} // namespace docktest
