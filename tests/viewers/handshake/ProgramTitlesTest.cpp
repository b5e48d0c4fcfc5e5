// Every row of the installed program list names a window its program really
// opens: each program the list names is started, as the launch bar starts it,
// on a program folder with one user, and the title "Kavri Desktop - " + the
// row's caption must appear on the bus. The launch bar, Pivane and the
// viewers find each other by nothing else.
//
// The programs run on a bus of their own, so their real titles meet no other
// test's programs.

#include "RealViewerTest.h"
#include "dock/dockstrip/ProgramList.h"
#include "platform/bus/Bus.h"
#include "platform/bus/Messages.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <map>

using namespace viewertest;
namespace bus = platform::bus;

namespace {

// The programs the build made, by file name.
std::map<QString, QString> builtPrograms() {
    std::map<QString, QString> programs;
    for (const QString& file :
         QStringLiteral(KAVRI_VIEWER_PROGRAMS).split(QLatin1Char('|'), Qt::SkipEmptyParts))
        programs[QFileInfo(file).fileName()] = file;
    return programs;
}

class ProgramTitlesTest : public RealViewerTest {};

} // namespace

TEST_F(ProgramTitlesTest, EveryListedProgramOpensTheWindowItsRowNames) {
    PrivateBus privateBus;
    ASSERT_TRUE(privateBus.connected()) << "no dbus-daemon";
    const std::map<QString, QString> built = builtPrograms();
    // The list as the launch bar reads it.
    const std::vector<dockstrip::ProgramEntry> list =
        dockstrip::ProgramList::read(templateFolder() + QStringLiteral("/program.def"));
    ASSERT_FALSE(list.empty());
    for (const dockstrip::ProgramEntry& listed : list) {
        SCOPED_TRACE(listed.path.toStdString());
        const auto program = built.find(listed.path);
        ASSERT_NE(program, built.end()) << "no program of the suite is called so";
        ASSERT_FALSE(listed.caption.isEmpty());

        QProcess viewer;
        prepare(viewer, privateBus);
        viewer.start(program->second, {});
        ASSERT_TRUE(viewer.waitForStarted(30000));

        const QString title = bus::viewerTitle(listed.caption);
        QDeadlineTimer deadline(120000);
        while (!privateBus.holds(title) && viewer.state() == QProcess::Running &&
               !deadline.hasExpired())
            QThread::msleep(20);
        EXPECT_TRUE(privateBus.holds(title))
            << "\"" << title.toStdString() << "\" never appeared; the program said:\n"
            << viewer.readAll().toStdString();
        viewer.terminate();
        if (!viewer.waitForFinished(30000)) {
            viewer.kill();
            viewer.waitForFinished(30000);
        }
    }
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
