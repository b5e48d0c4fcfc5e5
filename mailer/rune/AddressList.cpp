#include "mailer/rune/AddressList.h"

QList<MailAddress> SplitAddressList(const QString& list) {
    QList<MailAddress> result;
    for (const QString& entry : SplitAddressEntries(list)) {
        const MailAddress address = ReadAddressEntry(entry);
        if (!address.address.isEmpty())
            result.append(address);
    }
    return result;
}
