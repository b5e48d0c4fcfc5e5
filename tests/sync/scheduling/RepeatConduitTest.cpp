// The repeat and exception conduits' mode routines against the simulated
// handheld: one way each, the archive pass, both ways with the settling of
// records changed or deleted on one side, two stations, and a reset handheld
// restored from the PC.

#include "RepeatFixture.h"
#include "sync/link/SyncCounter.h"
#include "sync/profiles/IdRangeReset.h"

#include <QRegularExpression>

namespace repeattest {
namespace {

// Whole synchronisation routines are run against a simulated handheld, and afterwards the records
// on both sides, the counters and the stored marks are compared. A test fills the desktop tables
// and the handheld, sets the marks that tell known ids from new ones, calls a routine and reads
// both sides again. RepeatRoutines runs the shared rules once for each conduit, while RepeatTwoWay
// holds the cases where the two differ. Where repeats and exceptions are both synchronised, the
// repeats go first, as their numbers may change and the exceptions have to follow. The databases,
// marks and session flags are globals shared with the routines.
const QDate kMar1(2027, 3, 1);
const QDate kMar3(2027, 3, 3);
const QDate kMar8(2027, 3, 8);
const QDate kMar9(2027, 3, 9);

// One conduit's routines, so that what both must do is written once.
struct Conduit {
    const char* name;
    // The three routines have the same signature, so a pair given in the wrong order still
    // compiles. They return 0 when they ran to the end and 1 when the link was lost on the way.
    int (*pdaToPc)(SessionHost&);
    int (*pcToPda)(SessionHost&);
    int (*twoWay)(SessionHost&);
    const char* table;
    // Points at the shared name itself, because repeats() compares addresses and not text; a copy
    // of the same name would be taken for the exceptions. Holding the address also means that the
    // string need not be constructed before the tables below.
    const std::string* pdaDb;
};

const Conduit kRepeats{"SchRepeat",          &SyncSchRepeatPdaToPc, &SyncSchRepeatPcToPda,
                       &SyncSchRepeatTwoWay, "SchRepeat",           &kRepeatDb};
const Conduit kExceptions{"SchException",           &SyncSchExceptionPdaToPc,
                          &SyncSchExceptionPcToPda, &SyncSchExceptionTwoWay,
                          "SchException",           &kExceptionDb};

class RepeatRoutines : public RepeatTest, public ::testing::WithParamInterface<Conduit> {
protected:
    const Conduit& conduit() const { return GetParam(); }
    bool repeats() const { return conduit().pdaDb == &kRepeatDb; }

    // A record of the conduit under test on either side.
    // `archived`: marked for archiving but kept on the handheld (no 0x04).
    void addPda(quint32 id, const QDateTime& modified, quint8 flags = 0, bool archived = false) {
        // The repeat number comes from the id, so the same id gets the same number on both sides:
        // 1001 gives 1001 and 1002 gives 1002. Different numbers keep exception rows from being
        // re-pointed to another test record that happens to share their repeat.
        const qint32 number = 1000 + static_cast<qint32>(id % 100);
        if (repeats())
            addPdaRepeat(id, modified, number, "handheld", flags, archived);
        else
            addPdaExceptions(id, modified, number, {kMar1}, flags, archived);
    }
    void addPc(Database* db, qint32 id, const QDateTime& modified) {
        if (repeats())
            addPcRepeat(db, id, modified, 1000 + id % 100, "desktop");
        else
            addPcExceptions(db, id, modified, 1000 + id % 100, {kMar3, kMar8, kMar9});
    }
    std::set<quint32> pcIds(Database* db) const { return ids(db, conduit().table); }
    std::set<quint32> pdaIds() const { return RepeatTest::pdaIds(*conduit().pdaDb); }
};

// --- One way ----------------------------------------------------------------

TEST_P(RepeatRoutines, AnEmptyHandheldEmptiesTheTableButItsNegativeRows) {
    // The ids cover zero, a number given by the handheld, one given by the desktop and a negative
    // one. Only the negative row outlives a handheld that lists nothing.
    addPc(g_pCurrentDb.get(), 0, at(0));
    addPc(g_pCurrentDb.get(), 1001, at(0));
    addPc(g_pCurrentDb.get(), 0x7FFFFFF0, at(0));
    addPc(g_pCurrentDb.get(), -5, at(0));

    ASSERT_EQ(conduit().pdaToPc(dialog()), 0) << m_handheld.formatCommandLog();
    // ids returns unsigned numbers, so the row -5 is expected as 0xFFFFFFFB.
    EXPECT_EQ(pcIds(g_pCurrentDb.get()), (std::set<quint32>{static_cast<quint32>(-5)}));
}

TEST_P(RepeatRoutines, TheDesktopSendsEachOfItsRecordsOnceAndDeletesTheRest) {
    addPc(g_pCurrentDb.get(), 1001, at(0));
    addPc(g_pCurrentDb.get(), 0x7FFFFFF0, at(0));
    addPda(1002, at(0));
    // The same on both sides to the second: nothing crosses.
    addPc(g_pCurrentDb.get(), 1003, at(0));
    addPda(1003, at(0));

    ASSERT_EQ(conduit().pcToPda(dialog()), 0) << m_handheld.formatCommandLog();
    // 1001 and 0x7FFFFFF0 were sent, 1002 was deleted because the desktop does not have it, and
    // 1003 was left alone.
    EXPECT_EQ(pdaIds(), (std::set<quint32>{1001, 1003, 0x7FFFFFF0}));
    // An exception record of three days is one record, sent once.
    EXPECT_EQ(countOf("WriteLargeRecord"), 2u) << m_handheld.formatCommandLog();
    EXPECT_EQ(g_nSentToPdaCount, 2);
    if (!repeats()) {
        EXPECT_EQ(pdaExceptions(1001), (Exceptions{1001, {kMar3, kMar8, kMar9}}));
    }
}

TEST_P(RepeatRoutines, ARestoreKeepsWhatOnlyTheHandheldHolds) {
    // With this direction set the same routine restores instead of overriding: 1002, which the
    // test above would see deleted from the handheld, is kept and copied to the desktop as well.
    g_nSessionDirection = 1;
    addPda(1002, at(0));
    addPc(g_pCurrentDb.get(), 1001, at(0));

    ASSERT_EQ(conduit().pcToPda(dialog()), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(pdaIds(), (std::set<quint32>{1001, 1002}));
    EXPECT_EQ(pcIds(g_pCurrentDb.get()), (std::set<quint32>{1001, 1002}));
}

TEST_P(RepeatRoutines, ALostLinkInTheLoopCommitsNothing) {
    setRepeatMarks(5, 0x7FFFFF00);
    addPda(1001, at(0));
    addPda(1002, at(0));
    addPc(g_pCurrentDb.get(), 0x7FFFFFF0, at(0));
    // 1001 is read and stored before the link goes silent on 1002, so the routine stops with its
    // work half done.
    m_handheld.injectFault(sim::Command::ReadRecord,
                           sim::Fault::silence(sim::FaultPoint::Result).forRecord(1002));
    expectSilences();

    EXPECT_EQ(conduit().pdaToPc(dialog()), 1);
    EXPECT_EQ(g_bSessionAlive, 0);
    EXPECT_EQ(pcIds(g_pCurrentDb.get()), (std::set<quint32>{1001, 0x7FFFFFF0}))
        << "the desktop-only record is deleted only after the loop";
    // The mark stays at 5, below both ids, so the next session still meets 1001 and 1002 as new
    // records and can finish what was cut off.
    EXPECT_EQ(lastPdaOf(conduit().table), 5);
}

// These tables keep no category rows: a category record the handheld lists is
// neither taken over nor deleted by any routine.
TEST_P(RepeatRoutines, CategoryRecordsStayOnTheHandheld) {
    // The database is fetched as a copy, changed and put back. Records added to the handheld
    // between the two steps would be missing from the copy, so 1001 is added afterwards.
    sim::SimDatabase db = *m_handheld.database(*conduit().pdaDb);
    db.categoriesInPlainListing = true;
    sim::SimRecord category;
    category.id = 0x80000001;
    category.fields = {sim::Bytes{'W', 'o', 'r', 'k', 0}};
    db.records.push_back(category);
    m_handheld.addDatabase(db);
    addPda(1001, at(0));
    addPc(g_pCurrentDb.get(), 1001, at(0));

    // Each routine must leave both sides as it found them, which gives the next one the same
    // start. The one in which the handheld overrides comes last.
    for (int (*routine)(SessionHost&) : {conduit().pcToPda, conduit().twoWay, conduit().pdaToPc}) {
        ASSERT_EQ(routine(dialog()), 0) << m_handheld.formatCommandLog();
        EXPECT_EQ(pdaIds(), (std::set<quint32>{1001, 0x80000001}));
        EXPECT_EQ(pcIds(g_pCurrentDb.get()), (std::set<quint32>{1001}));
    }
}

// --- The archive pass -------------------------------------------------------

TEST_P(RepeatRoutines, AnArchivedRecordLeavesTheDesktopOnlyOnceArchivedBefore) {
    addPda(1001, at(0), sim::kFlagArchive);
    addPda(1002, at(0), sim::kFlagArchive);
    addPc(g_pCurrentDb.get(), 1001, at(0));
    addPc(g_pCurrentDb.get(), 1002, at(0));
    // The older copies of 1002 stand for an earlier archive pass. 1001 has none, so it is only
    // copied to the archive this time and stays on the desktop, while 1002 leaves the desktop, the
    // recycle database and the handheld.
    addPc(g_pArchiveDb.get(), 1002, at(-100));
    addPc(g_pRecycleDb.get(), 1002, at(-100));

    ASSERT_EQ(conduit().pcToPda(dialog()), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(pcIds(g_pArchiveDb.get()), (std::set<quint32>{1001, 1002}));
    EXPECT_EQ(pcIds(g_pCurrentDb.get()), (std::set<quint32>{1001}));
    EXPECT_TRUE(pcIds(g_pRecycleDb.get()).empty());
    EXPECT_FALSE(pdaIds().count(1002));
}

TEST_P(RepeatRoutines, AnArchivedRecordThatCannotBeReadChangesNothing) {
    // Marked for archiving without the archive flag: the handheld is meant to keep this record, so
    // it is expected there at the end.
    addPda(1001, at(0), 0, true);
    addPc(g_pCurrentDb.get(), 1001, at(0));
    addPc(g_pArchiveDb.get(), 1001, at(-100));
    m_handheld.injectFault(sim::Command::ReadRecord, sim::Fault::refuse(0x1D).forRecord(1001), 0);

    ASSERT_EQ(conduit().pdaToPc(dialog()), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(pcIds(g_pCurrentDb.get()), (std::set<quint32>{1001}));
    // The archive copy was made with the desktop's content. Had the handheld's version replaced
    // it, the text would read "handheld", or one day would stand in place of three.
    if (repeats()) {
        EXPECT_EQ(pcRepeatText(g_pArchiveDb.get(), 1001), QStringLiteral("desktop"));
    } else {
        EXPECT_EQ(pcExceptions(g_pArchiveDb.get()).at(1001).days.size(), 3u);
    }
    EXPECT_EQ(pdaIds(), (std::set<quint32>{1001}));
}

INSTANTIATE_TEST_SUITE_P(BothTables, RepeatRoutines, ::testing::Values(kRepeats, kExceptions),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Both ways ----------------------------------------------------------------

class RepeatTwoWay : public RepeatTest {
protected:
    void SetUp() override {
        RepeatTest::SetUp();
        // Handheld ids count up and desktop ids count down, so 1000 and 0x7FFFFF00 split each
        // range into known and new. A known id found on one side only was deleted on the other: 10
        // was deleted on the desktop, 1001 is new, 0x7FFFFF10 was deleted on the handheld and
        // 0x7FFFFE00 is new. The base class goes first, since the marks are written into what it
        // sets up.
        setRepeatMarks(1000, 0x7FFFFF00);
    }
};

TEST_F(RepeatTwoWay, EachCaseGoesToTheSideItsDatesSay) {
    const struct {
        quint32 id;
        std::optional<int> pdaSeconds; // after LastDate; nullopt: not on the handheld
        std::optional<int> pcSeconds;
        std::optional<QString> pdaAfter;
        std::optional<QString> pcAfter;
    } cases[] = {
        // The desktop deleted it: gone unless the handheld changed it.
        {10, -100, std::nullopt, std::nullopt, std::nullopt},
        {11, 5, std::nullopt, "handheld", "handheld"},
        // The handheld deleted it: up to 2 s later counts as unchanged.
        {0x7FFFFF10, std::nullopt, 2, std::nullopt, std::nullopt},
        {0x7FFFFF11, std::nullopt, 3, "desktop", "desktop"},
        // Changed on both: the newer wins by more than 2 s, else nothing moves.
        {20, 10, 20, "desktop", "desktop"},
        {21, 20, 10, "handheld", "handheld"},
        {22, 10, 12, "handheld", "desktop"},
        {23, 12, 10, "handheld", "desktop"},
        // New on either side.
        {1001, -100, std::nullopt, "handheld", "handheld"},
        {0x7FFFFE00, std::nullopt, -100, "desktop", "desktop"},
    };
    // The cases share one session, so they also show that settling one record does not disturb the
    // others. A text that stays "handheld" on one side and "desktop" on the other, as for 22 and
    // 23, means that nothing was sent either way.
    for (const auto& c : cases) {
        if (c.pdaSeconds)
            addPdaRepeat(c.id, at(*c.pdaSeconds), 1000, "handheld");
        if (c.pcSeconds)
            addPcRepeat(static_cast<qint32>(c.id), at(*c.pcSeconds), 1000, "desktop");
    }
    // The handheld's 11 as the PC put it away before, dated anew.
    const std::optional<sim::SimRecord> handheld11 = pdaRecord(kRepeatDb, 11);
    ASSERT_TRUE(handheld11);
    PdaRecordHeader putAway;
    putAway.recordId = 11;
    putAway.modifyDate = packed(at(-100));
    // The stored body is the handheld's own, so the header has to give the same number of fields.
    // Only the date differs, at(-100) against at(5).
    putAway.fieldCount = static_cast<quint16>(handheld11->fields.size());
    for (Database* db : {g_pArchiveDb.get(), g_pRecycleDb.get()})
        ASSERT_EQ(
            StoreConduitRecord(SchRepeatConduit(), db, 11, putAway, fromSim(handheld11->body())),
            StoreResult::Stored);

    ASSERT_EQ(SyncSchRepeatTwoWay(dialog()), 0) << m_handheld.formatCommandLog();
    for (const auto& c : cases) {
        EXPECT_EQ(pdaRepeatText(c.id), c.pdaAfter) << std::hex << c.id;
        EXPECT_EQ(pcRepeatText(c.id), c.pcAfter) << std::hex << c.id;
    }
    EXPECT_FALSE(pcRepeatText(g_pArchiveDb.get(), 11)) << "back on the desktop: no other copies";
    EXPECT_FALSE(pcRepeatText(g_pRecycleDb.get(), 11));
    // The mark moves from 1000 to the highest id the handheld gave out. The desktop's ids near
    // 0x7FFFFFFF are on the handheld too but must not raise it, or later handheld records would no
    // longer count as new.
    EXPECT_EQ(lastPdaOf("SchRepeat"), 1001);
}

TEST_F(RepeatTwoWay, ExceptionsChangedOnBothSidesBecomeTheUnionOnBoth) {
    addPcExceptions(30, at(10), 1005, {kMar1, kMar3});
    addPdaExceptions(30, at(20), 1005, {kMar1, kMar8});

    ASSERT_EQ(SyncSchExceptionTwoWay(dialog()), 0) << m_handheld.formatCommandLog();
    // For repeats the later date would win. Here 3 March is known only to the older side and must
    // survive, so the days are joined and the result goes to both.
    const Exceptions joined{1005, {kMar1, kMar3, kMar8}};
    EXPECT_EQ(pcExceptions().at(30), joined);
    EXPECT_EQ(pdaExceptions(30), joined);
    // Once more: nothing is left to join or to send.
    const std::size_t writes = countOf("WriteLargeRecord");
    // The last session is moved past both changes, to at(60), so that the second run sees them as
    // already settled.
    setRepeatMarks(1000, 0x7FFFFF00, at(60));
    ASSERT_EQ(SyncSchExceptionTwoWay(dialog()), 0);
    EXPECT_EQ(countOf("WriteLargeRecord"), writes);
    EXPECT_EQ(pcExceptions().at(30), joined);
}

TEST_F(RepeatTwoWay, ExceptionRecordsAreHandledOnceAndADeletionWins) {
    // Judged by its newest row: changed on the desktop only, sent back once.
    addPdaExceptions(32, at(-10), 1032, {kMar1});
    // The first two days are older than the last session and only the third is newer. Judged by
    // its first row the record would pass for unchanged, and 8 March would not reach the handheld.
    addPcExceptions(32, at(-10), 1032, {kMar1, kMar3});
    addPcExceptions(32, at(10), 1032, {kMar8});
    // New on the desktop with three days: one record, sent once.
    addPcExceptions(0x7FFFFE10, at(0), 1033, {kMar1, kMar3, kMar8});
    // Deleted on one side, changed on the other: gone from both.
    addPdaExceptions(31, at(10), 1031, {kMar1});
    addPcExceptions(0x7FFFFF20, at(10), 1034, {kMar1, kMar3});

    ASSERT_EQ(SyncSchExceptionTwoWay(dialog()), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(pdaExceptions(32), (Exceptions{1032, {kMar1, kMar3, kMar8}}));
    EXPECT_EQ(pdaExceptions(0x7FFFFE10), (Exceptions{1033, {kMar1, kMar3, kMar8}}));
    // One write for 32 and one for 0x7FFFFE10. A loop that sent once for each row would make six.
    EXPECT_EQ(countOf("WriteLargeRecord"), 2u) << m_handheld.formatCommandLog();
    EXPECT_EQ(RepeatTest::pdaIds(kExceptionDb), (std::set<quint32>{32, 0x7FFFFE10}));
    EXPECT_EQ(ids(g_pCurrentDb.get(), "SchException"), (std::set<quint32>{32, 0x7FFFFE10}));
}

// An exception record without its four-byte repeat number is refused with its
// id and why and carried, and stays on the handheld session after session;
// the desktop's rows of a record changed on both sides stay as they were.
TEST_F(RepeatTwoWay, AMalformedExceptionRecordIsRefusedLoggedAndKept) {
    const conduittest::NamedRoutine routines[] = {{"both ways", &SyncSchExceptionTwoWay},
                                                  {"handheld overrides", &SyncSchExceptionPdaToPc}};
    for (const auto& routine : routines) {
        SCOPED_TRACE(routine.name);
        // The second routine must not meet what the first one left, so the rows, the list of
        // pending records and the handheld's database are all emptied.
        g_pCurrentDb->execute(QStringLiteral("delete from SchException"));
        WritePendingRecords(QStringLiteral("SchException"), {});
        sim::SimDatabase empty;
        empty.name = kExceptionDb;
        m_handheld.addDatabase(empty);
        // New on the handheld, and changed on both sides.
        addPdaExceptions(1001, at(10), 1005, {kMar1});
        addPdaExceptions(33, at(20), 1006, {kMar8});
        addPcExceptions(33, at(10), 1006, {kMar3});
        // The records are made whole and damaged afterwards: the first field is cut to two bytes,
        // too short for a repeat number. The change is made to a copy and takes effect only when
        // that is added back.
        std::optional<sim::SimDatabase> db = m_handheld.database(kExceptionDb);
        for (sim::SimRecord& r : db->records)
            r.fields.at(0).resize(2);
        m_handheld.addDatabase(*db);
        const auto before = m_handheld.database(kExceptionDb)->records;

        for (int n = 1; n <= 2; ++n) {
            SCOPED_TRACE(n);
            setRepeatMarks(1000, 0x7FFFFF00);
            nextCase();
            // The log is emptied before each run, so the line looked for below has to come from
            // this session and not from the one before.
            dialog().ClearLog();
            ASSERT_EQ(routine.routine(dialog()), 0) << m_handheld.formatCommandLog();
            const auto after = m_handheld.database(kExceptionDb)->records;
            ASSERT_EQ(after.size(), before.size()) << m_handheld.formatCommandLog();
            for (std::size_t i = 0; i < after.size(); ++i)
                EXPECT_EQ(after[i].fields, before[i].fields) << after[i].id;
            // The desktop keeps 3 March for record 33 even when the handheld overrides, because a
            // record that cannot be decoded has no days to put in its place.
            EXPECT_EQ(pcExceptions().at(33), (Exceptions{1006, {kMar3}}));
            EXPECT_EQ(pcExceptions().count(1001), 0u);
            const QString log = dialog().LogText();
            for (const quint32 id : {1001u, 33u}) {
                // Stored, or merged where both sides changed it.
                const QRegularExpression line(
                    QStringLiteral("SchException record %1 not (stored|merged) on the PC; kept for "
                                   "the next session: a damaged field or no repeat number")
                        .arg(id));
                EXPECT_TRUE(log.contains(line)) << id << "\n" << log.toStdString();
                // The id is on the pending list after the second session as well: carrying a
                // record once does not use the entry up.
                EXPECT_EQ(ReadPendingRecords(QStringLiteral("SchException")).count(id), 1u) << id;
            }
            SetLastSyncDate(QStringLiteral("SchException"));
        }
    }
}

TEST_F(RepeatTwoWay, DesktopDaysOfARepeatJoinTheHandheldRecordOfThatRepeat) {
    addPdaExceptions(1002, at(5), 1005, {kMar1});
    addPcExceptions(0x7FFFFE20, at(10), 1005, {kMar9});

    ASSERT_EQ(SyncSchExceptionTwoWay(dialog()), 0) << m_handheld.formatCommandLog();
    const Exceptions joined{1005, {kMar1, kMar9}};
    // The rows are given the id 1002 before the two sides are compared, so they meet as one record
    // changed on both and their days are joined. Otherwise two exception records would name repeat
    // 1005.
    EXPECT_EQ(pcExceptions(), (std::map<quint32, Exceptions>{{1002, joined}}));
    EXPECT_EQ(pdaExceptions(1002), joined);
    EXPECT_EQ(RepeatTest::pdaIds(kExceptionDb), (std::set<quint32>{1002}));
}

TEST_F(RepeatTwoWay, TheSecondStationsFirstSessionLosesNothing) {
    // Station 1: a repeat with its exceptions on each side.
    addPdaRepeat(1001, at(5), 1001, "handheld's");
    addPdaExceptions(1002, at(5), 1001, {kMar1});
    addPcRepeat(0x7FFFFE00, at(5), 0x7FFFF000, "station 1's");
    addPcExceptions(0x7FFFFDFF, at(5), 0x7FFFF000, {kMar3});
    ASSERT_EQ(SyncSchRepeatTwoWay(dialog()), 0) << m_handheld.formatCommandLog();
    ASSERT_EQ(SyncSchExceptionTwoWay(dialog()), 0) << m_handheld.formatCommandLog();

    // Station 2 has never synchronised and holds its own pair.
    g_nStation = 2;
    for (const char* table : {"SchRepeat", "SchException"})
        g_pCurrentDb->execute(QStringLiteral("delete from %1").arg(QLatin1String(table)));
    // Station 2 starts with no marks. Its desktop ids count down from 1610612735 (0x5FFFFFFF),
    // well below station 1's. After the first session the handheld mark for repeats stood at 1001;
    // left there, the handheld's 1001 would be a known id missing from the desktop, which reads as
    // deleted. With 0 it is new.
    g_pAppDb->execute(QStringLiteral(
        "update ApplicationDB set LastPDA = 0, LastPC = 1610612735, NewPC = 1610612735, "
        "LastDate = '1900-01-01 00:00:00' where DatabaseName in ('SchRepeat', 'SchException')"));
    addPcRepeat(0x5FFFFE00, at(50), 0x5FFFF000, "station 2's");
    addPcExceptions(0x5FFFFDFF, at(50), 0x5FFFF000, {kMar8});
    ASSERT_EQ(SyncSchRepeatTwoWay(dialog()), 0) << m_handheld.formatCommandLog();
    ASSERT_EQ(SyncSchExceptionTwoWay(dialog()), 0) << m_handheld.formatCommandLog();

    // Each side ends with three of each: the handheld's own, station 1's and station 2's. Station
    // 1's ids lie outside station 2's range and must be taken for new records, not for ones
    // deleted here.
    const std::set<quint32> repeatIds{1001, 0x5FFFFE00, 0x7FFFFE00};
    const std::set<quint32> exceptionIds{1002, 0x5FFFFDFF, 0x7FFFFDFF};
    EXPECT_EQ(RepeatTest::pdaIds(kRepeatDb), repeatIds);
    EXPECT_EQ(ids(g_pCurrentDb.get(), "SchRepeat"), repeatIds);
    EXPECT_EQ(RepeatTest::pdaIds(kExceptionDb), exceptionIds);
    EXPECT_EQ(ids(g_pCurrentDb.get(), "SchException"), exceptionIds);
    EXPECT_EQ(pcExceptions().at(0x7FFFFDFF), (Exceptions{0x7FFFF000, {kMar3}}));
}

// --- A reset handheld restored from the PC --------------------------------------

TEST_F(RepeatTest, ARestoredHandheldKeepsEveryExceptionWithItsRepeat) {
    sim::SimDatabase scheduler;
    scheduler.name = "Scheduler Appointment Database";
    m_handheld.addDatabase(scheduler);
    addPcRepeat(1001, at(0), 1005, "weekly");
    addPcExceptions(1002, at(0), 1005, {kMar1});
    addPcRepeat(1003, at(0), 1010, "monthly");
    addPcExceptions(1004, at(0), 1010, {kMar3, kMar8});
    g_nSessionDirection = 1;

    // This has to come after the tables are filled and before the routines run: the repeat numbers
    // are moved here or later in the session, and the exceptions are expected to follow them.
    ResetAllSyncMarks();
    ASSERT_EQ(g_bSessionAlive, 1) << m_handheld.formatCommandLog();
    ASSERT_EQ(SyncSchRepeatPcToPda(dialog()), 0) << m_handheld.formatCommandLog();
    ASSERT_EQ(SyncSchExceptionPcToPda(dialog()), 0) << m_handheld.formatCommandLog();

    const std::optional<qint32> weekly = pdaRepeatNumber(1001);
    const std::optional<qint32> monthly = pdaRepeatNumber(1003);
    ASSERT_TRUE(weekly && monthly);
    EXPECT_NE(*weekly, 1005) << "moved above what the handheld hands out";
    // The numbers may move, but by the same amount: 1005 and 1010 were 5 apart and still are, so
    // two repeats cannot end up with one number.
    EXPECT_EQ(*monthly - *weekly, 5);
    EXPECT_EQ(pdaExceptions(1002), (Exceptions{*weekly, {kMar1}}));
    EXPECT_EQ(pdaExceptions(1004), (Exceptions{*monthly, {kMar3, kMar8}}));
}

// The owner typed the PC's weekly repeat and its exception in again on the
// handheld that lost its memory: the same entries but for the repeat number
// the handheld counts anew. Each stands once on both sides, and each side's
// exception names its side's repeat.
TEST_F(RepeatTest, ARepeatTypedInAgainIsThePcsWithItsException) {
    sim::SimDatabase scheduler;
    scheduler.name = "Scheduler Appointment Database";
    m_handheld.addDatabase(scheduler);
    addPcRepeat(1001, at(-600), 1005, "weekly");
    addPcExceptions(1002, at(-600), 1005, {kMar1});
    addPcRepeat(1003, at(-600), 1010, "monthly");
    addPcExceptions(1004, at(-600), 1010, {kMar3});
    // The handheld's entries have the same ids as the PC's weekly pair but are newer, and they
    // name the repeat 1000 where the PC has 1005. An exception left with the other side's number
    // would belong to no repeat.
    addPdaRepeat(1001, at(0), 1000, "weekly");
    addPdaExceptions(1002, at(0), 1000, {kMar1});
    g_nSessionDirection = 1;
    g_bPdaLostStation = 1;

    ResetAllSyncMarks();
    ASSERT_EQ(g_bSessionAlive, 1) << m_handheld.formatCommandLog();
    // The results are kept and checked only after the flag is cleared, because a failed ASSERT
    // leaves the test at once and would leave the flag set.
    const int repeats = SyncSchRepeatPcToPda(dialog());
    const int exceptions = SyncSchExceptionPcToPda(dialog());
    g_bPdaLostStation = 0;
    ASSERT_EQ(repeats, 0) << m_handheld.formatCommandLog();
    ASSERT_EQ(exceptions, 0) << m_handheld.formatCommandLog();

    // Two repeats and not three: the retyped weekly one was recognised as the PC's own and not
    // added beside it.
    EXPECT_EQ(ids(g_pCurrentDb.get(), "SchRepeat"), (std::set<quint32>{1001, 1003}));
    EXPECT_EQ(pdaIds(kRepeatDb), (std::set<quint32>{1001, 1003}));
    EXPECT_EQ(ids(g_pCurrentDb.get(), "SchException"), (std::set<quint32>{1002, 1004}));
    EXPECT_EQ(pdaIds(kExceptionDb), (std::set<quint32>{1002, 1004}));
    const std::optional<qint32> weekly = pdaRepeatNumber(1001);
    const std::optional<qint32> monthly = pdaRepeatNumber(1003);
    // Reading an empty optional is undefined, so the test stops here if either repeat did not
    // reach the handheld.
    ASSERT_TRUE(weekly && monthly);
    EXPECT_EQ(*weekly, 1000) << "the number the handheld's exception names";
    EXPECT_NE(*monthly, 1010) << "moved above what the handheld hands out";
    EXPECT_EQ(pdaExceptions(1002), (Exceptions{*weekly, {kMar1}}));
    EXPECT_EQ(pdaExceptions(1004), (Exceptions{*monthly, {kMar3}}));
    // The desktop's rows were renumbered as well: the weekly exception was entered with 1005 and
    // now names 1000, the number its repeat has on the handheld.
    EXPECT_EQ(pcExceptions().at(1002), (Exceptions{*weekly, {kMar1}}));
    EXPECT_EQ(pcExceptions().at(1004), (Exceptions{*monthly, {kMar3}}));
    // An empty recycle database shows that no PC repeat was put away as replaced when the two
    // weekly entries were matched.
    EXPECT_TRUE(ids(g_pRecycleDb.get(), "SchRepeat").empty());
}

} // namespace
} // namespace repeattest

SCHEDULER_TEST_MAIN
