// The gate into a user's folder: the locks live beside the data, so programs
// with different runtime folders (a timer's job and the desktop) meet; a
// session starts only when every other holder has stepped aside or writes
// the mail tables only; a user database that leads outside is refused.

#include "platform/instance/UserFolderGate.h"

#include "platform/instance/FolderLock.h"
#include "tests/FolderHolderProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

using platform::instance::FolderLock;
using platform::instance::HoldUse;
using platform::instance::UserFolderGate;

namespace {

class UserFolderGateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("programs/1")));
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("outside")));
        for (const char* name : {"Current.mdb", "Archive.mdb", "AppDB.mdb"}) {
            QFile file(folder() + QLatin1Char('/') + QLatin1String(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }
    QString programs() const { return m_dir.filePath(QStringLiteral("programs")); }
    QString folder() const { return m_dir.filePath(QStringLiteral("programs/1")); }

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

    QTemporaryDir m_dir;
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

// A user's folder that is a link leading outside the program folder is not
// entered, and nothing of the gate's own (its hold) is written there; the
// files in a folder that stays inside are the files and database layers'
// business, whatever their names.
TEST_F(UserFolderGateTest, AUserFolderThatLeadsOutsideIsRefusedByName) {
    const QString linked = m_dir.filePath(QStringLiteral("programs/2"));
    ASSERT_TRUE(QFile::link(m_dir.filePath(QStringLiteral("outside")), linked));
    UserFolderGate viewer(QStringLiteral("Memo"));
    EXPECT_FALSE(viewer.enter(programs(), linked));
    EXPECT_EQ(viewer.refusal(),
              QStringLiteral("%1 leads to %2, outside the program folder %3; it is not opened.")
                  .arg(QDir::toNativeSeparators(linked),
                       QDir::toNativeSeparators(m_dir.filePath(QStringLiteral("outside"))),
                       QDir::toNativeSeparators(programs())));
    EXPECT_FALSE(viewer.isIn());
    EXPECT_TRUE(QDir(m_dir.filePath(QStringLiteral("outside")))
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                    .isEmpty());
    // A link that stays in the program folder is the user's own business.
    ASSERT_TRUE(QFile::remove(linked));
    ASSERT_TRUE(QFile::link(folder(), linked));
    EXPECT_TRUE(viewer.enter(programs(), linked)) << viewer.refusal().toStdString();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
