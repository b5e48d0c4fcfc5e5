/*
 * Keeps the old-to-new id notes in a table of the database the caller passes, one set per table
 * name. NoteRenumbering writes a note, ReadRenumberings turns the rows into a map, and the two
 * forget functions remove chosen notes or all of them. They share kShape, which tells the common
 * note-table helpers what the table looks like.
 */
#include "RenumberNotes.h"

#include "NoteTables.h"
#include "platform/db/Database.h"
#include "sync/records/FailedSteps.h"
#include "sync/records/RecordRows.h"

using platform::db::Database;
using platform::db::DbError;

namespace {

// NOCASE makes a table name match whatever its letter case. The SQL below spells out the same
// table and column names, so a rename has to be made in both places.
const NoteTableShape kShape{
    QStringLiteral("Renumbered"),
    QStringLiteral("TableName TEXT COLLATE NOCASE NOT NULL, OldID INTEGER NOT NULL, NewID "
                   "INTEGER NOT NULL"),
    {QStringLiteral("TableName"), QStringLiteral("OldID"), QStringLiteral("NewID")},
    QStringLiteral("TableName, OldID")};

} // namespace

bool NoteRenumbering(Database* current, const QString& table, quint32 oldId, quint32 newId,
                     QString* said) {
    if (PrepareNoteTable(current, kShape, true, said) != NoteTableState::Ready)
        return false;
    try {
        // Deleting first leaves one note per old id. No transaction is begun here, so undoing the
        // delete after a failed insert is up to the caller's.
        current->execute(
            QStringLiteral("delete from Renumbered where TableName = ? and OldID = ?"),
            {table, idValue(oldId)});
        current->execute(
            QStringLiteral("insert into Renumbered (TableName, OldID, NewID) values (?, ?, ?)"),
            {table, idValue(oldId), idValue(newId)});
        return true;
    } catch (const DbError& e) {
        ReportFailedStep(QStringLiteral("New id %1 of %2 record %3 not noted")
                             .arg(idText(newId), table, idText(oldId)),
                         e);
        return false;
    }
}

std::optional<RenumberingNotes> ReadRenumberings(Database* current, const QString& table) {
    const std::optional<NoteRows> rows =
        ReadNoteRows(current, kShape, table, {QStringLiteral("OldID"), QStringLiteral("NewID")});
    if (!rows)
        return std::nullopt;
    RenumberingNotes read;
    read.said = rows->said;
    int unread = 0;
    for (const QVariantList& row : rows->rows) {
        const std::optional<quint32> oldId = NotedId(row[0]);
        const std::optional<quint32> newId = NotedId(row[1]);
        // Rows (12, 900) and (13, 13) give a map with 12 alone and an unread count of 1: a note
        // from an id to itself records no move. Bad rows are counted and do not fail the read.
        if (!oldId || !newId || *oldId == *newId) {
            ++unread;
            continue;
        }
        read.newIdOf[*oldId] = *newId;
    }
    if (unread > 0)
        read.said << UnreadNotesLine(current, kShape.name, unread,
                                     QStringLiteral("an id that is no record id"));
    return read;
}

void ForgetRenumberings(Database* current, const QString& table,
                        const std::vector<quint32>& oldIds) {
    std::vector<QVariantList> values;
    values.reserve(oldIds.size());
    for (const quint32 id : oldIds)
        values.push_back({idValue(id)});
    ForgetNoteRows(current, kShape, table, {QStringLiteral("OldID")}, values);
}

bool ForgetAllRenumberings(Database* current) {
    if (!isOpen(current))
        return false;
    QString said;
    const NoteTableState state = PrepareNoteTable(current, kShape, false, &said);
    // No table means no notes, so this is success, and none is needed just to empty it.
    if (state == NoteTableState::Missing)
        return true;
    if (state == NoteTableState::Unusable)
        return false;
    const platform::db::ExecResult result =
        current->tryExecute(QStringLiteral("delete from Renumbered"));
    if (!result.ok()) {
        ReportFailedStep(QStringLiteral("Notes of new ids not removed"), *result.error);
        return false;
    }
    return true;
}
