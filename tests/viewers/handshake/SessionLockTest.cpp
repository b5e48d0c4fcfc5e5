// A viewer started while a session of its user runs, that no bus message
// told of (a timer's Pivane has no session bus; a viewer started from a
// shell after the programs were told is never asked), starts stepped aside
// and comes back when the session lets its lock go. The session here is a
// program that holds the user's session lock without any bus; the viewer is
// the real Anniversaries on a bus of its own. What the viewer does is read
// off its hold of the user's folder, which says it to every session.

#include "RealViewerTest.h"
#include "platform/instance/FolderHold.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

using namespace viewertest;
namespace instance = platform::instance;

namespace {

class SessionLockTest : public RealViewerTest {
protected:
    void TearDown() override {
        for (QProcess* process : {&m_viewer, &m_session})
            stopProgram(*process);
        RealViewerTest::TearDown();
    }

    QString folder() const { return root() + QStringLiteral("/1"); }

    // What the viewer's hold says; nullopt while it has none.
    std::optional<instance::HoldUse> viewerUse() const {
        for (const instance::Holder& holder : instance::otherHolders(folder())) {
            if (holder.program == QStringLiteral("Anniversaries"))
                return holder.use;
        }
        return std::nullopt;
    }
    bool waitForUse(instance::HoldUse use) {
        QDeadlineTimer deadline(120000);
        while (viewerUse() != use && m_viewer.state() == QProcess::Running &&
               !deadline.hasExpired())
            QThread::msleep(50);
        return viewerUse() == use;
    }

    QProcess m_session;
    QProcess m_viewer;
};

TEST_F(SessionLockTest, AViewerStartedDuringASessionStartsAsideAndComesBackAtItsEnd) {
    PrivateBus privateBus;
    ASSERT_TRUE(privateBus.connected()) << "no dbus-daemon";

    ASSERT_TRUE(holdSessionLock(m_session, QStringLiteral(KAVRI_FOLDER_HOLDER)));

    prepare(m_viewer, privateBus);
    m_viewer.start(QStringLiteral(KAVRI_ANNIVERSARIES_PROGRAM), {});
    ASSERT_TRUE(m_viewer.waitForStarted(30000));

    EXPECT_TRUE(waitForUse(instance::HoldUse::Aside)) << "the viewer did not step aside; it said:\n"
                                                      << m_viewer.readAll().toStdString();

    // The session ends: its lock goes, and the viewer takes up its work.
    m_session.closeWriteChannel();
    ASSERT_TRUE(m_session.waitForFinished(30000));
    EXPECT_TRUE(waitForUse(instance::HoldUse::Open)) << "the viewer did not come back; it said:\n"
                                                     << m_viewer.readAll().toStdString();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
