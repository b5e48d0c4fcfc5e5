#pragma once
// For tests: a real file system of a few megabytes over a folder, filled to
// its last byte at the moment a test chooses, so that what a full disk
// refuses (a file's write, the trash's note of a file) is refused by the
// system itself. Mounting needs the right to (root, as the tests run in a
// container); where it is missing, the test skips.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <utility>

namespace kavritest {

class SmallDisk {
public:
    // Over `folder`, which must exist; what it held is hidden until the
    // file system goes.
    explicit SmallDisk(QString folder, const char* size = "size=8m") : m_folder(std::move(folder)) {
        if (::mount("tmpfs", QFile::encodeName(m_folder).constData(), "tmpfs", 0, size) == 0)
            m_mounted = true;
        else
            m_error = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~SmallDisk() {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return m_mounted; }
    // Why it could not be mounted.
    std::string error() const { return m_error.toStdString(); }

    // Writes the file `path` until the file system has no room left.
    static void fill(const QString& path) {
        QFile filler(path);
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly)) << path.toStdString();
        const QByteArray block(64 * 1024, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        // The last pages, a few bytes at a time.
        while (filler.write("x", 1) == 1 && filler.flush()) {
        }
    }

private:
    QString m_folder;
    bool m_mounted = false;
    QString m_error;
};

} // namespace kavritest
