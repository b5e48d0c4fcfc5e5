/*
 * Makes, checks, reads and clears tables of notes in a database that others may also have changed.
 * Reading first has the table's shape checked, which may rename a foreign table, and then fetches
 * the rows noted for one table name; once the work is done, the caller has them deleted by key.
 * Database errors are caught here, so callers get a state or an empty result instead of an
 * exception. Table and column names are pasted into the SQL text and must therefore come from the
 * program itself, while values are bound.
 */
#include "NoteTables.h"

#include "platform/db/Database.h"
#include "platform/db/Transaction.h"
#include "sync/records/FailedSteps.h"
#include "sync/records/RecordRows.h"

#include <QDir>
#include <QFileInfo>
#include <limits>

using platform::db::Database;
using platform::db::DbError;
using platform::db::Recordset;
using platform::db::RecordsetType;

namespace {

// The columns the table of that name has now, in order; empty when there is
// no such table.
QStringList columnsOf(Database& database, const QString& table) {
    QStringList columns;
    for (Recordset rows = database.openRecordset(
             RecordsetType::Snapshot,
             QStringLiteral("select name from pragma_table_info(?) order by cid"), {table});
         !rows.isEof(); rows.moveNext())
        columns << rows.value(0).toString();
    return columns;
}

// Order counts and case does not: A, B matches a, b but not B, A. Only names are compared, so a
// column of another type still passes.
bool sameColumns(const QStringList& found, const QStringList& wanted) {
    if (found.size() != wanted.size())
        return false;
    for (qsizetype i = 0; i < found.size(); ++i) {
        if (found[i].compare(wanted[i], Qt::CaseInsensitive) != 0)
            return false;
    }
    return true;
}

// Whether the database holds a table or index (`type`) of that name.
bool schemaHolds(Database& database, const QString& type, const QString& name) {
    // SQLite ignores case in table and index names, so the search must too, or a taken name would
    // look free.
    const Recordset rows = database.openRecordset(
        RecordsetType::Snapshot,
        QStringLiteral("select 1 from sqlite_master where type = ? and name = ? collate nocase"),
        {type, name});
    return !rows.isEof();
}

QString fileName(const Database& database) {
    return QFileInfo(database.path()).fileName();
}

} // namespace

// A table of the right shape returns Ready from inside the branches. One of another shape is
// renamed and then treated like a missing one: Missing without `create`, a fresh table with it. If
// making the fresh one fails, the rename may already stand and `said` be filled although the
// result is Unusable.
NoteTableState PrepareNoteTable(Database* database, const NoteTableShape& shape, bool create,
                                QString* said) {
    if (!isOpen(database))
        return NoteTableState::Unusable;
    try {
        const QStringList found = columnsOf(*database, shape.name);
        if (!found.isEmpty() && !sameColumns(found, shape.names)) {
            // Nothing it holds is thrown away: it keeps its rows under a name
            // no note is ever looked for in.
            QString aside = shape.name + QStringLiteral("PutAside");
            // Tries the plain name first, then numbers from 2: with TPutAside and TPutAside2
            // taken, table T becomes TPutAside3.
            for (int n = 2; schemaHolds(*database, QStringLiteral("table"), aside); ++n)
                aside = shape.name + QStringLiteral("PutAside") + QString::number(n);
            database->execute(QStringLiteral("alter table [%1] rename to [%2]").arg(shape.name, aside));
            if (said)
                *said = QStringLiteral("The table %1 of %2 is not of the shape Pivane writes its "
                                       "notes in (columns %3); it is kept as %4, and its notes "
                                       "are left out")
                            .arg(shape.name, fileName(*database),
                                 found.join(QStringLiteral(", ")), aside);
        } else if (!found.isEmpty()) {
            // A table made by hand may lack the index its look-ups need.
            if (!schemaHolds(*database, QStringLiteral("index"), shape.name + QStringLiteral("_Notes")))
                database->execute(QStringLiteral("create index [%1_Notes] on [%1] (%2)")
                                      .arg(shape.name, shape.indexedOn));
            return NoteTableState::Ready;
        }
        // From here on no table has the wanted name, either because there was none or because it
        // was just renamed.
        if (!create)
            return NoteTableState::Missing;
        database->execute(QStringLiteral("create table if not exists [%1] (%2)")
                              .arg(shape.name, shape.columns));
        database->execute(QStringLiteral("create index if not exists [%1_Notes] on [%1] (%2)")
                              .arg(shape.name, shape.indexedOn));
        return NoteTableState::Ready;
    } catch (const DbError& e) {
        ReportFailedStep(QStringLiteral("Table %1 not ready").arg(shape.name), e);
        return NoteTableState::Unusable;
    }
}

// An empty result and nullopt differ: the first means there are no notes, the second that they are
// unknown, so a caller must not take nullopt for nothing left to do. A database that is not open
// gives nullopt.
std::optional<NoteRows> ReadNoteRows(Database* database, const NoteTableShape& shape,
                                     const QString& table, const QStringList& columns) {
    NoteRows read;
    QString said;
    // Reading passes `create` as false, so looking for notes does not add a table to the user's
    // file.
    const NoteTableState state = PrepareNoteTable(database, shape, false, &said);
    if (!said.isEmpty())
        read.said << said;
    if (state == NoteTableState::Missing)
        return read;
    if (state == NoteTableState::Unusable)
        return std::nullopt;
    try {
        for (Recordset rows = database->openRecordset(
                 RecordsetType::Snapshot,
                 QStringLiteral("select %1 from [%2] where TableName = ?")
                     .arg(columns.join(QStringLiteral(", ")), shape.name),
                 {table});
             !rows.isEof(); rows.moveNext()) {
            // Values keep the order of `columns` and are not checked here; ids among them still
            // have to pass NotedId.
            QVariantList values;
            for (int i = 0; i < columns.size(); ++i)
                values << rows.value(i);
            read.rows.push_back(std::move(values));
        }
    } catch (const DbError& e) {
        // Rows fetched before the error are dropped as well, so a partial list is not taken for
        // the whole.
        ReportFailedStep(QStringLiteral("Notes of %1 in %2 not read").arg(table, shape.name), e);
        return std::nullopt;
    }
    return read;
}

// Each entry of `values` needs one value per key, in the order of `keys`, because they are bound
// by position after the table name. Keys A and B give "TableName = ? and A = ? and B = ?". Every
// row that matches goes, duplicates included, but a null value matches nothing, since = is not
// true for null in SQL.
void ForgetNoteRows(Database* database, const NoteTableShape& shape, const QString& table,
                    const QStringList& keys, const std::vector<QVariantList>& values) {
    if (values.empty() || !isOpen(database))
        return;
    QString where = QStringLiteral("TableName = ?");
    for (const QString& key : keys)
        where += QStringLiteral(" and %1 = ?").arg(key);
    try {
        // One commit covers the whole list, so it comes only after the last delete has succeeded.
        platform::db::Transaction transaction(*database);
        for (const QVariantList& value : values)
            database->execute(QStringLiteral("delete from [%1] where %2").arg(shape.name, where),
                              QVariantList{table} + value);
        transaction.commit();
    } catch (const DbError& e) {
        // Without the table there are no notes left to remove, so the aim is already met.
        if (e.code() != platform::db::ErrorCode::TableNotFound)
            ReportFailedStep(QStringLiteral("Notes of %1 in %2 not removed").arg(table, shape.name),
                             e);
    }
}

// The type is tested before the value, because toLongLong would also accept the text "5" or the
// fraction 5.0. A null is refused by the same test.
std::optional<quint32> NotedId(const QVariant& value) {
    bool ok = false;
    // Text that reads as a number is not what the writer writes either.
    if (value.typeId() != QMetaType::LongLong && value.typeId() != QMetaType::Int)
        return std::nullopt;
    // Read as 64 bits so that the range test sees the true number: 2147483648 is refused instead
    // of wrapping to a negative id.
    const qlonglong number = value.toLongLong(&ok);
    if (!ok || number < std::numeric_limits<qint32>::min() ||
        number > std::numeric_limits<qint32>::max())
        return std::nullopt;
    // Goes back through the signed type to the id as the handheld counts it: -1 gives 4294967295.
    return static_cast<quint32>(static_cast<qint32>(number));
}

QString UnreadNotesLine(Database* database, const QString& table, int count, const QString& why) {
    // The path is asked for only when the database is open; otherwise a general wording stands in.
    const QString file =
        isOpen(database) ? QDir::toNativeSeparators(database->path()) : QStringLiteral("the PC");
    // All ten values go into one arg call, so a % sign in the path or in `why` is not taken for a
    // place marker, as it could be in chained calls. A count of 1 picks the singular forms, and
    // any other count, 0 included, the plural.
    return QStringLiteral("%1 %2 of %3 in %4 %5 not one%6 Pivane writes (%7); %8 left as %9 "
                          "%10, and may be deleted")
        .arg(QString::number(count), count == 1 ? QStringLiteral("note") : QStringLiteral("notes"),
             table, file, count == 1 ? QStringLiteral("is") : QStringLiteral("are"),
             count == 1 ? QString() : QStringLiteral("s"), why,
             count == 1 ? QStringLiteral("it is") : QStringLiteral("they are"),
             count == 1 ? QStringLiteral("it") : QStringLiteral("they"),
             count == 1 ? QStringLiteral("is") : QStringLiteral("are"));
}
