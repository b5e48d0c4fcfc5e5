#include "mailer/rune/AddressList.h"

namespace {

MailAddress ReadEntry(const QString& entry) {
    MailAddress result;
    const qsizetype lt = entry.lastIndexOf(QLatin1Char('<'));
    const qsizetype gt = entry.lastIndexOf(QLatin1Char('>'));
    if (lt >= 0 && gt > lt) {
        result.address = entry.mid(lt + 1, gt - lt - 1).trimmed();
        QString name = entry.left(lt).trimmed();
        if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) &&
            name.endsWith(QLatin1Char('"')))
            name = name.mid(1, name.size() - 2);
        result.name = name;
    } else {
        result.address = entry.trimmed();
    }
    return result;
}

} // namespace

QList<MailAddress> SplitAddressList(const QString& list) {
    QList<MailAddress> result;
    QString entry;
    bool inQuotes = false;
    bool inAngle = false;
    auto flush = [&] {
        if (!entry.trimmed().isEmpty()) {
            MailAddress address = ReadEntry(entry);
            if (!address.address.isEmpty())
                result.append(address);
        }
        entry.clear();
    };
    for (const QChar c : list) {
        if (c == QLatin1Char('"') && !inAngle)
            inQuotes = !inQuotes;
        else if (c == QLatin1Char('<') && !inQuotes)
            inAngle = true;
        else if (c == QLatin1Char('>') && !inQuotes)
            inAngle = false;
        if (c == QLatin1Char(',') && !inQuotes && !inAngle) {
            flush();
            continue;
        }
        entry.append(c);
    }
    flush();
    return result;
}
