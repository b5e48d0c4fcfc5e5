// Backing up, restoring and deleting backups in a temporary program folder.

#include "dock/rosterkeep/UserBackups.h"

#include "RosterkeepFixture.h"
#include "platform/db/Transaction.h"
#include "platform/files/Files.h"
#include "platform/instance/FolderHold.h"
#include "tests/FolderContent.h"

#include <cerrno>
#include <map>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace rosterkeeptest {
namespace {

using rosterkeep::UserBackups;

class UserBackupsTest : public RosterkeepTest {
protected:
    platform::db::Database profile() {
        return platform::db::openDatabase(program(QStringLiteral("Profile.mdb")));
    }
    bool backup(qint64 key) {
        UserBackups backups(programFolder(), m_prompter);
        platform::db::Database db = profile();
        return backups.BackupUser(db, key);
    }
    // Restores the backed-up user of this name.
    bool restore(const QString& userName) {
        UserBackups backups(programFolder(), m_prompter);
        EXPECT_EQ(backups.Open(), UserBackups::Opened::Opened);
        for (const rosterkeep::BackupEntry& entry : backups.Entries()) {
            if (entry.userName == userName) {
                platform::db::Database db = profile();
                return backups.RestoreUser(entry.key, db);
            }
        }
        ADD_FAILURE() << "no backup of " << userName.toStdString();
        return false;
    }
    std::vector<rosterkeep::UserRecord> backupRows() {
        platform::db::Database db =
            platform::db::openDatabase(program(QStringLiteral("Backup/profile.mdb")));
        return rosterkeep::ReadUserRows(db);
    }
    void deleteUser(qint64 key) {
        rosterkeep::UserManager manager(programFolder(), QString(), QString(), m_prompter);
        ASSERT_TRUE(manager.Open());
        ASSERT_TRUE(manager.DeleteUser(key));
    }
};

// A later user given the earlier user's number never mixes into the earlier
// user's backup, and restoring the earlier user does not overwrite the later.
TEST_F(UserBackupsTest, BackupsOfTwoUsersOfOneNumberStayApart) {
    makeUserFolder(QStringLiteral("3"), QStringLiteral("A's data"));
    const qint64 a = addRow(QStringLiteral("Ann O'Lee"), QStringLiteral("3\\"));
    m_prompter.answer(Button::Ok);
    ASSERT_TRUE(backup(a));
    EXPECT_EQ(shown().back(), rosterkeep::kBackupDoneText);
    EXPECT_EQ(m_prompter.asked().back().caption, rosterkeep::kBackupCaption);

    deleteUser(a);
    makeUserFolder(QStringLiteral("3"), QStringLiteral("B's data"));
    const qint64 b = addRow(QStringLiteral("Bob"), QStringLiteral("3\\"));
    m_prompter.answer(Button::Ok);
    ASSERT_TRUE(backup(b));
    ASSERT_EQ(backupRows().size(), 2u);

    m_prompter.answer(Button::Ok);
    ASSERT_TRUE(restore(QStringLiteral("Ann O'Lee")));
    EXPECT_EQ(shown().back(), rosterkeep::kRestoreDoneText);
    const std::vector<rosterkeep::UserRecord> rows = profileRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].userName, QStringLiteral("Ann O'Lee"));
    EXPECT_NE(rows[0].path, QStringLiteral("3\\")) << "3 belongs to Bob now";
    const QString annFolder = program(rows[0].path.chopped(1));
    EXPECT_EQ(markerIn(annFolder + QStringLiteral("/Current.mdb")), QStringLiteral("A's data"));
    EXPECT_EQ(markerIn(program(QStringLiteral("3/Current.mdb"))), QStringLiteral("B's data"));
    EXPECT_EQ(rows[1].path, QStringLiteral("3\\"));
}

TEST_F(UserBackupsTest, RestoreGoesBackToAFreeNumberOrIntoTheUsersOwnFolder) {
    makeUserFolder(QStringLiteral("2"), QStringLiteral("first"));
    const qint64 ann = addRow(QStringLiteral("Ann"), QStringLiteral("2\\"));
    {
        platform::db::Database db = profile();
        db.execute(QStringLiteral("update UserData set SyncID = '77', EmailPassword = 'x1' "
                                  "where rowid = ?"),
                   {ann});
    }
    m_prompter.answer(Button::Ok);
    ASSERT_TRUE(backup(ann));

    // The user still exists, with newer data: the row and the files come back
    // in the user's folder, in one row.
    {
        platform::db::Database db =
            platform::db::openDatabase(program(QStringLiteral("2/Current.mdb")));
        db.execute(QStringLiteral("update Marker set Note = 'newer'"));
        platform::db::Database p = profile();
        p.execute(QStringLiteral("update UserData set SyncID = '99' where rowid = ?"), {ann});
    }
    m_prompter.answer(Button::Ok);
    ASSERT_TRUE(restore(QStringLiteral("Ann")));
    std::vector<rosterkeep::UserRecord> rows = profileRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].path, QStringLiteral("2\\"));
    EXPECT_EQ(rows[0].syncId, QStringLiteral("77"));
    EXPECT_EQ(rows[0].details.emailPassword, QStringLiteral("x1"));
    EXPECT_EQ(markerIn(program(QStringLiteral("2/Current.mdb"))), QStringLiteral("first"));

    // Deleted: back at its number, which is free again.
    deleteUser(rows[0].key);
    m_prompter.answer(Button::Ok);
    ASSERT_TRUE(restore(QStringLiteral("Ann")));
    rows = profileRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].path, QStringLiteral("2\\"));
    EXPECT_TRUE(QFile::exists(program(QStringLiteral("2/EMail/note.txt"))));
}

// A second backup replaces the first whole, and only once it is complete.
TEST_F(UserBackupsTest, BackingUpAgainReplacesThePreviousBackup) {
    makeUserFolder(QStringLiteral("1"), QStringLiteral("one"));
    const qint64 ann = addRow(QStringLiteral("Ann"), QStringLiteral("1\\"));
    m_prompter.answer(Button::Ok).answer(Button::Ok);
    ASSERT_TRUE(backup(ann));
    {
        platform::db::Database db =
            platform::db::openDatabase(program(QStringLiteral("1/Current.mdb")));
        db.execute(QStringLiteral("update Marker set Note = 'two'"));
    }
    ASSERT_TRUE(backup(ann));
    const std::vector<rosterkeep::UserRecord> rows = backupRows();
    ASSERT_EQ(rows.size(), 1u);
    const QString folder = program(QStringLiteral("Backup/") + rows[0].path.chopped(1));
    EXPECT_EQ(markerIn(folder + QStringLiteral("/Current.mdb")), QStringLiteral("two"));
    const QStringList folders =
        QDir(program(QStringLiteral("Backup"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    EXPECT_EQ(folders.size(), 1) << folders.join(u' ').toStdString();

    // A failed backup (the backup database refuses the row) leaves the last
    // one as it was and no new folder.
    {
        platform::db::Database db =
            platform::db::openDatabase(program(QStringLiteral("Backup/profile.mdb")));
        db.execute(QStringLiteral("create trigger Refuse before insert on UserData begin select "
                                  "raise(abort, 'no'); end"));
    }
    m_prompter.answer(Button::Ok);
    EXPECT_FALSE(backup(ann));
    EXPECT_EQ(shown().back(), rosterkeep::kCannotAddText);
    EXPECT_EQ(QDir(program(QStringLiteral("Backup"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              folders);
    EXPECT_EQ(markerIn(folder + QStringLiteral("/Current.mdb")), QStringLiteral("two"));
}

// A superseded backup that someone replaced by a link to a folder outside
// goes as a link: what it leads to stays whole.
TEST_F(UserBackupsTest, ASupersededBackupThatIsALinkIsRemovedAsALink) {
    makeUserFolder(QStringLiteral("1"), QStringLiteral("one"));
    const qint64 ann = addRow(QStringLiteral("Ann"), QStringLiteral("1\\"));
    m_prompter.answer(Button::Ok).answer(Button::Ok);
    ASSERT_TRUE(backup(ann));
    const QString old = program(QStringLiteral("Backup/") + backupRows()[0].path.chopped(1));
    QTemporaryDir outside;
    const QString away = outside.filePath(QStringLiteral("kept"));
    ASSERT_TRUE(QDir().rename(old, away));
    ASSERT_TRUE(QFile::link(away, old));

    ASSERT_TRUE(backup(ann));
    EXPECT_FALSE(QFileInfo(old).isSymLink() && QFileInfo::exists(old)) << "the link is gone";
    EXPECT_EQ(markerIn(away + QStringLiteral("/Current.mdb")), QStringLiteral("one"))
        << "what it led to is untouched";
    EXPECT_TRUE(QFileInfo::exists(away + QStringLiteral("/EMail/note.txt")));
}

// A backup that fails at any file leaves the previous backup whole and
// listed, and no part of the new one; the message names the file and why.
TEST_F(UserBackupsTest, ABackupThatFailsOnTheWayKeepsThePreviousOne) {
    makeUserFolder(QStringLiteral("1"), QStringLiteral("one"));
    const qint64 ann = addRow(QStringLiteral("Ann"), QStringLiteral("1\\"));
    m_prompter.answer(Button::Ok);
    ASSERT_TRUE(backup(ann));
    const std::vector<rosterkeep::UserRecord> before = backupRows();
    ASSERT_EQ(before.size(), 1u);
    const QString previous = program(QStringLiteral("Backup/") + before[0].path.chopped(1));
    const QStringList folders =
        QDir(program(QStringLiteral("Backup"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    {
        platform::db::Database db =
            platform::db::openDatabase(program(QStringLiteral("1/Current.mdb")));
        db.execute(QStringLiteral("update Marker set Note = 'two'"));
    }

    const struct {
        const char* file; // where the fault meets the copy
        int error;
        const char* says; // the reason the message gives
    } faults[] = {
        {"EMail/note.txt", ENOSPC, "disk full"},
        {"EMail/note.txt", EIO, "input/output error"},
        {"Current.mdb", ENOSPC, "the disk is full"},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(::testing::Message() << f.file << " " << f.error);
        const QString wanted = QLatin1Char('/') + QString::fromLatin1(f.file);
        platform::files::ScopedWriteFault fault([&](const QString& path) {
            return path.contains(QStringLiteral("/Backup/")) && path.endsWith(wanted) ? f.error : 0;
        });
        m_prompter.answer(Button::Ok).answer(Button::Ok);
        EXPECT_FALSE(backup(ann));
        const QStringList said = shown();
        ASSERT_GE(said.size(), 2);
        EXPECT_EQ(said.back(), rosterkeep::kCannotBackupText);
        const QString copy = said[said.size() - 2];
        // The copy that ran out of room is named, not the user's file.
        EXPECT_TRUE(copy.startsWith(rosterkeep::kCannotCopyText + QLatin1Char('\n')) &&
                    copy.contains(QStringLiteral("/Backup/")) &&
                    copy.contains(QString::fromLatin1(f.file).section(u'/', -1)) &&
                    copy.contains(QLatin1String(f.says)))
            << copy.toStdString();
        EXPECT_EQ(
            QDir(program(QStringLiteral("Backup"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
            folders);
        const std::vector<rosterkeep::UserRecord> rows = backupRows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].path, before[0].path);
        EXPECT_EQ(markerIn(previous + QStringLiteral("/Current.mdb")), QStringLiteral("one"));
        EXPECT_EQ(platform::files::readFile(previous + QStringLiteral("/EMail/note.txt")), "one");
    }

    // Without the fault the next backup is whole and replaces the previous.
    m_prompter.answer(Button::Ok);
    ASSERT_TRUE(backup(ann));
    EXPECT_EQ(shown().back(), rosterkeep::kBackupDoneText);
    const std::vector<rosterkeep::UserRecord> rows = backupRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(markerIn(program(QStringLiteral("Backup/") + rows[0].path.chopped(1) +
                               QStringLiteral("/Current.mdb"))),
              QStringLiteral("two"));
}

// The copy is one committed state even while another program is writing.
TEST_F(UserBackupsTest, ABackupDuringAnOpenWriteTransactionIsConsistent) {
    makeUserFolder(QStringLiteral("1"), QStringLiteral("committed"));
    const qint64 ann = addRow(QStringLiteral("Ann"), QStringLiteral("1\\"));
    platform::db::Database writer =
        platform::db::openDatabase(program(QStringLiteral("1/Current.mdb")));
    writer.beginTrans();
    writer.execute(QStringLiteral("insert into Marker values ('uncommitted')"));
    writer.execute(QStringLiteral("update Marker set Note = 'changed' where Note = 'committed'"));

    m_prompter.answer(Button::Ok);
    ASSERT_TRUE(backup(ann));
    writer.commitTrans();

    const QString copy = program(QStringLiteral("Backup/1/Current.mdb"));
    EXPECT_FALSE(QFileInfo::exists(copy + QStringLiteral("-wal")));
    platform::db::Database db = platform::db::openDatabase(copy);
    EXPECT_EQ(db.openRecordset(platform::db::RecordsetType::Snapshot,
                               QStringLiteral("pragma integrity_check"))
                  .value(0)
                  .toString(),
              QStringLiteral("ok"));
    const platform::db::Recordset notes = db.openRecordset(
        platform::db::RecordsetType::Snapshot, QStringLiteral("select Note from Marker"));
    EXPECT_EQ(notes.recordCount(), 1);
    EXPECT_EQ(notes.value(0).toString(), QStringLiteral("committed"));
}

TEST_F(UserBackupsTest, DeletingABackupTrashesOnlyItsFolder) {
    makeUserFolder(QStringLiteral("1"), QStringLiteral("ann"));
    makeUserFolder(QStringLiteral("2"), QStringLiteral("bob"));
    const qint64 ann = addRow(QStringLiteral("Ann"), QStringLiteral("1\\"));
    const qint64 bob = addRow(QStringLiteral("Bob"), QStringLiteral("2\\"));
    {
        UserBackups backups(programFolder(), m_prompter);
        EXPECT_EQ(backups.Open(), UserBackups::Opened::NoBackups);
        EXPECT_TRUE(backups.Entries().empty());
    }
    m_prompter.answer(Button::Ok).answer(Button::Ok);
    ASSERT_TRUE(backup(ann));
    ASSERT_TRUE(backup(bob));

    UserBackups backups(programFolder(), m_prompter);
    ASSERT_EQ(backups.Open(), UserBackups::Opened::Opened);
    ASSERT_EQ(backups.Entries().size(), 2u);
    EXPECT_EQ(backups.Entries()[0].userName, QStringLiteral("Ann"));
    ASSERT_TRUE(backups.DeleteBackup(backups.Entries()[0].key));
    ASSERT_EQ(backups.Entries().size(), 1u);
    EXPECT_EQ(backups.Entries()[0].userName, QStringLiteral("Bob"));
    EXPECT_FALSE(QFileInfo::exists(program(QStringLiteral("Backup/1"))));
    EXPECT_EQ(markerIn(trashed(QStringLiteral("1/Current.mdb"))), QStringLiteral("ann"));
    EXPECT_EQ(markerIn(program(QStringLiteral("Backup/2/Current.mdb"))), QStringLiteral("bob"));
    EXPECT_TRUE(QFileInfo::exists(program(QStringLiteral("1/Current.mdb")))) << "the user stays";
}

// Links in a user's folder: what they point to is backed up as the user
// sees it; a link to nothing, or back into the folder it is in, is left out
// and the message names it instead of saying all went well.
TEST_F(UserBackupsTest, ABackupCopiesWhatLinksPointToAndNamesWhatItLeftOut) {
    makeUserFolder(QStringLiteral("1"), QStringLiteral("ann"));
    const qint64 ann = addRow(QStringLiteral("Ann"), QStringLiteral("1\\"));
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QDir(elsewhere.path()).mkpath(QStringLiteral("pictures")));
    ASSERT_TRUE(platform::files::writeFile(elsewhere.filePath(QStringLiteral("pictures/a.skt")),
                                           "picture"));
    ASSERT_TRUE(platform::files::writeFile(elsewhere.filePath(QStringLiteral("memo.txt")), "memo"));
    ASSERT_TRUE(QFile::link(elsewhere.filePath(QStringLiteral("pictures")),
                            program(QStringLiteral("1/Sketch"))));
    ASSERT_TRUE(QFile::link(elsewhere.filePath(QStringLiteral("memo.txt")),
                            program(QStringLiteral("1/EMail/memo.txt"))));
    ASSERT_TRUE(QFile::link(elsewhere.filePath(QStringLiteral("gone.txt")),
                            program(QStringLiteral("1/EMail/gone.txt"))));
    ASSERT_TRUE(QFile::link(program(QStringLiteral("1")), program(QStringLiteral("1/EMail/loop"))));

    m_prompter.answer(Button::Ok);
    ASSERT_TRUE(backup(ann));
    EXPECT_EQ(m_prompter.asked().back().caption, rosterkeep::kBackupCaption);
    EXPECT_EQ(shown().back(), rosterkeep::kBackupLeftOutText.arg(
                                  QStringLiteral("EMail/gone.txt (a link to nothing)\n"
                                                 "EMail/loop (a link back into a "
                                                 "folder it is in)")));
    const QString copy = program(QStringLiteral("Backup/1/"));
    EXPECT_EQ(platform::files::readFile(copy + QStringLiteral("Sketch/a.skt")), "picture");
    EXPECT_EQ(platform::files::readFile(copy + QStringLiteral("EMail/memo.txt")), "memo");
    EXPECT_FALSE(QFileInfo(copy + QStringLiteral("Sketch")).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(copy + QStringLiteral("EMail/loop")));
    EXPECT_EQ(markerIn(copy + QStringLiteral("Current.mdb")), QStringLiteral("ann"));
}

// As the program runs it, on its program folder: a link that leads out of
// the program folder, or from the user's folder into another user's, is
// left out and named; nothing of what it leads to is copied into the
// backup, and the other user's files stay as they were.
TEST_F(UserBackupsTest, ABackupTakesNothingInThroughALinkThatLeadsOut) {
    makeUserFolder(QStringLiteral("1"), QStringLiteral("ann"));
    makeUserFolder(QStringLiteral("2"), QStringLiteral("bo"));
    const qint64 ann = addRow(QStringLiteral("Ann"), QStringLiteral("1\\"));
    QTemporaryDir elsewhere;
    ASSERT_TRUE(
        platform::files::writeFile(elsewhere.filePath(QStringLiteral("memo.txt")), "outside"));
    ASSERT_TRUE(QDir(program(QStringLiteral("2"))).mkpath(QStringLiteral("Sketch")));
    ASSERT_TRUE(platform::files::writeFile(program(QStringLiteral("2/Sketch/00000010.skt")),
                                           "bo's drawing"));
    ASSERT_TRUE(QFile::link(elsewhere.filePath(QStringLiteral("memo.txt")),
                            program(QStringLiteral("1/EMail/memo.txt"))));
    ASSERT_TRUE(
        QFile::link(program(QStringLiteral("2/Sketch")), program(QStringLiteral("1/Sketch"))));
    const QStringList bos = kavritest::folderContent(program(QStringLiteral("2")));
    const platform::files::ScopedProgramFolder confined(programFolder());

    m_prompter.answer(Button::Ok);
    ASSERT_TRUE(backup(ann));
    EXPECT_EQ(shown().back(),
              rosterkeep::kBackupLeftOutText.arg(
                  QStringLiteral("EMail/memo.txt (a link leading to %1, out of the program "
                                 "folder)\nSketch (a link leading to %2, out of the user's "
                                 "folder)")
                      .arg(QDir::toNativeSeparators(elsewhere.filePath(QStringLiteral("memo.txt"))),
                           QDir::toNativeSeparators(program(QStringLiteral("2/Sketch"))))));
    const QString copy = program(QStringLiteral("Backup/1/"));
    for (const QString& line : kavritest::folderContent(copy)) {
        EXPECT_FALSE(line.endsWith(QString::fromLatin1(QByteArray("outside").toHex())));
        EXPECT_FALSE(line.endsWith(QString::fromLatin1(QByteArray("bo's drawing").toHex())));
    }
    EXPECT_FALSE(QFileInfo::exists(copy + QStringLiteral("EMail/memo.txt")));
    EXPECT_FALSE(QFileInfo::exists(copy + QStringLiteral("Sketch")));
    EXPECT_EQ(markerIn(copy + QStringLiteral("Current.mdb")), QStringLiteral("ann"));
    EXPECT_EQ(kavritest::folderContent(program(QStringLiteral("2"))), bos);
}

// A backup killed half-way leaves a numbered folder no backup row names; the
// next backup leaves it where it is and names it (nothing tells whose it
// is), and leaves a link it did not make, and what that points to, alone.
TEST_F(UserBackupsTest, TheNextBackupNamesWhatABackupCutShortLeftAndLeavesIt) {
    makeUserFolder(QStringLiteral("1"), QStringLiteral("ann"));
    const qint64 ann = addRow(QStringLiteral("Ann"), QStringLiteral("1\\"));
    m_prompter.answer(Button::Ok).answer(Button::Ok);
    ASSERT_TRUE(backup(ann));
    ASSERT_TRUE(QDir(programFolder()).mkpath(QStringLiteral("Backup/2/EMail")));
    ASSERT_TRUE(
        platform::files::writeFile(program(QStringLiteral("Backup/2/EMail/half.txt")), "h"));
    QTemporaryDir elsewhere;
    ASSERT_TRUE(platform::files::writeFile(elsewhere.filePath(QStringLiteral("keep.txt")), "k"));
    ASSERT_TRUE(QFile::link(elsewhere.path(), program(QStringLiteral("Backup/3"))));

    ASSERT_TRUE(backup(ann));
    EXPECT_EQ(shown().back(), rosterkeep::kBackupDoneText + QLatin1Char('\n') +
                                  rosterkeep::kUnnamedBackupsKeptText.arg(QDir::toNativeSeparators(
                                      program(QStringLiteral("Backup/2")))));
    EXPECT_EQ(platform::files::readFile(program(QStringLiteral("Backup/2/EMail/half.txt"))), "h");
    EXPECT_FALSE(QFileInfo::exists(trashed(QStringLiteral("2"))));
    const QStringList folders =
        QDir(program(QStringLiteral("Backup"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    const std::vector<rosterkeep::UserRecord> rows = backupRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(folders,
              (QStringList{QStringLiteral("2"), QStringLiteral("3"), rows[0].path.chopped(1)}));
    EXPECT_EQ(platform::files::readFile(elsewhere.filePath(QStringLiteral("keep.txt"))), "k");
}

// Links that lead round in a loop are said as such, as every refusal of
// them is: among the user's files the backup goes on and names them; in
// place of the user's folder, or of the Backup folder, it fails and says so.
struct LoopCase {
    const char* name;
    // Link -> what it points to, below the program folder, made in turn (a
    // folder there is taken away first).
    std::vector<std::pair<const char*, const char*>> links;
    // What was left out, each line without its reason; empty when the
    // backup fails.
    std::vector<const char*> leftOut;
    // The folder the failure names.
    const char* failedAt;
};

void PrintTo(const LoopCase& c, std::ostream* out) {
    *out << c.name;
}

class BackupLoopTest : public UserBackupsTest, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(BackupLoopTest, ALoopIsSaidToBeOne) {
    const LoopCase& c = GetParam();
    const QString loop = QStringLiteral("its links lead round in a loop");
    makeUserFolder(QStringLiteral("1"), QStringLiteral("ann"));
    const qint64 ann = addRow(QStringLiteral("Ann"), QStringLiteral("1\\"));
    for (const auto& [link, to] : c.links) {
        const QString at = program(QString::fromLatin1(link));
        if (QFileInfo(at).isDir()) {
            ASSERT_TRUE(QDir(at).removeRecursively());
        }
        ASSERT_TRUE(QFile::link(program(QString::fromLatin1(to)), at));
    }
    for (const bool confined : {false, true}) {
        SCOPED_TRACE(confined ? "in its program folder" : "no program folder set");
        std::optional<platform::files::ScopedProgramFolder> folder;
        if (confined)
            folder.emplace(programFolder());
        if (c.leftOut.empty()) {
            m_prompter.answer(Button::Ok).answer(Button::Ok);
            EXPECT_FALSE(backup(ann));
            const QStringList said = shown();
            ASSERT_GE(said.size(), 2);
            EXPECT_EQ(said[said.size() - 2],
                      rosterkeep::kCannotCopyText + QLatin1Char('\n') +
                          QDir::toNativeSeparators(program(QString::fromLatin1(c.failedAt))) +
                          QStringLiteral(": ") + loop);
            EXPECT_EQ(said.back(), rosterkeep::kCannotBackupText);
            EXPECT_FALSE(QFileInfo::exists(program(QStringLiteral("Backup/profile.mdb"))));
        } else {
            QStringList lines;
            for (const char* line : c.leftOut)
                lines << QString::fromLatin1(line) + QStringLiteral(" (") + loop + QLatin1Char(')');
            m_prompter.answer(Button::Ok);
            ASSERT_TRUE(backup(ann));
            EXPECT_EQ(shown().back(), rosterkeep::kBackupLeftOutText.arg(lines.join(u'\n')));
            const std::vector<rosterkeep::UserRecord> rows = backupRows();
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(markerIn(program(QStringLiteral("Backup/") + rows[0].path.chopped(1) +
                                       QStringLiteral("/Current.mdb"))),
                      QStringLiteral("ann"));
        }
    }
}

const LoopCase kLoops[] = {
    {"OneLinkAmongTheFiles", {{"1/EMail/self", "1/EMail/self"}}, {"EMail/self"}, ""},
    {"TwoLinksAmongTheFiles",
     {{"1/EMail/a", "1/EMail/b"}, {"1/EMail/b", "1/EMail/a"}},
     {"EMail/a", "EMail/b"},
     ""},
    {"OneLinkInPlaceOfAFolder", {{"1/EMail", "1/EMail"}}, {"EMail"}, ""},
    {"TheUserFolderOneLink", {{"1", "1"}}, {}, "1"},
    {"TheUserFolderTwoLinks", {{"1", "9"}, {"9", "1"}}, {}, "1"},
    {"TheBackupFolder", {{"Backup", "Backup"}}, {}, "Backup"},
};

INSTANTIATE_TEST_SUITE_P(Cases, BackupLoopTest, ::testing::ValuesIn(kLoops),
                         [](const auto& info) { return std::string(info.param.name); });

// A backup killed while it copies the backup database from its template
// leaves the copy's temporary file beside where the database goes. The next
// backup, holding the backups alone so that no copy is writing, moves every
// file of that form (and the journals the engine keeps beside one) to the
// trash, a link as a link, and leaves whatever is named otherwise alone.
TEST_F(UserBackupsTest, TheNextBackupTrashesWhatACopyCutShortLeft) {
    makeUserFolder(QStringLiteral("1"), QStringLiteral("ann"));
    const qint64 ann = addRow(QStringLiteral("Ann"), QStringLiteral("1\\"));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        platform::ui::ScriptedPrompter quiet([](const QString&) { _exit(4); });
        platform::files::ScopedWriteFault kill([](const QString& path) {
            if (path.endsWith(QStringLiteral("/Backup/profile.mdb")))
                _exit(0);
            return 0;
        });
        UserBackups backups(programFolder(), quiet);
        platform::db::Database db = profile();
        backups.BackupUser(db, ann);
        _exit(3); // the backup ended before the kill
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "killed where meant";
    const QDir backups(program(QStringLiteral("Backup")));
    const QStringList cutShort = backups.entryList({QStringLiteral("profile.mdb*")}, QDir::Files);
    ASSERT_EQ(cutShort.size(), 1) << cutShort.join(u' ').toStdString();

    // Beside it: what a copy killed in the midst of the engine's work leaves,
    // a link of that name, and names of other forms.
    QTemporaryDir elsewhere;
    const QString kept = elsewhere.filePath(QStringLiteral("kept.txt"));
    ASSERT_TRUE(platform::files::writeFile(kept, "kept"));
    const QStringList cleared = {cutShort[0], QStringLiteral("profile.mdb.000417.tmp-journal"),
                                 QStringLiteral("profile.mdb.550011.tmp")};
    ASSERT_TRUE(platform::files::writeFile(backups.filePath(cleared[1]), "journal"));
    ASSERT_TRUE(QFile::link(kept, backups.filePath(cleared[2])));
    const QStringList others = {
        QStringLiteral("profile.mdb.12345.tmp"),   QStringLiteral("profile.mdb.1234567.tmp"),
        QStringLiteral("profile.mdb.12345x.tmp"),  QStringLiteral("profile.mdb.123456.tmp.txt"),
        QStringLiteral("profile.mdb.123456.TMP"),  QStringLiteral("profile.mdb.123456.tmp-wal2"),
        QStringLiteral("xprofile.mdb.123456.tmp"), QStringLiteral("Current.mdb.123456.tmp"),
        QStringLiteral("profile.mdb.tmp"),         QStringLiteral("profile.def.123456.tmp"),
    };
    for (const QString& name : others)
        ASSERT_TRUE(platform::files::writeFile(backups.filePath(name), name.toUtf8()));
    ASSERT_TRUE(backups.mkpath(QStringLiteral("profile.mdb.222222.tmp")));
    ASSERT_TRUE(platform::files::writeFile(
        backups.filePath(QStringLiteral("profile.mdb.222222.tmp/inside.txt")), "inside"));
    const QStringList before = kavritest::folderContent(backups.path());

    // While another backup holds the backups, nothing of them is touched.
    {
        platform::instance::FolderHold other(QStringLiteral("Other"));
        ASSERT_TRUE(other.takeAlone(backups.path()));
        m_prompter.answer(Button::Ok);
        EXPECT_FALSE(backup(ann));
        EXPECT_TRUE(shown().back().startsWith(rosterkeep::kCannotBackupText));
        EXPECT_EQ(kavritest::folderContent(backups.path()), before);
    }

    m_prompter.answer(Button::Ok);
    ASSERT_TRUE(backup(ann));
    EXPECT_TRUE(shown().back().startsWith(rosterkeep::kBackupDoneText))
        << shown().back().toStdString();
    for (const QString& name : cleared) {
        EXPECT_FALSE(QFileInfo(backups.filePath(name)).isSymLink() ||
                     QFileInfo::exists(backups.filePath(name)))
            << name.toStdString();
        EXPECT_TRUE(QFileInfo::exists(trashed(name)) || QFileInfo(trashed(name)).isSymLink())
            << name.toStdString();
    }
    EXPECT_TRUE(QFileInfo(trashed(cleared[2])).isSymLink()) << "moved as a link";
    EXPECT_EQ(platform::files::readFile(kept), "kept");
    for (const QString& name : others)
        EXPECT_EQ(platform::files::readFile(backups.filePath(name)), name.toUtf8());
    EXPECT_EQ(platform::files::readFile(
                  backups.filePath(QStringLiteral("profile.mdb.222222.tmp/inside.txt"))),
              "inside");
    EXPECT_EQ(backupRows().size(), 1u);
}

// Backup/profile.mdb is what tells the backups apart. Missing, it is made
// anew and names none of the folders already there: they are other users'
// backups, left as they are and named in the message, at that backup and
// every later one. Made anew and the backup killed then (an empty one),
// read but naming none of them: the same. Damaged, the backup is refused and
// nothing is touched. No backup folder leaves its place.
struct LostProfileCase {
    const char* name;
    void (*spoil)(const QString& database);
    // The users backed up after it, in turn ("Ann", "Bob").
    std::vector<const char*> then;
    enum class Told { MadeAnew, Unnamed, Refused } told;
};

void PrintTo(const LostProfileCase& c, std::ostream* out) {
    *out << c.name;
}

class BackupProfileLostTest : public UserBackupsTest,
                              public ::testing::WithParamInterface<LostProfileCase> {};

TEST_P(BackupProfileLostTest, NoBackupFolderLeavesItsPlace) {
    const LostProfileCase& c = GetParam();
    makeUserFolder(QStringLiteral("1"), QStringLiteral("Ann's"));
    makeUserFolder(QStringLiteral("2"), QStringLiteral("Bob's"));
    const std::map<std::string, qint64> users = {
        {"Ann", addRow(QStringLiteral("Ann"), QStringLiteral("1\\"))},
        {"Bob", addRow(QStringLiteral("Bob"), QStringLiteral("2\\"))}};
    m_prompter.answer(Button::Ok).answer(Button::Ok);
    ASSERT_TRUE(backup(users.at("Ann")));
    ASSERT_TRUE(backup(users.at("Bob")));
    QStringList folders;
    for (const rosterkeep::UserRecord& row : backupRows())
        folders << QDir::toNativeSeparators(
            program(QStringLiteral("Backup/") + row.path.chopped(1)));
    ASSERT_EQ(folders.size(), 2);
    const QStringList before = kavritest::folderContent(program(QStringLiteral("Backup")));
    const QString database = program(QStringLiteral("Backup/profile.mdb"));
    c.spoil(database);

    for (const char* user : c.then) {
        SCOPED_TRACE(user);
        m_prompter.answer(Button::Ok);
        EXPECT_EQ(backup(users.at(user)), c.told != LostProfileCase::Told::Refused);
    }
    const QString told = shown().back();
    switch (c.told) {
    case LostProfileCase::Told::Refused:
        EXPECT_TRUE(told.startsWith(rosterkeep::kCannotOpenProfileText + QLatin1Char('\n') +
                                    QDir::toNativeSeparators(database)))
            << told.toStdString();
        break;
    case LostProfileCase::Told::MadeAnew:
        EXPECT_EQ(told, rosterkeep::kBackupDoneText + QLatin1Char('\n') +
                            rosterkeep::kBackupProfileMadeText.arg(
                                QDir::toNativeSeparators(database), folders.join(u'\n')));
        break;
    case LostProfileCase::Told::Unnamed:
        EXPECT_EQ(told, rosterkeep::kBackupDoneText + QLatin1Char('\n') +
                            rosterkeep::kUnnamedBackupsKeptText.arg(folders.join(u'\n')));
        break;
    }
    EXPECT_EQ(m_prompter.asked().back().caption, c.told == LostProfileCase::Told::Refused
                                                     ? rosterkeep::kErrorCaption
                                                     : rosterkeep::kBackupCaption);
    // Every backup folder there before is there still, byte for byte.
    const QStringList after = kavritest::folderContent(program(QStringLiteral("Backup")));
    for (const QString& file : before) {
        if (!file.contains(QStringLiteral("/profile.mdb"))) {
            EXPECT_TRUE(after.contains(file)) << file.toStdString();
        }
    }
    EXPECT_FALSE(QFileInfo::exists(trashed(QString())));
}

const LostProfileCase kLostProfiles[] = {
    {"Missing",
     [](const QString& db) { ASSERT_TRUE(QFile::remove(db)); },
     {"Ann"},
     LostProfileCase::Told::MadeAnew},
    {"MissingThenASecondBackup",
     [](const QString& db) { ASSERT_TRUE(QFile::remove(db)); },
     {"Ann", "Bob"},
     LostProfileCase::Told::Unnamed},
    {"MadeAnewAndTheBackupKilledThen",
     [](const QString& db) {
         ASSERT_TRUE(QFile::remove(db));
         platform::db::copyDatabaseFile(TemplateData(rosterkeep::kProfileTemplateName), db);
     },
     {"Ann"},
     LostProfileCase::Told::Unnamed},
    {"NamingNone",
     [](const QString& db) {
         platform::db::openDatabase(db).execute(QStringLiteral("delete from UserData"));
     },
     {"Ann", "Bob"},
     LostProfileCase::Told::Unnamed},
    {"Damaged",
     [](const QString& db) { ASSERT_TRUE(platform::files::writeFile(db, QByteArray(4096, 'x'))); },
     {"Ann"},
     LostProfileCase::Told::Refused},
};

INSTANTIATE_TEST_SUITE_P(Cases, BackupProfileLostTest, ::testing::ValuesIn(kLostProfiles),
                         [](const auto& info) { return std::string(info.param.name); });

// Backups go inside the program folder only: a Backup folder that is a link
// to another place is not written to.
TEST_F(UserBackupsTest, ABackupFolderLeadingOutsideIsNotWritten) {
    makeUserFolder(QStringLiteral("1"), QStringLiteral("ann"));
    const qint64 ann = addRow(QStringLiteral("Ann"), QStringLiteral("1\\"));
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), program(QStringLiteral("Backup"))));
    m_prompter.answer(Button::Ok);
    EXPECT_FALSE(backup(ann));
    EXPECT_EQ(shown().back(), rosterkeep::kBackupOutsideText.arg(QDir::toNativeSeparators(
                                  platform::files::resolve(program(QStringLiteral("Backup"))))));
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
}

TEST_F(UserBackupsTest, ABadPathIsNeitherBackedUpNorRestored) {
    QDir(programFolder()).mkdir(QStringLiteral("3"));
    for (const char* path : {"", "\\", "0\\", "abc\\", "3"}) {
        const qint64 key = addRow(QStringLiteral("Bad"), QString::fromLatin1(path));
        m_prompter.answer(Button::Ok);
        EXPECT_FALSE(backup(key)) << path;
        EXPECT_EQ(shown().back(), rosterkeep::kBadUserPathText.arg(QStringLiteral("Bad"),
                                                                   QString::fromLatin1(path)));
        EXPECT_FALSE(QFileInfo::exists(program(QStringLiteral("Backup/profile.mdb")))) << path;
        platform::db::Database db = profile();
        db.execute(QStringLiteral("delete from UserData"));
    }

    // A backup row with a bad Path: nothing is copied into the program folder.
    makeUserFolder(QStringLiteral("1"), QStringLiteral("ann"));
    const qint64 ann = addRow(QStringLiteral("Ann"), QStringLiteral("1\\"));
    m_prompter.answer(Button::Ok);
    ASSERT_TRUE(backup(ann));
    {
        platform::db::Database db =
            platform::db::openDatabase(program(QStringLiteral("Backup/profile.mdb")));
        db.execute(QStringLiteral("update UserData set Path = ''"));
    }
    const QStringList before = QDir(programFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    m_prompter.answer(Button::Ok);
    EXPECT_FALSE(restore(QStringLiteral("Ann")));
    EXPECT_EQ(QDir(programFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), before);
}

} // namespace
} // namespace rosterkeeptest
