/*
 * Looks up desktop rows by record id, compares their dates with the handheld's, and decides which
 * table and column names may enter a statement. RecordExists and compareDate follow the same path:
 * the table name is matched against a fixed list, the database must be open, one query runs with
 * the id bound as a signed number, and a DbError is reported and turned into a plain result. The
 * two public date comparisons both run compareDate and differ only in whether the rows are sorted.
 */
#include "sync/records/SqlHelpers.h"

#include "platform/db/Database.h"
#include "sync/link/PdaDate.h"
#include "sync/records/FailedSteps.h"
#include "sync/records/RecordRows.h"

#include <QDebug>
#include <QtEndian>
#include <array>

using platform::db::Database;
using platform::db::DbError;
using platform::db::Recordset;
using platform::db::RecordsetType;

namespace {

// The record tables of the desktop databases, spelled as the templates make them.
constexpr std::array kRecordTables = {
    "Anniversary",
    "Email",
    "EmailMessage",
    "EMailMessageID",
    "Expense",
    "ExpenseCurrency",
    "ExpenseTypeNumberName",
    "Memo",
    "Phonebook",
    "Scheduler",
    "SchRepeat",
    "SchException",
    "SchVoice",
    "Sketch",
    "ToDo",
    "ToDoVoice",
    "Voice",
};

// The result is positive when the handheld's date is later: 30 if it is 30 seconds ahead of the
// row. An unknown table or a closed database gives 0, just as a failed query does.
int compareDate(Database* database, const QString& table, quint32 recordId, quint32 packedPdaDate,
                bool newest) {
    const std::optional<QString> name = RecordTableName(table);
    if (!name || !isOpen(database))
        return 0;
    QString sql = QStringLiteral("select ModifyDate from %1 where RecordID = ?").arg(*name);
    // Only the first row is read below, so descending order makes that the latest one. Without it,
    // the database's own order decides which row is compared.
    if (newest)
        sql += QStringLiteral(" order by ModifyDate DESC");
    try {
        const Recordset rows =
            database->openRecordset(RecordsetType::Snapshot, sql, {signedId(recordId)});
        if (rows.isEof())
            return 1;
        return DateDiffSeconds(UnpackPdaDateTime(packedPdaDate),
                               OleDateToPdaDateTime(rows.value(0).toDateTime()));
    } catch (const DbError& e) {
        ReportFailedStep(
            QStringLiteral("Date of row %1 of %2 not read").arg(idText(recordId), *name), e);
        return 0;
    }
}

} // namespace

QString IntToText(qint32 value) {
    return QString::number(value);
}

QString FieldToIntText(QByteArrayView field) {
    // Guards the four-byte read below; bytes after the fourth are ignored. The bytes 01 00 00 80
    // give "-2147483647".
    if (field.size() < 4)
        return QStringLiteral("0");
    return QString::number(qFromLittleEndian<qint32>(field.data()));
}

std::optional<QString> RecordTableName(const QString& name) {
    for (const char* table : kRecordTables) {
        const QString known = QString::fromLatin1(table);
        // The whole name must match, and the list's own spelling is returned: "memo" gives "Memo".
        // The caller's string therefore never becomes SQL text.
        if (known.compare(name, Qt::CaseInsensitive) == 0)
            return known;
    }
    qWarning().noquote() << "Not a record table of the suite:" << name;
    return std::nullopt;
}

std::optional<QString> ColumnName(const QString& name) {
    // The empty test must come first, because front() needs a character.
    if (name.isEmpty() || name.front().isDigit())
        return std::nullopt;
    for (const QChar c : name) {
        // Explicit ASCII ranges, so accented letters, blanks, quotes and brackets are refused:
        // "Name1st" passes, "Name 1" does not.
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                           (c >= u'0' && c <= u'9') || c == u'_';
        if (!plain)
            return std::nullopt;
    }
    return name;
}

bool RecordExists(Database* database, const QString& table, quint32 recordId) {
    const std::optional<QString> name = RecordTableName(table);
    if (!name || !isOpen(database))
        return false;
    try {
        // Selects a constant because only the presence of a row matters, not its contents.
        const Recordset rows = database->openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral("select 1 from %1 where RecordID = ?").arg(*name), {signedId(recordId)});
        return !rows.isEof();
    } catch (const DbError& e) {
        ReportFailedStep(QStringLiteral("Row %1 of %2 not looked up").arg(idText(recordId), *name),
                         e);
        return false;
    }
}

int CompareModifyDate(Database* database, const QString& table, quint32 recordId,
                      quint32 packedPdaDate) {
    return compareDate(database, table, recordId, packedPdaDate, false);
}

int CompareLatestModifyDate(Database* database, const QString& table, quint32 recordId,
                            quint32 packedPdaDate) {
    return compareDate(database, table, recordId, packedPdaDate, true);
}
