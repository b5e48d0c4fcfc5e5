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
#include "sync/records/UserLookup.h"
#include "tests/FullDiskVfs.h"
#include "tests/SmallDisk.h"

#include <QUrl>
#include <cerrno>
#include <optional>
#include <tuple>
#include <unistd.h>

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
    // What the next user manager does first; it tells what came of a
    // restore it went on with.
    void startAgain() {
        if (!platform::instance::unfinishedRestores(programFolder()).isEmpty())
            m_prompter.answer(Button::Ok);
        rosterkeep::UserManager manager(programFolder(), QString(), QString(), m_prompter);
        ASSERT_TRUE(manager.Open());
    }
    QString native(const QString& path) const { return QDir::toNativeSeparators(path); }
    // What a finished restore says of the folder it replaced.
    QString replacedInTrash() const {
        return QStringLiteral("The replaced folder, with the files as they were before the "
                              "restore, is in the trash as \"1.restoring\" (from %1).")
            .arg(native(programFolder()));
    }
    // How the next start begins to tell what came of a restore cut short.
    QString cutShort(bool finished) const {
        return QStringLiteral("A restore of %1 that was cut short has been %2")
            .arg(native(program(QStringLiteral("1"))),
                 finished ? QStringLiteral("finished") : QStringLiteral("undone"));
    }
    QString notRestored(const QString& why) const {
        return rosterkeep::kRestoreFailedText.arg(QStringLiteral("Ann"), why);
    }

    qint64 m_ann = 0;
    UserState m_backedUp;
    UserState m_before;
};

TEST_F(UserRestoreTest, ARestoreReplacesFolderAndRowAndTrashesTheReplacedFolder) {
    m_prompter.answer(Button::Ok);
    ASSERT_TRUE(restore());
    EXPECT_EQ(shown().back(), rosterkeep::kRestoreDoneText + QLatin1Char('\n') + replacedInTrash());
    EXPECT_EQ(state(), m_backedUp);
    EXPECT_EQ(markerIn(trashed(QStringLiteral("1.restoring/Current.mdb"))),
              QStringLiteral("newer"));
}

// --- A failure on the way ----------------------------------------------------------------

struct FailureCase {
    const char* name;
    // Spoils the backup or the profile; gives the fault to inject, if any.
    std::function<int(const QString& path)> (*spoil)(UserRestoreTest&);
    // The file the message names, below the program folder, and why.
    const char* file;
    const char* why;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class RestoreFailureTest : public UserRestoreTest,
                           public ::testing::WithParamInterface<FailureCase> {};

// A full disk while the backup is copied in, met at the file named.
std::function<int(const QString&)> FullAt(const char* name) {
    const QString wanted = QString::fromLatin1(name);
    return [wanted](const QString& path) {
        return path.contains(QStringLiteral("1.restoring")) && path.endsWith(wanted) ? ENOSPC : 0;
    };
}

TEST_P(RestoreFailureTest, LeavesTheUserExactlyAsBeforeAndSaysWhy) {
    const FailureCase& c = GetParam();
    const std::function<int(const QString&)> fault = c.spoil(*this);
    platform::files::ScopedWriteFault injected(fault ? fault : [](const QString&) { return 0; });
    m_prompter.answer(Button::Ok);
    EXPECT_FALSE(restore());
    ASSERT_FALSE(shown().isEmpty());
    const QString told = shown().back();
    EXPECT_TRUE(told.startsWith(notRestored(QString()).section(QLatin1Char('\n'), 0, 0)))
        << told.toStdString();
    EXPECT_TRUE(
        told.contains(native(program(QString::fromLatin1(c.file))) + QString::fromLatin1(c.why)))
        << told.toStdString();
    EXPECT_TRUE(told.endsWith(notRestored(QString()).section(QLatin1Char('\n'), -1)))
        << told.toStdString();
    EXPECT_EQ(state(), m_before);
    EXPECT_FALSE(QFileInfo::exists(trashed(QStringLiteral("1.restoring"))));
}

const FailureCase kFailures[] = {
    {"MarkNotWritten", [](UserRestoreTest&) { return FullAt(".kavri-restore"); },
     "1.restoring/.kavri-restore", ": cannot be written: disk full"},
    {"FileNotCopied", [](UserRestoreTest&) { return FullAt("note.txt"); },
     "1.restoring/EMail/note.txt", ": disk full"},
    // The copy ran out of room, not the backup.
    {"DatabaseNotCopied", [](UserRestoreTest&) { return FullAt("Current.mdb"); },
     "1.restoring/Current.mdb", ": the disk is full"},
    {"DamagedBackupDatabase",
     [](UserRestoreTest& t) -> std::function<int(const QString&)> {
         EXPECT_TRUE(platform::files::writeFile(t.backupFolder() + QStringLiteral("/Current.mdb"),
                                                QByteArray(4096, 'x')));
         return {};
     },
     "Backup/1/Current.mdb", ": "},
    {"DatabaseMissingFromBackup",
     [](UserRestoreTest& t) -> std::function<int(const QString&)> {
         EXPECT_TRUE(QFile::remove(t.backupFolder() + QStringLiteral("/Current.mdb")));
         return {};
     },
     "Backup/1/Current.mdb", ": missing from the backup"},
    {"LinkPlantedInBackup",
     [](UserRestoreTest& t) -> std::function<int(const QString&)> {
         EXPECT_TRUE(QFile::link(t.backupFolder() + QStringLiteral("/Current.mdb"),
                                 t.backupFolder() + QStringLiteral("/EMail/planted.txt")));
         return {};
     },
     "Backup/1/EMail/planted.txt", ": a symbolic link"},
    {"RowRefused",
     [](UserRestoreTest& t) -> std::function<int(const QString&)> {
         platform::db::Database db = t.profile();
         db.execute(QStringLiteral("create trigger Refuse before insert on UserData begin "
                                   "select raise(abort, 'no'); end"));
         return {};
     },
     "Profile.mdb", ": the user's row cannot be written: "},
};

INSTANTIATE_TEST_SUITE_P(EachStep, RestoreFailureTest, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// A full disk as the database layer meets it, while the backup's database
// is copied in: the message names the copy that ran out of room.
TEST_F(UserRestoreTest, AFullDiskUnderTheCopyNamesTheCopy) {
    m_prompter.answer(Button::Ok);
    {
        kavritest::FullDiskVfs full(program(QStringLiteral("1.restoring")));
        ASSERT_TRUE(full.installed());
        EXPECT_FALSE(restore());
    }
    EXPECT_EQ(shown().back(),
              notRestored(native(program(QStringLiteral("1.restoring/Current.mdb"))) +
                          QStringLiteral(": the disk is full")));
    EXPECT_EQ(state(), m_before);
}

// --- The restore's own mark cannot be written --------------------------------------------

struct MarkFaultCase {
    const char* name;
    int failingWrite; // which write of the mark fails: 1 begun, 2 staged, 3 exchanged, 4 row
    // Then killed there (what the next start finds), or not.
    std::optional<RestoreStep> killedAt;
    bool tokenStays; // and the copy's token cannot be removed either
    enum class Told { NotRestored, Unfinished, Restored, Nothing } told;
    bool restored; // in the end, after the next start
};

void PrintTo(const MarkFaultCase& c, std::ostream* out) {
    *out << c.name;
}
using Told = MarkFaultCase::Told;

class RestoreMarkFaultTest : public UserRestoreTest,
                             public ::testing::WithParamInterface<MarkFaultCase> {};

// Whichever write of its mark fails (a full disk, a quota, an I/O error), the
// restore never deletes a folder: the user's work since the backup is in the
// user's folder, or in the trash once the restore is through, and the
// message says which happened. Nothing is left that the next start changes
// but what the message said it would.
TEST_P(RestoreMarkFaultTest, TheUsersWorkIsKeptAndTheMessageIsTrue) {
    const MarkFaultCase& c = GetParam();
    const QString mark = program(QStringLiteral("1.restore"));
    const QString token = program(QStringLiteral("1.restoring/.kavri-restore"));
    {
        int writes = 0;
        platform::files::ScopedWriteFault full([&](const QString& path) {
            return path == mark && ++writes == c.failingWrite ? ENOSPC : 0;
        });
        platform::files::ScopedRenameFault stuck(
            [&](const QString& path) { return c.tokenStays && path == token ? EIO : 0; });
        platform::instance::ScopedRestoreStop kill(
            [&](RestoreStep step) { return c.killedAt == step; });
        if (c.told != Told::Nothing)
            m_prompter.answer(Button::Ok);
        EXPECT_EQ(restore(), c.told == Told::Restored);
    }
    const QString whyNot = native(mark) + QStringLiteral(": cannot be written: disk full");
    switch (c.told) {
    case Told::NotRestored:
        EXPECT_EQ(shown().back(), notRestored(whyNot));
        EXPECT_EQ(state(), m_before);
        EXPECT_FALSE(QFileInfo::exists(program(QStringLiteral("1.restoring"))));
        break;
    case Told::Unfinished:
        EXPECT_EQ(shown().back(), rosterkeep::kRestoreUnfinishedText.arg(
                                      QStringLiteral("Ann"),
                                      whyNot + QLatin1Char('\n') + native(token) +
                                          QStringLiteral(": cannot be removed: input/output error"),
                                      QString()));
        break;
    case Told::Restored:
        EXPECT_EQ(shown().back(),
                  rosterkeep::kRestoreDoneText + QLatin1Char('\n') + replacedInTrash());
        break;
    case Told::Nothing:
        break;
    }
    startAgain();
    EXPECT_EQ(state(), c.restored ? m_backedUp : m_before);
    if (c.restored) {
        EXPECT_EQ(markerIn(trashed(QStringLiteral("1.restoring/Current.mdb"))),
                  QStringLiteral("newer"));
    }
    EXPECT_TRUE(platform::instance::unfinishedRestores(programFolder()).isEmpty());
}

const MarkFaultCase kMarkFaults[] = {
    {"Begun", 1, {}, false, Told::NotRestored, false},
    {"Staged", 2, {}, false, Told::NotRestored, false},
    // Exchanged already: the folders are swapped back before anybody sees.
    {"Exchanged", 3, {}, false, Told::NotRestored, false},
    // The row is in: what is left goes forward without the record.
    {"RowWritten", 4, {}, false, Told::Restored, true},
    // The copy cannot be taken back: the next start puts it in.
    {"ExchangedCopyKept", 3, {}, true, Told::Unfinished, true},
    // Killed while going back: the mark still says the copy is complete, so
    // the next start puts it in again, or says the copy has been taken back.
    {"ExchangedKilledSwappedBack", 3, RestoreStep::SwappedBack, false, Told::Nothing, true},
    {"ExchangedKilledWithdrawn", 3, RestoreStep::Withdrawn, false, Told::Nothing, false},
};

INSTANTIATE_TEST_SUITE_P(EachWrite, RestoreMarkFaultTest, ::testing::ValuesIn(kMarkFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// --- A kill on the way -------------------------------------------------------------------

struct KillCase {
    const char* name;
    RestoreStep step;
    bool userDeletedFirst;
    bool restored; // after the next start: as backed up, else as before
};

void PrintTo(const KillCase& c, std::ostream* out) {
    *out << c.name;
}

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
    // The start says what came of it, and where the replaced folder went.
    ASSERT_EQ(shown().size(), said + 1);
    const QString told = shown().back();
    EXPECT_TRUE(told.startsWith(cutShort(c.restored))) << told.toStdString();
    EXPECT_EQ(told.endsWith(replacedInTrash()), c.restored && !c.userDeletedFirst)
        << told.toStdString();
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

// The last kill points come after the replaced folder went to the trash:
// the start that finishes the restore finds it gone, and still says where it
// is, under the name the trash gave it (a second restore's folder is not the
// first's). Killed after the token went too, the mark the restore left is
// still its own: only the mark is left to clear.
TEST_F(UserRestoreTest, AKillAfterTheReplacedFolderWentSaysWhereItIs) {
    m_prompter.answer(Button::Ok);
    ASSERT_TRUE(restore()); // the trash now holds a "1.restoring"
    write(QStringLiteral("1"), QStringLiteral("newer"));
    const QString programs = native(programFolder());
    for (const bool tokenGone : {false, true}) {
        SCOPED_TRACE(tokenGone ? "the token gone" : "the token there");
        killAt(RestoreStep::Finished);
        if (tokenGone) {
            ASSERT_TRUE(QFile::remove(program(QStringLiteral("1/")) +
                                      platform::instance::kRestoreTokenName));
        }
        const QString inTrash =
            tokenGone ? QStringLiteral("1.3.restoring") : QStringLiteral("1.2.restoring");
        EXPECT_EQ(markerIn(trashed(inTrash + QStringLiteral("/Current.mdb"))),
                  QStringLiteral("newer"));
        startAgain();
        EXPECT_EQ(shown().back(),
                  QStringLiteral("A restore of %1 that was cut short has been finished. The "
                                 "replaced folder, with the files as they were before the "
                                 "restore, is in the trash as \"%2\" (from %3).")
                      .arg(native(program(QStringLiteral("1"))), inTrash, programs))
            << shown().back().toStdString();
        EXPECT_EQ(state(), m_backedUp);
        write(QStringLiteral("1"), QStringLiteral("newer"));
    }

    // The trash refused it: it is kept beside, under the name said.
    ASSERT_TRUE(QDir(m_dir.filePath(QStringLiteral("home/Trash"))).removeRecursively());
    ASSERT_TRUE(platform::files::writeFile(m_dir.filePath(QStringLiteral("home/Trash")), "x"));
    killAt(RestoreStep::Finished);
    const QStringList kept =
        QDir(programFolder()).entryList({QStringLiteral("1 replaced by a restore *")}, QDir::Dirs);
    ASSERT_EQ(kept.size(), 1);
    startAgain();
    EXPECT_EQ(shown().back(),
              QStringLiteral("A restore of %1 that was cut short has been finished. The replaced "
                             "folder could not go to the trash; it is kept as %2.")
                  .arg(native(program(QStringLiteral("1"))), native(program(kept.first()))))
        << shown().back().toStdString();
    EXPECT_EQ(markerIn(program(kept.first() + QStringLiteral("/Current.mdb"))),
              QStringLiteral("newer"));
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

// A real file system of 8 MB that fills up just before the exchange is
// recorded (Profile.mdb open beside, as the user manager keeps it): the
// folders are swapped back, nothing is deleted, and the message says so.
class RestoreOnASmallDiskTest : public UserRestoreTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(programFolder()));
        m_disk = std::make_unique<kavritest::SmallDisk>(programFolder());
        if (!m_disk->mounted())
            GTEST_SKIP() << "cannot mount a small file system here: " << m_disk->error();
        UserRestoreTest::SetUp();
    }
    void TearDown() override {
        UserRestoreTest::TearDown();
        m_disk.reset();
    }
    void fill() { kavritest::SmallDisk::fill(program(QStringLiteral("filler"))); }
    std::unique_ptr<kavritest::SmallDisk> m_disk;
};

TEST_F(RestoreOnASmallDiskTest, AFullDiskAtTheExchangeKeepsTheUserAsBefore) {
    const QString mark = program(QStringLiteral("1.restore"));
    int writes = 0;
    {
        // Not a fault: the trigger that fills the disk for real once the
        // copy is recorded complete.
        platform::files::ScopedWriteFault trigger([&](const QString& path) {
            if (path == mark && ++writes == 2) {
                // The mark this write replaces keeps its room: the disk
                // stays full after the rename.
                EXPECT_EQ(::link(QFile::encodeName(mark).constData(),
                                 QFile::encodeName(program(QStringLiteral("held"))).constData()),
                          0);
                fill();
            }
            return 0;
        });
        m_prompter.answer(Button::Ok);
        EXPECT_FALSE(restore());
    }
    ASSERT_EQ(writes, 2) << "the disk was never filled";
    EXPECT_EQ(
        shown().back().toStdString(),
        notRestored(native(mark) + QStringLiteral(": cannot be written: disk full")).toStdString());
    for (const char* room : {"filler", "held"})
        ASSERT_TRUE(QFile::remove(program(QString::fromLatin1(room))));
    EXPECT_EQ(state(), m_before);
    startAgain();
    EXPECT_EQ(state(), m_before);
}

// The start that goes on with a restore cut short cannot record the
// exchange either: it leaves the copy in, says where the user's files as
// they were wait, and the next start records it and finishes.
TEST_F(UserRestoreTest, AStartThatCannotRecordTheExchangeLeavesItToTheNext) {
    killAt(RestoreStep::Staged);
    const QString mark = program(QStringLiteral("1.restore"));
    {
        platform::files::ScopedWriteFault full(
            [&](const QString& path) { return path == mark ? ENOSPC : 0; });
        startAgain();
    }
    EXPECT_EQ(shown().back(),
              QStringLiteral("The restore of %1 is not finished: %2: cannot be written: disk "
                             "full\nUntil it is, the folder it replaced is %3.")
                  .arg(native(program(QStringLiteral("1"))), native(mark),
                       native(program(QStringLiteral("1.restoring")))));
    EXPECT_EQ(markerIn(program(QStringLiteral("1.restoring/Current.mdb"))),
              QStringLiteral("newer"));
    startAgain();
    EXPECT_TRUE(shown().back().startsWith(cutShort(true))) << shown().back().toStdString();
    EXPECT_EQ(state(), m_backedUp);
    EXPECT_EQ(markerIn(trashed(QStringLiteral("1.restoring/Current.mdb"))),
              QStringLiteral("newer"));
}

// The mark cannot be removed once all is done: the restore is complete, the
// mark says so, and the next start clears it without a word or a change.
TEST_F(UserRestoreTest, AMarkLeftOnceAllIsDoneIsClearedQuietly) {
    const QString mark = program(QStringLiteral("1.restore"));
    {
        platform::files::ScopedRenameFault stuck(
            [&](const QString& path) { return path == mark ? EACCES : 0; });
        m_prompter.answer(Button::Ok);
        ASSERT_TRUE(restore());
    }
    EXPECT_EQ(shown().back(), rosterkeep::kRestoreDoneText + QLatin1Char('\n') + replacedInTrash());
    ASSERT_TRUE(QFileInfo::exists(mark));
    write(QStringLiteral("1"), QStringLiteral("after the restore"));
    setSyncId(QStringLiteral("after the restore"));
    const UserState after = state();
    const qsizetype said = shown().size();
    {
        rosterkeep::UserManager manager(programFolder(), QString(), QString(), m_prompter);
        ASSERT_TRUE(manager.Open());
    }
    EXPECT_EQ(shown().size(), said);
    UserState cleared = after;
    cleared.note.remove(QStringLiteral(" (marked)"));
    cleared.programFolder.removeAll(QStringLiteral("1.restore"));
    EXPECT_EQ(state(), cleared);
    EXPECT_FALSE(QFileInfo::exists(mark));
}

// --- What a restore cut short left ------------------------------------------------------

// A copy a restore left without its mark carries the token that tells it is
// a restore's: the next restore sends it to the trash and goes ahead. A
// folder of that name without the token is nothing we made: the restore is
// refused, naming it and what to do, and it is left as it is.
TEST_F(UserRestoreTest, ACopyLeftWithoutItsMarkGoesToTheTrashAStrangersFolderStays) {
    const QString staging = program(QStringLiteral("1.restoring"));
    ASSERT_TRUE(QDir().mkpath(staging));
    ASSERT_TRUE(platform::files::writeFile(staging + QStringLiteral("/own.txt"), "mine"));
    m_prompter.answer(Button::Ok);
    EXPECT_FALSE(restore());
    EXPECT_EQ(shown().back(),
              notRestored(native(staging) +
                          QStringLiteral(" is in the way, and it is not a copy a restore made: it "
                                         "may hold files of yours. Move it out of %1, then "
                                         "restore again.")
                              .arg(native(programFolder()))));
    EXPECT_EQ(platform::files::readFile(staging + QStringLiteral("/own.txt")).value_or("-"),
              "mine");

    ASSERT_TRUE(platform::files::writeFile(
        staging + QLatin1Char('/') + platform::instance::kRestoreTokenName, "0123abc\n"));
    m_prompter.answer(Button::Ok);
    ASSERT_TRUE(restore());
    EXPECT_EQ(state().database, m_backedUp.database);
    EXPECT_EQ(
        platform::files::readFile(trashed(QStringLiteral("1.restoring/own.txt"))).value_or("-"),
        "mine");
}

struct CopyGoneCase {
    const char* name;
    RestoreStep killedAt;
    const char* removed; // then removed by hand
    bool restored;       // after the next start
};

void PrintTo(const CopyGoneCase& c, std::ostream* out) {
    *out << c.name;
}

class RestoreCopyGoneTest : public UserRestoreTest,
                            public ::testing::WithParamInterface<CopyGoneCase> {};

// A mark whose copy (or replaced folder) is gone is not a restore refused
// for ever: before the copy went in, the restore is undone; after, it goes
// on with what is there. Either way the user can be restored again.
TEST_P(RestoreCopyGoneTest, TheNextStartEndsItAndTheUserCanBeRestoredAgain) {
    const CopyGoneCase& c = GetParam();
    killAt(c.killedAt);
    ASSERT_TRUE(QDir(program(QString::fromLatin1(c.removed))).removeRecursively());
    startAgain();
    const QString told = shown().back();
    EXPECT_TRUE(told.startsWith(cutShort(c.restored))) << told.toStdString();
    EXPECT_EQ(state(), c.restored ? m_backedUp : m_before);
    EXPECT_TRUE(platform::instance::unfinishedRestores(programFolder()).isEmpty());
    m_prompter.answer(Button::Ok);
    ASSERT_TRUE(restore());
    EXPECT_EQ(state(), m_backedUp);
}

const CopyGoneCase kCopiesGone[] = {
    {"BegunCopyGone", RestoreStep::Begun, "1.restoring", false},
    {"StagedCopyGone", RestoreStep::Staged, "1.restoring", false},
    {"ExchangedReplacedGone", RestoreStep::Exchanged, "1.restoring", true},
};

INSTANTIATE_TEST_SUITE_P(Cases, RestoreCopyGoneTest, ::testing::ValuesIn(kCopiesGone),
                         [](const auto& info) { return std::string(info.param.name); });

// A mark that cannot be read no longer says how far the restore went; the
// folders still can. While the user's own folder is in place and nothing was
// moved aside, the copy never went in: the restore is undone, the copy and
// the mark go to the trash (or stay beside, named, when the trash refuses),
// and the user can be restored again. Once the copy went in, nothing is
// touched: the start names each folder and what the user can do.
struct DamagedMarkCase {
    const char* name;
    RestoreStep killedAt;
    bool trashRefuses;
    bool undone; // else refused, everything left as it was
};

void PrintTo(const DamagedMarkCase& c, std::ostream* out) {
    *out << c.name;
}

class RestoreDamagedMarkTest : public UserRestoreTest,
                               public ::testing::WithParamInterface<DamagedMarkCase> {};

TEST_P(RestoreDamagedMarkTest, IsUndoneWhenTheFoldersShowNothingHalfDoneElseRefusedWithWhatToDo) {
    const DamagedMarkCase& c = GetParam();
    killAt(c.killedAt);
    const QString mark = program(QStringLiteral("1.restore"));
    ASSERT_TRUE(platform::files::writeFile(mark, "half a line of a mark\n"));
    if (c.trashRefuses) {
        QFile blocker(m_dir.filePath(QStringLiteral("home/Trash")));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the trash should be
    }
    const QStringList entriesBefore = state().programFolder;
    startAgain();
    const QString told = shown().back();
    const QString why = native(mark) + QStringLiteral(": damaged, not the mark of a restore");

    if (!c.undone) {
        EXPECT_EQ(told, QStringLiteral(
                            "The restore of %1 is not finished: %2. It no longer tells how far "
                            "the restore went, so the restore is neither finished nor undone.\n"
                            "%1 is a copy of the backup, made by the restore (it holds "
                            ".kavri-restore).\n"
                            "%3 is a user folder (it holds no .kavri-restore).\n"
                            "Keep as %1 the folder whose files you want (to undo the restore, "
                            "the user folder with your files as they were; a copy you keep loses "
                            "its .kavri-restore), move the other folders named here out of %4, "
                            "then move %5 to the trash and open the user again. The user manager "
                            "can restore the backup anew.")
                            .arg(native(program(QStringLiteral("1"))), why,
                                 native(program(QStringLiteral("1.restoring"))),
                                 native(programFolder()), native(mark)));
        EXPECT_EQ(state().programFolder, entriesBefore);
        EXPECT_EQ(markerIn(program(QStringLiteral("1.restoring/Current.mdb"))),
                  QStringLiteral("newer"));
        // Every program that comes in is refused with the same words.
        platform::instance::UserFolderGate viewer(QStringLiteral("Memo"));
        EXPECT_FALSE(viewer.enter(programFolder(), program(QStringLiteral("1"))));
        EXPECT_EQ(viewer.refusal(), told);
        return;
    }
    EXPECT_TRUE(told.startsWith(
        QStringLiteral("A restore of %1 was cut short and left a mark that cannot be read (%2). "
                       "Its copy of the backup had not gone in: the folder is as it was")
            .arg(native(program(QStringLiteral("1"))), why)))
        << told.toStdString();
    UserState now = state();
    EXPECT_EQ(std::tie(now.database, now.note, now.syncId, now.path),
              std::tie(m_before.database, m_before.note, m_before.syncId, m_before.path));
    EXPECT_TRUE(platform::instance::unfinishedRestores(programFolder()).isEmpty());
    if (c.trashRefuses) {
        // Nothing is deleted: both stay beside, named in the message.
        for (const char* what : {"1 unfinished restore copy *", "1 damaged restore mark *"}) {
            const QStringList kept =
                QDir(programFolder())
                    .entryList({QString::fromLatin1(what)}, QDir::AllEntries | QDir::Hidden);
            ASSERT_EQ(kept.size(), 1) << what;
            EXPECT_TRUE(told.contains(QStringLiteral("it is kept as ") + native(program(kept[0]))))
                << told.toStdString();
        }
        ASSERT_TRUE(QFile::remove(m_dir.filePath(QStringLiteral("home/Trash"))));
    } else {
        EXPECT_EQ(platform::files::readFile(trashed(QStringLiteral("1.restore"))).value_or("-"),
                  "half a line of a mark\n");
        EXPECT_TRUE(QFileInfo::exists(
            trashed(QStringLiteral("1.restoring/") + platform::instance::kRestoreTokenName)));
    }
    m_prompter.answer(Button::Ok);
    ASSERT_TRUE(restore());
    now = state();
    EXPECT_EQ(std::tie(now.database, now.note, now.syncId),
              std::tie(m_backedUp.database, m_backedUp.note, m_backedUp.syncId));
}

const DamagedMarkCase kDamagedMarks[] = {
    {"CopyBegun", RestoreStep::Begun, false, true},
    {"CopyComplete", RestoreStep::Staged, false, true},
    {"CopyCompleteTrashRefuses", RestoreStep::Staged, true, true},
    {"Exchanged", RestoreStep::Exchanged, false, false},
    {"RowWritten", RestoreStep::RowWritten, false, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, RestoreDamagedMarkTest, ::testing::ValuesIn(kDamagedMarks),
                         [](const auto& info) { return std::string(info.param.name); });

// A mark is outside input: every name in it is held to what the restore
// itself writes, and from the exchange on its token to the one in the user's
// folder. A mark that names anything else (the program folder, its parent,
// a path elsewhere, another user's folder, another folder's row) or that
// nobody's restore wrote is refused as damaged, with what to do, and
// nothing moves: no folder, no row, not even the mark.
struct ForeignMarkCase {
    const char* name;
    bool killed; // a real restore killed after its exchange, its mark then edited; else none
    // Gives the mark as it is found (`mark` what the killed restore left).
    QByteArray (*edit)(const QByteArray& mark, const QString& programFolder);
    const char* problem; // what the refusal says is wrong, after "damaged: "
};

void PrintTo(const ForeignMarkCase& c, std::ostream* out) {
    *out << c.name;
}

class RestoreForeignMarkTest : public UserRestoreTest,
                               public ::testing::WithParamInterface<ForeignMarkCase> {};

QByteArray Replaced(const QByteArray& mark, const QByteArray& name) {
    QByteArray edited = mark;
    edited.replace("step exchanged 1.restoring", "step exchanged " + name);
    EXPECT_NE(edited, mark);
    return edited;
}

TEST_P(RestoreForeignMarkTest, IsRefusedAsDamagedAndNothingMoves) {
    const ForeignMarkCase& c = GetParam();
    makeUserFolder(QStringLiteral("2"), QStringLiteral("Bob's"));
    addRow(QStringLiteral("Bob"), QStringLiteral("2\\"));
    if (c.killed)
        killAt(RestoreStep::Exchanged);
    const QString mark = program(QStringLiteral("1.restore"));
    ASSERT_TRUE(platform::files::writeFile(
        mark, c.edit(platform::files::readFile(mark).value_or(QByteArray()), programFolder())));
    const QByteArray written = platform::files::readFile(mark).value_or(QByteArray());
    const QStringList entries = QDir(programFolder()).entryList(QDir::AllEntries | QDir::Hidden);
    const std::vector<rosterkeep::UserRecord> rows = profileRows();
    const QString programs = programFolder();
    const auto trash = [this] {
        return QDir(m_dir.filePath(QStringLiteral("home/Trash/files")))
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    };
    const QStringList trashed = trash();

    startAgain();
    const QString told = shown().back();
    EXPECT_TRUE(told.startsWith(
        QStringLiteral("The restore of %1 is not finished: %2: damaged: %3. It is not a mark this "
                       "restore wrote, so nothing of it is gone on with.\n")
            .arg(native(program(QStringLiteral("1"))), native(mark),
                 QString::fromUtf8(c.problem).arg(native(programs)))))
        << told.toStdString();
    EXPECT_TRUE(told.endsWith(QStringLiteral("then move %1 to the trash and open the user again. "
                                             "The user manager can restore the backup anew.")
                                  .arg(native(mark))))
        << told.toStdString();
    EXPECT_EQ(QDir(programFolder()).entryList(QDir::AllEntries | QDir::Hidden), entries);
    EXPECT_EQ(platform::files::readFile(mark).value_or(QByteArray()), written);
    EXPECT_EQ(trash(), trashed);
    const std::vector<rosterkeep::UserRecord> now = profileRows();
    ASSERT_EQ(now.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(now[i].userName, rows[i].userName);
        EXPECT_EQ(now[i].path, rows[i].path);
        EXPECT_EQ(now[i].syncId, rows[i].syncId);
        EXPECT_EQ(now[i].details.first, rows[i].details.first);
    }
    EXPECT_EQ(markerIn(program(QStringLiteral("2/Current.mdb"))), QStringLiteral("Bob's"));
    // Every program that comes in is refused with the same words.
    platform::instance::UserFolderGate viewer(QStringLiteral("Memo"));
    EXPECT_FALSE(viewer.enter(programFolder(), program(QStringLiteral("1"))));
    EXPECT_EQ(viewer.refusal(), told);
}

const ForeignMarkCase kForeignMarks[] = {
    {"ReplacedIsTheProgramFolder", true,
     [](const QByteArray& m, const QString&) { return Replaced(m, "."); },
     "it names \".\" as the folder the restore replaced, which is neither 1.restoring nor "
     "1.replaced"},
    {"ReplacedIsItsParent", true,
     [](const QByteArray& m, const QString&) { return Replaced(m, ".."); },
     "it names \"..\" as the folder the restore replaced, which is neither 1.restoring nor "
     "1.replaced"},
    {"ReplacedIsAnotherUsersFolder", true,
     [](const QByteArray& m, const QString&) { return Replaced(m, "2"); },
     "it names \"2\" as the folder the restore replaced, which is neither 1.restoring nor "
     "1.replaced"},
    {"ReplacedIsAPathElsewhere", true,
     [](const QByteArray& m, const QString& programs) {
         return Replaced(m, QUrl::toPercentEncoding(programs + QStringLiteral("/2")));
     },
     "it names \"%1/2\" as the folder the restore replaced, which is neither 1.restoring nor "
     "1.replaced"},
    {"RowOfAnotherFolder", true,
     [](const QByteArray& m, const QString&) {
         QByteArray edited = m;
         edited.replace("column Path T1%5C", "column Path T2%5C");
         EXPECT_NE(edited, m);
         return edited;
     },
     "the row's Path \"2\\\" does not name the folder 1"},
    {"ColumnThatIsNoName", true,
     [](const QByteArray& m, const QString&) {
         return m + "column " + QUrl::toPercentEncoding("Tel]) values (1); --") + " T0\n";
     },
     "the column \"Tel]) values (1); --\" is no column of a user's row"},
    {"TokenOfAnotherRestore", true,
     [](const QByteArray& m, const QString&) {
         QByteArray edited = m;
         edited.replace(edited.indexOf("token ") + 6, 4, "zzzz");
         return edited;
     },
     "its token is not the one in %1/1/.kavri-restore, so that folder is not the copy the mark "
     "speaks of"},
    // Written by hand, and it can be read: the row it holds would empty the
    // user's row.
    {"WrittenByHand", false,
     [](const QByteArray&, const QString&) {
         return QByteArray("kavri restore 2\ntoken 0123abcd\nuser Ann\ncolumn UserName TAnn\n"
                           "column Path T1%5C\nstep begun\nstep staged\nstep exchanged \n");
     },
     "its token is not the one in %1/1/.kavri-restore, so that folder is not the copy the mark "
     "speaks of"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RestoreForeignMarkTest, ::testing::ValuesIn(kForeignMarks),
                         [](const auto& info) { return std::string(info.param.name); });

// Users' folders are numbered: a mark beside anything else (the program
// folder itself, the profile) is no restore's, and nothing goes on with it.
TEST_F(UserRestoreTest, AMarkBesideNoUsersFolderIsLeftAlone) {
    const QByteArray text = "kavri restore 2\ntoken 0123abcd\nuser Ann\ncolumn UserName TAnn\n"
                            "column Path T1%5C\nstep begun\nstep staged\nstep exchanged \n";
    for (const char* name : {"..restore", "Profile.mdb.restore", ".restore"})
        ASSERT_TRUE(platform::files::writeFile(program(QString::fromLatin1(name)), text));
    EXPECT_TRUE(platform::instance::unfinishedRestores(programFolder()).isEmpty());
    const UserState before = state();
    const qsizetype said = shown().size();
    startAgain();
    EXPECT_EQ(shown().size(), said);
    EXPECT_EQ(state(), before);
}

// The restored folder itself gone after the exchange: going on would write
// the row of a folder that is not there and trash the files it replaced.
// The start says so and what to do; once a folder is back, it finishes.
TEST_F(UserRestoreTest, ARestoredFolderGoneIsNamedAndTheReplacedOneKept) {
    killAt(RestoreStep::Exchanged);
    ASSERT_TRUE(QDir(program(QStringLiteral("1"))).removeRecursively());
    startAgain();
    const QString told = shown().back();
    EXPECT_TRUE(told.startsWith(
        QStringLiteral("The restore of %1 is not finished: %1: the restored folder is missing. ")
            .arg(native(program(QStringLiteral("1"))))))
        << told.toStdString();
    EXPECT_TRUE(told.endsWith(QStringLiteral("Until it is, the folder it replaced is %1.")
                                  .arg(native(program(QStringLiteral("1.restoring"))))))
        << told.toStdString();
    EXPECT_EQ(markerIn(program(QStringLiteral("1.restoring/Current.mdb"))),
              QStringLiteral("newer"));

    ASSERT_TRUE(QDir(programFolder()).rename(QStringLiteral("1.restoring"), QStringLiteral("1")));
    startAgain();
    EXPECT_TRUE(platform::instance::unfinishedRestores(programFolder()).isEmpty());
    EXPECT_EQ(markerIn(program(QStringLiteral("1/Current.mdb"))), QStringLiteral("newer"));
}

// A new user never takes a number that an unfinished delete or restore
// names: the change would be finished on the new user's folder.
TEST_F(UserRestoreTest, ARestoreIntoANewFolderPassesNumbersAMarkNames) {
    {
        platform::db::Database db = profile();
        db.execute(QStringLiteral("delete from UserData"));
    }
    ASSERT_TRUE(QDir(program(QStringLiteral("1"))).removeRecursively());
    // A delete killed once the folder was in the trash, before its mark went.
    ASSERT_TRUE(platform::files::writeFile(program(QStringLiteral("1.delete")), "Ann\n"));
    m_prompter.answer(Button::Ok);
    ASSERT_TRUE(restore());
    ASSERT_EQ(profileRows().size(), 1u);
    EXPECT_EQ(profileRows()[0].path, QStringLiteral("2\\"));
    EXPECT_FALSE(QFileInfo::exists(program(QStringLiteral("1"))));
}

// --- One name, one user ------------------------------------------------------------------

// A profile holding two names that differ only in letter case is refused by
// every program: the restore neither picks one nor deletes the other's row.
// Refused at its start, nothing is touched; a restore cut short after its copy
// is not finished over them either, and is once one of them is renamed.
TEST_F(UserRestoreTest, TwoUsersOfOneNameAreRefusedNotMerged) {
    makeUserFolder(QStringLiteral("2"), QStringLiteral("the other ann's"));
    const qint64 other = addRow(QStringLiteral("ann"), QStringLiteral("2\\"));
    const auto rows = [this] {
        QStringList shown;
        for (const rosterkeep::UserRecord& row : profileRows())
            shown << row.userName + QLatin1Char('/') + row.path + QLatin1Char('/') + row.syncId;
        return shown;
    };
    const QStringList before = rows();
    ASSERT_EQ(before.size(), 2);
    const QString twice = AmbiguousUserText({QStringLiteral("Ann"), QStringLiteral("ann")},
                                            native(program(QStringLiteral("Profile.mdb"))));
    m_prompter.answer(Button::Ok);
    EXPECT_FALSE(restore());
    EXPECT_EQ(shown().back(), notRestored(twice));
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(markerIn(program(QStringLiteral("1/Current.mdb"))), QStringLiteral("newer"));
    EXPECT_EQ(markerIn(program(QStringLiteral("2/Current.mdb"))),
              QStringLiteral("the other ann's"));
    EXPECT_FALSE(QFileInfo::exists(trashed(QString())));

    // The second name came after the restore's copy was complete.
    {
        platform::db::Database db = profile();
        db.execute(QStringLiteral("delete from UserData where rowid = ?"), {other});
    }
    killAt(RestoreStep::Staged);
    addRow(QStringLiteral("ann"), QStringLiteral("2\\"));
    const QStringList killed = rows();
    startAgain();
    EXPECT_EQ(shown().back(), QStringLiteral("The restore of %1 is not finished: %2")
                                  .arg(native(program(QStringLiteral("1"))), twice));
    EXPECT_EQ(rows(), killed);
    EXPECT_EQ(markerIn(program(QStringLiteral("2/Current.mdb"))),
              QStringLiteral("the other ann's"));

    {
        platform::db::Database db = profile();
        db.execute(QStringLiteral("update UserData set UserName = 'Ann Two' where Path = '2\\'"));
    }
    startAgain();
    EXPECT_TRUE(shown().back().startsWith(cutShort(true))) << shown().back().toStdString();
    EXPECT_EQ(profileRows().size(), 2u);
    EXPECT_EQ(markerIn(program(QStringLiteral("1/Current.mdb"))), m_backedUp.database);
}

// A restore into a new folder cut short after its copy, and meanwhile a new
// user of the restored name made (nobody of that name was in the profile):
// that user is another user, in a folder of its own. The start that goes on
// neither deletes that user's row nor writes a second row of the name; it
// waits until one of them is renamed.
TEST_F(UserRestoreTest, AUserOfTheNameMadeMeanwhileInAnotherFolderKeepsTheRow) {
    {
        platform::db::Database db = profile();
        db.execute(QStringLiteral("delete from UserData"));
    }
    ASSERT_TRUE(QDir(program(QStringLiteral("1"))).removeRecursively());
    killAt(RestoreStep::Staged);
    const QStringList marks = platform::instance::unfinishedRestores(programFolder());
    ASSERT_EQ(marks.size(), 1);
    const QString target = program(marks.first());
    makeUserFolder(QStringLiteral("5"), QStringLiteral("the new ann's"));
    addRow(QStringLiteral("ann"), QStringLiteral("5\\"));

    startAgain();
    const QString told = shown().back();
    EXPECT_TRUE(told.startsWith(QStringLiteral("The restore of %1 is not finished: %2 holds the "
                                               "user \"ann\" in the folder %3")
                                    .arg(native(target),
                                         native(program(QStringLiteral("Profile.mdb"))),
                                         native(program(QStringLiteral("5"))))))
        << told.toStdString();
    const std::vector<rosterkeep::UserRecord> rows = profileRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].userName, QStringLiteral("ann"));
    EXPECT_EQ(rows[0].path, QStringLiteral("5\\"));
    EXPECT_EQ(markerIn(program(QStringLiteral("5/Current.mdb"))), QStringLiteral("the new ann's"));
    EXPECT_FALSE(platform::instance::unfinishedRestores(programFolder()).isEmpty());

    // Renamed, the restore goes on and both users are there.
    {
        platform::db::Database db = profile();
        db.execute(QStringLiteral("update UserData set UserName = 'Ann Two' where Path = '5\\'"));
    }
    startAgain();
    EXPECT_TRUE(platform::instance::unfinishedRestores(programFolder()).isEmpty());
    EXPECT_EQ(profileRows().size(), 2u);
    EXPECT_EQ(markerIn(target + QStringLiteral("/Current.mdb")), m_backedUp.database);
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

// A program that comes in while a restore is at work is told that a restore
// of the user is under way, by whom, at every step; not that it is stuck.
TEST_F(UserRestoreTest, AProgramComingInWhileARestoreRunsIsToldItIsUnderWay) {
    const QString told = QStringLiteral("A restore of the user's folder %1 is under way: "
                                        "Rosterkeep has the folder in use. Open the user again "
                                        "once it is over.")
                             .arg(native(program(QStringLiteral("1"))));
    QStringList refusals;
    {
        platform::instance::ScopedRestoreStop look([&](RestoreStep step) {
            if (step <= RestoreStep::RowWritten) {
                platform::instance::UserFolderGate viewer(QStringLiteral("Memo"));
                EXPECT_FALSE(viewer.enter(programFolder(), program(QStringLiteral("1"))));
                refusals << viewer.refusal();
            }
            return false;
        });
        m_prompter.answer(Button::Ok);
        ASSERT_TRUE(restore());
    }
    EXPECT_EQ(refusals, QStringList(4, told));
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

// The folder of locks is a link: no hold can be taken, so the user is neither
// restored nor deleted, and the refusal names that folder and why.
TEST_F(UserRestoreTest, ALocksFolderThatIsALinkIsNamedInTheRefusal) {
    QTemporaryDir elsewhere;
    const QString locks = program(QStringLiteral(".locks"));
    ASSERT_TRUE(QDir(locks).removeRecursively());
    ASSERT_TRUE(QFile::link(elsewhere.path(), locks));
    m_prompter.answer(Button::Ok);
    EXPECT_FALSE(restore());
    {
        rosterkeep::UserManager manager(programFolder(), QString(), QString(), m_prompter);
        ASSERT_TRUE(manager.Open());
        m_prompter.answer(Button::Ok);
        EXPECT_FALSE(manager.DeleteUser(m_ann));
    }
    ASSERT_GE(shown().size(), 2);
    const QString why =
        QStringLiteral("The lock of the user's files cannot be taken: %1: a symbolic link, not "
                       "a folder")
            .arg(native(locks));
    EXPECT_EQ(shown()[shown().size() - 2],
              rosterkeep::kRestoreNoLockText.arg(QStringLiteral("Ann"), why));
    EXPECT_EQ(shown().back(), rosterkeep::kDeleteNoLockText.arg(QStringLiteral("Ann"), why));
    EXPECT_EQ(state(), m_before);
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
