// The owner matching over the simulated handheld: which user a handheld
// belongs to, dialog 180 with its three ways to a user, and what the session
// is left with.

#include "sync/profiles/OwnerMatching.h"

#include "OwnerFixture.h"
#include "platform/instance/FolderLock.h"
#include "platform/ui/Unattended.h"
#include "sync/host/SessionHost.h"
#include "sync/host/SessionOutcome.h"
#include "sync/host/SessionPrompts.h"
#include "sync/profiles/OwnerRecord.h"
#include "sync/profiles/SyncMarks.h"
#include "sync/profiles/UserCreation.h"
#include "sync/profiles/UserDialogs.h"
#include "sync/session/SessionDriver.h"
#include "sync/session/SessionSteps.h"

#include <QFile>
#include <algorithm>
#include <functional>

namespace ownertest {
namespace {

using platform::ui::Button;
using platform::ui::PromptAnswer;

const QString kSyncId = QStringLiteral("ABCDEFGHIJKLMNOPQRST");
const QString kOtherSyncId = QStringLiteral("123456789:;<=>?@ABCD");
const char* const k180 = CUserNotFoundDlg::kId;
const char* const k182 = CUserInfoDlg::kId;
const char* const k176 = CRestoreFromPcDlg::kId;
const char* const k179 = CClearPcDlg::kId;
const char* const k149 = CErrorBoxDlg::kId;

class MatchingTest : public OwnerTest {
protected:
    void SetUp() override {
        OwnerTest::SetUp();
        SetSyncBeepHandler([this](platform::sound::Alert) { ++m_beeps; });
    }
    void TearDown() override {
        SetSyncBeepHandler(nullptr);
        OwnerTest::TearDown();
    }

public:
    // What the table's arrangements use.
    using OwnerTest::m_handheld;
    using OwnerTest::putSetup;
    using OwnerTest::resetSetup;
    using ProgramFolderTest::userFile;

    void addUserWith(const QString& first, const QString& last, const QString& folder,
                     const QString& syncId, const QString& station) {
        if (!QFile::exists(programFile(folder)))
            makeUserFolder(folder);
        addUser(first, last, folder + QLatin1Char('\\'));
        const QString name = first + QLatin1Char(' ') + last;
        setUserColumn(name, QStringLiteral("SyncID"), syncId);
        setUserColumn(name, QStringLiteral("StationNo"), station);
        setUserColumn(name, QStringLiteral("Tel"), first + QStringLiteral(" tel"));
    }

protected:
    struct OwnerMatchResult {
        OwnerMatch ending = OwnerMatch::OrdinaryEnding;
        QString owner;
    };

    // The session's own way to its user: the owner read and the databases
    // opened as the driver does it, then the decision step it wires.
    OwnerMatchResult match() {
        RecordingHost host(*this);
        g_pSessionHost = &host;
        struct Unset {
            ~Unset() { g_pSessionHost = nullptr; }
        } unset;
        QString first;
        QString last;
        UserDbResult opened = UserDbResult::NoSuchUser;
        if (!IdentifyOwner(host, ActiveSessionSteps().readPdaSyncId, first, last, opened))
            return {};
        m_headers.push_back(opened);
        const OwnerMatch ending = DecideOwner(host, first, last, opened);
        EXPECT_EQ(host.m_bNewUser, ending == OwnerMatch::NewUser ? 1 : 0);
        return {ending, first + QLatin1Char(' ') + last};
    }

    // The session as the steps see it, keeping what it was shown.
    class RecordingHost : public SessionHost {
    public:
        explicit RecordingHost(MatchingTest& test) : m_test(test) {}
        void Pump() override {}
        void SetStatus(const QString& text) override { m_status = text; }
        QString Status() const override { return m_status; }
        void SetRemaining(int) override {}
        void ClearRemaining() override {}
        void AppendLog(const QString& line) override { m_test.m_log.push_back(line); }
        platform::db::Workspace& SessionWorkspace() override { return m_test.m_workspace; }
        void SetOwnerLabel(const QString& text) override { m_test.m_shown.push_back(text); }
        int AskConflict(const std::vector<ConflictRow>&, bool*) override {
            return kConflictDoNotSync;
        }
        void ClearLog() override {}
        bool WriteLogFile() override { return true; }
        void SetUserPath(const QString&) override {}
        NotifyResult NotifyDesktopPrograms(quint32) override { return {}; }

    private:
        MatchingTest& m_test;
        QString m_status;
    };

    // The decision kept in the user's AppDB.mdb, read as another program
    // would; nullopt when none is kept.
    std::optional<KeptDecision> keptDecision(const QString& folder = QStringLiteral("3")) {
        platform::db::Database db =
            platform::db::openDatabase(userFile(QStringLiteral("AppDB.mdb"), folder));
        const platform::db::Recordset rows = db.openRecordset(
            platform::db::RecordsetType::Snapshot,
            QStringLiteral("select Direction, Restore, ResetAccepted, DecisionDate, "
                           "AnsweredDirection from SessionDecision"));
        if (rows.isEof())
            return std::nullopt;
        return KeptDecision{rows.value(0).toInt(),      rows.value(1).toBool(),
                            rows.value(2).toBool(),     {},
                            rows.value(3).toDateTime(), rows.value(4).toInt()};
    }
    // Direction, Restore, ResetAccepted, then Station, DecisionDate and
    // AnsweredDirection when given; none: nothing kept.
    void keepRow(const QVariantList& values) {
        if (values.isEmpty())
            return;
        static const char* const columns[] = {"Direction", "Restore",      "ResetAccepted",
                                              "Station",   "DecisionDate", "AnsweredDirection"};
        QStringList names;
        QStringList marks;
        for (qsizetype i = 0; i < values.size(); ++i) {
            names.append(QString::fromLatin1(columns[i]));
            marks.append(QStringLiteral("?"));
        }
        profiletest::execOn(
            userFile(QStringLiteral("AppDB.mdb")),
            QStringLiteral("insert into SessionDecision (%1) values (%2)")
                .arg(names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
            values);
    }

    int asked(const char* id) {
        int count = 0;
        for (const platform::ui::PromptRequest& request : m_prompter.asked())
            count += request.id == QLatin1String(id) ? 1 : 0;
        return count;
    }

    int m_beeps = 0;
    std::vector<QString> m_shown;
    std::vector<QString> m_log;
    std::vector<UserDbResult> m_headers;
};

PromptAnswer choose(int choice) {
    return {Button::Ok, choice, {}};
}
PromptAnswer enter(const char* text) {
    return {Button::Ok, -1, QString::fromLatin1(text)};
}
PromptAnswer press(Button button) {
    return {button, -1, {}};
}

struct MatchCase {
    const char* name;
    int pdaState;
    std::function<void(MatchingTest&)> arrange;
    std::vector<std::pair<const char*, PromptAnswer>> script;
    OwnerMatch ending;
    const char* owner;
    int stateAfter;
    int direction;
    int resetAccepted;
    std::vector<QString> log;
};

// Ann Lee owns the handheld; its station string is "11" unless a case removes it.
const MatchCase kMatchCases[] = {
    {"NormalSameSyncId",
     kPdaStateNormal,
     [](MatchingTest& t) {
         t.addUserWith("Ann", "Lee", "3", kSyncId, "11");
         t.putSetup(textRecord(1020, kSyncId.toStdString()));
     },
     {},
     OwnerMatch::Matched,
     "Ann Lee",
     kPdaStateNormal,
     0,
     0,
     {}},
    {"NormalOtherSyncIdAsksAndRefusesTheSameNames",
     kPdaStateNormal,
     [](MatchingTest& t) {
         t.addUserWith("Ann", "Lee", "3", kOtherSyncId, "11");
         t.putSetup(textRecord(1020, kSyncId.toStdString()));
     },
     {{k180, choose(0)},
      {k182, enter("Ann")},
      {k182, enter("Lee")},
      {k182, enter("")},
      {k182, enter("")},
      {k149, press(Button::Ok)},
      {k180, press(Button::Cancel)}},
     OwnerMatch::OrdinaryEnding,
     "",
     kPdaStateNormal,
     0,
     0,
     {}},
    {"NormalUnknownOwnerGetsANewUser",
     kPdaStateNormal,
     [](MatchingTest& t) {
         t.addUserWith("Bob", "Ray", "3", kOtherSyncId, "11");
         t.m_handheld.setOwnerNames("Dana", "Fox");
         t.resetSetup();
         t.putSetup(ownerRecord("Dana", "Fox", "777", "Zeta"));
     },
     {{k180, choose(0)}},
     OwnerMatch::NewUser,
     "Dana Fox",
     kPdaStateNormal,
     0,
     0,
     {}},
    {"NormalUnknownOwnerCancels",
     kPdaStateNormal,
     [](MatchingTest& t) { t.m_handheld.setOwnerNames("Dana", "Fox"); },
     {{k180, press(Button::Cancel)}},
     OwnerMatch::OrdinaryEnding,
     "Dana Fox",
     kPdaStateNormal,
     0,
     0,
     {}},
    {"ResetUnknownOwnerSelectsAUser",
     kPdaStateReset,
     [](MatchingTest& t) {
         t.addUserWith("Cy", "Doe", "4", QString(), "");
         t.addUserWith("Bob", "Ray", "3", QString(), "");
         t.resetSetup();
     },
     {{k180, choose(1)}},
     OwnerMatch::Matched,
     "Bob Ray",
     kPdaStateReset,
     1,
     0,
     {}},
    {"ResetUnknownOwnerDuplicatesAUser",
     kPdaStateReset,
     [](MatchingTest& t) {
         t.addUserWith("Bob", "Ray", "3", QString(), "");
         for (const char* sub : {"EMail", "Sketch", "Memo"})
             QDir(t.userFile(QString())).mkpath(QLatin1String(sub));
         t.resetSetup();
     },
     {{k180, choose(2)}},
     OwnerMatch::Matched,
     "Ann Lee",
     kPdaStateReset,
     1,
     0,
     {}},
    {"ResetKnownUserWithSyncIdRestoresWithoutAsking",
     kPdaStateReset,
     [](MatchingTest& t) { t.addUserWith("Ann", "Lee", "3", kSyncId, "11"); },
     {},
     OwnerMatch::Matched,
     "Ann Lee",
     kPdaStateReset,
     0,
     1,
     {}},
    {"ResetKnownUserRestoreYes",
     kPdaStateReset,
     [](MatchingTest& t) { t.addUserWith("Ann", "Lee", "3", QString(), "11"); },
     {{k176, press(Button::Yes)}},
     OwnerMatch::Matched,
     "Ann Lee",
     kPdaStateReset,
     1,
     1,
     {kResetAcceptedLogText}},
    {"ResetKnownUserClearPc",
     kPdaStateReset,
     [](MatchingTest& t) { t.addUserWith("Ann", "Lee", "3", QString(), "11"); },
     {{k176, press(Button::No)}, {k179, press(Button::Ok)}},
     OwnerMatch::Matched,
     "Ann Lee",
     kPdaStateReset,
     2,
     0,
     {}},
    {"ResetKnownUserTerminated",
     kPdaStateReset,
     [](MatchingTest& t) { t.addUserWith("Ann", "Lee", "3", QString(), "11"); },
     {{k176, press(Button::No)}, {k179, press(Button::Cancel)}},
     OwnerMatch::EarlyExitLogged,
     "Ann Lee",
     kPdaStateReset,
     0,
     0,
     {SessionHost::kTerminatedByUser}},
    {"NoStateAnswerMatchesByName",
     3,
     [](MatchingTest& t) {
         t.addUserWith("Ann", "Lee", "3", kOtherSyncId, "11");
         t.putSetup(textRecord(1020, kSyncId.toStdString()));
     },
     {},
     OwnerMatch::Matched,
     "Ann Lee",
     3,
     0,
     0,
     {}},
};

void PrintTo(const MatchCase& c, std::ostream* os) {
    *os << c.name;
}

class MatchingTableTest : public MatchingTest, public ::testing::WithParamInterface<MatchCase> {};

TEST_P(MatchingTableTest, DecidesTheUserAndTheSession) {
    const MatchCase& c = GetParam();
    putSetup(textRecord(1021, "11"));
    c.arrange(*this);
    g_nPdaState = c.pdaState;
    for (const auto& [id, answer] : c.script)
        m_prompter.expect(QString::fromLatin1(id), answer);

    const OwnerMatchResult result = match();

    EXPECT_EQ(result.ending, c.ending) << m_handheld.formatCommandLog();
    if (c.ending != OwnerMatch::OrdinaryEnding) {
        EXPECT_EQ(result.owner, QString::fromLatin1(c.owner));
    }
    EXPECT_EQ(m_beeps, asked(k180) > 0 ? 1 : 0);
    EXPECT_EQ(g_nPdaState, c.stateAfter);
    EXPECT_EQ(g_nSessionDirection, c.direction);
    EXPECT_EQ(g_bResetAccepted, c.resetAccepted);
    EXPECT_EQ(m_log, c.log);
    ASSERT_EQ(m_headers.size(), 1u);
    EXPECT_EQ(m_prompter.unanswered(), 0);
    // A handheld that did not tell its state is matched by its names alone.
    if ((c.ending == OwnerMatch::Matched || c.ending == OwnerMatch::NewUser) && c.pdaState != 3) {
        // The user's databases are open and the SyncID is the same on both sides.
        ASSERT_TRUE(g_pAppDb && g_pAppDb->isOpen());
        const QString syncId = QString::fromStdString(setupText(1020));
        EXPECT_TRUE(IsWellFormedSyncId(syncId)) << syncId.toStdString();
        EXPECT_EQ(userColumn(result.owner, QStringLiteral("SyncID")), syncId);
    }
    // A direction the session decided stands beside the data before the
    // handheld hears of it, for a session cut short to be carried on.
    if (c.ending == OwnerMatch::Matched && c.direction != 0) {
        QString folder = userColumn(result.owner, QStringLiteral("Path"));
        folder.chop(1);
        const std::optional<KeptDecision> kept = keptDecision(folder);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->direction, c.direction);
        EXPECT_EQ(kept->restore, c.stateAfter == kPdaStateReset);
        EXPECT_EQ(kept->resetAccepted, c.resetAccepted == 1);
    } else if (c.ending != OwnerMatch::OrdinaryEnding) {
        EXPECT_FALSE(keptDecision());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MatchingTableTest, ::testing::ValuesIn(kMatchCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A handheld that lost its station meets its user: the desktop is to
// override it. When that cannot be kept beside the data the handheld does not
// get its station back, so the next session finds it as this one did.
TEST_F(MatchingTest, ADecisionThatCannotBeKeptIsNotToldToTheHandheld) {
    addUserWith("Ann", "Lee", "3", kSyncId, "11");
    putSetup(textRecord(1020, kSyncId.toStdString()));
    profiletest::execOn(
        userFile(QStringLiteral("AppDB.mdb")),
        QStringLiteral("create trigger RefuseDecision before insert on SessionDecision begin "
                       "select raise(abort, 'disk I/O error'); end"));
    g_nPdaState = kPdaStateNormal;

    EXPECT_EQ(match().ending, OwnerMatch::OrdinaryEnding);
    EXPECT_EQ(writesOf(1021), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(setupText(1021), "<none>");
    EXPECT_EQ(g_nSessionDirection, 0);
}

// A decision an earlier session kept and did not carry out to its end, an
// hour ago unless a case says otherwise.
const QDateTime kAnHourAgo = QDateTime::currentDateTime().addSecs(-3600);
const QString kDecidedText = kAnHourAgo.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
const QString kToPda = QStringLiteral("all records from PC will transfer to PDA");
const QString kToPc = QStringLiteral("all records from PDA will transfer to PC");
// Which answer repeats a kept decision to restore the handheld from the PC,
// or to let the handheld override the PC, and what the other one does.
const QString kRepeatedByYes =
    QStringLiteral(" Yes, the default, repeats it; No, then OK, does the opposite: ") + kToPc +
    QLatin1Char('.');
const QString kRepeatedByNo =
    QStringLiteral(" No, then OK, repeats it; Yes, the default, does the opposite: ") + kToPda +
    QLatin1Char('.');
// The same above dialog 179, which 176's No leads to.
const QString kCancelAsksAgain =
    QStringLiteral("; Cancel ends the session, and the next one asks again.");
const QString kRepeatedByOk = QStringLiteral(" OK repeats it") + kCancelAsksAgain;
const QString kOppositeByOk = QStringLiteral(" OK does the opposite: ") + kToPc + kCancelAsksAgain;
// What the log says after 176's Yes to a handheld that was not reset.
const QString kAnsweredYes = QStringLiteral("As answered, ") + kToPda;
const QString kDecidedAnHourAgo =
    QStringLiteral("An unfinished session decided on ") + kDecidedText + QStringLiteral(": ");
// The same for a restore the station check kept in place of the answer
// No, then OK, for the handheld had lost its memory.
const QString kAnswerReplacedAnHourAgo =
    QStringLiteral("In an unfinished session on ") + kDecidedText +
    QStringLiteral(", the answer No, then OK (") + kToPc +
    QStringLiteral(") was replaced by the station check: the PDA showed no station, it had lost "
                   "its memory, so ") +
    kToPda + QLatin1Char('.');

struct KeptCase {
    const char* name;
    // Direction, Restore, ResetAccepted, Station, DecisionDate,
    // AnsweredDirection; none: nothing kept.
    QVariantList kept;
    bool stationLost; // the handheld lost its station string since
    // The answers; none scripted and `unattended`: nobody can see the question.
    std::vector<std::pair<const char*, PromptAnswer>> script;
    bool unattended;
    // Said before dialog 176's own question, and in the log.
    QString said;
    OwnerMatch ending;
    int direction;
    int stateAfter;
    int resetAccepted;
    // What stays kept: as it was (`replaced` false), or this session's answer.
    KeptDecision keptAfter;
    bool replaced;
    // The log's line on the answer: after 176's Yes, or the one that says the
    // station check replaced the answer; none where neither was said.
    QString answered = {};
    // Said before dialog 179's own warning, where a person is asked it.
    QString above179 = {};
    // The handheld says it was reset, and the user never got a SyncID: 176
    // is asked before the station check, with nothing said before it.
    bool reset = false;
    // The station string the user's row holds.
    QString userStation = QStringLiteral("11");
};

const KeptCase kKeptCases[] = {
    {"ARestoreFromThePcIsAskedAgainAndTheAnswerKept",
     {1, true, true, QVariant(), kAnHourAgo},
     false,
     {{k176, press(Button::Yes)}},
     false,
     kDecidedAnHourAgo + kToPda + QLatin1Char('.') + kRepeatedByYes,
     OwnerMatch::Matched,
     1,
     kPdaStateReset,
     1,
     KeptDecision{1, true, true, {}, {}, 1},
     true,
     kAnsweredYes},
    {"ARestoreFromThePcAnsweredTheOtherWay",
     {1, true, true, QVariant(), kAnHourAgo},
     false,
     {{k176, press(Button::No)}, {k179, press(Button::Ok)}},
     false,
     kDecidedAnHourAgo + kToPda + QLatin1Char('.') + kRepeatedByYes,
     OwnerMatch::Matched,
     2,
     kPdaStateReset,
     0,
     KeptDecision{2, true, false, {}, {}, 2},
     true,
     {},
     kDecidedAnHourAgo + kToPda + QLatin1Char('.') + kOppositeByOk},
    {"TheHandheldOverridingIsAskedAgainAndTheAnswerKept",
     {2, false, false, QVariant(), kAnHourAgo},
     false,
     {{k176, press(Button::No)}, {k179, press(Button::Ok)}},
     false,
     kDecidedAnHourAgo + kToPc + QLatin1Char('.') + kRepeatedByNo,
     OwnerMatch::Matched,
     2,
     kPdaStateNormal,
     0,
     KeptDecision{2, false, false, {}, {}, 2},
     true,
     {},
     kDecidedAnHourAgo + kToPc + QLatin1Char('.') + kRepeatedByOk},
    {"AnsweredTheOtherWay",
     {2, true, false, QVariant(), kAnHourAgo},
     false,
     {{k176, press(Button::Yes)}},
     false,
     kToPc,
     OwnerMatch::Matched,
     1,
     kPdaStateReset,
     1,
     KeptDecision{1, true, true, {}, {}, 1},
     true,
     kAnsweredYes},
    {"AskedAgainAndCancelledKeepsWhatWasKept",
     {2, false, false, QVariant(), kAnHourAgo},
     false,
     {{k176, press(Button::No)}, {k179, press(Button::Cancel)}},
     false,
     kToPc,
     OwnerMatch::EarlyExitLogged,
     0,
     kPdaStateNormal,
     0,
     KeptDecision{2, false, false, {}, kAnHourAgo},
     false,
     {},
     kDecidedAnHourAgo + kToPc + QLatin1Char('.') + kRepeatedByOk},
    {"NobodyToAnswerKeepsWhatWasKept",
     {1, true, true, QVariant(), kAnHourAgo},
     false,
     {},
     true,
     kToPda,
     OwnerMatch::EarlyExitLogged,
     0,
     kPdaStateReset,
     0,
     KeptDecision{1, true, true, {}, kAnHourAgo},
     false},
    {"OneKeptWithoutItsTimeIsAskedAgain",
     {2, false, false},
     false,
     {{k176, press(Button::No)}, {k179, press(Button::Ok)}},
     false,
     QStringLiteral("An unfinished session decided: ") + kToPc + QLatin1Char('.') + kRepeatedByNo,
     OwnerMatch::Matched,
     2,
     kPdaStateNormal,
     0,
     KeptDecision{2, false, false, {}, {}, 2},
     true,
     {},
     QStringLiteral("An unfinished session decided: ") + kToPc + QLatin1Char('.') + kRepeatedByOk},
    {"ADamagedOneIsAskedAboutAndReplaced",
     {9, false, false, QVariant(), kAnHourAgo},
     false,
     {{k176, press(Button::Yes)}},
     false,
     QStringLiteral("AppDB.mdb: direction 9 is none the session knows"),
     OwnerMatch::Matched,
     1,
     kPdaStateNormal,
     1,
     KeptDecision{1, false, true, {}, {}, 1},
     true,
     kAnsweredYes},
    {"ADamagedOneNobodyAnswersStays",
     {9, false, false, QVariant(), kAnHourAgo},
     false,
     {},
     true,
     QStringLiteral("AppDB.mdb: direction 9 is none the session knows"),
     OwnerMatch::EarlyExitLogged,
     0,
     kPdaStateNormal,
     0,
     KeptDecision{9, false, false, {}, kAnHourAgo},
     false},
    // An empty direction is named as what it is, not left out.
    {"ADamagedOneNamesWhatItHolds",
     {QStringLiteral(""), false, false, QVariant(), kAnHourAgo},
     false,
     {{k176, press(Button::Yes)}},
     false,
     QStringLiteral("AppDB.mdb: direction \"\" is none the session knows"),
     OwnerMatch::Matched,
     1,
     kPdaStateNormal,
     1,
     KeptDecision{1, false, true, {}, {}, 1},
     true,
     kAnsweredYes},
    // The handheld lost its station: giving it back restores it from the PC,
    // which replaces what was kept, and that is said.
    {"ReplacedByTheSessionsOwnDecision",
     {2, false, false, QVariant(), kAnHourAgo},
     true,
     {},
     false,
     kDecidedAnHourAgo + kToPc + QStringLiteral(". It is replaced: the PDA shows no station, so ") +
         kToPda + QLatin1Char('.'),
     OwnerMatch::Matched,
     1,
     kPdaStateNormal,
     0,
     KeptDecision{1, false, false, {}, {}},
     true},
    // Kept with a station the handheld never got: what it was decided on is
    // gone, so it is not carried out, and the line says what is done instead.
    {"OneForAStationTheHandheldNeverGotIsReplaced",
     {2, false, false, QStringLiteral("12"), kAnHourAgo},
     false,
     {},
     false,
     kDecidedAnHourAgo + kToPc +
         QStringLiteral(". It is replaced: the PDA shows station 11, not the station 12 that "
                        "session was to give it, so each database is synchronised as its own "
                        "setting says."),
     OwnerMatch::Matched,
     0,
     kPdaStateNormal,
     0,
     KeptDecision{2, false, false, QStringLiteral("12"), kAnHourAgo},
     false},
    // An answer the session cannot tell is named as what it is.
    {"ADamagedAnswerIsAskedAboutAndReplaced",
     {1, true, false, QStringLiteral("11"), kAnHourAgo, 7},
     false,
     {{k176, press(Button::Yes)}},
     false,
     QStringLiteral("AppDB.mdb: its answer 7 is none the session knows"),
     OwnerMatch::Matched,
     1,
     kPdaStateNormal,
     1,
     KeptDecision{1, false, true, {}, {}, 1},
     true,
     kAnsweredYes},
    // No, then OK on a handheld that lost its memory: the station check
    // gives it its station back and restores it from the PC in place of the
    // answer, and the log says so.
    {"NoThenOkOnAHandheldThatLostItsMemoryIsReplacedByARestore",
     {},
     true,
     {{k176, press(Button::No)}, {k179, press(Button::Ok)}},
     false,
     {},
     OwnerMatch::Matched,
     1,
     kPdaStateReset,
     0,
     KeptDecision{1, true, false, {}, {}, 2},
     true,
     QStringLiteral("The answer No, then OK (") + kToPc +
         QStringLiteral(") is replaced by the station check: the PDA shows no station, it lost "
                        "its memory, so ") +
         kToPda + QLatin1Char('.'),
     {},
     true},
    // Yes on a handheld whose station the user's row never held: this PC
    // takes a station of it, and the handheld overrides the PC instead.
    {"YesOnAHandheldThisPcTakesAStationOfIsReplaced",
     {},
     false,
     {{k176, press(Button::Yes)}},
     false,
     {},
     OwnerMatch::Matched,
     2,
     kPdaStateReset,
     1,
     KeptDecision{2, true, true, {}, {}, 1},
     true,
     QStringLiteral("The answer Yes (") + kToPda +
         QStringLiteral(") is replaced by the station check: this PC takes station 12 on the "
                        "PDA, so ") +
         kToPc + QLatin1Char('.'),
     {},
     true,
     QString()},
    // That restore, cut short and asked again: the question names the
    // answer and what replaced it, and does not pass the restore off as the
    // person's.
    {"AnAnswerTheStationCheckReplacedIsNamedWhenAskedAgain",
     {1, true, false, QStringLiteral("11"), kAnHourAgo, 2},
     false,
     {{k176, press(Button::No)}, {k179, press(Button::Ok)}},
     false,
     kAnswerReplacedAnHourAgo + kRepeatedByYes,
     OwnerMatch::Matched,
     2,
     kPdaStateReset,
     0,
     KeptDecision{2, true, false, {}, {}, 2},
     true,
     {},
     kAnswerReplacedAnHourAgo + kOppositeByOk},
};

void PrintTo(const KeptCase& c, std::ostream* os) {
    *os << c.name;
}

class KeptDecisionTest : public MatchingTest, public ::testing::WithParamInterface<KeptCase> {};

TEST_P(KeptDecisionTest, IsAskedAgainAndTheAnswerReplacesIt) {
    const KeptCase& c = GetParam();
    addUserWith("Ann", "Lee", "3", c.reset ? QString() : kSyncId, c.userStation);
    if (!c.reset)
        putSetup(textRecord(1020, kSyncId.toStdString()));
    if (!c.stationLost)
        putSetup(textRecord(1021, "11"));
    keepRow(c.kept);
    for (const auto& [id, answer] : c.script)
        m_prompter.expect(QString::fromLatin1(id), answer);
    platform::ui::UnattendedPrompter nobody;
    std::optional<platform::ui::ScopedPrompter> unattended;
    if (c.unattended)
        unattended.emplace(nobody);
    ::testing::internal::CaptureStderr();
    g_nPdaState = c.reset ? kPdaStateReset : kPdaStateNormal;
    ResetSessionOutcome();
    const QDateTime started = QDateTime::currentDateTime().addSecs(-1);

    EXPECT_EQ(match().ending, c.ending);
    const QString said = QString::fromStdString(::testing::internal::GetCapturedStderr());
    EXPECT_EQ(g_nSessionDirection, c.direction);
    EXPECT_EQ(g_nPdaState, c.stateAfter);
    EXPECT_EQ(g_bResetAccepted, c.resetAccepted);
    EXPECT_EQ(m_prompter.unanswered(), 0);
    // Asked: the question says what was decided and when, or why that cannot
    // be read, and so does the log.
    const QString question = CRestoreFromPcDlg(g_nSessionDirection).Request().text;
    if (!c.script.empty()) {
        ASSERT_FALSE(m_prompter.asked().empty());
        const platform::ui::PromptRequest& asked = m_prompter.asked().front();
        EXPECT_EQ(asked.id, QString::fromLatin1(k176));
        EXPECT_TRUE(asked.text.endsWith(question)) << asked.text.toStdString();
        EXPECT_TRUE(asked.text.contains(c.said)) << asked.text.toStdString();
    } else if (c.unattended) {
        // Where nobody answers, the question that waits is the session's outcome.
        EXPECT_TRUE(said.contains(c.said)) << said.toStdString();
        EXPECT_EQ(g_sessionOutcome.status, SessionStatus::Unfinished);
        EXPECT_TRUE(g_sessionOutcome.reason.contains(c.said))
            << g_sessionOutcome.reason.toStdString();
        EXPECT_TRUE(g_sessionOutcome.reason.contains(question))
            << g_sessionOutcome.reason.toStdString();
    } else {
        EXPECT_TRUE(m_prompter.asked().empty());
        // Not carried out and not asked about: said on the error output too.
        EXPECT_TRUE(said.contains(c.said)) << said.toStdString();
    }
    // Dialog 179 stands under what was decided and what its own buttons do,
    // where something was.
    const QString warning = QStringLiteral("Warning: All records in PC will be deteled!");
    bool asked179 = false;
    for (const platform::ui::PromptRequest& asked : m_prompter.asked()) {
        if (asked.id == QString::fromLatin1(k179)) {
            asked179 = true;
            EXPECT_EQ(asked.text, c.above179.isEmpty()
                                      ? warning
                                      : c.above179 + QStringLiteral("\n\n") + warning);
        }
    }
    EXPECT_EQ(asked179, std::any_of(c.script.begin(), c.script.end(), [](const auto& step) {
                  return QLatin1String(step.first) == QLatin1String(k179);
              }));
    // A handheld in its normal state was not reset, whatever the answer.
    for (const QString& line : m_log)
        EXPECT_FALSE(!c.reset && line.startsWith(QStringLiteral("PDA has been reset")))
            << line.toStdString();
    EXPECT_EQ(std::count(m_log.begin(), m_log.end(), c.answered), c.answered.isEmpty() ? 0 : 1);
    const QString logged = c.said.isEmpty() ? QStringLiteral("unfinished session") : c.said;
    EXPECT_EQ(std::any_of(m_log.begin(), m_log.end(),
                          [&logged](const QString& line) { return line.contains(logged); }),
              !c.said.isEmpty())
        << logged.toStdString();
    // Dropped only by the session that carries it out to its end.
    const std::optional<KeptDecision> kept = keptDecision();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->direction, c.keptAfter.direction);
    EXPECT_EQ(kept->restore, c.keptAfter.restore);
    EXPECT_EQ(kept->resetAccepted, c.keptAfter.resetAccepted);
    EXPECT_EQ(kept->answered, c.keptAfter.answered);
    if (c.replaced)
        EXPECT_GE(kept->decided, started);
    else
        EXPECT_EQ(kept->decided.toString(), c.keptAfter.decided.toString());
}

INSTANTIATE_TEST_SUITE_P(Cases, KeptDecisionTest, ::testing::ValuesIn(kKeptCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A user's AppDB.mdb from before the time, or the answer, was kept beside a
// decision: what it holds is asked about, and the answer is kept with its
// time.
struct OlderTable {
    const char* name;
    const char* laterColumns; // the columns it has beyond the first four
    QVariantList kept;
    QString decided; // how the question says what was decided
};

const OlderTable kOlderTables[] = {
    {"WithoutItsTime", "", {2, false, false}, QStringLiteral("An unfinished session decided: ")},
    {"WithoutTheAnswer",
     ", DecisionDate DATETIME TEXT COLLATE NOCASE",
     {2, false, false, QVariant(), kAnHourAgo},
     kDecidedAnHourAgo},
};

void PrintTo(const OlderTable& t, std::ostream* os) {
    *os << t.name;
}

class OlderDecisionTable : public MatchingTest, public ::testing::WithParamInterface<OlderTable> {};

TEST_P(OlderDecisionTable, ItsKeptDecisionIsAskedAboutAndReplaced) {
    addUserWith("Ann", "Lee", "3", kSyncId, "11");
    putSetup(textRecord(1020, kSyncId.toStdString()));
    putSetup(textRecord(1021, "11"));
    const QString appDb = userFile(QStringLiteral("AppDB.mdb"));
    profiletest::execOn(appDb, QStringLiteral("drop table SessionDecision"));
    profiletest::execOn(appDb,
                        QStringLiteral("create table SessionDecision (Direction INTEGER NOT NULL, "
                                       "Restore YESNO INTEGER NOT NULL DEFAULT 0, ResetAccepted "
                                       "YESNO INTEGER NOT NULL DEFAULT 0, Station TEXT COLLATE "
                                       "NOCASE%1)")
                            .arg(QLatin1String(GetParam().laterColumns)));
    keepRow(GetParam().kept);
    m_prompter.expect(QString::fromLatin1(k176), Button::Yes);
    const QDateTime started = QDateTime::currentDateTime().addSecs(-1);

    EXPECT_EQ(match().ending, OwnerMatch::Matched);
    EXPECT_EQ(g_nSessionDirection, 1);
    ASSERT_FALSE(m_prompter.asked().empty());
    // Asked about as what it is: a decision of that session's own.
    EXPECT_TRUE(m_prompter.asked().front().text.contains(GetParam().decided + kToPc +
                                                         QLatin1Char('.') + kRepeatedByNo))
        << m_prompter.asked().front().text.toStdString();
    const std::optional<KeptDecision> kept = keptDecision();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->direction, 1);
    EXPECT_GE(kept->decided, started);
    EXPECT_EQ(kept->answered, 1);
}

INSTANTIATE_TEST_SUITE_P(Shapes, OlderDecisionTable, ::testing::ValuesIn(kOlderTables),
                         [](const auto& info) { return std::string(info.param.name); });

// This PC took station 2 from a handheld another PC had given "11", and the
// session was cut before the handheld heard of it. The handheld met next has
// been reset since: it shows none of what that decision was made on, and
// letting it override the PC would empty the user's databases.
TEST_F(MatchingTest, AKeptDecisionTheHandheldNeverHeardOfIsNotCarriedOutOnIt) {
    addUserWith("Ann", "Lee", "3", kSyncId, "");
    keepRow({2, false, false, QStringLiteral("12")});
    resetSetup();
    g_nPdaState = kPdaStateReset;
    ::testing::internal::CaptureStderr();

    EXPECT_EQ(match().ending, OwnerMatch::Matched);
    EXPECT_NE(g_nSessionDirection, 2);
    EXPECT_EQ(g_nPdaState, kPdaStateReset);
    EXPECT_EQ(g_bResetAccepted, 1);
    EXPECT_TRUE(m_prompter.asked().empty());
    const QString line = QStringLiteral(
        "An unfinished session decided: all records from PDA will transfer to PC. It is "
        "replaced: the PDA shows no station, not the station 12 that session was to give it, so "
        "each database is synchronised as its own setting says.");
    EXPECT_EQ(m_log, std::vector<QString>{line});
    EXPECT_TRUE(QString::fromStdString(::testing::internal::GetCapturedStderr()).contains(line));
}

TEST_F(MatchingTest, MatchedUserWithTheSameSyncIdIsNotWrittenTo) {
    addUserWith("Ann", "Lee", "3", kSyncId, "11");
    putSetup(textRecord(1020, kSyncId.toStdString()));
    putSetup(textRecord(1021, "11"));
    ASSERT_EQ(match().ending, OwnerMatch::Matched);
    EXPECT_EQ(writesOf(1020), 0);
    EXPECT_EQ(writesOf(1021), 0);
    EXPECT_EQ(g_nStation, 1);
}

// The dialog offers what the handheld's state allows: only a new user on a
// handheld in the normal state, the users by first, then last name after a
// reset, under the label "Existing User:".
TEST_F(MatchingTest, DialogOffersExistingUsersOnlyAfterAReset) {
    addUserWith("Cy", "Doe", "4", QString(), "");
    addUserWith("Bob", "Ray", "3", QString(), "");
    addUserWith("Bob", "Ash", "5", QString(), "");
    const struct {
        int state;
        int nameInUse;
        QStringList choices;
    } cases[] = {
        {kPdaStateNormal, 0, {QStringLiteral("Create a new user [New User]")}},
        {kPdaStateReset, 1, {QStringLiteral("Create a new user [New User]")}},
        {kPdaStateReset,
         0,
         {QStringLiteral("Create a new user [New User]"),
          QStringLiteral("Select from existing user: Bob Ash"),
          QStringLiteral("Select from existing user: Bob Ray"),
          QStringLiteral("Select from existing user: Cy Doe"),
          QStringLiteral("Duplicate from existing user: Bob Ash"),
          QStringLiteral("Duplicate from existing user: Bob Ray"),
          QStringLiteral("Duplicate from existing user: Cy Doe")}},
    };
    for (const auto& c : cases) {
        g_nPdaState = c.state;
        CUserNotFoundDlg dialog;
        dialog.m_bNameInUse = c.nameInUse;
        dialog.LoadUserList();
        const platform::ui::PromptRequest request = dialog.Request();
        EXPECT_EQ(request.choices, c.choices);
        EXPECT_EQ(request.selected, 0);
        const QString label = c.choices.size() > 1 ? QStringLiteral("\nExisting User:") : QString();
        EXPECT_EQ(request.text, (c.nameInUse ? kNameInUseText : kUserNotFoundText) +
                                    QStringLiteral("\n[") + kUserNameNotSetText + QLatin1Char(']') +
                                    label);
    }
}

// The owner's names are another handheld's user's: creating asks for the
// names with the owner's filled in, and keeping them is refused.
TEST_F(MatchingTest, NameInUseAsksForOtherNames) {
    addUserWith("Ann", "Lee", "3", kOtherSyncId, "11");
    putSetup(textRecord(1020, kSyncId.toStdString()));
    m_prompter.expect(QString::fromLatin1(k180), choose(0))
        .expect(QString::fromLatin1(k182), enter("Ann"))
        .expect(QString::fromLatin1(k182), enter("Lee"))
        .expect(QString::fromLatin1(k182), enter(""))
        .expect(QString::fromLatin1(k182), enter(""))
        .expect(QString::fromLatin1(k149), Button::Ok)
        .expect(QString::fromLatin1(k180), choose(0))
        .expect(QString::fromLatin1(k182), enter("Ann"))
        .expect(QString::fromLatin1(k182), enter("Lea"))
        .expect(QString::fromLatin1(k182), enter(""))
        .expect(QString::fromLatin1(k182), enter(""));

    const OwnerMatchResult result = match();

    ASSERT_EQ(result.ending, OwnerMatch::NewUser);
    EXPECT_EQ(result.owner, QStringLiteral("Ann Lea"));
    const auto& asked = m_prompter.asked();
    EXPECT_EQ(asked[0].text, kNameInUseText + QStringLiteral("\n[Ann Lee]"));
    EXPECT_EQ(asked[0].choices, QStringList{QStringLiteral("Create a new user [New User]")});
    EXPECT_EQ(asked[1].initialText, QStringLiteral("Ann"));
    EXPECT_EQ(asked[2].initialText, QStringLiteral("Lee"));
    EXPECT_EQ(asked[5].text, kUserExistsText + QStringLiteral("\nAnn Lee"));
    EXPECT_EQ(asked[7].initialText, QString()) << "the refused names were emptied";
    EXPECT_EQ(userColumn(QStringLiteral("Ann Lee"), QStringLiteral("SyncID")), kOtherSyncId);
    EXPECT_EQ(userColumn(QStringLiteral("Ann Lea"), QStringLiteral("SyncID")), kSyncId);
}

// Names that differ from a user's only in letter case are that user's: a new
// user of them is refused, naming the user, and nothing of it is made.
TEST_F(MatchingTest, NamesDifferingOnlyInCaseAreRefusedNamingTheUser) {
    addUserWith("Ann", "Lee", "3", kOtherSyncId, "11");
    putSetup(textRecord(1020, kSyncId.toStdString()));
    m_prompter.expect(QString::fromLatin1(k180), choose(0))
        .expect(QString::fromLatin1(k182), enter("ann"))
        .expect(QString::fromLatin1(k182), enter("lee"))
        .expect(QString::fromLatin1(k182), enter(""))
        .expect(QString::fromLatin1(k182), enter(""))
        .expect(QString::fromLatin1(k149), Button::Ok)
        .expect(QString::fromLatin1(k180), press(Button::Cancel));

    EXPECT_EQ(match().ending, OwnerMatch::OrdinaryEnding);
    EXPECT_EQ(m_prompter.asked()[5].text, kUserExistsText + QStringLiteral("\nAnn Lee"));
    EXPECT_EQ(userColumn(QStringLiteral("Ann Lee"), QStringLiteral("SyncID")), kOtherSyncId);
    EXPECT_FALSE(QFile::exists(programFile(QStringLiteral("1"))));
    EXPECT_EQ(setupRecordOf(1004), nullptr) << "no owner record for a refused user";
}

// Clearing the PC's bookkeeping after a reset, and taking station 2, reset
// the mailbox's counters and next id with the others: not while the mailer
// writes them. While it keeps the user's mail lock the session ends before
// either, nothing changed on either side, and says who has the mail.
TEST_F(MatchingTest, TheMailboxsBookkeepingWaitsForTheMailer) {
    const struct {
        const char* name;
        int state;
        const char* syncId;
        const char* station;
        std::vector<std::pair<const char*, PromptAnswer>> script;
    } cases[] = {
        {"clearing after a reset", kPdaStateReset, "", "11", {{k176, press(Button::No)}}},
        {"taking station 2", kPdaStateNormal, "ABCDEFGHIJKLMNOPQRST", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshProgramFolder();
        resetSetup();
        m_log.clear();
        addUserWith("Ann", "Lee", "3", QString::fromLatin1(c.syncId),
                    QString::fromLatin1(c.station));
        if (*c.syncId)
            putSetup(textRecord(1020, c.syncId));
        putSetup(textRecord(1021, "11"));
        g_nPdaState = c.state;
        for (const auto& [id, answer] : c.script)
            m_prompter.expect(QString::fromLatin1(id), answer);
        platform::instance::FolderLock mailer(platform::instance::kMailLock,
                                              QStringLiteral("Mailrune"));
        ASSERT_TRUE(mailer.tryTake(userFile(QString())));
        const auto marks = [this] {
            QStringList rows;
            platform::db::Database appDb =
                platform::db::openDatabase(userFile(QStringLiteral("AppDB.mdb")));
            for (platform::db::Recordset r = appDb.openRecordset(
                     platform::db::RecordsetType::Snapshot,
                     QStringLiteral("select DatabaseName, LastPC, NewPC, EmailNewPCSent, "
                                    "LastDate from ApplicationDB order by rowid"));
                 !r.isEof(); r.moveNext()) {
                QStringList row;
                for (int i = 0; i < 5; ++i)
                    row << r.value(i).toString();
                rows << row.join(QLatin1Char('|'));
            }
            return rows;
        };
        const QStringList marksBefore = marks();
        ResetSessionOutcome();

        EXPECT_EQ(match().ending, OwnerMatch::OrdinaryEnding);
        EXPECT_EQ(asked(k179), 0);
        EXPECT_EQ(m_prompter.unanswered(), 0);
        EXPECT_EQ(m_log, (std::vector<QString>{QStringLiteral(
                             "Mailrune is exchanging this user's mail; the session ends without "
                             "changing this user's records; synchronise again when it has "
                             "finished.")}));
        EXPECT_EQ(g_sessionOutcome.status, SessionStatus::Unfinished);
        EXPECT_EQ(g_sessionOutcome.reason,
                  QStringLiteral("Mailrune is exchanging this user's mail"));
        EXPECT_EQ(setupText(1021), "11");
        EXPECT_EQ(writesOf(1021), 0);
        CloseSessionDatabases();
        EXPECT_EQ(marks(), marksBefore);
    }
}

TEST_F(MatchingTest, OwnerNamesNotReadEndTheSession) {
    expectNoAnswer();
    m_handheld.injectFault(sim::Command::GetOwnerNames, sim::Fault::silence());
    m_prompter.expect(QString::fromLatin1(k149), Button::Ok);
    EXPECT_EQ(match().ending, OwnerMatch::OrdinaryEnding);
    EXPECT_EQ(m_prompter.asked()[0].text, kOwnerNamesUnreadText);
    EXPECT_TRUE(m_headers.empty());
}

// Without its setup database the handheld's SyncID is unknown: nothing is
// decided from it, nothing written, and the session ends as a link problem.
TEST_F(MatchingTest, UnreadableSyncIdEndsTheSessionWithoutWriting) {
    addUserWith("Ann", "Lee", "3", kOtherSyncId, "11");
    m_handheld.clearDatabases();
    EXPECT_EQ(match().ending, OwnerMatch::OrdinaryEnding);
    EXPECT_EQ(userColumn(QStringLiteral("Ann Lee"), QStringLiteral("SyncID")), kOtherSyncId);
    EXPECT_TRUE(m_prompter.asked().empty());
}

// The driver reads the SyncID through the session's reader: an unknown one
// ends the session like a lost link.
TEST_F(MatchingTest, SessionReaderEndsTheSessionOnAnUnknownSyncId) {
    putSetup(textRecord(1020, kSyncId.toStdString() + "XY"));
    EXPECT_EQ(ReadPdaSyncIdForSession(), kSyncId);
    EXPECT_EQ(g_bSessionAlive, 1);
    m_handheld.clearDatabases();
    EXPECT_EQ(ReadPdaSyncIdForSession(), QString());
    EXPECT_EQ(g_bSessionAlive, 0);
}

// The decision alone, after the driver opened the databases: the names come
// back as dialog 180 left them.
TEST_F(MatchingTest, DecideOwnerReturnsTheChosenNames) {
    addUserWith("Bob", "Ray", "3", QString(), "");
    g_nPdaState = kPdaStateReset;
    m_prompter.expect(QString::fromLatin1(k180), choose(1));
    QString first = QStringLiteral("Ann");
    QString last = QStringLiteral("Lee");
    const UserDbResult opened = OpenUserDatabases(first, last, m_workspace, m_prompter);
    ASSERT_EQ(opened, UserDbResult::NoSuchUser);
    EXPECT_EQ(DecideOwner(m_workspace, first, last, opened, {}, m_prompter), OwnerMatch::Matched);
    EXPECT_EQ(first + QLatin1Char(' ') + last, QStringLiteral("Bob Ray"));
    EXPECT_EQ(g_nSessionDirection, 1);
    EXPECT_EQ(g_strUserFolder, programFolder() + QStringLiteral("/3/"));
}

// Done when: a simulated handheld is matched to its existing user.
TEST_F(MatchingTest, MatchesTheHandheldToItsExistingUser) {
    addUserWith("Ann", "Lee", "3", kSyncId, "11");
    putSetup(textRecord(1020, kSyncId.toStdString() + "EXTRA")); // cut to 20
    putSetup(textRecord(1021, "11"));

    const OwnerMatchResult result = match();

    EXPECT_EQ(result.ending, OwnerMatch::Matched);
    EXPECT_EQ(result.owner, QStringLiteral("Ann Lee"));
    EXPECT_EQ(g_strSyncId, kSyncId);
    EXPECT_EQ(m_shown, (std::vector<QString>{QStringLiteral("Ann Lee")}));
    EXPECT_EQ(m_headers, (std::vector<UserDbResult>{UserDbResult::Opened}));
    EXPECT_EQ(g_strUserFolder, programFolder() + QStringLiteral("/3/"));
    for (const auto* db : {&g_pCurrentDb, &g_pAppDb, &g_pArchiveDb, &g_pRecycleDb})
        EXPECT_TRUE(*db && (*db)->isOpen());
    EXPECT_TRUE(m_prompter.asked().empty());
}

// Done when: an unknown owner gets a new user with its folder tree, databases,
// UserData row and owner record.
TEST_F(MatchingTest, CreatesANewUserForAnUnknownOwner) {
    addUserWith("Ann", "Lee", "3", kOtherSyncId, "11");
    m_handheld.setOwnerNames("Dana", "Fox");
    putSetup(ownerRecord("Dana", "Fox", "555-0199", "Fox & Co"));
    putSetup(textRecord(1021, "11"));
    m_prompter.expect(QString::fromLatin1(k180), choose(0));

    const OwnerMatchResult result = match();

    ASSERT_EQ(result.ending, OwnerMatch::NewUser) << m_handheld.formatCommandLog();
    EXPECT_EQ(result.owner, QStringLiteral("Dana Fox"));
    EXPECT_EQ(m_prompter.asked()[0].text, kUserNotFoundText + QStringLiteral("\n[Dana Fox]"));
    EXPECT_EQ(m_shown,
              (std::vector<QString>{QStringLiteral("Dana Fox"), QStringLiteral("Dana Fox")}));
    EXPECT_EQ(m_headers, (std::vector<UserDbResult>{UserDbResult::NoSuchUser}));

    const QString folder = QStringLiteral("1");
    for (const char* sub : kUserSubfolders)
        EXPECT_TRUE(QFileInfo(userFile(QString::fromLatin1(sub), folder)).isDir()) << sub;
    for (const QString* file : {&kCurrentFile, &kArchiveFile, &kRecycleFile, &kAppDbFile})
        EXPECT_TRUE(QFile::exists(userFile(*file, folder))) << file->toStdString();
    EXPECT_EQ(g_strUserFolder, programFolder() + QStringLiteral("/1/"));
    EXPECT_TRUE(g_pCurrentDb && g_pCurrentDb->isOpen());

    const QString name = QStringLiteral("Dana Fox");
    EXPECT_EQ(userColumn(name, QStringLiteral("Path")), QStringLiteral("1\\"));
    EXPECT_EQ(userColumn(name, QStringLiteral("Tel")), QStringLiteral("555-0199"));
    EXPECT_EQ(userColumn(name, QStringLiteral("Company")), QStringLiteral("Fox & Co"));
    const QString syncId = userColumn(name, QStringLiteral("SyncID"));
    EXPECT_TRUE(IsWellFormedSyncId(syncId));
    EXPECT_EQ(setupText(1020), syncId.toStdString());
    // The handheld has station "11" from this PC's predecessor: this PC takes station 2.
    EXPECT_EQ(userColumn(name, QStringLiteral("StationNo")), QStringLiteral("12"));
    EXPECT_EQ(setupText(1021), "12");
    EXPECT_EQ(g_nStation, 2);
    EXPECT_EQ(g_nSessionDirection, 2);

    const sim::SimRecord* owner = setupRecordOf(1004);
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner->fields,
              (std::vector<Bytes>{Bytes{4}, bytesOf("Dana", true), bytesOf("Fox", true),
                                  bytesOf("555-0199", true), bytesOf("Fox & Co", true)}));
}

} // namespace
} // namespace ownertest

int main(int argc, char** argv) {
    return ownertest::runTests(argc, argv);
}
