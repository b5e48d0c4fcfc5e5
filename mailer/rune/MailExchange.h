#pragma once
// One mail exchange for the current desktop user: the new mail of the user's
// POP3 mailbox into the inbox rows and body files, then the outbox out
// through the user's SMTP server into the Sent folder. The user is the one
// the shared settings name as LastUser; the servers, login and sender come
// from the user's UserData row. A server may be given as "host:port",
// "[v6 address]:port" or a bare IPv6 address.
//
// A run meets the other programs on the user's data through locks beside it,
// whatever its environment (a timer gives its jobs neither the desktop's
// runtime folder nor its session bus): one run per program folder at a time,
// the user's folder entered through its gate (an unfinished restore finished
// first, a database leading outside refused), and the user's mail tables
// written by one program at a time (this run, or Pivane's session as it
// synchronises the handheld's mail).

#include "mailer/rune/MailProgress.h"

#include <QString>
#include <QStringList>
#include <functional>

struct MailRunResult {
    bool started = false;        // settings read and databases open
    bool alreadyRunning = false; // another exchange holds this program folder
    bool mailBusy = false;       // another program wrote the user's mail throughout the wait
    int newMessages = 0;         // new mail found on the server
    int received = 0;            // stored as rows and files
    int receiveFailures = 0;     // left on the server for a later run
    bool loginFailed = false;
    bool receiveStopped = false; // the mailbox, its listing or the fetched-mail list unreadable,
                                 // the mail folder not writable, the connection lost
    bool cancelled = false;      // the person cancelled; the rest waits for a later run
    int sent = 0;                // taken by the server in this run, moved to Sent or not
    int sendFailures = 0;        // left in the outbox, tried again at the next run
    int refused = 0;             // left in the outbox until the person changes them
    bool sendStopped = false; // the outbox unreadable, the SMTP server unreachable, a move failed
    // One line per outbox message that did not go: which it is and why.
    QStringList notSent;
    // A status a script can read: 0 everything done, 1 the run could not
    // start (also: refused at the user's folder, or its turn at the mail
    // never came), 2 something was left for a later run, 3 a message was refused
    // for good and waits for the person (also when other things wait).
    int ExitStatus() const;
};

// Runs one exchange on the program folder; the progress may be null. Two
// exchanges on one program folder never overlap: the second ends at once
// (alreadyRunning) and says so.
MailRunResult RunMailExchange(const QString& programFolder, MailProgress* progress);

// The lock an exchange holds inside the program folder for its whole run
// (platform/instance FolderLock::tryTakeInside).
inline const QString kMailRunLock = QStringLiteral("mailrune");

// How long a run waits for its turn at the user's mail tables while another
// program writes them: Pivane's mail conduit holds them for the length of
// that conduit, not of its whole session.
inline constexpr int kMailTurnWaitMs = 5 * 60 * 1000;

// For tests: while it lives, a run waits at most `ms` for its turn.
class ScopedMailTurnWait {
public:
    explicit ScopedMailTurnWait(int ms);
    ~ScopedMailTurnWait();
    ScopedMailTurnWait(const ScopedMailTurnWait&) = delete;
    ScopedMailTurnWait& operator=(const ScopedMailTurnWait&) = delete;

private:
    int m_previous;
};

// The points a message passes between being offered to the server and
// standing in Sent, in order: its mark written (SentMark), the server's
// acceptance, the acceptance recorded, its order number chosen, its row
// moved (Current.mdb), the Sent counter kept (AppDB.mdb). Apart from those:
// the unreadable mark that held a message back is in the trash, and its
// note is not yet dropped.
enum class SendStep {
    Marked,
    Accepted,
    Recorded,
    Numbered,
    RowMoved,
    CounterKept,
    HeldMarkTrashed
};

// For tests: while it lives, `stop` is asked at each of those points; true
// ends the run there as a kill would (nothing after it runs, nothing is
// undone, and the result is empty). It may also inject a fault and go on.
class ScopedSendStop {
public:
    explicit ScopedSendStop(std::function<bool(SendStep)> stop);
    ~ScopedSendStop();
    ScopedSendStop(const ScopedSendStop&) = delete;
    ScopedSendStop& operator=(const ScopedSendStop&) = delete;

private:
    std::function<bool(SendStep)> m_previous;
};

// A server setting: "host", "host:port", "[v6 address]:port" or a bare IPv6
// address; the default port where none is given.
struct MailServerAddress {
    QString host;
    quint16 port;
};
MailServerAddress SplitServerAddress(const QString& text, quint16 defaultPort);
