// Printing sketches: the date texts, the two layouts, and the picture
// "Sketch.bmp" that exists in the program folder only while a one-record
// report runs.

#include "SketchFixture.h"
#include "platform/files/Files.h"
#include "platform/report/ReportDocument.h"
#include "platform/report/ReportRunner.h"
#include "viewers/common/PrintFlow.h"

#include <QTextDocument>

using namespace sketchtest;
namespace ui = platform::ui;
namespace report = platform::report;

namespace {

// Keeps the job and what the program folder's Sketch.bmp held during the run.
class WatchingRunner : public report::ReportRunner {
public:
    explicit WatchingRunner(QString picture) : m_picture(std::move(picture)) {}
    // Reads the picture while the report runs, since printRecords takes it away again before it
    // returns and a test could no longer look. The job is copied because the reference need not
    // outlive the call.
    int run(const report::ReportJob& job) override {
        jobs.push_back(job);
        QFile in(m_picture);
        pictureDuringRun =
            in.open(QIODevice::ReadOnly) ? std::optional(in.readAll()) : std::nullopt;
        return result;
    }
    std::vector<report::ReportJob> jobs;
    // What the latest run saw: nullopt when the file could not be opened, an empty array when it
    // was there but empty. It is nullopt before a first run too, so check the jobs or the outcome
    // as well.
    std::optional<QByteArray> pictureDuringRun;
    // What run returns: with 0 printRecords reports Printed, with 1 it reports Failed.
    int result = 0;

private:
    QString m_picture;
};

class SketchPrintTest : public SketchTest {
protected:
    QString printPicture() const { return file("Sketch.bmp"); }
    // Queues the answer first, since printRecords asks while it runs. Choice 0 prints all records,
    // choice 1 the selected one. Call openSketch before this, as m_doc is dereferenced here.
    viewer::PrintOutcome print(int choice) {
        m_prompter.choose(choice, ui::Button::Ok);
        return viewer::printRecords(*m_doc, m_runner, report::Destination::Printer,
                                    templateFolder());
    }
    WatchingRunner m_runner{file("Sketch.bmp")};
};

TEST_F(SketchPrintTest, OneRecordInTheArchiveViewUsesArchiveMdbAndLeavesNoPicture) {
    addSketch(0x80, QStringLiteral("Old boat"), QStringLiteral("00000080.skt"), 0, "1/Archive.mdb");
    addSketch(0x81, QStringLiteral("Current"), QStringLiteral("00000081.skt"));
    // Left by an earlier run that never ended.
    write(printPicture(), "stale");
    openSketch();
    m_list->toggleArchiveView();
    // The archive view has to be on by now, because record 0x80 is in Archive.mdb and not in
    // Current.mdb.
    m_list->refill(0x80);

    ASSERT_EQ(print(1), viewer::PrintOutcome::Printed);

    ASSERT_EQ(m_runner.jobs.size(), 1U);
    const report::ReportJob& job = m_runner.jobs.front();
    EXPECT_EQ(QFileInfo(job.databaseFile).fileName(), QStringLiteral("Archive.mdb"));
    EXPECT_EQ(QFileInfo(job.layoutFile).fileName(), QStringLiteral("Sketch1.rpt"));
    // 0x80 is 128 in decimal, the form the formula uses.
    EXPECT_EQ(job.formula, QStringLiteral("{Sketch.RecordID} = 128"));
    // Equal bytes show that the stale file was replaced before the run, not merely removed after
    // it.
    EXPECT_EQ(m_runner.pictureDuringRun, read(pictureFile(QStringLiteral("00000080.skt"))));
    EXPECT_FALSE(QFile::exists(printPicture()));
    EXPECT_FALSE(column(0x80, "strSketchDate", "1/Archive.mdb").toString().isEmpty());
}

TEST_F(SketchPrintTest, ARecordWithoutItsPicturePrintsNoneAndLeavesNone) {
    for (const QString& stored : {QStringLiteral("00000082.skt"), QString()}) {
        SCOPED_TRACE(stored.toStdString());
        execOn(file("1/Current.mdb"), QStringLiteral("delete from Sketch"));
        addSketch(0x82, QStringLiteral("lost"), stored);
        // Takes away the file the first name refers to. In the second pass the name is empty and
        // there is nothing to remove.
        QFile::remove(pictureFile(QStringLiteral("00000082.skt")));
        write(printPicture(), "stale");
        m_runner.jobs.clear();
        openSketch();
        ASSERT_EQ(print(1), viewer::PrintOutcome::Printed);
        // The stale file must be gone before the run starts, or the report would show a picture
        // that is not this record's.
        EXPECT_EQ(m_runner.pictureDuringRun, std::nullopt);
        EXPECT_FALSE(QFile::exists(printPicture()));
        // Nothing is told about a picture that was never there.
        EXPECT_EQ(m_prompter.unanswered(), 0);
        m_list.reset();
        m_doc.reset();
    }
}

TEST_F(SketchPrintTest, AllRecordsUseTheirLayoutWithTheDatesInTheHandheldsFormat) {
    addSketch(0x83, QStringLiteral("One"), QStringLiteral("00000083.skt"));
    addSketch(0x84, QStringLiteral("Two"), QString(), 2);
    // Record 131 is 0x83. The fixed date gives a known text: with DATEFORMAT 2, 2020-03-25 becomes
    // 03/25/20.
    execOn(file("1/Current.mdb"),
           QStringLiteral(
               "update Sketch set ModifyDate = '2020-03-25 10:00:00' where RecordID = 131"));
    setSetting("DATEFORMAT", "2");
    openSketch();
    ASSERT_EQ(print(0), viewer::PrintOutcome::Printed);
    ASSERT_EQ(m_runner.jobs.size(), 1U);
    EXPECT_EQ(QFileInfo(m_runner.jobs.front().layoutFile).fileName(), QStringLiteral("Sketch.rpt"));
    EXPECT_EQ(QFileInfo(m_runner.jobs.front().databaseFile).fileName(),
              QStringLiteral("Current.mdb"));
    EXPECT_EQ(m_runner.jobs.front().formula, QStringLiteral("{Sketch.RecordID} >= 0"));
    EXPECT_EQ(m_runner.pictureDuringRun, std::nullopt);
    EXPECT_EQ(column(0x83, "strSketchDate").toString(), QStringLiteral("03/25/20"));
    EXPECT_EQ(column(0x84, "strSketchDate").toString(), QStringLiteral("01/01/20"));
}

// The category rows share the table; "all records" prints the sketches only.
TEST_F(SketchPrintTest, AllRecordsLeaveOutTheCategoryRows) {
    addSketch(0x86, QStringLiteral("Harbour"), QStringLiteral("00000086.skt"));
    // Zero is the lowest id that the formula's >= 0 lets through. Category rows stay below it:
    // category 1 has the id 0x80000001, which is negative as a signed number.
    addSketch(0, QStringLiteral("Id naught is a sketch too"), QString());
    addCategory(1, QStringLiteral("Drawings"), true);
    addCategory(2, QStringLiteral("Plans"));
    openSketch();
    ASSERT_EQ(print(0), viewer::PrintOutcome::Printed);
    ASSERT_EQ(m_runner.jobs.size(), 1U);
    const report::ReportJob& job = m_runner.jobs.front();
    // WatchingRunner prints nothing, so the report is built here from the recorded job, which puts
    // its formula to the real rows. A layout file that cannot be read becomes empty text for the
    // parser.
    const report::LayoutResult layout = report::parseLayout(
        QString::fromUtf8(platform::files::readFile(job.layoutFile).value_or("")));
    ASSERT_TRUE(layout.layout) << layout.error.toStdString();
    const report::BuiltReport built =
        report::buildReport(*layout.layout, job.databaseFile, job.formula);
    ASSERT_TRUE(built.error.isEmpty()) << built.error.toStdString();
    // Harbour and the sketch with id 0; the two category rows would make it 4.
    EXPECT_EQ(built.rowCount, 2);
    EXPECT_FALSE(built.document->toPlainText().contains(QStringLiteral("Drawings")));
}

TEST_F(SketchPrintTest, AFailedRunIsToldAndLeavesNoPicture) {
    addSketch(0x85, QStringLiteral("One"), QStringLiteral("00000085.skt"));
    openSketch();
    m_runner.result = 1;
    // Answers are used in the order they are queued: the first picks the selected record, the
    // second closes the error message.
    m_prompter.choose(1, ui::Button::Ok).answer(ui::Button::Ok);
    ASSERT_EQ(viewer::printRecords(*m_doc, m_runner, report::Destination::Window, templateFolder()),
              viewer::PrintOutcome::Failed);
    EXPECT_EQ(m_prompter.asked().back().text,
              QStringLiteral("ERROR: Cannot print on selected printer."));
    // The picture has to be there during the failed run, or its absence afterwards would say
    // nothing about the cleanup.
    EXPECT_TRUE(m_runner.pictureDuringRun.has_value());
    EXPECT_FALSE(QFile::exists(printPicture()));
}

} // namespace
