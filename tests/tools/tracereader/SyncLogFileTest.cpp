// Finding, reading and deleting the current user's session log.

#include "tools/tracereader/SyncLogFile.h"

#include "tests/tools/ProgramFolderFixture.h"

#include <QFile>

namespace settings = platform::settings;
using namespace tracereader;

namespace {

// Sets up two users, with Ann Lee as the last one, so that locateSyncLog is expected to settle on
// folder 1 unless a test changes the settings or the files.
class SyncLogFileTest : public toolstest::ProgramFolderTest {
protected:
    void SetUp() override {
        // Has to come first, since the calls below use the program folder and the settings that
        // the base class provides.
        ProgramFolderTest::SetUp();
        addUser(QStringLiteral("Ann Lee"), QStringLiteral("1"));
        addUser(QStringLiteral("Bob"), QStringLiteral("2"));
        setValue("AppPath", programs());
        setValue("LastUser", QStringLiteral("Ann Lee"));
    }

    // Hides the base class's setValue and fixes the key to the shared one, which is why the base
    // version is called by its qualified name.
    void setValue(const char* name, const QString& value) {
        ProgramFolderTest::setValue(settings::kSharedKey, name, value);
    }
    // The user's folder must already exist, as QFile does not create directories. The file is
    // closed when the function returns, so callers can read it at once.
    QString writeLog(const char* folder, const char* name, const QByteArray& bytes) {
        const QString path = programs() + QLatin1Char('/') + QLatin1String(folder) +
                             QLatin1Char('/') + QLatin1String(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
};

TEST_F(SyncLogFileTest, FindsTheLogOfTheLastUserInAnySpelling) {
    const QString path = writeLog("1", "SYNC.LOG", "line\r\n");
    // A decoy: taking any log, or the newest one, would pick Bob's.
    writeLog("2", "sync.log", "Bob's\r\n");
    const SyncLog log = locateSyncLog();
    EXPECT_EQ(log.problem, LogProblem::None);
    // Canonical paths are compared so that links in the temporary folder's path make no
    // difference.
    EXPECT_EQ(QFileInfo(log.path).canonicalFilePath(), QFileInfo(path).canonicalFilePath());
}

TEST_F(SyncLogFileTest, ProblemsAndTheirMessages) {
    struct Case {
        const char* name;
        const char* lastUser;
        bool profile;
        bool log;
        LogProblem problem;
    };
    for (const Case c :
         {Case{"blanks around the name match", "  Ann Lee ", true, true, LogProblem::None},
          Case{"other letter case does not", "ann lee", true, true, LogProblem::NotFound},
          Case{"no such user", "Carol", true, true, LogProblem::NotFound},
          Case{"no session yet", "Ann Lee", true, false, LogProblem::NotFound},
          Case{"no profile database", "Ann Lee", false, true, LogProblem::Database}}) {
        SCOPED_TRACE(c.name);
        setValue("LastUser", QString::fromLatin1(c.lastUser));
        // Removes the previous case's log, so that a case with log set to false really has none.
        QFile::remove(programs() + QStringLiteral("/1/sync.log"));
        if (c.log) {
            writeLog("1", "sync.log", "x\r\n");
        }
        if (!c.profile) {
            // Moved aside instead of deleted, and put back after the check. The check is an
            // EXPECT, so the database returns for later cases even when it fails.
            QFile::rename(programs() + QStringLiteral("/Profile.mdb"),
                          programs() + QStringLiteral("/Profile.old"));
        }
        EXPECT_EQ(locateSyncLog().problem, c.problem);
        if (!c.profile) {
            QFile::rename(programs() + QStringLiteral("/Profile.old"),
                          programs() + QStringLiteral("/Profile.mdb"));
        }
    }
    EXPECT_EQ(problemText(LogProblem::Registry), QStringLiteral("Cannot read from registry!"));
    EXPECT_EQ(problemText(LogProblem::Database), QStringLiteral("Error in log file."));
    EXPECT_EQ(
        problemText(LogProblem::NotFound),
        QStringLiteral("Log file not found! (Pi-Vane operation has not been performed before.)"));
}

TEST_F(SyncLogFileTest, AnUnreadableSettingsStoreIsTheRegistryError) {
    // Puts a folder where the settings file belongs. Reading it as a file fails even for root,
    // which withdrawn permissions would not ensure.
    QFile::remove(settings::hivePath(settings::Hive::CurrentUser));
    ASSERT_TRUE(QDir().mkpath(settings::hivePath(settings::Hive::CurrentUser)));
    EXPECT_EQ(locateSyncLog().problem, LogProblem::Registry);
}

TEST_F(SyncLogFileTest, ReadsEveryLineWithCrLfAndDeletesOnlyTheLog) {
    // An empty and a null QString compare equal, so this does not tell the two apart.
    EXPECT_EQ(readLogText(writeLog("1", "sync.log", "")), QString());
    const QString path = writeLog("1", "sync.log", "first\r\nsecond\nlast without end");
    const QString backup = writeLog("1", "sync.bak", "older");
    // A lone LF becomes CR LF, and a last line without an end gets one.
    EXPECT_EQ(readLogText(path), QStringLiteral("first\r\nsecond\r\nlast without end\r\n"));
    EXPECT_EQ(readLogText(programs() + QStringLiteral("/1/missing.log")), QString());

    EXPECT_TRUE(deleteLog(path));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(QFile::exists(backup));
    // The file is already gone, and deleting a missing log reports failure.
    EXPECT_FALSE(deleteLog(path));
    EXPECT_EQ(locateSyncLog().problem, LogProblem::NotFound);
}

} // namespace
