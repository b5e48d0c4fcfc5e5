/*
 * Keeps the bookkeeping that lets one session build on the last: for each table the date and the
 * id marks, the records still pending, and the one decision a session has made about its
 * direction. It all lives in the database behind g_pAppDb; with that closed or failing, readers of
 * marks fall back to defaults that depend on g_nStation, and writers log the error or return
 * false. Ids below kPdaIdLimit are treated as made by the handheld, the others as made by a
 * desktop. SyncRetry and SessionDecision are created when first written, so a missing table reads
 * as nothing stored. A decision is kept as a single row, then marked as numbers are moved and
 * tables are begun and done, and finally dropped.
 */
#include "SyncMarks.h"

#include "platform/db/Transaction.h"
#include "sync/host/SessionPrompts.h"
#include "sync/host/SessionState.h"
#include "sync/records/FailedSteps.h"
#include "sync/records/SqlHelpers.h"

#include <QDateTime>
#include <algorithm>
#include <optional>

using platform::db::Database;
using platform::db::DbError;
using platform::db::Recordset;
using platform::db::RecordsetType;

namespace {

// The pointer is borrowed from g_pAppDb, so it is fetched anew for each operation instead of being
// stored.
Database* openAppDb() {
    return g_pAppDb && g_pAppDb->isOpen() ? g_pAppDb.get() : nullptr;
}

// The first row of a query on AppDB.mdb; nullopt when there is none or the
// query cannot run.
std::optional<Recordset> queryMarks(const QString& sql, const QString& table) {
    Database* appDb = openAppDb();
    if (!appDb)
        return std::nullopt;
    try {
        // The statement must have exactly one placeholder, for the table's name.
        Recordset rows = appDb->openRecordset(RecordsetType::Snapshot, sql, {table});
        if (rows.isEof())
            return std::nullopt;
        return rows;
    } catch (const DbError& e) {
        ReportFailedStep(QStringLiteral("Bookkeeping of %1 not read").arg(table), e);
        return std::nullopt;
    }
}

// Callers are not told of a failure. An update that matches no row is not an error either: a table
// without a row in ApplicationDB stays without marks.
void executeMarks(const QString& sql, const QVariantList& params) {
    Database* appDb = openAppDb();
    if (!appDb)
        return;
    const platform::db::ExecResult result = appDb->tryExecute(sql, params);
    if (!result.ok())
        ReportFailedStep(QStringLiteral("Bookkeeping not updated"), *result.error);
}

// Null and unreadable values give nullopt instead of 0, because 0 would pass for a real mark.
std::optional<qint32> intValue(const Recordset& row, int index) {
    const QVariant value = row.value(index);
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    bool ok = false;
    const qlonglong number = value.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    // Only the low 32 bits are kept, so an id stored as a large positive number comes out
    // negative: 4294967295 becomes -1. Code that compares such ids casts them back to quint32.
    return static_cast<qint32>(number);
}

} // namespace

// Follows g_nStation at the moment of the call, so the station must be settled before marks are
// read or reset.
qint32 CurrentStationTop() {
    return StationTop(g_nStation);
}

// With the database closed or the query failing, `out` is not touched, so the caller must have
// given it a usable value. A table without a row does overwrite it, with the fixed values below.
void GetLastSyncDate(const QString& table, PdaDateTime& out) {
    Database* appDb = openAppDb();
    if (!appDb)
        return;
    try {
        const Recordset rows = appDb->openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral("select LastDate from ApplicationDB where DatabaseName = ?"), {table});
        if (rows.isEof()) {
            out.second = 0;
            out.minute = 0;
            out.hour = 0;
            out.day = 1;
            out.month = 0;
            out.year = 0;
            return;
        }
        const PdaDateTime last = OleDateToPdaDateTime(rows.value(0).toDateTime());
        out.second = last.second;
        out.minute = last.minute;
        out.hour = last.hour;
        out.day = last.day;
        out.month = last.month;
        out.year = last.year;
    } catch (const DbError& e) {
        ReportFailedStep(QStringLiteral("LastDate of %1 not read").arg(table), e);
    }
}

void SetLastSyncDate(const QString& table) {
    executeMarks(QStringLiteral("update ApplicationDB set LastDate = ? where DatabaseName = ?"),
                 {QDateTime::currentDateTime(), table});
}

// `fallback` becomes LastPDA only when the highest id cannot be found out: an unknown table name,
// a closed database or a failed query. A table that was read but holds no handheld-made row gives
// 0 instead. With the ids 3 and 7 and some desktop ids, the mark becomes 7.
void CommitSyncMarks(const QString& table, qint32 fallback) {
    qint32 lastPda = fallback;
    const std::optional<QString> name = RecordTableName(table);
    // The table's name goes into the SQL text below, so it is the one RecordTableName gives and
    // not the parameter itself.
    if (name && g_pCurrentDb && g_pCurrentDb->isOpen()) {
        try {
            const Recordset rows = g_pCurrentDb->openRecordset(
                RecordsetType::Snapshot,
                QStringLiteral("select max(RecordID) as MaxID from %1 where RecordID > 0 and "
                               "RecordID < ?")
                    .arg(*name),
                {static_cast<qint32>(kPdaIdLimit)});
            // max() over no rows is Null: the table holds no handheld-made row.
            lastPda = rows.isEof() ? 0 : intValue(rows, 0).value_or(0);
        } catch (const DbError& e) {
            ReportFailedStep(QStringLiteral("Highest handheld id of %1 not read").arg(table), e);
        }
    }
    // An update reads the row's old values on its right-hand side, so LastPC gets NewPC as it
    // stood before this statement.
    executeMarks(QStringLiteral(
                     "update ApplicationDB set LastPC = NewPC, LastPDA = ? where DatabaseName = ?"),
                 {lastPda, table});
}

// Ids made by the handheld are ignored. Since desktop ids count down, the mark may only fall: with
// S stored, S - 3 replaces it and S + 2 leaves it.
void SetLastPcMark(const QString& table, quint32 recordId) {
    if (recordId < kPdaIdLimit)
        return;
    quint32 mark = recordId;
    if (const std::optional<Recordset> row = queryMarks(
            QStringLiteral("select LastPC from ApplicationDB where DatabaseName = ?"), table)) {
        // Compared as unsigned, as the ids are, so that one with its top bit set does not count as
        // the lowest. Without a stored mark the id itself is written.
        if (const std::optional<qint32> stored = intValue(*row, 0))
            mark = std::min(mark, static_cast<quint32>(*stored));
    }
    executeMarks(QStringLiteral("update ApplicationDB set LastPC = ? where DatabaseName = ?"),
                 {static_cast<qint32>(mark), table});
}

// Any of the pointers may be null. The defaults are filled in before the query, so the results are
// usable even with no row or no database; the return value is 1 in each case and does not tell
// whether a row was found.
int ReadSyncMarks(const QString& table, qint32* lastPda, qint32* lastPc, qint32* newPc) {
    const qint32 top = CurrentStationTop();
    if (lastPda)
        *lastPda = 0;
    if (lastPc)
        *lastPc = top;
    if (newPc)
        *newPc = top;
    const std::optional<Recordset> row = queryMarks(
        QStringLiteral("select LastPC, LastPDA, NewPC from ApplicationDB where DatabaseName = ?"),
        table);
    if (!row)
        return 1;
    // A Null mark keeps its default rather than reading as id 0.
    if (lastPc)
        *lastPc = intValue(*row, 0).value_or(*lastPc);
    if (lastPda)
        *lastPda = intValue(*row, 1).value_or(*lastPda);
    if (newPc)
        *newPc = intValue(*row, 2).value_or(*newPc);
    return 1;
}

int GetSyncMarks(const QString& table, qint32* lastPda, qint32* lastPc, qint32* newPc) {
    return ReadSyncMarks(table, lastPda, lastPc, newPc);
}

// Only NewPC takes `n`; LastPC goes back to the current station's top, the value ReadSyncMarks
// also gives for a table without marks.
void ResetPcMarks(const QString& table, qint32 n) {
    executeMarks(
        QStringLiteral("update ApplicationDB set LastPC = ?, NewPC = ? where DatabaseName = ?"),
        {CurrentStationTop(), n, table});
}

// Unlike SetLastPcMark this makes no comparison, so the mark can go up as well as down.
void SetLastPdaMark(const QString& table, qint32 n) {
    executeMarks(QStringLiteral("update ApplicationDB set LastPDA = ? where DatabaseName = ?"),
                 {n, table});
}

void SetNewPcMark(const QString& table, qint32 n) {
    executeMarks(QStringLiteral("update ApplicationDB set NewPC = ? where DatabaseName = ?"),
                 {n, table});
}

namespace {

// No key forbids the same record twice; WritePendingRecords avoids that by replacing all of a
// table's rows at once. Names compare without regard to case.
const QString kCreatePendingTable = QStringLiteral(
    "create table if not exists SyncRetry (DatabaseName TEXT COLLATE NOCASE NOT NULL, "
    "RecordID INTEGER NOT NULL, Side INTEGER NOT NULL)");

} // namespace

PendingRecords ReadPendingRecords(const QString& table) {
    PendingRecords pending;
    Database* appDb = openAppDb();
    if (!appDb)
        return pending;
    try {
        Recordset rows = appDb->openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral("select RecordID, Side from SyncRetry where DatabaseName = ?"), {table});
        for (; !rows.isEof(); rows.moveNext()) {
            const int side = rows.value(1).toInt();
            // A side outside the known range is skipped, so that the cast below can only give a
            // value between ToPc and KeptOnPda.
            if (side < static_cast<int>(PendingSide::ToPc) ||
                side > static_cast<int>(PendingSide::KeptOnPda))
                continue;
            pending[static_cast<quint32>(rows.value(0).toLongLong())] =
                static_cast<PendingSide>(side);
        }
    } catch (const DbError& e) {
        // An AppDB.mdb made before the table existed has nothing pending.
        if (e.code() != platform::db::ErrorCode::TableNotFound)
            ReportFailedStep(QStringLiteral("Pending records of %1 not read").arg(table), e);
        // Rows read before the error are dropped as well: the caller gets the full list or an
        // empty one, not a part.
        pending.clear();
    }
    return pending;
}

bool WritePendingRecords(const QString& table, const PendingRecords& pending) {
    Database* appDb = openAppDb();
    // With no database an empty list still counts as written, since nothing is lost; anything else
    // is reported as not kept.
    if (!appDb)
        return pending.empty();
    try {
        appDb->execute(kCreatePendingTable);
        // The delete and the inserts succeed or fail together, so an error leaves the previous
        // list in place. An empty list simply clears the table's rows.
        platform::db::Transaction transaction(*appDb);
        appDb->execute(QStringLiteral("delete from SyncRetry where DatabaseName = ?"), {table});
        for (const auto& [id, side] : pending)
            appDb->execute(
                QStringLiteral(
                    "insert into SyncRetry (DatabaseName, RecordID, Side) values (?, ?, ?)"),
                {table, static_cast<qint32>(id), static_cast<int>(side)});
        transaction.commit();
        return true;
    } catch (const DbError& e) {
        ReportFailedStep(QStringLiteral("Pending records of %1 not written").arg(table), e);
        return false;
    }
}

namespace {

// DoneTables and BegunTables are absent from this shape. KeepDecision runs addGainedColumns after
// it, which adds them to a newly made table too.
const QString kCreateDecisionTable = QStringLiteral(
    "create table if not exists SessionDecision (Direction INTEGER NOT NULL, Restore YESNO "
    "INTEGER NOT NULL DEFAULT 0, ResetAccepted YESNO INTEGER NOT NULL DEFAULT 0, Station TEXT "
    "COLLATE NOCASE, DecisionDate DATETIME TEXT COLLATE NOCASE, AnsweredDirection INTEGER, "
    "NumbersMoved YESNO INTEGER NOT NULL DEFAULT 0)");
const QString kDecisionDate = QStringLiteral("DecisionDate");
const QString kAnswered = QStringLiteral("AnsweredDirection");
const QString kNumbersMoved = QStringLiteral("NumbersMoved");
const QString kDoneTables = QStringLiteral("DoneTables");
const QString kBegunTables = QStringLiteral("BegunTables");
// Between the names of DoneTables: no table's name holds it.
constexpr QChar kTableSeparator = QLatin1Char('|');

// The columns the table gained after its first shape, which an older
// AppDB.mdb lacks until a decision is next kept in it.
struct GainedColumn {
    // A reference to one of the constants above, which live as long as the array does; a temporary
    // must not be bound here.
    const QString& name;
    const char* type;
};
// A column added here must allow Null or have a default, because SQLite refuses to add a NOT NULL
// column without one.
const GainedColumn kGainedDecisionColumns[] = {
    {kDecisionDate, "DATETIME TEXT COLLATE NOCASE"},
    {kAnswered, "INTEGER"},
    {kNumbersMoved, "YESNO INTEGER NOT NULL DEFAULT 0"},
    {kDoneTables, "TEXT COLLATE NOCASE"},
    {kBegunTables, "TEXT COLLATE NOCASE"},
};

// The gained columns an older AppDB.mdb lacks, added.
void addGainedColumns(Database& appDb) {
    // Columns already present are skipped, so this can run before each write. The table itself
    // must exist: without it the count is 0 as well and the alter statement throws. Callers run it
    // inside their transaction, so a failure undoes the columns together with the write.
    for (const GainedColumn& column : kGainedDecisionColumns) {
        const Recordset columns = appDb.openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral(
                "select count(*) from pragma_table_info('SessionDecision') where name = ?"),
            {column.name});
        if (columns.value(0).toInt() == 0)
            appDb.execute(QStringLiteral("alter table SessionDecision add column %1 %2")
                              .arg(column.name, QLatin1String(column.type)));
    }
}

// Table names as DoneTables and BegunTables keep them.
QVariant tablesValue(const QStringList& tables) {
    // An empty list is stored as Null, which ReadKeptDecision turns back into an empty list; A and
    // B are stored as "A|B".
    return tables.isEmpty() ? QVariant() : QVariant(tables.join(kTableSeparator));
}

// A stored direction (1 the desktop overrides, 2 the handheld does); nullopt
// for anything else.
std::optional<int> storedDirection(const QVariant& value) {
    bool number = false;
    const int direction = value.toInt(&number);
    // Null is refused too, so a column where it is allowed has to be tested for it before this is
    // called.
    if (!number || (direction != 1 && direction != 2))
        return std::nullopt;
    return direction;
}

// A stored value as a message names it: a number as it is, a text in
// quotes (so that an empty one still shows), bytes in hexadecimal.
QString storedValueText(const QVariant& value) {
    if (value.isNull())
        return QStringLiteral("(none)");
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
        return value.toString();
    case QMetaType::QByteArray:
        return QStringLiteral("x'%1'").arg(QString::fromLatin1(value.toByteArray().toHex()));
    default:
        return QLatin1Char('"') + value.toString() + QLatin1Char('"');
    }
}

} // namespace

// `out` is assigned only after every column has passed, so with None or Unreadable it keeps what
// the caller had in it. `why` may be null and is set only for Unreadable.
KeptDecisionRead ReadKeptDecision(KeptDecision& out, QString* why) {
    const auto unreadable = [why](const QString& reason) {
        if (why)
            *why = reason;
        return KeptDecisionRead::Unreadable;
    };
    Database* appDb = openAppDb();
    if (!appDb)
        return unreadable(QStringLiteral("the user's AppDB.mdb is not open"));
    try {
        // By name: what an older program kept has no time beside it.
        const Recordset rows = appDb->openRecordset(
            RecordsetType::Snapshot, QStringLiteral("select * from SessionDecision"));
        if (rows.isEof())
            return KeptDecisionRead::None;
        // With more than one row nothing tells which one holds, so none is used.
        if (rows.recordCount() > 1)
            return unreadable(
                QStringLiteral("it holds %1 decisions, not one").arg(rows.recordCount()));
        const QVariant direction = rows.value(QStringLiteral("Direction"));
        const std::optional<int> value = storedDirection(direction);
        if (!value)
            return unreadable(QStringLiteral("direction %1 is none the session knows")
                                  .arg(storedValueText(direction)));
        KeptDecision kept;
        kept.direction = *value;
        kept.restore = rows.value(QStringLiteral("Restore")).toBool();
        kept.resetAccepted = rows.value(QStringLiteral("ResetAccepted")).toBool();
        kept.station = rows.value(QStringLiteral("Station")).toString();
        // The column is looked up before it is read because an older table may lack it; missing
        // and Null both mean that no time was kept. A time that is there but cannot be read makes
        // the whole decision unreadable.
        if (rows.fieldIndex(kDecisionDate) >= 0 && !rows.isNull(kDecisionDate)) {
            const QVariant decided = rows.value(kDecisionDate);
            kept.decided = decided.toDateTime();
            if (!kept.decided.isValid())
                return unreadable(
                    QStringLiteral("its time \"%1\" is no date").arg(decided.toString()));
        }
        // KeepDecision writes Null for an answer of 0, so Null or a missing column leaves
        // `answered` at its initial value, while any other value must be 1 or 2.
        if (rows.fieldIndex(kAnswered) >= 0 && !rows.isNull(kAnswered)) {
            const QVariant answered = rows.value(kAnswered);
            const std::optional<int> answer = storedDirection(answered);
            if (!answer)
                return unreadable(QStringLiteral("its answer %1 is none the session knows")
                                      .arg(storedValueText(answered)));
            kept.answered = *answer;
        }
        kept.numbersMoved =
            rows.fieldIndex(kNumbersMoved) >= 0 && rows.value(kNumbersMoved).toBool();
        const auto tables = [&rows](const QString& column) {
            return rows.fieldIndex(column) >= 0 && !rows.isNull(column)
                       ? rows.value(column).toString().split(kTableSeparator, Qt::SkipEmptyParts)
                       : QStringList();
        };
        kept.doneTables = tables(kDoneTables);
        kept.begunTables = tables(kBegunTables);
        out = kept;
        return KeptDecisionRead::Kept;
    } catch (const DbError& e) {
        // An AppDB.mdb made before the table existed has nothing kept.
        if (e.code() == platform::db::ErrorCode::TableNotFound)
            return KeptDecisionRead::None;
        // The error is not logged here; its reason goes to the caller through `why`.
        return unreadable(platform::db::plainReason(e));
    }
}

bool KeepDecision(const KeptDecision& decision) {
    Database* appDb = openAppDb();
    if (!appDb)
        return false;
    try {
        // An existing table is left in its old shape by this statement, which is why the missing
        // columns are added before the insert names them.
        appDb->execute(kCreateDecisionTable);
        platform::db::Transaction transaction(*appDb);
        addGainedColumns(*appDb);
        // This keeps the table at one row, as ReadKeptDecision demands. In the same transaction as
        // the insert, it cannot lose the previous decision when the insert fails.
        appDb->execute(QStringLiteral("delete from SessionDecision"));
        appDb->execute(QStringLiteral("insert into SessionDecision (Direction, Restore, "
                                      "ResetAccepted, Station, DecisionDate, AnsweredDirection, "
                                      "NumbersMoved, DoneTables, BegunTables) values (?, ?, ?, "
                                      "?, ?, ?, ?, ?, ?)"),
                       {decision.direction, decision.restore, decision.resetAccepted,
                        decision.station.isEmpty() ? QVariant() : QVariant(decision.station),
                        decision.decided,
                        decision.answered == 0 ? QVariant() : QVariant(decision.answered),
                        decision.numbersMoved, tablesValue(decision.doneTables),
                        tablesValue(decision.begunTables)});
        transaction.commit();
        return true;
    } catch (const DbError& e) {
        ReportFailedStep(QStringLiteral("Session decision not kept"), e);
        return false;
    }
}

bool NoteNumbersMoved() {
    Database* appDb = openAppDb();
    if (!appDb)
        return false;
    try {
        platform::db::Transaction transaction(*appDb);
        addGainedColumns(*appDb);
        // No condition is needed as the table holds one row at most. With no decision kept nothing
        // is changed, and the result is still true.
        appDb->execute(QStringLiteral("update SessionDecision set NumbersMoved = 1"));
        transaction.commit();
        return true;
    } catch (const DbError& e) {
        ReportFailedStep(QStringLiteral("Moved numbers of the restore not noted"), e);
        return false;
    }
}

bool NoteDecisionTable(const QString& table, DecisionStage stage) {
    KeptDecision kept;
    // Without a readable decision there is nothing to note the table in, and that counts as
    // success.
    if (ReadKeptDecision(kept) != KeptDecisionRead::Kept)
        return true;
    const bool done = stage == DecisionStage::Done;
    QStringList& tables = done ? kept.doneTables : kept.begunTables;
    // A table noted before, in whatever case, is not added again, so repeating a step does no
    // harm.
    if (tables.contains(table, Qt::CaseInsensitive))
        return true;
    Database* appDb = openAppDb();
    if (!appDb)
        return false;
    // The whole list is written back, not just the new name: "A|B" with C becomes "A|B|C". The
    // list was read before the transaction began.
    tables << table;
    try {
        platform::db::Transaction transaction(*appDb);
        addGainedColumns(*appDb);
        appDb->execute(QStringLiteral("update SessionDecision set %1 = ?")
                           .arg(done ? kDoneTables : kBegunTables),
                       {tablesValue(tables)});
        transaction.commit();
        return true;
    } catch (const DbError& e) {
        ReportFailedStep(QStringLiteral("%1 not noted as %2 with the session's decision")
                             .arg(table, done ? QStringLiteral("done") : QStringLiteral("begun")),
                         e);
        return false;
    }
}

bool DropKeptDecision() {
    Database* appDb = openAppDb();
    if (!appDb)
        return false;
    try {
        appDb->execute(QStringLiteral("delete from SessionDecision"));
        return true;
    } catch (const DbError& e) {
        // A table that was never created holds no decision, so the goal is already met. False is
        // left for a closed database or a real error, after which the old decision may still be
        // there.
        if (e.code() == platform::db::ErrorCode::TableNotFound)
            return true;
        ReportFailedStep(QStringLiteral("Carried-out session decision not dropped"), e);
        return false;
    }
}
