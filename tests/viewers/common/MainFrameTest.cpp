// What only the window shows: the column order, the pane toggles, and a row
// chosen in the view becoming the current record and the preview.

#include "viewers/common/ui/MainFrame.h"

#include "../ViewerFixture.h"
#include "tests/ScopedDesktop.h"
#include "platform/process/Process.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDeadlineTimer>
#include <QFile>
#include <QHeaderView>
#include <QLayout>
#include <QPushButton>
#include <QTableView>
#include <QTextEdit>
#include <QThread>

using namespace viewertest;

namespace {

// Drives a shown main window over a two-record anniversaries document and compares what its
// widgets show with what the document holds. The fixture stores the records first, then opens the
// document, then builds and shows the window, so each test starts with record 10 in row 0 and
// record 20 in row 1. Tests act through the view, the toggles or a triggered command, then read
// back the preview, the document or the prompts recorded by the scripted prompter. Work the window
// puts off, such as the calendar or an opener's failure, is reached by turning the event loop
// within a bound.
class MainFrameTest : public ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        addAnniversary(10, QStringLiteral("Bravo\r\nsecond line"), QDate(2001, 1, 1), true);
        addAnniversary(20, QStringLiteral("Alpha"), QDate(2001, 2, 1));
        openDoc();
        m_frame = std::make_unique<viewer::MainFrame>(*m_doc);
        m_frame->show();
    }
    std::unique_ptr<viewer::MainFrame> m_frame;
};

TEST_F(MainFrameTest, ShowsDateTitleStatusInThatOrder) {
    const QHeaderView* header = m_frame->listView()->horizontalHeader();
    QStringList shown;
    // Walks the columns by their place on screen and maps each to its model column, since the
    // header can show them in another order than the model's.
    for (int visual = 0; visual < header->count(); ++visual)
        shown.append(m_frame->listView()
                         ->model()
                         ->headerData(header->logicalIndex(visual), Qt::Horizontal)
                         .toString());
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Date"), QStringLiteral("Title"),
                                  QStringLiteral("Status")}));
    // Widths go by model column, not by place on screen: 0 is the title, although it is drawn
    // second.
    EXPECT_EQ(header->sectionSize(0), 350);
    EXPECT_EQ(header->sectionSize(1), 120);
    EXPECT_EQ(m_frame->windowTitle(), QStringLiteral("Kavri Desktop - Anniversaries"));
}

TEST_F(MainFrameTest, ChoosingARowMakesItCurrentAndPreviewsIt) {
    // Record 10 is previewed before anything is chosen, and its stored "\r\n" reads back as a
    // single "\n".
    EXPECT_EQ(m_frame->previewPane()->toPlainText(), QStringLiteral("Bravo\nsecond line"));
    QTableView* view = m_frame->listView();
    // Selects through the selection model, as a click would, so the window's own handling has to
    // carry row 1 to the document and the preview.
    view->selectionModel()->setCurrentIndex(view->model()->index(1, 0),
                                            QItemSelectionModel::ClearAndSelect |
                                                QItemSelectionModel::Rows);
    EXPECT_EQ(m_doc->currRecord(), 20);
    EXPECT_EQ(m_frame->previewPane()->toPlainText(), QStringLiteral("Alpha"));
}

TEST_F(MainFrameTest, PaneTogglesHideAndShow) {
    QWidget* preview = m_frame->previewPane();
    // isVisible() is true only while every parent is shown too, which is why the fixture shows the
    // window first.
    EXPECT_TRUE(preview->isVisible());
    m_frame->togglePreviewPane();
    EXPECT_FALSE(preview->isVisible());
    EXPECT_FALSE(m_doc->previewPaneVisible());
    m_frame->togglePreviewPane();
    EXPECT_TRUE(preview->isVisible());
    m_frame->toggleSidePane();
    EXPECT_FALSE(m_doc->sidePaneVisible());
}

// The side pane's calendar is built once the window has painted: a program
// that follows it is told then, its own controls stay above it, and it starts
// its weeks on the handheld's day.
TEST_F(MainFrameTest, TheCalendarComesAfterTheFirstPaint) {
    // Set before the window is built; the "1" is what makes the calendar start on Monday below.
    setSetting("STARTOFWEEK", "1");
    viewer::MainFrame frame(*m_doc);
    auto* control = new QPushButton(QStringLiteral("Filter"));
    frame.addSidePaneControl(control);
    QCalendarWidget* told = nullptr;
    QObject context;
    frame.onCalendar(&context, [&told](QCalendarWidget& calendar) { told = &calendar; });
    frame.resize(800, 600);
    // Paints the window into a pixmap without turning the event loop, so the calendar must still
    // be missing right after this paint.
    frame.grab();
    EXPECT_EQ(told, nullptr);
    EXPECT_TRUE(frame.findChildren<QCalendarWidget*>().isEmpty());
    // Stops as soon as the calendar is announced; the 100 turns keep a calendar that never comes
    // from hanging the test.
    for (int turn = 0; turn < 100 && told == nullptr; ++turn)
        QCoreApplication::processEvents();
    ASSERT_NE(told, nullptr);
    EXPECT_EQ(frame.calendar(), told);
    EXPECT_EQ(told->firstDayOfWeek(), Qt::Monday);
    const QLayout* pane = control->parentWidget()->layout();
    EXPECT_LT(pane->indexOf(control), pane->indexOf(told));
    // Asked for later, it is there at once.
    QCalendarWidget* later = nullptr;
    // No event loop turn follows, so the callback has to run inside this call.
    frame.onCalendar(&context, [&later](QCalendarWidget& calendar) { later = &calendar; });
    EXPECT_EQ(later, told);
}

} // namespace

int main(int argc, char** argv) {
    // A platform already chosen in the environment is kept. This must come before QApplication,
    // which loads the platform plugin as it is constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Also runs the tests defined below main: they register during static initialization, before
    // main starts.
    return RUN_ALL_TESTS();
}

namespace {

// A command that meets a database error the program did not foresee tells
// the user which file and why, and the program goes on (the error never
// leaves the command to end it).
TEST_F(MainFrameTest, ADatabaseErrorInACommandIsToldAndTheProgramGoesOn) {
    // Stands in for the record dialog and throws out of the New command, with the file set as the
    // database layer would name it.
    m_frame->setRecordEditor([](bool) {
        platform::db::DbError busy(platform::db::ErrorCode::Locked,
                                   QStringLiteral("Could not update; currently locked."));
        busy.setFile(QStringLiteral("/data/1/Current.mdb"));
        throw busy;
    });
    // Queued before the trigger, because the command asks its question while trigger() is still
    // running.
    m_prompter.answer(platform::ui::Button::Ok);
    m_frame->action(viewer::Command::New)->trigger();
    ASSERT_EQ(m_prompter.asked().size(), 1u);
    EXPECT_EQ(m_prompter.asked()[0].caption, viewer::texts::kError);
    // The text is built from the file and the Locked code; the error's own message does not appear
    // in it.
    EXPECT_EQ(m_prompter.asked()[0].text,
              QDir::toNativeSeparators(QStringLiteral("/data/1/Current.mdb")) +
                  QStringLiteral(": in use by another program."));
    EXPECT_EQ(m_frame->list().model()->rowCount(), 2);
}

// Help Topics says why the manual does not show: none in the program folder,
// nothing on the desktop for PDF files, or an opener that started and then
// found nothing that shows them (a program that claims PDFs and is not one).
TEST_F(MainFrameTest, HelpTopicsSaysWhatStopsTheManual) {
    const QString manual = QDir(m_doc->programFolder()).filePath(QStringLiteral("manual.pdf"));
    const QString bin = QDir(m_doc->programFolder()).filePath(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    {
        QFile opener(bin + QStringLiteral("/xdg-open"));
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
        opener.write("#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\n"
                     "exit 4\n");
        opener.close();
        // A newly written file is not executable, and without this bit the script could not be
        // started as a program.
        opener.setPermissions(opener.permissions() | QFileDevice::ExeOwner);
    }
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", bin.toLocal8Bit() + ':' + oldPath);
    const struct {
        const char* name;
        bool manual;
        bool pdfProgram;
        QString said;
    } cases[] = {
        {"no manual", false, true,
         QStringLiteral("ERROR: The manual manual.pdf is not in the program folder %1;")
             .arg(QDir::toNativeSeparators(m_doc->programFolder()))},
        {"nothing for PDF files", true, false,
         QStringLiteral("ERROR: The manual %1 cannot be shown: no program that shows files of "
                        "its type")
             .arg(QDir::toNativeSeparators(manual))},
        {"the opener gives up", true, true,
         QStringLiteral("ERROR: The manual %1 cannot be shown: the desktop's opener %2/xdg-open "
                        "could not open it")
             .arg(QDir::toNativeSeparators(manual), bin)},
    };
    // Each case sets up its own manual and desktop: the first removes the manual, the other two
    // write one, and only the third gets past both checks to the opener.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.manual) {
            QFile file(manual);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("%PDF-1.4\n%%EOF\n");
        } else {
            QFile::remove(manual);
        }
        // Lives for one pass of the loop, so a case's desktop entries do not reach the next.
        const kavritest::ScopedDesktop desktop(
            c.pdfProgram ? std::vector<std::pair<const char*, QString>>{{
                               "system/applications/display.desktop",
                               kavritest::ScopedDesktop::entry("application/pdf"),
                           }}
                         : std::vector<std::pair<const char*, QString>>{});
        // The prompter keeps the questions of earlier cases, so each case counts from here: the
        // second starts at 1 and must end at 2.
        const std::size_t asked = m_prompter.asked().size();
        m_prompter.answer(platform::ui::Button::Ok);
        m_frame->action(viewer::Command::HelpTopics)->trigger();
        const QDeadlineTimer deadline(60000);
        // Waits for both the message and the end of the opener, since in the third case the
        // message depends on how the process exits. Events must be processed meanwhile for that
        // exit to be noticed.
        while ((platform::process::openersRunning() || m_prompter.asked().size() == asked) &&
               !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(5);
        }
        ASSERT_EQ(m_prompter.asked().size(), asked + 1);
        EXPECT_EQ(m_prompter.asked().back().caption, viewer::texts::kError);
        // Only the beginning is compared, as the message may go on after the reason.
        EXPECT_TRUE(m_prompter.asked().back().text.startsWith(c.said))
            << m_prompter.asked().back().text.toStdString();
    }
    qputenv("PATH", oldPath);
}

} // namespace
