/*
 * Reads a stored receiver list entry by entry into addresses, keeping duplicates.
 */
#include "mailer/rune/AddressList.h"

QList<MailAddress> SplitAddressList(const QString& list) {
    QList<MailAddress> result;
    for (const QString& entry : SplitAddressEntries(list)) {
        const bool broken = entry.contains(QLatin1Char('\r')) || entry.contains(QLatin1Char('\n'));
        const MailAddress address =
            broken ? MailAddress{QString(), entry} : ReadAddressEntry(entry);
        // A broken entry holds at least its line break, so it is never dropped here.
        if (!address.address.isEmpty())
            result.append(address);
    }
    return result;
}
