#include "platform/process/Process.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace platform::process;
using namespace std::chrono_literals;

namespace {

const QString kProbe = QStringLiteral(KAVRI_PROCESS_PROBE);

// The probe's record: its working folder, then its arguments.
QStringList readRecord(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray data = file.readAll();
    data.chop(1); // the last NUL
    QStringList fields;
    for (const QByteArray& field : data.split('\0'))
        fields << QString::fromUtf8(field);
    return fields;
}

// A detached program reports nothing back; wait for its file (generously, so a
// slow machine does not fail the test).
bool waitForFile(const QString& path) {
    for (int i = 0; i < 1000 && !QFile::exists(path); ++i)
        QThread::msleep(10);
    return QFile::exists(path);
}

class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

// Texts a shell would expand, split or run; each must arrive as it is.
const QStringList kAwkwardArguments{
    QStringLiteral("John Smith"),
    QStringLiteral("O'Brien \"Jr\""),
    QStringLiteral("$(touch pwned) `touch pwned`; rm -rf x && echo | cat"),
    QStringLiteral("*.* ?~ $HOME %USERNAME% > out < in"),
    QStringLiteral("Müller ✓"),
    QString(),
};

TEST_F(ProcessTest, ADetachedProgramGetsItsFolderAndArgumentsExactly) {
    const QString folder = path(QStringLiteral("work folder"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString record = path(QStringLiteral("record"));

    const StartResult started = startDetached(
        kProbe, QStringList{QStringLiteral("record"), record} + kAwkwardArguments, folder);
    ASSERT_TRUE(started) << started.error.toStdString();
    EXPECT_GT(started.pid, 0);
    ASSERT_TRUE(waitForFile(record));

    EXPECT_EQ(readRecord(record), QStringList{QDir(folder).canonicalPath()} + kAwkwardArguments);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("pwned"))));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/pwned")));
}

TEST_F(ProcessTest, ARunProgramGetsItsFolderAndArgumentsExactly) {
    const QString record = path(QStringLiteral("record"));
    const RunResult run =
        runAndWait(kProbe, QStringList{QStringLiteral("record"), record} + kAwkwardArguments,
                   m_dir.path(), 30s);
    ASSERT_EQ(run.status, RunStatus::Finished) << run.error.toStdString();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(readRecord(record),
              QStringList{QDir(m_dir.path()).canonicalPath()} + kAwkwardArguments);
}

TEST_F(ProcessTest, ProgramsThatCannotStartAreReported) {
    QFile plain(path(QStringLiteral("plain.txt")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const struct {
        const char* why;
        QString program;
        QString folder;
    } cases[] = {
        {"missing file", path(QStringLiteral("no-such-program")), QString()},
        {"missing on PATH", QStringLiteral("kavri-no-such-program-anywhere"), QString()},
        {"a folder", m_dir.path(), QString()},
        {"not executable", plain.fileName(), QString()},
        {"empty name", QString(), QString()},
        {"missing working folder", kProbe, path(QStringLiteral("no-such-folder"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const StartResult started =
            startDetached(c.program, {QStringLiteral("exit"), "0"}, c.folder);
        EXPECT_FALSE(started);
        EXPECT_FALSE(started.error.isEmpty());

        const RunResult run = runAndWait(c.program, {QStringLiteral("exit"), "0"}, c.folder, 10s);
        EXPECT_EQ(run.status, RunStatus::FailedToStart);
        EXPECT_FALSE(run.error.isEmpty());
    }
}

TEST_F(ProcessTest, RunAndWaitReturnsTheExitCode) {
    for (const int code : {0, 1, 7, 255}) {
        const RunResult run =
            runAndWait(kProbe, {QStringLiteral("exit"), QString::number(code)}, {}, 30s);
        EXPECT_EQ(run.status, RunStatus::Finished);
        EXPECT_EQ(run.exitCode, code);
    }
}

TEST_F(ProcessTest, RunAndWaitStopsAProgramThatOutlastsItsTimeout) {
    const RunResult run = runAndWait(kProbe, {QStringLiteral("sleep"), "60000"}, {}, 200ms);
    EXPECT_EQ(run.status, RunStatus::TimedOut);
    EXPECT_FALSE(run.error.isEmpty());
}

TEST_F(ProcessTest, OpeningAMissingDocumentFailsWithoutStartingAnything) {
    EXPECT_FALSE(openDocument(path(QStringLiteral("missing manual.pdf"))));
}

} // namespace
