/*
 * Formats a step's progress as one line of text; a step other than Receive reads as Send.
 */
#include "mailer/rune/MailProgress.h"

QString MailStatusText(MailStep step, int done, int count) {
    return QStringLiteral("%1: %2/%3")
        .arg(step == MailStep::Receive ? QStringLiteral("Receive") : QStringLiteral("Send"))
        .arg(done)
        .arg(count);
}
