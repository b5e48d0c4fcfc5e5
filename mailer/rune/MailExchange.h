#pragma once
// One mail exchange for the current desktop user: the new mail of the user's
// POP3 mailbox into the inbox rows and body files, then the outbox out
// through the user's SMTP server into the Sent folder. The user is the one
// the shared settings name as LastUser; the servers, login and sender come
// from the user's UserData row. A server may be given as "host:port".

#include "mailer/rune/MailProgress.h"

#include <QString>
#include <QStringList>

struct MailRunResult {
    bool started = false;    // settings read and databases open
    int newMessages = 0;     // new mail found on the server
    int received = 0;        // stored as rows and files
    int receiveFailures = 0; // left on the server for a later run
    bool loginFailed = false;
    bool receiveStopped = false; // the mailbox or the fetched-mail list could not be read
    int sent = 0;                // moved to Sent
    int sendFailures = 0;        // left in the outbox
    bool sendStopped = false; // the outbox unreadable, the SMTP server unreachable, a move failed
    // A status a script can read: 0 everything done, 1 the run could not
    // start, 2 something was left for a later run.
    int ExitStatus() const;
};

// Runs one exchange on the program folder; the progress may be null.
MailRunResult RunMailExchange(const QString& programFolder, MailProgress* progress);

// The library's entry for outside callers: the mailer's start-up, then one
// exchange on the current folder, without windows; the number of new
// messages found.
int SendEMail();
