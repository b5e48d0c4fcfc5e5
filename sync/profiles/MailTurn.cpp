/*
 * Hands out the right to work on a user's mail as an object that owns a folder lock for as long as
 * it lives. Taking it polls the lock until it is free, fails, the wait runs out or the session
 * ends. A failed lock or an expired wait is remembered with its folder, so later requests for that
 * folder are refused at once, without waiting or logging again, until the memory is reset.
 */
#include "MailTurn.h"

#include "UserDatabases.h"
#include "platform/instance/FolderLock.h"
#include "sync/host/SessionHost.h"
#include "sync/host/SessionOutcome.h"
#include "sync/host/SessionState.h"
#include "sync/link/LinkState.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>

using platform::instance::FolderLock;

namespace {

// Why the running session goes without the mail, and in which folder.
QString g_mailKept;
QString g_mailKeptFolder;

// Serves the session's events (the Stop button, other programs) for a while.
void waitAWhile() {
    QEventLoop wait;
    QTimer::singleShot(100, &wait, &QEventLoop::quit);
    wait.exec();
}

// Says once what keeps the session from the mail and what follows.
void keep(const QString& folder, const QString& why, const QString& consequence) {
    g_mailKept = why;
    g_mailKeptFolder = folder;
    const QString line = why + QStringLiteral("; ") + consequence;
    if (g_pSessionHost) {
        g_pSessionHost->AppendLog(line);
        g_pSessionHost->SetStatus(line);
    } else {
        std::fprintf(stderr, "Pivane: %s\n", line.toLocal8Bit().constData());
    }
}

} // namespace

MailTurn::MailTurn(std::unique_ptr<FolderLock> lock) : m_lock(std::move(lock)) {
}

MailTurn::~MailTurn() = default;

std::unique_ptr<MailTurn> TakeMailTurn(const QString& consequence, int waitMs) {
    // With no user folder there is nothing to lock; the caller gets a turn that holds no lock, not
    // a refusal.
    if (g_strUserFolder.isEmpty())
        return std::unique_ptr<MailTurn>(new MailTurn(nullptr));
    const QString folder = QDir::cleanPath(g_strUserFolder);
    if (!g_mailKept.isEmpty() && g_mailKeptFolder == folder)
        return nullptr;
    auto lock = std::make_unique<FolderLock>(platform::instance::kMailLock, kSessionProgramName);
    const QDeadlineTimer deadline(waitMs);
    // The lock is tried before the deadline is looked at, so a wait of 0 still makes one attempt.
    while (!lock->tryTake(folder)) {
        if (!lock->failure().isEmpty()) {
            // Without the lock nobody can be kept out: the mail waits.
            keep(folder, QStringLiteral("The mail lock cannot be taken (%1)").arg(lock->failure()),
                 consequence);
            return nullptr;
        }
        // An ended session stores no reason, unlike the two refusals around it.
        if (!SessionGoesOn())
            return nullptr;
        if (deadline.hasExpired()) {
            keep(folder, QStringLiteral("%1 is exchanging this user's mail").arg(lock->holder()),
                 consequence);
            return nullptr;
        }
        waitAWhile();
    }
    return std::unique_ptr<MailTurn>(new MailTurn(std::move(lock)));
}

std::unique_ptr<MailTurn> TakeMailTurnOrEnd(int waitMs) {
    std::unique_ptr<MailTurn> turn = TakeMailTurn(kMailBusyEndText, waitMs);
    if (!turn && !g_mailKept.isEmpty())
        NoteSessionOutcome(SessionStatus::Unfinished, g_mailKept);
    return turn;
}

// Without this call a refusal would outlast its session and keep the same folder's mail waiting in
// the next one.
void ResetMailTurns() {
    g_mailKept.clear();
    g_mailKeptFolder.clear();
}
