// Opening the profile and the user's databases, the user's folder, the backup
// of the databases and the date format of the session log.

#include "ProfileFixture.h"
#include "platform/files/Files.h"
#include "platform/instance/FolderHold.h"
#include "platform/instance/FolderLock.h"
#include "platform/instance/UserFolderGate.h"
#include "sync/host/SessionOutcome.h"
#include "sync/host/SessionPrompts.h"
#include "tests/FolderContent.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>

using namespace profiletest;
using platform::ui::Button;

namespace {

// Opens a user's databases from a scratch program folder in many good and broken states, and
// checks the result code, the four global handles, the message shown and the locks left on the
// folder. Control runs from a row in Profile.mdb through its Path to the four files, opened in the
// order current, AppDB, archive, recycle. The later suites cover the backup of those files and the
// date format kept in AppDB.mdb. Handles, paths and session outcome are globals, so a test that
// opens twice must reset or close what it compares.
struct OpenCase {
    const char* name;
    // Breaks the fixture before the databases are opened.
    std::function<void(ProgramFolderTest&, const QString& programFolder)> breakIt;
    const char* storedPath;
    UserDbResult result;
    QString message; // empty: nothing shown
    // Which of current, AppDB, archive and recycle end up open.
    std::array<bool, 4> open;
    // The line under the message: the file, in the program folder, and why.
    const char* detail = nullptr;
};

// The assertion returns from this helper only. The calling test runs on, already marked as failed.
void removeFile(const QString& path) {
    ASSERT_TRUE(QFile::remove(path)) << path.toStdString();
}

// Truncating removes the old database header, so the file exists but cannot be taken for a
// database. Its content reaches the disk when the QFile goes out of scope.
void garble(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("this is not a database, just some text that is long enough");
}

// The order is that of opening. Since opening stops at the first failure, the expected arrays are
// a run of true followed by false: a missing Archive.mdb gives true, true, false, false.
std::array<bool, 4> openHandles() {
    auto isOpen = [](const std::unique_ptr<platform::db::Database>& db) {
        return db && db->isOpen();
    };
    return {isOpen(g_pCurrentDb), isOpen(g_pAppDb), isOpen(g_pArchiveDb), isOpen(g_pRecycleDb)};
}

const QString kMissing = QStringLiteral("System file is missing!");
const QString kCannotOpen = QStringLiteral("Cannot open user information file.");
// Built from kCannotOpen, so it must stay below it: constants of one file are initialised in the
// order they stand in.
const QString kBroken =
    kCannotOpen + QStringLiteral("\nThe folder of this user is missing from the user information "
                                 "file or lies outside the program folder.");

class OpenUserDatabasesTest : public ProgramFolderTest {};

TEST_F(OpenUserDatabasesTest, OutcomesAndMessages) {
    // Makes a step that deletes one file of user folder 3. The inner lambda keeps only the
    // pointer, which is fine for the string literals passed here but would dangle for a temporary.
    auto inUser = [](const char* file) {
        return [file](ProgramFolderTest&, const QString& folder) {
            removeFile(folder + QStringLiteral("/3/") + QString::fromLatin1(file));
        };
    };
    const std::vector<OpenCase> cases = {
        {"all open", {}, "3\\", UserDbResult::Opened, {}, {true, true, true, true}},
        {"blanks around the folder",
         {},
         "  3 \\",
         UserDbResult::Opened,
         {},
         {true, true, true, true}},
        {"no backslash", {}, "3", UserDbResult::Opened, {}, {true, true, true, true}},
        {"no such user",
         [](ProgramFolderTest&, const QString& folder) {
             // Runs after addUser, so it takes away the very row the case has just added.
             execOn(folder + QStringLiteral("/Profile.mdb"),
                    QStringLiteral("delete from UserData"));
         },
         "3\\",
         UserDbResult::NoSuchUser,
         {},
         {false, false, false, false}},
        {"Profile.mdb missing",
         [](ProgramFolderTest&, const QString& folder) {
             removeFile(folder + QStringLiteral("/Profile.mdb"));
         },
         "3\\",
         UserDbResult::FileMissing,
         kMissing,
         {false, false, false, false},
         "Profile.mdb: no such file"},
        {"Profile.mdb damaged",
         [](ProgramFolderTest&, const QString& folder) {
             garble(folder + QStringLiteral("/Profile.mdb"));
         },
         "3\\",
         UserDbResult::DatabaseError,
         kCannotOpen + QStringLiteral("\nPlease run Deskrelay to correct this problem."),
         {false, false, false, false},
         "Profile.mdb: damaged (not a database, or its contents are broken)"},
        {"UserData unreadable",
         [](ProgramFolderTest&, const QString& folder) {
             // The file still opens as a database and only the query fails. That is why this case
             // expects QueryFailed with no file named, unlike the damaged file above.
             execOn(folder + QStringLiteral("/Profile.mdb"), QStringLiteral("drop table UserData"));
         },
         "3\\",
         UserDbResult::QueryFailed,
         QStringLiteral("Unknown error, please try again or reinstall the program"),
         {false, false, false, false}},
        {"Current.mdb missing",
         inUser("Current.mdb"),
         "3\\",
         UserDbResult::FileMissing,
         kMissing,
         {false, false, false, false},
         "3/Current.mdb: no such file"},
        {"AppDB.mdb missing",
         inUser("AppDB.mdb"),
         "3\\",
         UserDbResult::FileMissing,
         kMissing,
         {true, false, false, false},
         "3/AppDB.mdb: no such file"},
        {"Archive.mdb missing: Recycle.mdb not tried",
         inUser("Archive.mdb"),
         "3\\",
         UserDbResult::FileMissing,
         kMissing,
         {true, true, false, false},
         "3/Archive.mdb: no such file"},
        {"Recycle.mdb missing",
         inUser("Recycle.mdb"),
         "3\\",
         UserDbResult::FileMissing,
         kMissing,
         {true, true, true, false},
         "3/Recycle.mdb: no such file"},
        {"Current.mdb damaged",
         [](ProgramFolderTest&, const QString& folder) {
             garble(folder + QStringLiteral("/3/Current.mdb"));
         },
         "3\\",
         UserDbResult::DatabaseError,
         kCannotOpen,
         {false, false, false, false},
         "3/Current.mdb: damaged (not a database, or its contents are broken)"},
        {"two users of these names, letter case aside",
         [](ProgramFolderTest&, const QString& folder) {
             // Equal to the row of Ann Lee in both name columns and in UserName once letter case
             // is ignored.
             execOn(folder + QStringLiteral("/Profile.mdb"),
                    QStringLiteral("insert into UserData (UserName, Path, Name1st, Name2nd) "
                                   "values ('ann LEE', '4\\', 'ann', 'LEE')"));
         },
         "3\\",
         UserDbResult::AmbiguousUser,
         kCannotOpen,
         {false, false, false, false},
         "Profile.mdb holds 2 users of one name (letter case does not count): \"Ann Lee\", \"ann "
         "LEE\". One name is one user: rename all but one of them in the User Manager."},
        {"another user named as the owner, letter case aside",
         [](ProgramFolderTest&, const QString& folder) {
             // Name1st and Name2nd belong to somebody else here; UserName alone clashes. A check
             // of the two name columns only would miss it and open folder 3.
             execOn(folder + QStringLiteral("/Profile.mdb"),
                    QStringLiteral("insert into UserData (UserName, Path, Name1st, Name2nd) "
                                   "values ('ANN LEE', '4\\', 'Bob', 'Ray')"));
         },
         "3\\",
         UserDbResult::AmbiguousUser,
         kCannotOpen,
         {false, false, false, false},
         "Profile.mdb holds 2 users of one name (letter case does not count): \"Ann Lee\", \"ANN "
         "LEE\". One name is one user: rename all but one of them in the User Manager."},
        {"Path empty", {}, "", UserDbResult::BrokenProfile, kBroken, {false, false, false, false}},
        {"Path only a backslash",
         {},
         " \\",
         UserDbResult::BrokenProfile,
         kBroken,
         {false, false, false, false}},
        {"Path leaves the program folder",
         {},
         "..\\3\\",
         UserDbResult::BrokenProfile,
         kBroken,
         {false, false, false, false}},
        {"Path names a drive",
         {},
         "C:\\Kavri\\3\\",
         UserDbResult::BrokenProfile,
         kBroken,
         {false, false, false, false}},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case damages its files or rows, so none may inherit the folder of the one before.
        freshProgramFolder();
        // A previous session's user must not survive a failed opening.
        g_strUserFolder = QStringLiteral("/somewhere/else/");
        addUser(QStringLiteral("Ann"), QStringLiteral("Lee"), QString::fromLatin1(c.storedPath));
        // Has to follow addUser: some steps delete the new row or add a second one beside it.
        if (c.breakIt)
            c.breakIt(*this, programFolder());
        if (!c.message.isEmpty())
            m_prompter.expect(QString::fromLatin1(CErrorBoxDlg::kId), Button::Ok);

        // The prompter's list grows over the whole loop, so each case compares against its own
        // starting count.
        const std::size_t askedBefore = m_prompter.asked().size();
        // The blanks behind both names are deliberate: the lookup must still find Ann Lee.
        const UserDbResult result =
            OpenUserDatabases(QStringLiteral("Ann "), QStringLiteral("Lee  "), m_workspace);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(openHandles(), c.open);
        if (c.message.isEmpty()) {
            EXPECT_EQ(m_prompter.asked().size(), askedBefore);
        } else {
            ASSERT_EQ(m_prompter.asked().size(), askedBefore + 1);
            // The program folder is known only at run time, so the table holds the part after it.
            // For Current.mdb the full line is the program folder, then "/3/Current.mdb: no such
            // file".
            const QString detail = c.detail ? QLatin1Char('\n') + programFolder() +
                                                  QLatin1Char('/') + QString::fromLatin1(c.detail)
                                            : QString();
            EXPECT_EQ(m_prompter.asked().back().text, c.message + detail);
        }
        if (result == UserDbResult::Opened) {
            // Whatever spelling was stored ("3", "3\" or "  3 \"), the global holds the normalised
            // form with one backslash, and the folder made from it uses forward slashes and ends
            // in one.
            EXPECT_EQ(g_strUserPath, QStringLiteral("3\\"));
            EXPECT_EQ(g_strProgramFolder, programFolder() + QLatin1Char('/'));
            EXPECT_EQ(g_strUserFolder, programFolder() + QStringLiteral("/3/"));
            EXPECT_EQ(g_pCurrentDb->path(), userFile(QStringLiteral("Current.mdb")));
        }
        // The stale folder set before the opening must be cleared, or later file work would go to
        // the previous user's folder.
        if (result == UserDbResult::BrokenProfile) {
            EXPECT_TRUE(g_strUserFolder.isEmpty());
        }
    }
}

// The handheld's names are matched as they are: quotes and bars are part of
// them, and no other user's row may answer for them.
TEST_F(OpenUserDatabasesTest, NamesWithQuotesAndBarsFindTheirOwnRow) {
    struct User {
        QString first, last, folder;
    };
    // The first two names differ only in a blank against a bar. The last name of the third, pasted
    // unescaped into a quoted SQL text, would make the condition true for other rows as well, so
    // finding folder 6 shows that names are compared as plain values.
    const std::vector<User> users = {
        {QStringLiteral("A B"), QStringLiteral("Smith"), QStringLiteral("4")},
        {QStringLiteral("A|B"), QStringLiteral("Smith"), QStringLiteral("5")},
        {QStringLiteral("O'Brien"), QStringLiteral("x' or '1'='1"), QStringLiteral("6")},
        {QStringLiteral("Say \"hi\""), QStringLiteral("O\"\"Neil"), QStringLiteral("7")},
        {QStringLiteral("Zoë"), QStringLiteral("Ångström"), QStringLiteral("8")},
    };
    for (const User& user : users) {
        makeUserFolder(user.folder);
        addUser(user.first, user.last, user.folder + QLatin1Char('\\'));
    }
    for (const User& user : users) {
        SCOPED_TRACE(user.first.toStdString());
        // Nothing is closed between the users, so an opening must also replace the databases and
        // the path of the one before.
        ASSERT_EQ(OpenUserDatabases(user.first, user.last, m_workspace), UserDbResult::Opened);
        EXPECT_EQ(g_strUserPath, user.folder + QLatin1Char('\\'));
    }
    // Without regard to case, beyond ASCII too.
    ASSERT_EQ(OpenUserDatabases(QStringLiteral("ZOË"), QStringLiteral("åNGSTRÖM"), m_workspace),
              UserDbResult::Opened);
    EXPECT_EQ(g_strUserPath, QStringLiteral("8\\"));
    // An underscore matches any single character in an SQL LIKE pattern, so a lookup by LIKE would
    // find "A B" or "A|B" here.
    EXPECT_EQ(OpenUserDatabases(QStringLiteral("A_B"), QStringLiteral("Smith"), m_workspace),
              UserDbResult::NoSuchUser);
    // Both names have to match in full; a correct first name with the beginning of the last name
    // is not enough.
    EXPECT_EQ(OpenUserDatabases(QStringLiteral("O'Brien"), QStringLiteral("x"), m_workspace),
              UserDbResult::NoSuchUser);
}

TEST_F(OpenUserDatabasesTest, UserNamesAreTakenWithoutRegardToCase) {
    addUser(QStringLiteral("Zoë"), QStringLiteral("O'Hara"), QStringLiteral("3\\"));
    platform::db::Database profile = platform::db::openDatabase(programFile("Profile.mdb"));
    // The name is given as one text, first and last name joined by a blank, and matched against
    // UserName. The row comes back in its stored spelling, not in that of the request.
    const std::optional<UserRow> row = FindUserRow(profile, QStringLiteral("ZOË o'hara"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->userName, QStringLiteral("Zoë O'Hara"));
    EXPECT_EQ(row->path, QStringLiteral("3\\"));
    EXPECT_EQ(row->syncId, QString()) << "a new user has no SyncID yet";
    // The first name alone is not a user name.
    EXPECT_FALSE(FindUserRow(profile, QStringLiteral("Zoë")));
    // Blanks around a name are no part of it, by the one name rule.
    EXPECT_TRUE(FindUserRow(profile, QStringLiteral(" Zoë O'Hara ")));
    // A second row of the name makes it nobody's: neither row answers for it.
    addUser(QStringLiteral("zoë"), QStringLiteral("o'hara"), QStringLiteral("4\\"));
    EXPECT_FALSE(FindUserRow(profile, QStringLiteral("Zoë O'Hara")));
}

// Two rows of one name, letter case aside: the session opens neither user's
// databases (either's records would go into the other's folder) and holds
// neither folder.
TEST_F(OpenUserDatabasesTest, TwoRowsWithTheSameNamesOpenNeither) {
    // Both folders exist and are usable, so the refusal can only come from the double name.
    makeUserFolder(QStringLiteral("4"));
    addUser(QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("4\\"));
    addUser(QStringLiteral("ANN"), QStringLiteral("LEE"), QStringLiteral("3\\"));
    m_prompter.expect(QString::fromLatin1(CErrorBoxDlg::kId), Button::Ok);
    // The outcome is a global that an earlier session may have filled. Without the reset, the
    // status and reason checked below could be old ones.
    ResetSessionOutcome();
    ASSERT_EQ(OpenUserDatabases(QStringLiteral("ann"), QStringLiteral("lee"), m_workspace),
              UserDbResult::AmbiguousUser);
    EXPECT_EQ(openHandles(), (std::array<bool, 4>{false, false, false, false}));
    // The message quotes the stored spellings, in the order the rows were added, and not the "ann
    // lee" that was asked for.
    EXPECT_TRUE(m_prompter.asked().back().text.contains(QStringLiteral("\"Ann Lee\", \"ANN LEE\"")))
        << m_prompter.asked().back().text.toStdString();
    EXPECT_EQ(g_sessionOutcome.status, SessionStatus::DatabaseNotOpened);
    EXPECT_TRUE(g_sessionOutcome.reason.contains(QStringLiteral("\"ANN LEE\"")));
    // Neither kind of lock may remain: folderHolders lists who holds the folder, sessionRunningIn
    // tells whether a session has begun there.
    for (const char* folder : {"3", "4"}) {
        EXPECT_TRUE(platform::instance::folderHolders(userFile(QString(), QLatin1String(folder)))
                        .isEmpty());
        EXPECT_FALSE(
            platform::instance::sessionRunningIn(userFile(QString(), QLatin1String(folder))));
    }
}

// Files are found whatever spelling they have on disk.
TEST_F(OpenUserDatabasesTest, FilesAreFoundWithoutRegardToCase) {
    // Only the name on disk changes. The path of the opened database must be the real spelling,
    // not the one the program asks for.
    ASSERT_TRUE(QFile::rename(userFile(QStringLiteral("AppDB.mdb")),
                              userFile(QStringLiteral("APPDB.MDB"))));
    openUser();
    EXPECT_EQ(g_pAppDb->path(), userFile(QStringLiteral("APPDB.MDB")));
}

// The session holds the user's folder from the opening of its databases to
// their closing: the user manager neither restores nor deletes the user
// meanwhile, and while the user manager is changing the folder the session
// does not open it, and says why. The session is begun there as long: a
// program that opens the folder meanwhile knows of it.
TEST_F(OpenUserDatabasesTest, TheUsersFolderIsHeldWhileTheDatabasesAreOpen) {
    const QString folder = userFile(QString());
    {
        // Stands for the user manager at work. The hold lasts to the end of this block, and the
        // opening after the block relies on it being gone.
        platform::instance::FolderHold restore(QStringLiteral("Rosterkeep"));
        ASSERT_TRUE(restore.takeAlone(folder));
        addUser(QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("3\\"));
        m_prompter.answer(Button::Ok);
        EXPECT_EQ(OpenUserDatabases(QStringLiteral("Ann"), QStringLiteral("Lee"), m_workspace),
                  UserDbResult::DatabaseError);
        EXPECT_TRUE(m_prompter.asked().back().text.endsWith(
            QStringLiteral(": Rosterkeep has this user's files in use.")))
            << m_prompter.asked().back().text.toStdString();
        // A refused opening must not leave the folder marked as having a session, or other
        // programs would go on making way for one that never began.
        EXPECT_FALSE(platform::instance::sessionRunningIn(folder));
        CloseSessionDatabases();
    }
    ASSERT_EQ(OpenUserDatabases(QStringLiteral("Ann"), QStringLiteral("Lee"), m_workspace),
              UserDbResult::Opened);
    // Comparing the whole list also shows that the user manager's hold has gone and that the
    // session holds the folder once.
    EXPECT_EQ(platform::instance::folderHolders(folder), QStringList{QStringLiteral("Pivane")});
    // The session lock is a lock of its own beside the folder hold; both carry the program's name
    // and both end with CloseSessionDatabases.
    EXPECT_EQ(platform::instance::FolderLock::holderOf(folder, platform::instance::kSessionLock),
              QStringLiteral("Pivane"));
    CloseSessionDatabases();
    EXPECT_TRUE(platform::instance::folderHolders(folder).isEmpty());
    EXPECT_FALSE(platform::instance::sessionRunningIn(folder));
}

// A user database that is a link leading out of the program folder is not
// opened, whichever of the four it is: the session would write through it
// to elsewhere. The message names it and where it leads; as for a missing
// one, the session's end lets the folder go.
TEST_F(OpenUserDatabasesTest, AUserDatabaseLinkedOutOfTheProgramFolderIsNotOpened) {
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    addUser(QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("3\\"));
    // As the session runs: confined to its program folder.
    const platform::files::ScopedProgramFolder confined(QDir::currentPath());
    const struct {
        const char* name;
        std::array<bool, 4> open; // those opened before it stay open
    } cases[] = {{"Current.mdb", {false, false, false, false}},
                 {"AppDB.mdb", {true, false, false, false}},
                 {"Archive.mdb", {true, true, false, false}},
                 {"Recycle.mdb", {true, true, true, false}}};
    for (const auto& [name, open] : cases) {
        SCOPED_TRACE(name);
        const QString file = userFile(QLatin1String(name));
        const QString target = outside.filePath(QLatin1String(name));
        // The database moves out undamaged and the link leads to it, so the file can be found and
        // read. Only the place it leads to can be the reason for the refusal.
        ASSERT_TRUE(QFile::rename(file, target));
        ASSERT_TRUE(QFile::link(target, file));
        m_prompter.expect(QString::fromLatin1(CErrorBoxDlg::kId), Button::Ok);
        EXPECT_EQ(OpenUserDatabases(QStringLiteral("Ann"), QStringLiteral("Lee"), m_workspace),
                  UserDbResult::DatabaseError);
        const QString text = m_prompter.asked().back().text;
        // The path of the link comes first and its target second. The folder in the text is
        // QDir::currentPath(), the same string the confinement was set up with, so both spellings
        // agree.
        EXPECT_TRUE(text.endsWith(QLatin1Char('\n') + file +
                                  QStringLiteral(": it leads to %1 through a link, outside the "
                                                 "program folder %2; it is not opened")
                                      .arg(target, QDir::currentPath())))
            << text.toStdString();
        EXPECT_EQ(openHandles(), open);
        // Closes the databases opened before the refused one and releases the folder, which would
        // otherwise still be held in the check below.
        CloseSessionDatabases();
        EXPECT_TRUE(platform::instance::folderHolders(userFile(QString())).isEmpty());
        // Removing a link deletes the link and not its target, so the database can then be moved
        // back for the next case.
        ASSERT_TRUE(QFile::remove(file));
        ASSERT_TRUE(QFile::rename(target, file));
    }
}

// A user's folder that is itself a link to another user's folder is not
// entered: the session would read and write the other user's databases and
// mail as this user's. The message names the folder and where it leads, and
// the other user's files stay byte for byte as they were.
TEST_F(OpenUserDatabasesTest, AUserFolderLinkedToAnotherUsersIsNotOpened) {
    addUser(QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("3\\"));
    addUser(QStringLiteral("Bob"), QStringLiteral("Ray"), QStringLiteral("4\\"));
    // Folder 3 becomes Bob's folder 4, with real databases in it. Ann's row still says 3, which
    // the next line turns into a link.
    ASSERT_TRUE(QDir(programFolder()).rename(QStringLiteral("3"), QStringLiteral("4")));
    // The target is relative, so the system resolves it from the folder the link lies in, not from
    // the current directory.
    ASSERT_TRUE(QFile::link(QStringLiteral("4"), programFolder() + QStringLiteral("/3")));
    const platform::files::ScopedProgramFolder confined(programFolder());
    const QString theirs = userFile(QString(), QStringLiteral("4"));
    const QStringList before = kavritest::folderContent(theirs);
    // Two empty listings would be equal as well; without this check the comparison at the end
    // could pass without showing anything.
    ASSERT_FALSE(before.isEmpty());
    m_prompter.expect(QString::fromLatin1(CErrorBoxDlg::kId), Button::Ok);
    EXPECT_EQ(OpenUserDatabases(QStringLiteral("Ann"), QStringLiteral("Lee"), m_workspace),
              UserDbResult::DatabaseError);
    // Both paths go through cleanPath, which drops a closing slash, because the message names the
    // folders without one.
    EXPECT_EQ(m_prompter.asked().back().text,
              kCannotOpen + QLatin1Char('\n') +
                  QStringLiteral("%1 leads to %2 through a link; a user's folder is a folder of "
                                 "its own, never another one of the program folder: it is not "
                                 "opened.")
                      .arg(QDir::cleanPath(userFile(QString())), QDir::cleanPath(theirs)));
    EXPECT_EQ(openHandles(), (std::array<bool, 4>{false, false, false, false}));
    CloseSessionDatabases();
    // Asked of folder 4, where the link leads: a lock taken through the link would show up there.
    EXPECT_TRUE(platform::instance::folderHolders(theirs).isEmpty());
    EXPECT_EQ(kavritest::folderContent(theirs), before);
}

// Another program that has the folder open: one that stepped aside for the
// session, or writes the mail tables only, lets it begin; one that did
// neither within the grace keeps the session from the databases, named, and
// the session ends unfinished.
TEST_F(OpenUserDatabasesTest, AProgramThatDoesNotStepAsideKeepsTheSessionOut) {
    addUser(QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("3\\"));
    const QString folder = QDir::cleanPath(userFile(QString()));
    // The other program has to be a real process, as the session must see locks that are not its
    // own. It reports "held" once it has the folder, and the test waits for that line so that the
    // first opening cannot come too early.
    QProcess memo;
    memo.start(QStringLiteral(KAVRI_FOLDER_HOLDER),
               {QStringLiteral("share"), folder, QStringLiteral("Memo"), QStringLiteral("open")});
    ASSERT_TRUE(memo.waitForStarted(10000) && memo.waitForReadyRead(10000));
    ASSERT_EQ(memo.readLine().trimmed(), "held");
    // One process goes through all three uses. The refused case comes first, so the two that
    // follow also show that a refusal does not keep the next session out.
    const struct {
        const char* use;
        UserDbResult result;
    } cases[] = {{"open", UserDbResult::FolderInUse},
                 {"aside", UserDbResult::Opened},
                 {"mail", UserDbResult::Opened}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.use);
        // The helper reads one use per line and answers "ok" after changing to it. Opening before
        // the answer would test the previous use.
        memo.write(QByteArray(c.use) + '\n');
        ASSERT_TRUE(memo.waitForReadyRead(10000));
        ASSERT_EQ(memo.readLine().trimmed(), "ok");
        ResetSessionOutcome();
        if (c.result != UserDbResult::Opened)
            m_prompter.expect(QString::fromLatin1(CErrorBoxDlg::kId), Button::Ok);
        EXPECT_EQ(OpenUserDatabases(QStringLiteral("Ann"), QStringLiteral("Lee"), m_workspace),
                  c.result);
        if (c.result == UserDbResult::Opened) {
            EXPECT_EQ(openHandles(), (std::array<bool, 4>{true, true, true, true}));
            EXPECT_EQ(g_sessionOutcome.status, SessionStatus::Completed);
        } else {
            EXPECT_EQ(openHandles(), (std::array<bool, 4>{false, false, false, false}));
            // This sentence is both the reason in the session outcome and the middle line of the
            // message, which stands between the general text and the hint.
            const QString why = QStringLiteral("Memo has this user's files open (%1) and could "
                                               "not step aside; the session does not change them.")
                                    .arg(folder);
            EXPECT_EQ(
                m_prompter.asked().back().text.toStdString(),
                (kFolderInUseText + QLatin1Char('\n') + why + QLatin1Char('\n') + kFolderInUseHint)
                    .toStdString());
            // A folder in use ends as Unfinished, while a double user name ends as
            // DatabaseNotOpened.
            EXPECT_EQ(g_sessionOutcome.status, SessionStatus::Unfinished);
            EXPECT_EQ(g_sessionOutcome.reason.toStdString(), why.toStdString());
            EXPECT_FALSE(platform::instance::sessionRunningIn(folder));
        }
        // Without this, the session of the "aside" case would still be open when the "mail" case
        // begins.
        CloseSessionDatabases();
    }
    // End of input tells the helper to finish; waiting for its exit keeps it from outliving the
    // test.
    memo.closeWriteChannel();
    EXPECT_TRUE(memo.waitForFinished(10000));
}

// Blanks go at both ends and before the backslash, and exactly one backslash ends the result: " 7
// \" becomes "7\". An empty path becomes a lone backslash, which names no folder; callers have to
// check for that themselves.
TEST(NormaliseUserPath, Forms) {
    EXPECT_EQ(NormaliseUserPath(QStringLiteral("7")), QStringLiteral("7\\"));
    EXPECT_EQ(NormaliseUserPath(QStringLiteral(" 7 \\")), QStringLiteral("7\\"));
    EXPECT_EQ(NormaliseUserPath(QStringLiteral("7\\")), QStringLiteral("7\\"));
    EXPECT_EQ(NormaliseUserPath(QString()), QStringLiteral("\\"));
}

class ProfileDatabaseTest : public ProgramFolderTest {};

// The second argument decides whether a failure is shown to the user. Result and handle are the
// same either way: FileMissing and a null g_pProfileDb.
TEST_F(ProfileDatabaseTest, OpensOnceAndDropsTheHandleOnFailure) {
    ASSERT_EQ(OpenProfileDatabase(m_workspace, true), UserDbResult::Opened);
    // Kept for comparing addresses only. It dangles once the profile is closed below.
    platform::db::Database* first = g_pProfileDb.get();
    EXPECT_EQ(OpenProfileDatabase(m_workspace, true), UserDbResult::Opened);
    EXPECT_EQ(g_pProfileDb.get(), first) << "an open profile is kept";
    // An open profile is kept without looking at the file again, so the missing file would go
    // unnoticed if the handle were still open.
    CloseDaoDatabase(g_pProfileDb);
    EXPECT_EQ(g_pProfileDb, nullptr);

    removeFile(programFile(QStringLiteral("Profile.mdb")));
    EXPECT_EQ(OpenProfileDatabase(m_workspace, false), UserDbResult::FileMissing);
    EXPECT_EQ(g_pProfileDb, nullptr);
    EXPECT_TRUE(m_prompter.asked().empty());

    m_prompter.expect(QString::fromLatin1(CErrorBoxDlg::kId), Button::Ok);
    EXPECT_EQ(OpenProfileDatabase(m_workspace, true), UserDbResult::FileMissing);
    ASSERT_EQ(m_prompter.asked().size(), 1u);
    EXPECT_EQ(m_prompter.asked().back().text, kMissing + QLatin1Char('\n') +
                                                  programFile(QStringLiteral("Profile.mdb")) +
                                                  QStringLiteral(": no such file"));
}

// --- Backup ------------------------------------------------------------------

class BackupTest : public ProgramFolderTest {
protected:
    // The order in which the backups are made. The test of a failing copy depends on it: appdb is
    // done before current fails, archive and recycle come after.
    static constexpr const char* kNames[] = {"appdb", "current", "archive", "recycle"};

    // A file that cannot be opened gives the same empty result as an empty file, so compare with
    // content that is not empty.
    QByteArray contentOf(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The marker row a backup must carry.
    void mark(const QString& path, const QString& text) {
        execOn(path, QStringLiteral("create table if not exists Marker (Text TEXT)"));
        execOn(path, QStringLiteral("insert into Marker values (?)"), {text});
    }
    // Opens the backup as a database of its own, so a copy that is not a readable database cannot
    // pass. A Marker table without rows gives a null string.
    QString markerIn(const QString& path) {
        platform::db::Database db = platform::db::openDatabase(path);
        const platform::db::Recordset rows = db.openRecordset(
            platform::db::RecordsetType::Snapshot, QStringLiteral("select Text from Marker"));
        return rows.isEof() ? QString() : rows.value(0).toString();
    }
};

TEST_F(BackupTest, CopiesTheFourOpenDatabases) {
    openUser();
    g_pCurrentDb->execute(QStringLiteral("create table Marker (Text TEXT)"));
    // Written through the open handle and never closed before the backup: the copy must contain
    // what the session has already written.
    g_pCurrentDb->execute(QStringLiteral("insert into Marker values ('written while open')"));
    ASSERT_TRUE(BackupUserDatabases());
    for (const char* name : kNames)
        EXPECT_TRUE(QFile::exists(userFile(QString::fromLatin1(name) + QStringLiteral(".bak"))))
            << name;
    EXPECT_EQ(markerIn(userFile(QStringLiteral("current.bak"))),
              QStringLiteral("written while open"));
}

TEST_F(BackupTest, AFailingCopyLeavesTheLaterBackupsAsTheyWere) {
    const QByteArray old = "an older backup";
    for (const char* name : kNames) {
        QFile file(userFile(QString::fromLatin1(name) + QStringLiteral(".bak")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(old);
    }
    mark(userFile(QStringLiteral("AppDB.mdb")), QStringLiteral("new"));
    // No session is opened here. The backup needs only the user's folder, which SetUserFolderPaths
    // derives from g_strUserPath.
    g_strUserPath = QStringLiteral("3\\");
    ASSERT_TRUE(SetUserFolderPaths());
    // The second of the four copies fails. By then appdb.bak is new; current.bak, archive.bak and
    // recycle.bak must still hold the old bytes.
    removeFile(userFile(QStringLiteral("Current.mdb")));

    EXPECT_FALSE(BackupUserDatabases());
    EXPECT_EQ(markerIn(userFile(QStringLiteral("appdb.bak"))), QStringLiteral("new"));
    for (const char* name : {"current", "archive", "recycle"})
        EXPECT_EQ(contentOf(userFile(QString::fromLatin1(name) + QStringLiteral(".bak"))), old)
            << name;
}

TEST_F(BackupTest, NothingIsCopiedWithoutAUserFolder) {
    g_strUserPath.clear();
    g_strUserFolder.clear();
    EXPECT_FALSE(BackupUserDatabases());
    // An empty path is not a failure for this function: it returns true and leaves the folder
    // empty, so the backup has to refuse on its own.
    ASSERT_TRUE(SetUserFolderPaths());
    EXPECT_TRUE(g_strUserFolder.isEmpty()) << "an empty user path names no folder";
    EXPECT_FALSE(BackupUserDatabases());
    // With an empty folder name the backup could land in the program folder itself; this checks
    // the first file it would write.
    EXPECT_FALSE(QFile::exists(programFile(QStringLiteral("appdb.bak"))));
}

// What interrupted backups left is cleared by the next one, and each backup
// can be read by whoever can read its database, no more.
TEST_F(BackupTest, StaleTemporaryCopiesGoAndBackupsKeepTheDatabasesPermissions) {
    openUser();
    // A temporary copy is named after its backup, with a number and ".tmp" added; the database
    // engine may leave a "-journal" file beside it. Both forms have to go.
    const QString stale[] = {userFile(QStringLiteral("current.bak.012345.tmp")),
                             userFile(QStringLiteral("appdb.bak.987654.tmp-journal"))};
    for (const QString& path : stale) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("half a copy");
    }
    // Ends in ".tmp" too, but does not begin with a backup's name.
    const QString kept = userFile(QStringLiteral("notes.tmp"));
    {
        QFile file(kept);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const struct {
        const char* database;
        QFile::Permissions permissions;
    } cases[] = {
        {"AppDB.mdb", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther},
        {"Current.mdb", QFile::ReadOwner | QFile::WriteOwner},
        {"Archive.mdb",
         QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup},
    };
    // Set before the backup, since each backup takes its permissions from its database. The three
    // differ, so one fixed set for all backups would fail.
    for (const auto& c : cases)
        ASSERT_TRUE(
            QFile::setPermissions(userFile(QString::fromLatin1(c.database)), c.permissions));

    ASSERT_TRUE(BackupUserDatabases());

    for (const QString& path : stale)
        EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
    EXPECT_TRUE(QFile::exists(kept)) << "only what a backup leaves is removed";
    for (const auto& c : cases) {
        // Database names are in mixed case, backup names in lower case: AppDB.mdb becomes
        // appdb.bak.
        const QString backup =
            userFile(QString::fromLatin1(c.database)
                         .toLower()
                         .replace(QStringLiteral(".mdb"), QStringLiteral(".bak")));
        // Owner, group and others; the flags of the running user repeat the owner's.
        const int mask = 0x7077;
        // In Qt's flags, owner read and write are 0x6000, group read is 0x0040 and read for others
        // is 0x0004. AppDB.mdb thus compares as 0x6044, Current.mdb as 0x6000 and Archive.mdb as
        // 0x6060.
        EXPECT_EQ(QFile::permissions(backup).toInt() & mask, c.permissions.toInt() & mask)
            << c.database;
    }
    // The closing star also catches "-journal" files, including any that this backup itself might
    // have left.
    EXPECT_TRUE(QDir(userFile(QString())).entryList({QStringLiteral("*.tmp*")}, QDir::Files) ==
                QStringList{QStringLiteral("notes.tmp")});
}

// --- Date and time format -------------------------------------------------------

class DateTimeFormatTest : public ProgramFolderTest {};

TEST_F(DateTimeFormatTest, StoredValuesOrOne) {
    struct Case {
        const char* name;
        const char* statement; // run on AppDB.mdb first; may be empty
        int date, time;
    };
    // Each value falls back to 1 by itself: with only TIMEFORMAT deleted, the stored date format 2
    // still counts. A stored text is read up to the first character that is not part of the
    // number, so " 0x" gives 0 and not the default.
    const Case cases[] = {
        {"template rows", "", 1, 1},
        {"both set",
         "update SystemSetting set SystemValue = '0' where SystemSettingItem = 'COUNTRY'", 0, 0},
        {"TIMEFORMAT missing",
         "update SystemSetting set SystemValue = '2' where SystemSettingSubItem = 'DATEFORMAT'; "
         "delete from SystemSetting where SystemSettingSubItem = 'TIMEFORMAT'",
         2, 1},
        {"neither row", "delete from SystemSetting where SystemSettingItem = 'COUNTRY'", 1, 1},
        {"text after the number",
         "update SystemSetting set SystemValue = ' 0x' where SystemSettingSubItem = 'DATEFORMAT'",
         0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshProgramFolder();
        openUser();
        // The statements are cut at each semicolon and run one by one, so a new case must not have
        // a semicolon inside a quoted value. An empty text yields no parts and runs nothing.
        for (const QString& statement :
             QString::fromLatin1(c.statement).split(u';', Qt::SkipEmptyParts))
            g_pAppDb->execute(statement.trimmed());
        // No case expects 7, so an output that was not written shows.
        int date = 7, time = 7;
        ASSERT_TRUE(ReadDateTimeFormat(m_workspace, date, time));
        EXPECT_EQ(date, c.date);
        EXPECT_EQ(time, c.time);
    }
}

TEST_F(DateTimeFormatTest, UnreadableDatabaseLeavesTheOutputs) {
    openUser();
    // The session has to let go of AppDB.mdb first, so that the read depends on the file that is
    // then removed.
    CloseSessionDatabases();
    removeFile(userFile(QStringLiteral("AppDB.mdb")));
    // Two different values, so that outputs swapped or overwritten with the default 1 would be
    // noticed.
    int date = 7, time = 8;
    EXPECT_FALSE(ReadDateTimeFormat(m_workspace, date, time));
    EXPECT_EQ(date, 7);
    EXPECT_EQ(time, 8);
}

} // namespace

// The application object is made before any test runs and lives until the last one has ended. The
// return value carries the failure of any test to the caller.
int main(int argc, char** argv) {
    // The session's waits serve the event loop.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
