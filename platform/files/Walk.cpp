#include "platform/files/Walk.h"

#include "platform/files/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace platform::files::walk {
namespace {

// Links followed on one walk at most, as the system allows.
constexpr int kMaxLinks = 40;
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

std::atomic<bool> g_testWithoutOpenat2{false};
std::atomic<bool> g_kernelLacksOpenat2{false};

// `path` below `folder` (not the folder itself), by spelling: the part after
// the folder, or nothing.
std::optional<QString> below(const QString& folder, const QString& path) {
    if (folder.isEmpty())
        return std::nullopt;
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    if (path.size() <= prefix.size() || !path.startsWith(prefix))
        return std::nullopt;
    return path.mid(prefix.size());
}

bool namedWithin(const QString& folder, const QString& path) {
    return !folder.isEmpty() && (path == folder || below(folder, path));
}

std::vector<QByteArray> components(const QByteArray& path) {
    std::vector<QByteArray> parts;
    for (const QByteArray& part : path.split('/')) {
        if (!part.isEmpty())
            parts.push_back(part);
    }
    return parts;
}

// The target of the link `name` in `folder`: 0, or the error number (EINVAL
// when it is no link).
int readLink(int folder, const QByteArray& name, QByteArray& target) {
    QByteArray buffer(256, Qt::Uninitialized);
    for (;;) {
        const ssize_t got = ::readlinkat(folder, name.constData(), buffer.data(),
                                         static_cast<size_t>(buffer.size()));
        if (got < 0)
            return errno;
        if (got < buffer.size()) {
            target = buffer.left(got);
            return 0;
        }
        buffer.resize(buffer.size() * 2);
    }
}

Folder adopt(int fd) {
    return std::make_shared<const Descriptor>(fd);
}

// The folders of a path, one after the other, from the program folder down.
class Walk {
public:
    Walk(QString asked, QString root, QString givenRoot, Last last)
        : m_asked(std::move(asked)), m_root(std::move(root)), m_givenRoot(std::move(givenRoot)),
          m_last(last) {}

    Spot run(Folder rootFolder, const std::vector<QByteArray>& parts) {
        m_levels.push_back({std::move(rootFolder), m_root});
        m_rest.assign(parts.rbegin(), parts.rend());
        openFoldersAtOnce(parts);
        int swapsSeen = 0;
        while (!m_rest.empty()) {
            const QByteArray part = m_rest.back();
            const bool last = m_rest.size() == 1;
            if (part == ".") {
                m_rest.pop_back();
                if (last)
                    return failure(EINVAL);
                continue;
            }
            if (part == "..") {
                if (last)
                    return failure(EINVAL);
                m_rest.pop_back();
                if (m_levels.size() > m_floor && m_up.empty()) {
                    m_levels.pop_back();
                    continue;
                }
                if (!climb())
                    return refusal(upFrom(1));
                continue;
            }
            if (!m_up.empty()) {
                // Above the folder a link stands in: only the way back down
                // to it is taken, and it is taken by the folder held.
                if (last || part != m_up.back())
                    return refusal(upFrom(0));
                m_rest.pop_back();
                m_up.pop_back();
                continue;
            }
            const int at = m_levels.back().folder->get();
            if (last) {
                if (m_last == Last::AsNamed)
                    return found(part);
                QByteArray target;
                const int error = readLink(at, part, target);
                if (error == EINVAL || error == ENOENT)
                    return found(part); // no link, or nothing there yet
                if (error)
                    return failure(error);
                m_rest.pop_back();
                if (!follow(target))
                    return m_refusal;
                continue;
            }
            const int fd = ::openat(at, part.constData(), kFolderFlags | O_NOFOLLOW);
            if (fd >= 0) {
                m_levels.push_back(
                    {adopt(fd), appendComponent(m_levels.back().path, QFile::decodeName(part))});
                m_rest.pop_back();
                continue;
            }
            const int openError = errno;
            if (openError != ELOOP && openError != ENOTDIR)
                return failure(openError);
            QByteArray target;
            if (const int error = readLink(at, part, target)) {
                // A folder again by now (put back between the two looks):
                // walked as one on the next turn.
                if (error == EINVAL && openError == ELOOP && ++swapsSeen < kMaxLinks)
                    continue;
                return failure(error == EINVAL ? openError : error);
            }
            m_rest.pop_back();
            if (m_levels.size() == 1 && m_up.empty())
                return inPlaceOfFolder(target);
            if (!follow(target))
                return m_refusal;
        }
        return failure(EINVAL);
    }

private:
    struct Level {
        Folder folder;
        QString path; // as the program folder is spelled, then each name walked
    };

    // Every folder of a path without links in one call, where the kernel
    // can: with none on the way, the manual walk below has nothing to do.
    void openFoldersAtOnce(const std::vector<QByteArray>& parts) {
        if (parts.size() < 2 || g_testWithoutOpenat2 || g_kernelLacksOpenat2)
            return;
        QByteArray folders;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i)
            folders += (i ? "/" : "") + parts[i];
        open_how how{};
        how.flags = kFolderFlags;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const long fd = ::syscall(SYS_openat2, m_levels.back().folder->get(), folders.constData(),
                                  &how, sizeof how);
        if (fd < 0) {
            // A link on the way (ELOOP), a rename racing the walk (EAGAIN),
            // anything else: the walk below meets it and says what it is.
            if (errno == ENOSYS)
                g_kernelLacksOpenat2 = true;
            return;
        }
        m_levels.push_back({adopt(static_cast<int>(fd)),
                            appendComponent(m_levels.back().path, QFile::decodeName(folders))});
        m_rest.erase(m_rest.begin() + 1, m_rest.end());
    }

    // The program folder by the other spelling: where it leads when it was
    // given through a link, or as given when the path named where it leads.
    const QString& otherRoot() {
        if (!m_otherRootKnown) {
            m_otherRootKnown = true;
            if (m_root != m_givenRoot) {
                m_otherRoot = m_givenRoot;
            } else {
                const QString real = QFileInfo(m_givenRoot).canonicalFilePath();
                if (real != m_root)
                    m_otherRoot = real;
            }
        }
        return m_otherRoot;
    }

    // Takes the link's target in place of its name. A link may lead only
    // below the folder it stands in: a user's folder keeps its own files,
    // and nothing leads out of the program folder. False, with the refusal
    // made, otherwise.
    bool follow(const QByteArray& target) {
        if (++m_links > kMaxLinks) {
            m_refusal = refusalAt(m_asked, false);
            m_refusal.loop = true;
            return false;
        }
        const std::size_t holder = m_levels.size() - 1;
        m_floor = std::max(m_floor, holder + 1);
        std::vector<QByteArray> parts = components(target);
        if (target.startsWith('/')) {
            const QString where = QDir::cleanPath(QFile::decodeName(target));
            const QString& holderPath = m_levels[holder].path;
            std::optional<QString> rest = below(holderPath, where);
            if (!rest && !otherRoot().isEmpty())
                rest = below(otherRoot() + holderPath.mid(m_root.size()), where);
            if (!rest && where != holderPath) {
                m_refusal = refusal(where);
                return false;
            }
            parts = components(QFile::encodeName(rest.value_or(QString())));
            m_levels.resize(holder + 1);
        }
        m_rest.insert(m_rest.end(), parts.rbegin(), parts.rend());
        return true;
    }

    // One folder up from the folder a link stands in (or above it already):
    // the name that leads back down is kept, for a target spelled up and
    // down again ("../programs/3") leads below it all the same. Physical,
    // as the system takes ".." after a link: the names are those the walk
    // took, and above the program folder those of where it really lies.
    bool climb() {
        std::vector<QByteArray> names =
            components(QFile::encodeName(m_levels.back().path.mid(m_root.size())));
        if (!m_realRootKnown) {
            m_realRootKnown = true;
            m_realRoot = components(QFile::encodeName(QFileInfo(m_root).canonicalFilePath()));
        }
        names.insert(names.begin(), m_realRoot.begin(), m_realRoot.end());
        if (m_realRoot.empty() || m_up.size() >= names.size())
            return false;
        m_up.push_back(names[names.size() - 1 - m_up.size()]);
        return true;
    }

    // Where a refused climb stands: `more` folders above the climb so far.
    QString upFrom(std::size_t more) const {
        QString from = m_levels.back().path;
        for (std::size_t i = 0; i < m_up.size() + more; ++i)
            from += QStringLiteral("/..");
        return from;
    }

    // Refused: the path leads on from `from` with the names still to walk.
    Spot refusal(const QString& from) {
        QString folder = from;
        QString name;
        for (auto it = m_rest.rbegin(); it != m_rest.rend(); ++it) {
            if (m_last == Last::AsNamed && it + 1 == m_rest.rend())
                name = QFile::decodeName(*it);
            else
                folder = appendComponent(folder, QFile::decodeName(*it));
        }
        const auto followed = [](const QString& path) {
            const std::optional<fs::path> to =
                followLinks(fs::path(QFile::encodeName(path).toStdString()));
            return to ? QFile::decodeName(QByteArray::fromStdString(to->native()))
                      : QDir::cleanPath(path);
        };
        QString leadsTo = followed(folder);
        if (!name.isEmpty())
            leadsTo = appendComponent(leadsTo, name);
        return refusalAt(leadsTo,
                         namedWithin(m_root, leadsTo) || namedWithin(otherRoot(), leadsTo));
    }

    // A folder of the program folder (a user's, the backups') that is a link
    // makes it another of them, or the program folder itself, wherever that
    // link leads: refused, and said as leading outside where it does. Where
    // it leads is taken from the target read from the link itself: the link
    // may be a folder again by the time its name would be followed.
    Spot inPlaceOfFolder(const QByteArray& target) {
        const QString to = QFile::decodeName(target);
        Spot spot =
            refusal(QDir::isAbsolutePath(to) ? to : appendComponent(m_levels.back().path, to));
        spot.inPlace = spot.aside;
        spot.aside = false;
        return spot;
    }

    static Spot refusalAt(const QString& leadsTo, bool aside) {
        Spot spot;
        spot.confined = true;
        spot.error = ELOOP;
        spot.leadsTo = leadsTo;
        spot.aside = aside;
        return spot;
    }

    static Spot failure(int error) {
        Spot spot;
        spot.confined = true;
        spot.error = error;
        return spot;
    }

    Spot found(const QByteArray& name) {
        Spot spot;
        spot.confined = true;
        spot.folder = m_levels.back().folder;
        spot.name = name;
        return spot;
    }

    const QString m_asked;
    const QString m_root;      // the program folder as the path names it
    const QString m_givenRoot; // the program folder as it was set
    const Last m_last;
    QString m_otherRoot;
    bool m_otherRootKnown = false;
    std::vector<Level> m_levels;    // the folders open, from the program folder down
    std::vector<QByteArray> m_rest; // the names still to walk, the next one last
    std::size_t m_floor = 1;        // levels a ".." must leave open
    std::vector<QByteArray> m_up;   // the names back down, above a link's folder
    std::vector<QByteArray> m_realRoot;
    bool m_realRootKnown = false;
    int m_links = 0;
    Spot m_refusal;
};

} // namespace

QString appendComponent(const QString& parent, const QString& name) {
    if (parent.isEmpty())
        return name;
    if (parent.endsWith(QLatin1Char('/')))
        return parent + name;
    return parent + QLatin1Char('/') + name;
}

Descriptor::~Descriptor() {
    if (m_fd >= 0)
        ::close(m_fd);
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.release();
    }
    return *this;
}

Spot spotOf(const QString& path, Last last) {
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString given = programFolder();
    QString root = given;
    std::optional<QString> rest = below(given, absolute);
    if (!rest && !given.isEmpty() && absolute != given) {
        // Named by where the program folder leads (one reached through a link).
        const QString real = QFileInfo(given).canonicalFilePath();
        if (real != given && (rest = below(real, absolute)))
            root = real;
    }
    if (!rest) {
        // Not the program folder's: its folder as its path finds it.
        Spot spot;
        const int fd =
            ::open(QFile::encodeName(QFileInfo(absolute).path()).constData(), kFolderFlags);
        if (fd < 0) {
            spot.error = errno;
            return spot;
        }
        spot.folder = adopt(fd);
        spot.name = QFile::encodeName(QFileInfo(absolute).fileName());
        return spot;
    }
    const int rootFd = ::open(QFile::encodeName(root).constData(), kFolderFlags);
    if (rootFd < 0) {
        Spot spot;
        spot.confined = true;
        spot.error = errno;
        return spot;
    }
    return Walk(absolute, root, given, last)
        .run(adopt(rootFd), components(QFile::encodeName(*rest)));
}

int openAt(const Spot& spot, int flags, unsigned mode) {
    return ::openat(spot.fd(), spot.name.constData(),
                    flags | O_CLOEXEC | (spot.confined ? O_NOFOLLOW : 0), mode);
}

std::optional<fs::path> followLinks(const fs::path& start) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(start, ec);
    if (ec)
        return std::nullopt;
    // The components still to walk, the next one last.
    std::vector<fs::path> rest;
    const auto pushComponents = [&rest](const fs::path& path) {
        std::vector<fs::path> parts;
        for (const fs::path& part : path.relative_path())
            parts.push_back(part);
        rest.insert(rest.end(), parts.rbegin(), parts.rend());
    };
    pushComponents(absolute);
    fs::path done = absolute.root_path();
    int links = 0;
    while (!rest.empty()) {
        const fs::path part = std::move(rest.back());
        rest.pop_back();
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            done = done.parent_path();
            continue;
        }
        fs::path next = done / part;
        if (!fs::is_symlink(fs::symlink_status(next, ec))) {
            done = std::move(next);
            continue;
        }
        if (++links > kMaxLinks)
            return std::nullopt;
        const fs::path target = fs::read_symlink(next, ec);
        if (ec)
            return std::nullopt;
        if (target.is_absolute())
            done = target.root_path();
        pushComponents(target);
    }
    return done;
}

void setWithoutOpenat2(bool without) {
    g_testWithoutOpenat2 = without;
}

bool withoutOpenat2() {
    return g_testWithoutOpenat2;
}

} // namespace platform::files::walk
