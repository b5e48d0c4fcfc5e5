#include "SchedulerConduit.h"

#include "SchedulerMerge.h"
#include "SchedulerRows.h"
#include "sync/conduits/ConduitPattern.h"
#include "sync/conduits/SchedulerLink.h"
#include "sync/conduits/StoreBatch.h"
#include "sync/conduits/ValueNotes.h"
#include "sync/conduits/VoiceAttachments.h"
#include "sync/host/SessionHost.h"
#include "sync/host/SessionState.h"
#include "sync/link/LinkState.h"
#include "sync/link/PdaProtocol.h"
#include "sync/link/PdaRecordCommands.h"
#include "sync/link/SyncCounter.h"
#include "sync/profiles/SchedulerServices.h"
#include "sync/profiles/SyncMarks.h"
#include "sync/records/ConduitHelpers.h"
#include "sync/records/FailedSteps.h"
#include "sync/records/SqlHelpers.h"

#include <QSet>
#include <algorithm>
#include <functional>
#include <optional>

using platform::db::Database;
using platform::db::DbError;
using platform::db::Recordset;
using platform::db::RecordsetType;

namespace {

constexpr qint32 kOverrideCommitFallback = 1000;

// The distinct RecordIDs of the desktop's day records (temporary rows left
// out) in RecordID order, split by whether the handheld lists them; read
// once, before anything changes. Nullopt when the table cannot be read: taken
// for a table without days, it would make every handheld day look deleted on
// the desktop.
struct DesktopDays {
    std::vector<quint32> onlyOnPc;
    std::vector<quint32> onBoth;
};
std::optional<DesktopDays> desktopDays(const QSet<quint32>& listed) {
    DesktopDays days;
    if (!g_pCurrentDb || !g_pCurrentDb->isOpen())
        return std::nullopt;
    try {
        Recordset rows = g_pCurrentDb->openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral("select distinct RecordID from Scheduler where RecordID >= 0 order by "
                           "RecordID"));
        for (; !rows.isEof(); rows.moveNext()) {
            const auto id = static_cast<quint32>(rows.value(0).toLongLong());
            (listed.contains(id) ? days.onBoth : days.onlyOnPc).push_back(id);
        }
    } catch (const DbError& e) {
        ReportFailedStep(QStringLiteral("Appointment days not read"), e);
        return std::nullopt;
    }
    return days;
}

// One call of a mode routine: the two handheld databases, the routine's
// batch of desktop stores and the exits.
class SchedulerRun {
public:
    explicit SchedulerRun(SchedulerSession& session) : m_session(session) {}

    quint32 handle = 0;

    bool check() const { return SessionGoesOn(); }
    void pump() { PumpSessionMessages(m_session); }
    void log(const QString& line) { m_session.AppendLog(line); }
    void logFailedDay(const QString& line) { LogFailedRecord(m_session, line); }

    bool toWrite() const { return ToPdaWritePhase(); }
    bool toRead() const { return ToPdaReadPhase(); }

    // Both handheld databases; false for the early exit.
    bool open() {
        QByteArray info;
        if (PdaCmdOpenDatabase(kSchedulerPdaDatabase, &handle, &info) != kPdaCmdDone)
            return false;
        quint32 voice = 0;
        if (PdaCmdOpenDatabase(QByteArrayLiteral("Scheduler Voice Database"), &voice, &info) !=
            kPdaCmdDone)
            return false;
        g_nSchedulerVoiceDb = voice;
        return true;
    }

    // Each day record's desktop work joins the routine's batch: begun before
    // it, counted after it.
    void dayBegins() {
        m_batch.join(g_pCurrentDb.get());
        m_batch.join(g_pRecycleDb.get());
    }
    void dayDone() { m_batch.recordDone(); }
    // A day moved into Recycle.mdb: what is stored so far commits first, and
    // Recycle.mdb commits ahead of Current.mdb, so no row is in neither.
    void recycleBegins() {
        m_batch.commit();
        m_batch.join(g_pRecycleDb.get());
        m_batch.join(g_pCurrentDb.get());
    }

    // A day record's store, undone alone (its old rows kept) when refused.
    // What the decoder found wrong with the day goes into the log line of a
    // refused store.
    StoreResult store(const std::function<StoreResult()>& storeDay) {
        dayBegins();
        const ValueNotes notes;
        const StoreResult result = storeInSavepoint(g_pCurrentDb.get(), storeDay);
        m_why = notes.notes().join(QStringLiteral("; "));
        return result;
    }

    // The end after a failed check: the handheld's scheduler exchange is
    // closed and its read phase restored whatever it answers, the counters
    // kept; no marks, no attachments. What was stored stays: the marks, not
    // moved, make the next session look at the rest.
    // The early exit of a routine whose desktop days cannot be read: nothing
    // is stored, sent or deleted on either side.
    int unreadable() {
        log(QStringLiteral("%1 table cannot be read on the PC; nothing synchronised")
                .arg(kSchedulerTable));
        return failure();
    }

    int failure() {
        m_batch.commit();
        PdaCmdPing();
        PdaCmdEndSchedulerSync();
        PdaCmdBeginRead();
        UpdateSchedulerCounters();
        return 1;
    }

    // A changed handheld day that did not reach the desktop this session (a
    // refused read, a store or merge that failed): the next session reads it
    // again whatever its date says, instead of deleting it or writing the
    // desktop's version over it.
    bool owed(quint32 id) const {
        const auto it = m_pending.find(id);
        return it != m_pending.end() && it->second == PendingSide::ToPc;
    }
    void carry(quint32 id) { m_carry[id] = PendingSide::ToPc; }

    // The marks move only once every store of the routine is committed and
    // the days still owed are written down; a commit that failed ends it as a
    // failure, for the next session to carry.
    int success(const std::function<void()>& bookkeeping, VoiceSyncMode voiceMode) {
        if (!m_batch.commit() || !WritePendingRecords(kSchedulerTable, m_carry))
            return failure();
        PdaCmdPing();
        PdaCmdEndSchedulerSync();
        PdaCmdBeginRead();
        bookkeeping();
        UpdateSchedulerCounters();
        return SyncVoiceAttachments(kSchVoiceTable, static_cast<int>(voiceMode)) != 0 ? 1 : 0;
    }

    // A whole read with the session still alive; false otherwise (the
    // record then stays as it is on both sides).
    bool read(quint32 id, PdaRecordHeader& header, QByteArray& body) {
        body.clear();
        const int rc = PdaCmdReadRecord(handle, id, &header, &body);
        if (rc != kPdaCmdDone && check())
            logFailedDay(
                QStringLiteral("Scheduler: day record %1 could not be read").arg(idText(id)));
        return rc == kPdaCmdDone && check();
    }

    // A day record read whole replaces the rows of its RecordID in
    // Current.mdb; one the database refuses is carried to the next session.
    void storeWhole(quint32 id, const PdaRecordHeader& header, const QByteArray& body) {
        const StoreResult stored =
            store([&] { return StoreSchedulerDayRecord(g_pCurrentDb.get(), id, header, body); });
        noteStore(id, stored);
        if (stored == StoreResult::Failed)
            carry(id);
        dayDone();
    }

    void noteStore(quint32 id, StoreResult result) {
        if (result != StoreResult::Stored)
            logFailedDay(QStringLiteral("Scheduler: day record %1 could not be stored; left on the "
                                        "handheld")
                             .arg(idText(id)) +
                         (m_why.isEmpty() ? QString() : QStringLiteral(": ") + m_why));
    }
    void noteSend(quint32 id, DaySend result) {
        if (result == DaySend::NotSent)
            logFailedDay(
                QStringLiteral("Scheduler: day record %1 could not be sent").arg(idText(id)));
    }

    // What the last store found wrong with its day, for the log line.
    QString m_why;

private:
    SchedulerSession& m_session;
    StoreBatch m_batch;
    PendingRecords m_pending = ReadPendingRecords(kSchedulerTable);
    PendingRecords m_carry;
};

QSet<quint32> idsOf(const std::vector<PdaRecordHeader>& listing) {
    QSet<quint32> ids;
    for (const PdaRecordHeader& entry : listing)
        ids.insert(entry.recordId);
    return ids;
}
QSet<quint32> idsOf(const std::vector<PdaKeyedEntry>& listing) {
    QSet<quint32> ids;
    for (const PdaKeyedEntry& entry : listing)
        ids.insert(entry.header.recordId);
    return ids;
}

// The keyed listing; false for the early exit.
bool listWithKeys(SchedulerRun& run, std::vector<PdaKeyedEntry>& listing) {
    int count = 0;
    if (PdaCmdListRecordsWithKey(run.handle, &count, &listing) != kPdaCmdDone)
        return false;
    if (count == 0)
        listing.clear();
    if (!listing.empty())
        RekeySchedulerByDate(listing);
    return true;
}

} // namespace

bool IsFirstSchedulerSession(const PdaDateTime& lastSync) {
    return lastSync.year < kPackedDateFirstYear;
}

int SyncSchedulerPdaToPc(SchedulerSession& session) {
    SchedulerRun run(session);
    if (!run.toRead())
        return run.failure();
    std::vector<PdaRecordHeader> listing;
    int count = 0;
    if (!run.open() || PdaCmdListRecords(run.handle, &count, &listing) != kPdaCmdDone)
        return 1;
    if (count == 0)
        listing.clear();
    if (!run.check())
        return run.failure();
    // Days the handheld does not hold go to Recycle.mdb, after its days are
    // stored.
    const std::optional<DesktopDays> days = desktopDays(idsOf(listing));
    if (!days)
        return run.unreadable();

    for (const PdaRecordHeader& entry : listing) {
        if (!run.check())
            return run.failure();
        const quint32 id = entry.recordId;
        if (!IsSchedulerDayRecordId(id) ||
            (!run.owed(id) && CompareLatestModifyDate(g_pCurrentDb.get(), kSchedulerTable, id,
                                                      entry.modifyDate) == 0))
            continue;
        PdaRecordHeader header = entry;
        QByteArray body;
        const bool whole = run.read(id, header, body);
        run.pump();
        if (!run.check())
            return run.failure();
        if (!whole) {
            run.carry(id);
            continue;
        }
        run.dayBegins();
        DeletePcRecord(g_pRecycleDb.get(), kSchedulerTable, id);
        run.pump();
        run.storeWhole(id, header, body);
        if (!run.check())
            return run.failure();
    }
    for (const quint32 id : days->onlyOnPc) {
        run.pump();
        run.recycleBegins();
        RecycleWholeSchedulerDay(id);
        ++g_nStoredOnPcCount;
        run.dayDone();
    }
    if (!run.check())
        return run.failure();
    return run.success([] { CommitSyncMarks(kSchedulerTable, kOverrideCommitFallback); },
                       VoiceSyncMode::PdaOverridesPc);
}

int SyncSchedulerPcToPda(SchedulerSession& session) {
    SchedulerRun run(session);
    const bool restore = g_nSessionDirection == 1;
    if (!run.check() || !run.toRead())
        return run.failure();
    if (!run.open())
        return 1;
    if (!run.check())
        return run.failure();
    PdaDateTime lastSync;
    GetLastSyncDate(kSchedulerTable, lastSync);
    if (!run.check())
        return run.failure();
    std::vector<PdaKeyedEntry> listing;
    if (!listWithKeys(run, listing))
        return 1;
    if (!run.check())
        return run.failure();
    // Read before the handheld's days are looked at: a day the desktop
    // cannot show is never taken for one it deleted.
    const std::optional<DesktopDays> days = desktopDays(idsOf(listing));
    if (!days)
        return run.unreadable();

    for (const PdaKeyedEntry& keyed : listing) {
        const PdaRecordHeader& entry = keyed.header;
        const quint32 id = entry.recordId;
        if (!IsSchedulerDayRecordId(id))
            continue;
        if (RecordExists(g_pCurrentDb.get(), kSchedulerTable, id)) {
            if (CompareModifyDate(g_pCurrentDb.get(), kSchedulerTable, id, entry.modifyDate) == 0)
                continue;
            run.dayBegins();
            if (restore) {
                const bool goesOn = ResolveSchedulerConflict(run.handle, entry, lastSync);
                run.dayDone();
                if (!goesOn || !run.toRead())
                    return run.failure();
                continue;
            }
            if (!run.toWrite())
                return run.failure();
            run.noteSend(id, ResendSchedulerDayRecord(g_pCurrentDb.get(), run.handle, id));
            run.dayDone();
            if (!run.check() || !run.toRead())
                return run.failure();
            continue;
        }
        run.pump();
        // Restoring a reset handheld: what it still holds is kept. A day an
        // earlier session could not bring over is owed to the desktop, not
        // one it deleted. Either is carried again until it is in.
        if (restore || run.owed(id)) {
            PdaRecordHeader header = entry;
            QByteArray body;
            const bool whole = run.read(id, header, body);
            if (!run.check())
                return run.failure();
            run.pump();
            if (whole)
                run.storeWhole(id, header, body);
            else
                run.carry(id);
            continue;
        }
        if (!run.toWrite())
            return run.failure();
        PdaDeleteRecord(run.handle, id);
        if (!run.check() || !run.toRead())
            return run.failure();
    }

    const std::vector<quint32>& unlisted = days->onlyOnPc;
    if (!unlisted.empty()) {
        if (!run.toWrite())
            return run.failure();
        for (const quint32 id : unlisted) {
            run.pump();
            run.dayBegins();
            run.noteSend(id, SendSchedulerDayRecord(g_pCurrentDb.get(), run.handle, id));
            run.dayDone();
            if (!run.check())
                return run.failure();
        }
        if (!run.toRead())
            return run.failure();
    }
    return run.success([] { CommitSyncMarks(kSchedulerTable, kOverrideCommitFallback); },
                       restore ? VoiceSyncMode::Restore : VoiceSyncMode::PcOverridesPda);
}

int SyncSchedulerTwoWay(SchedulerSession& session) {
    SchedulerRun run(session);
    if (!run.toRead())
        return run.failure();
    if (!run.open())
        return 1;
    qint32 lastPdaMark = 0;
    qint32 lastPcMark = CurrentStationTop();
    GetSyncMarks(kSchedulerTable, &lastPdaMark, &lastPcMark, nullptr);
    if (!run.check())
        return run.failure();
    PdaDateTime lastSync;
    GetLastSyncDate(kSchedulerTable, lastSync);
    if (!run.check())
        return run.failure();
    std::vector<PdaKeyedEntry> listing;
    if (!listWithKeys(run, listing))
        return 1;
    const bool firstSession = IsFirstSchedulerSession(lastSync);

    // Both sets are taken before the new handheld days are stored.
    const std::optional<DesktopDays> read = desktopDays(idsOf(listing));
    if (!read)
        return run.unreadable();
    const DesktopDays& days = *read;
    if (!run.check())
        return run.failure();

    // Days new on the handheld: the changed entries and those of the other
    // station come to the desktop, and the handheld gets the desktop's day.
    for (const PdaKeyedEntry& keyed : listing) {
        const quint32 id = keyed.header.recordId;
        if (!IsSchedulerDayRecordId(id) || RecordExists(g_pCurrentDb.get(), kSchedulerTable, id))
            continue;
        if (!run.check())
            return run.failure();
        PdaRecordHeader header = keyed.header;
        QByteArray body;
        const bool whole = run.read(id, header, body);
        if (!run.check())
            return run.failure();
        if (!whole) {
            run.carry(id);
            continue;
        }
        if (!run.toWrite())
            return run.failure();
        // A day an earlier session could not read never reached the desktop:
        // none of its entries is one the desktop deleted, so it comes whole.
        const bool owed = run.owed(id);
        const StoreResult stored = run.store([&] {
            return StoreSchedulerDayRecordForStation(
                g_pCurrentDb.get(), id, header, body,
                firstSession || owed ? DayEntryFilter::None : DayEntryFilter::OtherStation);
        });
        if (!run.check())
            return run.failure();
        if (stored == StoreResult::Stored) {
            // The desktop's version replaces the handheld's; an owed day the
            // desktop holds nothing of stays as it is rather than going for
            // want of rows.
            if (!owed || RecordExists(g_pCurrentDb.get(), kSchedulerTable, id))
                run.noteSend(id, ResendSchedulerDayRecord(g_pCurrentDb.get(), run.handle, id));
            if (!run.check())
                return run.failure();
        } else {
            run.noteStore(id, stored);
            run.carry(id);
        }
        run.dayDone();
        if (!run.toRead())
            return run.failure();
    }

    // Days only on the desktop: the handheld deleted them, so what it had
    // goes to Recycle.mdb; what changed on the desktop since goes back.
    if (!run.check())
        return run.failure();
    if (!days.onlyOnPc.empty()) {
        if (!run.toWrite())
            return run.failure();
        for (const quint32 id : days.onlyOnPc) {
            run.dayBegins();
            RecycleSchedulerDayRecord(id);
            run.noteSend(id, SendSchedulerDayRecord(g_pCurrentDb.get(), run.handle, id));
            run.dayDone();
            if (!run.check())
                return run.failure();
        }
        if (!run.toRead())
            return run.failure();
    }

    // Days on both sides: merged when the handheld changed them, then the
    // handheld gets the desktop's version.
    if (!run.check())
        return run.failure();
    if (!days.onBoth.empty()) {
        if (!run.toWrite())
            return run.failure();
        for (const quint32 id : days.onBoth) {
            const auto listed = std::find_if(listing.cbegin(), listing.cend(), [id](const auto& e) {
                return e.header.recordId == id;
            });
            if (listed == listing.cend())
                continue;
            run.dayBegins();
            bool leftAsIs = false;
            const ValueNotes notes;
            const bool goesOn = ResolveSchedulerConflict(run.handle, listed->header, lastSync,
                                                         firstSession ? DayEntryFilter::None
                                                                      : DayEntryFilter::Merge,
                                                         run.owed(id), &leftAsIs);
            run.dayDone();
            if (!goesOn)
                return run.failure();
            if (leftAsIs) {
                run.logFailedDay(
                    QStringLiteral("Scheduler: day record %1 changed on the handheld could "
                                   "not be merged; kept for the next session")
                        .arg(idText(id)) +
                    (notes.notes().isEmpty()
                         ? QString()
                         : QStringLiteral(": ") + notes.notes().join(QStringLiteral("; "))));
                run.carry(id);
            }
        }
        if (!run.toRead())
            return run.failure();
    }

    if (!run.check())
        return run.failure();
    quint32 mark = static_cast<quint32>(lastPdaMark);
    for (const PdaKeyedEntry& keyed : listing) {
        const quint32 id = keyed.header.recordId;
        if (id > mark && id < static_cast<quint32>(lastPcMark) && id < kPdaIdLimit)
            mark = id;
    }
    if (!run.check())
        return run.failure();
    return run.success(
        [mark] {
            DeleteTemporarySchedulerRows();
            CommitSyncMarks(kSchedulerTable, static_cast<qint32>(mark));
        },
        VoiceSyncMode::TwoWay);
}
