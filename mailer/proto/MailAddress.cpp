#include "mailer/proto/MailAddress.h"

bool MailAddress::isSendable() const {
    for (const QChar c : address)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char('<') ||
            c == QLatin1Char('>') || c == QChar(0))
            return false;
    return true;
}
