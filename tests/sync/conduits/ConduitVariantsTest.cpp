// The pattern's routines with one record that cannot cross, and the variants
// later conduits take (the asking conflict dialog, no recycling, long
// records), shown on the anniversary table against the simulated handheld.

#include "ConduitFixture.h"
#include "sync/records/SqlHelpers.h"
#include "sync/session/ui/ConflictDlg.h"
#include "tests/platform/db/DbTestSupport.h"

#include <QApplication>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace conduittest {
namespace {

constexpr quint32 kGoodPda = 1001;
constexpr quint32 kBadPda = 1002;
constexpr quint32 kNewestPda = 1003;
constexpr quint32 kBadPc = 0x7FFFFEF0;
constexpr quint32 kGoodPc = 0x7FFFFEEF;

const QString kTable = QStringLiteral("Anniversary");

// --- One record that cannot cross ---------------------------------------------

enum class Refusal { HandheldRead, HandheldWrite, DesktopRow };

struct BadRecord {
    const char* what;
    Refusal refusal;
    quint32 id;
    PendingSide side;
};

class OneBadRecord : public ConduitTest, public ::testing::WithParamInterface<BadRecord> {
protected:
    void arm() {
        switch (GetParam().refusal) {
        case Refusal::HandheldRead:
            // "No such record" for a record it listed.
            m_handheld.injectFault(sim::Command::ReadRecord,
                                   sim::Fault::refuse(0x1D).forRecord(kBadPda), 0);
            break;
        case Refusal::HandheldWrite:
            m_handheld.injectFault(
                sim::Command::WriteRecord,
                sim::Fault::refuse(0x08, sim::FaultPoint::Lengths).forRecord(kBadPc), 0);
            break;
        case Refusal::DesktopRow:
            g_pCurrentDb->execute(QStringLiteral(
                "create trigger RefuseOne before insert on Anniversary when new.RecordID = 1002 "
                "begin select raise(abort, 'refused'); end"));
            break;
        }
    }
    void disarm() {
        if (GetParam().refusal == Refusal::DesktopRow)
            g_pCurrentDb->execute(QStringLiteral("drop trigger RefuseOne"));
    }
    std::set<quint32> everyId() const { return {kGoodPda, kBadPda, kNewestPda, kBadPc, kGoodPc}; }
};

// The routine goes on and commits; the record stays as it was on both sides
// and is pending. After the dispatcher dated the session, the record is old
// and outside the id zone: without the pending mark the next routine would
// delete it (a handheld record) or recycle it (a desktop row).
TEST_P(OneBadRecord, TheRoutineGoesOnAndTheNextOneCarriesIt) {
    setMarks(1000, 0x7FFFFF00);
    // The viewer handed out the two desktop ids.
    g_pAppDb->execute(QStringLiteral("update ApplicationDB set NewPC = ? where DatabaseName = "
                                     "'Anniversary'"),
                      {static_cast<qint32>(kGoodPc - 1)});
    addPda(kGoodPda, at(-100), "good from the handheld");
    addPda(kBadPda, at(-100), "bad from the handheld");
    addPda(kNewestPda, at(-100), "newest from the handheld");
    addPc(kBadPc, at(-100), "bad from the PC");
    addPc(kGoodPc, at(-100), "good from the PC");
    arm();

    ASSERT_EQ(SyncAnniversaryTwoWay(dialog()), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(g_bSessionAlive, 1);
    EXPECT_EQ(pcText(g_pCurrentDb.get(), kGoodPda), "good from the handheld");
    EXPECT_EQ(pdaText(kGoodPc), "good from the PC");
    const bool toPc = GetParam().side == PendingSide::ToPc;
    EXPECT_EQ(pcText(g_pCurrentDb.get(), kBadPda).has_value(), !toPc);
    EXPECT_EQ(pdaText(kBadPc).has_value(), toPc);
    EXPECT_EQ(pdaText(kBadPda).has_value(), true);
    EXPECT_EQ(pcText(g_pCurrentDb.get(), kBadPc).has_value(), true);
    const QString id = IntToText(static_cast<qint32>(GetParam().id));
    EXPECT_TRUE(dialog().LogText().contains(QStringLiteral("Anniversary record ") + id))
        << dialog().LogText().toStdString();
    EXPECT_EQ(ReadPendingRecords(kTable), (PendingRecords{{GetParam().id, GetParam().side}}));
    EXPECT_EQ(marks().lastPda, kNewestPda) << "the marks move on";
    EXPECT_EQ(marks().lastPc, kGoodPc - 1);

    SetLastSyncDate(kTable);
    disarm();
    nextCase();
    ASSERT_EQ(SyncAnniversaryTwoWay(dialog()), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(pdaIds(), everyId());
    EXPECT_EQ(pcIds(g_pCurrentDb.get()), everyId());
    EXPECT_TRUE(pcIds(g_pRecycleDb.get()).empty());
    EXPECT_TRUE(ReadPendingRecords(kTable).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, OneBadRecord,
    ::testing::Values(BadRecord{"HandheldRead", Refusal::HandheldRead, kBadPda, PendingSide::ToPc},
                      BadRecord{"HandheldWrite", Refusal::HandheldWrite, kBadPc,
                                PendingSide::ToPda},
                      BadRecord{"DesktopRow", Refusal::DesktopRow, kBadPda, PendingSide::ToPc}),
    [](const auto& info) { return std::string(info.param.what); });

// The routine's stores share a transaction: a row the database refuses in
// the middle of it is undone alone. The old desktop row stays (nothing of it
// in Recycle.mdb), and the rows replaced before and after it are stored.
TEST_F(ConduitTest, ARefusedStoreInTheBatchLeavesTheOldRowAndItsNeighbours) {
    setMarks(1000, 0x7FFFFF00);
    constexpr quint32 kFirst = 2001;
    constexpr int kCount = 9;
    constexpr quint32 kRefused = kFirst + kCount / 2;
    std::set<quint32> ids;
    for (quint32 id = kFirst; id < kFirst + kCount; ++id) {
        // Unchanged on the desktop since the last synchronisation, changed on
        // the handheld: each is read and replaces the desktop row.
        addPc(static_cast<qint32>(id), at(-100), QStringLiteral("old %1").arg(id));
        addPda(id, at(100), QStringLiteral("new %1").arg(id));
        ids.insert(id);
    }
    g_pCurrentDb->execute(
        QStringLiteral(
            "create trigger RefuseOne before insert on Anniversary when new.RecordID = %1 "
            "begin select raise(abort, 'refused'); end")
            .arg(kRefused));

    ASSERT_EQ(SyncAnniversaryTwoWay(dialog()), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(pcIds(g_pCurrentDb.get()), ids);
    for (const quint32 id : ids) {
        SCOPED_TRACE(id);
        const QString expected =
            (id == kRefused ? QStringLiteral("old %1") : QStringLiteral("new %1")).arg(id);
        EXPECT_EQ(pcText(g_pCurrentDb.get(), id), expected);
    }
    std::set<quint32> recycled = ids;
    recycled.erase(kRefused);
    EXPECT_EQ(pcIds(g_pRecycleDb.get()), recycled);
    EXPECT_EQ(ReadPendingRecords(kTable), (PendingRecords{{kRefused, PendingSide::ToPc}}));
    EXPECT_EQ(g_pCurrentDb->transactionDepth(), 0) << "the batch is committed";
}

// The program killed in the middle of the routine's stores: what was
// committed stays, the database is sound, and since the marks are committed
// only after the stores, the next session carries the rest. The routine runs
// in a child process on the same line; the handheld stays with this one.
TEST_F(ConduitTest, AProgramKilledMidStoresLosesNothing) {
    using namespace std::chrono_literals;
    setMarks(1000, 0x7FFFFF00);
    constexpr int kOnPda = 400;
    constexpr int kOnPc = 30;
    constexpr quint32 kFirstPda = 3001;
    constexpr quint32 kTopPc = 0x7FFFFEF0;
    std::set<quint32> ids;
    for (int i = 0; i < kOnPda; ++i) {
        addPda(kFirstPda + static_cast<quint32>(i), at(-100), QStringLiteral("handheld %1").arg(i));
        ids.insert(kFirstPda + static_cast<quint32>(i));
    }
    for (int i = 0; i < kOnPc; ++i) {
        addPc(static_cast<qint32>(kTopPc) - i, at(-100), QStringLiteral("desktop %1").arg(i));
        ids.insert(kTopPc - static_cast<quint32>(i));
    }
    g_pAppDb->execute(QStringLiteral("update ApplicationDB set NewPC = ? where DatabaseName = "
                                     "'Anniversary'"),
                      {static_cast<qint32>(kTopPc) - kOnPc});
    // A request cut short by the kill is dropped soon, not after seconds.
    m_handheld.setRequestTimeout(200ms);
    m_handheld.setTransferTimeout(200ms);
    // No database connection may cross the fork.
    CloseSessionDatabases();

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        OpenUserDatabases(QStringLiteral("Ann"), QStringLiteral("Lee"), m_workspace);
        SyncAnniversaryTwoWay(dialog());
        _exit(0);
    }
    // Well into the handheld's records: each takes a read and two phase
    // changes of two requests each.
    const bool reached = m_handheld.waitForCommands(5 * kOnPda / 2, 60s);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(reached) << m_handheld.formatCommandLog();
    ASSERT_TRUE(WIFSIGNALED(status)) << "the routine ended before the kill";

    std::this_thread::sleep_for(400ms);
    ReceiveSerialData(m_port);
    ClearReceived();
    ASSERT_EQ(OpenUserDatabases(QStringLiteral("Ann"), QStringLiteral("Lee"), m_workspace),
              UserDbResult::Opened);
    const std::set<quint32> storedBefore = pcIds(g_pCurrentDb.get());
    EXPECT_LT(storedBefore.size(), ids.size()) << "killed before the routine was done";
    EXPECT_EQ(marks().lastPda, 1000u) << "no marks without the stores";

    startSession();
    ASSERT_EQ(SyncAnniversaryTwoWay(dialog()), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(platform::db::test::rowsOf(*g_pCurrentDb, QStringLiteral("PRAGMA integrity_check")),
              QStringLiteral("ok"));
    EXPECT_EQ(pcIds(g_pCurrentDb.get()), ids);
    EXPECT_EQ(pdaIds(), ids);
    for (int i = 0; i < kOnPda; i += 37)
        EXPECT_EQ(pcText(g_pCurrentDb.get(), kFirstPda + static_cast<quint32>(i)),
                  QStringLiteral("handheld %1").arg(i));
    for (int i = 0; i < kOnPc; i += 7)
        EXPECT_EQ(pdaText(kTopPc - static_cast<quint32>(i)), QStringLiteral("desktop %1").arg(i));
}

// The overriding routines carry a pending record too: the handheld
// overriding reads it although the desktop row's date matches.
TEST_F(ConduitTest, TheHandheldOverridingCarriesAPendingRecord) {
    setMarks(1000, 0x7FFFFF00);
    addPda(kBadPda, at(10), "handheld version");
    addPc(kBadPda, at(10), "desktop version of the same date");
    ASSERT_TRUE(WritePendingRecords(kTable, {{kBadPda, PendingSide::ToPc}}));

    ASSERT_EQ(SyncAnniversaryPdaToPc(dialog()), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(pcText(g_pCurrentDb.get(), kBadPda), "handheld version");
    EXPECT_TRUE(ReadPendingRecords(kTable).empty());
}

// A record an earlier session could not read never reached the desktop: the
// desktop overriding copies it there rather than deleting it on the handheld
// as one the desktop deleted, then a two-way session finds it on both sides.
TEST_F(ConduitTest, TheDesktopOverridingCopiesARecordOwedToThePc) {
    setMarks(1000, 0x7FFFFF00);
    addPda(kBadPda, at(10), "never read");
    m_handheld.injectFault(sim::Command::ReadRecord, sim::Fault::refuse(0x1D).forRecord(kBadPda),
                           0);
    ASSERT_EQ(SyncAnniversaryTwoWay(dialog()), 0) << m_handheld.formatCommandLog();
    ASSERT_EQ(ReadPendingRecords(kTable), (PendingRecords{{kBadPda, PendingSide::ToPc}}));
    SetLastSyncDate(kTable);
    nextCase();

    ASSERT_EQ(SyncAnniversaryPcToPda(dialog()), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(pcText(g_pCurrentDb.get(), kBadPda), "never read");
    EXPECT_EQ(pdaText(kBadPda), "never read");
    EXPECT_EQ(countOf("DeleteRecord"), 0u);
    EXPECT_TRUE(ReadPendingRecords(kTable).empty());
    SetLastSyncDate(kTable);
    nextCase();

    ASSERT_EQ(SyncAnniversaryTwoWay(dialog()), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(pcText(g_pCurrentDb.get(), kBadPda), "never read");
    EXPECT_EQ(pdaText(kBadPda), "never read");
}

// A routine the session ends leaves what was pending for the next one.
TEST_F(ConduitTest, AFailedRoutineKeepsWhatWasPending) {
    setMarks(1000, 0x7FFFFF00);
    addPda(kBadPda, at(-100), "still owed to the desktop");
    ASSERT_TRUE(WritePendingRecords(kTable, {{kBadPda, PendingSide::ToPc}}));
    m_handheld.injectFault(sim::Command::ListRecords, sim::Fault::silence(), 1);
    expectSilences();
    EXPECT_EQ(SyncAnniversaryTwoWay(dialog()), 1);
    EXPECT_EQ(ReadPendingRecords(kTable), (PendingRecords{{kBadPda, PendingSide::ToPc}}));
}

// --- Asking the user ------------------------------------------------------------

using Choice = ConflictAnswer::Choice;

ConduitDesc askingConduit() {
    ConduitDesc desc = AnniversaryConduit();
    desc.conflict = ConflictRule::AskUser;
    desc.conflictRows = [](ConduitContext&, const QVariantMap& row, const PdaRecordHeader&,
                           const QByteArray& body) {
        QByteArray content;
        GetRecordField(1, body, &content);
        return std::vector<ConflictRow>{{QStringLiteral("Content"),
                                         row.value(QStringLiteral("Content")).toString(),
                                         TextFromPda(content)}};
    };
    return desc;
}

struct Asked {
    const char* what;
    Choice choice;
    bool applyToAll;
    std::size_t dialogs; // for the two conflicts of one routine call
    bool handheldWins;
    bool desktopWins;
};

class AskingConduit : public ConduitTest, public ::testing::WithParamInterface<Asked> {
protected:
    void fillConflicts() {
        setMarks(1000, 0x7FFFFF00);
        for (const quint32 id : {800u, 850u}) {
            addPda(id, at(20), QStringLiteral("pda %1").arg(id));
            addPc(static_cast<qint32>(id), at(10), QStringLiteral("pc %1").arg(id));
        }
        // Changed on both sides within 2 s of each other: the same, never asked.
        addPda(900, at(20), "pda 900");
        addPc(900, at(19), "pc 900");
    }
};

TEST_P(AskingConduit, EachAnswerActsAndApplyToAllIsRememberedForTheCall) {
    const Asked& c = GetParam();
    fillConflicts();
    ScriptedConflictPrompter prompter(
        [](const QString& message) { ADD_FAILURE() << message.toStdString(); });
    for (std::size_t i = 0; i < c.dialogs; ++i)
        prompter.answer(c.choice, c.applyToAll);
    const ScopedConflictPrompter scoped(prompter);
    const ConduitDesc desc = askingConduit();

    ASSERT_EQ(SyncConduitTwoWay(dialog(), desc), 0) << m_handheld.formatCommandLog();
    ASSERT_EQ(prompter.asked().size(), c.dialogs);
    const ConflictView& first = prompter.asked().front();
    EXPECT_EQ(first.caption, CConflictDlg::kCaption);
    EXPECT_EQ(first.pcCells.at(0).at(1), QStringLiteral("pc 800"));
    EXPECT_EQ(first.pdaCells.at(0).at(1), QStringLiteral("pda 800"));
    for (const quint32 id : {800u, 850u}) {
        SCOPED_TRACE(id);
        const QString pda = QStringLiteral("pda %1").arg(id);
        const QString pc = QStringLiteral("pc %1").arg(id);
        EXPECT_EQ(pcText(g_pCurrentDb.get(), id), c.handheldWins ? pda : pc);
        EXPECT_EQ(pdaText(id), c.desktopWins ? pc : pda);
    }
    EXPECT_EQ(pcText(g_pCurrentDb.get(), 900), "pc 900");
    EXPECT_EQ(pdaText(900), "pda 900");
}

INSTANTIATE_TEST_SUITE_P(
    Answers, AskingConduit,
    ::testing::Values(Asked{"HandheldEach", Choice::PdaOverrides, false, 2, true, false},
                      Asked{"HandheldToAll", Choice::PdaOverrides, true, 1, true, false},
                      Asked{"DesktopEach", Choice::PcOverrides, false, 2, false, true},
                      Asked{"DesktopToAll", Choice::PcOverrides, true, 1, false, true},
                      Asked{"NeitherEach", Choice::DoNotSync, false, 2, false, false},
                      Asked{"NeitherToAll", Choice::DoNotSync, true, 1, false, false},
                      Asked{"Dismissed", Choice::Dismissed, false, 2, false, false}),
    [](const auto& info) { return std::string(info.param.what); });

// The remembered answer lives for one routine call: the next call asks again.
TEST_F(ConduitTest, TheNextRoutineCallAsksAgain) {
    setMarks(1000, 0x7FFFFF00);
    addPda(800, at(20), "pda 800");
    addPc(800, at(10), "pc 800");
    ScriptedConflictPrompter prompter(
        [](const QString& message) { ADD_FAILURE() << message.toStdString(); });
    prompter.answer(Choice::DoNotSync, true).answer(Choice::DoNotSync, true);
    const ScopedConflictPrompter scoped(prompter);
    const ConduitDesc desc = askingConduit();
    ASSERT_EQ(SyncConduitTwoWay(dialog(), desc), 0);
    nextCase();
    ASSERT_EQ(SyncConduitTwoWay(dialog(), desc), 0);
    EXPECT_EQ(prompter.asked().size(), 2u);
}

// --- Without Recycle.mdb, without end command or closing commands -----------------

TEST_F(ConduitTest, TheNonRecyclingVariantDeletesAndWritesOverInPlace) {
    ConduitDesc desc = AnniversaryConduit();
    desc.recycleReplacedRows = false;
    desc.resendDeletesFirst = false;
    desc.endCommand = nullptr;
    desc.closingCommands = false;
    setMarks(1000, 0x7FFFFF00);
    addPda(600, at(10), "pda 600"); // changed on the handheld only
    addPc(600, at(-100), "pc 600");
    addPc(400, at(0), "deleted on the handheld");
    addPc(300, at(10), "deleted on the handheld, changed on the PC");

    ASSERT_EQ(SyncConduitTwoWay(dialog(), desc), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(pcText(g_pCurrentDb.get(), 600), "pda 600");
    EXPECT_FALSE(pcText(g_pCurrentDb.get(), 400));
    EXPECT_TRUE(pcIds(g_pRecycleDb.get()).empty());
    EXPECT_EQ(pdaText(300), "deleted on the handheld, changed on the PC");
    EXPECT_EQ(countOf("DeleteRecord"), 0u) << m_handheld.formatCommandLog();
    EXPECT_EQ(countOf("EndAnniversarySync"), 0u);
    // Nothing after the commit: the last thing the handheld heard closed pass B.
    const std::vector<sim::CommandLogEntry> log = servedLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().name, "BeginRead");
}

// --- A packer that declines ---------------------------------------------------------

// A row the conduit will not send (a sketch without its picture, say) leaves
// the handheld's copy in place: its copy goes only once a replacement is ready.
TEST_F(ConduitTest, ADeclinedRowLeavesTheHandheldCopyAlone) {
    ConduitDesc desc = AnniversaryConduit();
    desc.fieldsFromRow = [](const QVariantMap& row) -> std::optional<std::vector<QByteArray>> {
        if (row.value(QStringLiteral("Content")).toString().startsWith(QStringLiteral("unsent")))
            return std::nullopt;
        return AnniversaryFieldsFromRow(row);
    };
    setMarks(1000, 0x7FFFFFFF);
    addPda(1001, at(10), "handheld 1001");
    addPc(1001, at(20), "unsent change");
    addPc(0x7FFFFFF0, at(10), "unsent new row");
    addPc(0x7FFFFFEF, at(10), "sent new row");

    ASSERT_EQ(SyncConduitPcToPda(dialog(), desc), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(pdaText(1001), "handheld 1001");
    EXPECT_EQ(pdaIds(), (std::set<quint32>{1001, 0x7FFFFFEF}));
    EXPECT_EQ(countOf("DeleteRecord"), 0u) << m_handheld.formatCommandLog();
    EXPECT_EQ(g_nSentToPdaCount, 1) << "declined rows are not counted";
    // Owed to the handheld: the next session carries them again.
    EXPECT_EQ(ReadPendingRecords(kTable),
              (PendingRecords{{1001, PendingSide::ToPda}, {0x7FFFFFF0, PendingSide::ToPda}}));
}

// --- Long records -------------------------------------------------------------------

TEST_F(ConduitTest, ALongRecordCrossesInBlocksBothWays) {
    ConduitDesc desc = AnniversaryConduit();
    desc.largeReads = true;
    desc.largeWrites = true;
    setMarks(1000, 0x7FFFFF00);
    const QString fromHandheld(9000, QLatin1Char('h'));
    const QString fromPc(12000, QLatin1Char('p'));
    addPda(1001, at(10), fromHandheld);
    addPc(0x7FFFFEFF, at(10), fromPc);

    ASSERT_EQ(SyncConduitTwoWay(dialog(), desc), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(pcText(g_pCurrentDb.get(), 1001), fromHandheld);
    EXPECT_EQ(pdaText(0x7FFFFEFF), fromPc);
    EXPECT_EQ(countOf("WriteLargeRecord"), 1u);
    EXPECT_EQ(countOf("WriteRecord"), 0u);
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
