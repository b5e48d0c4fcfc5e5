// The application Progloader queues is installed on the handheld by the
// user's next synchronisation.

#include "platform/files/Files.h"
#include "tests/sync/session/SessionFixture.h"
#include "tools/progloader/Progloader.h"

namespace {

using namespace sessiontest;

// Queues the carried package for one user through InstallPackage, then runs a whole
// synchronisation and checks that the simulated handheld ends up with that application and that
// the user's folder holds it as an .apo file.
class ProgloaderSessionTest : public SessionTest {};

} // namespace

TEST_F(ProgloaderSessionTest, TheQueuedApplicationReachesTheHandheld) {
    // InstallPackage refuses a user without an Acc folder, so the queue is made before the call.
    ASSERT_TRUE(QDir(programFile(QString())).mkpath(QStringLiteral("3/Acc")));
    const progloader::InstallOutcome queued = progloader::InstallPackage(
        programFile(QString()), QStringLiteral("Ann Lee"), progloader::CarriedPackage(), false);
    ASSERT_TRUE(queued.ok) << queued.message.toStdString();

    setAllOptions(0);
    onAppDb(
        QStringLiteral("update ApplicationDB set SyncOption = 1 where DatabaseName = 'Install'"));
    ASSERT_TRUE(runSession()) << commandLog();

    const std::vector<sim::SimApplication> apps = m_handheld.applications();
    ASSERT_EQ(apps.size(), 1u) << commandLog();
    EXPECT_EQ(apps[0].name, "Tessmaze");
    EXPECT_TRUE(platform::files::isFile(userFile(QStringLiteral("Acc/Tessmaze.apo"))));
}

PIVANE_SESSION_TEST_MAIN
