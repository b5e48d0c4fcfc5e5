#pragma once
// One sender or receiver of an outgoing message.

#include <QString>

struct MailAddress {
    QString name;
    QString address;

    // "name <address>", or the bare address when there is no name.
    QString displayForm() const {
        return name.isEmpty() ? address : QStringLiteral("%1 <%2>").arg(name, address);
    }
    // An address that cannot go into an SMTP command or a header unchanged:
    // a line break, an angle bracket or a zero byte in it.
    bool isSendable() const;
};
