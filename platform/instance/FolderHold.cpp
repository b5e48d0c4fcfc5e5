#include "platform/instance/FolderHold.h"

#include "platform/instance/LockPlace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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

// Makes the holder's record "<stem>.holder", locked before it is in place, so
// that whoever the hold refuses can read it. Its descriptor, or -1 with
// `failure` naming the file and the reason.
int placeRecord(const QString& stem, const QByteArray& text, QString* failure) {
    const QString temporary = stem + QStringLiteral(".tmp");
    const int fd = ::open(encoded(temporary).constData(),
                          O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::write(fd, text.constData(), size_t(text.size())) == text.size() &&
        ::rename(encoded(temporary).constData(),
                 encoded(stem + QStringLiteral(".holder")).constData()) == 0)
        return fd;
    const int error = errno;
    *failure =
        QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(temporary), detail::errorText(error));
    ::unlink(encoded(temporary).constData());
    if (fd >= 0)
        ::close(fd);
    return -1;
}

} // namespace

struct FolderHold::Held {
    LockPlace place;
    bool alone = false;
    QString ownStem; // the record's name without its ending
    QString ownPath;
    QString gatePath;
    int own = -1;
    int gate = -1;
    int folder = -1; // the folder itself, locked as the gate is; -1 when not there

    QString key() const { return place.locks + QLatin1Char('/') + place.stem; }

    ~Held() {
        // The name goes first: nobody refused later reads a hold that no
        // longer refuses. Only this hold's own record: a file that took its
        // name meanwhile is another's.
        if (own >= 0) {
            if (detail::isFileAt(own, ownPath))
                ::unlink(encoded(ownPath).constData());
            ::close(own);
        }
        if (gate >= 0)
            ::close(gate);
        if (folder >= 0)
            ::close(folder);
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

QByteArray FolderHold::ownRecord() const {
    return record(m_program.isEmpty() ? defaultProgram() : m_program, m_use);
}

void FolderHold::setUse(HoldUse use) {
    m_use = use;
    if (!m_held || !renew())
        return;
    const QByteArray text = ownRecord();
    // One write of a few bytes over the old record: a reader sees the old
    // use or the new one on the second line.
    if (::pwrite(m_held->own, text.constData(), size_t(text.size()), 0) == text.size())
        (void)::ftruncate(m_held->own, text.size());
}

bool FolderHold::take(const QString& folder, bool alone) {
    m_holders.clear();
    m_failure.clear();
    const LockPlace place = lockPlaceOf(folder);
    if (m_held && m_held->key() == place.locks + QLatin1Char('/') + place.stem &&
        m_held->alone == alone)
        return renew();
    release();
    if (place.locks.isEmpty()) {
        m_failure = place.failure;
        return false;
    }

    static std::atomic<int> sequence{0};
    auto held = std::make_unique<Held>();
    held->place = place;
    held->alone = alone;
    held->ownStem = QStringLiteral("%1.%2-%3")
                        .arg(held->key())
                        .arg(QCoreApplication::applicationPid())
                        .arg(sequence.fetch_add(1));
    held->ownPath = held->ownStem + QStringLiteral(".holder");
    held->gatePath = held->key() + QStringLiteral(".gate");
    held->own = placeRecord(held->ownStem, ownRecord(), &m_failure);
    if (held->own < 0)
        return false;

    held->gate = detail::openLockFile(held->gatePath, true);
    if (held->gate < 0) {
        m_failure = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(held->gatePath),
                                                 detail::errorText(errno));
        return false;
    }
    const int mode = (alone ? LOCK_EX : LOCK_SH) | LOCK_NB;
    bool refused = ::flock(held->gate, mode) != 0;
    if (!refused) {
        // The folder is locked too, which nobody can remove from beside it:
        // a holder whose gate file was removed keeps a restore out all the same.
        held->folder = detail::openFolder(folder);
        refused = held->folder >= 0 && ::flock(held->folder, mode) != 0;
    }
    if (refused) {
        m_holders = namesOf(liveHolders(place, held->ownPath, false));
        if (m_holders.isEmpty())
            m_holders << kAnother;
        return false;
    }
    m_held = std::move(held);
    return true;
}

bool FolderHold::renew() {
    m_holders.clear();
    m_failure.clear();
    if (!m_held)
        return false;
    Held& held = *m_held;
    const bool recordThere = detail::isFileAt(held.own, held.ownPath);
    const bool gateThere = detail::isFileAt(held.gate, held.gatePath);
    if (recordThere && gateThere)
        return true;
    // Someone removed the locks folder, or files in it: they are made again.
    if (locksFolderOf(QFileInfo(held.place.locks).path(), &m_failure).isEmpty())
        return false;
    if (!recordThere) {
        const int own = placeRecord(held.ownStem, ownRecord(), &m_failure);
        if (own < 0)
            return false;
        ::close(held.own);
        held.own = own;
    }
    if (!gateThere) {
        const int gate = detail::openLockFile(held.gatePath, true);
        if (gate < 0) {
            m_failure = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(held.gatePath),
                                                     detail::errorText(errno));
            return false;
        }
        if (::flock(gate, (held.alone ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
            ::close(gate);
            // With the folder locked, whoever holds the new gate file meets
            // that lock and lets the file go: the hold stands, and its gate
            // is taken next time.
            if (held.folder >= 0)
                return true;
            m_holders = namesOf(liveHolders(held.place, held.ownPath, false));
            if (m_holders.isEmpty())
                m_holders << kAnother;
            return false;
        }
        ::close(held.gate);
        held.gate = gate;
    }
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
