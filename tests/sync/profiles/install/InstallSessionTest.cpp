// Whole sessions against the simulated handheld: a queued application and a
// queued database are installed and the handheld's system data backed up, or
// after a reset the system data goes back first.

#include "InstallFiles.h"
#include "sync/profiles/JotData.h"
#include "tests/sync/session/SessionFixture.h"

namespace {

using namespace sessiontest;
using installtest::encodeFields;
using installtest::makeKvb;
using installtest::makePackage;

// Builds a database with a single record, whose id matters to the tests: the backup names its file
// after it, 1001 giving 1001.mac.
sim::SimDatabase jotDatabase(const char* name, quint32 id, std::vector<QByteArray> fields) {
    sim::SimDatabase db;
    db.name = name;
    sim::SimRecord record;
    record.id = id;
    for (const QByteArray& field : fields)
        record.fields.emplace_back(field.begin(), field.end());
    db.records.push_back(record);
    return db;
}

class InstallSessionTest : public SessionTest {
protected:
    // The steps of this folder as the program wires them; the other steps
    // are left out so that only these touch the handheld.
    static SessionSteps installSteps() {
        // The program's wiring fills a full set, from which four steps are copied into an empty
        // one. A step added to the install work must be copied here too, or these sessions run
        // without it.
        SessionSteps wired;
        WireSessionSteps(wired);
        SessionSteps steps;
        steps.backupJotDatabases = wired.backupJotDatabases;
        steps.restoreJotDatabases = wired.restoreJotDatabases;
        steps.installDatabases = wired.installDatabases;
        steps.installApplications = wired.installApplications;
        return steps;
    }
    void writeAcc(const QString& name, const QByteArray& bytes) {
        ASSERT_TRUE(QDir(programFile(QString())).mkpath(QStringLiteral("3/Acc")));
        ASSERT_TRUE(platform::files::writeFile(userFile(QStringLiteral("Acc/") + name), bytes));
    }
    // A missing file reads as empty, which differs from the encoded fields the tests expect.
    QByteArray readUser(const QString& name) const {
        return platform::files::readFile(userFile(name)).value_or(QByteArray());
    }
};

TEST_F(InstallSessionTest, QueuedApplicationAndDatabaseAreInstalledAndTheSystemBackedUp) {
    // An unset step converts to false, so missing wiring stops the test here with a clear message
    // and not later with an empty handheld.
    ASSERT_TRUE(installSteps().installApplications) << "the install steps are not wired";
    const SessionStepsOverride steps(installSteps());
    // The general value is set first and the two rows get theirs afterwards; the other way round
    // they would be overwritten.
    setAllOptions(0);
    onAppDb(
        QStringLiteral("update ApplicationDB set SyncOption = 2 where DatabaseName = 'System'"));
    onAppDb(
        QStringLiteral("update ApplicationDB set SyncOption = 1 where DatabaseName = 'Install'"));
    m_handheld.addDatabase(jotDatabase("jotmacrodb", 1001, {"m1", "macro"}));
    m_handheld.addDatabase(jotDatabase("jottrainerdb", 1002, {"t", "r", "ainer"}));
    writeAcc(QStringLiteral("Chess.app"), makePackage("Chess", 60, 3000));
    // One record has id 0 and the other id 7, so the session has both a new and an already
    // numbered record to install.
    writeAcc(QStringLiteral("Travel.kvb"),
             makeKvb("Travel Database", {{0, {"Paris"}}, {7, {"Rome", "x"}}}));

    ASSERT_TRUE(runSession()) << commandLog();

    const std::vector<sim::SimApplication> apps = m_handheld.applications();
    ASSERT_EQ(apps.size(), 1u) << commandLog();
    EXPECT_EQ(apps[0].name, "Chess");
    const std::optional<sim::SimDatabase> travel = m_handheld.database("Travel Database");
    ASSERT_TRUE(travel) << commandLog();
    EXPECT_EQ(travel->records.size(), 2u);
    EXPECT_TRUE(platform::files::isFile(userFile(QStringLiteral("Acc/Chess.apo"))));
    EXPECT_TRUE(platform::files::isFile(userFile(QStringLiteral("Acc/Travel.kvo"))));
    EXPECT_EQ(readUser(QStringLiteral("Vox/1001.mac")), encodeFields({"m1", "macro"}));
    EXPECT_EQ(readUser(QStringLiteral("Vox/1002.tra")), encodeFields({"t", "r", "ainer"}));
    // Neither database above has a record 1000, so this file does not come from the records seeded
    // here; just its presence is checked.
    EXPECT_TRUE(platform::files::isFile(userFile(QStringLiteral("Vox/1000.sup"))));

    // Databases, then applications, then the System step at the end.
    const std::vector<std::string> names = commandNames();
    // Gives the position of the first command with that name. A name that was not served gives
    // names.size(), which is beyond each real position, so a comparison fails when its left-hand
    // command is missing.
    const auto at = [&](const std::string& name) {
        return std::find(names.begin(), names.end(), name) - names.begin();
    };
    EXPECT_LT(at("CreateDatabase"), at("InstallApplication"));
    EXPECT_LT(at("InstallApplication"), at("BeginSystemTransfer"));
    EXPECT_TRUE(m_log.contains(QStringLiteral("Install database Travel Database OK ")));
    EXPECT_TRUE(m_log.contains(QStringLiteral("Chess OK")));
    EXPECT_TRUE(m_log.contains(QStringLiteral("System OK")));
    EXPECT_TRUE(sentClosingBytes());
}

// Works dialog 196: selects every package offered, and notes whether the
// port was closed meanwhile.
class SelectAllPrompter : public AppSelectPrompter {
public:
    int Run(CAppSelectDlg& dialog) override {
        ++shown;
        // Noted before anything is selected, while the dialog is up. A null port counts as closed.
        portOpenWhileShown = g_pComPort && g_pComPort->IsOpen();
        dialog.OnSelectAll();
        return dialog.OnOK();
    }
    int shown = 0;
    // Starts as true so that the test's EXPECT_FALSE fails if the dialog was not shown.
    bool portOpenWhileShown = true;
};

// The PC's copy wins after a reset: the macro record on the handheld is replaced by the one from
// the Vox folder, and the package already kept as .apo is offered and installed again.
TEST_F(InstallSessionTest, AResetHandheldGetsItsSystemDataAndItsApplicationsBack) {
    const SessionStepsOverride steps(installSteps());
    const ConduitModesOverride noConduits(ConduitModeTable{});
    SelectAllPrompter appSelect;
    const ScopedAppSelectPrompter scopedAppSelect(appSelect);
    m_handheld.setState(sim::PdaState::Reset);
    m_prompter.expect(QStringLiteral("dialog-176"), platform::ui::Button::Yes);
    // Ids 1500 and 1501 differ from the 1001 kept on the PC, so the checks can tell restored data
    // from data that was left alone.
    m_handheld.addDatabase(jotDatabase("jotmacrodb", 1500, {"lost", "soon"}));
    m_handheld.addDatabase(jotDatabase("jottrainerdb", 1501, {"a", "b", "c"}));
    ASSERT_TRUE(platform::files::writeFile(userFile(QStringLiteral("Vox/1001.mac")),
                                           encodeFields({"kept", "macro"})));
    writeAcc(QStringLiteral("Chess.apo"), makePackage("Chess"));

    ASSERT_TRUE(runSession()) << commandLog();

    const std::optional<sim::SimDatabase> macros = m_handheld.database("jotmacrodb");
    ASSERT_TRUE(macros);
    ASSERT_EQ(macros->records.size(), 1u) << commandLog();
    EXPECT_EQ(macros->records[0].id, 1001u);
    // The next id must follow the restored record, 1001 + 1 = 1002, so that a new macro does not
    // take an id already in use.
    EXPECT_EQ(macros->nextId, std::optional<std::uint32_t>(1002));
    // The test wrote no .tra file, so restoring leaves this database empty; record 1501 must not
    // survive.
    EXPECT_TRUE(m_handheld.database("jottrainerdb")->records.empty());
    EXPECT_EQ(appSelect.shown, 1);
    EXPECT_FALSE(appSelect.portOpenWhileShown);
    const std::vector<sim::SimApplication> apps = m_handheld.applications();
    ASSERT_EQ(apps.size(), 1u) << commandLog();
    EXPECT_EQ(apps[0].name, "Chess");
    // Installing from an .apo leaves it under the same name, available for another reset.
    EXPECT_TRUE(platform::files::isFile(userFile(QStringLiteral("Acc/Chess.apo"))));
    // The System step runs before the applications, once.
    EXPECT_EQ(countCommand("BeginSystemTransfer"), 1) << commandLog();
    const std::vector<std::string> names = commandNames();
    EXPECT_LT(std::find(names.begin(), names.end(), "BeginSystemTransfer"),
              std::find(names.begin(), names.end(), "InstallApplication"));
    EXPECT_TRUE(m_log.contains(QStringLiteral("System OK")));
    EXPECT_TRUE(m_log.contains(QStringLiteral("Chess OK")));
    EXPECT_TRUE(sentClosingBytes());
}

} // namespace

PIVANE_SESSION_TEST_MAIN
