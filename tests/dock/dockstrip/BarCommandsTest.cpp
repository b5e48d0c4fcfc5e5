// The launch bar's window offscreen, for what its start-up does with a user
// manager that cannot read the profile, and for Help Topics: the manual the
// program folder gets, handed to the desktop's PDF viewer, and what the bar
// says when there is no manual, or what is missing to show it.

#include "dock/dockstrip/ui/DockstripDlg.h"
#include "dock/rosterkeep/Rosterkeep.h"
#include "platform/files/Files.h"
#include "platform/process/Process.h"
#include "platform/settings/Settings.h"
#include "platform/ui/ScriptedPrompter.h"
#include "platform/ui/Unattended.h"
#include "tests/dock/DockFixture.h"
#include "tests/dock/dockstrip/BarStubs.h"
#include "tests/dock/dockstrip/WidgetApp.h"

#include <QApplication>
#include <QDeadlineTimer>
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
    // Saves the present value, then sets the new one. Only the name's pointer is kept, so the text
    // must outlive this object; the callers here pass string literals. Setting the same name twice
    // is fine, since each call adds its own entry.
    void set(const char* name, const QString& value) {
        // qgetenv gives an empty array for an unset variable as well as for an empty one, so unset
        // is kept apart as nullopt and can be restored as unset.
        m_saved.emplace_back(name, qEnvironmentVariableIsSet(name)
                                       ? std::optional<QByteArray>(qgetenv(name))
                                       : std::nullopt);
        qputenv(name, value.toUtf8());
    }
    ~ScopedEnvironment() {
        // Newest entry first: with a name set from A to B and then to C, the entries are A and B,
        // and going backwards restores B and then A, the value from before.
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
    // Points the settings, the program folder and the window titles at this test's own places
    // before any bar is made. A failed assertion here keeps the test body from running.
    void SetUp() override {
        ensureWidgetApp();
        DockTest::SetUp();
        ASSERT_TRUE(m_config.isValid());
        // The bar's LastUser setting is then written below the temporary folder, which TearDown
        // lets go of before m_config is destroyed.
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
        // The default is the fixture's own user; a test that wants another last user overwrites
        // this before it makes the bar.
        settings::writeValue(settings::Hive::CurrentUser, settings::kSharedKey,
                             QStringLiteral("LastUser"), docktest::kUser);
    }
    void TearDown() override { settings::setRootFolder(QString()); }

    // Makes the bar from m_setup as it stands, so a test changes m_setup first. The connection
    // writes into the fixture, which outlives the bar because each test holds the bar in a local
    // variable.
    std::unique_ptr<DockstripDlg> makeBar() {
        auto bar = std::make_unique<DockstripDlg>(m_setup);
        QObject::connect(bar.get(), &DockstripDlg::ended, [this](int code) { m_ended = code; });
        return bar;
    }

    // Declared before m_environment and so destroyed after it: XDG_CONFIG_HOME no longer names the
    // folder by the time the folder is removed.
    QTemporaryDir m_config;
    ScopedEnvironment m_environment;
    BarSetup m_setup;
    // Empty until the bar emits ended, so comparing it with a number also fails when the signal
    // never came.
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
    // The table just written holds only Ann Lee, so the last user named here matches none of its
    // rows.
    settings::writeValue(settings::Hive::CurrentUser, settings::kSharedKey,
                         QStringLiteral("LastUser"), QStringLiteral("Somebody Else"));
    ui::setDisplayOverride(true);
    // Declared before the bar, because the callback keeps a reference to it.
    int calls = 0;
    m_setup.userManager = [&calls](QString* user, QString* appPath, QString* userPath) {
        // The real user manager; a second call would be the endless round.
        if (++calls > 1)
            return static_cast<int>(RosterkeepResult::NoUserLeft);
        return ShowRosterkeep(user, appPath, userPath);
    };
    // Queued before the start, as the message is asked and answered inside OnInitDialog.
    m_prompter.answer(ui::Button::Ok);
    auto bar = makeBar();
    EXPECT_FALSE(bar->OnInitDialog());
    // Put back before the checks: a failed ASSERT leaves the test at once and would carry the
    // override into later tests.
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

// What is missing is what the user hears to install: the opener (xdg-open),
// a program for PDF files, or both; an opener that starts and then finds
// nothing set up for PDF files is said as it ends.
TEST_F(BarCommandsTest, HelpTopicsHandsTheManualToTheDesktopsViewerOrSaysWhatIsMissing) {
    const QString installed = kavritest::templateFile("manual.pdf");
    ASSERT_TRUE(platform::files::isFile(installed)) << "the build writes the manual";
    QTemporaryDir desktop;
    ASSERT_TRUE(desktop.isValid());
    QDir(desktop.path()).mkpath(QStringLiteral("home/applications"));
    // The desktop's MIME database, without the programs installed beside it.
    const QString mime =
        QStandardPaths::locate(QStandardPaths::GenericDataLocation, QStringLiteral("mime"),
                               QStandardPaths::LocateDirectory);
    ASSERT_FALSE(mime.isEmpty()) << "no MIME database (shared-mime-info)";
    ASSERT_TRUE(QFile::link(mime, desktop.filePath(QStringLiteral("mime"))));
    // From here the data folders are desktop/home and desktop itself: the linked MIME database is
    // found in the second, and the only application entries are those a case writes under
    // home/applications. XDG_CONFIG_DIRS names a folder that is never created, so no system-wide
    // default programs come in.
    m_environment.set("XDG_DATA_HOME", desktop.filePath(QStringLiteral("home")));
    m_environment.set("XDG_DATA_DIRS", desktop.path());
    m_environment.set("XDG_CONFIG_DIRS", desktop.filePath(QStringLiteral("etc")));
    // The desktop's opener, alone on the PATH where there is one: it keeps
    // the file it was given and ends with the status the case gives.
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    m_environment.set("PATH", bin.path());
    const QString opener = bin.filePath(QStringLiteral("xdg-open"));
    const QString given = bin.filePath(QStringLiteral("given"));
    QTemporaryDir noData;
    ASSERT_TRUE(noData.isValid());

    auto bar = makeBar();
    ASSERT_TRUE(bar->OnInitDialog());
    // The first start put the manual into the program folder.
    const QString own = file("manual.pdf");
    ASSERT_TRUE(platform::files::isFile(own));
    const QString shown = QDir::toNativeSeparators(own);
    const QString cannotShow = "ERROR: The manual " + shown + " cannot be shown: ";
    const QString orOpen = ", or open " + shown + " with a program of your choice.";
    const QString pdfViewer =
        QStringLiteral("a program that shows PDF files (for example evince or okular)");
    const QString xdgUtils = QStringLiteral("xdg-utils (the desktop's opener, xdg-open)");
    const QString noPdfProgram = QStringLiteral("no program that shows files of its type (PDF "
                                                "document, application/pdf) is installed on "
                                                "this desktop");

    const QString viewerEntry = desktop.filePath(QStringLiteral("home/applications/pdf.desktop"));
    // Outside the 0 to 255 range of exit statuses, so it cannot be mistaken for one.
    constexpr int kNoOpener = -1;
    // The cases share one bar and one set of folders, so each row states its whole situation and
    // the loop builds it anew. In the last row a path is handed over and a message still follows,
    // because the opener records its argument before it ends with status 3.
    const struct {
        const char* name;
        bool viewer;
        int openerStatus; // kNoOpener: none on the PATH
        bool ownCopy;
        bool installedCopy;
        QString openedPath; // empty: nothing handed over
        QString said;       // the message, or its start; empty: none
    } cases[] = {
        {"the program folder's manual", true, 0, true, true, own, {}},
        {"the installed one", true, 0, false, true, installed, {}},
        {"no manual", true, 0, false, false, {}, "ERROR: The manual manual.pdf is neither"},
        {"no viewer",
         false,
         0,
         true,
         true,
         {},
         cannotShow + noPdfProgram + ".\nInstall " + pdfViewer + orOpen},
        {"no opener",
         true,
         kNoOpener,
         true,
         true,
         {},
         cannotShow +
             "the desktop has no opener to hand it to its program: xdg-open is not installed."
             "\nInstall " +
             xdgUtils + orOpen},
        {"neither",
         false,
         kNoOpener,
         true,
         true,
         {},
         cannotShow + noPdfProgram +
             ", nor the opener xdg-open that hands files to one.\nInstall " + xdgUtils + " and " +
             pdfViewer + orOpen},
        {"the opener gives up later", true, 3, true, true, own,
         cannotShow + "the desktop's opener " + opener +
             " could not open it: no program is set up for the file's type, or one it needs is "
             "missing (\"xdg-open: no method available\").\nInstall " +
             pdfViewer + orOpen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Otherwise a case that hands nothing over would read the path left by the case before it.
        QFile::remove(given);
        if (c.openerStatus == kNoOpener) {
            QFile::remove(opener);
        } else {
            QFile script(opener);
            ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // Runs with the narrowed PATH because /bin/sh is named in full and printf and echo are
            // built into the usual shells. The first arg fills %1 with the record file, the second
            // fills %2 with the exit status; the %s stays for printf.
            script.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\n"
                                        "echo 'xdg-open: no method available' >&2\nexit %2\n")
                             .arg(given)
                             .arg(c.openerStatus)
                             .toUtf8());
            script.close();
            // A file created by QFile is not executable, and the opener has to be.
            script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        }
        // The prompter keeps its messages across cases, so each case counts from here: one more if
        // it expects a message, none if it doesn't.
        const std::size_t asked = m_prompter.asked().size();
        if (c.viewer) {
            // Closed and flushed when the block ends, before the bar looks for a viewer.
            QFile entry(viewerEntry);
            ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
            entry.write("[Desktop Entry]\nType=Application\nName=PDF\nExec=pdf %f\n"
                        "MimeType=application/pdf;\n");
        } else {
            platform::files::removeFile(viewerEntry);
        }
        // Copied again each time, since an earlier case may have removed it: the second case does,
        // and the fourth needs it back.
        if (c.ownCopy)
            ASSERT_TRUE(platform::files::copyFile(installed, own));
        else
            platform::files::removeFile(own);
        // Lives for one pass of the loop, so the empty data folder of the "no manual" case is gone
        // again for the next.
        ScopedEnvironment data;
        if (!c.installedCopy)
            data.set("KAVRI_DATA_DIR", noData.path());
        if (!c.said.isEmpty())
            m_prompter.answer(ui::Button::Ok);

        bar->OnHelpTopics();
        // The opener runs on its own after OnHelpTopics returns, and its failure is reported only
        // as it ends, so events are served until none runs. The minute's limit keeps a stuck
        // opener from hanging the test.
        const QDeadlineTimer deadline(60000);
        while (platform::process::openersRunning() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // One more round for events still queued when the last opener ended.
        QCoreApplication::processEvents();
        QFile handed(given);
        // With no record file the open fails and gives an empty string, which equals the empty
        // openedPath of the cases that hand nothing over.
        EXPECT_EQ(handed.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(handed.readAll())
                                                   : QString(),
                  c.openedPath);
        if (!c.said.isEmpty()) {
            // Fatal, because back() on an empty list would be undefined.
            ASSERT_EQ(m_prompter.asked().size(), asked + 1);
            EXPECT_TRUE(m_prompter.asked().back().text.startsWith(c.said))
                << m_prompter.asked().back().text.toStdString();
        } else {
            EXPECT_EQ(m_prompter.asked().size(), asked);
        }
    }
}

} // namespace
