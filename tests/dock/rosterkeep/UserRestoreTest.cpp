// A restore over a user is one change: whatever fails or is killed on the
// way, the user ends as before or as backed up, never a mix of the two; a
// restore that replaced the folder is never undone, whatever programs wrote
// into the restored folder since; and a user some program has open is not
// touched at all.

#include "dock/rosterkeep/UserRestore.h"

#include "RosterkeepFixture.h"
#include "dock/rosterkeep/UserBackups.h"
#include "dock/rosterkeep/UserFolderCopy.h"
#include "platform/files/Files.h"
#include "platform/instance/FolderHold.h"
#include "platform/instance/UserFolderGate.h"
#include "platform/instance/UserFolderRestore.h"

#include <cerrno>

namespace rosterkeeptest {
namespace {

using platform::instance::RestoreStep;
using rosterkeep::UserBackups;

// What a user is made of: the marker in Current.mdb, a plain file, the row.
struct UserState {
    QString database;
    QString note;
    QString syncId;
    QString path;
    QStringList programFolder; // its entries, the users' folders among them
    bool operator==(const UserState&) const = default;
};

void PrintTo(const UserState& s, std::ostream* out) {
    *out << s.database.toStdString() << "/" << s.note.toStdString() << "/" << s.syncId.toStdString()
         << "/" << s.path.toStdString() << " [" << s.programFolder.join(u' ').toStdString() << "]";
}

class UserRestoreTest : public RosterkeepTest {
public:
    void SetUp() override {
        RosterkeepTest::SetUp();
        makeUserFolder(QStringLiteral("1"), QStringLiteral("backed"));
        m_ann = addRow(QStringLiteral("Ann"), QStringLiteral("1\\"));
        setSyncId(QStringLiteral("77"));
        m_prompter.answer(Button::Ok);
        {
            platform::db::Database db = profile();
            ASSERT_TRUE(UserBackups(programFolder(), m_prompter).BackupUser(db, m_ann));
        }
        m_backedUp = state();
        // The user went on after the backup.
        write(QStringLiteral("1"), QStringLiteral("newer"));
        setSyncId(QStringLiteral("99"));
        m_before = state();
    }

    platform::db::Database profile() {
        return platform::db::openDatabase(program(QStringLiteral("Profile.mdb")));
    }
    void setSyncId(const QString& id) {
        platform::db::Database db = profile();
        db.execute(QStringLiteral("update UserData set SyncID = ? where UserName = 'Ann'"), {id});
    }
    void write(const QString& folder, const QString& marker) {
        platform::db::Database db =
            platform::db::openDatabase(program(folder + QStringLiteral("/Current.mdb")));
        db.execute(QStringLiteral("update Marker set Note = ?"), {marker});
        ASSERT_TRUE(platform::files::writeFile(program(folder + QStringLiteral("/EMail/note.txt")),
                                               marker.toUtf8()));
    }
    UserState state() {
        UserState s;
        s.programFolder =
            QDir(programFolder())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        // A database's log files come and go with its connections.
        s.programFolder.removeIf(
            [](const QString& name) { return rosterkeep::IsDatabaseCompanion(name); });
        const std::vector<rosterkeep::UserRecord> rows = profileRows();
        if (rows.size() != 1)
            return s;
        s.syncId = rows[0].syncId;
        s.path = rows[0].path;
        const QString folder = program(rows[0].path.chopped(1));
        if (QFileInfo::exists(folder + QStringLiteral("/Current.mdb")))
            s.database = markerIn(folder + QStringLiteral("/Current.mdb"));
        s.note = QString::fromUtf8(
            platform::files::readFile(folder + QStringLiteral("/EMail/note.txt")).value_or("-"));
        // A restore's mark or token left behind shows here.
        if (QFileInfo::exists(folder + QLatin1Char('/') + platform::instance::kRestoreTokenName) ||
            QFileInfo::exists(folder + QStringLiteral(".restore")))
            s.note += QStringLiteral(" (marked)");
        return s;
    }
    // The backup's folder, as Backup/profile.mdb names it.
    QString backupFolder() {
        platform::db::Database db =
            platform::db::openDatabase(program(QStringLiteral("Backup/profile.mdb")));
        return program(QStringLiteral("Backup/") + rosterkeep::ReadUserRows(db)[0].path.chopped(1));
    }
    bool restore() {
        UserBackups backups(programFolder(), m_prompter);
        EXPECT_EQ(backups.Open(), UserBackups::Opened::Opened);
        platform::db::Database db = profile();
        return backups.RestoreUser(backups.Entries().at(0).key, db);
    }
    // A restore that ends after `at` as a kill would end it.
    void killAt(RestoreStep at) {
        platform::instance::ScopedRestoreStop kill([at](RestoreStep step) { return step == at; });
        EXPECT_FALSE(restore());
    }
    // What the next user manager does first.
    void startAgain() {
        rosterkeep::UserManager manager(programFolder(), QString(), QString(), m_prompter);
        ASSERT_TRUE(manager.Open());
    }

    qint64 m_ann = 0;
    UserState m_backedUp;
    UserState m_before;
};

TEST_F(UserRestoreTest, ARestoreReplacesFolderAndRowAndTrashesTheReplacedFolder) {
    m_prompter.answer(Button::Ok);
    ASSERT_TRUE(restore());
    EXPECT_EQ(shown().back(), rosterkeep::kRestoreDoneText);
    EXPECT_EQ(state(), m_backedUp);
    EXPECT_EQ(markerIn(trashed(QStringLiteral("1.restoring/Current.mdb"))),
              QStringLiteral("newer"));
}

// --- A failure on the way ----------------------------------------------------------------

struct FailureCase {
    const char* name;
    // Spoils the backup or the profile; gives the fault to inject, if any.
    std::function<int(const QString& path)> (*spoil)(UserRestoreTest&);
    const QString* says;
};

class RestoreFailureTest : public UserRestoreTest,
                           public ::testing::WithParamInterface<FailureCase> {};

// A full disk while the backup is copied in, met at the file named.
std::function<int(const QString&)> FullAt(const char* name) {
    const QString wanted = QString::fromLatin1(name);
    return [wanted](const QString& path) {
        return path.contains(QStringLiteral("1.restoring")) && path.endsWith(wanted) ? ENOSPC : 0;
    };
}

TEST_P(RestoreFailureTest, LeavesTheUserExactlyAsBefore) {
    const std::function<int(const QString&)> fault = GetParam().spoil(*this);
    platform::files::ScopedWriteFault injected(fault ? fault : [](const QString&) { return 0; });
    m_prompter.answer(Button::Ok);
    EXPECT_FALSE(restore());
    ASSERT_FALSE(shown().isEmpty());
    EXPECT_TRUE(shown().back().startsWith(*GetParam().says)) << shown().back().toStdString();
    EXPECT_EQ(state(), m_before);
    EXPECT_FALSE(QFileInfo::exists(trashed(QStringLiteral("1.restoring"))));
}

const FailureCase kFailures[] = {
    {"MarkNotWritten", [](UserRestoreTest&) { return FullAt(".kavri-restore"); },
     &rosterkeep::kCannotCopyText},
    {"FileNotCopied", [](UserRestoreTest&) { return FullAt("note.txt"); },
     &rosterkeep::kCannotCopyText},
    {"DatabaseNotCopied", [](UserRestoreTest&) { return FullAt("Current.mdb"); },
     &rosterkeep::kCannotCopyText},
    {"DamagedBackupDatabase",
     [](UserRestoreTest& t) -> std::function<int(const QString&)> {
         EXPECT_TRUE(platform::files::writeFile(t.backupFolder() + QStringLiteral("/Current.mdb"),
                                                QByteArray(4096, 'x')));
         return {};
     },
     &rosterkeep::kCannotCopyText},
    {"DatabaseMissingFromBackup",
     [](UserRestoreTest& t) -> std::function<int(const QString&)> {
         EXPECT_TRUE(QFile::remove(t.backupFolder() + QStringLiteral("/Current.mdb")));
         return {};
     },
     &rosterkeep::kCannotCopyText},
    {"LinkPlantedInBackup",
     [](UserRestoreTest& t) -> std::function<int(const QString&)> {
         EXPECT_TRUE(QFile::link(t.backupFolder() + QStringLiteral("/Current.mdb"),
                                 t.backupFolder() + QStringLiteral("/EMail/planted.txt")));
         return {};
     },
     &rosterkeep::kCannotCopyText},
    {"RowRefused",
     [](UserRestoreTest& t) -> std::function<int(const QString&)> {
         platform::db::Database db = t.profile();
         db.execute(QStringLiteral("create trigger Refuse before insert on UserData begin "
                                   "select raise(abort, 'no'); end"));
         return {};
     },
     &rosterkeep::kCannotAddText},
};

INSTANTIATE_TEST_SUITE_P(EachStep, RestoreFailureTest, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// --- A kill on the way -------------------------------------------------------------------

struct KillCase {
    const char* name;
    RestoreStep step;
    bool userDeletedFirst;
    bool restored; // after the next start: as backed up, else as before
};

class RestoreKillTest : public UserRestoreTest, public ::testing::WithParamInterface<KillCase> {};
class RestoreKillThenWriteTest : public RestoreKillTest {};

TEST_P(RestoreKillTest, TheNextStartEndsItAsBeforeOrAsBackedUp) {
    const KillCase& c = GetParam();
    if (c.userDeletedFirst) {
        platform::db::Database db = profile();
        db.execute(QStringLiteral("delete from UserData"));
        ASSERT_TRUE(QDir(program(QStringLiteral("1"))).removeRecursively());
        m_before = state();
    }
    const qsizetype said = shown().size();
    killAt(c.step);
    EXPECT_EQ(shown().size(), said) << "a killed restore says nothing";
    startAgain();
    EXPECT_EQ(state(), c.restored ? m_backedUp : m_before);
    if (c.restored && !c.userDeletedFirst) {
        EXPECT_EQ(markerIn(trashed(QStringLiteral("1.restoring/Current.mdb"))),
                  QStringLiteral("newer"));
    } else if (c.restored) {
        EXPECT_FALSE(QFileInfo::exists(trashed(QStringLiteral("1.restoring"))))
            << "a new user's empty placeholder is nothing to keep";
    }

    // The user restores again, whole.
    m_prompter.answer(Button::Ok);
    ASSERT_TRUE(restore());
    EXPECT_EQ(state(), m_backedUp);
}

// Killed at any step, the next program to open the user (a viewer here, not
// the user manager) finishes the restore first, and what it writes then is
// never swapped away by a later start.
TEST_P(RestoreKillThenWriteTest, AProgramsWriteAfterTheKillSurvivesTheNextStart) {
    const KillCase& c = GetParam();
    killAt(c.step);
    {
        platform::instance::UserFolderGate viewer(QStringLiteral("Memo"));
        ASSERT_TRUE(viewer.enter(programFolder(), program(QStringLiteral("1"))))
            << viewer.refusal().toStdString();
        write(QStringLiteral("1"), QStringLiteral("written by Memo"));
    }
    startAgain();
    UserState expected = c.restored ? m_backedUp : m_before;
    expected.database = expected.note = QStringLiteral("written by Memo");
    EXPECT_EQ(state(), expected);
    EXPECT_TRUE(platform::instance::unfinishedRestores(programFolder()).isEmpty());
}

const KillCase kKills[] = {
    {"Begun", RestoreStep::Begun, false, false},
    {"Staged", RestoreStep::Staged, false, true},
    {"Exchanged", RestoreStep::Exchanged, false, true},
    {"RowWritten", RestoreStep::RowWritten, false, true},
    {"Finished", RestoreStep::Finished, false, true},
    {"NewFolderBegun", RestoreStep::Begun, true, false},
    {"NewFolderStaged", RestoreStep::Staged, true, true},
    {"NewFolderExchanged", RestoreStep::Exchanged, true, true},
};

INSTANTIATE_TEST_SUITE_P(AtEachStep, RestoreKillTest, ::testing::ValuesIn(kKills),
                         [](const auto& info) { return std::string(info.param.name); });
// A user without a row is opened by nobody: the restores over a user.
INSTANTIATE_TEST_SUITE_P(AtEachStep, RestoreKillThenWriteTest,
                         ::testing::ValuesIn(kKills, kKills + 5),
                         [](const auto& info) { return std::string(info.param.name); });

// A restore over the same user writes the same row: nothing but the steps
// it recorded tells a finished restore from an unfinished one.
TEST_F(UserRestoreTest, ARestoreOfTheSameRowIsNotUndoneAtTheNextStart) {
    setSyncId(QStringLiteral("77")); // the row as backed up
    m_before = state();
    m_prompter.answer(Button::Ok);
    ASSERT_TRUE(restore());
    write(QStringLiteral("1"), QStringLiteral("after the restore"));
    const UserState after = state();
    startAgain();
    EXPECT_EQ(state(), after);
}

// The trash refuses the replaced folder: the restore is complete and says
// where the old folder stays, and the next start leaves it all alone.
TEST_F(UserRestoreTest, ATrashThatRefusesKeepsTheOldFolderBesideAndTheRestoreStays) {
    QFile blocker(m_dir.filePath(QStringLiteral("home/Trash")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the trash should be
    blocker.close();
    m_prompter.answer(Button::Ok);
    ASSERT_TRUE(restore());
    const QString told = shown().back();
    EXPECT_TRUE(told.startsWith(rosterkeep::kRestoreDoneText)) << told.toStdString();
    QStringList kept =
        QDir(programFolder()).entryList({QStringLiteral("1 replaced by a restore *")}, QDir::Dirs);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(told.contains(QDir::toNativeSeparators(program(kept.first()))))
        << told.toStdString();
    EXPECT_EQ(markerIn(program(kept.first() + QStringLiteral("/Current.mdb"))),
              QStringLiteral("newer"));
    const UserState restored = state();
    EXPECT_EQ(restored.database, m_backedUp.database);
    EXPECT_EQ(restored.syncId, m_backedUp.syncId);

    write(QStringLiteral("1"), QStringLiteral("after the restore"));
    const UserState after = state();
    startAgain();
    EXPECT_EQ(state(), after);
}

// A kill between the two renames a file system without an exchange makes:
// the user's folder is gone, the copy and the replaced folder lie beside.
TEST_F(UserRestoreTest, AKillBetweenTheFallbacksRenamesIsFinished) {
    killAt(RestoreStep::Staged);
    ASSERT_TRUE(QDir(programFolder()).rename(QStringLiteral("1"), QStringLiteral("1.replaced")));
    startAgain();
    EXPECT_EQ(state(), m_backedUp);
    EXPECT_EQ(markerIn(trashed(QStringLiteral("1.replaced/Current.mdb"))), QStringLiteral("newer"));
}

// --- Programs and links ------------------------------------------------------------------

TEST_F(UserRestoreTest, AUserAProgramHasOpenIsNotTouched) {
    platform::instance::FolderHold memo(QStringLiteral("Memo"));
    ASSERT_TRUE(memo.share(program(QStringLiteral("1"))));
    m_prompter.answer(Button::Ok);
    EXPECT_FALSE(restore());
    EXPECT_EQ(shown().back(),
              rosterkeep::kRestoreRefusedText.arg(
                  QStringLiteral("Ann"), QStringLiteral("Memo has the user's files in use."),
                  QStringLiteral("Memo")));
    EXPECT_EQ(state(), m_before);

    memo.release();
    m_prompter.answer(Button::Ok);
    EXPECT_TRUE(restore());
    EXPECT_EQ(state(), m_backedUp);
}

// Someone removed the locks beside the folders while a program had the user
// open: the restore is refused all the same, and nothing is replaced.
TEST_F(UserRestoreTest, AUserAProgramHasOpenIsNotTouchedWhenTheLocksWereRemoved) {
    platform::instance::FolderHold memo(QStringLiteral("Memo"));
    ASSERT_TRUE(memo.share(program(QStringLiteral("1"))));
    ASSERT_TRUE(QDir(program(QStringLiteral(".locks"))).removeRecursively());
    m_prompter.answer(Button::Ok);
    EXPECT_FALSE(restore());
    EXPECT_EQ(shown().back(), rosterkeep::kRestoreRefusedText.arg(
                                  QStringLiteral("Ann"),
                                  QStringLiteral("another program has the user's files in use."),
                                  QStringLiteral("another program")));
    EXPECT_EQ(state(), m_before);
}

// The user's folder is a link to a folder outside: the restore replaces the
// link, and the trash takes the link, never what it leads to.
TEST_F(UserRestoreTest, AUserFolderThatIsALinkIsReplacedNeverEmptied) {
    QTemporaryDir outside;
    const QString away = outside.filePath(QStringLiteral("ann"));
    ASSERT_TRUE(QDir().rename(program(QStringLiteral("1")), away));
    ASSERT_TRUE(QFile::link(away, program(QStringLiteral("1"))));
    m_prompter.answer(Button::Ok);
    ASSERT_TRUE(restore());
    EXPECT_FALSE(QFileInfo(program(QStringLiteral("1"))).isSymLink());
    EXPECT_EQ(state().database, m_backedUp.database);
    EXPECT_EQ(markerIn(away + QStringLiteral("/Current.mdb")), QStringLiteral("newer"));
    EXPECT_TRUE(QFileInfo(trashed(QStringLiteral("1.restoring"))).isSymLink());
}

// A backup folder swapped for a link to one outside is not read from.
TEST_F(UserRestoreTest, ABackupFolderThatLeadsOutsideIsNotRestoredFrom) {
    QTemporaryDir outside;
    const QString folder = backupFolder();
    ASSERT_TRUE(QDir().rename(folder, outside.filePath(QStringLiteral("moved"))));
    ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("moved")), folder));
    m_prompter.answer(Button::Ok);
    EXPECT_FALSE(restore());
    EXPECT_EQ(shown().back(), rosterkeep::kBackupOutsideText.arg(QDir::toNativeSeparators(folder)));
    EXPECT_EQ(state(), m_before);
}

} // namespace
} // namespace rosterkeeptest
