#pragma once
// The receivers of an outbox message as the mailbox stores them: entries
// separated by commas, each "name <address>" or a bare address.

#include "mailer/proto/MailAddress.h"

#include <QList>
#include <QString>

// Splits on commas outside "<>", double quotes and comments, then reads each
// entry: "a@x, B <b@y>" gives two receivers. Empty entries are dropped; the
// name keeps its text without surrounding blanks and quotes.
QList<MailAddress> SplitAddressList(const QString& list);
