/*
 * Lets a program into a user's folder and keeps its claim on that folder alive while it works
 * there. Entering first turns away links, then settles a restore that was cut short while holding
 * the folder alone, and only then takes the shared hold and sets up the write check. That check
 * calls back into renew(), so a hold that cannot be kept turns into refused writes. A session adds
 * a second lock on top of the hold and waits for other programs to step aside. Failures leave
 * their wording in m_refusal.
 */
#include "platform/instance/UserFolderGate.h"

#include "platform/db/WriteCheck.h"
#include "platform/files/Files.h"
#include "platform/files/Walk.h"
#include "platform/instance/RecoveryTeller.h"
#include "platform/instance/UserFolderRestore.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTimer>
#include <filesystem>
#include <optional>

namespace platform::instance {

namespace {

QString shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// Drops a trailing slash as well as "." and ".." parts: "/data/3/" becomes "/data/3". enter()
// depends on this, since fileName() of a path ending in a slash is empty and the restore functions
// need the "3".
QString withoutSlash(QString path) {
    path = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    return path;
}

// Where `named` leads, every link followed.
QString leadsTo(const QFileInfo& named) {
    // When the links cannot be followed to the end, the message falls back to the target of the
    // first link alone.
    const std::optional<std::filesystem::path> target = files::walk::followLinks(
        std::filesystem::path(QFile::encodeName(named.filePath()).toStdString()));
    return target ? QFile::decodeName(QByteArray::fromStdString(target->native()))
                  : named.symLinkTarget();
}

} // namespace

LinkedFolder linkedFolder(const QString& programFolder, const QString& folder) {
    const QFileInfo named(withoutSlash(folder));
    const QString root = withoutSlash(programFolder);
    if (!files::isInside(root, named.filePath())) {
        // Checked before leadsTo(), as a loop has no final target to name. This refusal leaves the
        // leadsTo field empty, so callers have to test refusal.
        if (files::leadsRoundInALoop(named.filePath()))
            return {QStringLiteral("%1: %2; it is not opened.")
                        .arg(shown(named.filePath()),
                             files::linkRefusal(QStringLiteral("it"), named.filePath(), false,
                                                false, true)),
                    QString()};
        const QString target = leadsTo(named);
        return {QStringLiteral("%1 leads to %2, outside the program folder %3; it is not opened.")
                    .arg(shown(named.filePath()), shown(target), shown(root)),
                target};
    }
    // A link that stays inside the program folder passes the test above and is caught here.
    if (!named.isSymLink())
        return {};
    const QString target = leadsTo(named);
    return {QStringLiteral("%1 leads to %2 through a link; a user's folder is a folder of its "
                           "own, never another one of the program folder: it is not opened.")
                .arg(shown(named.filePath()), shown(target)),
            target};
}

// m_program has to stay declared before m_hold and m_session: both are built from the member,
// after the parameter has been moved into it.
UserFolderGate::UserFolderGate(QString program, HoldUse use)
    : m_program(std::move(program)), m_hold(m_program), m_session(kSessionLock, m_program) {
    m_hold.setUse(use);
}

// Defined here because the header only forward-declares FolderWriteCheck, which unique_ptr must
// see whole to delete. m_check is declared last and so destroyed first, before the members its
// callback uses.
UserFolderGate::~UserFolderGate() = default;

bool UserFolderGate::enter(const QString& programFolder, const QString& userFolder) {
    leave();
    m_refusal.clear();
    m_recovery.clear();
    // Whatever comes of the rest, the files changed under the user: every
    // program that enters is made to tell it, once, as it comes in.
    const auto tell = qScopeGuard([this] { tellRecovery(m_recovery); });
    m_programFolder = withoutSlash(programFolder);
    m_folder = withoutSlash(userFolder);
    const QString name = QFileInfo(m_folder).fileName();
    const QString what = QStringLiteral("the user's folder %1").arg(shown(m_folder));
    // Before anything is taken: the folder's hold, its databases and its
    // files would all be somewhere else.
    if (const LinkedFolder linked = linkedFolder(m_programFolder, m_folder);
        !linked.refusal.isEmpty()) {
        m_refusal = linked.refusal;
        return false;
    }
    // A restore cut short between our look and our hold is seen on the
    // second look; a few rounds are plenty.
    for (int round = 0; round < 3; ++round) {
        // Each round looks for the mark, recovers if needed, shares the folder, then looks again.
        // The lone hold lives only in this block, so it is gone before m_hold asks for its share.
        if (restoreUnfinished(m_programFolder, name)) {
            FolderHold alone(m_program);
            if (!alone.takeAlone(m_folder)) {
                // The restore, or a program finishing it, holds the folder
                // alone while it works: under way, not stuck. Only those who
                // share it can keep a restore cut short from being finished.
                FolderHold shared(m_program);
                // The shared hold is a probe: if it succeeds, the others merely share the folder
                // and the second message applies.
                if (!alone.holders().isEmpty() && !shared.share(m_folder) &&
                    !shared.holders().isEmpty())
                    m_refusal = QStringLiteral("A restore of %1 is under way: %2 Open the user "
                                               "again once it is over.")
                                    .arg(what, shared.refusal(QStringLiteral("the folder")));
                else
                    m_refusal = QStringLiteral("A restore of %1 is not finished, and it cannot "
                                               "be finished now: %2")
                                    .arg(what, alone.refusal(QStringLiteral("the folder")));
                return false;
            }
            const RestoreOutcome outcome = recoverRestore(m_programFolder, name);
            if (!outcome.complete && !outcome.undone) {
                m_refusal = recoveryText(m_folder, outcome);
                return false;
            }
            // More than one round may recover something, so the texts are joined by line breaks.
            if (const QString told = recoveryText(m_folder, outcome); !told.isEmpty())
                m_recovery += (m_recovery.isEmpty() ? QString() : QStringLiteral("\n")) + told;
        }
        if (!m_hold.share(m_folder)) {
            m_refusal = QStringLiteral("%1: %2").arg(
                shown(m_folder), m_hold.refusal(QStringLiteral("this user's files")));
            return false;
        }
        if (!restoreUnfinished(m_programFolder, name))
            break;
        m_hold.release();
    }
    // Reached without the hold only when all three rounds found a mark on the second look and
    // released it.
    if (!m_hold.isHeld()) {
        m_refusal = QStringLiteral("A restore of %1 is not finished.").arg(what);
        return false;
    }
    m_check = std::make_unique<db::FolderWriteCheck>(m_folder, [this] { return writeRefusal(); });
    return true;
}

// The write check goes first because its callback relies on the hold. m_folder stays set, so
// isIn(), not folder(), tells whether the program is in.
void UserFolderGate::leave() {
    m_check.reset();
    endSession();
    m_hold.release();
}

bool UserFolderGate::renew() {
    if (!m_hold.isHeld())
        return false;
    if (!m_hold.renew()) {
        m_refusal = QStringLiteral("%1: %2").arg(
            shown(m_folder), m_hold.refusal(QStringLiteral("this user's files")));
        return false;
    }
    if (m_session.isHeld() && !m_session.renew()) {
        // An empty failure() means another program has the lock; otherwise it carries the reason
        // the lock could not be taken.
        m_refusal = m_session.failure().isEmpty()
                        ? QStringLiteral("%1: %2 has a session of this user under way.")
                              .arg(shown(m_folder), m_session.holder())
                        : m_session.failure();
        return false;
    }
    return true;
}

QString UserFolderGate::writeRefusal() {
    return renew() ? QString() : m_refusal;
}

bool UserFolderGate::sessionRunning() {
    if (m_folder.isEmpty())
        return false;
    // The result is ignored: the answer rests on the session lock alone.
    renew();
    return sessionRunningIn(m_folder);
}

bool UserFolderGate::beginSession(int graceMs) {
    m_refusal.clear();
    if (!m_hold.isHeld() || !renew())
        return false;
    // Taken before the wait, so that programs asking sessionRunningIn() can see the session and
    // step aside.
    if (!m_session.tryTake(m_folder)) {
        m_refusal = m_session.failure().isEmpty()
                        ? QStringLiteral("%1: %2 has a session of this user under way.")
                              .arg(shown(m_folder), m_session.holder())
                        : m_session.failure();
        return false;
    }
    // The deadline is tested after each look, so a grace of 0 still gives one look. With 120,
    // looks fall at roughly 0, 50, 100 and 150 ms, and the last one refuses.
    const QDeadlineTimer deadline(graceMs);
    for (;;) {
        QStringList open;
        for (const Holder& holder : otherHolders(m_folder)) {
            // A program with several open holds is named once, which also keeps "has" or "have"
            // right.
            if (holder.use == HoldUse::Open && !open.contains(holder.program))
                open << holder.program;
        }
        if (open.isEmpty())
            return true;
        if (deadline.hasExpired()) {
            m_refusal = QStringLiteral("%1 %2 this user's files open (%3) and could not step "
                                       "aside; the session does not change them.")
                            .arg(joinedNames(open),
                                 open.size() > 1 ? QStringLiteral("have") : QStringLiteral("has"),
                                 shown(m_folder));
            // Only the session lock is let go; the program stays in the folder with its shared
            // hold.
            m_session.release();
            return false;
        }
        // Other handlers of this program can run during this wait, before beginSession() returns.
        QEventLoop wait;
        QTimer::singleShot(50, &wait, &QEventLoop::quit);
        wait.exec();
    }
}

void UserFolderGate::endSession() {
    m_session.release();
}

bool sessionRunningIn(const QString& userFolder) {
    return FolderLock::holderOf(userFolder, kSessionLock).has_value();
}

} // namespace platform::instance
