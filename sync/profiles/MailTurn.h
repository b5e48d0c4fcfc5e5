#pragma once
// The user's mail tables (EmailMessage, EMailMessageID, the mailbox's
// bookkeeping row of ApplicationDB and the mail body folder) are written by
// the session and by the mailer, never by both at once: whoever writes them
// takes the user's mail lock (platform/instance/FolderLock.h, kMailLock) for
// as long as it writes, and whoever comes second waits for its turn or leaves
// the mail alone.
//
// The session waits a little for the mailer, serving its events meanwhile (the
// Stop button stays alive), since a mail exchange can last as long as its
// servers take: the handheld is not kept on the line for that. Without its turn
// the session leaves the mail as it is on both sides for the next session, and
// says so once in its log and status line; later writers of the same session
// do not ask again.

#include <QString>
#include <memory>

namespace platform::instance {
class FolderLock;
}

// How long the session waits for the mailer before it goes on without the mail.
inline constexpr int kMailTurnWaitMs = 5000;

// What the session does without its turn: the conduit's messages wait.
inline const QString kMailLeftText =
    QStringLiteral("the e-mail messages are left for the next session.");

// The session's turn at the mail tables of its user's folder, held while the
// object lives.
class MailTurn {
public:
    ~MailTurn();
    MailTurn(const MailTurn&) = delete;
    MailTurn& operator=(const MailTurn&) = delete;

private:
    friend std::unique_ptr<MailTurn> TakeMailTurn(const QString&, int);
    explicit MailTurn(std::unique_ptr<platform::instance::FolderLock> lock);
    std::unique_ptr<platform::instance::FolderLock> m_lock;
};

// Takes the mail lock of g_strUserFolder, waiting up to `waitMs` while another
// program holds it. Null without it: when another program kept it (the log and
// the status line say "<program> is exchanging this user's mail; " and
// `consequence`, once per session), when the session ended meanwhile, or when
// the lock cannot be taken at all (said the same way, with the reason). With
// no user's folder open there is nothing of a user's to keep apart: the turn
// is given at once.
std::unique_ptr<MailTurn> TakeMailTurn(const QString& consequence = kMailLeftText,
                                       int waitMs = kMailTurnWaitMs);

// What a step does that cannot go on without the mail tables.
inline const QString kMailBusyEndText =
    QStringLiteral("the session ends without changing this user's records; synchronise again "
                   "when it has finished.");

// The same for a step that cannot go on without the mail tables: without the
// turn the session's outcome says why (the caller ends the session).
std::unique_ptr<MailTurn> TakeMailTurnOrEnd(int waitMs = kMailTurnWaitMs);

// A new session: the mail may be asked for again.
void ResetMailTurns();
