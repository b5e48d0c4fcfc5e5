// The list's rules without a window: sorting by column, which row is
// selected after each change, the copy buffer, and search.

#include "viewers/common/RecordList.h"

#include "../ViewerFixture.h"
#include "platform/db/Transaction.h"
#include "viewers/anniversaries/AnniversaryProjection.h"
#include "viewers/common/ListIndexes.h"
#include "viewers/common/ListOrderRead.h"
#include "viewers/common/RecordSearch.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace viewertest;
namespace ui = platform::ui;
namespace texts = viewer::texts;

namespace {

class RecordListTest : public ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        addAnniversary(10, QStringLiteral("Bravo"), QDate(2001, 1, 1));
        addAnniversary(20, QStringLiteral("Alpha"), QDate(2001, 2, 1), true);
        addAnniversary(30, QStringLiteral("Charlie"), QDate(2001, 3, 1));
        openDoc();
        m_list = std::make_unique<viewer::RecordList>(*m_doc);
    }

    std::vector<qint32> ids() const {
        std::vector<qint32> result;
        for (int r = 0; r < m_list->model()->rowCount(); ++r)
            result.push_back(m_list->model()->rowAt(r).id);
        return result;
    }

    std::unique_ptr<viewer::RecordList> m_list;
};

// Title is column 0 (key 1), Date column 1 (key 2), Status has no key.
TEST_F(RecordListTest, ColumnClicksToggleTheSortCode) {
    const struct {
        std::vector<int> clicks;
        int code;
        std::vector<qint32> order;
    } cases[] = {
        {{}, 2, {10, 20, 30}},        {{1}, 20, {30, 20, 10}},    {{1, 1}, 2, {10, 20, 30}},
        {{0}, 1, {20, 10, 30}},       {{0, 0}, 10, {30, 10, 20}}, {{0, 0, 0}, 1, {20, 10, 30}},
        {{0, 0, 1}, 2, {10, 20, 30}}, {{2}, 2, {10, 20, 30}},
    };
    for (const auto& c : cases) {
        m_doc->setSortCode(2);
        m_list->refill(0);
        for (const int column : c.clicks)
            EXPECT_EQ(m_list->sortByColumn(column), column != 2);
        EXPECT_EQ(m_doc->sortCode(), c.code);
        EXPECT_EQ(ids(), c.order) << "after " << c.clicks.size() << " clicks ending in code "
                                  << c.code;
    }
}

TEST_F(RecordListTest, RefillSelectsTheHintedRecordOrTheFirst) {
    const struct {
        qint32 hint;
        int row;
        QString preview;
    } cases[] = {{20, 1, QStringLiteral("Alpha")},
                 {30, 2, QStringLiteral("Charlie")},
                 {10, 0, QStringLiteral("Bravo")},
                 {99, 0, QStringLiteral("Bravo")},
                 {0, 0, QStringLiteral("Bravo")}};
    for (const auto& c : cases) {
        m_list->refill(c.hint);
        EXPECT_EQ(m_list->selectedRow(), c.row) << c.hint;
        EXPECT_EQ(m_doc->preview(), c.preview);
        // The highlighted record is the current one, for Edit and Print.
        EXPECT_EQ(m_doc->currRecord(), m_list->selectedId());
    }
}

TEST_F(RecordListTest, StartSelectsTheLastCurrentRecordOrTheFirstWhenItIsGone) {
    m_doc->setCurrRecord(30);
    m_list->initialFill();
    EXPECT_EQ(m_list->selectedId(), 30);

    execOn(file("1/Current.mdb"), QStringLiteral("delete from Anniversary where RecordID = 30"));
    m_list->initialFill();
    EXPECT_EQ(m_list->selectedId(), 10);
    EXPECT_EQ(m_doc->currRecord(), 10);
}

// A viewer started again finds the record the user left current selected and
// writes nothing to either database (each write is a commit the user waits
// for); moving the highlight is still stored.
TEST_F(RecordListTest, StartingOnTheStoredCurrentRecordWritesNothing) {
    m_doc->setCurrRecord(20);
    m_list->initialFill(); // the first start builds the year's list table
    // Another connection's data version changes with every commit it did not make.
    platform::db::Database appDb = platform::db::openDatabase(file("1/AppDB.mdb"));
    platform::db::Database records = platform::db::openDatabase(file("1/Current.mdb"));
    const auto version = [](platform::db::Database& db) {
        return db
            .openRecordset(platform::db::RecordsetType::Snapshot,
                           QStringLiteral("PRAGMA data_version"))
            .value(0)
            .toLongLong();
    };
    const qlonglong appBefore = version(appDb);
    const qlonglong recordsBefore = version(records);

    m_list.reset();
    openDoc();
    m_list = std::make_unique<viewer::RecordList>(*m_doc);
    m_list->initialFill();
    EXPECT_EQ(m_list->selectedId(), 20);
    EXPECT_EQ(m_doc->preview(), QStringLiteral("Alpha"));
    EXPECT_EQ(version(appDb), appBefore);
    EXPECT_EQ(version(records), recordsBefore);

    m_list->selectRow(2);
    EXPECT_NE(version(appDb), appBefore);
    EXPECT_EQ(bookkeeping("CurrRecord"), 30);
}

// A start under a window that makes another record current (the stored one
// is gone) shows the list before it writes: the write comes once the list
// is painted, and meanwhile the program's current record is the one on
// show. A document that closes before any paint writes it as it goes.
TEST_F(RecordListTest, AStartUnderAWindowWritesTheNewCurrentRecordAfterItsPaint) {
    char name[] = "test";
    char* argv[] = {name, nullptr};
    int argc = 1;
    const QCoreApplication events(argc, argv);
    for (const bool painted : {true, false}) {
        m_doc->setCurrRecord(99);
        m_list = std::make_unique<viewer::RecordList>(*m_doc);
        m_list->setCountAfterPaint(true);
        m_list->initialFill();
        EXPECT_EQ(m_list->selectedId(), 10) << painted;
        EXPECT_EQ(m_doc->currRecord(), 10) << painted;
        EXPECT_EQ(bookkeeping("CurrRecord"), 99) << "not before the paint";
        if (painted) {
            m_list->painted();
            EXPECT_EQ(bookkeeping("CurrRecord"), 99) << "not during the paint";
            QCoreApplication::processEvents();
        } else {
            m_list.reset();
            m_doc.reset();
        }
        EXPECT_EQ(bookkeeping("CurrRecord"), 10) << painted;
        if (!painted)
            break;
        // Later moves are written at once.
        m_list->selectRow(2);
        EXPECT_EQ(bookkeeping("CurrRecord"), 30);
    }
}

TEST_F(RecordListTest, DeleteAsksAndThenSelectsTheRowInItsPlace) {
    m_list->refill(20);
    m_prompter.answer(ui::Button::No);
    m_list->deleteSelected();
    EXPECT_EQ(ids().size(), 3u);
    m_prompter.answer(ui::Button::Yes);
    m_list->deleteSelected();
    EXPECT_EQ(ids(), (std::vector<qint32>{10, 30}));
    EXPECT_EQ(m_list->selectedId(), 30);
    ASSERT_EQ(m_prompter.asked().size(), 2u);
    EXPECT_EQ(m_prompter.asked().back().caption, texts::kDeleteCaption);
    EXPECT_EQ(m_prompter.asked().back().text, texts::kDeleteQuestion);

    // Deleting the last records leaves an empty list and no preview.
    m_prompter.answer(ui::Button::Yes).answer(ui::Button::Yes);
    m_list->deleteSelected();
    m_list->deleteSelected();
    EXPECT_EQ(m_list->selectedRow(), -1);
    EXPECT_TRUE(m_doc->preview().isEmpty());
}

// The row that takes the removed row's place is selected and current, after
// Delete, Cut and Archive alike; after the last row, the new last row.
TEST_F(RecordListTest, TheNextRowTakesTheRemovedRowsPlace) {
    enum class How { Delete, Cut, Archive };
    const struct {
        How how;
        qint32 removed;
        qint32 selected;
    } cases[] = {{How::Delete, 10, 20},  {How::Delete, 20, 30},  {How::Delete, 30, 20},
                 {How::Cut, 10, 20},     {How::Cut, 20, 30},     {How::Cut, 30, 20},
                 {How::Archive, 10, 20}, {How::Archive, 20, 30}, {How::Archive, 30, 20}};
    for (const auto& c : cases) {
        m_list->refill(c.removed);
        switch (c.how) {
        case How::Delete:
            m_prompter.answer(ui::Button::Yes);
            m_list->deleteSelected();
            break;
        case How::Cut:
            m_list->cutSelected();
            break;
        case How::Archive:
            m_prompter.answer(ui::Button::Yes);
            m_list->archiveSelected();
            break;
        }
        EXPECT_EQ(m_list->selectedId(), c.selected) << c.removed;
        EXPECT_EQ(m_doc->currRecord(), c.selected);
        // The removed record comes back for the next case.
        execOn(file("1/Current.mdb"), QStringLiteral("delete from Anniversary"));
        execOn(file("1/Archive.mdb"), QStringLiteral("delete from Anniversary"));
        addAnniversary(10, QStringLiteral("Bravo"), QDate(2001, 1, 1));
        addAnniversary(20, QStringLiteral("Alpha"), QDate(2001, 2, 1), true);
        addAnniversary(30, QStringLiteral("Charlie"), QDate(2001, 3, 1));
    }
}

// An anniversary shown twice in a year (a week-of-year rule whose week
// reaches into the year from both sides): Copy takes the highlighted
// occurrence's date, and the highlight stays on it.
TEST_F(RecordListTest, CopyTakesTheHighlightedOccurrence) {
    // A week-1 anniversary on the weekday a common year starts with falls on
    // that year's first day and again on its last (the next year's week 1
    // begins in December): Sunday 1 January 2006, Monday 1 January 2007.
    qint32 id = 70;
    for (const QDate day : {QDate(2006, 1, 1), QDate(2007, 1, 1)}) {
        execOn(
            file("1/Current.mdb"),
            QStringLiteral("insert into Anniversary (RecordID, ModifyDate, Category, Content, "
                           "AnniDate, AlarmDate, AlarmStatus, YearlyRepeat, AnniYear, "
                           "AnniWeek, InputYear) values (?, ?, 0, 'Twice', ?, ?, 0, 1, ?, 1, ?)"),
            {id++, QDateTime(QDate(2020, 1, 1), QTime(8, 0)), QDateTime(day, QTime()),
             QDateTime(day, QTime()), day.year(), day.year()});
    }
    std::vector<int> twice;
    for (int year = 2008; year < 2040 && twice.empty(); ++year) {
        m_program.setYear(year);
        m_list->refill(0);
        std::map<qint32, std::vector<int>> rows;
        for (int r = 0; r < m_list->model()->rowCount(); ++r)
            rows[m_list->model()->rowAt(r).id].push_back(r);
        for (const auto& [shownId, at] : rows) {
            if (shownId >= 70 && at.size() == 2)
                twice = at;
        }
    }
    ASSERT_EQ(twice.size(), 2u) << "no year shows a week-1 anniversary twice";
    // Each occurrence copies its own date and keeps its highlight.
    for (const int row : twice) {
        const qint32 id = m_list->model()->rowAt(row).id;
        const QString shownDate = m_list->model()->rowAt(row).texts.at(1);
        m_list->selectRow(row);
        m_list->copySelected();
        EXPECT_EQ(m_doc->formatDate(m_list->copyBuffer().value(QStringLiteral("AnniDate"))),
                  shownDate);
        m_list->refill(id, row);
        EXPECT_EQ(m_list->selectedRow(), row);
    }
}

TEST_F(RecordListTest, PasteBeforeAnyCopyDoesNothing) {
    m_list->refill(0);
    int updates = 0;
    QObject::connect(m_list.get(), &viewer::RecordList::updated, [&updates] { ++updates; });
    m_list->paste();
    EXPECT_EQ(updates, 0);
    EXPECT_EQ(m_list->pasteState(), viewer::PasteState::Empty);
    EXPECT_EQ(ids().size(), 3u);
}

// Cut removes the record; each Paste adds it again under a new PC id.
TEST_F(RecordListTest, CutThenPasteTwiceMakesTwoNewRecords) {
    execOn(
        file("1/AppDB.mdb"),
        QStringLiteral("update ApplicationDB set NewPC = 5000 where DatabaseName = 'Anniversary'"));
    m_list->refill(20);
    m_list->cutSelected();
    EXPECT_EQ(m_list->pasteState(), viewer::PasteState::Cut);
    EXPECT_EQ(ids(), (std::vector<qint32>{10, 30}));

    m_list->paste();
    EXPECT_EQ(m_list->pasteState(), viewer::PasteState::Copied);
    EXPECT_EQ(m_list->selectedId(), 4999);
    m_list->paste();
    EXPECT_EQ(m_list->selectedId(), 4998);
    EXPECT_EQ(m_list->pasteState(), viewer::PasteState::Copied);

    EXPECT_EQ(
        scalarOn(file("1/Current.mdb"),
                 QStringLiteral(
                     "select count(*) from Anniversary where Content = 'Alpha' and AlarmStatus = 1 "
                     "and AnniDate = '2001-02-01 00:00:00' and RecordID in (4999, 4998)"))
            .toInt(),
        2);
    EXPECT_EQ(scalarOn(file("1/Current.mdb"),
                       QStringLiteral("select count(*) from Anniversary where RecordID = 20"))
                  .toInt(),
              0);
}

TEST_F(RecordListTest, CopyKeepsTheRecordAndPastesACopy) {
    m_list->refill(30);
    m_list->copySelected();
    EXPECT_EQ(m_list->pasteState(), viewer::PasteState::Copied);
    EXPECT_EQ(m_list->copyBuffer().value(QStringLiteral("Content")).toString(),
              QStringLiteral("Charlie"));
    m_list->paste();
    EXPECT_EQ(ids().size(), 4u);
}

// Whatever the user types is looked for as it stands.
TEST_F(RecordListTest, SearchMatchesTextLiterally) {
    const QStringList contents = {
        QStringLiteral("50% off"), QStringLiteral("a_b"),         QStringLiteral("star*"),
        QStringLiteral("what?"),   QStringLiteral("[x] y"),       QStringLiteral("it's"),
        QStringLiteral("#1 fan"),  QStringLiteral("back\\slash"), QStringLiteral("Two\r\nlines")};
    qint32 id = 100;
    for (const QString& content : contents)
        addAnniversary(id++, content, QDate(2004, 1, 1));
    const struct {
        QString text;
        QStringList found;
    } cases[] = {
        {QStringLiteral("%"), {QStringLiteral("50% off")}},
        {QStringLiteral("_"), {QStringLiteral("a_b")}},
        {QStringLiteral("*"), {QStringLiteral("star*")}},
        {QStringLiteral("?"), {QStringLiteral("what?")}},
        {QStringLiteral("[x]"), {QStringLiteral("[x] y")}},
        {QStringLiteral("'"), {QStringLiteral("it's")}},
        {QStringLiteral("#"), {QStringLiteral("#1 fan")}},
        {QStringLiteral("\\"), {QStringLiteral("back\\slash")}},
        {QStringLiteral("LINES"), {QStringLiteral("Two")}},
        {QStringLiteral("a"),
         {QStringLiteral("#1 fan"), QStringLiteral("a_b"), QStringLiteral("Alpha"),
          QStringLiteral("back\\slash"), QStringLiteral("Bravo"), QStringLiteral("Charlie"),
          QStringLiteral("star*"), QStringLiteral("what?")}},
    };
    viewer::RecordSearch search(*m_doc);
    for (const auto& c : cases) {
        const auto results = search.search(c.text);
        ASSERT_TRUE(results.has_value());
        QStringList found;
        for (const viewer::SearchResult& r : *results)
            found.append(r.text);
        EXPECT_EQ(found, c.found) << c.text.toStdString();
    }
    EXPECT_FALSE(search.search(QString()).has_value());
    m_prompter.answer(ui::Button::Ok);
    EXPECT_TRUE(search.search(QStringLiteral("nothing like it"))->empty());
    EXPECT_EQ(m_prompter.asked().back().text, texts::kNoRecordFound);
}

// A long list shows its whole length at once (the scroll bar, Ctrl+End)
// and reads each row's texts when the row is first shown, in the query's
// order; a record further down is found when it is to be selected, and Copy
// then buffers that record. Each as the list reads itself through the
// indexes of its orders, and as it does where the database has none and
// cannot get them (the list then sorts itself).
class LongListTest : public RecordListTest, public ::testing::WithParamInterface<bool> {
protected:
    static constexpr int kCount = 700;

    void SetUp() override {
        // A long list is counted once its first page is shown, from the
        // event loop a window runs.
        m_events = std::make_unique<QCoreApplication>(m_argc, m_argv);
        RecordListTest::SetUp();
        if (!GetParam()) {
            // Names the indexes cannot take: the program never makes them.
            platform::db::Database other = platform::db::openDatabase(file("1/Current.mdb"));
            for (const viewer::ListIndex& index : viewer::listIndexes(m_doc->descriptor())) {
                other.execute(QStringLiteral("DROP INDEX [%1]").arg(index.name));
                other.execute(
                    QStringLiteral("CREATE VIEW [%1] AS SELECT 1 AS One").arg(index.name));
            }
        }
        platform::db::Transaction fill(m_doc->recordDb());
        for (int i = 0; i < m_count; ++i) {
            const QDate date = QDate(2001, 4, 1).addDays(i % 150);
            m_doc->recordDb().execute(
                QStringLiteral("insert into Anniversary (RecordID, ModifyDate, Category, Content, "
                               "AnniDate, AlarmDate, AlarmStatus, YearlyRepeat, AnniYear) values "
                               "(?, ?, 0, ?, ?, ?, 0, 1, 2001)"),
                {1000 + i, QDateTime(date, QTime()), QStringLiteral("Item %1").arg(m_count - i),
                 QDateTime(date, QTime()), QDateTime(date, QTime())});
        }
        fill.commit();
    }

    void TearDown() override {
        RecordListTest::TearDown();
        m_events.reset();
    }

    // The whole list as its query gives it, read on another connection.
    std::vector<qint32> whole() { return listedOn(file("1/Current.mdb"), *m_doc); }

    // Another program changes the records after the list was read and rows
    // were shown from it (`readBefore`, -1 for none past the first page):
    // another Anniversaries builds the year anew, so rows move and row
    // numbers name other records. The page of `readAfter`, read then, shows
    // no record out of its place; the list is read again and is right.
    struct Change {
        const char* what;
        const char* sql;
        int readBefore;
        int readAfter;
    };
    void expectNoRowOutOfPlace(const Change& c) {
        m_list->refill(0);
        QCoreApplication::processEvents();
        const std::vector<qint32> before = whole();
        ASSERT_EQ(m_list->model()->rowCount(), static_cast<int>(before.size())) << c.what;
        if (c.readBefore >= 0) {
            EXPECT_EQ(m_list->model()->rowAt(c.readBefore).id,
                      before[static_cast<std::size_t>(c.readBefore)])
                << c.what;
        }
        {
            platform::db::Database other = platform::db::openDatabase(file("1/Current.mdb"));
            other.execute(QString::fromLatin1(c.sql));
            anniversaries::ProjectYear(other, kShownYear, m_doc->readStartOfWeek());
        }
        QSignalSpy refilled(m_list.get(), &viewer::RecordList::refilled);
        const int first = c.readAfter / 128 * 128;
        const int last = std::min(first + 128, static_cast<int>(before.size()));
        for (int r = first; r < last; ++r) {
            const viewer::ListRow& row = m_list->model()->rowAt(r);
            EXPECT_TRUE(!row.record || row.id == before[static_cast<std::size_t>(r)])
                << c.what << ": row " << r << " shows " << row.id;
        }
        ASSERT_TRUE(refilled.count() > 0 || refilled.wait(10000)) << c.what;
        QCoreApplication::processEvents();
        EXPECT_EQ(ids(), whole()) << c.what;
    }

    int m_count = kCount;
    char m_name[5] = "test";
    char* m_argv[2] = {m_name, nullptr};
    int m_argc = 1;
    std::unique_ptr<QCoreApplication> m_events;
};

TEST_P(LongListTest, ItsWholeLengthIsShownAndEachRowReadWhenShown) {
    const std::vector<qint32> expected = whole();
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(kCount + 3));
    m_list->refill(0);
    viewer::RecordListModel& model = *m_list->model();
    // The first page at once, the whole length as soon as it is shown.
    EXPECT_EQ(model.rowCount(), 128);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QCoreApplication::processEvents();
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(model.rowCount(), kCount + 3);
    // From the end first, as Ctrl+End reads it, then every row.
    EXPECT_EQ(model.rowAt(kCount + 2).id, expected.back());
    EXPECT_EQ(ids(), expected);

    const qint32 last = expected.back();
    m_list->refill(last);
    ASSERT_EQ(m_list->selectedRow(), kCount + 2);
    EXPECT_EQ(m_list->selectedId(), last);
    EXPECT_EQ(m_doc->currRecord(), last);
    m_list->copySelected();
    EXPECT_EQ(m_list->copyBuffer().value(QStringLiteral("Content")).toString(),
              model.rowAt(kCount + 2).texts.value(0));
}

// Find's hit is selected in the list as read; only a list whose rows changed
// since is read again (and then shows the change).
TEST_P(LongListTest, FindSelectsItsHitWithoutReadingTheListAgainUnlessItChanged) {
    const struct {
        bool otherWrites;
        int refills;
    } cases[] = {{false, 0}, {true, 1}};
    for (const auto& c : cases) {
        m_list->refill(0);
        QCoreApplication::processEvents();
        if (c.otherWrites)
            execOn(file("1/Current.mdb"),
                   QStringLiteral("insert into Anniversary (RecordID, ModifyDate, Category, "
                                  "Content, AnniDate, AlarmDate, AlarmStatus, YearlyRepeat, "
                                  "AnniYear) values (5000, '2001-01-01 00:00:00', 0, 'Zulu', "
                                  "'2001-12-31 00:00:00', '2001-12-31 00:00:00', 0, 1, 2001)"));
        const std::vector<qint32> expected = whole();
        QSignalSpy refilled(m_list.get(), &viewer::RecordList::refilled);
        m_list->showRecord(expected.back());
        EXPECT_EQ(refilled.count(), c.refills) << c.otherWrites;
        EXPECT_EQ(m_list->selectedId(), expected.back());
        EXPECT_EQ(m_list->selectedRow(), static_cast<int>(expected.size()) - 1);
        EXPECT_EQ(m_list->model()->rowCount(), static_cast<int>(expected.size()));
        EXPECT_EQ(m_doc->currRecord(), expected.back());
    }
}

// Rows another program deleted after the list was read: the rows shown for
// them are empty, and the list is read again at once.
TEST_P(LongListTest, RowsGoneSinceTheListWasReadMakeItReadAgain) {
    m_list->refill(0);
    QCoreApplication::processEvents();
    execOn(file("1/Current.mdb"), QStringLiteral("delete from Anniversary where RecordID >= 1300"));
    const std::vector<qint32> expected = whole();
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(300 + 3));
    EXPECT_EQ(m_list->model()->rowCount(), kCount + 3);
    EXPECT_FALSE(m_list->model()->rowAt(kCount).record);
    QSignalSpy refilled(m_list.get(), &viewer::RecordList::refilled);
    ASSERT_TRUE(refilled.wait(5000));
    // The new length arrives after the first page, as on any refill.
    QCoreApplication::processEvents();
    EXPECT_EQ(ids(), expected);
}

// The rows of a page read by its place in the list, and the list's length
// then, no longer agree once another program stored or deleted a record.
TEST_P(LongListTest, ARecordStoredOrDeletedBetweenPageReadsShowsNoRowOutOfPlace) {
    const Change cases[] = {
        {"a record sorting first, then a page near the top",
         "insert into Anniversary (RecordID, ModifyDate, Category, Content, AnniDate, AlarmDate, "
         "AlarmStatus, YearlyRepeat, AnniYear) values (9000, '2001-01-01 00:00:00', 0, 'Aaa', "
         "'2001-01-01 00:00:00', '2001-01-01 00:00:00', 0, 1, 2001)",
         -1, 300},
        {"a record sorting last, then a page near the end",
         "insert into Anniversary (RecordID, ModifyDate, Category, Content, AnniDate, AlarmDate, "
         "AlarmStatus, YearlyRepeat, AnniYear) values (9001, '2001-01-01 00:00:00', 0, 'Zulu', "
         "'2001-12-31 00:00:00', '2001-12-31 00:00:00', 0, 1, 2001)",
         -1, kCount},
        {"the first record deleted, then a page near the top",
         "delete from Anniversary where RecordID = 10", kCount, 200},
    };
    for (const Change& c : cases)
        expectNoRowOutOfPlace(c);
}

// A list so long that the rows far from both its ends are found through its
// order: along an index, or where the list sorts itself, through the order
// read apart once the list is counted.
class VeryLongListTest : public LongListTest {
protected:
    static constexpr int kVeryLong = 3000;
    VeryLongListTest() { m_count = kVeryLong; }
};

TEST_P(VeryLongListTest, EveryRowComesInItsPlaceInEachOrder) {
    // Title and date, each up and down; the order's ties go by row number.
    for (const int code : {1, 10, 2, 20}) {
        m_doc->setSortCode(code);
        m_list->refill(0);
        QCoreApplication::processEvents();
        const std::vector<qint32> expected = whole();
        ASSERT_EQ(expected.size(), static_cast<std::size_t>(kVeryLong + 3)) << code;
        ASSERT_EQ(m_list->model()->rowCount(), kVeryLong + 3) << code;
        // The last row first, as Ctrl+End reads it, then the middle, then all.
        EXPECT_EQ(m_list->model()->rowAt(kVeryLong + 2).id, expected.back()) << code;
        EXPECT_EQ(m_list->model()->rowAt(kVeryLong / 2).id,
                  expected[static_cast<std::size_t>(kVeryLong / 2)])
            << code;
        EXPECT_EQ(ids(), expected) << code;
        // Find's hit in the middle is selected in the list as read.
        QSignalSpy refilled(m_list.get(), &viewer::RecordList::refilled);
        m_list->showRecord(expected[1700]);
        EXPECT_EQ(refilled.count(), 0) << code;
        EXPECT_EQ(m_list->selectedRow(), 1700) << code;
    }
}

TEST_P(VeryLongListTest, ARecordStoredOrDeletedBetweenPageReadsShowsNoRowOutOfPlace) {
    const Change cases[] = {
        {"the first record deleted after the order was read, then a page in the middle",
         "delete from Anniversary where RecordID = 10", 1500, 1200},
        {"a record sorting first stored before the order was needed, then a page in the middle",
         "insert into Anniversary (RecordID, ModifyDate, Category, Content, AnniDate, AlarmDate, "
         "AlarmStatus, YearlyRepeat, AnniYear) values (9000, '2001-01-01 00:00:00', 0, 'Aaa', "
         "'2001-01-01 00:00:00', '2001-01-01 00:00:00', 0, 1, 2001)",
         -1, 1500},
        {"a record sorting last, then a page near the end",
         "insert into Anniversary (RecordID, ModifyDate, Category, Content, AnniDate, AlarmDate, "
         "AlarmStatus, YearlyRepeat, AnniYear) values (9001, '2001-01-01 00:00:00', 0, 'Zulu', "
         "'2001-12-31 00:00:00', '2001-12-31 00:00:00', 0, 1, 2001)",
         -1, kVeryLong},
    };
    for (const Change& c : cases)
        expectNoRowOutOfPlace(c);
}

// The order read apart comes through a connection that can only read: it
// leaves the file as it finds it, even one no program has opened yet (a
// user's new database, in the journal mode of the template it was copied
// from).
TEST(ListOrderRead, ReadsTheOrderAndLeavesTheFileAsItFoundIt) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Current.mdb"));
    ASSERT_TRUE(platform::files::copyFile(templateFolder() + QStringLiteral("/db.def"), path));
    viewer::ListOrderRead read(
        path, QStringLiteral("SELECT rowid, RecordID FROM ExpenseCurrency ORDER BY Category DESC"));
    const std::optional<std::vector<viewer::ListKey>> keys = read.take();
    ASSERT_TRUE(keys.has_value());
    ASSERT_EQ(keys->size(), 50u);
    EXPECT_GT(keys->front().row, keys->back().row);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.read(20).at(18), 1) << "the file's write version: 2 would mean WAL";
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-wal")));
}

std::string orderRead(const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "ThroughIndexes" : "Sorted";
}
INSTANTIATE_TEST_SUITE_P(Lists, LongListTest, ::testing::Bool(), orderRead);
INSTANTIATE_TEST_SUITE_P(Lists, VeryLongListTest, ::testing::Bool(), orderRead);

} // namespace
