// The session window: the Stop button in the middle of a session, the keys
// that must not close it, where its log goes, the transfer pictures, and one
// offscreen picture of the whole window kept as a test artifact.

#include "sync/session/ui/SessionDlg.h"

#include "data/InstalledData.h"
#include "platform/bus/BusWindow.h"
#include "platform/db/Database.h"
#include "platform/files/Files.h"
#include "platform/ui/ScriptedPrompter.h"
#include "sync/host/SessionPrompts.h"
#include "sync/host/SessionState.h"
#include "sync/link/ReceiveWaits.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

using platform::bus::BusWindow;
using platform::ui::Button;
using platform::ui::ScriptedPrompter;

namespace {

// The environment variable wins over the installed data folder, so a test run can supply its own
// template files.
QString templateFolder() {
    const QString fromTest = qEnvironmentVariable("KAVRI_TEST_DATA");
    return fromTest.isEmpty() ? kavri::installedDataFolder() : fromTest;
}

// Serves the event loop until the condition holds; the bound only keeps a
// broken build from hanging, it is not a speed requirement.
bool waitUntil(const std::function<bool()>& condition) {
    // The condition is tested before any events are served, so one that already holds returns true
    // without running the loop. Otherwise it gives up and returns false after 20 seconds.
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        if (elapsed.elapsed() > 20000)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Sends the press directly to the widget, without a release and without needing the focus. It has
// been handled by the time this returns.
void pressKey(QWidget* widget, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

class SessionDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.isValid());
        // These flags are globals shared by the whole process, so each test has to start from
        // known values and not from what the last one left.
        g_bSessionAlive = 0;
        g_bStopRequested = 0;
        g_bUserStopped = 0;
        g_bShowConnectionLoss = 1;
        g_bPcInitiated = 0;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Process id and test name make the window titles unique, so test runs going on side by
        // side do not receive each other's messages.
        const QString suffix =
            QStringLiteral(" %1 %2").arg(QCoreApplication::applicationPid()).arg(info->name());
        m_titles.bar = platform::bus::kTitleDockstrip + suffix;
        m_titles.logViewer = platform::bus::kTitleLogViewer + suffix;
        // Each test gets its own copy of the template database, so whatever a session writes stays
        // in the temporary folder.
        ASSERT_TRUE(platform::files::copyFile(templateFolder() + QStringLiteral("/program.def"),
                                              m_folder.filePath(QStringLiteral("Program.mdb"))));
        m_dialog = std::make_unique<CSessionDlg>();
        // The folder and the titles are set before any test calls CreateModeless, which starts the
        // session's timer.
        m_dialog->SetProgramFolder(m_folder.path());
        m_dialog->SetNotifyTitles(m_titles);
    }
    void TearDown() override {
        m_dialog.reset();
        g_bSessionAlive = 0;
        g_bSessionRunning = 0;
    }

    // The launch bar's stand-in; records each message and whether the session
    // was still running below the pump when it arrived.
    void openBar() {
        m_bar = std::make_unique<BusWindow>(
            m_titles.bar, [this](quint32 message, qlonglong, qlonglong) -> qlonglong {
                // Records the flag at the moment of arrival; checked after the session it would
                // always read false.
                m_barGot.push_back({message, m_insideSession});
                return 0;
            });
        // A bar that could not be reached would make an empty m_barGot look like a pass in the
        // test that expects no message.
        ASSERT_TRUE(m_bar->isReachable());
    }

    struct BarMessage {
        quint32 message;
        bool duringSession;
    };

    QTemporaryDir m_folder;
    NotifyTitles m_titles;
    std::unique_ptr<CSessionDlg> m_dialog;
    std::unique_ptr<BusWindow> m_bar;
    std::vector<BarMessage> m_barGot;
    // Set by the test's session runner around its work and read by the bar's callback.
    bool m_insideSession = false;
};

// The user confirms Stop while a conduit is busy: the other programs hear 2025
// at once, not when the session gets round to ending, and the window goes.
TEST_F(SessionDlgTest, StopConfirmedMidSessionTellsTheProgramsAndHides) {
    // The bar must be listening before Stop is pressed, or the message would have nobody to reach.
    openBar();
    ScriptedPrompter prompter([](const QString& m) { ADD_FAILURE() << m.toStdString(); });
    // Scripts the answer to the stop question under its dialog id; the handler above turns a
    // complaint from the prompter into a test failure.
    prompter.expect(QString::fromLatin1(CStopSessionDlg::kId), Button::Yes);
    platform::ui::ScopedPrompter scoped(prompter);
    QStringList trayTips;
    m_dialog->SetTrayTipHandler([&trayTips](const QString& tip) { trayTips << tip; });

    bool ran = false;
    bool visibleWhileRunning = false;
    bool aliveAtStart = false;
    // Stands in for a real session. It blocks in its own loop, as a conduit does, so the Stop
    // click can only be handled through PumpWhileWaiting().
    m_dialog->SetSessionRunner([&](CSessionDlg& dialog) {
        ran = true;
        m_insideSession = true;
        aliveAtStart = g_bSessionAlive != 0;
        dialog.ShowSession();
        visibleWhileRunning = dialog.isVisible();
        dialog.AppendLog(QStringLiteral("Pi-Vane  03 Mar 2001 14:05:09"));
        // A conduit's loop: pump between steps until the session is no longer alive.
        QTimer::singleShot(0, dialog.StopButton(), &QPushButton::click);
        // Ends the loop after 20 seconds even if Stop never clears g_bSessionAlive, so the checks
        // below can report it.
        QElapsedTimer bound;
        bound.start();
        while (g_bSessionAlive && bound.elapsed() < 20000)
            PumpWhileWaiting();
        m_insideSession = false;
    });
    m_dialog->CreateModeless();
    // The runner is called from inside this wait, so both flags are needed: ran alone is already
    // true while the session is still busy.
    ASSERT_TRUE(waitUntil([&] { return ran && !m_insideSession; }));

    EXPECT_TRUE(aliveAtStart);
    EXPECT_TRUE(visibleWhileRunning);
    ASSERT_EQ(m_barGot.size(), 1u);
    EXPECT_EQ(m_barGot[0].message, platform::bus::WM_SYNC_FINISHED);
    // True only if the message arrived while the runner was still looping, before it cleared
    // m_insideSession.
    EXPECT_TRUE(m_barGot[0].duringSession) << "2025 goes out as soon as the user confirms";
    EXPECT_FALSE(m_dialog->isVisible());
    EXPECT_TRUE(m_dialog->LogText().endsWith(QStringLiteral("Terminated by user\r\n")));
    EXPECT_EQ(trayTips, QStringList{QStringLiteral("Pi-Vane: Idle")});
    EXPECT_EQ(g_bSessionAlive, 0);
    EXPECT_EQ(g_bStopRequested, 1);
    EXPECT_EQ(g_bUserStopped, 1);
    EXPECT_EQ(g_bShowConnectionLoss, 0) << "a stop is no lost connection";
    // SetUp cleared this flag, so the 1 was set during this test.
    EXPECT_EQ(g_bPcInitiated, 1);
}

TEST_F(SessionDlgTest, StopAnsweredNoChangesNothing) {
    openBar();
    ScriptedPrompter prompter([](const QString& m) { ADD_FAILURE() << m.toStdString(); });
    prompter.expect(QString::fromLatin1(CStopSessionDlg::kId), Button::No);
    platform::ui::ScopedPrompter scoped(prompter);
    m_dialog->CreateModeless();
    m_dialog->ShowSession();
    m_dialog->StopButton()->click();
    // CreateModeless set this flag to 1, and answering No must leave it there.
    EXPECT_EQ(g_bSessionAlive, 1);
    EXPECT_EQ(g_bStopRequested, 0);
    EXPECT_EQ(g_bUserStopped, 0);
    EXPECT_TRUE(m_dialog->isVisible());
    // The bar was open and reachable, so an empty list means that no message was sent to it.
    EXPECT_TRUE(m_barGot.empty());
    EXPECT_FALSE(m_dialog->LogText().contains(QStringLiteral("Terminated")));
}

// Enter, Escape and the close box would take the Stop button away while the
// session runs; afterwards they close the window.
TEST_F(SessionDlgTest, WindowStaysWhileTheSessionIsAlive) {
    m_dialog->CreateModeless();
    m_dialog->ShowSession();
    ASSERT_EQ(g_bSessionAlive, 1);
    pressKey(m_dialog.get(), Qt::Key_Return);
    pressKey(m_dialog.get(), Qt::Key_Escape);
    // The close box takes a different path from the two keys, so it is tried on its own.
    m_dialog->close();
    EXPECT_TRUE(m_dialog->isVisible());

    // Clearing the flag stands for the end of the session; the same Enter that was ignored above
    // now closes the window.
    g_bSessionAlive = 0;
    pressKey(m_dialog.get(), Qt::Key_Return);
    EXPECT_FALSE(m_dialog->isVisible());
}

TEST_F(SessionDlgTest, ShowingPreparesTheFlagsAndStartsTheSessionOnce) {
    // Both flags start with the opposite of what is expected, as an earlier stopped session would
    // leave them, so the checks prove that CreateModeless resets them.
    g_bStopRequested = 1;
    g_bShowConnectionLoss = 0;
    int runs = 0;
    m_dialog->SetSessionRunner([&runs](SessionHost&) { ++runs; });
    m_dialog->CreateModeless();
    EXPECT_FALSE(m_dialog->isVisible()) << "the session shows it once the programs stepped aside";
    EXPECT_EQ(g_bSessionAlive, 1);
    EXPECT_EQ(g_bStopRequested, 0);
    EXPECT_EQ(g_bShowConnectionLoss, 1);
    // No events have been served since CreateModeless, so a timer cannot have fired yet.
    EXPECT_EQ(runs, 0) << "the session starts from the timer, once the window is up";
    ASSERT_TRUE(waitUntil([&runs] { return runs > 0; }));
    // One more round of events gives a timer that repeats the chance to start a second session.
    QApplication::processEvents();
    EXPECT_EQ(runs, 1);
}

// With no user known the log goes to the program folder itself; with a user
// to that user's folder inside it.
TEST_F(SessionDlgTest, LogGoesInsideTheProgramFolder) {
    // The user's folder is made here, before the log is written into it.
    ASSERT_TRUE(QDir(m_folder.path()).mkdir(QStringLiteral("3")));
    struct Case {
        QString userPath;
        QString expectedFolder;
    };
    // User paths end in a backslash: "3\" leads to the folder 3, while an empty path and a lone
    // "\" both lead to the program folder itself.
    for (const Case& c :
         {Case{QString(), m_folder.path()}, Case{QStringLiteral("\\"), m_folder.path()},
          Case{QStringLiteral("3\\"), m_folder.filePath(QStringLiteral("3"))}}) {
        SCOPED_TRACE(c.userPath.toStdString());
        // The log text carries over from one case to the next unless it is cleared, and the file
        // would then begin with an earlier case's line.
        m_dialog->ClearLog();
        m_dialog->SetUserPath(c.userPath);
        m_dialog->AppendLog(QStringLiteral("session for ") + c.userPath);
        ASSERT_TRUE(m_dialog->WriteLogFile());
        const auto log = platform::files::readFile(c.expectedFolder + QStringLiteral("/sync.log"));
        ASSERT_TRUE(log.has_value());
        // The first two cases write the same sync.log, so the second passes only if its write
        // replaces the old text and does not add to it.
        EXPECT_TRUE(log->startsWith(("session for " + c.userPath).toUtf8()));
    }
}

// Long transfers show their progress in the window while it lives, and in
// nothing once it is gone.
TEST_F(SessionDlgTest, RecordCommandsShowTheirProgressHere) {
    m_dialog->CreateModeless();
    m_dialog->ShowSession();
    QProgressBar* bar = m_dialog->ProgressBar();
    EXPECT_FALSE(bar->isVisible()) << "hidden until a long transfer";
    // Fetched while the window lives, so these calls end up in its progress bar.
    CommandFeedback& feedback = GetCommandFeedback();
    feedback.ShowProgress();
    feedback.SetProgressPosition(42);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->value(), 42);
    // A position above the range is held at 100, so a count that overshoots still shows a full
    // bar.
    feedback.SetProgressPosition(250);
    EXPECT_EQ(bar->value(), 100);
    feedback.HideProgress();
    EXPECT_FALSE(bar->isVisible());

    ScriptedPrompter prompter([](const QString& m) { ADD_FAILURE() << m.toStdString(); });
    // Supplies Ok for the next question; the text that was asked is compared afterwards.
    prompter.answer(Button::Ok);
    platform::ui::ScopedPrompter scoped(prompter);
    const QString full = QStringLiteral(
        "Not enough memory on PDA for all data, only a part of data is synchronized.");
    feedback.ShowMemoryFullMessage(full);
    ASSERT_EQ(prompter.asked().size(), 1u);
    EXPECT_EQ(prompter.asked()[0].text, full);

    m_dialog.reset();
    // With the window gone another object must be handed out. Callers fetch the feedback anew for
    // each use, because a reference kept from before would still point at the old one.
    EXPECT_NE(&GetCommandFeedback(), &feedback);
    GetCommandFeedback().ShowProgress(); // the do-nothing one again
}

TEST(TransferAnimation, ShowsEachMovingPictureInTurn) {
    CTransferAnimation animation;
    EXPECT_EQ(animation.LeftIndex(), 0);
    EXPECT_EQ(animation.MiddleIndex(), 2) << "the joined picture at rest";
    EXPECT_EQ(animation.RightIndex(), 7);
    // Step() returns false and moves nothing while the animation is not running.
    EXPECT_FALSE(animation.Step()) << "no ticks before it starts";

    animation.Start();
    std::vector<int> middles;
    // Six ticks over the four moving pictures 3 to 6 also cover the wrap: the fifth tick is back
    // at 3 and the sixth shows 4.
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(animation.Step());
        middles.push_back(animation.MiddleIndex());
    }
    // The first tick shows the first moving picture (bitmap 140).
    EXPECT_EQ(middles, std::vector<int>({3, 4, 5, 6, 3, 4}));

    animation.Stop();
    EXPECT_FALSE(animation.Step());
    // 4 is the picture of the sixth tick above; stopping does not go back to the resting picture
    // 2.
    EXPECT_EQ(animation.MiddleIndex(), 4) << "a stopped animation keeps its last picture";
}

TEST(TransferAnimation, PicturesAreMaskedWhereTheyWereBlue) {
    // A COLORREF keeps blue in its high byte and red in the low one, the reverse of Qt's order, so
    // a conversion that mixed them up would give red here.
    EXPECT_EQ(ColorFromColorref(kPictureMaskColorref), QColor(0, 0, 255));
    const std::vector<QImage> pictures = MakeTransferPictures();
    ASSERT_EQ(pictures.size(), static_cast<size_t>(kPictureCount));
    for (int i = 0; i < kPictureCount; ++i) {
        SCOPED_TRACE(i);
        const QImage& picture = pictures[i];
        ASSERT_EQ(picture.size(), QSize(kPictureSize, kPictureSize));
        // The unmasked drawing shows where blue was; the finished picture must be fully
        // transparent at exactly those pixels and fully opaque elsewhere.
        const QImage bitmap = DrawTransferBitmap(static_cast<TransferPicture>(i));
        int transparent = 0;
        for (int y = 0; y < kPictureSize; ++y) {
            for (int x = 0; x < kPictureSize; ++x) {
                const bool blue = bitmap.pixelColor(x, y) == QColor(0, 0, 255);
                const int alpha = picture.pixelColor(x, y).alpha();
                EXPECT_EQ(alpha, blue ? 0 : 255) << x << "," << y;
                // Adds 1 for each blue pixel, since a bool counts as 0 or 1.
                transparent += blue;
            }
        }
        // Together with the next check this rules out a picture that is all background or has none
        // at all.
        EXPECT_GT(transparent, 0);
        EXPECT_LT(transparent, kPictureSize * kPictureSize);
    }
    // Compares neighbours: 3 with 4, 4 with 5 and 5 with 6. The limit keeps i + 1 within the
    // moving pictures.
    for (int i = 3; i < 6; ++i)
        EXPECT_NE(pictures[i], pictures[i + 1]) << "the moving pictures differ";
    EXPECT_NE(pictures[0], pictures[7]) << "the two arrows point different ways";
}

// The window as the user sees it, kept as session-dialog.png beside the test.
TEST_F(SessionDlgTest, RendersOffscreen) {
    m_dialog->CreateModeless();
    m_dialog->ShowSession();
    m_dialog->SetOwnerLabel(QStringLiteral("Jane Doe"));
    m_dialog->SetStatus(QStringLiteral("Synchronizing Memo ..."));
    m_dialog->SetRemaining(12);
    m_dialog->StartAnimation();
    // Lets pending layout and paint work finish before the picture is taken.
    QApplication::processEvents();

    const QImage shot = m_dialog->grab().toImage();
    // Goes to the directory the test is run from, and a later run writes over it.
    const QString artifact = QDir::current().filePath(QStringLiteral("session-dialog.png"));
    EXPECT_TRUE(shot.save(artifact)) << artifact.toStdString();
    // Holds at a device pixel ratio of 1, because grab() returns a picture in device pixels while
    // size() is in logical ones.
    ASSERT_EQ(shot.size(), m_dialog->size());
    EXPECT_EQ(m_dialog->windowTitle(), QStringLiteral("Pi-Vane"));
    EXPECT_EQ(m_dialog->findChild<QLabel*>(QStringLiteral("remaining"))->text(),
              QStringLiteral("Remain: 12 rec"));

    int blue = 0;
    int red = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            // Only an exact match counts, so a blend of blue with another colour would not be
            // noticed.
            blue += c == QColor(0, 0, 255);
            red += c == QColor(224, 32, 32);
        }
    }
    EXPECT_EQ(blue, 0) << "the mask colour never reaches the screen";
    EXPECT_GT(red, 0) << "the arrows are drawn";
    EXPECT_TRUE(m_dialog->StopButton()->isVisible());
}

} // namespace

int main(int argc, char** argv) {
    // Comes before QApplication, which reads the variable when it is constructed; a platform
    // chosen outside is left alone.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
