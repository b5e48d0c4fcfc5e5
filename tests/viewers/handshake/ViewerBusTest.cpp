// The viewer's window on the real session bus, told by Pivane's own notifier
// that a session starts and ends, while Pivane's side writes the same
// database. Titles carry the process id and the test's name, since every
// test shares one bus.

#include "../ViewerFixture.h"
#include "platform/bus/Bus.h"
#include "platform/bus/BusWindow.h"
#include "platform/bus/SessionProtocol.h"
#include "platform/db/Transaction.h"
#include "platform/db/Workspace.h"
#include "sync/host/ProgramNotifier.h"
#include "viewers/common/ui/MainFrame.h"

#include <QApplication>
#include <QDialog>
#include <QStatusBar>
#include <QTableView>

using namespace viewertest;
using namespace platform::bus;

namespace {

class TitledProgram : public CAnniversariesProgram {
public:
    explicit TitledProgram(const QString& word) { m_descriptor.word = word; }
};

class ViewerBusTest : public ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_prefix = QStringLiteral("%1 %2")
                       .arg(QCoreApplication::applicationPid())
                       .arg(QLatin1String(info->name()));
        m_word = QStringLiteral("Anniversaries ") + m_prefix;
        m_titles.pivane = QStringLiteral("Pivane ") + m_prefix;
        m_titles.bar = QStringLiteral("Kavri Desktop - Dockstrip ") + m_prefix;
        ASSERT_TRUE(platform::files::copyFile(templateFolder() + QStringLiteral("/program.def"),
                                              file("Program.mdb")));
        execOn(file("Program.mdb"),
               QStringLiteral("update ProgramInfo set ProgramCaption = ? "
                              "where ProgramName = 'Anniversaries'"),
               {m_word});
        m_program = std::make_unique<TitledProgram>(m_word);
        m_pivane = std::make_unique<BusWindow>(m_titles.pivane, record(QStringLiteral("Pivane")));
        m_bar = std::make_unique<BusWindow>(m_titles.bar, record(QStringLiteral("bar")));
        ASSERT_TRUE(m_pivane->isReachable());
        ASSERT_TRUE(m_bar->isReachable());
    }

    BusWindow::Handler record(const QString& who) {
        return [this, who](quint32 message, qlonglong, qlonglong) -> qlonglong {
            m_received.append(QStringLiteral("%1 <- %2").arg(who).arg(message));
            return 0;
        };
    }

    NotifyResult notify(quint32 message) {
        NotifyTitles titles;
        titles.bar = m_titles.bar;
        titles.logViewer = QStringLiteral("Pi-Vane Logfile ") + m_prefix;
        return CProgramNotifier(titles).Notify(message, m_workspace, root());
    }

    QString m_prefix;
    QString m_word;
    viewer::HandshakeTitles m_titles;
    std::unique_ptr<TitledProgram> m_program;
    std::unique_ptr<BusWindow> m_pivane;
    std::unique_ptr<BusWindow> m_bar;
    QStringList m_received;
    platform::db::Workspace m_workspace{QStringLiteral("PDAWorkspace"), QStringLiteral("Admin")};
};

// A session while the viewer is open: it steps aside, Pivane's side writes
// the user's records, and afterwards the viewer lists them; neither side
// meets a locked database.
TEST_F(ViewerBusTest, SyncWhileOpenDisablesThenReloads) {
    addAnniversary(10, QStringLiteral("Before"), QDate(2001, 1, 1));
    viewer::RecordDoc doc(*m_program, m_prompter);
    ASSERT_TRUE(doc.open(root(), QStringLiteral("Ann Lee")));
    m_program->setYear(2001);
    viewer::MainFrame frame(doc, m_titles);
    frame.show();
    ASSERT_TRUE(exists(viewerTitle(m_word)));
    EXPECT_EQ(frame.list().model()->rowCount(), 1);

    EXPECT_EQ(frame.statusBar()->currentMessage(), QStringLiteral("Ready"));
    NotifyResult started = notify(WM_SYNC_STARTING);
    EXPECT_TRUE(started.sentTo.contains(viewerTitle(m_word)))
        << started.sentTo.join(u',').toStdString();
    EXPECT_FALSE(frame.isEnabled());
    EXPECT_TRUE(frame.windowState() & Qt::WindowMinimized);
    // Whoever brings the window up sees why it does nothing, and that it passes.
    EXPECT_EQ(frame.statusBar()->currentMessage(),
              QStringLiteral("Pivane is synchronising Ann Lee's records; this window comes back "
                             "when it has finished."));

    // Pivane's conduit stores two records while the viewer's connections stay open.
    platform::db::Database pivaneDb = platform::db::openDatabase(file("1/Current.mdb"));
    {
        platform::db::Transaction store(pivaneDb);
        for (const int id : {11, 12})
            pivaneDb.execute(
                QStringLiteral("insert into Anniversary (RecordID, ModifyDate, Content, AnniDate) "
                               "values (?, ?, ?, ?)"),
                {id, QDateTime::currentDateTime(), QStringLiteral("From the handheld %1").arg(id),
                 QDateTime(QDate(2001, 2, id), QTime())});
        store.commit();
    }
    EXPECT_EQ(frame.list().model()->rowCount(), 1);

    notify(WM_SYNC_FINISHED);
    EXPECT_TRUE(frame.isEnabled());
    EXPECT_TRUE(frame.windowState() & Qt::WindowMinimized);
    EXPECT_EQ(frame.statusBar()->currentMessage(), QStringLiteral("Ready"));
    ASSERT_EQ(frame.list().model()->rowCount(), 3);
    EXPECT_EQ(frame.listView()->model()->rowCount(), 3);
    EXPECT_EQ(frame.list().model()->rowAt(2).texts.at(0), QStringLiteral("From the handheld 12"));

    // The viewer writes while Pivane's connection is still open.
    frame.list().copySelected();
    frame.list().paste();
    EXPECT_EQ(frame.list().model()->rowCount(), 4);
    EXPECT_TRUE(m_prompter.asked().empty());
    // Pivane heard nothing back: the viewer did not refuse.
    EXPECT_EQ(m_received,
              (QStringList{QStringLiteral("bar <- 2024"), QStringLiteral("bar <- 2025")}));
}

// The launch bar asks the open viewer to make room; it answers 2027. (The
// quit it then posts also ends this test's own wait for the answer, so the
// send's result tells nothing here.)
TEST_F(ViewerBusTest, CloseForLaunchAnswersTheBar) {
    viewer::RecordDoc doc(*m_program, m_prompter);
    ASSERT_TRUE(doc.open(root(), QStringLiteral("Ann Lee")));
    viewer::MainFrame frame(doc, m_titles);
    send(viewerTitle(m_word), WM_CLOSE_FOR_LAUNCH);
    EXPECT_EQ(m_received, QStringList{QStringLiteral("bar <- 2027")});
}

// The launch bar closes a viewer it leaves behind (a user switch, its exit)
// with WM_CLOSE; the window closes once the bar has its answer.
TEST_F(ViewerBusTest, CloseFromTheBarClosesTheWindow) {
    viewer::RecordDoc doc(*m_program, m_prompter);
    ASSERT_TRUE(doc.open(root(), QStringLiteral("Ann Lee")));
    viewer::MainFrame frame(doc, m_titles);
    frame.show();
    ASSERT_TRUE(post(viewerTitle(m_word), WM_CLOSE));
    for (int i = 0; i < 3000 && frame.isVisible(); ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(frame.isVisible());
}

// In the archive view the viewer answers to its archive title.
TEST_F(ViewerBusTest, ArchiveViewChangesTheTitleOthersFind) {
    viewer::RecordDoc doc(*m_program, m_prompter);
    ASSERT_TRUE(doc.open(root(), QStringLiteral("Ann Lee")));
    viewer::MainFrame frame(doc, m_titles);
    frame.list().toggleArchiveView();
    EXPECT_EQ(frame.windowTitle(), viewerArchiveTitle(m_word));
    EXPECT_TRUE(exists(viewerArchiveTitle(m_word)));
    EXPECT_FALSE(exists(viewerTitle(m_word)));
    NotifyResult started = notify(WM_SYNC_STARTING);
    EXPECT_TRUE(started.sentTo.contains(viewerArchiveTitle(m_word)));
    EXPECT_FALSE(frame.isEnabled());
}

// With a dialog of the viewer open, the session is refused: the bar and
// Pivane hear of it before the user sees the refusal, and the viewer stays
// usable. A dialog titled like the frame is no popup.
TEST_F(ViewerBusTest, RefusesASessionWhileADialogIsOpen) {
    viewer::RecordDoc doc(*m_program, m_prompter);
    ASSERT_TRUE(doc.open(root(), QStringLiteral("Ann Lee")));
    viewer::MainFrame frame(doc, m_titles);
    frame.show();
    QDialog dialog(&frame);
    dialog.setModal(true);
    dialog.setWindowTitle(frame.windowTitle());
    dialog.show();
    QApplication::processEvents();
    EXPECT_FALSE(frame.popupOpen());
    dialog.setWindowTitle(QStringLiteral("Search"));
    EXPECT_TRUE(frame.popupOpen());

    m_prompter.answer(platform::ui::Button::Ok);
    notify(WM_SYNC_STARTING);
    EXPECT_EQ(m_received, (QStringList{QStringLiteral("bar <- 2024"), QStringLiteral("bar <- 2025"),
                                       QStringLiteral("Pivane <- 2034")}));
    // The box comes once Pivane has its answer.
    EXPECT_TRUE(m_prompter.asked().empty());
    for (int i = 0; i < 3000 && m_prompter.asked().empty(); ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(m_prompter.asked().size(), 1u);
    EXPECT_EQ(m_prompter.asked().front().text, viewer::texts::kSyncRefusal);
    EXPECT_TRUE(frame.isEnabled());
    EXPECT_FALSE(frame.windowState() & Qt::WindowMinimized);
}

// The box that refused a session is the viewer's own notice, not an edit:
// left open on its own it keeps no session out, and over an edit the edit
// still refuses.
TEST_F(ViewerBusTest, TheRefusalBoxAloneIsNoPopup) {
    viewer::RecordDoc doc(*m_program, m_prompter);
    ASSERT_TRUE(doc.open(root(), QStringLiteral("Ann Lee")));
    viewer::MainFrame frame(doc, m_titles);
    frame.show();
    QDialog notice(&frame);
    notice.setObjectName(SessionParticipant::kRefusalNotice);
    notice.setWindowTitle(viewer::texts::kError);
    notice.setModal(true);
    notice.show();
    QDialog edit(&frame);
    edit.setWindowTitle(QStringLiteral("Edit Anniversaries"));
    edit.setModal(true);
    edit.show();
    notice.raise();
    QApplication::processEvents();
    EXPECT_TRUE(frame.popupOpen());
    edit.hide();
    EXPECT_FALSE(frame.popupOpen());

    notify(WM_SYNC_STARTING);
    EXPECT_FALSE(frame.isEnabled());
    EXPECT_EQ(m_received, QStringList{QStringLiteral("bar <- 2024")});
    notify(WM_SYNC_FINISHED);
    EXPECT_TRUE(frame.isEnabled());
}

// Pivane ends in the middle of a session (killed, crashed): its window leaves
// the bus and the viewer comes back by itself and shows the records as they are.
TEST_F(ViewerBusTest, PivaneGoneWithoutTheEndEnablesTheViewer) {
    viewer::RecordDoc doc(*m_program, m_prompter);
    ASSERT_TRUE(doc.open(root(), QStringLiteral("Ann Lee")));
    m_program->setYear(2001);
    viewer::MainFrame frame(doc, m_titles);
    frame.show();
    notify(WM_SYNC_STARTING);
    ASSERT_FALSE(frame.isEnabled());
    addAnniversary(20, QStringLiteral("Stored before Pivane died"), QDate(2001, 3, 3));

    m_pivane.reset();
    for (int i = 0; i < 6000 && !frame.isEnabled(); ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(frame.isEnabled());
    EXPECT_EQ(frame.statusBar()->currentMessage(), QStringLiteral("Ready"));
    EXPECT_EQ(frame.list().model()->rowCount(), 1);
}

// The handheld calls again and again while an edit is open: the refusal is
// said once, and not again once the user has closed the box and gone back
// to the edit, so nothing stands in the way of finishing it. The edit closed
// and opened anew is another one, and its refusal is said.
TEST_F(ViewerBusTest, ARefusalIsNotSaidAgainWhileItsEditStaysOpen) {
    viewer::RecordDoc doc(*m_program, m_prompter);
    ASSERT_TRUE(doc.open(root(), QStringLiteral("Ann Lee")));
    viewer::MainFrame frame(doc, m_titles);
    frame.show();
    QDialog edit(&frame);
    edit.setWindowTitle(QStringLiteral("Edit Anniversaries"));
    edit.setModal(true);
    edit.show();
    QApplication::processEvents();

    // The scripted box returns at once: the user closed it.
    const auto calls = [&](int times) {
        for (int i = 0; i < times; ++i) {
            notify(WM_SYNC_STARTING);
            for (int j = 0; j < 20; ++j)
                QApplication::processEvents();
        }
        return m_prompter.asked().size();
    };
    m_prompter.answer(platform::ui::Button::Ok);
    EXPECT_EQ(calls(5), 1u);
    EXPECT_EQ(m_received.count(QStringLiteral("Pivane <- 2034")), 5) << "each call is refused";

    edit.hide();
    edit.show();
    QApplication::processEvents();
    m_prompter.answer(platform::ui::Button::Ok);
    EXPECT_EQ(calls(3), 2u);
    EXPECT_EQ(m_received.count(QStringLiteral("Pivane <- 2034")), 8);
    EXPECT_TRUE(frame.isEnabled());
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
