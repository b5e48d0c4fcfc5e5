// Print and Print Preview: the option asked, the date texts written into the
// list's rows before the run, and what the report component is given; one
// real run renders a PDF offscreen.

#include "viewers/common/PrintFlow.h"

#include "../ViewerFixture.h"
#include "platform/report/QtReportRunner.h"
#include "viewers/common/RecordList.h"

#include <QApplication>
#include <QFile>

using namespace viewertest;
namespace ui = platform::ui;
namespace report = platform::report;
namespace texts = viewer::texts;

namespace {

// Stands in for the report component: each job handed to it is copied into jobs in call order, so
// a test can inspect it after printRecords returns, and the preset result is given back as the
// run's return code. With the default 0 the flow ends as Printed; a test sets another value to see
// a failure.
class FakeRunner : public report::ReportRunner {
public:
    int run(const report::ReportJob& job) override {
        jobs.push_back(job);
        return result;
    }
    std::vector<report::ReportJob> jobs;
    int result = 0;
};

class PrintFlowTest : public ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        addAnniversary(10, QStringLiteral("Mother's birthday"), QDate(2001, 3, 5), true);
        addAnniversary(20, QStringLiteral("Quiet day"), QDate(2001, 7, 9), false);
        openDoc();
        m_list = std::make_unique<viewer::RecordList>(*m_doc);
        // Refilling with 20 puts the highlight on that record, which is why the highlighted option
        // yields a formula naming 20 unless a test selects another row.
        m_list->refill(20);
    }

    // The column name is spliced into the SQL because a placeholder can only stand for a value;
    // the id is bound. A NULL column and an empty text both come back as an empty string here.
    QString text(qint32 id, const char* column, const char* db = "1/Current.mdb") const {
        return scalarOn(file(db),
                        QStringLiteral("select %1 from Anniversary1 where RecordID = ?")
                            .arg(QLatin1String(column)),
                        {id})
            .toString();
    }
    // Keeps the QVariant unconverted, so a column that was never written (invalid) can be told
    // from one holding an empty text.
    QVariant raw(qint32 id, const char* column) const {
        return scalarOn(file("1/Current.mdb"),
                        QStringLiteral("select %1 from Anniversary1 where RecordID = ?")
                            .arg(QLatin1String(column)),
                        {id});
    }

    // The answer is queued before printRecords runs, because the option box is asked and answered
    // inside that call.
    viewer::PrintOutcome print(int choice,
                               report::Destination destination = report::Destination::Printer) {
        m_prompter.choose(choice, ui::Button::Ok);
        return viewer::printRecords(*m_doc, m_runner, destination, templateFolder());
    }

    FakeRunner m_runner;
    std::unique_ptr<viewer::RecordList> m_list;
};

TEST_F(PrintFlowTest, EachOptionGivesItsFormulaAndDatesFollowTheFormat) {
    // Record 10 falls on 5 March 2001 with its alarm a day earlier, so format 2 gives 03/05/01 and
    // 03/04/01, format 0 gives 01/03/05 and 01/03/04, and format 1 gives 05/03/01 and 04/03/01.
    // Choice 0 prints everything and so expects an empty formula.
    const struct {
        int choice;
        const char* dateFormat;
        report::Destination destination;
        QString formula;
        QString anniDate;
        QString alarmDate;
    } cases[] = {
        {0, "2", report::Destination::Printer, QString(), QStringLiteral("03/05/01"),
         QStringLiteral("03/04/01")},
        {1, "0", report::Destination::Window, QStringLiteral("{Anniversary1.RecordID} = 20"),
         QStringLiteral("01/03/05"), QStringLiteral("01/03/04")},
        {1, "1", report::Destination::Printer, QStringLiteral("{Anniversary1.RecordID} = 20"),
         QStringLiteral("05/03/01"), QStringLiteral("04/03/01")},
    };
    for (const auto& c : cases) {
        setSetting("DATEFORMAT", c.dateFormat);
        m_list->refill(20);
        // Asserted, not just expected: without a run, back() below would read an empty vector or
        // the previous pass's job.
        ASSERT_EQ(print(c.choice, c.destination), viewer::PrintOutcome::Printed);
        const report::ReportJob& job = m_runner.jobs.back();
        EXPECT_EQ(job.formula, c.formula);
        EXPECT_EQ(job.destination, c.destination);
        EXPECT_TRUE(job.layoutFile.endsWith(QStringLiteral("/Anniversaries.rpt")))
            << job.layoutFile.toStdString();
        EXPECT_EQ(QFileInfo(job.databaseFile).fileName(), QStringLiteral("Current.mdb"));
        EXPECT_EQ(text(10, "strAnniDate"), c.anniDate);
        EXPECT_EQ(text(10, "strAlarmDate"), c.alarmDate);
    }
    // The prompter keeps its requests across the passes, so front() is the option box of the first
    // one.
    const ui::PromptRequest& asked = m_prompter.asked().front();
    EXPECT_EQ(asked.caption, texts::kPrintOptionCaption);
    EXPECT_EQ(asked.choices, (QStringList{QStringLiteral("Prints all records in current year."),
                                          texts::kPrintHighlighted}));
}

// "Prints highlighted record." prints the record the user highlighted.
TEST_F(PrintFlowTest, HighlightedIsTheRowTheUserSelected) {
    // Row 0 is record 10, so the highlight leaves the 20 set during SetUp and the formula has to
    // follow it.
    m_list->selectRow(0);
    print(1);
    EXPECT_EQ(m_runner.jobs.back().formula, QStringLiteral("{Anniversary1.RecordID} = 10"));
}

TEST_F(PrintFlowTest, CancelWritesNothingAndRunsNothing) {
    m_prompter.answer(ui::Button::Cancel);
    EXPECT_EQ(
        viewer::printRecords(*m_doc, m_runner, report::Destination::Printer, templateFolder()),
        viewer::PrintOutcome::Cancelled);
    EXPECT_TRUE(m_runner.jobs.empty());
    // Checked through raw(), since text() would be empty whether or not the column had been
    // written.
    EXPECT_FALSE(raw(10, "strAnniDate").isValid());
}

TEST_F(PrintFlowTest, AnAlarmThatIsOffPrintsNoAlarmDate) {
    // Every row gets a leftover value first, so an empty result for record 20 shows that printing
    // clears the column instead of skipping it.
    execOn(file("1/Current.mdb"), QStringLiteral("update Anniversary1 set strAlarmDate = 'stale'"));
    print(0);
    EXPECT_EQ(text(20, "strAlarmDate"), QString());
    EXPECT_FALSE(text(20, "strAnniDate").isEmpty());
}

TEST_F(PrintFlowTest, TheArchiveViewPrintsTheArchive) {
    addAnniversary(30, QStringLiteral("Old"), QDate(1999, 1, 2), false, "1/Archive.mdb");
    m_list->toggleArchiveView();
    print(0);
    EXPECT_EQ(QFileInfo(m_runner.jobs.back().databaseFile).fileName(),
              QStringLiteral("Archive.mdb"));
    EXPECT_FALSE(text(30, "strAnniDate", "1/Archive.mdb").isEmpty());
}

TEST_F(PrintFlowTest, AFailedRunIsReported) {
    m_runner.result = 3;
    // Two answers are queued: the first picks the print option, the second closes the error
    // message that follows the nonzero result.
    m_prompter.choose(0, ui::Button::Ok).answer(ui::Button::Ok);
    EXPECT_EQ(
        viewer::printRecords(*m_doc, m_runner, report::Destination::Printer, templateFolder()),
        viewer::PrintOutcome::Failed);
    EXPECT_EQ(m_prompter.asked().back().text, texts::kCannotPrint);
    EXPECT_EQ(m_prompter.asked().back().caption, texts::kError);
}

// The real runner with the installed layout: a PDF whose text holds the records.
TEST_F(PrintFlowTest, RendersARealPdf) {
    // Set before printing, as the day-first dates expected in the rendered text depend on it: 9
    // July 2001 becomes 09/07/01.
    setSetting("DATEFORMAT", "1");
    report::QtReportRunner runner;
    const QString pdf = file("out.pdf");
    runner.setPdfOutput(pdf);
    m_prompter.choose(0, ui::Button::Ok);
    ASSERT_EQ(viewer::printRecords(*m_doc, runner, report::Destination::Printer, templateFolder()),
              viewer::PrintOutcome::Printed)
        << runner.lastError().toStdString();
    QFile out(pdf);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_TRUE(out.read(5).startsWith("%PDF-"));
    EXPECT_GT(out.size(), 1000);
    const QString rendered = runner.lastRenderedText();
    for (const char* expected :
         {"Mother's birthday", "05/03/01", "04/03/01", "Quiet day", "09/07/01"})
        EXPECT_TRUE(rendered.contains(QString::fromLatin1(expected))) << expected << " in\n"
                                                                      << rendered.toStdString();
}

} // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin while QApplication is constructed, so the variable has to be
    // set before that; a value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
