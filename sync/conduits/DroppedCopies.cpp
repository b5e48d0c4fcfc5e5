/*
 * Writes, reads and deletes the notes that say which put-away copies still have to go. A caller
 * notes a copy first and removes it only if that succeeded, reads the open notes back later, and
 * forgets them once the copies are gone. The three functions hand the same kShape to the
 * NoteTables helpers, so a change of the table's columns has to be made there and in the insert
 * statement below.
 */
#include "DroppedCopies.h"

#include "NoteTables.h"
#include "platform/db/Database.h"
#include "sync/records/FailedSteps.h"
#include "sync/records/RecordRows.h"

#include <QStringList>

using platform::db::Database;
using platform::db::DbError;

namespace {

const NoteTableShape kShape{
    QStringLiteral("DroppedCopies"),
    QStringLiteral("TableName TEXT COLLATE NOCASE NOT NULL, RecordID INTEGER NOT NULL, CopyIn "
                   "TEXT COLLATE NOCASE NOT NULL"),
    {QStringLiteral("TableName"), QStringLiteral("RecordID"), QStringLiteral("CopyIn")},
    QStringLiteral("TableName, RecordID")};

// Ignores case as the CopyIn column does, so a note that says "archive.mdb" is accepted too.
bool copyFile(const QString& file) {
    return file.compare(QLatin1String("Archive.mdb"), Qt::CaseInsensitive) == 0 ||
           file.compare(QLatin1String("Recycle.mdb"), Qt::CaseInsensitive) == 0;
}

} // namespace

bool NoteDroppedCopy(Database* current, const QString& table, quint32 id, const QString& file,
                     QString* said) {
    if (PrepareNoteTable(current, kShape, true, said) != NoteTableState::Ready)
        return false;
    // The insert starts no transaction of its own, so within one the caller has open the note
    // shares the fate of the record stored there.
    try {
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

std::optional<DroppedCopyNotes> ReadDroppedCopies(Database* current, const QString& table) {
    const std::optional<NoteRows> rows =
        ReadNoteRows(current, kShape, table, {QStringLiteral("RecordID"), QStringLiteral("CopyIn")});
    // Keeps a failed read apart from an empty list, which would tell the caller that nothing is
    // left to finish.
    if (!rows)
        return std::nullopt;
    DroppedCopyNotes read;
    read.said = rows->said;
    int unread = 0;
    for (const QVariantList& row : rows->rows) {
        const std::optional<quint32> id = NotedId(row[0]);
        const QString file = row[1].toString();
        // One bad row does not spoil the rest: of three rows with one naming another file, two are
        // returned and one is counted for the line below.
        if (!id || !copyFile(file)) {
            ++unread;
            continue;
        }
        read.notes.push_back({*id, file});
    }
    if (unread > 0)
        read.said << UnreadNotesLine(current, kShape.name, unread,
                                     QStringLiteral("an id that is no record id, or a file that "
                                                    "is neither Archive.mdb nor Recycle.mdb"));
    return read;
}

void ForgetDroppedCopies(Database* current, const QString& table,
                         const std::vector<DroppedCopy>& copies) {
    std::vector<QVariantList> values;
    values.reserve(copies.size());
    // The values follow the order of the column names passed below. Both are given because one
    // record may have a copy in each file.
    for (const DroppedCopy& copy : copies)
        values.push_back({idValue(copy.id), copy.file});
    ForgetNoteRows(current, kShape, table, {QStringLiteral("RecordID"), QStringLiteral("CopyIn")},
                   values);
}
