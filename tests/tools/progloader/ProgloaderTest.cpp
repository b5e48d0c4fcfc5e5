// The one-application installer: the package it carries, the user list from
// the older settings key, installing into a user's queue, and each failure.

#include "tools/progloader/Progloader.h"

#include "platform/files/Files.h"
#include "platform/instance/FolderHold.h"
#include "platform/instance/FolderLock.h"
#include "platform/settings/Settings.h"
#include "sync/profiles/AppInstall.h"
#include "tests/sync/profiles/ProfileFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>

using namespace progloader;
namespace settings = platform::settings;

namespace {

// Checks the installer from its inputs to the files it leaves. OpenInstaller turns the settings
// and Profile.mdb into a user list, or fills a StartProblem when it cannot, and InstallPackage
// puts the package into the chosen user's Acc folder, with a copy under Extras on request. Each
// fixture test gets its own settings root and program folder with three users. The settings root
// is global state, so it must be set before a value is written and reset afterwards.
class Progloader : public ::testing::Test {
protected:
    void SetUp() override {
        settings::setRootFolder(settingsRoot.path());
        ASSERT_TRUE(platform::files::copyFile(profiletest::templateFile("profile.def"),
                                              file("Profile.mdb")));
        // The stored path is the digit and one backslash, and the package is later looked for in
        // 4/Acc under the program folder. The rows go in unsorted, so the list's order has to come
        // from OpenInstaller.
        addUser("bob", "4\\");
        addUser("Ann O'Neil", "3\\");
        addUser("Cy", "5\\"); // a user whose folder was never made
        ASSERT_TRUE(QDir(programs.path()).mkpath("3/Acc"));
        ASSERT_TRUE(QDir(programs.path()).mkpath("4/Acc"));
        setOlder("AppPath", programs.path());
        setOlder("LastUser", "ANN o'neil");
    }
    void TearDown() override { settings::setRootFolder(QString()); }
    QString file(const QString& name) const { return programs.filePath(name); }
    // The values are bound to the placeholders, so the apostrophe in Ann O'Neil needs no escaping.
    void addUser(const QString& name, const QString& path) {
        profiletest::execOn(file("Profile.mdb"),
                            "insert into UserData (UserName, Path) values (?, ?)", {name, path});
    }
    // ASSERT_TRUE returns only from this helper: after a failed write the caller runs on, with the
    // test already marked as failed.
    static void setOlder(const QString& name, const QString& value) {
        ASSERT_TRUE(
            settings::writeValue(settings::Hive::CurrentUser, settings::kOlderKey, name, value));
    }
    // Both folders are deleted with the fixture object, after TearDown has let go of the settings
    // root.
    QTemporaryDir settingsRoot;
    QTemporaryDir programs;
};

} // namespace

TEST(ProgloaderPackage, TheCarriedApplicationIsAnInstallablePackage) {
    const QByteArray package = CarriedPackage();
    EXPECT_EQ(package.size(), 43248);
    const std::optional<AppPackage> parsed = ParseAppPackage(package);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->name, "Tessmaze");
    EXPECT_EQ(PromptText(), "Please select user you wish to install 'Tessmaze' to:");
    EXPECT_EQ(WindowTitle(), "Tessmaze Auto Install");
}

TEST_F(Progloader, TheUsersAreListedSortedWithTheLastUserChosen) {
    const std::optional<InstallerStart> start = OpenInstaller();
    ASSERT_TRUE(start);
    // The rows were added as bob, Ann O'Neil, Cy. A plain character sort would put Cy before bob,
    // since capitals come before small letters, so this order needs a comparison that ignores
    // case.
    EXPECT_EQ(start->users, QStringList({"Ann O'Neil", "bob", "Cy"}));
    EXPECT_EQ(start->selected, 0) << "the last user, whatever its letter case";
    // Opening makes the Extras folder; SetUp does not.
    EXPECT_TRUE(QFileInfo(file("Extras")).isDir());

    setOlder("LastUser", "Zoe");
    EXPECT_EQ(OpenInstaller()->selected, -1);
}

TEST_F(Progloader, OnlyTheOlderKeyIsRead) {
    // The values under the current key alone are not enough.
    QTemporaryDir other;
    // The fresh root hides what SetUp wrote under the older key, so the shared-key values written
    // next are the only ones there.
    settings::setRootFolder(other.path());
    ASSERT_TRUE(settings::writeValue(settings::Hive::CurrentUser, settings::kSharedKey, "AppPath",
                                     programs.path()));
    ASSERT_TRUE(
        settings::writeValue(settings::Hive::CurrentUser, settings::kSharedKey, "LastUser", "bob"));
    EXPECT_FALSE(OpenInstaller());
    // A program folder without a profile.
    settings::setRootFolder(settingsRoot.path());
    QTemporaryDir empty;
    setOlder("AppPath", empty.path());
    EXPECT_FALSE(OpenInstaller());
}

TEST_F(Progloader, InstallQueuesThePackageAndKeepsACopyOnRequest) {
    const QByteArray package = CarriedPackage();
    const InstallOutcome first = InstallPackage(programs.path(), "Ann O'Neil", package, true);
    ASSERT_TRUE(first.ok) << first.message.toStdString();
    EXPECT_EQ(platform::files::readFile(file("3/Acc/Tessmaze.app")), package);
    EXPECT_EQ(platform::files::readFile(file("Extras/Ann O'Neil/Tessmaze.app")), package);

    // A second install replaces the queued package.
    ASSERT_TRUE(platform::files::writeFile(file("4/Acc/Tessmaze.app"), "old"));
    ASSERT_TRUE(InstallPackage(programs.path(), "bob", package, false).ok);
    EXPECT_EQ(platform::files::readFile(file("4/Acc/Tessmaze.app")), package);
    EXPECT_FALSE(QFile::exists(file("Extras/bob")));
}

TEST_F(Progloader, FailedInstallsAreSaid) {
    const QByteArray package = CarriedPackage();
    struct Case {
        const char* name;
        QString user;
        const char* says;
    };
    // Cy has a row, so the lookup finds a user and the failure comes from the folder: SetUp makes
    // Acc only under 3 and 4.
    const Case cases[] = {
        {"no user chosen", "", "Please choose"},
        {"no such user", "Zoe", "Zoe"},
        {"no Acc folder", "Cy", "Acc"},
    };
    for (const Case& c : cases) {
        const InstallOutcome outcome = InstallPackage(programs.path(), c.user, package, false);
        EXPECT_FALSE(outcome.ok) << c.name;
        EXPECT_TRUE(outcome.message.contains(c.says))
            << c.name << ": " << outcome.message.toStdString();
    }
    // The user's queue cannot be written: an Acc that is a file.
    QDir(file("4/Acc")).removeRecursively();
    ASSERT_TRUE(platform::files::writeFile(file("4/Acc"), "x"));
    EXPECT_FALSE(InstallPackage(programs.path(), "bob", package, false).ok);
}

// What failed, with the value or the file and why. What was never set up
// follows the general message; any other failure leads, so a full disk or a
// damaged file is not taken for a user nobody added.
TEST_F(Progloader, AStartThatFailsSaysWhatFailed) {
    QTemporaryDir empty;
    const QString profile = QDir::toNativeSeparators(file("Profile.mdb"));
    const struct {
        const char* what;
        std::function<void()> damage;
        bool notSetUp;
        QString starts; // what the box's text begins with
        QString has;    // and what it holds besides
    } cases[] = {
        {"no profile in the program folder", [&] { setOlder("AppPath", empty.path()); }, true,
         kUserInfoErrorText,
         QDir::toNativeSeparators(empty.filePath("Profile.mdb")) +
             " cannot be read: no such file."},
        {"no AppPath",
         [&] {
             settings::removeValue(settings::Hive::CurrentUser, settings::kOlderKey, "AppPath");
         },
         true, kUserInfoErrorText, "AppPath"},
        {"a damaged profile",
         [&] {
             ASSERT_TRUE(platform::files::writeFile(file("Profile.mdb"),
                                                    QByteArray("not a database").repeated(99)));
         },
         false, profile + " cannot be read: damaged", "Error retrieving user information."},
        {"a settings file that lost the values",
         [&] {
             // The length 4 is given because the third byte is a NUL, where a plain C string would
             // end. This row is last: it ruins the file that setOlder writes to.
             ASSERT_TRUE(platform::files::writeFile(settings::hivePath(settings::Hive::CurrentUser),
                                                    QByteArray("\x01\x02\x00x", 4)));
         },
         false,
         "The settings file " +
             QDir::toNativeSeparators(settings::hivePath(settings::Hive::CurrentUser)) +
             " is damaged: line 1 holds bytes that are not text.",
         "Error retrieving user information."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the settings are put back between rows. Profile.mdb stays damaged after the third
        // row, which does not matter to the fourth: without AppPath the profile's place is
        // unknown, so the settings file is the failure reported.
        setOlder("AppPath", programs.path());
        setOlder("LastUser", "bob");
        // Has to follow the two writes, which would restore a removed or redirected AppPath. An
        // ASSERT in the lambda leaves only the lambda, so the checks below run even if the damage
        // failed.
        c.damage();
        StartProblem problem;
        EXPECT_FALSE(OpenInstaller(&problem));
        EXPECT_EQ(problem.notSetUp, c.notSetUp);
        EXPECT_TRUE(problem.message().startsWith(c.starts)) << problem.message().toStdString();
        EXPECT_TRUE(problem.message().contains(c.has)) << problem.message().toStdString();
    }

    // A full disk met opening the profile (the engine grows its files even
    // to read): the disk and the file first.
    const StartProblem full =
        ProfileProblem(file("Profile.mdb"), platform::db::DbError(platform::db::ErrorCode::DiskFull,
                                                                  "Not enough space on disk."));
    EXPECT_FALSE(full.notSetUp);
    EXPECT_EQ(full.message(), profile + " cannot be read: the disk is full.\r\n\r\n"
                                        "Error retrieving user information.");
}

// A full disk: the message names the file and the reason, and no partial
// package is left where the session would install it.
TEST_F(Progloader, AFullDiskIsSaidWithTheFile) {
    // The hook is asked about a path when it is written: an errno makes that write fail, 0 lets it
    // go on. Other files are unaffected.
    platform::files::ScopedWriteFault full([](const QString& path) {
        return path.endsWith(QStringLiteral("Tessmaze.app")) ? ENOSPC : 0;
    });
    const InstallOutcome outcome = InstallPackage(programs.path(), "bob", CarriedPackage(), false);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.message, QDir::toNativeSeparators(file("4/Acc/Tessmaze.app")) +
                                   " cannot be written: disk full.")
        << outcome.message.toStdString();
    // Comparing with an empty list also catches a leftover under another visible name, which a
    // check for Tessmaze.app would miss.
    EXPECT_EQ(QDir(file("4/Acc")).entryList(QDir::Files), QStringList());
}

// Links someone left in the program folder: one where the package goes is
// replaced, never written through; a queue or copy folder that leads
// outside is not written at all.
TEST_F(Progloader, NothingIsWrittenThroughALinkToOutside) {
    QTemporaryDir outside;
    const QString precious = outside.filePath("precious");
    ASSERT_TRUE(platform::files::writeFile(precious, "precious"));
    ASSERT_TRUE(QFile::link(precious, file("4/Acc/Tessmaze.app")));
    const QByteArray package = CarriedPackage();
    ASSERT_TRUE(InstallPackage(programs.path(), "bob", package, false).ok);
    // Both checks are needed. Reading follows links, so the right content alone would also be seen
    // if the package had been written through the link into precious.
    EXPECT_FALSE(QFileInfo(file("4/Acc/Tessmaze.app")).isSymLink());
    EXPECT_EQ(platform::files::readFile(file("4/Acc/Tessmaze.app")), package);

    // Extras does not exist yet, as OpenInstaller is not called here and the first install asked
    // for no copy.
    ASSERT_TRUE(QDir(file("Extras")).mkpath("."));
    ASSERT_TRUE(QFile::link(outside.path(), file("Extras/bob")));
    const InstallOutcome copy = InstallPackage(programs.path(), "bob", package, true);
    EXPECT_FALSE(copy.ok);
    EXPECT_TRUE(copy.message.contains("leads outside the program folder"))
        << copy.message.toStdString();

    ASSERT_TRUE(QDir(file("3/Acc")).removeRecursively());
    // QFile::link does not replace an existing entry, so the real folder is removed first.
    ASSERT_TRUE(QFile::link(outside.path(), file("3/Acc")));
    const InstallOutcome queued = InstallPackage(programs.path(), "Ann O'Neil", package, false);
    EXPECT_FALSE(queued.ok);
    EXPECT_TRUE(queued.message.contains("leads outside the program folder"))
        << queued.message.toStdString();
    // Covers both refused installs: had either followed its link, a second file would stand beside
    // precious.
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::Files), QStringList{"precious"});
    EXPECT_EQ(platform::files::readFile(precious), QByteArray("precious"));
}

// The installer passes the user's folder's gate: a restore holding the folder
// or a session of the user under way keeps it out, with who and where, and
// nothing is written; while it writes, its hold keeps a restore out.
TEST_F(Progloader, ARestoreOrASessionKeepsTheInstallerOutAndItsWriteKeepsARestoreOut) {
    const QByteArray package = CarriedPackage();
    const QString folder = QDir::toNativeSeparators(file("4"));
    const struct {
        const char* what;
        // Takes the one hold its row is about. Both objects come from the loop, so the hold
        // outlives this call and is still there when InstallPackage runs.
        std::function<bool(platform::instance::FolderHold&, platform::instance::FolderLock&)> take;
        QString says;
    } cases[] = {
        {"a restore",
         [this](platform::instance::FolderHold& restore, platform::instance::FolderLock&) {
             return restore.takeAlone(file("4"));
         },
         folder + ": Rosterkeep has this user's files in use."},
        {"a session",
         [this](platform::instance::FolderHold&, platform::instance::FolderLock& session) {
             return session.tryTake(file("4"));
         },
         folder + ": Pivane has a session of this user under way."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each row, so the restore's hold is gone before the session row is tried.
        platform::instance::FolderHold restore(QStringLiteral("Rosterkeep"));
        platform::instance::FolderLock session(platform::instance::kSessionLock,
                                               QStringLiteral("Pivane"));
        ASSERT_TRUE(c.take(restore, session));
        // Asks for the copy too, so the checks below show that neither the queue nor Extras was
        // written.
        const InstallOutcome outcome = InstallPackage(programs.path(), "bob", package, true);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.message, "The application was not queued for bob. " + c.says);
        EXPECT_EQ(QDir(file("4/Acc")).entryList(QDir::Files), QStringList());
        EXPECT_FALSE(QFile::exists(file("Extras/bob")));
    }

    QStringList heldBy;
    {
        // The write hook serves as a probe here. It runs in the middle of InstallPackage, tries to
        // take the folder as a restore would, and returns 0 so that the write goes on.
        platform::files::ScopedWriteFault duringTheWrite([&](const QString& path) {
            platform::instance::FolderHold attempt(QStringLiteral("Rosterkeep"));
            // The name is tested first, so the folder is tried only for the package itself, and
            // the holders are read only after a refused take.
            if (path.endsWith(QStringLiteral("Tessmaze.app")) && !attempt.takeAlone(file("4")))
                heldBy = attempt.holders();
            return 0;
        });
        const InstallOutcome outcome = InstallPackage(programs.path(), "bob", package, false);
        ASSERT_TRUE(outcome.ok) << outcome.message.toStdString();
    }
    // The list stays empty if the hook never saw the package or if the restore got in, so this one
    // comparison catches both.
    EXPECT_EQ(heldBy, QStringList{"Progloader"});
    platform::instance::FolderHold restore(QStringLiteral("Rosterkeep"));
    EXPECT_TRUE(restore.takeAlone(file("4"))) << "the hold is let go once the package is in";
}

TEST_F(Progloader, TheProgramEndsWithMinusOneWhenTheUserListCannotBeRead) {
    QTemporaryDir config;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // An empty configuration folder leaves the program without AppPath, and the offscreen platform
    // lets it run without a display.
    env.insert("XDG_CONFIG_HOME", config.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(KAVRI_PROGLOADER_PROGRAM), {});
    ASSERT_TRUE(process.waitForFinished(30000));
    // The program's -1 arrives as 255, because a Unix exit status keeps only the low 8 bits.
    EXPECT_EQ(process.exitCode(), 255);
    const QString said = QString::fromUtf8(process.readAllStandardError());
    EXPECT_TRUE(said.contains("Error retrieving user information.")) << said.toStdString();
    EXPECT_TRUE(said.contains("The setting AppPath is missing")) << said.toStdString();
}
