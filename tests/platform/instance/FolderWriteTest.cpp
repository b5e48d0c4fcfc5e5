// A writer's turn in a user's folder: never without the gate, never beside a
// session of the user, and a session that begins during the turn waits for
// it, whichever of the two comes first.

#include "platform/instance/FolderWrite.h"

#include "platform/instance/UserFolderGate.h"
#include "tests/FolderHolderProcess.h"
#include "tests/platform/instance/ProgramFolderFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::instance::FolderHold;
using platform::instance::FolderWrite;
using platform::instance::HoldUse;
using platform::instance::UserFolderGate;

namespace {

class FolderWriteTest : public kavritest::ProgramFolderFixture {
protected:
    QString shownFolder() const { return QDir::toNativeSeparators(folder()); }

    // Pivane in a process of its own, beginning a session of the user; the
    // refusal it printed when it could not.
    QString beginSession(std::unique_ptr<QProcess>& pivane) const {
        pivane = std::make_unique<QProcess>();
        pivane->start(QStringLiteral(KAVRI_FOLDER_HOLDER),
                      {QStringLiteral("begin"), folder(), QStringLiteral("Pivane")});
        if (!pivane->waitForStarted(10000) || !pivane->waitForReadyRead(10000))
            return QStringLiteral("no answer");
        const QString line = QString::fromUtf8(pivane->readLine().trimmed());
        return line == QStringLiteral("held") ? QString() : line;
    }
    static void end(std::unique_ptr<QProcess>& process) {
        process->closeWriteChannel();
        ASSERT_TRUE(process->waitForFinished(10000));
        process.reset();
    }
};

TEST_F(FolderWriteTest, NoTurnWithoutTheGateAndTheGatesRefusalSaysWhy) {
    FolderHold restore(QStringLiteral("Rosterkeep"));
    ASSERT_TRUE(restore.takeAlone(folder()));
    UserFolderGate settings(QStringLiteral("Synchronization Settings"), HoldUse::Aside);
    EXPECT_FALSE(settings.enter(programs(), folder()));
    const FolderWrite write(settings);
    EXPECT_FALSE(write.allowed());
    EXPECT_EQ(write.refusal(),
              shownFolder() + QStringLiteral(": Rosterkeep has this user's files in use."));
}

// The turn says "open" while it lasts and gives back what the hold said.
TEST_F(FolderWriteTest, ATurnAndASessionNeverOverlapWhicheverComesFirst) {
    UserFolderGate queue(QStringLiteral("Handfitter"), HoldUse::Aside);
    ASSERT_TRUE(queue.enter(programs(), folder())) << queue.refusal().toStdString();
    std::unique_ptr<QProcess> pivane;
    {
        const FolderWrite write(queue);
        ASSERT_TRUE(write.allowed()) << write.refusal().toStdString();
        EXPECT_EQ(queue.use(), HoldUse::Open);
        const QString refused = beginSession(pivane);
        EXPECT_TRUE(refused.startsWith(QStringLiteral("Handfitter has this user's files open")))
            << refused.toStdString();
        ASSERT_TRUE(pivane->waitForFinished(10000));
        EXPECT_EQ(pivane->exitCode(), 3);
    }
    EXPECT_EQ(queue.use(), HoldUse::Aside);

    ASSERT_EQ(beginSession(pivane), QString());
    {
        const FolderWrite write(queue);
        EXPECT_FALSE(write.allowed());
        EXPECT_EQ(write.refusal(),
                  shownFolder() + QStringLiteral(": Pivane has a session of this user under way."));
        EXPECT_EQ(queue.use(), HoldUse::Aside) << "a refused turn says what it said before";
    }
    end(pivane);
    EXPECT_TRUE(FolderWrite(queue).allowed());
}

// A file write passes no database's check: the turn itself takes the hold
// again when its files beside the folder were removed, and refuses when it
// cannot, so nothing is written into a folder that a restore could take.
TEST_F(FolderWriteTest, ATurnTakesTheHoldAgainOrRefusesWhenItsFilesWereRemoved) {
    UserFolderGate installer(QStringLiteral("Progloader"), HoldUse::Aside);
    ASSERT_TRUE(installer.enter(programs(), folder())) << installer.refusal().toStdString();
    const QString locks = programs() + QStringLiteral("/.locks");
    ASSERT_TRUE(QDir(locks).removeRecursively());
    {
        const FolderWrite write(installer);
        ASSERT_TRUE(write.allowed()) << write.refusal().toStdString();
        EXPECT_TRUE(
            platform::instance::folderHolders(folder()).contains(QStringLiteral("Progloader")));
    }

    ASSERT_TRUE(QDir(locks).removeRecursively());
    QFile blocker(locks);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const FolderWrite write(installer);
    EXPECT_FALSE(write.allowed());
    EXPECT_TRUE(write.refusal().contains(QDir::toNativeSeparators(locks)))
        << write.refusal().toStdString();
    EXPECT_EQ(installer.use(), HoldUse::Aside);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
