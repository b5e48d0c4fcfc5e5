// The appointment conduit's three mode routines against the simulated
// handheld: each side overriding the other, with and without a restore, both
// ways with its merge, and the ways a routine ends.

#include "SchedulerFixture.h"
#include "sync/profiles/SchedulerServices.h"
#include "sync/profiles/SyncMarks.h"

namespace scheduletest {
namespace {

const QDate kMarch5(2001, 3, 5);
const QDate kMarch6(2001, 3, 6);
const QDate kMarch7(2001, 3, 7);
// Set on top of an entry's key, as in 5 | kChanged, to say that it was changed since the last
// session. Once a day has crossed, the key is expected without it.
constexpr quint32 kChanged = kSchedulerChangeMark;
// The key of an entry made on another station. Station 1's entries in these tests have keys from
// 0x7FFFFF00 up, and this one lies below them, so the station filter can tell them apart.
constexpr quint32 kStation2Key = 0x5FFFFF00;

class SchedulerRoutines : public SchedulerTest {
protected:
    SchedulerSession& session() { return dialog(); }
    QString log() const { return m_dialog->LogText(); }
};

// --- The handheld overrides the desktop ---------------------------------------

TEST_F(SchedulerRoutines, TheHandheldReplacesChangedDaysAndTheDesktopLosesTheRest) {
    setSchedulerMarks(0, 0x7FFFFFFF);
    // Day 0x20 has different dates on the two sides, and the handheld's version wins although the
    // desktop's is the later one. Its old copy in the recycle database must go when the day is
    // read back.
    addPdaDay(0x20, kMarch5, at(10), {appt(9, 10, "handheld's 5th", 1001)});
    addRow(0x20, kMarch5, appt(9, 10, "desktop's 5th", 1001), at(12));
    addRow(g_pRecycleDb.get(), 0x20, kMarch5, appt(8, 9, "recycled 5th", 1000));
    // The dates are equal but the texts differ. The desktop's text survives below, which shows
    // that the dates decide and the contents are not compared.
    addPdaDay(0x21, kMarch6, at(10), {appt(9, 10, "same", 1002)});
    addRow(0x21, kMarch6, appt(9, 10, "desktop's 6th, same date", 1002), at(10));
    addRow(0x7FFFFFF0, kMarch7, appt(9, 10, "only on the desktop", 0x7FFFFFF0));

    ASSERT_EQ(SyncSchedulerPdaToPc(session()), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(rows(0x20), std::vector<Appt>{appt(9, 10, "handheld's 5th", 1001)});
    EXPECT_TRUE(rows(g_pRecycleDb.get(), 0x20).empty()) << "read back: out of Recycle.mdb";
    EXPECT_EQ(rows(0x21), std::vector<Appt>{appt(9, 10, "desktop's 6th, same date", 1002)});
    EXPECT_EQ(dayIds(g_pCurrentDb.get()), (std::set<quint32>{0x20, 0x21}));
    EXPECT_EQ(rows(g_pRecycleDb.get(), 0x7FFFFFF0),
              std::vector<Appt>{appt(9, 10, "only on the desktop", 0x7FFFFFF0)})
        << "the handheld does not hold it: recycled";
    // Only day 0x20 was fetched; the listing was enough to pass over 0x21.
    EXPECT_EQ(countOf("ReadRecord"), 1u);
    EXPECT_EQ(countOf("EndSchedulerSync"), 1u);
    // LastPDA moves to the highest id the handheld holds.
    EXPECT_EQ(lastPdaOf("Scheduler"), 0x21);
    EXPECT_NE(lastDateOf("SchVoice"), kLastSync) << "the attachments ran last";
    // The day stored and the day recycled.
    EXPECT_EQ(g_nStoredOnPcCount, 2);
}

// --- The desktop overrides the handheld ---------------------------------------

TEST_F(SchedulerRoutines, TheDesktopReplacesDifferingDaysDeletesTheRestAndSendsItsOwn) {
    setSchedulerMarks(0, 0x7FFFFFFF);
    // Four cases in one run: 5 March differs on the two sides, 0x21 is missing on the desktop and
    // must be deleted, 0x22 has equal dates and stays, and 0x7FFFFFF1 is missing on the handheld
    // and must be sent.
    addPdaDay(0x20, kMarch5, at(10), {appt(9, 10, "handheld's 5th", 1001)});
    // The desktop made its own 5 March: it takes the handheld's RecordID first.
    addRow(0x7FFFFFF0, kMarch5, appt(11, 12, "desktop's 5th", 0x7FFFFFF0 | kChanged), at(20));
    addPdaDay(0x21, kMarch6, at(10), {appt(9, 10, "only on the handheld", 1002)});
    addPdaDay(0x22, kMarch7, at(10), {appt(9, 10, "same", 1003)});
    addRow(0x22, kMarch7, appt(9, 10, "same", 1003), at(10));
    addRow(0x7FFFFFF1, QDate(2001, 3, 8), appt(9, 10, "desktop only", 0x7FFFFFF1));

    ASSERT_EQ(SyncSchedulerPcToPda(session()), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(pdaDayIds(), (std::set<quint32>{0x20, 0x22, 0x7FFFFFF1}));
    // The day goes out under the handheld's id 0x20, while the entry in it keeps its own key, less
    // the change mark.
    EXPECT_EQ(pdaDay(0x20), std::vector<Appt>{appt(11, 12, "desktop's 5th", 0x7FFFFFF0)});
    EXPECT_EQ(pdaDay(0x7FFFFFF1), std::vector<Appt>{appt(9, 10, "desktop only", 0x7FFFFFF1)});
    EXPECT_EQ(rows(0x20)[0].key, 0x7FFFFFF0u) << "sent: the change mark is cleared";
    // The desktop wins in any case, so the handheld's days are judged from the listing and none is
    // read.
    EXPECT_EQ(countOf("ReadRecord"), 0u);
    EXPECT_EQ(countOf("EndSchedulerSync"), 1u);
}

TEST_F(SchedulerRoutines, ARestoreKeepsAndMergesWhatTheHandheldHolds) {
    // Turns the run into a restore: the same routine now has to bring back what the handheld holds
    // instead of deleting or overwriting it.
    g_nSessionDirection = 1;
    setSchedulerMarks(0, 0x7FFFFFFF);
    // Without the restore this day would be deleted, as 0x21 is in the test before.
    addPdaDay(0x21, kMarch6, at(10), {appt(9, 10, "only on the handheld", 1002)});
    // Both sides hold entry 5, while the handheld alone holds entry 6 with its change mark. The
    // merge keeps both, and the result must be the same on both sides with the mark cleared.
    addPdaDay(0x20, kMarch5, at(10),
              {appt(9, 10, "desktop's", 5), appt(13, 14, "changed on the handheld", 6 | kChanged)});
    addRow(0x20, kMarch5, appt(9, 10, "desktop's", 5), at(-100));

    ASSERT_EQ(SyncSchedulerPcToPda(session()), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(rows(0x21), std::vector<Appt>{appt(9, 10, "only on the handheld", 1002)});
    EXPECT_EQ(pdaDay(0x21), std::vector<Appt>{appt(9, 10, "only on the handheld", 1002)});
    const std::vector<Appt> merged{appt(9, 10, "desktop's", 5),
                                   appt(13, 14, "changed on the handheld", 6)};
    EXPECT_EQ(rows(0x20), merged);
    EXPECT_EQ(pdaDay(0x20), merged);
}

// --- Both ways ------------------------------------------------------------------

TEST_F(SchedulerRoutines, ANewHandheldDayBringsItsChangesAndTheOtherStationsEntriesOnly) {
    // LastPDA is 1000, so a handheld day with id 1001 counts as made since the last session.
    setSchedulerMarks(1000, 0x7FFFFF00);
    addPdaDay(1001, kMarch5, at(10),
              {appt(8, 9, "changed on the handheld", 1500 | kChanged),
               appt(9, 10, "unchanged, the handheld's", 1501),
               appt(10, 11, "unchanged, station 2's", kStation2Key)});

    ASSERT_EQ(SyncSchedulerTwoWay(session()), 0) << m_handheld.formatCommandLog();
    // Entry 1501 has neither a change mark nor a key of the other station, so it is dropped on the
    // handheld as well as on the desktop. The other two stay, and the mark of 1500 is cleared.
    const std::vector<Appt> kept{appt(8, 9, "changed on the handheld", 1500),
                                 appt(10, 11, "unchanged, station 2's", kStation2Key)};
    EXPECT_EQ(rows(1001), kept);
    EXPECT_EQ(pdaDay(1001), kept);
    EXPECT_EQ(lastPdaOf("Scheduler"), 1001);
}

TEST_F(SchedulerRoutines, TheFirstSessionKeepsEveryEntryOfTheHandheld) {
    // The template's marks: this user never synchronised appointments.
    const std::vector<Appt> day{appt(8, 9, "made on the handheld", 1500),
                                appt(10, 11, "made on station 1", 0x7FFFFFF0)};
    addPdaDay(1001, kMarch5, at(10), day);
    addPdaDay(1002, kMarch6, at(10), {appt(9, 10, "also", 1501)});
    // This day has the same date on both sides. A first session has to merge it all the same,
    // since equal dates say nothing when the sides have never met.
    addRow(1002, kMarch6, appt(15, 16, "the desktop's own", 0x7FFFFFF1 | kChanged), at(10));

    ASSERT_EQ(SyncSchedulerTwoWay(session()), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(rows(1001), day);
    EXPECT_EQ(pdaDay(1001), day);
    const std::vector<Appt> merged{appt(9, 10, "also", 1501),
                                   appt(15, 16, "the desktop's own", 0x7FFFFFF1)};
    EXPECT_EQ(rows(1002), merged);
    EXPECT_EQ(pdaDay(1002), merged);
}

TEST_F(SchedulerRoutines, ANewHandheldDayThatCannotBeStoredStaysOnTheHandheld) {
    setSchedulerMarks(1000, 0x7FFFFF00);
    std::vector<Appt> crowded;
    // Entry i runs from 8:00 to 12:00, shifted by i minutes, so all 60 overlap between 8:59 and
    // 12:00. The store refuses this day.
    for (int i = 0; i < 60; ++i)
        crowded.push_back({QTime(8, 0).addSecs(i * 60), QTime(12, 0).addSecs(i * 60),
                           QStringLiteral("crowded"), static_cast<quint32>(2000 + i) | kChanged});
    const sim::SimRecord original = simDay(1001, kMarch5, at(10), crowded);
    ASSERT_TRUE(m_handheld.addRecord(kDayDb, original));
    // An ordinary day after the refused one shows that the routine goes on and still returns 0.
    addPdaDay(1002, kMarch6, at(10), {appt(9, 10, "fine", 1500 | kChanged)});

    ASSERT_EQ(SyncSchedulerTwoWay(session()), 0) << m_handheld.formatCommandLog();
    EXPECT_TRUE(rows(1001).empty());
    // The iterator found below points into this copy, so the copy has to stay alive until the last
    // check.
    const std::optional<sim::SimDatabase> db = m_handheld.database(kDayDb);
    const auto kept = std::find_if(db->records.begin(), db->records.end(),
                                   [](const sim::SimRecord& r) { return r.id == 1001; });
    ASSERT_NE(kept, db->records.end());
    EXPECT_EQ(kept->fields, original.fields) << "untouched on the handheld";
    EXPECT_EQ(pdaDay(1002), std::vector<Appt>{appt(9, 10, "fine", 1500)});
    // A day is sent by deleting its old record and writing a new one. The one delete belongs to
    // 1002; for 1001 it would have destroyed the only copy of the day.
    std::vector<std::string> deleted = requestsNamed("DeleteRecord");
    EXPECT_EQ(deleted.size(), 1u);
    EXPECT_TRUE(log().contains(QStringLiteral("day record 1001 could not be stored")))
        << log().toStdString();
}

TEST_F(SchedulerRoutines, DesktopDaysTheHandheldDeletedKeepOnlyTheirDesktopChanges) {
    // Ids 0x30 and 0x31 lie below LastPDA 1000, so the handheld has known these days, and their
    // absence there means that they were deleted.
    setSchedulerMarks(1000, 0x7FFFFF00);
    addRow(0x30, kMarch5, appt(9, 10, "deleted on the handheld", 1001));
    addRow(0x30, kMarch5, appt(11, 12, "changed on the desktop", 1002 | kChanged));
    addRow(0x31, kMarch6, appt(9, 10, "gone", 1003));

    ASSERT_EQ(SyncSchedulerTwoWay(session()), 0) << m_handheld.formatCommandLog();
    // The entry with the change mark outlives the deletion, and its day goes back to the handheld
    // with that entry alone.
    EXPECT_EQ(rows(0x30), std::vector<Appt>{appt(11, 12, "changed on the desktop", 1002)});
    EXPECT_EQ(pdaDay(0x30), std::vector<Appt>{appt(11, 12, "changed on the desktop", 1002)});
    EXPECT_TRUE(rows(0x31).empty());
    EXPECT_FALSE(pdaDay(0x31));
    // What the deletion took from the desktop is kept in the recycle database: one entry from each
    // day.
    EXPECT_EQ(rows(g_pRecycleDb.get(), 0x30).size(), 1u);
    EXPECT_EQ(rows(g_pRecycleDb.get(), 0x31).size(), 1u);
}

TEST_F(SchedulerRoutines, EveryDayOnBothSidesIsSentAgainAndTemporaryRowsGo) {
    setSchedulerMarks(1000, 0x7FFFFF00);
    addPdaDay(0x20, kMarch5, at(-100), {appt(9, 10, "unchanged", 5)});
    addRow(0x20, kMarch5, appt(9, 10, "unchanged", 5), at(-100));
    // A negative RecordID marks a temporary row. It must be gone after the session and must not
    // reach the handheld.
    addRow(-3, kMarch6, appt(9, 10, "temporary", 6));

    ASSERT_EQ(SyncSchedulerTwoWay(session()), 0) << m_handheld.formatCommandLog();
    // The dates are equal, so the day need not be read, and yet it is sent again: one delete and
    // one write.
    EXPECT_EQ(countOf("ReadRecord"), 0u);
    EXPECT_EQ(requestsNamed("DeleteRecord").size(), 1u);
    EXPECT_EQ(countOf("WriteRecord"), 1u);
    EXPECT_EQ(dayIds(g_pCurrentDb.get()), std::set<quint32>{0x20});
}

// --- The routine's stores -----------------------------------------------------

// The stores share a transaction with a savepoint per day: a day the database
// refuses in the middle of it is undone alone (its old rows stay) while the
// days before and after it are stored; and when the marks move, every store
// is already committed, as another connection sees it.
TEST_F(SchedulerRoutines, ARefusedDayInTheBatchKeepsItsOldRowsAndTheMarksComeAfterTheStores) {
    setSchedulerMarks(0, 0x7FFFFFFF);
    constexpr quint32 kFirst = 0x20;
    constexpr quint32 kDays = 7;
    // The refused day is 0x20 + 7 / 2 = 0x23, with three days before it and three after, so both
    // the rollback to its savepoint and the work that follows are exercised.
    constexpr quint32 kRefused = kFirst + kDays / 2;
    for (quint32 id = kFirst; id < kFirst + kDays; ++id) {
        const QDate date = kMarch5.addDays(id - kFirst);
        addRow(static_cast<qint32>(id), date, appt(9, 10, "old", 1000 + id), at(-100));
        addPdaDay(id, date, at(10), {appt(9, 10, "new", 1000 + id)});
    }
    // The abort undoes only the failing insert. The old row, already removed to make room, comes
    // back only if the routine rolls back to the day's savepoint.
    g_pCurrentDb->execute(
        QStringLiteral("create trigger RefuseOne before insert on Scheduler when new.RecordID = "
                       "%1 and new.Content = 'new' begin select raise(abort, 'refused'); end")
            .arg(kRefused));
    // The application database has a connection of its own, so through this attachment it sees
    // only what has been committed to the user's database.
    g_pAppDb->execute(QStringLiteral("attach database ? as cur"), {g_pCurrentDb->path()});
    g_pAppDb->execute(QStringLiteral("create temp table StoredAtMarks (Days INTEGER)"));
    // Fires at the moment LastPDA moves and notes how many new days are visible by then. It has to
    // be a temp trigger, because SQLite does not let an ordinary one reach into another attached
    // database.
    g_pAppDb->execute(QStringLiteral(
        "create temp trigger MarksMove after update of LastPDA on main.ApplicationDB when "
        "new.DatabaseName = 'Scheduler' begin insert into StoredAtMarks select count(distinct "
        "RecordID) from cur.Scheduler where Content = 'new'; end"));

    ASSERT_EQ(SyncSchedulerPdaToPc(session()), 0) << m_handheld.formatCommandLog();
    for (quint32 id = kFirst; id < kFirst + kDays; ++id) {
        SCOPED_TRACE(id);
        EXPECT_EQ(rows(id),
                  std::vector<Appt>{appt(9, 10, id == kRefused ? "old" : "new", 1000 + id)});
    }
    EXPECT_TRUE(
        log().contains(QStringLiteral("day record %1 could not be stored").arg(idText(kRefused))))
        << log().toStdString();
    EXPECT_EQ(g_pCurrentDb->transactionDepth(), 0) << "the batch is committed";
    auto seen = g_pAppDb->openRecordset(RecordsetType::Snapshot,
                                        QStringLiteral("select Days from StoredAtMarks"));
    ASSERT_EQ(seen.recordCount(), 1) << "the marks moved once";
    // Seven days less the refused one: all six were committed before the marks moved. A smaller
    // number would mean that the marks can run ahead of the stores.
    EXPECT_EQ(seen.value(0).toLongLong(), kDays - 1);
}

// --- Days that could not cross ---------------------------------------------------

// A day changed on the handheld whose read was refused, or whose merge failed,
// stays as it is; once the dispatcher dated the session the day looks
// unchanged there, and without being carried its changes would be written
// over by the desktop's version. The next session reads and merges it.
TEST_F(SchedulerRoutines, ADayThatCouldNotBeMergedIsMergedInTheNextSession) {
    enum class Cause { RefusedRead, FailedMerge };
    for (const Cause cause : {Cause::RefusedRead, Cause::FailedMerge}) {
        SCOPED_TRACE(cause == Cause::RefusedRead ? "refused read" : "failed merge");
        // Both causes run in one test, so each pass first clears the desktop's days, the marks,
        // the list of carried days and the handheld's days.
        g_pCurrentDb->execute(QStringLiteral("delete from Scheduler"));
        setSchedulerMarks(1000, 0x7FFFFF00);
        WritePendingRecords(QStringLiteral("Scheduler"), {});
        {
            // database() gives a copy, so the emptied one has to be put back with addDatabase to
            // take effect.
            std::optional<sim::SimDatabase> db = m_handheld.database(kDayDb);
            db->records.clear();
            m_handheld.addDatabase(*db);
        }
        addPdaDay(0x20, kMarch5, at(100), {appt(9, 10, "changed on the handheld", 5 | kChanged)});
        addRow(0x20, kMarch5, appt(9, 10, "as the desktop had it", 5), at(-100));
        nextCase();
        // A refused read stops the day before anything is touched. The trigger lets the read
        // succeed and fails the insert of the merged entries, so the old desktop row has to be
        // restored.
        if (cause == Cause::RefusedRead)
            m_handheld.injectFault(sim::Command::ReadRecord,
                                   sim::Fault::refuse(0x1D).forRecord(0x20), 0);
        else
            g_pCurrentDb->execute(QStringLiteral(
                "create trigger RefuseMerge before insert on Scheduler when new.Content = "
                "'changed on the handheld' begin select raise(abort, 'refused'); end"));

        ASSERT_EQ(SyncSchedulerTwoWay(session()), 0) << m_handheld.formatCommandLog();
        // The change mark must survive as well: without it the next merge could not tell that this
        // entry is the newer one.
        EXPECT_EQ(pdaDay(0x20),
                  std::vector<Appt>{appt(9, 10, "changed on the handheld", 5 | kChanged)})
            << "left as it is on the handheld";
        EXPECT_EQ(rows(0x20), std::vector<Appt>{appt(9, 10, "as the desktop had it", 5)})
            << "nothing of a half merge";
        EXPECT_TRUE(log().contains(QStringLiteral("kept for the next session")))
            << log().toStdString();

        // Plays the dispatcher, which dates the session afterwards. From here on the day no longer
        // looks changed, so only the carried list can bring it back.
        SetLastSyncDate(QStringLiteral("Scheduler"));
        if (cause == Cause::FailedMerge)
            g_pCurrentDb->execute(QStringLiteral("drop trigger RefuseMerge"));
        nextCase();
        ASSERT_EQ(SyncSchedulerTwoWay(session()), 0) << m_handheld.formatCommandLog();
        EXPECT_EQ(rows(0x20), std::vector<Appt>{appt(9, 10, "changed on the handheld", 5)});
        EXPECT_EQ(pdaDay(0x20), std::vector<Appt>{appt(9, 10, "changed on the handheld", 5)});
        // Once the day has crossed it must leave the list, or later sessions would go on treating
        // it as unfinished.
        EXPECT_TRUE(ReadPendingRecords(QStringLiteral("Scheduler")).empty());
    }
}

// A day new on the handheld whose read was refused is carried. The next
// session brings it whole: the desktop never held any of its entries, so none
// is one the desktop deleted, and the station filter, which keeps only the
// changed entries and the other station's, would leave nothing of it to
// store, and the day would then go on the handheld for want of desktop rows.
// The desktop overriding copies it too, rather than deleting a day it never
// had.
TEST_F(SchedulerRoutines, ADayWhoseReadWasRefusedComesWholeInTheNextSession) {
    // The date that, together with LastPDA 0, stands for a user who has never synchronised.
    const QDateTime never(QDate(1900, 1, 1), QTime(0, 0));
    const struct {
        const char* name;
        bool firstSession;
        int (*next)(SchedulerSession&);
    } cases[] = {
        {"both ways, then both ways", false, &SyncSchedulerTwoWay},
        {"a first session, then both ways", true, &SyncSchedulerTwoWay},
        {"both ways, then the desktop overrides", false, &SyncSchedulerPcToPda},
    };
    // One entry has the change mark and one does not. The unmarked one is the test: the station
    // filter would drop it if the carried day were handled like any other.
    const std::vector<Appt> day{appt(9, 10, "made on the handheld", 1500),
                                appt(11, 12, "changed there", 1501 | kChanged)};
    const std::vector<Appt> sent{appt(9, 10, "made on the handheld", 1500),
                                 appt(11, 12, "changed there", 1501)};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_pCurrentDb->execute(QStringLiteral("delete from Scheduler"));
        WritePendingRecords(QStringLiteral("Scheduler"), {});
        // An empty database under the same name takes the place of the one left by the previous
        // case.
        sim::SimDatabase days;
        days.name = kDayDb;
        m_handheld.addDatabase(days);
        addPdaDay(1001, kMarch5, at(-100), day);
        addPdaDay(1002, kMarch6, at(-100), {appt(9, 10, "read fine", 1502 | kChanged)});
        setSchedulerMarks(c.firstSession ? 0 : 1000, 0x7FFFFF00,
                          c.firstSession ? never : kLastSync);
        nextCase();
        // Only 1001 is refused, while 1002 crosses in the same session. LastPDA can thus move past
        // 1001, and its id alone would no longer show it as new.
        m_handheld.injectFault(sim::Command::ReadRecord, sim::Fault::refuse(0x1D).forRecord(1001),
                               0);

        ASSERT_EQ(SyncSchedulerTwoWay(session()), 0) << m_handheld.formatCommandLog();
        EXPECT_TRUE(rows(1001).empty());
        EXPECT_EQ(pdaDay(1001), day) << "left as it is on the handheld";
        // The day's id is on the carried list, which is how the next session knows that the
        // desktop never had it.
        EXPECT_EQ(ReadPendingRecords(QStringLiteral("Scheduler")).count(1001), 1u);

        SetLastSyncDate(QStringLiteral("Scheduler"));
        nextCase();
        ASSERT_EQ(c.next(session()), 0) << m_handheld.formatCommandLog();
        EXPECT_EQ(rows(1001), sent);
        // Both ways, the day is written back with its marks cleared. When the desktop overrides,
        // it is only copied, so the handheld's record keeps the mark on 1501.
        EXPECT_EQ(pdaDay(1001), c.next == &SyncSchedulerTwoWay ? sent : day)
            << m_handheld.formatCommandLog();
        EXPECT_EQ(rows(1002), std::vector<Appt>{appt(9, 10, "read fine", 1502)});
        EXPECT_TRUE(ReadPendingRecords(QStringLiteral("Scheduler")).empty());
    }
}

// A day whose entries field is empty or not whole 24-byte entries is no day
// the handheld keeps: it is refused with its id and why, carried, and stays on
// the handheld session after session (read as far as it went, it would lose
// the rest of the day; stored as no entries, the next send would delete it).
TEST_F(SchedulerRoutines, AMalformedDayIsRefusedLoggedAndKeptOnTheHandheld) {
    // The day below has one entry of 24 bytes, so the three damages leave fields of 0, 23 and 25
    // bytes, none of which holds whole entries.
    const struct {
        const char* name;
        std::function<void(sim::Bytes&)> damage;
    } damages[] = {
        {"empty", [](sim::Bytes& f) { f.clear(); }},
        {"cut", [](sim::Bytes& f) { f.resize(f.size() - 1); }},
        {"one byte over", [](sim::Bytes& f) { f.push_back(0); }},
    };
    const conduittest::NamedRoutine routines[] = {{"handheld overrides", &SyncSchedulerPdaToPc},
                                                  {"both ways", &SyncSchedulerTwoWay}};
    for (const auto& routine : routines) {
        for (const auto& d : damages) {
            SCOPED_TRACE(std::string(routine.name) + ", " + d.name);
            g_pCurrentDb->execute(QStringLiteral("delete from Scheduler"));
            setSchedulerMarks(1000, 0x7FFFFF00);
            WritePendingRecords(QStringLiteral("Scheduler"), {});
            sim::SimDatabase days;
            days.name = kDayDb;
            sim::SimRecord day = simDay(0x20, kMarch5, at(100), {appt(9, 10, "malformed", 5)});
            // Field 1 of a day record holds the entries; the rest of the record stays sound.
            d.damage(day.fields.at(1));
            days.records.push_back(day);
            m_handheld.addDatabase(days);
            // The log gives the id in decimal, so 0x20 appears as 32, and it gives the damaged
            // length.
            const QString line =
                QStringLiteral("Scheduler: day record 32 could not be stored; left on the "
                               "handheld: its entries field (%1 bytes) is not whole 24-byte "
                               "entries")
                    .arg(day.fields.at(1).size());
            // The second round starts from what the first one left: the day is on the carried list
            // and the session is dated. It has to be refused in the same way, neither taken nor
            // deleted.
            for (int n = 1; n <= 2; ++n) {
                SCOPED_TRACE(n);
                nextCase();
                // Cleared in each round, so that the line found below cannot be the one from the
                // round before.
                m_dialog->ClearLog();
                ASSERT_EQ(routine.routine(session()), 0) << m_handheld.formatCommandLog();
                const std::optional<sim::SimDatabase> now = m_handheld.database(kDayDb);
                ASSERT_TRUE(now);
                ASSERT_EQ(now->records.size(), 1u) << m_handheld.formatCommandLog();
                EXPECT_EQ(now->records[0].fields, day.fields) << "untouched on the handheld";
                EXPECT_TRUE(rows(0x20).empty());
                EXPECT_TRUE(log().contains(line)) << log().toStdString();
                EXPECT_EQ(ReadPendingRecords(QStringLiteral("Scheduler")).count(0x20), 1u);
                SetLastSyncDate(QStringLiteral("Scheduler"));
            }
        }
    }
}

// A desktop table that cannot be read is never a desktop without days: each
// routine ends early and neither side loses a day.
TEST_F(SchedulerRoutines, ADamagedDesktopTableFailsEveryRoutineAndNothingIsDeleted) {
    addPdaDay(0x20, kMarch5, at(10), {appt(9, 10, "handheld's 5th", 1001)});
    // A copy taken before any routine runs; all three are measured against it.
    const sim::SimDatabase before = *m_handheld.database(kDayDb);
    for (const auto& routine :
         {conduittest::NamedRoutine{"handheld overrides", &SyncSchedulerPdaToPc},
          conduittest::NamedRoutine{"desktop overrides", &SyncSchedulerPcToPda},
          conduittest::NamedRoutine{"both ways", &SyncSchedulerTwoWay}}) {
        SCOPED_TRACE(routine.name);
        setSchedulerMarks(1000, 0x7FFFFF00);
        // Added again for each routine, since the end of each pass empties the table.
        addRow(0x7FFFFFF0, kMarch7, appt(9, 10, "desktop's 7th", 0x7FFFFFF0), at(-1000));
        // Renaming makes every query on Scheduler fail while the rows themselves are kept, so they
        // can be checked afterwards.
        g_pCurrentDb->execute(QStringLiteral("alter table Scheduler rename to Damaged"));
        m_dialog->ClearLog();

        EXPECT_EQ(routine.routine(session()), 1) << m_handheld.formatCommandLog();
        // If the failed read were taken for an empty desktop, the overriding routine would delete
        // this day.
        EXPECT_EQ(m_handheld.database(kDayDb)->records.size(), before.records.size());
        EXPECT_EQ(m_handheld.database(kDayDb)->records[0].fields, before.records[0].fields);
        EXPECT_EQ(countOf("DeleteRecord"), 0u) << m_handheld.formatCommandLog();
        EXPECT_EQ(countOf("WriteRecord"), 0u);
        EXPECT_TRUE(log().contains(QStringLiteral("Scheduler table cannot be read on the PC")))
            << log().toStdString();

        // With its name back, the table must still hold the desktop's own day: the failure cost
        // neither side anything.
        g_pCurrentDb->execute(QStringLiteral("alter table Damaged rename to Scheduler"));
        EXPECT_EQ(dayIds(g_pCurrentDb.get()).count(0x7FFFFFF0), 1u);
        g_pCurrentDb->execute(QStringLiteral("delete from Scheduler"));
        nextCase();
    }
}

// --- How a routine ends -------------------------------------------------------

TEST_F(SchedulerRoutines, AStopInTheLoopEndsTheExchangeKeepsTheCountersAndCommitsNothing) {
    setSchedulerMarks(0, 0x7FFFFFFF);
    // The counter starts at its highest value, 0x7FFFFFFF, so that lowering it to a number already
    // in use shows.
    g_pAppDb->execute(QStringLiteral("update ApplicationDB set EmailNewPCDraft = 2147483647 "
                                     "where DatabaseName = 'Scheduler'"));
    // The alarm's number, 0x7FFFF000, is below the counter. The routine has to bring the counter
    // down to it and save it even though the session breaks off.
    addRow(0x7FFFFFF0, kMarch7,
           {QTime(9, 0), QTime(10, 0), QStringLiteral("alarm"), 0x7FFFFFF0, 2, 2, 0x7FFFF000});
    addPdaDay(0x20, kMarch5, at(10), {appt(9, 10, "first", 1001)});
    addPdaDay(0x21, kMarch6, at(10), {appt(9, 10, "second", 1002)});
    // Ping, read phase, two opens, the listing and the first read are
    // answered; then the link is gone.
    m_handheld.fallSilentAfter(6);
    expectSilences();

    EXPECT_EQ(SyncSchedulerPdaToPc(session()), 1);
    // The end of the exchange is still requested, although the handheld no longer answers.
    EXPECT_EQ(countOf("EndSchedulerSync"), 1u) << m_handheld.formatCommandLog();
    auto counter = g_pAppDb->openRecordset(
        RecordsetType::Snapshot,
        QStringLiteral("select EmailNewPCDraft from ApplicationDB where DatabaseName = "
                       "'Scheduler'"));
    EXPECT_EQ(counter.value(0).toLongLong(), 0x7FFFF000);
    // With LastPDA unmoved, the next session meets the same days again instead of taking them for
    // synchronised.
    EXPECT_EQ(lastPdaOf("Scheduler"), 0) << "no commit";
    EXPECT_EQ(lastDateOf("SchVoice"), kLastSync) << "no attachments";
    EXPECT_EQ(requestsNamed("OpenDatabase").size(), 2u);
    // This day is missing on the handheld, so the desktop pass would have recycled it. After a
    // broken listing or read, such a pass could remove days for no reason.
    EXPECT_EQ(dayIds(g_pCurrentDb.get()).count(0x7FFFFFF0), 1u) << "the desktop pass never ran";
}

TEST_F(SchedulerRoutines, ARefusedVoiceDatabaseFailsAtOnceWithoutEndingTheExchange) {
    // Puts back the day database alone, so the open of the voice database is refused in every
    // routine.
    const sim::SimDatabase days = *m_handheld.database(kDayDb);
    m_handheld.clearDatabases();
    m_handheld.addDatabase(days);
    addPdaDay(0x20, kMarch5, at(10), {appt(9, 10, "first", 1001)});

    for (auto routine : {&SyncSchedulerPdaToPc, &SyncSchedulerPcToPda, &SyncSchedulerTwoWay}) {
        EXPECT_EQ(routine(session()), 1);
        // The failure comes before any listing, so there is no exchange to end. This differs from
        // a stop in the loop, where the end is still requested.
        EXPECT_EQ(countOf("EndSchedulerSync"), 0u) << m_handheld.formatCommandLog();
        EXPECT_EQ(countOf("ListRecords") + countOf("ListRecordsWithKey"), 0u);
        EXPECT_TRUE(rows(0x20).empty());
        nextCase();
    }
}

} // namespace
} // namespace scheduletest

SCHEDULER_TEST_MAIN
