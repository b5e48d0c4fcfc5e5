#include "platform/instance/FolderHold.h"

#include "platform/instance/RuntimeFolder.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

namespace platform::instance {

namespace {

QString holdsFolder() {
    const QString folder = QDir(runtimeFolder()).filePath(QStringLiteral("kavri-holds"));
    if (!QFileInfo(folder).isDir() && QDir().mkpath(folder))
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder;
}

// The folder's real path, links followed, also for a folder not made yet:
// the name of its hold.
QString keyOf(const QString& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path absolute(QFile::encodeName(QFileInfo(folder).absoluteFilePath()).toStdString());
    fs::path real = fs::weakly_canonical(absolute, ec);
    if (ec)
        real = absolute.lexically_normal();
    QByteArray path = QByteArray::fromStdString(real.native());
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return QString::fromLatin1(
        QCryptographicHash::hash(path, QCryptographicHash::Sha1).toHex().left(32));
}

QString defaultProgram() {
    if (!QCoreApplication::applicationName().isEmpty())
        return QCoreApplication::applicationName();
    return QStringLiteral("another program");
}

QByteArray encoded(const QString& path) {
    return QFile::encodeName(path);
}

// The names of the live holds of `key` but `except`; a hold whose holder has
// ended is cleared on the way.
QStringList liveHolders(const QString& key, const QString& except) {
    const QString folder = holdsFolder();
    QStringList names;
    const QStringList entries =
        QDir(folder).entryList({key + QStringLiteral(".*.holder")}, QDir::Files, QDir::Name);
    for (const QString& entry : entries) {
        const QString path = QDir(folder).filePath(entry);
        if (path == except)
            continue;
        const int fd = ::open(encoded(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // Nobody keeps it locked: its holder is gone.
            ::unlink(encoded(path).constData());
            ::close(fd);
            continue;
        }
        char buffer[256];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        ::close(fd);
        const QString name =
            got > 0 ? QString::fromUtf8(buffer, got).section(QLatin1Char('\n'), 0, 0) : QString();
        names << (name.isEmpty() ? QStringLiteral("another program") : name);
    }
    return names;
}

} // namespace

struct FolderHold::Held {
    QString key;
    bool alone = false;
    QString ownPath;
    int own = -1;
    int gate = -1;

    ~Held() {
        // The name goes first: nobody refused later reads a hold that no
        // longer refuses.
        if (own >= 0) {
            ::unlink(encoded(ownPath).constData());
            ::close(own);
        }
        if (gate >= 0)
            ::close(gate);
    }
};

FolderHold::FolderHold(QString program) : m_program(std::move(program)) {
}

FolderHold::~FolderHold() = default;

bool FolderHold::share(const QString& folder) {
    return take(folder, false);
}

bool FolderHold::takeAlone(const QString& folder) {
    return take(folder, true);
}

void FolderHold::release() {
    m_held.reset();
}

bool FolderHold::isHeld() const {
    return m_held != nullptr;
}

bool FolderHold::take(const QString& folder, bool alone) {
    m_holders.clear();
    const QString key = keyOf(folder);
    if (m_held && m_held->key == key && m_held->alone == alone)
        return true;
    release();

    static std::atomic<int> sequence{0};
    const QString holds = holdsFolder();
    auto held = std::make_unique<Held>();
    held->key = key;
    held->alone = alone;
    const QString stem = QStringLiteral("%1/%2.%3-%4")
                             .arg(holds, key)
                             .arg(QCoreApplication::applicationPid())
                             .arg(sequence.fetch_add(1));
    // The holder's name is in place, locked, before the hold is tried, so
    // whoever this hold refuses can read it.
    const QString temporary = stem + QStringLiteral(".tmp");
    held->own = ::open(encoded(temporary).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                       S_IRUSR | S_IWUSR);
    if (held->own < 0 || ::flock(held->own, LOCK_EX | LOCK_NB) != 0) {
        ::unlink(encoded(temporary).constData());
        m_holders << QStringLiteral("another program");
        return false;
    }
    const QByteArray name = (m_program.isEmpty() ? defaultProgram() : m_program).toUtf8() + '\n';
    held->ownPath = stem + QStringLiteral(".holder");
    if (::write(held->own, name.constData(), size_t(name.size())) != name.size() ||
        ::rename(encoded(temporary).constData(), encoded(held->ownPath).constData()) != 0) {
        ::unlink(encoded(temporary).constData());
        held->ownPath = temporary;
        m_holders << QStringLiteral("another program");
        return false;
    }

    held->gate = ::open(encoded(QStringLiteral("%1/%2.gate").arg(holds, key)).constData(),
                        O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (held->gate < 0 || ::flock(held->gate, (alone ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        m_holders = liveHolders(key, held->ownPath);
        if (m_holders.isEmpty())
            m_holders << QStringLiteral("another program");
        return false;
    }
    m_held = std::move(held);
    return true;
}

QString FolderHold::refusal(const QString& what) const {
    QStringList names;
    for (const QString& name : m_holders) {
        if (!names.contains(name))
            names << name;
    }
    if (names.isEmpty())
        return QString();
    return QStringLiteral("%1 %2 %3 in use.")
        .arg(joinedNames(names), names.size() > 1 ? QStringLiteral("have") : QStringLiteral("has"),
             what);
}

QStringList folderHolders(const QString& folder) {
    return liveHolders(keyOf(folder), QString());
}

QString joinedNames(const QStringList& names) {
    if (names.size() <= 1)
        return names.value(0);
    return names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
           names.last();
}

} // namespace platform::instance
