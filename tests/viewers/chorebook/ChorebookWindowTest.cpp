// What Chorebook's windows show: the list's columns in their order under the
// program's title, Purge on Ctrl+U, the refusal it gives the launch bar, the
// edit dialog's enabling and save, and printing through its layout.

#include "viewers/chorebook/ui/ChorebookWindow.h"

#include "ChorebookFixture.h"
#include "platform/files/Files.h"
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

using namespace chorebooktest;
namespace ui = platform::ui;

namespace {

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

class PopupOpen : public viewer::HandshakeHost {
public:
    bool popupOpen() const override { return true; }
    void setEnabled(bool) override {}
    void minimise() override {}
    void reload() override {}
    void showRefusal(const QString& text) override { refusals.append(text); }
    void quit(int) override { ++quits; }
    QStringList refusals;
    int quits = 0;
};

TEST_F(ChorebookTest, TheWindowShowsTheToDoList) {
    addToDo(100, QStringLiteral("Renew the passport"), 2, 0);
    viewer::RecordDoc& doc = openBook();
    viewer::MainFrame frame(doc);
    new chorebook::ChorebookWindow(frame, doc, m_book, {});
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("Kavri Desktop - To Do List"));
    const QHeaderView* header = frame.listView()->horizontalHeader();
    QStringList shown;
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

    frame.list().toggleArchiveView();
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("Kavri Desktop - To Do List (Archive)"));

    // The launch bar's close request with a popup open gets Chorebook's words.
    PopupOpen host;
    Everywhere bus;
    viewer::Handshake handshake(host, bus, m_book.descriptor().launchRefusalText);
    handshake.handle(platform::bus::WM_CLOSE_FOR_LAUNCH);
    EXPECT_EQ(host.refusals,
              QStringList{QStringLiteral(
                  "ERROR: Please close any popup before opening another application.")});
    EXPECT_EQ(host.quits, 0);
}

TEST_F(ChorebookTest, TheEditDialogEnablesAndSaves) {
    viewer::RecordDoc& doc = openBook();
    int recordings = 0;
    chorebook::EditToDoDlg dialog(doc, m_book, true, 0,
                                  [&](int, const QString&, QString*, QString*, int) {
                                      ++recordings;
                                      return 2;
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
    dialog.recordButton()->click();
    EXPECT_EQ(recordings, 1);
    dialog.withoutDueDate()->click();
    EXPECT_TRUE(dialog.duePicker()->isEnabled());
    dialog.accept();
    ASSERT_EQ(dialog.savedId(), 4999);
    const QVariantMap row = toDo(4999);
    EXPECT_EQ(row.value("ToDoDate").toString(), QStringLiteral("(null)"));
    EXPECT_EQ(row.value("AlarmStatus").toString(), QStringLiteral("2"));
    EXPECT_EQ(voiceRows(0x3FFFFFFE), 1);
}

TEST_F(ChorebookTest, PrintsThroughItsLayout) {
    addToDo(100, QStringLiteral("Renew the passport"), 0, 0, QDate());
    addToDo(101, QStringLiteral("Water the plants"), 1, 0, QDate(2001, 3, 5));
    setSetting("DATEFORMAT", "1");
    viewer::RecordDoc& doc = openBook();
    doc.setCurrRecord(101);
    FakeRunner runner;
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
    EXPECT_EQ(toDo(101).value("strToDoDate").toString(), QStringLiteral("05/03/01"));
    EXPECT_EQ(toDo(101).value("strAlarmDate").toString(), QStringLiteral("09/03/01"));
    EXPECT_EQ(toDo(100).value("strToDoDate").toString(), QString());
    EXPECT_EQ(toDo(100).value("strAlarmDate").toString(), QStringLiteral("(null)"));
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
