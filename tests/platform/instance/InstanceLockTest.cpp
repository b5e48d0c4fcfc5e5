/*
 * Checks how InstanceLock grants, refuses and releases a named lock, between objects in one
 * process and between processes. Tests that need a second program start the helper through
 * startHolder, which returns once the helper has reported the lock as taken. A refused tryAcquire
 * is sorted into two outcomes that must not be mixed: another holder, with an empty reason, or a
 * lock file that could not be made, with a reason in words. Objects that should compete get their
 * name from lockName within the same test.
 */
#include "platform/instance/InstanceLock.h"

#include "platform/files/Files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cerrno>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

using platform::instance::InstanceLock;

namespace {

// Tests run in parallel: each uses a lock name of its own.
QString lockName() {
    // There is no current test outside a running one, so this may be called only from a test body.
    // Repeated calls in one test give the same name, which is how two locks, or this process and
    // the helper, come to compete.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return QStringLiteral("KavriTest%1.%2")
        .arg(QCoreApplication::applicationPid())
        .arg(QString::fromUtf8(info->name()));
}

// Starts the helper, which holds the lock until its input closes.
std::unique_ptr<QProcess> startHolder(const QString& name) {
    // The caller owns the process. Destroying a QProcess kills a program that still runs, so a
    // test that returns early leaves no helper behind.
    auto holder = std::make_unique<QProcess>();
    holder->start(QStringLiteral(KAVRI_INSTANCE_HOLDER), {name});
    // A started process does not yet hold the lock; only its "held" line proves that. Returning
    // before that line would let a test race the helper for the lock.
    if (!holder->waitForStarted(10000) || !holder->waitForReadyRead(10000) ||
        holder->readLine().trimmed() != "held") {
        // ASSERT macros return without a value and cannot be used here, so the failure is recorded
        // and callers must check for null.
        ADD_FAILURE() << "the holder did not take the lock";
        return nullptr;
    }
    return holder;
}

TEST(InstanceLock, ASecondHolderFailsUntilTheFirstReleases) {
    InstanceLock first(lockName());
    InstanceLock second(lockName());
    ASSERT_TRUE(first.tryAcquire());
    EXPECT_FALSE(second.tryAcquire());
    EXPECT_FALSE(second.isHeld());
    EXPECT_TRUE(second.heldByAnother());
    // The reason stays empty when another holder is the cause; it is filled when the lock file
    // cannot be made.
    EXPECT_TRUE(second.unavailableReason().isEmpty());

    first.release();
    EXPECT_TRUE(second.tryAcquire());
    // The roles are now swapped: second holds the lock, so first is refused.
    EXPECT_FALSE(first.tryAcquire(0));
}

// A lock file that cannot be made is no other holder: the program must not
// take it for a copy of itself that runs.
TEST(InstanceLock, ALockFileThatCannotBeMadeIsNoOtherHolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The runtime folder, its fallback in the temporary folder and the home
    // folder, none of them usable.
    QFile blocker(dir.filePath(QStringLiteral("kavri-runtime-%1").arg(::getuid())));
    // Opening for writing creates an empty plain file. With user id 1000 it is kavri-runtime-1000,
    // and no folder can be made at or below that path.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QByteArray saved[] = {qgetenv("XDG_RUNTIME_DIR"), qgetenv("TMPDIR"), qgetenv("HOME")};
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(blocker.fileName() + QStringLiteral("/run")));
    qputenv("TMPDIR", QFile::encodeName(dir.path()));
    qputenv("HOME", QFile::encodeName(dir.filePath(QStringLiteral("no-home"))));
    {
        // From the first qputenv to the last, only EXPECT checks are used: an ASSERT that failed
        // would return and leave the changed environment to the tests that follow.
        InstanceLock lock(lockName());
        EXPECT_FALSE(lock.tryAcquire());
        EXPECT_FALSE(lock.heldByAnother());
        EXPECT_TRUE(lock.unavailableReason().contains(QStringLiteral("cannot be made")))
            << lock.unavailableReason().toStdString();
        // What the system said, found out beside the lock: its folder is missing.
        EXPECT_TRUE(
            lock.unavailableReason().endsWith(QStringLiteral(": no such file or directory")))
            << lock.unavailableReason().toStdString();
    }
    qputenv("XDG_RUNTIME_DIR", saved[0]);
    qputenv("TMPDIR", saved[1]);
    qputenv("HOME", saved[2]);
}

// The disk under the lock file fails: no other holder either, and the
// reason names the file and what the system said.
struct DiskFault {
    // The name becomes the last part of the test's name, the error is the errno value the fault
    // reports, and the text is how the reason must end.
    const char* name;
    int error;
    const char* said;
};

class InstanceLockOnAFailingDisk : public ::testing::TestWithParam<DiskFault> {};

TEST_P(InstanceLockOnAFailingDisk, SaysTheFileAndWhyAndIsNoOtherHolder) {
    InstanceLock lock(lockName());
    // The fault answers with the error for the lock file's path and with 0, no fault, for other
    // paths. It refers to the lock, so it must be declared after it and thus destroyed before it.
    const platform::files::ScopedWriteFault fault([&lock](const QString& path) {
        return path == lock.lockFilePath() ? GetParam().error : 0;
    });
    EXPECT_FALSE(lock.tryAcquire());
    EXPECT_FALSE(lock.isHeld());
    EXPECT_FALSE(lock.heldByAnother());
    EXPECT_EQ(lock.unavailableReason().toStdString(),
              "its lock file " + QDir::toNativeSeparators(lock.lockFilePath()).toStdString() +
                  " cannot be made: " + GetParam().said);
}

// The last argument names each case, as in SaysTheFileAndWhyAndIsNoOtherHolder/Full. GoogleTest
// needs these names to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Faults, InstanceLockOnAFailingDisk,
                         ::testing::Values(DiskFault{"Full", ENOSPC, "no space left on device"},
                                           DiskFault{"InputOutput", EIO, "input/output error"},
                                           DiskFault{"ReadOnly", EROFS, "read-only file system"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InstanceLock, TheLockGoesWithItsObject) {
    {
        InstanceLock held(lockName());
        ASSERT_TRUE(held.tryAcquire());
        EXPECT_TRUE(QFile::exists(held.lockFilePath()));
    }
    // No release() was called, so success here shows that the destructor let the lock go.
    InstanceLock next(lockName());
    EXPECT_TRUE(next.tryAcquire());
}

TEST(InstanceLock, NamesThatDifferOnlyInUnsafeCharactersAreDifferentLocks) {
    const QString base = lockName();
    InstanceLock slash(base + QStringLiteral("a/b"));
    InstanceLock backslash(base + QStringLiteral("a\\b"));
    // This is the first name with its slash percent-encoded. Escaping the slash but not the
    // percent sign would give both names the same file.
    InstanceLock percent(base + QStringLiteral("a%2Fb"));
    ASSERT_TRUE(slash.tryAcquire());
    EXPECT_TRUE(backslash.tryAcquire());
    EXPECT_TRUE(percent.tryAcquire());
    EXPECT_NE(slash.lockFilePath(), percent.lockFilePath());
}

TEST(InstanceLock, ASecondProgramEndsSilentlyWhileTheFirstRuns) {
    auto first = startHolder(lockName());
    ASSERT_TRUE(first);

    QProcess second;
    second.start(QStringLiteral(KAVRI_INSTANCE_HOLDER), {lockName()});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 3);
    EXPECT_TRUE(second.readAllStandardOutput().isEmpty());
    EXPECT_TRUE(second.readAllStandardError().isEmpty());

    InstanceLock here(lockName());
    EXPECT_FALSE(here.tryAcquire());

    // End of input ends the helper's read loop; it then returns 0 from main, and its lock is
    // destroyed on the way out.
    first->closeWriteChannel();
    ASSERT_TRUE(first->waitForFinished(10000));
    EXPECT_EQ(first->exitCode(), 0);
    EXPECT_TRUE(here.tryAcquire());
}

TEST(InstanceLock, TheLockOfACrashedProgramIsTakenOver) {
    auto crashed = startHolder(lockName());
    ASSERT_TRUE(crashed);
    // On Unix kill() sends SIGKILL, so no destructor runs in the helper and the lock is not
    // released in the normal way.
    crashed->kill();
    ASSERT_TRUE(crashed->waitForFinished(10000));

    InstanceLock next(lockName());
    // Without the leftover file, the next check would only show that a free lock can be taken, not
    // that a dead holder's lock is taken over.
    ASSERT_TRUE(QFile::exists(next.lockFilePath())) << "the crash left its lock file behind";
    EXPECT_TRUE(next.tryAcquire());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
