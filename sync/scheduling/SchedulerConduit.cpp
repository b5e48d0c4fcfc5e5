#include "SchedulerConduit.h"

#include "SchedulerMerge.h"
#include "SchedulerRows.h"
#include "sync/conduits/ConduitPattern.h"
#include "sync/conduits/RecordIdentity.h"
#include "sync/conduits/RenumberNotes.h"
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
#include "sync/records/RecordRows.h"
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

    // What is stored so far, committed now; false when that failed.
    bool commitNow() { return m_batch.commit(); }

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

PdaRecordHeader& headerOf(PdaRecordHeader& entry) {
    return entry;
}
PdaRecordHeader& headerOf(PdaKeyedEntry& entry) {
    return entry.header;
}

// A day record is the day it holds: the PC's record `pcId` of `database` is
// the same when every row of it stands on `day`.
RecordMatch dayMatch(Database* database, quint32 pcId, const QDate& day) {
    if (!isOpen(database))
        return RecordMatch::NoRow;
    try {
        bool any = false;
        for (Recordset rows = database->openRecordset(
                 RecordsetType::Snapshot,
                 QStringLiteral("select distinct SchDate from Scheduler where RecordID = ?"),
                 {idValue(pcId)});
             !rows.isEof(); rows.moveNext()) {
            any = true;
            if (!day.isValid() || rows.value(0).toDateTime().date() != day)
                return RecordMatch::Other;
        }
        return any ? RecordMatch::Same : RecordMatch::NoRow;
    } catch (const DbError& e) {
        return e.code() == platform::db::ErrorCode::TableNotFound ? RecordMatch::NoRow
                                                                  : RecordMatch::Other;
    }
}

QString dayText(const QDate& day) {
    return day.isValid() ? day.toString(QStringLiteral("d MMMM yyyy"))
                         : QStringLiteral("a day that does not exist");
}

// The day the PC's record `pcId` of `database` holds, for the log.
QString pcDayText(Database* database, quint32 pcId) {
    const std::optional<QVariantMap> row = [&]() -> std::optional<QVariantMap> {
        bool unreadable = false;
        return selectRow(database, kSchedulerTable, pcId, &unreadable);
    }();
    return row ? dayText(row->value(QStringLiteral("SchDate")).toDateTime().date())
               : QStringLiteral("a day");
}

// The ids of the day records the user's three databases keep; nullopt when
// one cannot be read.
std::optional<QSet<quint32>> daysHeldAnywhere() {
    QSet<quint32> ids;
    for (const UserFile& file : UserRecordFiles()) {
        if (!isOpen(file.database))
            continue;
        try {
            for (Recordset rows = file.database->openRecordset(
                     RecordsetType::Snapshot,
                     QStringLiteral("select distinct RecordID from Scheduler where RecordID >= 0"));
                 !rows.isEof(); rows.moveNext())
                ids.insert(static_cast<quint32>(rows.value(0).toLongLong()));
        } catch (const DbError& e) {
            if (e.code() == platform::db::ErrorCode::TableNotFound)
                continue;
            ReportFailedStep(QStringLiteral("Appointment days not read"), e);
            return std::nullopt;
        }
    }
    return ids;
}

enum class Settled { Done, Unreadable, Failure };

// The key a keyed listing gives a day: year - 1900, month, day.
quint32 dayKey(const QDate& day) {
    return static_cast<quint32>(day.year() - 1900) | static_cast<quint32>(day.month()) << 8 |
           static_cast<quint32>(day.day()) << 16;
}

// The files other than Current.mdb that keep the same day as the handheld's
// under its id: a day the PC put away, typed in again.
QStringList putAwayAs(quint32 id, const QDate& day) {
    QStringList files;
    for (const UserFile& file : UserRecordFiles()) {
        if (file.database != g_pCurrentDb.get() &&
            dayMatch(file.database, id, day) == RecordMatch::Same)
            files << file.name;
    }
    return files;
}

// Each listed day of a handheld that lost its memory (or under an id an
// earlier session noted) is known by its date before any day is stored,
// merged or given another's id by its date: a day record of another date than
// the PC's day of its id, in any of the three files, is another day. Where
// Current.mdb holds its date under an id the handheld does not use, it is
// that day and moves there; otherwise it takes a day record id of the PC's
// own. Either move is noted first (with the store, for a new id), and a copy
// a cut session left under its old id moves to the id it took. Each move is
// said, and so is a day the PC put away typed in again, kept live beside it.
template <typename Entry> Settled settleDays(SchedulerRun& run, std::vector<Entry>& listing) {
    const bool lost = HandheldMayReuseIds();
    std::map<quint32, quint32> noted;
    if (const std::optional<RenumberingNotes> notes =
            ReadRenumberings(g_pCurrentDb.get(), kSchedulerTable)) {
        for (const QString& line : notes->said)
            run.log(line);
        noted = notes->newIdOf;
    }
    if (!lost && noted.empty())
        return Settled::Done;
    // The notes earlier sessions left; a copy left under its old id says its move itself.
    std::map<quint32, quint32> earlier = noted;
    const std::optional<QSet<quint32>> held = daysHeldAnywhere();
    if (!held)
        return Settled::Unreadable;
    QSet<quint32> listed;
    for (Entry& entry : listing)
        listed.insert(headerOf(entry).recordId);
    // The ids the handheld holds a day under, as the days move, and those a
    // day left (another may have moved in since).
    QSet<quint32> onPda = listed;
    QSet<quint32> left;
    std::vector<Entry> settled;
    settled.reserve(listing.size());
    std::vector<quint32> done;
    for (Entry& entry : listing) {
        PdaRecordHeader& listedHeader = headerOf(entry);
        const quint32 id = listedHeader.recordId;
        const auto note = noted.find(id);
        if (!IsSchedulerDayRecordId(id) ||
            (note == noted.end() && !(lost && held->contains(id)))) {
            settled.push_back(entry);
            continue;
        }
        PdaRecordHeader header = listedHeader;
        QByteArray body;
        if (!run.read(id, header, body))
            return Settled::Failure; // weighed by nothing, it could take another day's place
        QByteArray field0;
        GetRecordField(0, body, &field0);
        const QDate day = DayRecordDate(field0);
        const Identity who = IdentifyHandheldRecord(
            id, note == noted.end() ? std::nullopt : std::optional<quint32>(note->second),
            [&day](Database* database, quint32 pcId) { return dayMatch(database, pcId, day); });
        quint32 pcId = id;
        QString said;
        switch (who.kind) {
        case HandheldRecord::AsListed:
            if (note != noted.end() && !lost)
                done.push_back(id);
            if (lost && !RecordExists(g_pCurrentDb.get(), kSchedulerTable, id)) {
                for (const QString& file : putAwayAs(id, day))
                    run.log(QStringLiteral("Scheduler day record %1 (%2) is kept in Current.mdb "
                                           "beside the day record of the same id in %3, which the "
                                           "PC put away; both stay")
                                .arg(idText(id), dayText(day), file));
            }
            settled.push_back(entry);
            continue;
        case HandheldRecord::Leftover:
            pcId = who.pcId;
            earlier.erase(id);
            if (onPda.contains(pcId)) {
                if (!run.toWrite())
                    return Settled::Failure;
                PdaDeleteRecord(run.handle, id);
                if (!run.check() || !run.toRead())
                    return Settled::Failure;
                onPda.remove(id);
                left.insert(id);
                run.log(QStringLiteral("Scheduler day record %1 of the handheld (%2), left by a "
                                       "session cut short, is the PC's day record %3, which the "
                                       "handheld holds too: the copy is deleted")
                            .arg(idText(id), dayText(day), idText(pcId)));
                continue;
            }
            said = QStringLiteral("Scheduler day record %1 of the handheld (%2), left by a session "
                                  "cut short, is the PC's day record %3: it stands under that id")
                       .arg(idText(id), dayText(day), idText(pcId));
            break;
        case HandheldRecord::Another: {
            const UserFile& other = who.otherIn.front();
            // A day is its date: where Current.mdb holds this one under an id
            // the handheld does not use, it is that day record.
            const std::optional<quint32> sameDay =
                day.isValid() ? FindSchedulerDayRecordByDate(dayKey(day), id) : std::nullopt;
            if (sameDay && IsSchedulerDayRecordId(*sameDay) && !onPda.contains(*sameDay)) {
                pcId = *sameDay;
                // Noted first, so a cut before the old id is gone leaves the
                // copy known for the day it is.
                QString noteSaid;
                const bool known =
                    run.commitNow() &&
                    NoteRenumbering(g_pCurrentDb.get(), kSchedulerTable, id, pcId, &noteSaid);
                if (!noteSaid.isEmpty())
                    run.log(noteSaid);
                if (!known) {
                    run.logFailedDay(QStringLiteral("Scheduler: day record %1 of the handheld "
                                                    "(%2), the PC's day record %3, could not be "
                                                    "noted as that day")
                                         .arg(idText(id), dayText(day), idText(pcId)));
                    return Settled::Failure;
                }
                noted[id] = pcId;
                said =
                    QStringLiteral("Scheduler day record %1 of the handheld (%2) is the PC's day "
                                   "record %3 of that day, not its day record %1 (%4, in %5): "
                                   "it stands under day record %3")
                        .arg(idText(id), dayText(day), idText(pcId), pcDayText(other.database, id),
                             other.name);
                break;
            }
            const std::optional<quint32> ownId = TakePcRecordId(kSchedulerTable);
            if (!ownId) {
                run.logFailedDay(QStringLiteral("Scheduler: day record %1 of the handheld is "
                                                "another day than the PC's of that id, and no "
                                                "id of the PC's own is free for it")
                                     .arg(idText(id)));
                return Settled::Failure;
            }
            pcId = *ownId;
            PdaRecordHeader own = header;
            own.recordId = pcId;
            QString noteSaid;
            const StoreResult stored = run.store([&] {
                if (!NoteRenumbering(g_pCurrentDb.get(), kSchedulerTable, id, pcId, &noteSaid))
                    return StoreResult::Failed;
                return StoreSchedulerDayRecord(g_pCurrentDb.get(), pcId, own, body);
            });
            run.dayDone();
            if (!noteSaid.isEmpty())
                run.log(noteSaid);
            if (stored == StoreResult::Stored)
                noted[id] = pcId;
            if (stored != StoreResult::Stored || !run.commitNow()) {
                run.logFailedDay(QStringLiteral("Scheduler: day record %1 of the handheld (%2), "
                                                "another day than the PC's of that id, could not "
                                                "be stored on the PC under an id of its own")
                                     .arg(idText(id), dayText(day)) +
                                 (run.m_why.isEmpty() ? QString() : QStringLiteral(": ") + run.m_why));
                return Settled::Failure;
            }
            // The PC's day of that date whose id the handheld uses for another
            // joins it by its date (RekeySchedulerByDate).
            said = QStringLiteral("Scheduler day record %1 of the handheld (%2) is another day "
                                  "than the PC's day record %1 (%3, in %4): it is kept as day "
                                  "record %5")
                       .arg(idText(id), dayText(day), pcDayText(other.database, id), other.name,
                            idText(pcId));
            if (sameDay)
                said += QStringLiteral(", which the PC's day record %1 of that day joins")
                            .arg(idText(*sameDay));
            break;
        }
        }
        switch (MoveHandheldRecord(run.handle, id, pcId, header, body, false, 0)) {
        case HandheldMove::Moved:
            break;
        case HandheldMove::NotWritten:
            // Left under its old id, it would be taken for the PC's day of that id.
            run.logFailedDay(QStringLiteral("Scheduler: day record %1 of the handheld could not "
                                            "be written as day record %2")
                                 .arg(idText(id), idText(pcId)));
            return Settled::Failure;
        case HandheldMove::SessionOver:
            return Settled::Failure;
        }
        onPda.remove(id);
        left.insert(id);
        onPda.insert(pcId);
        if (!said.isEmpty())
            run.log(said);
        listedHeader.recordId = pcId;
        settled.push_back(entry);
    }
    listing = std::move(settled);
    // A note is spent once the day it moved left its old id: it stands under
    // its new one, and no copy is left to know it by. Days name no other
    // record that would follow the note. One an earlier session was cut short
    // before it could say so is said now.
    for (const auto& [oldId, newId] : noted) {
        if (onPda.contains(oldId) && !left.contains(oldId))
            continue;
        done.push_back(oldId);
        if (earlier.count(oldId) != 0 && onPda.contains(newId))
            run.log(QStringLiteral("Scheduler day record %1 of the handheld, which a session cut "
                                   "short moved, stands as day record %2 (%3)")
                        .arg(idText(oldId), idText(newId), pcDayText(g_pCurrentDb.get(), newId)));
    }
    ForgetRenumberings(g_pCurrentDb.get(), kSchedulerTable, done);
    return Settled::Done;
}

// The keyed listing, each day known by its date; false for the early exit,
// with `failed` set when the session ended or a day could not be weighed.
bool listWithKeys(SchedulerRun& run, std::vector<PdaKeyedEntry>& listing, bool* failed) {
    *failed = false;
    int count = 0;
    if (PdaCmdListRecordsWithKey(run.handle, &count, &listing) != kPdaCmdDone)
        return false;
    if (count == 0)
        listing.clear();
    switch (settleDays(run, listing)) {
    case Settled::Done:
        break;
    case Settled::Unreadable:
        return false;
    case Settled::Failure:
        *failed = true;
        return false;
    }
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
    switch (settleDays(run, listing)) {
    case Settled::Done:
        break;
    case Settled::Unreadable:
        return 1;
    case Settled::Failure:
        return run.failure();
    }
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
    bool settleFailed = false;
    if (!listWithKeys(run, listing, &settleFailed))
        return settleFailed ? run.failure() : 1;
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
    bool settleFailed = false;
    if (!listWithKeys(run, listing, &settleFailed))
        return settleFailed ? run.failure() : 1;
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
