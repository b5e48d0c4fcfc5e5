// Every program with a person in front that enters a user's folder through
// the gate tells that person, once, in a box, that a restore a kill had cut
// short was finished on the way in and where the replaced folder went; and
// it goes on with what it came to do. (The session and the mail run tell it
// in their own output: their own tests.)

#include "dock/handfitter/InstallQueueDlg.h"
#include "dock/unitprefs/UnitprefsDlg.h"
#include "platform/instance/RecoveryTeller.h"
#include "platform/syncsettings/SyncSettings.h"
#include "tests/CutShortRestore.h"
#include "tests/dock/DockFixture.h"
#include "tools/progloader/Progloader.h"
#include "tools/tracereader/TraceLog.h"

#include <functional>
#include <ostream>

namespace {

using namespace docktest;
namespace ui = platform::ui;

struct ProgramCase {
    const char* name;
    // Enters the user "1" as the program does; false when it did not get in.
    std::function<bool(DockTest& test, ui::Prompter& prompter, ScriptedChooser& chooser)> enter;
};

void PrintTo(const ProgramCase& c, std::ostream* out) {
    *out << c.name;
}

class RestoreToldTest : public DockTest, public ::testing::WithParamInterface<ProgramCase> {
protected:
    void SetUp() override {
        DockTest::SetUp();
        ASSERT_TRUE(m_home.isValid());
        m_oldDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.path()));
        ASSERT_TRUE(platform::files::writeFile(file("1/sync.log"), "Pi-Vane  1.0\r\n"));
    }
    void TearDown() override { qputenv("XDG_DATA_HOME", m_oldDataHome); }

    QTemporaryDir m_home;
    QByteArray m_oldDataHome;
};

TEST_P(RestoreToldTest, ACutShortRestoreIsToldOnceInABoxAndTheProgramGoesOn) {
    kavritest::cutShortRestore(root(), QStringLiteral("1"), kUser);
    ASSERT_FALSE(HasFatalFailure());
    const ui::ScopedPrompter installed(m_prompter);
    m_prompter.answer(ui::Button::Ok);

    EXPECT_TRUE(GetParam().enter(*this, m_prompter, m_chooser));

    ASSERT_EQ(m_prompter.asked().size(), 1u);
    EXPECT_EQ(m_prompter.asked()[0].caption, platform::instance::kRecoveryCaption);
    EXPECT_EQ(m_prompter.asked()[0].text,
              kavritest::finishedRestoreText(root(), QStringLiteral("1")));
    EXPECT_FALSE(platform::instance::restoreUnfinished(root(), QStringLiteral("1")));
    EXPECT_TRUE(QFileInfo::exists(m_home.filePath(QStringLiteral("Trash/files/1.restoring"))));
}

const ProgramCase kPrograms[] = {
    {"Unitprefs",
     [](DockTest& t, ui::Prompter& prompter, ScriptedChooser&) {
         CUnitprefsDlg dlg(kUser, prompter);
         return dlg.OnInitDialog(t.root());
     }},
    {"Handfitter",
     [](DockTest& t, ui::Prompter& prompter, ScriptedChooser& chooser) {
         CInstallQueueDlg dlg(t.root(), QStringLiteral("1\\"), prompter, chooser);
         return dlg.OnInitDialog();
     }},
    {"SyncSettingsEditor",
     [](DockTest& t, ui::Prompter&, ScriptedChooser&) {
         platform::syncsettings::SyncSettingsEditor editor;
         QString error;
         const bool loaded = editor.load(kUser, t.root(), QStringLiteral("1\\"), &error);
         EXPECT_TRUE(error.isEmpty()) << error.toStdString();
         return loaded && editor.hasDatabase();
     }},
    {"Progloader",
     [](DockTest& t, ui::Prompter&, ScriptedChooser&) {
         const progloader::InstallOutcome queued =
             progloader::InstallPackage(t.root(), kUser, "a package", false);
         EXPECT_TRUE(queued.ok) << queued.message.toStdString();
         return queued.ok && QFileInfo::exists(t.file("1/Acc/Tessmaze.app"));
     }},
    {"Tracereader",
     [](DockTest& t, ui::Prompter&, ScriptedChooser&) {
         const tracereader::TraceLog log = tracereader::LoadTraceLog(t.root(), kUser);
         QString refusal;
         const bool deleted = tracereader::DeleteTraceLog(log, &refusal);
         EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
         return deleted && !QFileInfo::exists(t.file("1/sync.log"));
     }},
};

INSTANTIATE_TEST_SUITE_P(Programs, RestoreToldTest, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
