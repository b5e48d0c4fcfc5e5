// The anniversary conduit's mode routines against the simulated handheld:
// both ways, each side overriding the other, interruptions, and the archive
// pass.

#include "ConduitFixture.h"
#include "platform/db/Transaction.h"
#include "sync/records/FailedSteps.h"

#include <QApplication>
#include <QTimer>
#include <sqlite3.h>

namespace conduittest {
namespace {

constexpr quint32 kCategory3 = 0x80000003;

// --- Both ways --------------------------------------------------------------

class AnniversaryTwoWay : public ConduitTest {
protected:
    // Every rule of the two-way routine once, in one session.
    void fillBothSides() {
        setMarks(1000, 0x7FFFFF00);
        addPda(1001, at(-100), "new on the handheld");
        addPda(500, at(-100), "deleted on the PC");
        addPda(501, at(10), "deleted on the PC, changed on the handheld");
        addPda(600, at(10), "pda 600");
        addPc(600, at(-100), "pc 600");
        addPda(700, at(-100), "pda 700");
        addPc(700, at(10), "pc 700");
        addPda(800, at(20), "pda 800");
        addPc(800, at(10), "pc 800");
        addPda(850, at(10), "pda 850");
        addPc(850, at(20), "pc 850");
        addPda(900, at(-100), "same 900");
        addPc(900, at(-100), "same 900");
        addPc(0x7FFFFEFF, at(-100), "new on the PC");
        addPc(400, at(2), "deleted on the handheld");
        addPc(300, at(3), "deleted on the handheld, changed on the PC");
        addPc(static_cast<qint32>(kCategory3), at(50), "Family");
    }
};

TEST_F(AnniversaryTwoWay, EachRecordGoesWhereItsRuleSays) {
    fillBothSides();
    ASSERT_EQ(SyncAnniversaryTwoWay(dialog()), 0) << m_handheld.formatCommandLog();

    EXPECT_EQ(pcIds(g_pCurrentDb.get()),
              (std::set<quint32>{300, 501, 600, 700, 800, 850, 900, 1001, 0x7FFFFEFF, kCategory3}));
    EXPECT_EQ(pcText(g_pCurrentDb.get(), 1001), "new on the handheld");
    EXPECT_EQ(pcText(g_pCurrentDb.get(), 501), "deleted on the PC, changed on the handheld");
    EXPECT_EQ(pcText(g_pCurrentDb.get(), 600), "pda 600");
    EXPECT_EQ(pcText(g_pCurrentDb.get(), 700), "pc 700");
    EXPECT_EQ(pcText(g_pCurrentDb.get(), 800), "pda 800");
    EXPECT_EQ(pcText(g_pCurrentDb.get(), 850), "pc 850");
    // Replaced and followed deletions are kept in Recycle.mdb.
    EXPECT_EQ(pcIds(g_pRecycleDb.get()), (std::set<quint32>{400, 600, 800}));
    EXPECT_EQ(pcText(g_pRecycleDb.get(), 600), "pc 600");
    EXPECT_EQ(pcText(g_pRecycleDb.get(), 800), "pc 800");

    EXPECT_EQ(pdaIds(), (std::set<quint32>{300, 501, 600, 700, 800, 850, 900, 1001, 0x7FFFFEFF}));
    EXPECT_EQ(pdaText(700), "pc 700");
    EXPECT_EQ(pdaText(850), "pc 850");
    EXPECT_EQ(pdaText(800), "pda 800");
    EXPECT_EQ(pdaText(0x7FFFFEFF), "new on the PC");
    EXPECT_EQ(pdaText(300), "deleted on the handheld, changed on the PC");

    EXPECT_EQ(countOf("EndAnniversarySync"), 1u);
    const Marks after = marks();
    EXPECT_EQ(after.lastPda, 1001);
    EXPECT_EQ(after.lastPc, 0x7FFFFF00);
    EXPECT_EQ(after.lastDate, kLastSync) << "LastDate is the dispatcher's to write";
    EXPECT_EQ(g_nStoredOnPcCount, 4);
    EXPECT_EQ(g_nSentToPdaCount, 4);
}

TEST_F(AnniversaryTwoWay, ASecondSessionFindsNothingToDo) {
    fillBothSides();
    ASSERT_EQ(SyncAnniversaryTwoWay(dialog()), 0);
    const auto pcBefore = pcIds(g_pCurrentDb.get());
    const auto pdaBefore = pdaRecords();
    SetLastSyncDate(QStringLiteral("Anniversary"));
    nextCase();

    ASSERT_EQ(SyncAnniversaryTwoWay(dialog()), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(countOf("ReadRecord"), 0u) << m_handheld.formatCommandLog();
    EXPECT_EQ(countOf("WriteRecord"), 0u);
    EXPECT_EQ(countOf("DeleteRecord"), 0u);
    EXPECT_EQ(pcIds(g_pCurrentDb.get()), pcBefore);
    EXPECT_EQ(pdaRecords(), pdaBefore);
}

TEST_F(AnniversaryTwoWay, ARecordOfTheOtherStationIsKeptNotDeleted) {
    g_nStation = 2;
    setMarks(1000, 0x5FFFFF00);
    addPda(0x7FFFFFF0, at(-100), "made on station 1");
    ASSERT_EQ(SyncAnniversaryTwoWay(dialog()), 0);
    EXPECT_EQ(pdaText(0x7FFFFFF0), "made on station 1");
    EXPECT_EQ(pcText(g_pCurrentDb.get(), 0x7FFFFFF0), "made on station 1");
    EXPECT_EQ(countOf("DeleteRecord"), 0u);
}

// --- Each side overriding the other ----------------------------------------

using AnniversaryOverride = ConduitTest;

TEST_F(AnniversaryOverride, TheHandheldReplacesEveryDifferingRowAndTheRestGoes) {
    setMarks(1000, 0x7FFFFF00);
    addPda(1001, at(10), "handheld 1001");
    addPc(1001, at(13), "pc 1001"); // three seconds apart: changed
    addPda(1002, at(10), "handheld 1002");
    addPc(1002, at(10), "pc 1002"); // the same date: left alone
    addPc(1003, at(10), "pc only");
    addPc(static_cast<qint32>(kCategory3), at(10), "Family");
    addPc(g_pRecycleDb.get(), 1001, at(0), "recycled 1001");

    ASSERT_EQ(SyncAnniversaryPdaToPc(dialog()), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(pcText(g_pCurrentDb.get(), 1001), "handheld 1001");
    EXPECT_EQ(pcText(g_pCurrentDb.get(), 1002), "pc 1002");
    EXPECT_EQ(pcIds(g_pCurrentDb.get()), (std::set<quint32>{1001, 1002, kCategory3}));
    // What only the PC held goes to Recycle.mdb and is counted; the
    // recycled 1001 is another entry than the handheld's and stays.
    EXPECT_EQ(pcIds(g_pRecycleDb.get()), (std::set<quint32>{1001, 1003}));
    EXPECT_EQ(pcText(g_pRecycleDb.get(), 1003), "pc only");
    EXPECT_EQ(pcText(g_pRecycleDb.get(), 1001), "recycled 1001");
    EXPECT_EQ(g_nStoredOnPcCount, 2);
    EXPECT_EQ(countOf("ReadRecord"), 1u);
    EXPECT_EQ(countOf("EndAnniversarySync"), 1u);
    EXPECT_EQ(marks().lastPda, 1002);
}

TEST_F(AnniversaryOverride, ThePcSendsItsRowsHighestIdFirstAndDeletesTheRest) {
    setMarks(1000, 0x7FFFFFFF);
    addPda(1001, at(10), "handheld 1001");
    addPc(1001, at(13), "pc 1001");
    addPda(1005, at(10), "handheld only");
    addPc(1002, at(10), "pc 1002");
    addPc(0x7FFFFFF0, at(10), "pc 7ffffff0");
    addPc(0x7FFFFFF5, at(10), "pc 7ffffff5");
    addPc(static_cast<qint32>(kCategory3), at(10), "Family");

    ASSERT_EQ(SyncAnniversaryPcToPda(dialog()), 0) << m_handheld.formatCommandLog();
    std::vector<quint32> order;
    for (const auto& record : pdaRecords())
        order.push_back(record.first);
    // 1001 was replaced first; the unlisted rows follow from the highest id.
    EXPECT_EQ(order, (std::vector<quint32>{1001, 0x7FFFFFF5, 0x7FFFFFF0, 1002}));
    EXPECT_EQ(pdaText(1001), "pc 1001");
    EXPECT_EQ(countOf("EndAnniversarySync"), 1u);
    EXPECT_EQ(g_nSentToPdaCount, 4);
}

TEST_F(AnniversaryOverride, LastPcFollowsEachSendAndAFailedSendCommitsNothing) {
    setMarks(1000, 0x7FFFFFFF);
    addPc(0x7FFFFFF5, at(10), "first");
    addPc(0x7FFFFFF0, at(10), "second");
    // Room for exactly one of the two records.
    m_handheld.setMemoryCapacity(m_handheld.memoryUsed() + 100);

    EXPECT_EQ(SyncAnniversaryPcToPda(dialog()), 1);
    EXPECT_EQ(pdaIds(), (std::set<quint32>{0x7FFFFFF5}));
    EXPECT_EQ(marks().lastPc, 0x7FFFFFF5) << "lowered by the one send that went through";
    EXPECT_EQ(marks().lastPda, 1000);
    EXPECT_EQ(g_bPdaMemoryFull, 1);
    EXPECT_EQ(m_feedback.messages.size(), 1u);
}

TEST_F(AnniversaryOverride, RestoringAResetHandheldKeepsItsOwnRecords) {
    g_nSessionDirection = 1;
    addPda(1005, at(10), "handheld only");
    ASSERT_EQ(SyncAnniversaryPcToPda(dialog()), 0);
    EXPECT_EQ(pdaText(1005), "handheld only");
    EXPECT_EQ(pcText(g_pCurrentDb.get(), 1005), "handheld only");
}

// A record the PC archived or deleted while the handheld still holds it.
// Restoring the handheld from the PC carries that to the handheld, and the
// record stays where the PC put it; the handheld overriding brings it back
// into Current.mdb alone. Either way it stands in one PC file. The PC's copy
// is known by what it holds, not by its id alone: a viewer's Archive dates it
// anew and may file it elsewhere, and it is still the record; another entry
// under the id (a handheld numbers anew after it lost its memory) is never
// taken for it.
struct PutAwayCase {
    const char* name;
    bool restore;  // the desktop overrides to restore the handheld, else the handheld overrides
    bool archived; // in Archive.mdb, else Recycle.mdb
};

void PrintTo(const PutAwayCase& c, std::ostream* os) {
    *os << c.name;
}

class AnniversaryPutAway : public ConduitTest {
protected:
    // The handheld's 1005 and the PC's copy of it (`same`), or another
    // entry of the same id, put away in Archive.mdb or Recycle.mdb.
    void putAway(bool archived, bool same = true) {
        g_nSessionDirection = 2;
        addPda(1005, at(10), "on the handheld");
        Database* db = archived ? g_pArchiveDb.get() : g_pRecycleDb.get();
        if (same)
            storeAsThePcDid(db, 1005, "on the handheld");
        else
            addPc(db, 1005, at(10), "put away");
        addPda(1006, at(10), "handheld only");
    }
    // The handheld's record as the PC stored it, dated and filed anew as a
    // viewer's Archive may.
    static void storeAsThePcDid(Database* db, quint32 id, const QString& content) {
        PdaRecordHeader header;
        header.recordId = id;
        header.modifyDate = packed(at(500));
        header.category = 3;
        QByteArray body;
        for (const QByteArray& field : fields(content))
            AppendRecordField(body, field);
        header.fieldCount = 12;
        ASSERT_EQ(StoreAnniversaryRecord(db, id, header, body), 0);
    }
    // The PC files that hold the record.
    static std::set<std::string> filesHolding(quint32 id) {
        std::set<std::string> files;
        const std::pair<const char*, Database*> databases[] = {{"Current", g_pCurrentDb.get()},
                                                               {"Archive", g_pArchiveDb.get()},
                                                               {"Recycle", g_pRecycleDb.get()}};
        for (const auto& [name, db] : databases)
            if (pcText(db, id))
                files.insert(name);
        return files;
    }
    static std::string fileOf(bool archived) { return archived ? "Archive" : "Recycle"; }
    static Database* dbOf(bool archived) {
        return archived ? g_pArchiveDb.get() : g_pRecycleDb.get();
    }
};

class AnniversaryPutAwayTable : public AnniversaryPutAway,
                                public ::testing::WithParamInterface<PutAwayCase> {};

TEST_P(AnniversaryPutAwayTable, TheRecordStandsInOnePcFile) {
    const PutAwayCase& c = GetParam();
    putAway(c.archived);
    g_nSessionDirection = c.restore ? 1 : 2;
    ASSERT_EQ(c.restore ? SyncAnniversaryPcToPda(dialog()) : SyncAnniversaryPdaToPc(dialog()), 0)
        << m_handheld.formatCommandLog();

    if (c.restore) {
        EXPECT_EQ(filesHolding(1005), std::set<std::string>{fileOf(c.archived)});
        EXPECT_EQ(pcText(dbOf(c.archived), 1005), "on the handheld");
        EXPECT_FALSE(pdaText(1005)) << m_handheld.formatCommandLog();
    } else {
        EXPECT_EQ(filesHolding(1005), std::set<std::string>{"Current"});
        EXPECT_EQ(pcText(g_pCurrentDb.get(), 1005), "on the handheld");
        EXPECT_EQ(pdaText(1005), "on the handheld");
    }
    // What only the handheld holds still comes to the PC.
    EXPECT_EQ(filesHolding(1006), std::set<std::string>{"Current"});
    EXPECT_EQ(pdaText(1006), "handheld only");
}

// Another entry under the id of the PC's put-away copy, on a handheld that
// kept its memory (the same entry, changed since it was put away): neither
// side loses it; it comes to Current.mdb beside the copy, and the log says
// so once.
TEST_P(AnniversaryPutAwayTable, AnotherEntryUnderTheIdIsKeptBesideIt) {
    const PutAwayCase& c = GetParam();
    putAway(c.archived, false);
    g_nSessionDirection = c.restore ? 1 : 2;
    ASSERT_EQ(c.restore ? SyncAnniversaryPcToPda(dialog()) : SyncAnniversaryPdaToPc(dialog()), 0)
        << m_handheld.formatCommandLog();

    EXPECT_EQ(filesHolding(1005), (std::set<std::string>{"Current", fileOf(c.archived)}));
    EXPECT_EQ(pcText(g_pCurrentDb.get(), 1005), "on the handheld");
    EXPECT_EQ(pcText(dbOf(c.archived), 1005), "put away");
    EXPECT_EQ(pdaText(1005), "on the handheld");
    const QString said =
        QStringLiteral("Anniversary record 1005 \"on the handheld\" is kept in Current.mdb "
                       "beside another entry of the same id in %1.mdb (record 1005 \"put "
                       "away\"); both stay")
            .arg(QString::fromStdString(fileOf(c.archived)));
    EXPECT_EQ(dialog().LogText().count(said), 1) << dialog().LogText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, AnniversaryPutAwayTable,
                         ::testing::Values(PutAwayCase{"RestoreArchived", true, true},
                                           PutAwayCase{"RestoreRecycled", true, false},
                                           PutAwayCase{"HandheldOverridesArchived", false, true},
                                           PutAwayCase{"HandheldOverridesRecycled", false, false}),
                         [](const ::testing::TestParamInfo<PutAwayCase>& info) {
                             return std::string(info.param.name);
                         });

// A handheld that lost its memory numbers its records anew: under an id the
// PC holds for an older entry (in any of its three files) it may hold a new
// one. Either side overriding, the new entry takes an id of the PC's own on
// both sides and the PC's entry keeps its id and its place: nothing is
// overwritten or deleted in its place. The PC's own live record is still
// known as such; one the same as a copy the PC put away was typed in again
// since, for nothing put away stands on a handheld that just lost its memory.
struct LostMemoryCase {
    const char* name;
    bool restore;
    const char* pcFile; // where the PC keeps the older entry
    bool same;          // the handheld holds the PC's own record
};

void PrintTo(const LostMemoryCase& c, std::ostream* os) {
    *os << c.name;
}

class AnniversaryLostMemory : public AnniversaryPutAway,
                              public ::testing::WithParamInterface<LostMemoryCase> {
protected:
    void SetUp() override {
        AnniversaryPutAway::SetUp();
        g_bPdaLostStation = 1;
    }
    void TearDown() override {
        g_bPdaLostStation = 0;
        AnniversaryPutAway::TearDown();
    }
    static Database* dbNamed(const std::string& file) {
        return file == "Current" ? g_pCurrentDb.get()
                                 : (file == "Archive" ? g_pArchiveDb.get() : g_pRecycleDb.get());
    }
    // The ids the handheld holds besides `except`, made on the PC.
    std::set<quint32> pcMadeOnHandheld() const {
        std::set<quint32> ids;
        for (const quint32 id : pdaIds())
            if (id >= 0x60000000u)
                ids.insert(id);
        return ids;
    }
};

TEST_P(AnniversaryLostMemory, BothEntriesStayEachUnderAnIdOfItsOwn) {
    const LostMemoryCase& c = GetParam();
    const std::string file = c.pcFile;
    setMarks(0, 0x7FFFFFFF);
    g_nSessionDirection = c.restore ? 1 : 2;
    addPda(1005, at(10), "new since the reset");
    if (c.same)
        storeAsThePcDid(dbNamed(file), 1005, "new since the reset");
    else
        addPc(dbNamed(file), 1005, at(-1000), "older entry");
    ASSERT_EQ(c.restore ? SyncAnniversaryPcToPda(dialog()) : SyncAnniversaryPdaToPc(dialog()), 0)
        << m_handheld.formatCommandLog();

    if (c.same && file == "Current") {
        // The record stands in Current.mdb alone and on the handheld.
        EXPECT_TRUE(pcMadeOnHandheld().empty()) << m_handheld.formatCommandLog();
        EXPECT_EQ(filesHolding(1005), std::set<std::string>{"Current"});
        EXPECT_EQ(pdaText(1005), "new since the reset");
        return;
    }
    // The older entry keeps its id where the PC keeps it; a restore puts the
    // one of Current.mdb back on the handheld, the handheld overriding moves
    // it to Recycle.mdb. Nothing the PC put away stands on a handheld that
    // has just lost its memory: one the same as a put-away copy was typed in
    // again since, and is another entry than that copy.
    const QString older =
        c.same ? QStringLiteral("new since the reset") : QStringLiteral("older entry");
    const std::string olderIn = file == "Current" && !c.restore ? "Recycle" : file;
    EXPECT_EQ(filesHolding(1005), std::set<std::string>{olderIn})
        << dialog().LogText().toStdString();
    EXPECT_EQ(pcText(dbNamed(olderIn), 1005), older);
    if (file == "Current" && c.restore) {
        EXPECT_EQ(pdaText(1005), older);
    } else {
        EXPECT_FALSE(pdaText(1005)) << m_handheld.formatCommandLog();
    }
    // The new one under an id of the PC's own, on both sides.
    const std::set<quint32> own = pcMadeOnHandheld();
    ASSERT_EQ(own.size(), 1u) << m_handheld.formatCommandLog();
    const quint32 ownId = *own.begin();
    EXPECT_EQ(pdaText(ownId), "new since the reset");
    EXPECT_EQ(pcText(g_pCurrentDb.get(), ownId), "new since the reset");
    EXPECT_EQ(filesHolding(ownId), std::set<std::string>{"Current"});
    // Taken as a record made on the PC is: the next one is numbered below it.
    qint32 newPc = 0;
    ReadSyncMarks(QStringLiteral("Anniversary"), nullptr, nullptr, &newPc);
    EXPECT_EQ(static_cast<quint32>(newPc), ownId);
    // Named as the user knows both.
    EXPECT_TRUE(dialog().LogText().contains(
        QStringLiteral("Anniversary record 1005 of the handheld (new since the reset) is another "
                       "entry than the PC's record 1005 \"%1\" in %2.mdb: it is kept "
                       "as record %3")
            .arg(older, QString::fromStdString(file), idText(ownId))))
        << dialog().LogText().toStdString();
}

std::vector<LostMemoryCase> lostMemoryCases() {
    static const char* const kNames[2][3][2] = {
        {{"HandheldOverridesOtherInCurrent", "HandheldOverridesSameInCurrent"},
         {"HandheldOverridesOtherInArchive", "HandheldOverridesSameInArchive"},
         {"HandheldOverridesOtherInRecycle", "HandheldOverridesSameInRecycle"}},
        {{"RestoreOtherInCurrent", "RestoreSameInCurrent"},
         {"RestoreOtherInArchive", "RestoreSameInArchive"},
         {"RestoreOtherInRecycle", "RestoreSameInRecycle"}}};
    static const char* const kFiles[] = {"Current", "Archive", "Recycle"};
    std::vector<LostMemoryCase> cases;
    for (int restore = 0; restore < 2; ++restore)
        for (int file = 0; file < 3; ++file)
            for (int same = 0; same < 2; ++same)
                cases.push_back(
                    {kNames[restore][file][same], restore == 1, kFiles[file], same == 1});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, AnniversaryLostMemory, ::testing::ValuesIn(lostMemoryCases()),
                         [](const ::testing::TestParamInfo<LostMemoryCase>& info) {
                             return std::string(info.param.name);
                         });

// The handheld overriding, with one of its two commits failing (as a full
// disk does; a kill between them leaves what the second failing leaves). The
// first failing leaves both files as they were, and the next routine does it
// all; the second leaves the copy beside the stored record, with a note in
// Current.mdb's commit, and the next routine drops it. The record is never
// in no PC file, where the next session both ways could take it for one the
// PC deleted, and never in two for good.
TEST_F(AnniversaryPutAway, AFailedCommitNeverLeavesTheRecordInNoPcFile) {
    for (const bool archived : {true, false}) {
        for (const bool copyFails : {false, true}) {
            SCOPED_TRACE(fileOf(archived) + (copyFails ? ", its commit fails" : ", Current fails"));
            putAway(archived);
            const QString failing =
                QString::fromStdString(copyFails ? fileOf(archived) : "Current") +
                QStringLiteral(".mdb");
            {
                const platform::db::ScopedCommitFault full([&failing](const QString& path) {
                    return path.endsWith(failing, Qt::CaseInsensitive) ? SQLITE_FULL : SQLITE_OK;
                });
                EXPECT_EQ(SyncAnniversaryPdaToPc(dialog()), 1);
            }
            EXPECT_EQ(pdaText(1005), "on the handheld");
            if (copyFails)
                EXPECT_EQ(filesHolding(1005), (std::set<std::string>{"Current", fileOf(archived)}));
            else
                EXPECT_EQ(filesHolding(1005), std::set<std::string>{fileOf(archived)});
            SyncCounter(SyncCounterOp::Reset);
            ASSERT_EQ(SyncAnniversaryPdaToPc(dialog()), 0);
            EXPECT_EQ(filesHolding(1005), std::set<std::string>{"Current"});
            EXPECT_EQ(pcText(g_pCurrentDb.get(), 1005), "on the handheld");
            for (Database* db : {g_pCurrentDb.get(), g_pArchiveDb.get(), g_pRecycleDb.get()})
                db->execute(QStringLiteral("delete from Anniversary"));
            addEmptyPdaDatabase(kAnniversaryDb);
        }
    }
}

// The note of the copy to drop cannot be written (something else stands
// under its table's name): the copy stays beside the stored record, and
// nothing of either is lost.
TEST_F(AnniversaryPutAway, ACopyWhoseNoteCannotBeWrittenStays) {
    putAway(true);
    g_pCurrentDb->execute(
        QStringLiteral("create view DroppedCopies as select 1 as TableName, 2 as RecordID, 3 as "
                       "CopyIn"));

    const int failedBefore = FailedStepCount();
    ASSERT_EQ(SyncAnniversaryPdaToPc(dialog()), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(filesHolding(1005), (std::set<std::string>{"Current", "Archive"}));
    EXPECT_EQ(pcText(g_pCurrentDb.get(), 1005), "on the handheld");
    EXPECT_EQ(pdaText(1005), "on the handheld");
    // Said as a step that failed, so the database is not reported OK.
    EXPECT_GT(FailedStepCount(), failedBefore);
}

// The notes lie in the user's own Current.mdb, where anything may stand: they
// are read as outside input. A table of another shape is kept aside with what
// it holds, said once, and the routine goes on (the next one too); a note
// whose values Pivane never writes (an id beyond 32 bits, a file that is no
// copy file) drops nothing and is said as what it is, not as a cut session's.
TEST_F(AnniversaryPutAway, NotesOfAnotherShapeOrValueAreOutsideInput) {
    g_pCurrentDb->execute(
        QStringLiteral("create table DroppedCopies (TableName TEXT, RecordID INTEGER)"));
    g_pCurrentDb->execute(QStringLiteral("insert into DroppedCopies values ('Anniversary', 1005)"));
    putAway(true);

    for (int session = 0; session < 2; ++session) {
        SyncCounter(SyncCounterOp::Reset);
        ASSERT_EQ(SyncAnniversaryPdaToPc(dialog()), 0) << dialog().LogText().toStdString();
    }
    // The routine did its work: the copy of the same record went.
    EXPECT_EQ(filesHolding(1005), std::set<std::string>{"Current"});
    EXPECT_EQ(dialog().LogText().count(
                  QStringLiteral("The table DroppedCopies of Current.mdb is not of the "
                                 "shape Pivane writes its notes in (columns TableName, "
                                 "RecordID); it is kept as DroppedCopiesPutAside")),
              1)
        << dialog().LogText().toStdString();
    const platform::db::Recordset aside =
        g_pCurrentDb->openRecordset(platform::db::RecordsetType::Snapshot,
                                    QStringLiteral("select RecordID from DroppedCopiesPutAside"));
    ASSERT_FALSE(aside.isEof());
    EXPECT_EQ(aside.value(0).toInt(), 1005);

    // Notes no writer of Pivane's makes, beside a copy they would name.
    for (Database* db : {g_pCurrentDb.get(), g_pArchiveDb.get()})
        storeAsThePcDid(db, 49, "in both");
    for (const QVariant& id : {QVariant(qlonglong(0x100000031)), QVariant(49.5)})
        g_pCurrentDb->execute(QStringLiteral("insert into DroppedCopies (TableName, RecordID, "
                                             "CopyIn) values ('Anniversary', ?, 'Archive.mdb')"),
                              {id});
    g_pCurrentDb->execute(QStringLiteral("insert into DroppedCopies (TableName, RecordID, CopyIn) "
                                         "values ('Anniversary', 49, 'Profile.mdb')"));
    dialog().ClearLog();
    ASSERT_EQ(SyncAnniversaryPdaToPc(dialog()), 0);
    EXPECT_EQ(pcText(g_pArchiveDb.get(), 49), "in both");
    EXPECT_FALSE(dialog().LogText().contains(QStringLiteral("a cut session")))
        << dialog().LogText().toStdString();
    EXPECT_TRUE(dialog().LogText().contains(
        QStringLiteral("3 notes of DroppedCopies in %1 are not ones Pivane writes")
            .arg(QDir::toNativeSeparators(g_pCurrentDb->path()))))
        << dialog().LogText().toStdString();
}

// The note of a new id cannot be written (something else stands under its
// table's name): the entry made since the reset is not stored under an id
// nobody would know again, nor under the PC's; both entries stay where they
// are, and the session keeps its decision for the next one to weigh it again.
TEST_F(AnniversaryPutAway, ANewIdThatCannotBeNotedLeavesBothEntriesWhereTheyAre) {
    g_bPdaLostStation = 1;
    g_nSessionDirection = 1;
    setMarks(0, 0x7FFFFFFF);
    addPda(1005, at(10), "new since the reset");
    addPc(g_pCurrentDb.get(), 1005, at(-1000), "older entry");
    g_pCurrentDb->execute(
        QStringLiteral("create view Renumbered as select 1 as TableName, 2 as OldID, 3 as NewID"));

    const int failedBefore = FailedStepCount();
    ASSERT_EQ(SyncAnniversaryPcToPda(dialog()), 0) << m_handheld.formatCommandLog();
    const bool owed = g_bDecisionStillOwed != 0;
    g_bDecisionStillOwed = 0;
    g_bPdaLostStation = 0;
    EXPECT_EQ(pdaIds(), std::set<quint32>{1005}) << m_handheld.formatCommandLog();
    EXPECT_EQ(pdaText(1005), "new since the reset");
    EXPECT_EQ(filesHolding(1005), std::set<std::string>{"Current"});
    EXPECT_EQ(pcText(g_pCurrentDb.get(), 1005), "older entry");
    EXPECT_GT(FailedStepCount(), failedBefore);
    EXPECT_TRUE(owed);
}

// --- Interruptions ------------------------------------------------------------

struct Silence {
    const char* what;
    sim::Command silenced;
    bool endCommand; // a failure exit ends with it; an early exit sends nothing more
};

class AnniversaryInterrupted : public ConduitTest, public ::testing::WithParamInterface<Silence> {};

TEST_P(AnniversaryInterrupted, ASilentHandheldLeavesTheBookkeepingAlone) {
    setMarks(1000, 0x7FFFFF00);
    addPda(1001, at(10), "new on the handheld");
    addPda(500, at(-100), "deleted on the PC");
    addPc(0x7FFFFEFF, at(10), "new on the PC");
    const Marks before = marks();
    m_handheld.injectFault(GetParam().silenced, sim::Fault::silence(), 0);
    expectSilences();

    EXPECT_EQ(SyncAnniversaryTwoWay(dialog()), 1);
    EXPECT_EQ(marks(), before);
    const std::size_t ends = GetParam().endCommand ? 1u : 0u;
    EXPECT_EQ(countOf("EndAnniversarySync"), ends) << m_handheld.formatCommandLog();
    EXPECT_FALSE(pcText(g_pCurrentDb.get(), 1001) &&
                 GetParam().silenced == sim::Command::ReadRecord);
}

INSTANTIATE_TEST_SUITE_P(Commands, AnniversaryInterrupted,
                         ::testing::Values(Silence{"read", sim::Command::ReadRecord, true},
                                           Silence{"write", sim::Command::WriteRecord, true},
                                           Silence{"delete", sim::Command::DeleteRecord, true},
                                           Silence{"listing", sim::Command::ListRecords, false},
                                           Silence{"open", sim::Command::OpenDatabase, false}),
                         [](const auto& info) { return std::string(info.param.what); });

// A handheld that hangs after any number of answers, in every mode routine:
// the routine reports failure and leaves the bookkeeping alone; it sends the
// end command on a failure exit and nothing more on an early exit (the open or
// the listing went unanswered).
struct Routine {
    const char* what;
    int (*run)(SessionHost&);
    // The two-way routine commits its marks before its closing ping, end
    // command and read phase: silence there finds the work done and counted.
    std::size_t closingAfterCommit;
};

class AnniversaryFallsSilent : public ConduitTest, public ::testing::WithParamInterface<Routine> {
protected:
    void fill() {
        for (Database* db : {g_pCurrentDb.get(), g_pArchiveDb.get(), g_pRecycleDb.get()})
            db->execute(QStringLiteral("delete from Anniversary"));
        addEmptyPdaDatabase(kAnniversaryDb);
        setMarks(1000, 0x7FFFFF00);
        addPda(1001, at(10), "new on the handheld");
        addPda(500, at(-100), "deleted on the PC");
        addPda(600, at(10), "archived", sim::kFlagArchive);
        addPda(700, at(-100), "handheld 700");
        addPc(700, at(10), "changed on the PC");
        addPc(0x7FFFFEFF, at(10), "new on the PC");
        SyncCounter(SyncCounterOp::Reset);
    }
    int run() { return GetParam().run(dialog()); }

    // The requests the handheld answers, in order; wake, attention and
    // unknown bytes are not answered and do not count.
    std::vector<std::string> answered() const {
        std::vector<std::string> names;
        for (const sim::CommandLogEntry& entry : servedLog()) {
            bool unanswered = false;
            for (const sim::Command c : {sim::Command::Wake, sim::Command::Attention,
                                         sim::Command::EndSession, sim::Command::Unknown})
                unanswered = unanswered || entry.name == sim::commandName(c);
            if (!unanswered)
                names.push_back(entry.name);
        }
        return names;
    }
};

TEST_P(AnniversaryFallsSilent, AfterEveryNumberOfAnswersNothingIsCommitted) {
    fill();
    // The run the cases count against waits as they do: on a loaded machine a
    // slow answer on the real clock would end a wait and change the requests.
    expectSilences();
    ASSERT_EQ(run(), 0) << m_handheld.formatCommandLog();
    ASSERT_EQ(countOf("EndAnniversarySync"), 1u);
    // The handheld logs a request after it has answered it: the last one may
    // not be in the log yet when the routine returns.
    ASSERT_TRUE(m_handheld.waitUntilIdle(std::chrono::seconds(30)))
        << m_handheld.formatCommandLog();
    const std::vector<std::string> clean = answered();
    ASSERT_GT(clean.size(), 10u) << m_handheld.formatCommandLog();
    const Marks committed = marks();

    for (std::size_t n = 0; n < clean.size(); ++n) {
        const std::string& silenced = clean[n];
        SCOPED_TRACE("silent from answer " + std::to_string(n + 1) + ", " + silenced);
        nextCase();
        fill();
        const Marks before = marks();
        m_handheld.fallSilentAfter(static_cast<int>(n));
        expectSilences();

        EXPECT_EQ(run(), 1);
        const Marks after = marks();
        const bool afterCommit = n >= clean.size() - GetParam().closingAfterCommit;
        EXPECT_EQ(after.lastPda, afterCommit ? committed.lastPda : before.lastPda)
            << m_handheld.formatCommandLog();
        EXPECT_EQ(after.lastDate, before.lastDate);
        // Only the desktop-overrides routine lowers LastPC as it goes, and
        // only to a record that reached the handheld.
        EXPECT_TRUE(after.lastPc == before.lastPc ||
                    pdaIds().count(static_cast<quint32>(after.lastPc)) == 1)
            << after;
        const bool earlyExit = silenced == "OpenDatabase" || silenced == "ListRecords";
        if (earlyExit) {
            EXPECT_EQ(countOf("EndAnniversarySync"), 0u) << m_handheld.formatCommandLog();
        } else {
            EXPECT_GE(countOf("EndAnniversarySync"), 1u) << m_handheld.formatCommandLog();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Routines, AnniversaryFallsSilent,
                         ::testing::Values(Routine{"TwoWay", &SyncAnniversaryTwoWay, 3},
                                           Routine{"PdaToPc", &SyncAnniversaryPdaToPc, 0},
                                           Routine{"PcToPda", &SyncAnniversaryPcToPda, 0}),
                         [](const auto& info) { return std::string(info.param.what); });

using AnniversaryStopped = ConduitTest;

TEST_F(AnniversaryStopped, TheStopButtonTakesTheFailureExit) {
    setMarks(1000, 0x7FFFFF00);
    for (quint32 id = 1001; id <= 1005; ++id)
        addPda(id, at(10), "new");
    const Marks before = marks();
    // Pressed while the routine waits for its first answer.
    bool pressed = false;
    QTimer::singleShot(0, [&] {
        pressed = true;
        recordtest::PressStop();
    });
    EXPECT_EQ(SyncAnniversaryTwoWay(dialog()), 1);
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(pcIds(g_pCurrentDb.get()).empty());
    EXPECT_EQ(marks(), before);
    EXPECT_EQ(countOf("EndAnniversarySync"), 1u);
}

// --- The archive pass -------------------------------------------------------

using AnniversaryArchive = ConduitTest;

TEST_F(AnniversaryArchive, AMarkedRecordMovesToTheArchiveAndLeavesEverywhereElse) {
    addPda(1001, at(10), "archived", sim::kFlagArchive);
    addPda(1002, at(10), "stays");
    addPc(1001, at(0), "pc copy");
    addPc(g_pRecycleDb.get(), 1001, at(0), "recycled copy");

    ASSERT_EQ(SyncAnniversaryPdaToPc(dialog()), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(pcText(g_pArchiveDb.get(), 1001), "archived");
    EXPECT_FALSE(pcText(g_pCurrentDb.get(), 1001));
    EXPECT_FALSE(pcText(g_pRecycleDb.get(), 1001));
    EXPECT_EQ(pdaIds(), (std::set<quint32>{1002}));
}

// Archived without 0x04: the handheld keeps its record, the PC moves its own
// copies out of the way of the archived one.
TEST_F(AnniversaryArchive, WithoutFlag04TheHandheldKeepsTheRecord) {
    sim::SimRecord record;
    record.id = 1001;
    record.date = packed(at(10));
    record.archived = true;
    for (const QByteArray& f : fields(QStringLiteral("archived, kept")))
        record.fields.push_back(toSim(f));
    ASSERT_TRUE(m_handheld.addRecord(kAnniversaryDb, record));
    addPda(1002, at(10), "stays");
    addPc(1001, at(0), "pc copy");
    addPc(g_pRecycleDb.get(), 1001, at(0), "recycled copy");

    EXPECT_EQ(ArchiveAnniversaryRecords(*m_handheld.databaseHandle(kAnniversaryDb)), 0);
    EXPECT_EQ(pcText(g_pArchiveDb.get(), 1001), "archived, kept");
    EXPECT_FALSE(pcText(g_pCurrentDb.get(), 1001));
    EXPECT_FALSE(pcText(g_pRecycleDb.get(), 1001));
    EXPECT_EQ(pdaIds(), (std::set<quint32>{1001, 1002}));
    EXPECT_EQ(countOf("DeleteRecord"), 0u) << m_handheld.formatCommandLog();
    EXPECT_EQ(countOf("BeginWrite"), 0u);
}

TEST_F(AnniversaryArchive, ARefusedReadMovesNothing) {
    addPda(1001, at(10), "archived", sim::kFlagArchive);
    addPc(1001, at(0), "pc copy");
    m_handheld.injectFault(sim::Command::ReadRecord, sim::Fault::refuse(), 1);

    ArchiveAnniversaryRecords(*m_handheld.databaseHandle(kAnniversaryDb));
    EXPECT_TRUE(pcIds(g_pArchiveDb.get()).empty());
    EXPECT_EQ(pcText(g_pCurrentDb.get(), 1001), "pc copy");
    EXPECT_EQ(pdaIds(), (std::set<quint32>{1001}));
}

TEST_F(AnniversaryArchive, ASilentReadMovesNothingAndTheRoutineFails) {
    addPda(1001, at(10), "archived", sim::kFlagArchive);
    addPc(1001, at(0), "pc copy");
    m_handheld.injectFault(sim::Command::ReadRecord, sim::Fault::silence(), 1);
    expectSilences();

    EXPECT_EQ(SyncAnniversaryPdaToPc(dialog()), 1);
    EXPECT_TRUE(pcIds(g_pArchiveDb.get()).empty());
    EXPECT_EQ(pcText(g_pCurrentDb.get(), 1001), "pc copy");
    EXPECT_EQ(pdaIds(), (std::set<quint32>{1001}));
    EXPECT_EQ(countOf("EndAnniversarySync"), 1u);
}

} // namespace
} // namespace conduittest

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
