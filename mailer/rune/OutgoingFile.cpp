#include "mailer/rune/OutgoingFile.h"

#include "platform/files/Files.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString SystemReason(int error) {
    if (error == ENOENT)
        return QStringLiteral("no such file");
    return QString::fromLocal8Bit(std::strerror(error)).toLower();
}

} // namespace

OutgoingFile ReadOutgoingFile(const QString& programFolder, const QString& path) {
    // Not blocking: a named pipe put in the file's place would hold the run
    // at the open until somebody writes to it.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return {std::nullopt, SystemReason(errno)};
    const auto closing = qScopeGuard([fd] { ::close(fd); });
    struct stat opened {};
    if (::fstat(fd, &opened) != 0)
        return {std::nullopt, SystemReason(errno)};
    if (S_ISDIR(opened.st_mode))
        return {std::nullopt, QStringLiteral("a folder, not a file")};
    if (!S_ISREG(opened.st_mode))
        return {std::nullopt, QStringLiteral("not a plain file")};
    // Where the name leads now, every link followed, must be inside and
    // must be the very file opened: a link swapped in after the open
    // leads elsewhere and is refused, as is one swapped out again.
    const QString leadsTo = QFileInfo(path).canonicalFilePath();
    struct stat there {};
    if (leadsTo.isEmpty() || !platform::files::isInside(programFolder, leadsTo) ||
        ::stat(QFile::encodeName(leadsTo).constData(), &there) != 0 ||
        there.st_dev != opened.st_dev || there.st_ino != opened.st_ino)
        return {std::nullopt, kOutsideProgramFolder};
    QByteArray bytes;
    bytes.reserve(qsizetype(opened.st_size));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return {std::nullopt, SystemReason(errno)};
        }
        bytes.append(buffer, qsizetype(got));
    }
    return {std::move(bytes), QString()};
}
