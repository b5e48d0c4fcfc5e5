// The gate into a user's folder: the locks live beside the data, so programs
// with different runtime folders (a timer's job and the desktop) meet; a
// session starts only when every other holder has stepped aside or writes
// the mail tables only; a user database that leads outside is refused.

#include "platform/instance/UserFolderGate.h"

#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/instance/FolderLock.h"
#include "platform/instance/RecoveryTeller.h"
#include "platform/instance/UserFolderRestore.h"
#include "tests/FolderContent.h"
#include "tests/FolderHolderProcess.h"
#include "tests/platform/instance/ProgramFolderFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

using platform::instance::FolderLock;
using platform::instance::HoldUse;
using platform::instance::RestoreStep;
using platform::instance::UserFolderGate;

namespace {

class UserFolderGateTest : public kavritest::ProgramFolderFixture {
protected:
    void SetUp() override {
        ProgramFolderFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("outside")));
        for (const char* name : {"Current.mdb", "Archive.mdb", "AppDB.mdb"}) {
            QFile file(folder() + QLatin1Char('/') + QLatin1String(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }

    // A second program, started as a timer starts one: a runtime folder of
    // its own and no session bus.
    std::unique_ptr<QProcess> start(const char* mode, const QString& program,
                                    const char* use = "open") {
        return kavritest::startFolderHolder(
            {QString::fromLatin1(mode), folder(), program, QString::fromLatin1(use)},
            m_otherRuntime.path());
    }
    static void say(QProcess& holder, const char* line) {
        holder.write(QByteArray(line) + '\n');
        ASSERT_TRUE(holder.waitForReadyRead(10000));
        ASSERT_EQ(holder.readLine().trimmed(), "ok");
    }

    QTemporaryDir m_otherRuntime;
};

TEST_F(UserFolderGateTest, AProgramWithAnotherRuntimeFolderIsSeen) {
    auto timed = start("share", QStringLiteral("Mailrune"));
    ASSERT_TRUE(timed);
    platform::instance::FolderHold restore(QStringLiteral("Rosterkeep"));
    EXPECT_FALSE(restore.takeAlone(folder()));
    EXPECT_EQ(restore.holders(), QStringList{QStringLiteral("Mailrune")});

    auto session = start("session", QStringLiteral("Pivane"));
    ASSERT_TRUE(session);
    UserFolderGate viewer(QStringLiteral("Memo"));
    ASSERT_TRUE(viewer.enter(programs(), folder())) << viewer.refusal().toStdString();
    EXPECT_TRUE(viewer.sessionRunning());
    session->closeWriteChannel();
    ASSERT_TRUE(session->waitForFinished(10000));
    EXPECT_FALSE(viewer.sessionRunning());
}

// Who else holds the folder, and whether a session may write it.
TEST_F(UserFolderGateTest, ASessionStartsOnlyWhenEveryOtherHolderCanBeLeftAlone) {
    const struct {
        const char* use;
        bool started;
    } cases[] = {
        {"aside", true}, // stepped aside when told
        {"mail", true},  // takes turns with the session's mail on the mail lock
        {"open", false}, // could not be told, and writes what the session writes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.use);
        auto memo = start("share", QStringLiteral("Memo"), c.use);
        ASSERT_TRUE(memo);
        UserFolderGate pivane(QStringLiteral("Pivane"));
        ASSERT_TRUE(pivane.enter(programs(), folder()));
        EXPECT_EQ(pivane.beginSession(200), c.started);
        if (!c.started) {
            EXPECT_TRUE(
                pivane.refusal().startsWith(QStringLiteral("Memo has this user's files open")))
                << pivane.refusal().toStdString();
            EXPECT_TRUE(pivane.refusal().contains(QDir::toNativeSeparators(folder())));
            EXPECT_FALSE(FolderLock::holderOf(folder(), platform::instance::kSessionLock))
                << "a refused session lets its lock go";
        } else {
            EXPECT_EQ(FolderLock::holderOf(folder(), platform::instance::kSessionLock),
                      QStringLiteral("Pivane"));
        }
        pivane.leave();
        memo->closeWriteChannel();
        ASSERT_TRUE(memo->waitForFinished(10000));
    }
}

TEST_F(UserFolderGateTest, AProgramThatStepsAsideWithinTheGraceLetsTheSessionStart) {
    auto memo = start("share", QStringLiteral("Memo"));
    ASSERT_TRUE(memo);
    UserFolderGate pivane(QStringLiteral("Pivane"));
    ASSERT_TRUE(pivane.enter(programs(), folder()));
    EXPECT_FALSE(pivane.beginSession(0));
    // It sees the session's lock and steps aside by itself.
    QProcess* holder = memo.get();
    QTimer::singleShot(100, holder, [holder] { holder->write("aside\n"); });
    EXPECT_TRUE(pivane.beginSession(60000)) << pivane.refusal().toStdString();
    memo->closeWriteChannel();
    ASSERT_TRUE(memo->waitForFinished(10000));
}

// A user's folder that is itself a link is not entered, wherever it leads:
// out of the program folder, or to another folder in it (user 1's folder
// would be user 2's, or the program folder itself). The refusal names the
// folder and where it leads, and nothing is written where it leads, the
// gate's hold included.
TEST_F(UserFolderGateTest, AUserFolderThatIsALinkIsRefusedByName) {
    const QString linked = m_dir.filePath(QStringLiteral("programs/2"));
    const QString outside = m_dir.filePath(QStringLiteral("outside"));
    const QString away =
        QStringLiteral("%1 leads to %2, outside the program folder %3; it is not opened.");
    const QString inside = QStringLiteral(
        "%1 leads to %2 through a link; a user's folder is a folder of its own, never another "
        "one of the program folder: it is not opened.");
    const struct {
        QString target;  // as the link holds it
        QString leadsTo; // where the refusal says it leads
        bool out;
    } cases[] = {
        {outside, outside, true},
        {folder(), folder(), false},
        {QStringLiteral("1"), folder(), false},
        {QStringLiteral("./1/"), folder(), false},
        {QStringLiteral("."), programs(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        QFile::remove(linked);
        ASSERT_TRUE(QFile::link(c.target, linked));
        const QStringList before = kavritest::folderContent(m_dir.path());
        UserFolderGate viewer(QStringLiteral("Memo"));
        EXPECT_FALSE(viewer.enter(programs(), linked));
        EXPECT_EQ(viewer.refusal(), c.out ? away.arg(QDir::toNativeSeparators(linked),
                                                     QDir::toNativeSeparators(c.leadsTo),
                                                     QDir::toNativeSeparators(programs()))
                                          : inside.arg(QDir::toNativeSeparators(linked),
                                                       QDir::toNativeSeparators(c.leadsTo)));
        EXPECT_FALSE(viewer.isIn());
        EXPECT_TRUE(platform::instance::folderHolders(c.leadsTo).isEmpty());
        EXPECT_EQ(kavritest::folderContent(m_dir.path()), before);
    }
    // The folder itself, entered by a name that leads to it through a link
    // above it (the program folder moved and linked back), is its own.
    const QString alias = m_dir.filePath(QStringLiteral("alias"));
    ASSERT_TRUE(QFile::link(programs(), alias));
    UserFolderGate viewer(QStringLiteral("Memo"));
    EXPECT_TRUE(viewer.enter(alias, alias + QStringLiteral("/1")))
        << viewer.refusal().toStdString();
}

// A user's folder whose links lead round in a loop leads nowhere: refused,
// and said as what it is, however long the loop.
TEST_F(UserFolderGateTest, AUserFolderWhoseLinksLeadRoundInALoopIsSaidToBeOne) {
    const QString linked = m_dir.filePath(QStringLiteral("programs/2"));
    const QString other = m_dir.filePath(QStringLiteral("programs/2b"));
    for (const QString& target : {linked, other}) {
        SCOPED_TRACE(target.toStdString());
        QFile::remove(linked);
        ASSERT_TRUE(QFile::link(target, linked));
        if (target == other) {
            ASSERT_TRUE(QFile::link(linked, other));
        }
        UserFolderGate viewer(QStringLiteral("Memo"));
        EXPECT_FALSE(viewer.enter(programs(), linked));
        EXPECT_EQ(viewer.refusal(),
                  QStringLiteral("%1: its links lead round in a loop; it is not opened.")
                      .arg(QDir::toNativeSeparators(linked)));
        EXPECT_FALSE(viewer.isIn());
    }
}

// A restore a kill cut short is gone on with by the first program through
// the gate, which tells it what came of it for its user: finished and where
// the folder it replaced went, or undone. The next program is told nothing.
TEST_F(UserFolderGateTest, TellsWhatCameOfARestoreAKillCutShort) {
    const QByteArray oldDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("home"))));
    platform::db::createDatabase(programs() + QStringLiteral("/Profile.mdb"))
        .execute(QStringLiteral("create table UserData (UserName text, Path text)"));
    const platform::instance::ProfileRow row{QStringLiteral("Ann"),
                                             {{QStringLiteral("UserName"), QStringLiteral("Ann")},
                                              {QStringLiteral("Path"), QStringLiteral("1\\")}}};
    const QString shownFolder = QDir::toNativeSeparators(folder());
    const struct {
        RestoreStep killedAt;
        QString told;
    } cases[] = {
        {RestoreStep::Staged,
         QStringLiteral("A restore of %1 that was cut short has been finished. The replaced "
                        "folder, with the files as they were before the restore, is in the trash "
                        "as \"1.restoring\" (from %2).")
             .arg(shownFolder, QDir::toNativeSeparators(programs()))},
        {RestoreStep::Begun,
         QStringLiteral("A restore of %1 that was cut short has been undone: the folder is as it "
                        "was.")
             .arg(shownFolder)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.killedAt));
        {
            platform::instance::ScopedRestoreStop kill(
                [&c](RestoreStep step) { return step == c.killedAt; });
            platform::instance::FolderHold hold(QStringLiteral("Rosterkeep"));
            ASSERT_TRUE(hold.takeAlone(folder()));
            platform::instance::UserFolderRestore(programs(), QStringLiteral("1"))
                .run(row, false, [](const QString& staging) {
                    QFile copied(staging + QStringLiteral("/Current.mdb"));
                    return copied.open(QIODevice::WriteOnly) ? QString() : copied.errorString();
                });
        }
        // The gate tells it itself, once, where the program tells it.
        QStringList told;
        const platform::instance::ScopedRecoveryTeller teller(
            [&told](const QString& text) { told << text; });
        UserFolderGate viewer(QStringLiteral("Memo"));
        ASSERT_TRUE(viewer.enter(programs(), folder())) << viewer.refusal().toStdString();
        EXPECT_EQ(viewer.recovery(), c.told);
        EXPECT_EQ(told, QStringList{c.told});
        viewer.leave();
        ASSERT_TRUE(viewer.enter(programs(), folder()));
        EXPECT_EQ(viewer.recovery(), QString());
        EXPECT_EQ(told, QStringList{c.told});
    }
    // The user's files as they were, from the restore that was finished.
    EXPECT_TRUE(QFileInfo::exists(
        m_dir.filePath(QStringLiteral("home/Trash/files/1.restoring/AppDB.mdb"))));
    qputenv("XDG_DATA_HOME", oldDataHome);
}

// Someone removes the locks folder under a program that has the folder
// open: its next write into a database there puts its hold (and the
// session's lock) back first, so a restore is refused by its name; when
// that cannot be done, the write is refused with the gate's words and
// leaves the database as it was.
TEST_F(UserFolderGateTest, AWriteIntoTheFolderTakesTheHoldAgainOrIsRefused) {
    namespace db = platform::db;
    const QString records = folder() + QStringLiteral("/Records.mdb");
    db::createDatabase(records).execute(QStringLiteral("CREATE TABLE Item (RecordID INTEGER)"));
    auto count = [&] {
        return db::openDatabase(records)
            .openRecordset(db::RecordsetType::Snapshot, QStringLiteral("SELECT COUNT(*) FROM Item"))
            .value(0)
            .toInt();
    };
    const QString locks = programs() + QStringLiteral("/.locks");

    UserFolderGate pivane(QStringLiteral("Pivane"));
    ASSERT_TRUE(pivane.enter(programs(), folder()));
    ASSERT_TRUE(pivane.beginSession(0));
    db::Database written = db::openDatabase(records);
    ASSERT_TRUE(QDir(locks).removeRecursively());
    written.execute(QStringLiteral("INSERT INTO Item (RecordID) VALUES (1)"));
    EXPECT_EQ(platform::instance::folderHolders(folder()), QStringList{QStringLiteral("Pivane")});
    EXPECT_EQ(FolderLock::holderOf(folder(), platform::instance::kSessionLock),
              QStringLiteral("Pivane"));
    platform::instance::FolderHold restore(QStringLiteral("Rosterkeep"));
    EXPECT_FALSE(restore.takeAlone(folder()));
    EXPECT_EQ(restore.holders(), QStringList{QStringLiteral("Pivane")});

    ASSERT_TRUE(QDir(locks).removeRecursively());
    QFile planted(locks);
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    planted.close();
    try {
        written.execute(QStringLiteral("INSERT INTO Item (RecordID) VALUES (2)"));
        ADD_FAILURE() << "written";
    } catch (const db::DbError& error) {
        EXPECT_EQ(error.code(), db::ErrorCode::CouldNotSave);
        EXPECT_EQ(error.message(), pivane.refusal());
        EXPECT_TRUE(error.message().startsWith(QDir::toNativeSeparators(folder()) +
                                               QStringLiteral(": The lock of this user's files "
                                                              "cannot be taken: ")))
            << error.message().toStdString();
        EXPECT_TRUE(error.message().endsWith(QStringLiteral(".locks: a file, not a folder")))
            << error.message().toStdString();
    }
    EXPECT_EQ(count(), 1);

    // Once the locks can be made again, so is the write; out of the gate,
    // nothing is asked.
    ASSERT_TRUE(QFile::remove(locks));
    written.execute(QStringLiteral("INSERT INTO Item (RecordID) VALUES (2)"));
    EXPECT_EQ(count(), 2);
    pivane.leave();
    ASSERT_TRUE(QDir(locks).removeRecursively());
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    planted.close();
    written.execute(QStringLiteral("INSERT INTO Item (RecordID) VALUES (3)"));
    EXPECT_EQ(count(), 3);
}

// A program that only looks now and then whether a session runs (a viewer
// with nothing to write) puts its hold back as it looks.
TEST_F(UserFolderGateTest, ALookAtTheSessionPutsTheHoldBack) {
    UserFolderGate viewer(QStringLiteral("Memo"));
    ASSERT_TRUE(viewer.enter(programs(), folder()));
    ASSERT_TRUE(QDir(programs() + QStringLiteral("/.locks")).removeRecursively());
    EXPECT_TRUE(platform::instance::folderHolders(folder()).isEmpty());
    EXPECT_FALSE(viewer.sessionRunning());
    EXPECT_EQ(platform::instance::folderHolders(folder()), QStringList{QStringLiteral("Memo")});
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
