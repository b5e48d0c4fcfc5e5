#pragma once
// The receivers of an outbox message as the mailbox stores them: entries
// separated by commas, each "name <address>" or a bare address.

#include "mailer/proto/MailAddress.h"

#include <QList>
#include <QString>

// Splits on commas outside "<>", double quotes and comments, then reads each
// entry: "a@x, B <b@y>" gives two receivers. Empty entries are dropped; the
// name keeps its text without surrounding blanks and quotes. An entry with a
// line break inside it is not guessed at ("a@x" and "b@y" on two lines, or a
// name and an address split by a break, would read as one receiver of the
// two): it comes back whole as its address, which is never sent
// (MailAddress::isSendable), so the message waits for the person to mend it.
QList<MailAddress> SplitAddressList(const QString& list);
