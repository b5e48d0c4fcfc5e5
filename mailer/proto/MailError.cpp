/*
 * Turns network failures into mail errors, and mail errors into sentences to show. PopSession
 * passes its socket's error through MailErrorFromNet, and takes the text for some failures it
 * finds itself, such as a missing connection, from MailErrorText.
 */
#include "mailer/proto/MailError.h"

using platform::net::NetError;

MailError MailErrorFromNet(NetError error) {
    switch (error) {
    case NetError::None:
        return MailError::None;
    case NetError::HostNotFound:
        return MailError::HostNotFound;
    case NetError::ConnectFailed:
        return MailError::ConnectFailed;
    case NetError::TimedOut:
        return MailError::TimedOut;
    case NetError::Closed:
        return MailError::Closed;
    // PopSession gives the socket its reply cap as the longest line, so one line past it means a
    // reply that is too large.
    case NetError::LineTooLong:
        return MailError::ReplyTooLarge;
    case NetError::NotConnected:
        return MailError::NotConnected;
    case NetError::Io:
        return MailError::NetworkError;
    }
    // Reached only by a value not listed above; with no default label, a compiler can warn when a
    // new enumerator is not handled.
    return MailError::NetworkError;
}

QString MailErrorText(MailError error) {
    switch (error) {
    case MailError::None:
        return QString();
    case MailError::TimedOut:
        return QStringLiteral("The mail server did not answer in time.");
    case MailError::Closed:
        return QStringLiteral("The mail server closed the connection.");
    case MailError::HostNotFound:
        return QStringLiteral("The mail server's name was not found.");
    case MailError::ConnectFailed:
        return QStringLiteral("The mail server could not be reached.");
    case MailError::Refused:
        return QStringLiteral("The mail server refused the request.");
    case MailError::BadCommand:
        return QStringLiteral("The mail server did not accept the message.");
    case MailError::ReplyTooLarge:
        return QStringLiteral("The mail server's reply is too large.");
    case MailError::InvalidInput:
        return QStringLiteral("The user name, password or address cannot be sent to the mail "
                              "server: it is too long or holds a line break.");
    case MailError::NotConnected:
        return QStringLiteral("Not connected to the mail server.");
    case MailError::NetworkError:
        return QStringLiteral("The connection to the mail server failed.");
    }
    return QString();
}
