// Talknote's list: the Date column in the handheld's date and time formats,
// the four orders and how header clicks move between them, printing with
// the recording date and search over the titles.

#include "TalknoteFixture.h"
#include "platform/report/ReportRunner.h"
#include "viewers/common/PrintFlow.h"
#include "viewers/common/RecordList.h"
#include "viewers/common/RecordSearch.h"
#include "viewers/common/ViewerTexts.h"

using namespace talknotetest;
namespace ui = platform::ui;
namespace report = platform::report;

namespace {

// The expected texts show the rules: date format 0 is year first, 1 is day first and 2 is month
// first, each with a two-digit year, and the time follows after a space. Time format 0 gives a
// 12-hour clock in which midnight and noon both read 12:00, told apart by AM and PM; 1 and 5 give
// the 24-hour clock.
TEST(TalknoteListDate, FollowsTheDateAndTimeFormats) {
    const QDate day(2001, 3, 6);
    const QTime midnight(0, 0);
    const QTime noon(12, 0);
    const QTime afternoon(13, 5);
    // Taken from the viewers' own formatter instead of being spelled out, so the table holds
    // whatever text that formatter gives for format 7. The rows for 7 and -1 expect it without a
    // time, whichever time format is set.
    const QString shortDate = viewer::formatViewerDate(QDateTime(day, noon), 7);
    const struct {
        int dateFormat;
        int timeFormat;
        QTime time;
        QString text;
    } cases[] = {
        {0, 0, midnight, "01/03/06 12:00 AM"},
        {0, 0, noon, "01/03/06 12:00 PM"},
        {0, 0, afternoon, "01/03/06 01:05 PM"},
        {0, 1, midnight, "01/03/06 00:00"},
        {0, 1, noon, "01/03/06 12:00"},
        {0, 1, afternoon, "01/03/06 13:05"},
        {1, 0, afternoon, "06/03/01 01:05 PM"},
        {1, 1, midnight, "06/03/01 00:00"},
        {1, 5, afternoon, "06/03/01 13:05"},
        {2, 0, midnight, "03/06/01 12:00 AM"},
        {2, 0, afternoon, "03/06/01 01:05 PM"},
        {2, 1, afternoon, "03/06/01 13:05"},
        {2, 1, noon, "03/06/01 12:00"},
        {7, 0, afternoon, shortDate},
        {7, 1, midnight, shortDate},
        {-1, 1, afternoon, shortDate},
    };
    for (const auto& c : cases)
        EXPECT_EQ(talknote::formatListDate(QDateTime(day, c.time), c.dateFormat, c.timeFormat),
                  c.text)
            << c.dateFormat << " " << c.timeFormat << " " << c.time.toString().toStdString();
    // Without this check the rows that expect shortDate could not prove that the time is left out.
    // An invalid date and time must then give an empty text, not a formatted default.
    EXPECT_FALSE(shortDate.contains(QLatin1Char(':')));
    EXPECT_EQ(talknote::formatListDate(QDateTime(), 0, 0), QString());
}

// The user and the 'Voice' bookkeeping row must each be the only one of
// their key.
TEST_F(TalknoteTest, OpeningNeedsExactlyOneVoiceRow) {
    // The fixture's database already has a 'Voice' row, so this insert makes two of them.
    execOn(file("1/AppDB.mdb"),
           QStringLiteral("insert into ApplicationDB (DatabaseName) values ('Voice')"));
    // The failed open shows two messages one after the other, and each needs its own answer queued
    // beforehand. The document is built here because openTalknote() expects the open to succeed.
    m_prompter.answer(ui::Button::Ok).answer(ui::Button::Ok);
    viewer::RecordDoc doc(m_talknote, m_prompter);
    EXPECT_FALSE(doc.open(root(), QStringLiteral("Ann Lee")));
    ASSERT_EQ(messages().size(), 2);
    EXPECT_EQ(messages().at(0),
              QStringLiteral("ERROR: Database corrupted! Please add a new user first."));
    EXPECT_EQ(messages().at(1), viewer::texts::kCannotFindDatabases);
}

// Keeps a copy of each print job for the test to look at and prints nothing. Its result 0 is what
// printRecords reports as Printed.
class FakeRunner : public report::ReportRunner {
public:
    int run(const report::ReportJob& job) override {
        jobs.push_back(job);
        return 0;
    }
    std::vector<report::ReportJob> jobs;
};

// Four memos chosen for their ties: 10 and 11 share a date, 11 and 12 share a title. With 12 two
// days earlier and 13 three days later, the dates run 4, 6, 6 and 9 March, so every order has a
// tie to settle. Memo 13 also has an apostrophe and a second line for the search. The memos are
// stored before the list is filled, as the fill reads them from the database.
class TalknoteListTest : public TalknoteTest {
protected:
    void SetUp() override {
        TalknoteTest::SetUp();
        const QDateTime at(QDate(2001, 3, 6), QTime(13, 5));
        addMemo(10, QStringLiteral("Birds"), at);
        addMemo(11, QStringLiteral("Apples"), at);
        addMemo(12, QStringLiteral("Apples"), at.addDays(-2));
        addMemo(13, QStringLiteral("It's raining\r\nbring the umbrella"), at.addDays(3));
        openTalknote();
        m_list = std::make_unique<viewer::RecordList>(*m_doc);
        m_list->initialFill();
    }
    // The record ids from the top row to the bottom one, which is the order the user sees.
    std::vector<qint32> ids() const {
        std::vector<qint32> out;
        for (int r = 0; r < m_list->model()->rowCount(); ++r)
            out.push_back(m_list->model()->rowAt(r).id);
        return out;
    }

    std::unique_ptr<viewer::RecordList> m_list;
};

// A fresh start shows the newest recording first (code 20); Date gives 2
// (oldest first), again 20; Title gives 1, again 10. Equal dates go by
// title, equal titles by date ascending.
TEST_F(TalknoteListTest, HeaderClicksMoveBetweenTheFourOrders) {
    EXPECT_EQ(m_doc->sortCode(), 20);
    // 13 is of 9 March and 12 of 4 March; 11 and 10 share 6 March, so "Apples" comes before
    // "Birds".
    EXPECT_EQ(ids(), (std::vector<qint32>{13, 11, 10, 12}));
    // The clicks build on each other, so their order matters: a second click on the same column
    // turns the order round, while a click on the other column starts ascending again, as the last
    // row shows. Ties do not turn round: code 10 still lists 12 before 11. Codes 1 and 2 happen to
    // give these memos the same order, so only the check of the sort code tells them apart.
    const struct {
        int column;
        int code;
        std::vector<qint32> order;
    } clicks[] = {
        {1, 2, {12, 11, 10, 13}},  {1, 20, {13, 11, 10, 12}}, {0, 1, {12, 11, 10, 13}},
        {0, 10, {13, 10, 12, 11}}, {1, 2, {12, 11, 10, 13}},
    };
    for (const auto& c : clicks) {
        EXPECT_TRUE(m_list->sortByColumn(c.column));
        EXPECT_EQ(m_doc->sortCode(), c.code);
        EXPECT_EQ(ids(), c.order) << c.code;
    }
}

// Talknote opens on its first row, the newest recording, whatever record
// was current when it last ran; that row becomes the current record.
TEST_F(TalknoteListTest, OpensOnTheNewestRecording) {
    // An older memo, an id that no memo has, and 0. Each round sets the value anew because the
    // round before left 13 in the bookkeeping row.
    for (const qint32 last : {12, 4711, 0}) {
        SCOPED_TRACE(last);
        m_doc->setCurrRecord(last);
        // A second list over the same document plays the part of a new start.
        viewer::RecordList list(*m_doc);
        list.initialFill();
        EXPECT_EQ(list.selectedRow(), 0);
        EXPECT_EQ(list.selectedId(), 13);
        EXPECT_EQ(voiceBookkeeping("CurrRecord"), 13);
    }
}

// The Date column reads the settings again at each refill, so a
// synchronisation's new clock shows with the next one.
TEST_F(TalknoteListTest, TheDateColumnFollowsTheSettingsAtEachRefill) {
    setSetting("DATEFORMAT", "2");
    setSetting("TIMEFORMAT", "0");
    // Memo 10 is of 13:05, so the two clocks give different texts for it. The refill also selects
    // it, which is how selectedRow() finds its row below.
    m_list->refill(10);
    EXPECT_EQ(m_list->model()->rowAt(m_list->selectedRow()).texts,
              (QStringList{QStringLiteral("Birds"), QStringLiteral("03/06/01 01:05 PM")}));
    setSetting("DATEFORMAT", "1");
    setSetting("TIMEFORMAT", "1");
    m_list->refill(10);
    EXPECT_EQ(m_list->model()->rowAt(m_list->selectedRow()).texts.at(1),
              QStringLiteral("06/03/01 13:05"));
}

// The report gets the recording date without a time, "Talknote.rpt", the
// database on show and the formula: empty for all, the record for one.
TEST_F(TalknoteListTest, PrintingWritesTheDateAndNamesTheDatabaseOnShow) {
    setSetting("DATEFORMAT", "2");
    m_list->refill(10);
    FakeRunner runner;
    // Choice 0 prints all the records, choice 1 further down only the selected one.
    m_prompter.choose(0);
    EXPECT_EQ(viewer::printRecords(*m_doc, runner, report::Destination::Printer, templateFolder()),
              viewer::PrintOutcome::Printed);
    // Both memos are looked at, since printing all must write each one's own date. ModifyDate must
    // stay as addMemo stored it: filling in the print date is not an edit of the memo.
    EXPECT_EQ(column(10, "strVoiceDate").toString(), QStringLiteral("03/06/01"));
    EXPECT_EQ(column(13, "strVoiceDate").toString(), QStringLiteral("03/09/01"));
    EXPECT_EQ(column(10, "ModifyDate").toDateTime(), QDateTime(QDate(2020, 1, 1), QTime(8, 0)));
    ASSERT_EQ(runner.jobs.size(), 1u);
    EXPECT_TRUE(runner.jobs[0].formula.isEmpty());
    EXPECT_TRUE(runner.jobs[0].layoutFile.endsWith(QStringLiteral("/Talknote.rpt")));
    EXPECT_TRUE(QFile::exists(runner.jobs[0].layoutFile));
    EXPECT_TRUE(runner.jobs[0].databaseFile.endsWith(QStringLiteral("/1/Current.mdb")));

    // The second half prints one archived memo with another date format. The refill before the
    // first print selected memo 10, so that is the one archived; after the switch of view it has
    // to be selected again for the formula to name it.
    setSetting("DATEFORMAT", "9");
    m_prompter.answer(ui::Button::Yes);
    m_list->archiveSelected();
    m_list->toggleArchiveView();
    m_list->refill(10);
    m_prompter.choose(1);
    EXPECT_EQ(viewer::printRecords(*m_doc, runner, report::Destination::Window, templateFolder()),
              viewer::PrintOutcome::Printed);
    ASSERT_EQ(runner.jobs.size(), 2u);
    EXPECT_EQ(runner.jobs[1].formula, QStringLiteral("{Voice.RecordID} = 10"));
    EXPECT_TRUE(runner.jobs[1].databaseFile.endsWith(QStringLiteral("/1/Archive.mdb")));
    EXPECT_EQ(runner.jobs[1].destination, report::Destination::Window);
    // The date is written into the database on show, here the archive, and in the new format.
    EXPECT_EQ(column(10, "strVoiceDate", "1/Archive.mdb").toString(),
              viewer::formatViewerDate(QDate(2001, 3, 6), 9));
}

// The search ignores case, as "it's" finds "It's raining", and takes the apostrophe as an ordinary
// character. A match in the second line, "umbrella", still lists the memo by its first line, cut
// before the CR LF. Two memos with the same title are two results.
TEST_F(TalknoteListTest, SearchFindsTitlesAndListsTheirFirstLine) {
    viewer::RecordSearch search(*m_doc);
    const auto quoted = search.search(QStringLiteral("it's"));
    ASSERT_TRUE(quoted.has_value());
    ASSERT_EQ(quoted->size(), 1u);
    EXPECT_EQ(quoted->at(0).text, QStringLiteral("It's raining"));
    EXPECT_EQ(quoted->at(0).id, 13);
    const auto secondLine = search.search(QStringLiteral("umbrella"));
    ASSERT_EQ(secondLine->size(), 1u);
    EXPECT_EQ(secondLine->at(0).text, QStringLiteral("It's raining"));
    const auto two = search.search(QStringLiteral("apple"));
    ASSERT_EQ(two->size(), 2u);
    // Finding nothing gives an empty list and also a message, which needs an answer.
    m_prompter.answer(ui::Button::Ok);
    EXPECT_TRUE(search.search(QStringLiteral("snow"))->empty());
    EXPECT_EQ(m_prompter.asked().back().text, viewer::texts::kNoRecordFound);
}

} // namespace
