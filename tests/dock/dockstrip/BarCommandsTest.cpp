// The launch bar's window offscreen, for what its start-up does with a user
// manager that cannot read the profile, and for Help Topics: the manual the
// program folder gets, handed to the desktop's PDF viewer, and what the bar
// says when there is no manual or no viewer.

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
#include <QDir>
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
    // The user manager's own words, then the file and why.
    const QString said = m_prompter.asked()[0].text;
    EXPECT_TRUE(said.startsWith(QStringLiteral("ERROR: Cannot open profile.mdb\n")))
        << said.toStdString();
    EXPECT_TRUE(said.contains(QDir::toNativeSeparators(file("Profile.mdb")))) << said.toStdString();
    EXPECT_EQ(m_ended, 1) << "a bar that could not start ended as if all went well";
    EXPECT_FALSE(bus::exists(m_setup.titles.bar));
}

TEST_F(BarCommandsTest, HelpTopicsHandsTheManualToTheDesktopsViewerOrSaysWhyNot) {
    const QString installed = kavritest::templateFile("manual.pdf");
    ASSERT_TRUE(platform::files::isFile(installed)) << "the build writes the manual";
    QStringList opened;
    QString openerSays;      // at once: why nothing opened
    QString openerSaysLater; // as the opener ends (a program that claims PDFs, not one)
    m_setup.openDocument = [&](const QString& path, const QObject*,
                               std::function<void(const QString&)> failedLater) {
        opened << path;
        if (!openerSaysLater.isEmpty())
            failedLater(openerSaysLater);
        return openerSays;
    };
    QTemporaryDir desktop;
    ASSERT_TRUE(desktop.isValid());
    QDir(desktop.path()).mkpath(QStringLiteral("home/applications"));
    // The desktop's MIME database, without the programs installed beside it.
    const QString mime =
        QStandardPaths::locate(QStandardPaths::GenericDataLocation, QStringLiteral("mime"),
                               QStandardPaths::LocateDirectory);
    ASSERT_FALSE(mime.isEmpty()) << "no MIME database (shared-mime-info)";
    ASSERT_TRUE(QFile::link(mime, desktop.filePath(QStringLiteral("mime"))));
    m_environment.set("XDG_DATA_HOME", desktop.filePath(QStringLiteral("home")));
    m_environment.set("XDG_DATA_DIRS", desktop.path());
    m_environment.set("XDG_CONFIG_DIRS", desktop.filePath(QStringLiteral("etc")));
    QTemporaryDir noData;
    ASSERT_TRUE(noData.isValid());

    auto bar = makeBar();
    ASSERT_TRUE(bar->OnInitDialog());
    // The first start put the manual into the program folder.
    const QString own = file("manual.pdf");
    ASSERT_TRUE(platform::files::isFile(own));

    const QString viewerEntry = desktop.filePath(QStringLiteral("home/applications/pdf.desktop"));
    const struct {
        const char* name;
        bool viewer;
        bool ownCopy;
        bool installedCopy;
        const char* openerSays;
        const char* openerSaysLater;
        QString openedPath; // empty: nothing handed over
        QString said;       // the start of the message, or empty
    } cases[] = {
        {"the program folder's manual", true, true, true, "", "", own, {}},
        {"the installed one", true, false, true, "", "", installed, {}},
        {"no viewer", false, true, true, "", "", {}, "ERROR: No program that shows PDF files"},
        {"no manual", true, false, false, "", "", {}, "ERROR: The manual manual.pdf is neither"},
        {"the opener does not start", true, true, true, "the desktop's opener did not start", "",
         own, "ERROR: The manual " + own + " cannot be shown: the desktop's opener did not start."},
        {"the opener gives up later", true, true, true, "", "it found nothing that shows it", own,
         "ERROR: The manual " + own + " cannot be shown: it found nothing that shows it."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        opened.clear();
        openerSays = QString::fromLatin1(c.openerSays);
        openerSaysLater = QString::fromLatin1(c.openerSaysLater);
        const std::size_t asked = m_prompter.asked().size();
        if (c.viewer) {
            QFile entry(viewerEntry);
            ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
            entry.write("[Desktop Entry]\nType=Application\nName=PDF\nExec=pdf %f\n"
                        "MimeType=application/pdf;\n");
        } else {
            platform::files::removeFile(viewerEntry);
        }
        if (c.ownCopy)
            ASSERT_TRUE(platform::files::copyFile(installed, own));
        else
            platform::files::removeFile(own);
        ScopedEnvironment data;
        if (!c.installedCopy)
            data.set("KAVRI_DATA_DIR", noData.path());
        if (!c.said.isEmpty())
            m_prompter.answer(ui::Button::Ok);

        bar->OnHelpTopics();
        EXPECT_EQ(opened, c.openedPath.isEmpty() ? QStringList() : QStringList{c.openedPath});
        if (!c.said.isEmpty()) {
            ASSERT_EQ(m_prompter.asked().size(), asked + 1);
            EXPECT_TRUE(m_prompter.asked().back().text.startsWith(c.said))
                << m_prompter.asked().back().text.toStdString();
        } else {
            EXPECT_EQ(m_prompter.asked().size(), asked);
        }
    }
}

} // namespace
