// What Chorebook's windows show: the list's columns in their order under the
// program's title, Purge on Ctrl+U, the refusal it gives the launch bar, the
// edit dialog's enabling and save, and printing through its layout.

#include "viewers/chorebook/ui/ChorebookWindow.h"

#include "ChorebookFixture.h"
#include "platform/files/Files.h"
#include "platform/report/ReportDocument.h"
#include "platform/report/ReportLayout.h"
#include "platform/report/ReportRunner.h"
#include "viewers/chorebook/ui/EditToDoDlg.h"
#include "viewers/common/Handshake.h"
#include "viewers/common/PrintFlow.h"
#include "viewers/common/ui/MainFrame.h"

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QHeaderView>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

using namespace chorebooktest;
namespace ui = platform::ui;

namespace {

// Keeps a copy of each job and starts nothing, so a test can read the layout file, database file
// and formula after printRecords has returned. The tests here expect Printed from a run that
// returns 0.
class FakeRunner : public platform::report::ReportRunner {
public:
    int run(const platform::report::ReportJob& job) override {
        jobs.push_back(job);
        return 0;
    }
    std::vector<platform::report::ReportJob> jobs;
};

// A window every handshake finds, and a viewer with a popup open.
class Everywhere : public viewer::HandshakeBus {
public:
    bool exists(const QString&) override { return true; }
    void send(const QString& title, quint32) override { sent.append(title); }
    QStringList sent;
};

// Always reports one popup, which is what makes the handshake refuse. Both kinds of refusal go
// into the same list, and quits are only counted, so a test can check for exactly one refusal and
// no quit.
class PopupOpen : public viewer::HandshakeHost {
public:
    QList<quint64> popups() const override { return {1}; }
    void setEnabled(bool) override {}
    void minimise() override {}
    void reload() override {}
    void showRefusal(const QString& text) override { refusals.append(text); }
    void showSyncRefusal(const QString& text) override { refusals.append(text); }
    void quit(int) override { ++quits; }
    QStringList refusals;
    int quits = 0;
};

TEST_F(ChorebookTest, TheWindowShowsTheToDoList) {
    addToDo(100, QStringLiteral("Renew the passport"), 2, 0);
    viewer::RecordDoc& doc = openBook();
    viewer::MainFrame frame(doc);
    // The pointer is not kept: what the window sets up is read back through the frame.
    new chorebook::ChorebookWindow(frame, doc, m_book, {});
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("Kavri Desktop - To Do List"));
    const QHeaderView* header = frame.listView()->horizontalHeader();
    QStringList shown;
    // The header is walked by screen position, and logicalIndex turns each position into the
    // model's column. The two orders differ: Completed is shown first, but its text is the last of
    // the model's five, so position 0 reads column 4.
    for (int visual = 0; visual < header->count(); ++visual)
        shown.append(frame.listView()
                         ->model()
                         ->headerData(header->logicalIndex(visual), Qt::Horizontal)
                         .toString());
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Completed"), QStringLiteral("Date"),
                                  QStringLiteral("Content"), QStringLiteral("Status"),
                                  QStringLiteral("Priority")}));
    QAction* purge = frame.ownAction(QStringLiteral("purge"));
    ASSERT_NE(purge, nullptr);
    EXPECT_EQ(purge->shortcut(), QKeySequence(QStringLiteral("Ctrl+U")));
    EXPECT_EQ(purge->text(), QStringLiteral("P&urge"));

    // The title has to follow the view on the same frame, without a new window being made.
    frame.list().toggleArchiveView();
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("Kavri Desktop - To Do List (Archive)"));

    // The launch bar's close request with a popup open gets Chorebook's words.
    PopupOpen host;
    Everywhere bus;
    // The refusal words come from the program's descriptor, so the handshake itself needs to know
    // nothing of Chorebook.
    viewer::Handshake handshake(host, bus, m_book.descriptor().launchRefusalText);
    handshake.handle(platform::bus::WM_CLOSE_FOR_LAUNCH);
    EXPECT_EQ(host.refusals,
              QStringList{QStringLiteral(
                  "ERROR: Please close any popup before opening another application.")});
    EXPECT_EQ(host.quits, 0);
}

// Drives a new to-do through the dialog without showing it: each click must update the enabling at
// once, and accept() is called directly, with savedId() telling what was stored.
TEST_F(ChorebookTest, TheEditDialogEnablesAndSaves) {
    viewer::RecordDoc& doc = openBook();
    int recordings = 0;
    // The voice dialog records into the sample it is given (in the current
    // folder, TodoVox) and saves.
    chorebook::EditToDoDlg dialog(doc, m_book, true, 0,
                                  [&](int, const QString&, QString* sample, QString*, int) {
                                      ++recordings;
                                      // The file closes when the lambda returns, so its bytes are
                                      // on disk before accept() looks for the sample. It must not
                                      // stay empty, since a voice alarm with an empty sample is
                                      // refused.
                                      QFile out(*sample);
                                      EXPECT_TRUE(out.open(QIODevice::WriteOnly));
                                      out.write("recorded");
                                      // 1 reports a finished recording; 0 would bring up the
                                      // message that the voice cannot be generated.
                                      return 1;
                                  });
    EXPECT_FALSE(dialog.recordButton()->isEnabled());
    EXPECT_FALSE(dialog.voiceAlarm()->isEnabled());
    EXPECT_FALSE(dialog.alarmPicker()->isEnabled());
    EXPECT_TRUE(dialog.duePicker()->isEnabled());
    dialog.alarmOn()->click();
    EXPECT_TRUE(dialog.voiceAlarm()->isEnabled());
    EXPECT_TRUE(dialog.alarmPicker()->isEnabled());
    EXPECT_FALSE(dialog.recordButton()->isEnabled()); // a tone alarm
    dialog.voiceAlarm()->click();
    EXPECT_TRUE(dialog.recordButton()->isEnabled());
    // Recording has to come before accept(): a voice alarm without its sample is refused, and no
    // to-do would get an id.
    dialog.recordButton()->click();
    EXPECT_EQ(recordings, 1);
    dialog.withoutDueDate()->click();
    EXPECT_TRUE(dialog.duePicker()->isEnabled());
    dialog.accept();
    // Ids count down: the to-do counter stands at 5000, so the first new to-do is 4999. The voice
    // counter goes from 0x3FFFFFFF to 0x3FFFFFFE in the same way.
    ASSERT_EQ(dialog.savedId(), 4999);
    const QVariantMap row = toDo(4999);
    EXPECT_EQ(row.value("ToDoDate").toString(), QStringLiteral("(null)"));
    EXPECT_EQ(row.value("AlarmStatus").toString(), QStringLiteral("2"));
    EXPECT_EQ(voiceRows(0x3FFFFFFE), 1);
}

// A click in the Completed cell ticks the to-do done; a double click there
// opens "Edit To Do" as a double click anywhere does, and leaves the to-do as
// it was. The clicks go through the window system as a user's do.
TEST_F(ChorebookTest, ADoubleClickOnTheCompletedCellOpensEdit) {
    addToDo(100, QStringLiteral("Renew the passport"));
    viewer::RecordDoc& doc = openBook();
    viewer::MainFrame frame(doc);
    new chorebook::ChorebookWindow(frame, doc, m_book, {});
    frame.resize(900, 600);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    QTableView* view = frame.listView();
    // The cell's rectangle is in viewport coordinates, but the clicks go to the frame's window, so
    // the point is mapped to the frame. It is taken after the frame is exposed, when the layout
    // has its final size.
    const QPoint cell = view->viewport()->mapTo(
        &frame,
        view->visualRect(view->model()->index(0, chorebook::ChorebookProgram::Completed)).center());
    // Completed alone would not show a to-do ticked and unticked again, as it ends at 0 both
    // times. Each toggle also writes ModifyDate, so comparing that catches it.
    const QString stored = toDo(100).value("ModifyDate").toString();

    QStringList opened;
    QTimer closer;
    // The edit dialog is modal and runs its own event loop, so the test cannot go on until
    // something closes it. The timer still fires inside that loop, notes the caption and rejects
    // the dialog, which saves nothing.
    QObject::connect(&closer, &QTimer::timeout, [&opened] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            opened.append(dialog->windowTitle());
            dialog->reject();
        }
    });
    closer.start(20);
    QTest::mouseDClick(frame.windowHandle(), Qt::LeftButton, {}, cell);
    // Longer than the double-click time, so a click held back would have run.
    QTest::qWait(QApplication::doubleClickInterval() * 3);
    EXPECT_EQ(opened, QStringList{chorebook::kEditCaption});
    EXPECT_EQ(toDo(100).value("Completed").toString(), QStringLiteral("0"));
    EXPECT_EQ(toDo(100).value("ModifyDate").toString(), stored);

    // One click ticks it done, once.
    QTest::mouseClick(frame.windowHandle(), Qt::LeftButton, {}, cell,
                      QApplication::doubleClickInterval() * 2);
    // The tick may come only after the double-click time has passed, so it is polled for. The 20
    // seconds are only an upper limit; the wait ends as soon as the row changes.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return toDo(100).value("Completed").toString() == QStringLiteral("1"); }, 20000));
    // Waits on so that a second toggle, which would set Completed back to 0, has time to show.
    QTest::qWait(QApplication::doubleClickInterval() * 3);
    EXPECT_EQ(toDo(100).value("Completed").toString(), QStringLiteral("1"));
    EXPECT_EQ(opened.size(), 1);
}

// "Edit To Do" fits a screen of 800 by 600 with every control in it.
TEST_F(ChorebookTest, TheEditDialogFitsASmallScreen) {
    viewer::RecordDoc& doc = openBook();
    chorebook::EditToDoDlg dialog(doc, m_book, true, 0, {});
    // The hint is the least size the layout allows; the checks on width and height below cover the
    // size the dialog actually has.
    const QSize least = dialog.minimumSizeHint();
    EXPECT_LE(least.width(), 800);
    EXPECT_LE(least.height(), 560);
    EXPECT_LE(dialog.width(), 800);
    EXPECT_LE(dialog.height(), 560);
}

TEST_F(ChorebookTest, PrintsThroughItsLayout) {
    addToDo(100, QStringLiteral("Renew the passport"), 0, 0, QDate());
    addToDo(101, QStringLiteral("Water the plants"), 1, 0, QDate(2001, 3, 5));
    setSetting("DATEFORMAT", "1");
    viewer::RecordDoc& doc = openBook();
    doc.setCurrRecord(101);
    FakeRunner runner;
    // The answer is set up before printRecords asks. Choice 1 prints the current record only, here
    // 101, and choice 0 prints all.
    m_prompter.choose(1, ui::Button::Ok);
    ASSERT_EQ(viewer::printRecords(doc, runner, platform::report::Destination::Window,
                                   viewertest::templateFolder()),
              viewer::PrintOutcome::Printed);
    ASSERT_EQ(runner.jobs.size(), 1u);
    EXPECT_TRUE(runner.jobs[0].layoutFile.endsWith(QStringLiteral("Chorebook.rpt")));
    const platform::report::LayoutResult layout = platform::report::parseLayout(
        QString::fromUtf8(platform::files::readFile(runner.jobs[0].layoutFile).value_or("")));
    ASSERT_TRUE(layout.layout) << layout.error.toStdString();
    EXPECT_EQ(layout.layout->table, QStringLiteral("ToDo"));
    EXPECT_EQ(runner.jobs[0].formula, QStringLiteral("{ToDo.RecordID} = 101"));
    // The texts are written into the table's own rows, where the layout can read them. With
    // DATEFORMAT 1 the day comes first, so 5 March 2001 becomes 05/03/01.
    EXPECT_EQ(toDo(101).value("strToDoDate").toString(), QStringLiteral("05/03/01"));
    EXPECT_EQ(toDo(101).value("strAlarmDate").toString(), QStringLiteral("09/03/01"));
    // To-do 100 gets its texts too, although the formula selects only 101. Its missing due date is
    // written as an empty text, while the alarm text is never written and stays null.
    EXPECT_EQ(toDo(100).value("strToDoDate").toString(), QString());
    EXPECT_EQ(toDo(100).value("strAlarmDate").toString(), QStringLiteral("(null)"));
}

// "Prints all records." prints the to-dos of the database on show, and none
// of the handheld's to-do categories that share their table.
TEST_F(ChorebookTest, AllRecordsAreTheToDosWithoutTheCategoryRows) {
    addToDo(100, QStringLiteral("Renew the passport"));
    addToDo(0, QStringLiteral("Id naught is a to-do too"));
    // With the top bit set, the id is negative as a qint32: 0x80000001 becomes -2147483647. To-dos
    // have ids from 0 up, so the sign tells the two kinds of row apart.
    addToDo(static_cast<qint32>(0x80000001u), QStringLiteral("Work"));
    addToDo(static_cast<qint32>(0x80000002u), QStringLiteral("Home"));
    addToDo(200, QStringLiteral("Archived"), 0, 0, QDate(2001, 3, 10), "1/Archive.mdb");
    viewer::RecordDoc& doc = openBook();
    FakeRunner runner;
    m_prompter.choose(0, ui::Button::Ok);
    ASSERT_EQ(viewer::printRecords(doc, runner, platform::report::Destination::Window,
                                   viewertest::templateFolder()),
              viewer::PrintOutcome::Printed);
    ASSERT_EQ(runner.jobs.size(), 1u);
    const platform::report::LayoutResult layout = platform::report::parseLayout(
        QString::fromUtf8(platform::files::readFile(runner.jobs[0].layoutFile).value_or("")));
    ASSERT_TRUE(layout.layout) << layout.error.toStdString();
    // Runs the job's own formula against its database, so the test checks which rows come out and
    // not how the formula is worded.
    const platform::report::BuiltReport report = platform::report::buildReport(
        *layout.layout, runner.jobs[0].databaseFile, runner.jobs[0].formula);
    ASSERT_TRUE(report.error.isEmpty()) << report.error.toStdString();
    // Of the five rows added, two are categories and one is in the archive, which leaves 100 and
    // 0.
    EXPECT_EQ(report.rowCount, 2);
}

} // namespace

int main(int argc, char** argv) {
    // Qt reads this variable when the application object is made, so it must be set first. A
    // platform already chosen in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Widgets need the application object, so it is made before the tests run and outlives them
    // all.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
