// End to end: files queued through the installation queue are what the next
// Pivane session installs on the simulated handheld, and afterwards the
// queue is empty.

#include "dock/handfitter/InstallQueueDlg.h"
#include "tests/dock/DockFixture.h"
#include "tests/sync/profiles/install/InstallFiles.h"
#include "tests/sync/session/SessionFixture.h"

namespace {

using namespace sessiontest;

// Queues packages through the dialog with scripted file choices, runs a session limited to the
// install steps, and compares what the simulated handheld then holds with the list the dialog
// showed. Dialog and session meet only in the user's folder under the program directory, so both
// must be given the same one, here 3.
class QueueInstallSessionTest : public SessionTest {
protected:
    // Wires a full set of steps but copies just the two install ones into a fresh SessionSteps, so
    // the session runs with the others left at their defaults.
    static SessionSteps installSteps() {
        SessionSteps wired;
        WireSessionSteps(wired);
        SessionSteps steps;
        steps.installDatabases = wired.installDatabases;
        steps.installApplications = wired.installApplications;
        return steps;
    }
    QString source(const QString& name, const QByteArray& bytes) {
        const QString path = m_source.filePath(name);
        EXPECT_TRUE(platform::files::writeFile(path, bytes));
        return path;
    }

    QTemporaryDir m_source;
    platform::ui::ScriptedPrompter m_queuePrompter{
        [](const QString& message) { ADD_FAILURE() << message.toStdString(); }};
    docktest::ScriptedChooser m_chooser;
};

TEST_F(QueueInstallSessionTest, TheNextSessionInstallsExactlyWhatTheListShows) {
    ASSERT_TRUE(installSteps().installApplications) << "the install steps are not wired";
    const SessionStepsOverride steps(installSteps());
    // Options are all zeroed first, then Install alone is set to 1; the other way round the reset
    // would undo it.
    setAllOptions(0);
    onAppDb(
        QStringLiteral("update ApplicationDB set SyncOption = 1 where DatabaseName = 'Install'"));
    ASSERT_TRUE(QDir(programFile(QString())).mkpath(QStringLiteral("3/Acc")));

    CInstallQueueDlg queue(programFile(QString()), QStringLiteral("3\\"), m_queuePrompter,
                           m_chooser);
    queue.OnInitDialog();
    m_chooser
        .answer(source(QStringLiteral("Chess.app"), installtest::makePackage("Chess", 60, 3000)))
        .answer(source(QStringLiteral("Go.app"), installtest::makePackage("Go", 60, 500)))
        .answer(source(QStringLiteral("Travel.kvb"),
                       installtest::makeKvb("Travel Database", {{0, {"Paris"}}})))
        .answer(source(QStringLiteral("GO.APP"), installtest::makePackage("Go Two", 60, 700)));
    // Answers are taken in the order queued: these three adds use Chess.app, Go.app and
    // Travel.kvb, which leaves GO.APP for the add that raises the question.
    for (int i = 0; i < 3; ++i)
        queue.OnAdd();
    m_queuePrompter.answer(platform::ui::Button::Yes); // the twin: replace the queued one
    queue.OnAdd();
    // Still three entries after four adds: GO.APP took the place of Go.app, and the entry keeps
    // the first spelling.
    ASSERT_EQ(queue.Entries(), (QStringList{QStringLiteral("Chess.app"), QStringLiteral("Go.app"),
                                            QStringLiteral("Travel.kvb")}));
    // Chess leaves the queue again before the session.
    queue.Select(0);
    queue.OnRemove();
    // Taken before the session, which empties the queue.
    const QStringList listed = queue.Entries();

    ASSERT_TRUE(runSession()) << commandLog();

    const std::vector<sim::SimApplication> apps = m_handheld.applications();
    // Two files were listed but one application is expected, since Travel.kvb arrives as a
    // database, checked separately below.
    ASSERT_EQ(apps.size(), 1u) << commandLog();
    EXPECT_EQ(listed, (QStringList{QStringLiteral("Go.app"), QStringLiteral("Travel.kvb")}));
    EXPECT_EQ(apps[0].name, "Go Two") << "the twin's copy replaced the first one";
    EXPECT_TRUE(m_handheld.database("Travel Database")) << commandLog();

    // The queue opens empty after the session.
    CInstallQueueDlg after(programFile(QString()), QStringLiteral("3\\"), m_queuePrompter,
                           m_chooser);
    after.OnInitDialog();
    EXPECT_TRUE(after.Entries().isEmpty());
}

} // namespace

PIVANE_SESSION_TEST_MAIN
