/*
 * Cuts a stored address list into entries, reads an entry into a name and an address, and writes
 * the two back as text. SplitAddressEntries leaves quotes and backslashes in each entry, because
 * ReadAddressEntry needs them to find and unescape the name. StoredAddressForm goes the other way
 * and leaves the escaping to QuotedString. Apart from these, unsendableReason names what keeps an
 * address off a command line.
 */
#include "mailer/proto/MailAddress.h"

#include <algorithm>

namespace {

// One of these in a name makes StoredAddressForm quote it. The dot is not among them, so "J. Lee"
// is stored without quotes.
const QString kSpecials = QStringLiteral("()<>[]:;@\\,\"");

} // namespace

QString MailAddress::unsendableReason() const {
    const char* what = nullptr;
    if (address.contains(QLatin1Char('\r')) || address.contains(QLatin1Char('\n')))
        what = "a line break";
    else if (address.contains(QLatin1Char('<')) || address.contains(QLatin1Char('>')))
        what = "an angle bracket";
    else if (address.contains(QChar(0)))
        what = "a zero byte";
    if (!what)
        return QString();
    // Shown on one line: the breaks as blanks, a zero byte as nothing.
    QString shown = address.simplified();
    shown.remove(QChar(0));
    return QStringLiteral("the address \"%1\" holds %2").arg(shown, QLatin1String(what));
}

QStringList SplitAddressEntries(const QString& list) {
    QStringList entries;
    QString entry;
    bool quoted = false;
    bool escaped = false;
    bool inAngle = false;
    int comment = 0;
    auto flush = [&] {
        const QString trimmed = entry.trimmed();
        if (!trimmed.isEmpty())
            entries.append(trimmed);
        entry.clear();
    };
    for (const QChar c : list) {
        // The character after a backslash is taken as it is, so \" does not end a quoted name.
        if (escaped) {
            escaped = false;
        } else if ((quoted || comment > 0) && c == QLatin1Char('\\')) {
            escaped = true;
        } else if (quoted) {
            quoted = c != QLatin1Char('"');
        } else if (comment > 0) {
            // Comments nest, so the depth is counted: in "(a (b), c) x@y" it goes 1, 2, 1, 0, and
            // the comma at depth 1 does not split.
            comment += c == QLatin1Char('(') ? 1 : c == QLatin1Char(')') ? -1 : 0;
        } else if (c == QLatin1Char('"') && !inAngle) {
            quoted = true;
        } else if (c == QLatin1Char('(') && !inAngle) {
            comment = 1;
        } else if (c == QLatin1Char('<')) {
            inAngle = true;
        } else if (c == QLatin1Char('>')) {
            inAngle = false;
        } else if (c == QLatin1Char(',') && !inAngle) {
            flush();
            continue;
        }
        entry.append(c);
    }
    flush();
    return entries;
}

MailAddress ReadAddressEntry(const QString& entry) {
    MailAddress result;
    // The last "<" counts, as a quoted name may hold one too: "A <b>" <c@d> gives c@d.
    const qsizetype lt = entry.lastIndexOf(QLatin1Char('<'));
    const qsizetype gt = lt >= 0 ? entry.indexOf(QLatin1Char('>'), lt) : -1;
    if (gt < 0) {
        result.address = entry.trimmed();
        return result;
    }
    result.address = entry.mid(lt + 1, gt - lt - 1).trimmed();
    const QString name = entry.left(lt).trimmed();
    if (name.size() < 2 || !name.startsWith(QLatin1Char('"')) || !name.endsWith(QLatin1Char('"'))) {
        result.name = name;
        return result;
    }
    for (qsizetype i = 1; i + 1 < name.size(); ++i) {
        // A backslash just before the closing quote has nothing to escape and stays: stepping over
        // it would add the quote to the name.
        if (name[i] == QLatin1Char('\\') && i + 2 < name.size())
            ++i;
        result.name.append(name[i]);
    }
    return result;
}

QString StoredAddressForm(const MailAddress& address) {
    const QString bracketed = QLatin1Char('<') + address.address + QLatin1Char('>');
    if (address.name.isEmpty())
        return bracketed;
    const bool plain = std::none_of(address.name.begin(), address.name.end(),
                                    [](QChar c) { return kSpecials.contains(c); });
    if (plain)
        return address.name + QLatin1Char(' ') + bracketed;
    return QuotedString(address.name) + QLatin1Char(' ') + bracketed;
}

QString QuotedString(const QString& text) {
    QString quoted = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            quoted.append(QLatin1Char('\\'));
        quoted.append(c);
    }
    return quoted + QLatin1Char('"');
}
