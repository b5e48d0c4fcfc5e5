#include "DroppedCopies.h"

#include "platform/db/Database.h"
#include "sync/records/FailedSteps.h"
#include "sync/records/RecordRows.h"

using platform::db::Database;
using platform::db::DbError;
using platform::db::Recordset;
using platform::db::RecordsetType;

namespace {

const QString kCreateNotes =
    QStringLiteral("create table if not exists DroppedCopies (TableName TEXT COLLATE NOCASE NOT "
                   "NULL, RecordID INTEGER NOT NULL, CopyIn TEXT COLLATE NOCASE NOT NULL)");

bool missingTable(const DbError& e) {
    return e.code() == platform::db::ErrorCode::TableNotFound;
}

} // namespace

bool NoteDroppedCopy(Database* current, const QString& table, quint32 id, const QString& file) {
    if (!isOpen(current))
        return false;
    try {
        current->execute(kCreateNotes);
        current->execute(
            QStringLiteral(
                "insert into DroppedCopies (TableName, RecordID, CopyIn) values (?, ?, ?)"),
            {table, idValue(id), file});
        return true;
    } catch (const DbError& e) {
        ReportFailedStep(QStringLiteral("Copy of %1 record %2 in %3 not noted; it stays")
                             .arg(table, idText(id), file),
                         e);
        return false;
    }
}

std::optional<std::vector<DroppedCopy>> ReadDroppedCopies(Database* current, const QString& table) {
    std::vector<DroppedCopy> notes;
    if (!isOpen(current))
        return notes;
    try {
        for (Recordset rows = current->openRecordset(
                 RecordsetType::Snapshot,
                 QStringLiteral("select RecordID, CopyIn from DroppedCopies where TableName = ?"),
                 {table});
             !rows.isEof(); rows.moveNext())
            notes.push_back(
                {static_cast<quint32>(rows.value(0).toLongLong()), rows.value(1).toString()});
    } catch (const DbError& e) {
        if (missingTable(e))
            return notes;
        ReportFailedStep(QStringLiteral("Notes of dropped %1 copies not read").arg(table), e);
        return std::nullopt;
    }
    return notes;
}

void ForgetDroppedCopy(Database* current, const QString& table, const DroppedCopy& copy) {
    if (!isOpen(current))
        return;
    const platform::db::ExecResult result = current->tryExecute(
        QStringLiteral("delete from DroppedCopies where TableName = ? and RecordID = ? and "
                       "CopyIn = ?"),
        {table, idValue(copy.id), copy.file});
    if (!result.ok() && !missingTable(*result.error))
        ReportFailedStep(QStringLiteral("Note of the dropped %1 copy %2 not removed")
                             .arg(table, idText(copy.id)),
                         *result.error);
}

void ForgetDroppedCopies(Database* current, const QString& table) {
    if (!isOpen(current))
        return;
    const platform::db::ExecResult result = current->tryExecute(
        QStringLiteral("delete from DroppedCopies where TableName = ?"), {table});
    if (!result.ok() && !missingTable(*result.error))
        ReportFailedStep(QStringLiteral("Notes of dropped %1 copies not removed").arg(table),
                         *result.error);
}
