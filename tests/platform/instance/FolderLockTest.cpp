// A lock one program at a time holds on a folder: a look at it never keeps
// a taker out, and it stands when its file is removed: nobody else takes it
// meanwhile, a look still sees it, and its holder puts the file back.

#include "platform/instance/FolderLock.h"

#include "tests/FolderHolderProcess.h"
#include "tests/platform/instance/ProgramFolderFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using platform::instance::FolderLock;
using platform::instance::kMailLock;
using platform::instance::kSessionLock;

namespace {

class FolderLockTest : public kavritest::ProgramFolderFixture {};

// A viewer looks once a second whether a session runs, in its own time; a
// session taking the lock at that moment must get it every time.
TEST_F(FolderLockTest, ALookNeverKeepsATakerOut) {
    std::atomic_bool done{false};
    std::atomic_int looks{0};
    std::atomic_int seen{0};
    std::thread looker([&] {
        while (!done) {
            if (FolderLock::holderOf(folder(), kSessionLock))
                ++seen;
            ++looks;
        }
    });
    while (looks == 0)
        std::this_thread::yield();
    constexpr int kTakes = 1000;
    int taken = 0;
    for (int i = 0; i < kTakes; ++i) {
        FolderLock session(kSessionLock, QStringLiteral("Pivane"));
        if (session.tryTake(folder()))
            ++taken;
        else
            ADD_FAILURE() << "refused, named " << session.holder().toStdString() << " "
                          << session.failure().toStdString();
        if (::testing::Test::HasFailure())
            break;
    }
    done = true;
    looker.join();
    EXPECT_EQ(taken, kTakes);
    EXPECT_GT(looks.load(), 0);
}

TEST_F(FolderLockTest, ALockStandsWhenItsFileIsRemoved) {
    auto pivane = kavritest::startFolderHolder(
        {QStringLiteral("session"), folder(), QStringLiteral("Pivane")});
    ASSERT_TRUE(pivane);
    EXPECT_EQ(FolderLock::holderOf(folder(), kSessionLock), QStringLiteral("Pivane"));
    ASSERT_TRUE(QDir(locks()).removeRecursively());

    // Seen, and kept, though its file is gone; another purpose is free.
    EXPECT_EQ(FolderLock::holderOf(folder(), kSessionLock), QStringLiteral("another program"));
    FolderLock second(kSessionLock, QStringLiteral("Pivane /S"));
    EXPECT_FALSE(second.tryTake(folder()));
    EXPECT_EQ(second.holder(), QStringLiteral("another program"));
    EXPECT_TRUE(second.failure().isEmpty());
    FolderLock mail(kMailLock, QStringLiteral("Mailrune"));
    EXPECT_TRUE(mail.tryTake(folder()));
    mail.release();

    // Its holder puts the file back, and is named again.
    pivane->write("renew\n");
    ASSERT_TRUE(pivane->waitForReadyRead(10000));
    EXPECT_EQ(pivane->readLine().trimmed(), "ok");
    EXPECT_EQ(FolderLock::holderOf(folder(), kSessionLock), QStringLiteral("Pivane"));
    EXPECT_FALSE(second.tryTake(folder()));
    EXPECT_EQ(second.holder(), QStringLiteral("Pivane"));

    pivane->closeWriteChannel();
    ASSERT_TRUE(pivane->waitForFinished(10000));
    EXPECT_FALSE(FolderLock::holderOf(folder(), kSessionLock));
    EXPECT_TRUE(second.tryTake(folder()));
}

// The same for a lock of the program folder's own (the mail exchange's),
// within one process, and a file that cannot be put back is said.
TEST_F(FolderLockTest, ALockInsideTheProgramFolderIsTakenAgainOrSaysWhyNot) {
    const QString purpose = QStringLiteral("mailrune");
    FolderLock run(purpose, QStringLiteral("Mailrune"));
    ASSERT_TRUE(run.tryTakeInside(programs()));
    ASSERT_TRUE(QDir(locks()).removeRecursively());
    FolderLock timed(purpose, QStringLiteral("Mailrune"));
    EXPECT_FALSE(timed.tryTakeInside(programs()));
    EXPECT_TRUE(run.renew());
    EXPECT_EQ(FolderLock::holderInside(programs(), purpose), QStringLiteral("Mailrune"));

    ASSERT_TRUE(QDir(locks()).removeRecursively());
    ASSERT_TRUE(QFile::link(m_dir.path(), locks()));
    EXPECT_FALSE(run.renew());
    EXPECT_TRUE(run.failure().endsWith(QStringLiteral(".locks: a symbolic link, not a folder")))
        << run.failure().toStdString();
    EXPECT_TRUE(run.isHeld()) << "still kept: nobody else takes it meanwhile";
    EXPECT_FALSE(timed.tryTakeInside(programs()));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
