/*
 * Builds simulated handheld records from plain values and turns single fields back into text. The
 * makers pack dates through the same two conversions and encode text with TextToPda, which simText
 * reverses with TextFromPda. A field is known only by its position, so makers and callers must
 * agree on the indexes: first name 0, last name 1, whole name 2, then telephone 15 in a phone
 * entry or address 3 in an e-mail entry.
 */
#pragma once
// Phone book entries, address book entries and category records as the
// simulated handheld keeps them.

#include "sim/SimDatabase.h"
#include "sync/conduits/Email.h"
#include "sync/conduits/Phonebook.h"
#include "sync/link/PdaDate.h"
#include "sync/link/PdaText.h"

#include <QDateTime>
#include <QStringList>
#include <cstdio>
#include <string>

namespace addressbook {

inline const std::string kPhonebookDb = "Phonebook Database";
inline const std::string kEmailDb = "Email Database";
// Category n has the id kCategory + n. With the top bit set it cannot meet an entry's id below
// 0x80000000, and it is negative when read as a signed 32-bit number.
constexpr quint32 kCategory = 0x80000000;

// A phone book entry: its names, home and company telephone, the rest empty.
inline sim::SimRecord phoneRecord(quint32 id, const QDateTime& date, const QString& first,
                                  const QString& last, const QString& tel = QString(),
                                  quint8 category = 0) {
    sim::SimRecord r;
    r.id = id;
    r.date = PackPdaDateTime(OleDateToPdaDateTime(date));
    r.category = category;
    // Unused text fields hold an encoded empty string, not a missing field, so the later indexes
    // stay in place.
    std::vector<QByteArray> fields(kPhonebookTextFields, TextToPda(u""));
    fields[0] = TextToPda(first);
    fields[1] = TextToPda(last);
    fields[2] = TextToPda(QStringList{first, last}.join(QLatin1Char(' ')).trimmed());
    fields[15] = TextToPda(tel);
    // Five fields follow the text ones in fixed order: three of raw zero bytes, 1, 7 and 2 long,
    // which bypass TextToPda, then two empty texts.
    fields.push_back(QByteArray(1, '\0'));
    fields.push_back(QByteArray(7, '\0'));
    fields.push_back(QByteArray(2, '\0'));
    fields.push_back(TextToPda(u""));
    fields.push_back(TextToPda(u""));
    for (const QByteArray& f : fields)
        r.fields.emplace_back(f.begin(), f.end());
    return r;
}

inline sim::SimRecord emailRecord(quint32 id, const QDateTime& date, const QString& first,
                                  const QString& last, const QString& address,
                                  quint8 category = 0) {
    sim::SimRecord r;
    r.id = id;
    r.date = PackPdaDateTime(OleDateToPdaDateTime(date));
    r.category = category;
    // List order is field order, and an empty address still makes a field. The explicit QString
    // keeps the list of one type even where + yields a string builder.
    for (const QString& text : {first, last, QString(first + QLatin1Char(' ') + last), address}) {
        const QByteArray f = TextToPda(text);
        r.fields.emplace_back(f.begin(), f.end());
    }
    return r;
}

// Category n of a handheld database: one field, the name.
inline sim::SimRecord categoryRecord(quint8 n, const QDateTime& date, const QString& name) {
    sim::SimRecord r;
    r.id = kCategory + n;
    r.date = PackPdaDateTime(OleDateToPdaDateTime(date));
    r.category = n;
    const QByteArray f = TextToPda(name);
    r.fields.emplace_back(f.begin(), f.end());
    return r;
}

inline QString simText(const sim::SimRecord& r, std::size_t field) {
    // Lets a caller ask every record for one field: a category record, with its single field,
    // reads as empty at index 3 or 15.
    if (field >= r.fields.size())
        return {};
    const sim::Bytes& f = r.fields[field];
    return TextFromPda(
        QByteArray(reinterpret_cast<const char*>(f.data()), static_cast<qsizetype>(f.size())));
}

inline std::string hexId(quint32 id) {
    char buf[16];
    // Two characters of prefix, eight digits and the terminator take 11 of the 16 bytes; 1001
    // gives 0x000003E9.
    std::snprintf(buf, sizeof buf, "0x%08X", id);
    return buf;
}

} // namespace addressbook
