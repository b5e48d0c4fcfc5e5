#pragma once
// Why a POP3 or SMTP operation failed, for the caller's message and the tests.

#include "platform/net/LineClient.h"

#include <QString>

enum class MailError {
    None,
    TimedOut,      // no complete reply within the idle time-out
    Closed,        // the server closed the connection
    HostNotFound,  // the server's name does not resolve
    ConnectFailed, // the server could not be reached
    Refused,       // the server answered with another reply than the one expected
    BadCommand,    // a command of the transaction was not answered as expected
    ReplyTooLarge, // a reply passed the sanity cap
    InvalidInput,  // something we were asked to send cannot go on a command line
    NotConnected,
    NetworkError,
};

// The mail error a failed network call stands for.
MailError MailErrorFromNet(platform::net::NetError error);

// A sentence for the person: what failed, in plain words.
QString MailErrorText(MailError error);
