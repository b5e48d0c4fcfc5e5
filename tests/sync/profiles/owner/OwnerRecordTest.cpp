// The SyncID and the station string between the handheld's setup records and
// the user's UserData row, over the simulated handheld.

#include "sync/profiles/OwnerRecord.h"

#include "OwnerFixture.h"
#include "sync/host/SessionPrompts.h"

#include <set>

namespace ownertest {
namespace {

using platform::ui::Button;
using platform::ui::PromptAnswer;

const QString kAnn = QStringLiteral("Ann Lee");
constexpr qint64 kStation1Top = 0x7FFFFFFF;
// Both the value a station reset must leave in every mark and the upper of the two marks
// setStation2Marks writes.
constexpr qint64 kStation2Top = 0x5FFFFFFF;

class StationTest : public OwnerTest {
protected:
    // Every bookkeeping row's LastPC and NewPC, and the Scheduler's counters.
    std::set<qint64> pcMarks() {
        platform::db::Database appDb = platform::db::openDatabase(userFile("AppDB.mdb"));
        // The union pairs columns by position, so the Scheduler row's two e-mail counters arrive
        // in columns 0 and 1 and the loop reads them like LastPC and NewPC.
        platform::db::Recordset rows = appDb.openRecordset(
            platform::db::RecordsetType::Snapshot,
            QStringLiteral("select LastPC, NewPC from ApplicationDB union select "
                           "EmailNewPCDraft, EmailNewPCSent from ApplicationDB where "
                           "DatabaseName = 'Scheduler'"));
        // A set folds equal marks, so a table in which every mark was reset comes back as a single
        // element, whatever its number of rows.
        std::set<qint64> marks;
        for (; !rows.isEof(); rows.moveNext()) {
            marks.insert(rows.value(0).toLongLong());
            marks.insert(rows.value(1).toLongLong());
        }
        return marks;
    }
    // LastPC and NewPC get different values on purpose: a reset would fold them into kStation2Top
    // alone, so a check that wrongly resets this user cannot pass for one that left the marks as
    // they were.
    void setStation2Marks() {
        profiletest::execOn(userFile("AppDB.mdb"),
                            QStringLiteral("update ApplicationDB set LastPC = ?, NewPC = ?"),
                            {kStation2Top, kStation2Top - 5});
    }
};

// One starting position of the two station strings, the answer given if the dialog comes up, and
// everything that must hold after a single CheckStationFor.
struct StationCase {
    const char* name;
    const char* pda;    // the handheld's station string, nullptr: no record 1021
    const char* pc;     // the user's StationNo
    bool station2Marks; // the user's bookkeeping counts down in station 2's range
    // Empty when the strings alone settle the station; otherwise the button with which dialog 200
    // is answered.
    std::optional<Button> dialog;
    int choice; // the station chosen in dialog 200 (0 Station 1, 1 Station 2)
    StationCheck result;
    // Must not be null in any row: the test compares it with a std::string to work out how many
    // writes to expect.
    const char* pdaAfter;
    const char* pcAfter;
    // 0 means that no station was settled, as after Cancel.
    int station;
    // True expects every mark at kStation2Top; false expects exactly the set of marks read before
    // the check.
    bool marksReset;
};

// In these rows, taking station 1 raises the first digit and taking station 2 the second. With
// "12" on the handheld and a blank user, choosing Station 1 gives "22" and choosing Station 2
// gives "13" on both sides. With "11" and a blank user, station 2 is taken without asking, giving
// "12". When the handheld has "22" and the user still has "11", the dialog comes up again and
// Station 1 leads to "32".
const StationCase kStationCases[] = {
    {"NewHandheldNewUser",
     nullptr,
     "",
     false,
     {},
     0,
     StationCheck::Unchanged,
     "11",
     "11",
     1,
     false},
    {"SecondPc", "11", "", false, {}, 0, StationCheck::TookStation, "12", "12", 2, true},
    {"ThirdPcTakesStation1", "12", "", false, Button::Ok, 0, StationCheck::TookStation, "22", "22",
     1, false},
    {"ThirdPcTakesStation2", "12", "", false, Button::Ok, 1, StationCheck::TookStation, "13", "13",
     2, true},
    {"ThirdPcCancels", "12", "", false, Button::Cancel, 0, StationCheck::Cancelled, "12", "", 0,
     false},
    {"SameString", "11", "11", false, {}, 0, StationCheck::Unchanged, "11", "11", 1, false},
    {"FirstPcAfterSecondTookStation2",
     "12",
     "11",
     false,
     {},
     0,
     StationCheck::Unchanged,
     "12",
     "11",
     1,
     false},
    {"SecondPcAfterThirdTookStation1",
     "22",
     "12",
     true,
     {},
     0,
     StationCheck::Unchanged,
     "22",
     "12",
     2,
     false},
    {"FirstPcAfterThirdTookStation1", "22", "11", false, Button::Ok, 0, StationCheck::TookStation,
     "32", "32", 1, false},
    {"HandheldTrailsTheUser",
     "11",
     "12",
     true,
     {},
     0,
     StationCheck::Unchanged,
     "12",
     "12",
     2,
     false},
    {"HandheldLostItsString",
     nullptr,
     "12",
     true,
     {},
     0,
     StationCheck::GaveBack,
     "12",
     "12",
     2,
     false},
    {"DamagedHandheldStringCountsAsLost",
     "1",
     "11",
     false,
     {},
     0,
     StationCheck::GaveBack,
     "11",
     "11",
     1,
     false},
};

// GoogleTest finds this overload through the argument's namespace and prints the case name in
// failure messages instead of the raw bytes of the struct.
void PrintTo(const StationCase& c, std::ostream* os) {
    *os << c.name;
}

class StationTableTest : public StationTest, public ::testing::WithParamInterface<StationCase> {};

// Sets up both strings and the marks, runs the check once, then compares its result, both strings,
// g_nStation, the marks and the number of handheld writes with the row.
TEST_P(StationTableTest, SettlesBothStringsAndThisPcsStation) {
    const StationCase& c = GetParam();
    openUser();
    // A null pda leaves record 1021 out altogether, which is how the rows for a new handheld and a
    // lost string begin.
    if (c.pda)
        putSetup(textRecord(1021, c.pda));
    setUserColumn(kAnn, QStringLiteral("StationNo"), QString::fromLatin1(c.pc));
    if (c.station2Marks)
        setStation2Marks();
    // Has to be read after setStation2Marks and before the check, or the comparison for rows
    // without a reset would measure the wrong change.
    const std::set<qint64> marksBefore = pcMarks();
    if (c.dialog) {
        PromptAnswer answer;
        answer.button = *c.dialog;
        answer.choice = c.choice;
        m_prompter.expect(QString::fromLatin1(CStationDlg::kId), answer);
    }

    EXPECT_EQ(CheckStationFor(kAnn, m_prompter), c.result);

    EXPECT_EQ(setupText(1021), c.pdaAfter ? std::string(c.pdaAfter) : "<none>");
    EXPECT_EQ(userColumn(kAnn, QStringLiteral("StationNo")), QString::fromLatin1(c.pcAfter));
    EXPECT_EQ(g_nStation, c.station);
    if (c.marksReset) {
        EXPECT_EQ(pcMarks(), (std::set<qint64>{kStation2Top}));
    } else {
        EXPECT_EQ(pcMarks(), marksBefore);
    }
    // A missing record counts as an empty string here. SecondPc goes from "11" to "12" and needs
    // one write; FirstPcAfterSecondTookStation2 keeps "12" and must write nothing, even though the
    // user's string differs.
    const bool changed = std::string(c.pda ? c.pda : "") != c.pdaAfter;
    EXPECT_EQ(writesOf(1021), changed ? 1 : 0) << m_handheld.formatCommandLog();
    if (c.dialog) {
        ASSERT_EQ(m_prompter.asked().size(), 1u);
        EXPECT_EQ(m_prompter.asked()[0].selected, 0) << "Station 1 is selected first";
    }
}

// The case name becomes part of the test name, so GoogleTest needs it to be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Strings, StationTableTest, ::testing::ValuesIn(kStationCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A station-2 PC must go on handing out station-2 ids after Pivane restarts,
// when the check itself no longer decides the station.
TEST_F(StationTest, Station2UserStaysStation2AfterARestart) {
    openUser();
    putSetup(textRecord(1021, "11"));
    // Same start as the SecondPc row: the check takes station 2 and leaves "12" on both sides,
    // which is what the second session finds.
    ASSERT_EQ(CheckStationFor(kAnn, m_prompter), StationCheck::TookStation);
    ASSERT_EQ(g_nStation, 2);

    closeSession(); // the program ends; g_nStation starts at 0 again
    ASSERT_EQ(g_nStation, 0);
    ASSERT_EQ(OpenUserDatabases(QStringLiteral("Ann"), QStringLiteral("Lee"), m_workspace),
              UserDbResult::Opened);
    // The strings agree now, so the result is Unchanged, yet the check must still set g_nStation
    // from them; returning early would leave it at 0.
    EXPECT_EQ(CheckStationFor(kAnn, m_prompter), StationCheck::Unchanged);
    EXPECT_EQ(g_nStation, 2);
    // The count covers both checks, so the single write belongs to the first one.
    EXPECT_EQ(writesOf(1021), 1) << "nothing written the second time";
}

TEST_F(StationTest, UnreadableHandheldStringChangesNothing) {
    openUser();
    m_handheld.clearDatabases(); // no SySetupDatabase at all
    setUserColumn(kAnn, QStringLiteral("StationNo"), QStringLiteral("11"));
    // nullopt stands for a setup database that cannot be read. That differs from a database
    // without record 1021, for which the table expects the user's string to be given back.
    EXPECT_EQ(ReadPdaStation(), std::nullopt);
    EXPECT_EQ(CheckStationFor(kAnn, m_prompter), StationCheck::Unknown);
    EXPECT_EQ(userColumn(kAnn, QStringLiteral("StationNo")), QStringLiteral("11"));
    EXPECT_EQ(g_nStation, 0);
}

class SyncIdTest : public OwnerTest {};

// A handheld that already has a SyncID passes it to the user; a fresh
// handheld takes the user's; when neither has one both get a new one.
TEST_F(SyncIdTest, AssignSyncIdThreeWays) {
    // Both ids are twenty characters from the range '1' to 'Y', so each is well formed and only
    // precedence decides between them.
    const QString handheldId = QStringLiteral("ABCDEFGHIJKLMNOPQRST");
    const QString userId = QStringLiteral("123456789:;<=>?@ABCD");
    const struct {
        const char* name;
        QString pda;
        QString user;
        QString expected; // empty: a fresh one
    } cases[] = {
        {"handheld's", handheldId, userId, handheldId},
        {"user's", QString(), userId, userId},
        {"fresh", QString(), QString(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every round needs its own user and handheld, or the id assigned in the round before
        // would still be in the row or in record 1020.
        freshProgramFolder();
        openUser();
        m_handheld.clearTranscript();
        resetSetup();
        setUserColumn(kAnn, QStringLiteral("SyncID"), c.user);
        if (!c.pda.isEmpty())
            putSetup(textRecord(1020, c.pda.toStdString()));
        // Puts the handheld's id into the session global before AssignSyncId runs. The "<unknown>"
        // fallback makes an unreadable setup database fail the next assertion instead of passing
        // for a handheld without an id.
        g_strSyncId = ReadPdaSyncId().value_or(QStringLiteral("<unknown>"));
        ASSERT_EQ(g_strSyncId, c.pda);

        const QString assigned = AssignSyncId(kAnn);

        if (c.expected.isEmpty()) {
            EXPECT_TRUE(IsWellFormedSyncId(assigned)) << assigned.toStdString();
            EXPECT_TRUE(g_strSyncId.isEmpty()) << "a fresh id is not the session's";
        } else {
            EXPECT_EQ(assigned, c.expected);
        }
        EXPECT_EQ(setupText(1020), assigned.toStdString());
        const sim::SimRecord* record = setupRecordOf(1020);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->fields[0], (Bytes{20}));
        EXPECT_EQ(userColumn(kAnn, QStringLiteral("SyncID")), assigned);
        // The lower-case name checks that the user is found without regard to letter case.
        EXPECT_TRUE(UserHasSyncId(QStringLiteral("ann lee"), assigned));
        // The global outlives the round, so it is emptied before the next openUser and before
        // later tests.
        g_strSyncId.clear();
    }
}

TEST_F(SyncIdTest, FreshIdsHaveTwentyCharactersFromOneToY) {
    std::set<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString id = MakeSyncId();
        ASSERT_EQ(id.size(), 20);
        for (QChar c : id) {
            ASSERT_GE(c.unicode(), u'1');
            ASSERT_LE(c.unicode(), u'Y');
        }
        seen.insert(id);
    }
    // Ids drawn in the same second must still differ.
    EXPECT_EQ(seen.size(), 200u);
    // '0' lies just below the lowest allowed character, and the next id has 21 characters, so one
    // call tests the range and the other the length.
    EXPECT_FALSE(IsWellFormedSyncId(QStringLiteral("0BCDEFGHIJKLMNOPQRST")));
    EXPECT_FALSE(IsWellFormedSyncId(QStringLiteral("ABCDEFGHIJKLMNOPQRSTU")));
}

TEST_F(SyncIdTest, UnopenableSetupDatabaseWritesNothing) {
    openUser();
    setUserColumn(kAnn, QStringLiteral("SyncID"), QStringLiteral("123456789:;<=>?@ABCD"));
    m_handheld.clearDatabases();
    EXPECT_EQ(ReadPdaSyncId(), std::nullopt);
    // An empty result reports the failure. The user already has an id here, so the test also shows
    // that it is neither handed out nor overwritten when the handheld cannot take it.
    EXPECT_EQ(AssignSyncId(kAnn), QString());
    EXPECT_EQ(userColumn(kAnn, QStringLiteral("SyncID")), QStringLiteral("123456789:;<=>?@ABCD"));
    EXPECT_EQ(g_bSessionAlive, 1) << "the session itself goes on";
}

TEST_F(SyncIdTest, UserHasSyncIdComparesTheWholeIdAndTellsAMissingOne) {
    openUser();
    // An empty id matches a user who has none; once the row holds an id, the same question must
    // give false, as checked below.
    EXPECT_TRUE(UserHasSyncId(kAnn, QString())) << "no SyncID yet";
    setUserColumn(kAnn, QStringLiteral("SyncID"), QStringLiteral("ABCDEFGHIJKLMNOPQRST"));
    EXPECT_TRUE(UserHasSyncId(QStringLiteral("ANN LEE"), QStringLiteral("ABCDEFGHIJKLMNOPQRST")));
    // The first 19 of the 20 characters, so a comparison by prefix would fail here.
    EXPECT_FALSE(UserHasSyncId(kAnn, QStringLiteral("ABCDEFGHIJKLMNOPQRS")));
    EXPECT_FALSE(UserHasSyncId(kAnn, QString()));
    EXPECT_FALSE(UserHasSyncId(QStringLiteral("Bob Ray"), QStringLiteral("ABCDEFGHIJKLMNOPQRST")));
}

// The handheld's record is replaced by delete and write, dated now, with the
// body length rounded up.
TEST_F(SyncIdTest, WritePdaRecordFieldsReplacesTheRecord) {
    // The old record has other contents than the new one, so leftovers of it would show in the
    // field comparison.
    putSetup(setupRecord(1030, {Bytes{1, 2, 3}}));
    quint32 handle = *m_handheld.databaseHandle(kSetup);
    PdaCmdBeginWrite();
    WritePdaRecordFields(handle, 1030, 3, {QByteArray("\x1e", 1), QByteArray("hello")});
    const sim::SimRecord* record = setupRecordOf(1030);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->fields, (std::vector<Bytes>{Bytes{0x1e}, bytesOf("hello")}));
    EXPECT_EQ(record->category, 3);
    EXPECT_EQ(record->flags, 0);
    // Each field costs one length byte plus its contents: 1 + 1 and 1 + 5. The sum is already 8,
    // so nothing is added by rounding.
    EXPECT_EQ(record->announcedBodyLength, 8u); // 2 + 6 bytes
    EXPECT_NE(record->date, 0x12345678u);
    const std::vector<sim::CommandLogEntry> log = settledLog();
    // Must stop the test when the log is too short, because size() - 2 is unsigned and would wrap
    // to a huge index.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2].name, "DeleteRecord");
    EXPECT_EQ(log.back().name, "WriteRecord");
}

} // namespace
} // namespace ownertest

int main(int argc, char** argv) {
    return ownertest::runTests(argc, argv);
}
