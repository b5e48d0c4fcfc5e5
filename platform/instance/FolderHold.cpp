#include "platform/instance/FolderHold.h"

#include "platform/instance/LockPlace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform::instance {

namespace {

const QString kAnother = QStringLiteral("another program");

QString defaultProgram() {
    if (!QCoreApplication::applicationName().isEmpty())
        return QCoreApplication::applicationName();
    return kAnother;
}

QByteArray encoded(const QString& path) {
    return QFile::encodeName(path);
}

QByteArray useWord(HoldUse use) {
    switch (use) {
    case HoldUse::Aside:
        return "aside";
    case HoldUse::Mail:
        return "mail";
    case HoldUse::Open:
        break;
    }
    return "open";
}

HoldUse useOf(const QByteArray& word) {
    if (word == "aside")
        return HoldUse::Aside;
    if (word == "mail")
        return HoldUse::Mail;
    return HoldUse::Open;
}

// The holder's record: its name on the first line, its use on the second.
QByteArray record(const QString& program, HoldUse use) {
    return program.toUtf8() + '\n' + useWord(use) + '\n';
}

// The live holds of the folder at `place` but the file `except` (and, with
// `exceptOwnProcess`, but this process's); a hold whose holder has ended is
// cleared on the way.
QList<Holder> liveHolders(const LockPlace& place, const QString& except, bool exceptOwnProcess) {
    QList<Holder> holders;
    if (place.locks.isEmpty())
        return holders;
    const QDir folder(place.locks);
    const QString own = QStringLiteral(".%1-").arg(QCoreApplication::applicationPid());
    const QStringList entries =
        folder.entryList({place.stem + QStringLiteral(".*.holder")}, QDir::Files, QDir::Name);
    for (const QString& entry : entries) {
        // "3.1234-0.holder" is a hold of "3", not of "3.restoring".
        const QString middle = entry.mid(place.stem.size() + 1).chopped(7);
        if (middle.contains(QLatin1Char('.')))
            continue;
        const QString path = folder.filePath(entry);
        if (path == except || (exceptOwnProcess && entry.mid(place.stem.size()).startsWith(own)))
            continue;
        const int fd = detail::openLockFile(path, false);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // Nobody keeps it locked: its holder is gone.
            ::unlink(encoded(path).constData());
            ::close(fd);
            continue;
        }
        char buffer[256];
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, 0);
        ::close(fd);
        const QList<QByteArray> lines =
            got > 0 ? QByteArray(buffer, int(got)).split('\n') : QList<QByteArray>();
        Holder holder;
        holder.program = lines.isEmpty() ? QString() : QString::fromUtf8(lines.first());
        if (holder.program.isEmpty())
            holder.program = kAnother;
        holder.use = lines.size() > 1 ? useOf(lines.at(1)) : HoldUse::Open;
        holders << holder;
    }
    return holders;
}

QStringList namesOf(const QList<Holder>& holders) {
    QStringList names;
    for (const Holder& holder : holders)
        names << holder.program;
    return names;
}

} // namespace

struct FolderHold::Held {
    QString place; // locks folder and stem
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

void FolderHold::setUse(HoldUse use) {
    m_use = use;
    if (!m_held || m_held->own < 0)
        return;
    const QByteArray text = record(m_program.isEmpty() ? defaultProgram() : m_program, use);
    // One write of a few bytes over the old record: a reader sees the old
    // use or the new one on the second line.
    if (::pwrite(m_held->own, text.constData(), size_t(text.size()), 0) == text.size())
        (void)::ftruncate(m_held->own, text.size());
}

bool FolderHold::take(const QString& folder, bool alone) {
    m_holders.clear();
    m_failure.clear();
    const LockPlace place = lockPlaceOf(folder);
    const QString key = place.locks + QLatin1Char('/') + place.stem;
    if (m_held && m_held->place == key && m_held->alone == alone)
        return true;
    release();
    if (place.locks.isEmpty()) {
        m_failure = place.failure;
        return false;
    }

    static std::atomic<int> sequence{0};
    auto held = std::make_unique<Held>();
    held->place = key;
    held->alone = alone;
    const QString stem = QStringLiteral("%1.%2-%3")
                             .arg(key)
                             .arg(QCoreApplication::applicationPid())
                             .arg(sequence.fetch_add(1));
    // The holder's name is in place, locked, before the hold is tried, so
    // whoever this hold refuses can read it.
    const QString temporary = stem + QStringLiteral(".tmp");
    held->own = ::open(encoded(temporary).constData(),
                       O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (held->own < 0 || ::flock(held->own, LOCK_EX | LOCK_NB) != 0) {
        m_failure = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(temporary),
                                                 detail::errorText(errno));
        ::unlink(encoded(temporary).constData());
        held->ownPath.clear();
        return false;
    }
    const QByteArray name = record(m_program.isEmpty() ? defaultProgram() : m_program, m_use);
    held->ownPath = stem + QStringLiteral(".holder");
    if (::write(held->own, name.constData(), size_t(name.size())) != name.size() ||
        ::rename(encoded(temporary).constData(), encoded(held->ownPath).constData()) != 0) {
        m_failure = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(temporary),
                                                 detail::errorText(errno));
        ::unlink(encoded(temporary).constData());
        held->ownPath = temporary;
        return false;
    }

    const QString gatePath = key + QStringLiteral(".gate");
    held->gate = detail::openLockFile(gatePath, true);
    if (held->gate < 0) {
        m_failure = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(gatePath),
                                                 detail::errorText(errno));
        return false;
    }
    if (::flock(held->gate, (alone ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        m_holders = namesOf(liveHolders(place, held->ownPath, false));
        if (m_holders.isEmpty())
            m_holders << kAnother;
        return false;
    }
    m_held = std::move(held);
    return true;
}

QString FolderHold::refusal(const QString& what) const {
    if (!m_failure.isEmpty())
        return QStringLiteral("The lock of %1 cannot be taken: %2").arg(what, m_failure);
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
    return namesOf(liveHolders(lockPlaceOf(folder), QString(), false));
}

QList<Holder> otherHolders(const QString& folder) {
    return liveHolders(lockPlaceOf(folder), QString(), true);
}

QString joinedNames(const QStringList& names) {
    if (names.size() <= 1)
        return names.value(0);
    return names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
           names.last();
}

} // namespace platform::instance
