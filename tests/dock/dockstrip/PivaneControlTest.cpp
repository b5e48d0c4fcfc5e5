// Restarting Pivane from the bar, with a stand-in Pivane that keeps its
// instance lock for a moment after it has given up its window.

#include "dock/dockstrip/PivaneControl.h"

#include "tests/dock/dockstrip/BarStubs.h"

#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

using namespace dockstrip;
using namespace bartest;

namespace {

class PivaneControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApp();
        ASSERT_TRUE(m_dir.isValid());
        m_title = unique("Restart Pivane");
        m_lock = unique("Restart lock");
        m_log = m_dir.filePath(QStringLiteral("pivane.log"));
    }
    void TearDown() override {
        for (const QString& line : logLines(m_log))
            ::kill(line.section(QLatin1Char(' '), 2, 2).toInt(), SIGTERM);
    }
    std::unique_ptr<PivaneControl> control(int holdMs, PivaneTimes times = {}) {
        times.poll = std::chrono::milliseconds(20);
        auto starter = [this, holdMs] {
            return platform::process::startDetached(
                kStub, {QStringLiteral("pivane"), m_title, m_lock, QStringLiteral("--hold-ms"),
                        QString::number(holdMs), QStringLiteral("--log"), m_log});
        };
        return std::make_unique<PivaneControl>(m_link, starter, m_title, m_lock, times);
    }
    int starts() const { return static_cast<int>(logLines(m_log).size()); }
    // Restarts and waits for the outcome; `problem` gets its reason.
    std::optional<bool> restart(PivaneControl& pivane, QString* problem = nullptr) {
        std::optional<bool> outcome;
        QObject scope; // the connection ends with this call
        QObject::connect(&pivane, &PivaneControl::restarted, &scope,
                         [&](bool ok, const QString& why) {
                             outcome = ok;
                             if (problem)
                                 *problem = why;
                         });
        pivane.restart();
        waitFor([&] { return outcome.has_value(); });
        return outcome;
    }

    QTemporaryDir m_dir;
    BusLink m_link;
    QString m_title;
    QString m_lock;
    QString m_log;
};

} // namespace

TEST_F(PivaneControlTest, ARestartWaitsForTheOldLockAndStartsOnce) {
    auto pivane = control(1500);
    ASSERT_TRUE(pivane->start());
    ASSERT_TRUE(waitFor([&] { return pivane->running(); }));

    // The old one leaves its window at once but holds its lock a while longer.
    EXPECT_EQ(restart(*pivane), true);
    EXPECT_TRUE(pivane->running());
    EXPECT_EQ(starts(), 2) << logLines(m_log).join(QLatin1Char('|')).toStdString();
    // Exactly one runs: the first has ended.
    const int first = logLines(m_log).first().section(QLatin1Char(' '), 2, 2).toInt();
    EXPECT_TRUE(waitFor([&] { return ::kill(first, 0) != 0; }));
}

TEST_F(PivaneControlTest, APivaneThatDoesNotGoIsReportedAndNotStartedAgain) {
    PivaneTimes times;
    times.goneBound = std::chrono::milliseconds(500);
    auto pivane = control(600000, times);
    ASSERT_TRUE(pivane->start());
    ASSERT_TRUE(waitFor([&] { return pivane->running(); }));
    QString problem;
    EXPECT_EQ(restart(*pivane, &problem), false);
    EXPECT_TRUE(problem.contains(QStringLiteral("did not quit"))) << problem.toStdString();
    EXPECT_EQ(starts(), 1);
}

TEST_F(PivaneControlTest, WithoutARunningPivaneARestartIsAStart) {
    auto pivane = control(0);
    EXPECT_EQ(restart(*pivane), true);
    EXPECT_EQ(starts(), 1);
}
