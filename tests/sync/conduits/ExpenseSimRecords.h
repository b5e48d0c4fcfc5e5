#pragma once
// The simulated handheld's expense records as the session tests build them:
// an expense (date, type, amount in a folder), a named record (a type or a
// folder), and the folders' currency record.

#include "sim/SimHandheld.h"
#include "sync/conduits/Expense.h"
#include "sync/link/PdaDate.h"
#include "sync/link/PdaText.h"

#include <QDateTime>
#include <QtEndian>
#include <cstring>
#include <string>
#include <vector>

namespace sessiontest {

inline const std::string kExpenseDb = "ExpenseDatabase";
inline const std::string kTypeDb = "ExpenseTypeDB";

inline sim::Bytes bytesOf(const QByteArray& value) {
    return sim::Bytes(value.begin(), value.end());
}

inline quint32 packedDate(const QDateTime& date) {
    return PackPdaDateTime(OleDateToPdaDateTime(date));
}

inline sim::SimRecord expense(quint32 id, const QDateTime& date, quint8 folder, quint32 type,
                              double amount) {
    sim::SimRecord r;
    r.id = id;
    r.date = packedDate(date);
    r.category = folder;
    QByteArray typeBytes(4, '\0');
    qToLittleEndian<quint32>(type, typeBytes.data());
    QByteArray amountBytes(8, '\0');
    std::memcpy(amountBytes.data(), &amount, 8);
    r.fields = {sim::Bytes{101, 3, 4, 12, 30, 0}, bytesOf(typeBytes), bytesOf(amountBytes)};
    return r;
}

inline sim::SimRecord named(quint32 id, const QDateTime& date, const QString& name) {
    sim::SimRecord r;
    r.id = id;
    r.date = packedDate(date);
    r.fields = {bytesOf(TextToPda(name))};
    return r;
}

inline sim::SimRecord currencies(const std::vector<int>& values) {
    sim::SimRecord r;
    r.id = kExpenseCurrencyRecordId;
    for (const int v : values)
        r.fields.push_back(sim::Bytes{static_cast<std::uint8_t>(v)});
    return r;
}

} // namespace sessiontest
