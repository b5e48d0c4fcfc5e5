// The launch bar's window offscreen, for what its start-up does with a user
// manager that cannot read the profile.

#include "dock/dockstrip/ui/DockstripDlg.h"
#include "dock/rosterkeep/Rosterkeep.h"
#include "platform/files/Files.h"
#include "platform/settings/Settings.h"
#include "platform/ui/ScriptedPrompter.h"
#include "platform/ui/Unattended.h"
#include "tests/dock/DockFixture.h"
#include "tests/dock/dockstrip/BarStubs.h"
#include "tests/dock/dockstrip/WidgetApp.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

using namespace dockstrip;
using namespace bartest;
namespace bus = platform::bus;
namespace settings = platform::settings;
namespace ui = platform::ui;

namespace {

// Sets environment variables for the object's life.
class ScopedEnvironment {
public:
    void set(const char* name, const QString& value) {
        m_saved.emplace_back(name, qEnvironmentVariableIsSet(name)
                                       ? std::optional<QByteArray>(qgetenv(name))
                                       : std::nullopt);
        qputenv(name, value.toUtf8());
    }
    ~ScopedEnvironment() {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second)
                qputenv(it->first, *it->second);
            else
                qunsetenv(it->first);
        }
    }

private:
    std::vector<std::pair<const char*, std::optional<QByteArray>>> m_saved;
};

class BarCommandsTest : public docktest::DockTest {
protected:
    void SetUp() override {
        ensureWidgetApp();
        DockTest::SetUp();
        ASSERT_TRUE(m_config.isValid());
        settings::setRootFolder(m_config.path());
        m_environment.set("XDG_CONFIG_HOME", m_config.path());
        m_setup.programFolder = root();
        m_setup.titles.bar = unique("Commands bar");
        m_setup.titles.pivane = unique("Commands Pivane");
        m_setup.titles.agent = unique("Commands agent");
        m_setup.pivaneLock = unique("Commands lock");
        // Nothing of the suite is started.
        m_setup.pivaneProgram = QStringLiteral("NoSuchPivane");
        m_setup.coreProgram = QStringLiteral("NoSuchCore");
        settings::writeValue(settings::Hive::CurrentUser, settings::kSharedKey,
                             QStringLiteral("LastUser"), docktest::kUser);
    }
    void TearDown() override { settings::setRootFolder(QString()); }

    std::unique_ptr<DockstripDlg> makeBar() {
        auto bar = std::make_unique<DockstripDlg>(m_setup);
        QObject::connect(bar.get(), &DockstripDlg::ended, [this](int code) { m_ended = code; });
        return bar;
    }

    QTemporaryDir m_config;
    ScopedEnvironment m_environment;
    BarSetup m_setup;
    std::optional<int> m_ended;
    ui::ScopedPrompter m_scoped{m_prompter};
};

TEST_F(BarCommandsTest, AProfileTheUserManagerCannotReadEndsTheBarWithItsReasonAfterOneMessage) {
    // The bar finds the user table; the user manager needs the name columns.
    docktest::execOn(file("Profile.mdb"), QStringLiteral("drop table UserData"));
    docktest::execOn(file("Profile.mdb"),
                     QStringLiteral("create table UserData (UserName TEXT, Path TEXT)"));
    docktest::execOn(file("Profile.mdb"),
                     QStringLiteral("insert into UserData values ('Ann Lee', '1\\')"));
    settings::writeValue(settings::Hive::CurrentUser, settings::kSharedKey,
                         QStringLiteral("LastUser"), QStringLiteral("Somebody Else"));
    ui::setDisplayOverride(true);
    int calls = 0;
    m_setup.userManager = [&calls](QString* user, QString* appPath, QString* userPath) {
        // The real user manager; a second call would be the endless round.
        if (++calls > 1)
            return static_cast<int>(RosterkeepResult::NoUserLeft);
        return ShowRosterkeep(user, appPath, userPath);
    };
    m_prompter.answer(ui::Button::Ok);
    auto bar = makeBar();
    EXPECT_FALSE(bar->OnInitDialog());
    ui::setDisplayOverride(std::nullopt);
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(m_prompter.asked().size(), 1u);
    EXPECT_EQ(m_prompter.asked()[0].text, QStringLiteral("ERROR: Cannot open profile.mdb"));
    EXPECT_EQ(m_ended, 1) << "a bar that could not start ended as if all went well";
    EXPECT_FALSE(bus::exists(m_setup.titles.bar));
}

} // namespace
