// Memo's printing (layout, selection formula and data file for each choice
// and view; the picture beside the program for the run only; one real PDF)
// and its search (what the typed text matches, what a result shows, which
// database is searched).

#include "MemoFixture.h"
#include "platform/report/QtReportRunner.h"
#include "sync/records/picture/Bmp.h"
#include "viewers/common/PrintFlow.h"
#include "viewers/common/RecordList.h"
#include "viewers/common/RecordSearch.h"

#include <QApplication>
#include <QFileInfo>

using namespace viewertest;
namespace ui = platform::ui;
namespace report = platform::report;

namespace {

class MemoPrintTest : public MemoTest {
protected:
    // Stands in for the report engine: it keeps each job for the test to inspect and returns 0,
    // which printRecords reports as Printed.
    struct Runner : report::ReportRunner {
        int run(const report::ReportJob& job) override {
            jobs.push_back(job);
            // The picture has to be read inside the run, because it is gone again once
            // printRecords returns. A file that cannot be opened counts as no picture.
            QFile picture(QDir(job.pictureFolder).filePath(QStringLiteral("Memo.bmp")));
            pictureDuringRun = picture.open(QIODevice::ReadOnly) ? picture.readAll() : QByteArray();
            return 0;
        }
        std::vector<report::ReportJob> jobs;
        QByteArray pictureDuringRun;
    };
    void SetUp() override {
        MemoTest::SetUp();
        // Both databases hold the same two ids, so a formula alone does not tell which was
        // printed; the test also compares the job's database file. Memo 12 is in category 3 with a
        // picture, memo 13 is unfiled without one.
        for (const char* db : {"1/Current.mdb", "1/Archive.mdb"}) {
            addMemo(12, QStringLiteral("pictured"), 3, QStringLiteral("0000000c.skt"), db);
            addMemo(13, QStringLiteral("plain"), 0, QString(), db);
        }
        writePicture(QStringLiteral("0000000c.skt"), "BM-picture");
    }
};

TEST_F(MemoPrintTest, FormulaDataFileAndPicture) {
    struct Case {
        const char* name;
        bool archive;
        qint32 category; // on show
        int choice;      // 0 all records, 1 highlighted
        const char* layout;
        QString formula;
        QByteArray picture;
    };
    // The highlighted cases get their record from the category on show: category 3 lists only memo
    // 12, so its id and picture are expected, while category 0 lists only memo 13, which has no
    // picture. Category 0 is a real filter here; only -1 leaves the category out of the formula.
    const Case cases[] = {
        {"AllCurrent", false, -1, 0, "Memo.rpt", QStringLiteral("{Memo.RecordID} > 0"), {}},
        {"OneCategoryCurrent",
         false,
         3,
         0,
         "Memo.rpt",
         QStringLiteral("{Memo.RecordID} > 0 AND {Memo.Category} = 3"),
         {}},
        {"HighlightedCurrent", false, 3, 1, "Memo1.rpt", QStringLiteral("{Memo.RecordID} = 12"),
         "BM-picture"},
        {"AllArchive", true, -1, 0, "Memo.rpt", QStringLiteral("{Memo.RecordID} > 0"), {}},
        {"OneCategoryArchive",
         true,
         0,
         0,
         "Memo.rpt",
         QStringLiteral("{Memo.RecordID} > 0 AND {Memo.Category} = 0"),
         {}},
        {"HighlightedArchive", true, 0, 1, "Memo1.rpt", QStringLiteral("{Memo.RecordID} = 13"), {}},
    };
    setSetting("DATEFORMAT", "1");
    viewer::RecordDoc& doc = openMemo();
    viewer::RecordList list(doc);
    Runner runner;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One document serves all cases, so the view is switched only where it differs from the
        // last case. The category is set after the switch, so that the case's own value is the one
        // in force.
        if (doc.isArchive() != c.archive)
            doc.setArchiveView(c.archive);
        doc.setCurrCat(c.category);
        // No memo has id 0, so the list selects its first row, which is what the highlighted cases
        // print.
        list.refill(0);
        // The answer is queued before printing, since printRecords asks for the choice while it
        // runs.
        m_prompter.choose(c.choice, ui::Button::Ok);
        ASSERT_EQ(viewer::printRecords(doc, runner, report::Destination::Printer, templateFolder()),
                  viewer::PrintOutcome::Printed);
        const report::ReportJob& job = runner.jobs.back();
        EXPECT_EQ(QFileInfo(job.layoutFile).fileName(), QString::fromLatin1(c.layout));
        EXPECT_EQ(job.formula, c.formula);
        EXPECT_EQ(QFileInfo(job.databaseFile).fileName(),
                  c.archive ? QStringLiteral("Archive.mdb") : QStringLiteral("Current.mdb"));
        EXPECT_EQ(runner.pictureDuringRun, c.picture);
        EXPECT_FALSE(QFile::exists(file("Memo.bmp")));
        // addMemo leaves strMemoDate out, so the text found here was written by the program. Rows
        // persist between cases, so in a later case of the same view it may stem from an earlier
        // print.
        EXPECT_EQ(memo(12, "strMemoDate", c.archive ? "1/Archive.mdb" : "1/Current.mdb").toString(),
                  QStringLiteral("03/03/01"));
    }
    EXPECT_EQ(pictureBytes(QStringLiteral("0000000c.skt")), QByteArray("BM-picture"));
}

// The real runner with the installed one-record layout: one PDF page with
// the memo's text, date and picture; the picture is gone afterwards.
TEST_F(MemoPrintTest, RendersARealPdfWithThePicture) {
    // The real runner has to decode the picture, so this test replaces the placeholder bytes from
    // SetUp with a genuine bitmap.
    picture::Picture drawing = picture::Picture::blankSketch();
    drawing.fillRect(QRect(10, 10, 40, 30), picture::kBlack);
    writePicture(QStringLiteral("0000000c.skt"),
                 picture::EncodeBmp(drawing, picture::BmpForm::Padded));
    viewer::RecordDoc& doc = openMemo();
    viewer::RecordList list(doc);
    doc.setCurrCat(-1);
    // All memos are listed and memo 12 is selected by id, so leaving out "plain" depends on the
    // highlighted choice and not on the category.
    list.refill(12);
    report::QtReportRunner runner;
    const QString pdf = file("out.pdf");
    runner.setPdfOutput(pdf);
    m_prompter.choose(1, ui::Button::Ok);
    ASSERT_EQ(viewer::printRecords(doc, runner, report::Destination::Printer, templateFolder()),
              viewer::PrintOutcome::Printed)
        << runner.lastError().toStdString();
    QFile out(pdf);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    const QByteArray bytes = out.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF-"));
    // The character after "/Page" is part of each pattern, so that the page tree's "/Type /Pages"
    // is not counted as a page.
    EXPECT_EQ(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") +
                  bytes.count("/Type /Page "),
              1);
    EXPECT_GE(bytes.count("/Subtype /Image"), 1);
    EXPECT_TRUE(runner.lastRenderedText().contains(QLatin1String("pictured")));
    EXPECT_FALSE(runner.lastRenderedText().contains(QLatin1String("plain")));
    EXPECT_FALSE(QFile::exists(file("Memo.bmp")));
}

class MemoSearchTest : public MemoTest {};

TEST_F(MemoSearchTest, WhatTheTypedTextFinds) {
    addMemo(1, QStringLiteral("Mother's birthday\r\nbuy flowers"), 2);
    addMemo(2, QStringLiteral("Buy MILK"), 0);
    addMemo(3, QStringLiteral("\r\nstarts with a break"), 0);
    addMemo(4, QStringLiteral("100% sure"), 0);
    addMemo(5, QStringLiteral("archived milk"), 0, QString(), "1/Archive.mdb");
    // Category 2 is on show, yet most of the expected memos are unfiled: the search does not stop
    // at the category on show.
    setMemoBookkeeping("CurrCat", 2);
    viewer::RecordDoc& doc = openMemo();
    viewer::RecordSearch search(doc);
    struct Case {
        const char* typed;
        std::vector<std::pair<QString, qint32>> found; // first line, id, by text
    };
    // Case is ignored, "?" stands for one character and "*" for a run that may cross a line break.
    // A result shows the memo's first line even when the match is further down, so memo 3, which
    // starts with a break, shows an empty text. "milk" must not bring up memo 5, which is in the
    // archive.
    const Case cases[] = {
        {"Mother's", {{QStringLiteral("Mother's birthday"), 1}}},
        {"milk", {{QStringLiteral("Buy MILK"), 2}}},
        {"M?LK", {{QStringLiteral("Buy MILK"), 2}}},
        {"buy*flowers", {{QStringLiteral("Mother's birthday"), 1}}},
        {"break", {{QString(), 3}}},
        {"100%", {{QStringLiteral("100% sure"), 4}}},
        {"nothing here", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Only a search without a match shows a message, so only that case queues an OK. It still
        // returns a result, an empty list, unlike the empty typed text below, which returns none
        // at all.
        if (c.found.empty())
            m_prompter.answer(ui::Button::Ok);
        const auto results = search.search(QString::fromLatin1(c.typed));
        ASSERT_TRUE(results);
        std::vector<std::pair<QString, qint32>> found;
        for (const viewer::SearchResult& r : *results)
            found.emplace_back(r.text, r.id);
        EXPECT_EQ(found, c.found);
    }
    EXPECT_EQ(m_prompter.asked().back().text, QStringLiteral("ERROR: No record found."));
    EXPECT_FALSE(search.search(QString()));

    // The archive view searches the archive only.
    doc.setArchiveView(true);
    // The same search object follows the document's view: "milk" now finds memo 5 and no longer
    // memo 2.
    const auto archived = search.search(QStringLiteral("milk"));
    ASSERT_TRUE(archived);
    ASSERT_EQ(archived->size(), 1u);
    EXPECT_EQ(archived->front().id, 5);
}

} // namespace

int main(int argc, char** argv) {
    // The platform plugin is chosen when QApplication is constructed, so the variable must be set
    // before that. A value already in the environment wins, which lets the tests run on a real
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
