#pragma once
// One mail exchange for the current desktop user: the new mail of the user's
// POP3 mailbox into the inbox rows and body files, then the outbox out
// through the user's SMTP server into the Sent folder. The user is the one
// the shared settings name as LastUser; the servers, login and sender come
// from the user's UserData row. A server may be given as "host:port",
// "[v6 address]:port" or a bare IPv6 address.

#include "mailer/rune/MailProgress.h"

#include <QString>
#include <QStringList>

struct MailRunResult {
    bool started = false;        // settings read and databases open
    bool alreadyRunning = false; // another exchange holds this program folder
    int newMessages = 0;         // new mail found on the server
    int received = 0;            // stored as rows and files
    int receiveFailures = 0;     // left on the server for a later run
    bool loginFailed = false;
    bool receiveStopped = false; // the mailbox, its listing or the fetched-mail list unreadable,
                                 // the mail folder not writable, the connection lost
    bool cancelled = false;      // the person cancelled; the rest waits for a later run
    int sent = 0;                // moved to Sent
    int sendFailures = 0;        // left in the outbox, tried again at the next run
    int refused = 0;             // left in the outbox until the person changes them
    bool sendStopped = false; // the outbox unreadable, the SMTP server unreachable, a move failed
    // One line per outbox message that did not go: which it is and why.
    QStringList notSent;
    // A status a script can read: 0 everything done, 1 the run could not
    // start, 2 something was left for a later run, 3 a message was refused
    // for good and waits for the person (also when other things wait).
    int ExitStatus() const;
};

// Runs one exchange on the program folder; the progress may be null. Two
// exchanges on one program folder never overlap: the second ends at once
// (alreadyRunning) and says so.
MailRunResult RunMailExchange(const QString& programFolder, MailProgress* progress);

// The name of the lock an exchange on the program folder holds.
QString MailRunLockName(const QString& programFolder);

// A server setting: "host", "host:port", "[v6 address]:port" or a bare IPv6
// address; the default port where none is given.
struct MailServerAddress {
    QString host;
    quint16 port;
};
MailServerAddress SplitServerAddress(const QString& text, quint16 defaultPort);
