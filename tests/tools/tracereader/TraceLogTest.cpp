// Finding and reading the current user's session log, and each way it is not
// there.

#include "tools/tracereader/TraceLog.h"

#include "platform/files/Files.h"
#include "platform/instance/FolderHold.h"
#include "platform/instance/FolderLock.h"
#include "platform/settings/Settings.h"
#include "sync/records/UserLookup.h"
#include "tests/sync/profiles/ProfileFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tracereader;

namespace {

class TraceLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(programs.isValid());
        ASSERT_TRUE(platform::files::copyFile(profiletest::templateFile("profile.def"),
                                              file("Profile.mdb")));
        addUser("Ann Lee", "3\\");
        addUser("Bob", "4\\");
        ASSERT_TRUE(QDir(programs.path()).mkpath("3"));
        ASSERT_TRUE(QDir(programs.path()).mkpath("4"));
    }
    QString file(const QString& name) const { return programs.filePath(name); }
    void addUser(const QString& name, const QString& path) {
        profiletest::execOn(file("Profile.mdb"),
                            "insert into UserData (UserName, Path) values (?, ?)", {name, path});
    }
    void write(const QString& name, const QByteArray& bytes) {
        ASSERT_TRUE(platform::files::writeFile(file(name), bytes));
    }
    QTemporaryDir programs;
};

// What the window shows, each line followed by CR LF.
QString shown(const TraceLog& log) {
    QString text;
    if (!log.text)
        return text;
    for (qint64 start = 0; start < log.text->Size();) {
        const qint64 next = log.text->NextLine(start);
        text += log.text->LineText(start, next) + QStringLiteral("\r\n");
        start = next;
    }
    return text;
}

} // namespace

TEST_F(TraceLogTest, TheUsersLogIsShownLineByLine) {
    struct Case {
        const char* name;
        QByteArray bytes;
        QString text;
    };
    const Case cases[] = {
        {"CR LF lines", "Newest session\r\nOK\r\n", "Newest session\r\nOK\r\n"},
        {"a last line without its end", "one\r\ntwo", "one\r\ntwo\r\n"},
        {"bare LF lines", "one\ntwo\n", "one\r\ntwo\r\n"},
        {"empty", "", ""},
        {"an empty line in between", "a\r\n\r\nb\r\n", "a\r\n\r\nb\r\n"},
    };
    for (const Case& c : cases) {
        write("3/sync.log", c.bytes);
        const TraceLog log = LoadTraceLog(programs.path(), "Ann Lee");
        ASSERT_EQ(log.status, TraceLog::Status::Shown) << c.name;
        EXPECT_EQ(shown(log), c.text) << c.name;
        EXPECT_EQ(QFileInfo(log.path).fileName(), "sync.log");
    }
}

// The one name rule of every look-up: Pivane records LastUser as the
// handheld spells its owner, so "ann lee" is Ann Lee; a profile holding
// both spellings opens neither.
TEST_F(TraceLogTest, TheUserIsFoundByTheOneNameRule) {
    write("3/Sync.LOG", "Ann's\r\n");
    write("4/sync.log", "Bob's\r\n");
    ASSERT_TRUE(QDir(programs.path()).mkpath("5"));
    write("5/sync.log", "the other Ann's\r\n");
    const QString twice =
        AmbiguousUserText({"Ann Lee", "ann lee"}, QDir::toNativeSeparators(file("Profile.mdb")));
    const QString twiceWithBlanks =
        AmbiguousUserText({"Ann Lee", " ann lee "}, QDir::toNativeSeparators(file("Profile.mdb")));
    struct Case {
        const char* lastUser;
        const char* alsoInProfile; // a row in folder 5 for this case
        TraceLog::Status status;
        QString says; // the log shown, or the message
    };
    const Case cases[] = {
        {"Ann Lee", nullptr, TraceLog::Status::Shown, "Ann's\r\n"},
        {"ann lee", nullptr, TraceLog::Status::Shown, "Ann's\r\n"},
        {"  ANN LEE ", nullptr, TraceLog::Status::Shown, "Ann's\r\n"},
        {"bob", nullptr, TraceLog::Status::Shown, "Bob's\r\n"},
        {"Ann", nullptr, TraceLog::Status::NotFound, kLogNotFoundText},
        {"", nullptr, TraceLog::Status::NotFound, kLogNotFoundText},
        {"ann lee", "ann lee", TraceLog::Status::Ambiguous, twice},
        {"Ann Lee", "ann lee", TraceLog::Status::Ambiguous, twice},
        {"Bob", "ann lee", TraceLog::Status::Shown, "Bob's\r\n"},
        // A stored name with blanks around it is that name, as LastUser is.
        {"Cleo", "  Cleo ", TraceLog::Status::Shown, "the other Ann's\r\n"},
        {" cleo", "Cleo\t", TraceLog::Status::Shown, "the other Ann's\r\n"},
        {"Ann Lee", " ann lee ", TraceLog::Status::Ambiguous, twiceWithBlanks},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << '"' << c.lastUser << "\" beside "
                                          << (c.alsoInProfile ? c.alsoInProfile : "-"));
        if (c.alsoInProfile)
            addUser(c.alsoInProfile, "5\\");
        const TraceLog log = LoadTraceLog(programs.path(), c.lastUser);
        if (c.alsoInProfile)
            profiletest::execOn(file("Profile.mdb"), "delete from UserData where Path = '5\\'");
        EXPECT_EQ(log.status, c.status);
        EXPECT_EQ(log.status == TraceLog::Status::Shown ? shown(log) : log.message, c.says);
    }
}

TEST_F(TraceLogTest, EachWayTheLogIsNotThereHasItsMessage) {
    // No session yet.
    EXPECT_EQ(LoadTraceLog(programs.path(), "Ann Lee").message, kLogNotFoundText);
    // A Path that would leave the program folder names no log.
    addUser("Eve", "..\\");
    EXPECT_EQ(LoadTraceLog(programs.path(), "Eve").message, kLogNotFoundText);
    // No profile at all.
    QTemporaryDir empty;
    const TraceLog noProfile = LoadTraceLog(empty.path(), "Ann Lee");
    EXPECT_EQ(noProfile.status, TraceLog::Status::ProfileError);
    EXPECT_EQ(noProfile.message, kProfileErrorText);
    // A profile that is no database.
    write("Profile.mdb", "not a database");
    EXPECT_EQ(LoadTraceLog(programs.path(), "Ann Lee").message, kProfileErrorText);
}

TEST_F(TraceLogTest, ALogThatCannotBeReadIsSaidInTheWindowAndNeverWaitedFor) {
    // A pipe would hold a plain open until someone writes to it.
    ASSERT_EQ(mkfifo(QFile::encodeName(file("3/sync.log")).constData(), 0600), 0);
    const TraceLog log = LoadTraceLog(programs.path(), "Ann Lee");
    ASSERT_EQ(log.status, TraceLog::Status::Shown);
    EXPECT_TRUE(shown(log).contains("cannot be read")) << shown(log).toStdString();
}

TEST_F(TraceLogTest, DeleteRemovesTheLogButNotItsBackup) {
    write("3/sync.log", "x\r\n");
    write("3/sync.bak", "older\r\n");
    const TraceLog log = LoadTraceLog(programs.path(), "Ann Lee");
    ASSERT_TRUE(DeleteTraceLog(log));
    EXPECT_FALSE(QFile::exists(file("3/sync.log")));
    EXPECT_TRUE(QFile::exists(file("3/sync.bak")));
    EXPECT_EQ(LoadTraceLog(programs.path(), "Ann Lee").message, kLogNotFoundText);
    QString refusal;
    EXPECT_FALSE(DeleteTraceLog(log, &refusal)); // already gone: said, nothing else
    EXPECT_EQ(refusal, QString());
}

// Delete passes the gate of the user's folder: while a restore replaces it,
// or a session of the user writes its log, the log stays and the refusal
// says who has the folder.
TEST_F(TraceLogTest, DeleteKeepsTheLogWhileARestoreOrASessionHasTheFolder) {
    write("3/sync.log", "x\r\n");
    const TraceLog log = LoadTraceLog(programs.path(), "Ann Lee");
    ASSERT_EQ(log.status, TraceLog::Status::Shown);
    const QString folder = QDir::toNativeSeparators(file("3"));
    for (const bool restoring : {true, false}) {
        SCOPED_TRACE(restoring ? "a restore" : "a session");
        platform::instance::FolderHold restore(QStringLiteral("Rosterkeep"));
        platform::instance::FolderLock session(platform::instance::kSessionLock,
                                               QStringLiteral("Pivane"));
        ASSERT_TRUE(restoring ? restore.takeAlone(file("3")) : session.tryTake(file("3")));
        QString refusal;
        EXPECT_FALSE(DeleteTraceLog(log, &refusal));
        EXPECT_EQ(refusal,
                  folder + (restoring ? QStringLiteral(": Rosterkeep has this user's files in use.")
                                      : QStringLiteral(
                                            ": Pivane has a session of this user under way.")));
        EXPECT_TRUE(QFile::exists(file("3/sync.log")));
    }
    EXPECT_TRUE(DeleteTraceLog(log));
}

TEST_F(TraceLogTest, TheSettingsGiveTheUserAndTheProgramFolder) {
    QTemporaryDir settings;
    platform::settings::setRootFolder(settings.path());
    write("3/sync.log", "from the settings\r\n");
    namespace s = platform::settings;
    ASSERT_TRUE(s::writeValue(s::Hive::CurrentUser, s::kSharedKey, "AppPath", programs.path()));
    ASSERT_TRUE(s::writeValue(s::Hive::CurrentUser, s::kSharedKey, "LastUser", "Ann Lee"));
    EXPECT_EQ(shown(LoadTraceLog()), "from the settings\r\n");

    const QString hive = s::hivePath(s::Hive::CurrentUser);
    const QByteArray whole = [&] {
        QFile f(hive);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_FALSE(whole.isEmpty());
    // The program's own text first, then which file and what is wrong with
    // it; a damaged file that still holds both values shows the log.
    const struct {
        const char* what;
        QByteArray text; // "dir": a folder in the file's place
        const char* reason;
    } cases[] = {
        {"a folder in its place", "dir", " cannot be read: it is a folder, not a file."},
        {"garbage", QByteArray("\x01\x02garbage\x00\xfe", 11),
         " is damaged: line 1 holds bytes that are not text."},
        {"cut short before the user", whole.left(whole.indexOf("LastUser")) + "Last",
         " is damaged: line 3 is neither a [key] line, a name=value line nor a comment."},
        {"a stray line after both values", whole + "stray text\n", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(hive);
        QDir().rmdir(hive);
        if (c.text == "dir")
            ASSERT_TRUE(QDir().mkpath(hive));
        else
            ASSERT_TRUE(platform::files::writeFile(hive, c.text));
        const TraceLog log = LoadTraceLog();
        if (!c.reason) {
            EXPECT_EQ(shown(log), "from the settings\r\n");
            continue;
        }
        EXPECT_EQ(log.status, TraceLog::Status::SettingsUnreadable);
        EXPECT_EQ(log.message, kCannotReadSettingsText +
                                   QStringLiteral("\n\nThe settings file %1").arg(hive) +
                                   QString::fromUtf8(c.reason));
    }
    QDir().rmdir(hive);
    platform::settings::setRootFolder(QString());
}
