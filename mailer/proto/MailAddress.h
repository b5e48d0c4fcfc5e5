#pragma once
// One sender or receiver of a message, and the address lists the mailbox
// stores ("Ann Lee <ann@example.org>, <bob@example.org>"): the received-mail
// parser writes them, the send step reads them back, and both must see the
// same entries, also where a name holds a comma.

#include <QString>
#include <QStringList>

struct MailAddress {
    QString name;
    QString address;

    // "name <address>", or the bare address when there is no name.
    QString displayForm() const {
        return name.isEmpty() ? address : QStringLiteral("%1 <%2>").arg(name, address);
    }
    // Why the address cannot go into an SMTP command or a header unchanged
    // ("the address \"a@b c@d\" holds a line break"): a line break, an
    // angle bracket or a zero byte in it. Empty when it can.
    QString unsendableReason() const;
    bool isSendable() const { return unsendableReason().isEmpty(); }
};

// The entries of a stored address list: split at every comma that stands
// outside double quotes (where a backslash escapes the next character),
// angle brackets and comments; each entry without the blanks around it,
// empty ones dropped.
QStringList SplitAddressEntries(const QString& list);

// One entry read back: "name <address>" (the name without its quotes and
// escapes) or a bare address.
MailAddress ReadAddressEntry(const QString& entry);

// An address as a stored list keeps it: "<address>" without a name, else
// "name <address>" with the name in double quotes when it holds a character
// that would split the list or be read as part of an address.
QString StoredAddressForm(const MailAddress& address);

// `text` as an RFC 5322 quoted string: in double quotes, with every double
// quote and backslash escaped.
QString QuotedString(const QString& text);
