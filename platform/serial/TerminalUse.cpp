/*
 * Decides whether an open character device is the controlling terminal of a session, and words the
 * answer for a message. terminalInUse first asks the kernel about the descriptor itself; if that
 * gives nothing, it walks the numeric folders of the process table and compares each process's
 * terminal number with the device's. When neither finds a user, it checks that the table shows
 * this very process, so that "nobody" can be told from "cannot see". The table's folder is shared
 * state, set by setProcessTableFolder and copied once per lookup.
 */
#include "platform/serial/TerminalUse.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace platform::serial {
namespace {

// What /proc/<pid>/stat says of a process's terminal.
struct StatLine {
    QString name;
    pid_t session = 0;
    unsigned int ttyMajor = 0;
    unsigned int ttyMinor = 0;
    pid_t foregroundGroup = 0;
    // False when the terminal number is 0; ttyMajor and ttyMinor mean nothing then.
    bool hasTerminal = false;
};

// The first bytes of a small file below the open folder `dirFd`; empty when
// it cannot be read (the process ended, or it is hidden from us).
QByteArray readSmall(int dirFd, const char* path) {
    const int fd = ::openat(dirFd, path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return {};
    }
    char buffer[512];
    // One read is enough: the fields wanted stand near the front, and whatever lies beyond the
    // buffer is dropped.
    ssize_t got;
    do {
        got = ::read(fd, buffer, sizeof buffer);
    } while (got < 0 && errno == EINTR);
    ::close(fd);
    return got > 0 ? QByteArray(buffer, static_cast<int>(got)) : QByteArray();
}

std::optional<StatLine> parseStat(const QByteArray& text) {
    // "pid (name) state ppid pgrp session tty_nr tpgid ...": the name may hold
    // blanks and parentheses, so the fields are counted from its last ')'.
    const qsizetype open = text.indexOf('(');
    const qsizetype close = text.lastIndexOf(')');
    if (open < 0 || close < open) {
        return std::nullopt;
    }
    // simplified() removes the blank after ')', so index 0 is the state, 3 the session, 4 the
    // terminal and 5 the foreground group.
    const QList<QByteArray> fields = text.mid(close + 1).simplified().split(' ');
    if (fields.size() < 6) {
        return std::nullopt;
    }
    StatLine line;
    line.name = QString::fromLocal8Bit(text.mid(open + 1, close - open - 1));
    bool ok = false;
    line.session = static_cast<pid_t>(fields[3].toLong(&ok));
    if (!ok) {
        return std::nullopt;
    }
    const qlonglong ttyNumber = fields[4].toLongLong(&ok);
    if (!ok) {
        return std::nullopt;
    }
    // The kernel's own encoding of a device number, not glibc's dev_t.
    line.hasTerminal = ttyNumber != 0;
    // The major sits in bits 8 to 19, the minor in bits 0 to 7 and from 20 up. So 34817 (0x8801)
    // is major 136, minor 1, and 1083436 (0x10882C) is major 136, minor 300.
    line.ttyMajor = static_cast<unsigned int>((ttyNumber >> 8) & 0xfff);
    line.ttyMinor = static_cast<unsigned int>((ttyNumber & 0xff) | ((ttyNumber >> 12) & 0xfff00));
    // The kernel writes -1 where there is no foreground group; that becomes 0, as does a field
    // that is not a number.
    line.foregroundGroup = std::max<pid_t>(0, static_cast<pid_t>(fields[5].toLong()));
    return line;
}

QByteArray& processTable() {
    static QByteArray folder = QByteArrayLiteral("/proc");
    return folder;
}

// A session's id is the process id of its leader, so the leader's name is found under that number.
// The fallback serves when the leader has ended or cannot be read.
QString programOf(int procFd, pid_t session, const QString& fallback) {
    const QByteArray path = QByteArray::number(session) + "/comm";
    const QByteArray name = readSmall(procFd, path.constData()).trimmed();
    return name.isEmpty() ? fallback : QString::fromLocal8Bit(name);
}

} // namespace

void setProcessTableFolder(const QString& folder) {
    processTable() = folder.isEmpty() ? QByteArrayLiteral("/proc") : QFile::encodeName(folder);
}

std::optional<TerminalUse> terminalInUse(int fd, QString* unseen) {
    if (unseen) {
        unseen->clear();
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISCHR(opened.st_mode)) {
        return std::nullopt;
    }
    const QByteArray table = processTable();
    const int procFd = ::open(table.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Kept at once, since later calls overwrite errno; it has meaning only when procFd is
    // negative.
    const int procError = errno;
    const auto leaderName = [procFd](pid_t session) {
        return procFd >= 0 ? programOf(procFd, session, QString()) : QString();
    };

    std::optional<TerminalUse> found;
    // Our own controlling terminal answers directly.
    const pid_t ownSession = ::tcgetsid(fd);
    const pid_t ownGroup = ::tcgetpgrp(fd);
    // Either answer is enough. A failed call returns -1, which is stored as 0, the value for "not
    // known".
    if (ownSession > 0 || ownGroup > 0) {
        found = TerminalUse{std::max<pid_t>(ownSession, 0), std::max<pid_t>(ownGroup, 0),
                            leaderName(std::max<pid_t>(ownSession, 0))};
    }
    if (!found && procFd >= 0) {
        // Major and minor are compared separately because st_rdev and the stat field pack them
        // differently.
        const unsigned int wantedMajor = ::major(opened.st_rdev);
        const unsigned int wantedMinor = ::minor(opened.st_rdev);
        // closedir closes the descriptor it was given, so the stream gets a duplicate; procFd must
        // stay open for the reads below.
        if (DIR* dir = ::fdopendir(::dup(procFd))) {
            while (const dirent* entry = ::readdir(dir)) {
                char* end = nullptr;
                const long pid = std::strtol(entry->d_name, &end, 10);
                // Only wholly numeric names are processes: "self" yields 0 and is skipped.
                if (pid <= 0 || *end != '\0') {
                    continue;
                }
                const QByteArray path = QByteArray(entry->d_name) + "/stat";
                // A process may end between the listing and this read; the empty text then fails
                // to parse and the entry is passed over.
                const std::optional<StatLine> line = parseStat(readSmall(procFd, path.constData()));
                if (!line || !line->hasTerminal || line->ttyMajor != wantedMajor ||
                    line->ttyMinor != wantedMinor) {
                    continue;
                }
                found = TerminalUse{line->session, line->foregroundGroup,
                                    programOf(procFd, line->session, line->name)};
                break;
            }
            ::closedir(dir);
        }
    }
    // A table that does not show this program itself cannot be taken to
    // show the others: an empty folder where /proc is not mounted, or one
    // that hides processes, would say nobody has the line.
    if (!found && unseen) {
        const QString where = QFile::decodeName(table);
        if (procFd < 0) {
            *unseen = QStringLiteral("%1 cannot be read (%2)")
                          .arg(where, QString::fromLocal8Bit(std::strerror(procError)));
        } else {
            const QByteArray own = QByteArray::number(::getpid()) + "/stat";
            // Parsing is the whole test: this process counts as visible even if it has no
            // terminal.
            if (!parseStat(readSmall(procFd, own.constData()))) {
                *unseen = QStringLiteral("%1 does not show this program's own process (not "
                                         "mounted, or hidden)")
                              .arg(where);
            }
        }
    }
    if (procFd >= 0) {
        ::close(procFd);
    }
    return found;
}

// Unknown parts are left out: session 0, no program and group 1240 give "a session's terminal,
// foreground group 1240".
QString describeTerminalUse(const TerminalUse& use) {
    QString text = use.session > 0 ? QStringLiteral("the terminal of session %1").arg(use.session)
                                   : QStringLiteral("a session's terminal");
    if (!use.program.isEmpty()) {
        text += QStringLiteral(" (%1)").arg(use.program);
    }
    if (use.foregroundGroup > 0) {
        text += QStringLiteral(", foreground group %1").arg(use.foregroundGroup);
    }
    return text;
}

} // namespace platform::serial
