#include "IdRangeReset.h"

#include "CategorySync.h"
#include "MailTurn.h"
#include "SyncMarks.h"
#include "VoiceRenumber.h"
#include "platform/db/Database.h"
#include "sync/host/SessionState.h"
#include "sync/link/PdaProtocol.h"
#include "sync/link/PdaRecordCommands.h"
#include "sync/link/ReceiveWaits.h"
#include "sync/profiles/SchedulerServices.h"
#include "sync/records/FailedSteps.h"
#include "sync/records/MailStore.h"
#include "sync/records/RecordRows.h"
#include "sync/records/SqlHelpers.h"

#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QtEndian>
#include <algorithm>

using platform::db::Database;
using platform::db::DbError;
using platform::db::Recordset;
using platform::db::RecordsetType;

namespace {

// The date every mark goes back to: older than any record a handheld holds.
QDateTime resetDate() {
    return QDateTime(QDate(1999, 7, 31), QTime(1, 0));
}

Database* appDb() {
    return g_pAppDb && g_pAppDb->isOpen() ? g_pAppDb.get() : nullptr;
}

// The largest value `sql` yields on the current, the archive and the recycle
// database, each value passed through `keep` first; 0 for a database where it
// yields nothing or cannot run (an older file may not have the table). The
// recycle database counts as the others do: an id a record there holds,
// given out again, would name two entries.
template <typename Keep>
qint64 largestOfAll(const QString& sql, const QVariantList& params, Keep keep) {
    qint64 largest = 0;
    for (Database* db : {g_pCurrentDb.get(), g_pArchiveDb.get(), g_pRecycleDb.get()}) {
        if (!isOpen(db))
            continue;
        try {
            const Recordset rows = db->openRecordset(RecordsetType::Snapshot, sql, params);
            if (rows.isEof() || rows.isNull(0))
                continue;
            largest = std::max(largest, keep(rows.value(0).toLongLong()));
        } catch (const DbError& e) {
            if (e.code() != platform::db::ErrorCode::TableNotFound)
                ReportFailedStep(QStringLiteral("Highest handheld-made value not read"), e);
        }
    }
    return largest;
}

qint64 asIs(qint64 value) {
    return value;
}

qint32 largestHandheldMade(const QString& table, const QString& column) {
    return static_cast<qint32>(
        largestOfAll(QStringLiteral("select max(%2) as MaxID from %1 where %2 > 0 and %2 < ?")
                         .arg(table, column),
                     {static_cast<qint32>(kPdaIdLimit)}, asIs));
}

void pauseSession(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        PumpWhileWaiting();
}

// Adds the counter the handheld's record holds in `field` to `base`. Counters
// that are no 4-byte number, negative, or that would carry the base out of
// the handheld-made range are left out: the record comes from the handheld.
qint32 addCounter(qint32 base, QByteArrayView body, int field) {
    const RecordField found = ReadRecordField(body, field);
    if (found.status != FieldStatus::Found || found.bytes.size() < 4)
        return base;
    const qint32 counter = qFromLittleEndian<qint32>(found.bytes.constData());
    if (counter <= 0 || static_cast<qint64>(base) + counter >= kPdaIdLimit) {
        qWarning() << "Scheduler counter" << field << "ignored:" << counter;
        return base;
    }
    return base + counter;
}

// The Scheduler's numbers after its range was sent; the PC's handheld-made
// ones moved out of the way with `moveNumbers`. False when the session ended
// on the way.
bool resetSchedulerCounters(quint32 handle, bool moveNumbers) {
    qint32 alarm = std::max(MaxPdaAlarmNumber(), kIdRangeFloor);
    qint32 key = std::max(MaxPdaKey(), kIdRangeFloor);
    qint32 repeat = std::max(MaxPdaRepeatNumber(), kIdRangeFloor);
    if (!SessionGoesOn())
        return false;
    PdaRecordHeader header;
    QByteArray body;
    if (PdaCmdReadRecord(handle, kSchedulerCounterRecordId, &header, &body) == kPdaCmdDone) {
        alarm = addCounter(alarm, body, 2);
        key = addCounter(key, body, 3);
        repeat = addCounter(repeat, body, 4);
    }
    if (!SessionGoesOn())
        return false;
    if (moveNumbers)
        RenumberSchedulerPdaIds(alarm, key, repeat);
    if (!EnterWritePhase())
        return false;
    PdaCmdDeleteRecord(handle, kSchedulerCounterRecordId);
    if (!SessionGoesOn())
        return false;
    WriteSchedulerCounterRecord(handle, kSchedulerCounterRecordId, alarm, key, repeat);
    if (!SessionGoesOn())
        return false;
    return EnterReadPhase();
}

// Sends every database its range. False when the session ended on the way.
bool sendIdRanges(bool moveNumbers) {
    const std::vector<IdRangeEntry>& entries = IdRangeTable();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const IdRangeEntry& entry = entries[i];
        const bool isScheduler = qstrcmp(entry.table, "Scheduler") == 0;
        // The Scheduler and its repeats follow their predecessor at once.
        const bool pause = i != 0 && !isScheduler && qstrcmp(entry.table, "SchRepeat") != 0;
        if (!SessionGoesOn())
            return false;
        if (pause)
            pauseSession(10);
        quint32 handle = 0;
        QByteArray info;
        if (PdaCmdOpenDatabase(QByteArrayView(entry.pdaDatabase), &handle, &info) != kPdaCmdDone)
            continue;
        const qint32 highest =
            std::max(MaxPdaRecordId(QString::fromLatin1(entry.table)), kIdRangeFloor);
        SendIdRange(handle, static_cast<quint32>(highest - (kIdRangeFloor - 1)), entry.value);
        if (!SessionGoesOn())
            return false;
        if (isScheduler && !resetSchedulerCounters(handle, moveNumbers))
            return false;
    }
    return true;
}

} // namespace

const std::vector<IdRangeEntry>& IdRangeTable() {
    static const std::vector<IdRangeEntry> entries = {
        {"Anniversaries Database", "Anniversary", 900},
        {"Email Database", "Email", 900},
        {"Email Message Database", "EmailMessage", 1000},
        {"Sketch Database", "Sketch", 900},
        {"VoxMemoDatabase", "Voice", 900},
        {"Memo Database", "Memo", 1000},
        {"Phonebook Database", "Phonebook", 1002},
        {"Scheduler Appointment Database", "Scheduler", 0},
        {"To Do List Database", "ToDo", 1000},
        {"Scheduler Repeat Database", "SchRepeat", 1000},
        {"Scheduler Exception Database", "SchException", 1000},
        {"ExpenseDatabase", "Expense", 1027},
        {"ExpenseTypeDB", "ExpenseTypeNumberName", 1028},
    };
    return entries;
}

void ResetAllSyncMarks() {
    if (Database* db = appDb()) {
        const platform::db::ExecResult result = db->tryExecute(
            QStringLiteral("update ApplicationDB set LastPC = ?, LastPDA = 0, LastDate = ?"),
            {CurrentStationTop(), resetDate()});
        if (!result.ok())
            ReportFailedStep(QStringLiteral("Record-id marks not reset"), *result.error);
    }
    if (g_nSessionDirection == 1) {
        if (!EnterReadPhase())
            return;
        // A restore asked again after a cut finds the PC's own numbers moved
        // already, and the handheld's new ones stored among them.
        KeptDecision kept;
        const bool moved =
            ReadKeptDecision(kept) == KeptDecisionRead::Kept && kept.numbersMoved;
        if (!moved) {
            RenumberVoiceTables(QStringLiteral("SchVoice"));
            RenumberVoiceTables(QStringLiteral("ToDoVoice"));
        }
        if (!sendIdRanges(!moved))
            return;
        if (!moved && SessionGoesOn())
            NoteNumbersMoved();
    }
    if (!SessionGoesOn())
        return;
    PdaCmdPing();
    if (!SessionGoesOn())
        return;
    PdaCmdEndIdReset();
}

void SendIdRange(quint32 handle, quint32 firstId, quint32 value) {
    PdaCmdPing();
    if (!SessionGoesOn())
        return;
    PdaCmdBeginWrite();
    if (!SessionGoesOn())
        return;
    PdaCmdSetIdRange(handle, firstId, value);
    if (!SessionGoesOn())
        return;
    PdaCmdPing();
    PdaCmdBeginRead();
}

qint32 MaxPdaRecordId(const QString& table) {
    const std::optional<QString> name = RecordTableName(table);
    return name ? largestHandheldMade(*name, QStringLiteral("RecordID")) : 0;
}

qint32 MaxPdaAlarmNumber() {
    return std::max(
        largestHandheldMade(QStringLiteral("Scheduler"), QStringLiteral("AlarmNumber")),
        largestHandheldMade(QStringLiteral("SchRepeat"), QStringLiteral("AlarmNumber")));
}

qint32 MaxPdaKey() {
    const qint32 plain = largestHandheldMade(QStringLiteral("Scheduler"), QStringLiteral("Key"));
    // Handheld-made keys changed on the desktop: 0x80000000 to 0xBFFFFFFF.
    const qint64 marked = largestOfAll(
        QStringLiteral("select max(Key) as MaxID from Scheduler where Key <= ?"),
        {static_cast<qint32>(0xBFFFFFFFu)}, [](qint64 key) { return key & 0x7FFFFFFF; });
    return static_cast<qint32>(std::max<qint64>(plain, marked));
}

qint32 MaxPdaRepeatNumber() {
    return largestHandheldMade(QStringLiteral("SchRepeat"), QStringLiteral("RepeatNumber"));
}

void PromoteNewPcMarks() {
    Database* db = appDb();
    if (!db)
        return;
    const platform::db::ExecResult result = db->tryExecute(
        QStringLiteral("update ApplicationDB set LastPC = NewPC where LastPC < NewPC"));
    if (!result.ok())
        ReportFailedStep(QStringLiteral("NewPC marks not promoted"), *result.error);
}

void RecomputeNewPcMarks() {
    static const struct {
        const char* pdaDatabase;
        const char* table;
    } pairs[] = {
        {"Anniversaries Database", "Anniversary"},
        {"Email Database", "Email"},
        {"Email Message Database", "EmailMessage"},
        {"ExpenseDatabase", "Expense"},
        {"Phonebook Database", "Phonebook"},
        {"Memo Database", "Memo"},
        {"Scheduler Appointment Database", "Scheduler"},
        {"Scheduler Voice Database", "SchVoice"},
        {"To Do List Database", "ToDo"},
        {"To Do Sound Database", "ToDoVoice"},
        {"Sketch Database", "Sketch"},
        {"VoxMemoDatabase", "Voice"},
        {"Scheduler Repeat Database", "SchRepeat"},
        {"Scheduler Exception Database", "SchException"},
        {"ExpenseTypeDB", "ExpenseTypeNumberName"},
    };
    if (!EnterReadPhase())
        return;
    for (const auto& pair : pairs) {
        const QString table = QString::fromLatin1(pair.table);
        // The mailbox's next id is the mailer's too: it is set only in the
        // mail's turn; without it the mailer's stays, and the mail itself
        // waits for the next session.
        std::unique_ptr<MailTurn> mail;
        if (table == kEmailMessageTable)
            mail = TakeMailTurn();
        if (table != kEmailMessageTable || mail)
            RecomputeNewPcMark(QByteArrayView(pair.pdaDatabase), table);
        if (!SessionGoesOn())
            return;
    }
    PdaCmdPing();
    SessionGoesOn();
}

void RecomputeNewPcMark(QByteArrayView pdaDatabase, const QString& table) {
    quint32 handle = 0;
    QByteArray info;
    if (PdaCmdOpenDatabase(pdaDatabase, &handle, &info) != kPdaCmdDone)
        return;
    int count = 0;
    std::vector<PdaRecordHeader> list;
    if (PdaCmdListRecords(handle, &count, &list) != kPdaCmdDone)
        return;
    const auto top = static_cast<quint32>(CurrentStationTop());
    // Each station's ids take the 0x20000000 below its top.
    const quint32 bottom = top - 0x20000000;
    quint32 lowest = top;
    for (const PdaRecordHeader& entry : list) {
        if (entry.recordId > bottom && entry.recordId <= top)
            lowest = std::min(lowest, entry.recordId);
    }
    if (Database* db = appDb()) {
        const platform::db::ExecResult result = db->tryExecute(
            QStringLiteral("update ApplicationDB set NewPC = ? where DatabaseName = ?"),
            {static_cast<qint32>(lowest), table});
        if (!result.ok())
            ReportFailedStep(QStringLiteral("NewPC of %1 not set").arg(table), *result.error);
    }
}
