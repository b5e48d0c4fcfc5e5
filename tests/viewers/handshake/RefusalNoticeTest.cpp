// A handheld whose user holds its sync button, while an edit is open in
// Anniversaries: the real Pivane and the simulated handheld (calling once a
// second) run as programs of their own on a session bus of the test's own,
// with the viewer's window in this process. Every
// session is refused while the edit is open, but the refusal is said in one
// box, which does not come back once the user has closed it and gone back
// to the edit; once the user has closed the edit too, the next session goes
// through.

#include "../ViewerFixture.h"
#include "platform/bus/Messages.h"
#include "platform/bus/SessionProtocol.h"
#include "platform/settings/Settings.h"
#include "platform/ui/QtPrompter.h"
#include "tests/sync/session/PivaneTestEnv.h"
#include "viewers/anniversaries/ui/EditAnniversaryDlg.h"
#include "viewers/common/ui/MainFrame.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QPointer>
#include <QProcess>
#include <QTimer>

using namespace viewertest;
namespace bus = platform::bus;
namespace settings = platform::settings;

namespace {

// Counts what the user sees: refusal boxes shown and open at once, and the
// frame stepping aside and coming back.
class Watcher : public QObject {
public:
    explicit Watcher(QWidget& frame) : m_frame(frame) { qApp->installEventFilter(this); }
    ~Watcher() override { qApp->removeEventFilter(this); }

    int shown = 0;
    int open = 0;
    int mostOpen = 0;
    bool steppedAside = false;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        const auto* widget = qobject_cast<QWidget*>(object);
        if (widget && widget->isWindow() &&
            widget->objectName() == bus::SessionParticipant::kRefusalNotice) {
            if (event->type() == QEvent::Show) {
                ++shown;
                mostOpen = std::max(mostOpen, ++open);
            } else if (event->type() == QEvent::Hide) {
                --open;
            }
        }
        if (object == &m_frame && event->type() == QEvent::EnabledChange && !m_frame.isEnabled())
            steppedAside = true;
        return false;
    }

private:
    QWidget& m_frame;
};

// The viewer's way onto the bus, counting the refusals it sends Pivane.
class CountingBus : public viewer::PlatformHandshakeBus {
public:
    void send(const QString& title, quint32 message) override {
        if (message == bus::WM_SYNC_REFUSED)
            ++refused;
        PlatformHandshakeBus::send(title, message);
    }
    int refused = 0;
};

class RefusalNoticeTest : public ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        ASSERT_TRUE(platform::files::copyFile(templateFolder() + QStringLiteral("/program.def"),
                                              file("Program.mdb")));
        // The user whose names the handheld's owner carries.
        execOn(file("Profile.mdb"),
               QStringLiteral("update UserData set Name1st = 'Ann', Name2nd = 'Lee'"));
        writeBytes(file("handheld.fixture"), "owner \"Ann\" \"Lee\"\n"
                                             "state normal\n"
                                             "database \"SySetupDatabase\"\n"
                                             "record id=1000 hex:00 hex:0000000000\n");
    }
    void TearDown() override {
        for (QProcess* program : {&m_pivane, &m_handheld}) {
            if (program->state() != QProcess::NotRunning) {
                program->terminate();
                if (!program->waitForFinished(30000))
                    program->kill();
                program->waitForFinished(30000);
            }
        }
    }

    // The handheld calls once a second until a session opens; empty when it
    // did not start.
    QString startHandheld() {
        m_handheld.start(QStringLiteral(KAVRI_SIM_PROGRAM),
                         {QStringLiteral("--fixture"), file("handheld.fixture"),
                          QStringLiteral("--attention"), QStringLiteral("--transcript"),
                          file("transcript.txt")});
        const QDeadlineTimer deadline(60000);
        while (!m_handheld.canReadLine() && !deadline.hasExpired() &&
               m_handheld.state() != QProcess::NotRunning)
            m_handheld.waitForReadyRead(100);
        return QString::fromUtf8(m_handheld.readLine()).trimmed();
    }

    // Pivane's settings: the program folder and the handheld's port.
    void pointPivaneAt(const QString& device) {
        const auto put = [](const QString& key, const QString& name, const QString& value) {
            ASSERT_TRUE(settings::writeValue(settings::Hive::CurrentUser, key, name, value));
        };
        put(settings::kSharedKey, QStringLiteral("AppPath"), root());
        put(settings::kSharedKey, QStringLiteral("SerialPort"), QStringLiteral("COM2"));
        put(settings::kSharedKey, QStringLiteral("ComSetting"), QStringLiteral("57600,n,8,1"));
        put(settings::kSharedKey, QStringLiteral("SyncManager"), QStringLiteral("0"));
        put(settings::kPortMapKey, QStringLiteral("COM2"), device);
    }

    QString said() {
        return QStringLiteral("\nPivane said:\n") +
               QString::fromLocal8Bit(m_pivane.readAllStandardError()) +
               QStringLiteral("\nThe handheld said:\n") +
               QString::fromLocal8Bit(m_handheld.readAllStandardError());
    }

    QProcess m_pivane;
    QProcess m_handheld;
};

TEST_F(RefusalNoticeTest, TwentySessionsWhileAnEditIsOpenGiveOneBox) {
    const QString device = startHandheld();
    ASSERT_FALSE(device.isEmpty())
        << "the simulated handheld did not start" << said().toStdString();
    pointPivaneAt(device);

    // The viewer shows its boxes as a user sees them.
    platform::ui::QtPrompter screen;
    m_program.setYear(kShownYear);
    viewer::RecordDoc doc(m_program, screen);
    ASSERT_TRUE(doc.open(root(), QStringLiteral("Ann Lee")));
    CountingBus viewerBus;
    viewer::MainFrame frame(doc, {}, &viewerBus);
    frame.show();
    Watcher watcher(frame);
    anniversaries::EditAnniversaryDlg edit(doc, m_program, true, 0, &frame);
    edit.setWindowModality(Qt::ApplicationModal);
    edit.show();
    ASSERT_TRUE(frame.popupOpen());

    // Pivane answers its own questions unattended, also where this test runs
    // on a display: nobody here would answer them.
    QProcessEnvironment unattended = QProcessEnvironment::systemEnvironment();
    unattended.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    m_pivane.setProcessEnvironment(unattended);
    m_pivane.setWorkingDirectory(root());
    m_pivane.start(QStringLiteral(PIVANE_PROGRAM), {});
    ASSERT_TRUE(m_pivane.waitForStarted(60000));

    // Twenty refusals on, the user closes the box (above the edit) and goes
    // back to the edit; five refusals later, the edit is closed too. The box
    // runs its own event loop, so this looks from a timer.
    int refusedAtBox = -1;
    int refusedBeforeClosing = -1;
    int shownBeforeClosing = -1;
    int mostOpenBeforeClosing = -1;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (refusedAtBox < 0 && viewerBus.refused >= 20) {
            refusedAtBox = viewerBus.refused;
            for (QWidget* window : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QDialog*>(window);
                if (box && box->isVisible() &&
                    box->objectName() == bus::SessionParticipant::kRefusalNotice)
                    box->reject();
            }
            return;
        }
        if (refusedAtBox < 0 || refusedBeforeClosing >= 0 || viewerBus.refused < refusedAtBox + 5)
            return;
        refusedBeforeClosing = viewerBus.refused;
        shownBeforeClosing = watcher.shown;
        mostOpenBeforeClosing = watcher.mostOpen;
        edit.reject();
    });
    user.start(50);

    const QDeadlineTimer deadline(300000);
    while (!(watcher.steppedAside && frame.isEnabled()) && !deadline.hasExpired() &&
           m_pivane.state() == QProcess::Running)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    user.stop();
    ASSERT_GE(refusedBeforeClosing, 25) << said().toStdString();
    EXPECT_EQ(shownBeforeClosing, 1) << "refused sessions: " << refusedBeforeClosing;
    EXPECT_EQ(mostOpenBeforeClosing, 1);

    // The session after the edit closed went through: the viewer stepped
    // aside, refused nothing more, and came back at the session's end.
    ASSERT_TRUE(watcher.steppedAside) << said().toStdString();
    ASSERT_TRUE(frame.isEnabled()) << said().toStdString();
    EXPECT_TRUE(frame.windowState() & Qt::WindowMinimized);
    EXPECT_EQ(viewerBus.refused, refusedBeforeClosing);
    EXPECT_EQ(watcher.shown, 1);
    EXPECT_EQ(watcher.open, 0);
}

} // namespace

int main(int argc, char** argv) {
    // Pivane, the handheld and the viewer meet on a bus and in settings of
    // their own, under their real titles.
    pivane_test::IsolatedEnvironment environment;
    if (!environment.ok()) {
        std::fprintf(stderr, "no private session bus\n");
        return 1;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
