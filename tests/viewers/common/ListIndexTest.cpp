// The six viewers' lists read through the indexes of their orders: every
// order of every viewer comes from an index of the templates, without a
// sort; an older database gets the indexes once its list is shown, and one
// another program keeps locked still opens; and a record the document
// writes moves to its place without the list being read again, so that the
// list after New, Edit and Delete is what a fresh read gives, in each order.

#include "../ViewerFixture.h"
#include "platform/db/Transaction.h"
#include "viewers/anniversaries/AnniversariesProgram.h"
#include "viewers/anniversaries/AnniversaryProjection.h"
#include "viewers/chorebook/ChorebookProgram.h"
#include "viewers/common/ListCount.h"
#include "viewers/common/ListIndexes.h"
#include "viewers/common/ListOrder.h"
#include "viewers/common/RecordList.h"
#include "viewers/common/RecordSearch.h"
#include "viewers/expense/ExpenseProgram.h"
#include "viewers/memo/MemoProgram.h"
#include "viewers/sketch/SketchProgram.h"
#include "viewers/talknote/TalknoteProgram.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>
#include <algorithm>
#include <functional>
#include <optional>
#include <set>

using namespace viewertest;
using platform::db::Database;

namespace {

constexpr int kShown = 2001; // the year Anniversaries shows
constexpr int kRecords = 300;

QDateTime spread(int i) {
    return QDateTime(QDate(2000, 1, 1).addDays((i * 373) % 18000), QTime((i * 5) % 24, 0));
}

// Titles that tie often in the first 255 characters, so that the later
// terms of an order and the row number decide.
QString title(int i) {
    return QStringLiteral("Item %1").arg(QChar(u'A' + i % 7));
}

// One of the six viewers, with records of its own.
struct Listed {
    const char* name;
    std::function<std::unique_ptr<viewer::RecordProgram>()> program;
    // The categories (folders) its list is looked at for.
    std::vector<qint32> shown;
    // Stores fixture record `i`, id 1000 + i.
    std::function<void(Database&, int i)> store;
    // What an edit dialog writes, for a record sorting amid the fixture's.
    std::function<QVariantMap(int i)> record;
};

const std::vector<Listed>& listed() {
    static const std::vector<Listed> all = {
        {"Anniversaries",
         [] {
             auto program = std::make_unique<CAnniversariesProgram>();
             program->setYear(kShown);
             return program;
         },
         {0},
         [](Database& db, int i) {
             const QDateTime day(QDate(kShown, 1, 1).addDays((i * 7) % 365), QTime());
             db.execute(QStringLiteral("INSERT INTO Anniversary (RecordID, ModifyDate, Category, "
                                       "Content, AnniDate, AlarmDate, AlarmStatus, YearlyRepeat, "
                                       "AnniYear) VALUES (?, ?, 0, ?, ?, ?, 0, 1, ?)"),
                        {1000 + i, spread(i), title(i), day, day, kShown});
         },
         [](int i) {
             const QDateTime day(QDate(kShown, 1, 1).addDays((i * 11) % 365), QTime());
             return QVariantMap{{QStringLiteral("Content"), title(i)},
                                {QStringLiteral("AnniDate"), day},
                                {QStringLiteral("AlarmDate"), day},
                                {QStringLiteral("AlarmStatus"), 0},
                                {QStringLiteral("YearlyRepeat"), 1}};
         }},
        {"Chorebook",
         [] { return std::make_unique<chorebook::ChorebookProgram>(); },
         {0},
         [](Database& db, int i) {
             // Every eleventh to-do without a date: Nulls take part in the order.
             db.execute(QStringLiteral("INSERT INTO ToDo (RecordID, ModifyDate, Category, "
                                       "Completed, AlarmStatus, Priority, Content, ToDoDate) "
                                       "VALUES (?, ?, 0, ?, 0, ?, ?, ?)"),
                        {1000 + i, spread(i), i % 3 == 0, 1 + i % 5, title(i),
                         i % 11 == 0 ? QVariant() : QVariant(spread(i))});
         },
         [](int i) {
             return QVariantMap{{QStringLiteral("Content"), title(i)},
                                {QStringLiteral("ToDoDate"), spread(i)},
                                {QStringLiteral("Completed"), i % 2},
                                {QStringLiteral("Priority"), 1 + i % 5},
                                {QStringLiteral("AlarmStatus"), 0}};
         }},
        {"Expense",
         [] { return std::make_unique<expense::ExpenseProgram>(); },
         {0},
         [](Database& db, int i) {
             db.execute(QStringLiteral("INSERT INTO Expense (RecordID, ModifyDate, Category, "
                                       "ExpenseDate, Type, Amt, Currencies) VALUES (?, ?, 0, ?, "
                                       "?, ?, 25)"),
                        {1000 + i, spread(i), spread(i / 2), i % 4, (i % 9) * 1.5});
         },
         [](int i) {
             return QVariantMap{{QStringLiteral("ExpenseDate"), spread(i)},
                                {QStringLiteral("Type"), i % 4},
                                {QStringLiteral("Amt"), (i % 9) * 1.5 + 0.25},
                                {QStringLiteral("Currencies"), 25}};
         }},
        {"Memo",
         [] { return std::make_unique<MemoProgram>(); },
         {-1, 3},
         [](Database& db, int i) {
             db.execute(QStringLiteral("INSERT INTO Memo (RecordID, ModifyDate, Category, "
                                       "Content, MemoDate, Filename) VALUES (?, ?, ?, ?, ?, '')"),
                        {1000 + i, spread(i), i % 2 == 0 ? 3 : 1, title(i),
                         spread(i).toString(QStringLiteral("yyyy/MM/dd"))});
         },
         [](int i) {
             return QVariantMap{{QStringLiteral("Content"), title(i)}};
         }},
        {"Sketch",
         [] { return std::make_unique<sketch::SketchProgram>(); },
         {0},
         [](Database& db, int i) {
             db.execute(QStringLiteral("INSERT INTO Sketch (RecordID, ModifyDate, Category, "
                                       "Notes, Filename) VALUES (?, ?, 0, ?, '')"),
                        {1000 + i, spread(i), title(i)});
         },
         [](int i) {
             return QVariantMap{{QStringLiteral("Notes"), title(i)}};
         }},
        {"Talknote",
         [] { return std::make_unique<talknote::TalknoteProgram>(); },
         {0},
         [](Database& db, int i) {
             db.execute(QStringLiteral("INSERT INTO Voice (RecordID, ModifyDate, Category, "
                                       "RecDate, Filename, Notes) VALUES (?, ?, 0, ?, '', ?)"),
                        {1000 + i, spread(i), spread(i), title(i)});
         },
         [](int i) {
             return QVariantMap{{QStringLiteral("Notes"), title(i)}};
         }},
    };
    return all;
}

// What SQLite plans for a statement, one line per step.
QStringList planOf(Database& db, const QString& sql, const QVariantList& params = {}) {
    QStringList steps;
    for (platform::db::Recordset plan =
             db.openRecordset(platform::db::RecordsetType::Snapshot,
                              QStringLiteral("EXPLAIN QUERY PLAN ") + sql, params);
         !plan.isEof(); plan.moveNext())
        steps.append(plan.value(QStringLiteral("detail")).toString());
    return steps;
}

class ListIndexTest : public ViewerTest {
protected:
    void SetUp() override {
        m_events = std::make_unique<QCoreApplication>(m_argc, m_argv);
        ViewerTest::SetUp();
    }
    void TearDown() override {
        m_list.reset();
        m_doc.reset();
        m_events.reset();
    }

    void fill(const Listed& viewer, int records = kRecords) {
        Database db = platform::db::openDatabase(file("1/Current.mdb"));
        platform::db::Transaction rows(db);
        for (int i = 0; i < records; ++i)
            viewer.store(db, i);
        rows.commit();
    }

    void open(const Listed& viewer) {
        m_list.reset();
        m_doc.reset();
        m_viewer = viewer.program();
        m_doc = std::make_unique<viewer::RecordDoc>(*m_viewer, m_prompter);
        ASSERT_TRUE(m_doc->open(root(), QStringLiteral("Ann Lee"))) << viewer.name;
        m_list = std::make_unique<viewer::RecordList>(*m_doc);
    }

    // The list as shown, its rows' ids and texts; and its records' ids.
    QStringList shown() const {
        QStringList rows;
        for (int r = 0; r < m_list->model()->rowCount(); ++r) {
            const viewer::ListRow& row = m_list->model()->rowAt(r);
            rows.append(QString::number(row.id) + QLatin1Char('|') +
                        row.texts.join(QLatin1Char('|')));
        }
        return rows;
    }
    std::vector<qint32> shownRecords() const {
        std::vector<qint32> ids;
        for (int r = 0; r < m_list->model()->rowCount(); ++r) {
            if (m_list->model()->rowAt(r).record)
                ids.push_back(m_list->model()->rowAt(r).id);
        }
        return ids;
    }
    // The list's records as its query gives them, read on a connection of
    // the test's own.
    std::vector<qint32> freshRead() { return listedOn(file("1/Current.mdb"), *m_doc); }

    // The next viewer starts from the program folder as SetUp left it.
    void closeAndReseed() {
        m_list.reset();
        m_doc.reset();
        reseed();
    }

    // Each category and sort code the viewer's list is looked at in, the
    // list's query made for it: `where` names them.
    void forEachOrder(
        const Listed& viewer,
        const std::function<void(const std::string& where, const QString& orderBy)>& look) {
        for (const qint32 category : viewer.shown) {
            m_doc->setCurrCat(category);
            for (const auto& [code, orderBy] : m_doc->descriptor().sortOrders) {
                m_doc->setSortCode(code);
                m_doc->prepareList();
                look(std::string(viewer.name) + ", category " + std::to_string(category) +
                         ", sort code " + std::to_string(code),
                     orderBy);
            }
        }
    }

    void dropListIndexes(const Listed& viewer) {
        Database db = platform::db::openDatabase(file("1/Current.mdb"));
        for (const viewer::ListIndex& index : viewer::listIndexes(viewer.program()->descriptor()))
            db.execute(QStringLiteral("DROP INDEX [%1]").arg(index.name));
    }

    std::unique_ptr<viewer::RecordProgram> m_viewer;
    std::unique_ptr<viewer::RecordList> m_list;
    char m_name[5] = "test";
    char* m_argv[2] = {m_name, nullptr};
    int m_argc = 1;
    std::unique_ptr<QCoreApplication> m_events;
};

TEST_F(ListIndexTest, EveryOrderOfEveryViewerComesFromAnIndexOfTheTemplates) {
    for (const Listed& viewer : listed()) {
        fill(viewer, 20);
        open(viewer);
        EXPECT_TRUE(viewer::missingListIndexes(m_doc->recordDb(), m_doc->descriptor()).empty())
            << viewer.name;
        // (Anniversaries makes its year's indexes as it writes the year.)
        const QString table = m_doc->descriptor().listTable;
        forEachOrder(viewer, [&](const std::string& where, const QString& orderBy) {
            EXPECT_TRUE(m_doc->listOrderIndexed()) << where;
            const viewer::ListOrder order(orderBy);
            const QString rows = QStringLiteral("SELECT * FROM [%1] WHERE (%2)")
                                     .arg(table, m_doc->listQuery().where);
            // The first page, and the last (the order turned round).
            for (const QString& sql :
                 {m_doc->listQueryText() + QStringLiteral(" LIMIT 129"),
                  rows + order.reversed() + QStringLiteral(" LIMIT 129 OFFSET 5")}) {
                const QStringList plan = planOf(m_doc->recordDb(), sql);
                EXPECT_FALSE(plan.join(u';').contains(QLatin1String("TEMP B-TREE")))
                    << where << ": " << plan.join(u';').toStdString();
                EXPECT_TRUE(plan.join(u';').contains(QStringLiteral("INDEX %1_").arg(table)))
                    << where << ": " << plan.join(u';').toStdString();
            }
            // A row's place: every part a range of an index, no row looked
            // up (an index of the list's, or one holding all it needs).
            const std::vector<qint64> listedRows = m_doc->listRowsOf(1000);
            ASSERT_FALSE(listedRows.empty()) << where;
            platform::db::Recordset values = m_doc->recordDb().openRecordset(
                platform::db::RecordsetType::Snapshot,
                order.valuesSql(QStringLiteral("[%1]").arg(table)), {listedRows.front()});
            QVariantList terms;
            for (std::size_t t = 0; t < order.terms().size(); ++t)
                terms.append(values.value(static_cast<int>(t)));
            // Counted from either end.
            for (const bool before : {true, false}) {
                const viewer::ListOrder::Count count =
                    order.countBeyond(QStringLiteral("[%1]").arg(table), m_doc->listQuery().where,
                                      terms, listedRows.front(), before);
                for (const QString& step : planOf(m_doc->recordDb(), count.sql, count.params)) {
                    if (step.startsWith(QLatin1String("SEARCH")) ||
                        (step.startsWith(QLatin1String("SCAN")) &&
                         step != QLatin1String("SCAN CONSTANT ROW"))) {
                        EXPECT_TRUE(step.contains(QStringLiteral("INDEX %1_").arg(table)) &&
                                    (step.contains(QLatin1String("COVERING INDEX")) ||
                                     !step.contains(QLatin1String("_RecordID"))))
                            << where << (before ? ", before: " : ", after: ") << step.toStdString();
                    }
                }
            }
        });
        closeAndReseed();
    }
}

// Find tries its pattern on every record: each viewer's search reads its
// table through once and sorts only the hits, never walking an index of the
// list's orders and looking up every row from there (20 times the time at
// 100,000 records).
TEST_F(ListIndexTest, FindReadsTheTableOnceAndSortsOnlyItsHits) {
    for (const Listed& viewer : listed()) {
        fill(viewer, 20);
        open(viewer);
        const viewer::ProgramDescriptor& d = m_doc->descriptor();
        if (d.search.available) {
            const QVariantList patterns(d.search.columns.size(), QStringLiteral("%Item%"));
            const QString plan =
                planOf(m_doc->recordDb(), viewer::RecordSearch::queryText(d), patterns).join(u';');
            EXPECT_EQ(plan.toStdString(), QStringLiteral("SCAN %1;USE TEMP B-TREE FOR ORDER BY")
                                              .arg(d.recordTable)
                                              .toStdString())
                << viewer.name;
            const auto found = viewer::RecordSearch(*m_doc).search(QStringLiteral("Item B"));
            ASSERT_TRUE(found) << viewer.name;
            EXPECT_FALSE(found->empty()) << viewer.name;
        }
        closeAndReseed();
    }
}

// The list read on from a row along its order: from every row, forwards and
// backwards, the rows a fresh read puts after (before) it, across runs of
// equal terms (texts alike but for their case, where the column ignores
// case), Nulls and the row number; each range read along an index, nothing
// sorted.
TEST_F(ListIndexTest, TheRowsBeyondAnyRowAreThoseAFreshReadPutsThere) {
    constexpr int kLimit = 30;
    for (const Listed& viewer : listed()) {
        fill(viewer, 150);
        open(viewer);
        m_list->refill(0);
        const QString table = m_doc->descriptor().listTable;
        for (const QString& column : {QStringLiteral("Content"), QStringLiteral("Notes")}) {
            if (!scalarOn(file("1/Current.mdb"),
                          QStringLiteral("SELECT 1 FROM pragma_table_info(?) WHERE name = ?"),
                          {table, column})
                     .isNull())
                m_doc->recordDb().execute(
                    QStringLiteral("UPDATE [%1] SET %2 = lower(%2) WHERE RecordID % 3 = 0")
                        .arg(table, column));
        }
        forEachOrder(viewer, [&](const std::string& where, const QString& orderBy) {
            std::vector<qint64> rows;
            for (platform::db::Recordset set = m_doc->readListRows(1000000); !set.isEof();
                 set.moveNext())
                rows.push_back(set.value(viewer::kListRowColumn).toLongLong());
            ASSERT_GT(rows.size(), std::size_t{kLimit}) << where;
            const viewer::ListOrder order(orderBy);
            for (std::size_t at = 0; at < rows.size(); ++at) {
                for (const bool backwards : {false, true}) {
                    std::vector<qint64> expected;
                    for (std::size_t step = 1;
                         step <= kLimit && (backwards ? at >= step : at + step < rows.size());
                         ++step)
                        expected.push_back(rows[backwards ? at - step : at + step]);
                    std::vector<qint64> read;
                    m_doc->readListRowsBeyond(
                        rows[at], kLimit, backwards, [&read](platform::db::Recordset& set) {
                            int taken = 0;
                            for (; !set.isEof(); set.moveNext(), ++taken)
                                read.push_back(set.value(viewer::kListRowColumn).toLongLong());
                            return taken;
                        });
                    ASSERT_EQ(read, expected)
                        << where << ", from place " << at << (backwards ? " backwards" : "");
                }
            }
            // Every range an index's, in its order: from a row in the
            // middle and from the first with a Null in its terms.
            const auto valuesOf = [&](qint64 row) {
                platform::db::Recordset values = m_doc->recordDb().openRecordset(
                    platform::db::RecordsetType::Snapshot,
                    order.valuesSql(QStringLiteral("[%1]").arg(table)), {row});
                QVariantList terms;
                for (std::size_t t = 0; t < order.terms().size(); ++t)
                    terms.append(values.value(static_cast<int>(t)));
                return terms;
            };
            std::vector<qint64> looked{rows[rows.size() / 2]};
            const auto withNull = std::find_if(rows.begin(), rows.end(), [&](qint64 row) {
                const QVariantList terms = valuesOf(row);
                return std::any_of(terms.begin(), terms.end(),
                                   [](const QVariant& v) { return v.isNull(); });
            });
            if (withNull != rows.end())
                looked.push_back(*withNull);
            for (const qint64 row : looked) {
                for (const bool backwards : {false, true}) {
                    for (const viewer::ListOrder::Range& range :
                         order.beyond(valuesOf(row), row, backwards)) {
                        const QString sql = QStringLiteral("SELECT * FROM [%1] WHERE (%2)")
                                                .arg(table, m_doc->listQuery().where) +
                                            range.condition() +
                                            order.orderWithin(range, backwards) +
                                            QStringLiteral(" LIMIT 30");
                        const QString plan =
                            planOf(m_doc->recordDb(), sql, range.params()).join(u';');
                        EXPECT_FALSE(plan.contains(QLatin1String("TEMP B-TREE")))
                            << where << ": " << sql.toStdString() << ": " << plan.toStdString();
                        EXPECT_TRUE(plan.contains(QStringLiteral("INDEX %1_").arg(table)))
                            << where << ": " << sql.toStdString() << ": " << plan.toStdString();
                    }
                }
            }
        });
        closeAndReseed();
    }
}

// A list held on with PageDown or PageUp: each page read on from the page
// next to it gives what a fresh read gives there, page boundaries inside
// runs of equal terms included.
TEST_F(ListIndexTest, PagesReadOnFromTheirNeighboursAreWhatAFreshReadGives) {
    for (const Listed& viewer : listed()) {
        fill(viewer, 1100);
        open(viewer);
        forEachOrder(viewer, [&](const std::string& where, const QString&) {
            m_list->refill(0);
            QCoreApplication::processEvents();
            ASSERT_TRUE(m_list->readByIndex()) << where;
            ASSERT_FALSE(m_list->countPending()) << where;
            const std::vector<qint32> fresh = freshRead();
            // Down from the first page.
            EXPECT_EQ(shownRecords(), fresh) << where;
            const QStringList down = shown();
            // Up from the last, read by its place.
            m_list->refill(0);
            QCoreApplication::processEvents();
            QStringList up;
            for (int r = m_list->model()->rowCount() - 1; r >= 0; --r) {
                const viewer::ListRow& row = m_list->model()->rowAt(r);
                up.prepend(QString::number(row.id) + QLatin1Char('|') +
                           row.texts.join(QLatin1Char('|')));
            }
            EXPECT_EQ(up, down) << where;
        });
        closeAndReseed();
    }
}

// A row's place is counted from the list's nearer end, and a start on a
// record reads the page around it on from the record itself: at both ends,
// in the middle, in runs of equal terms and at Nulls, in each order and
// folder (year), they are what a fresh read gives; the list's length,
// counted on the way for a row near its end, is the list's.
TEST_F(ListIndexTest, ARecordsPlaceAndPageAreWhatAFreshReadGivesFromEitherEnd) {
    for (const Listed& viewer : listed()) {
        fill(viewer, 700);
        open(viewer);
        forEachOrder(viewer, [&](const std::string& where, const QString& orderBy) {
            std::vector<qint64> rows;
            for (platform::db::Recordset set = m_doc->readListRows(1000000); !set.isEof();
                 set.moveNext())
                rows.push_back(set.value(viewer::kListRowColumn).toLongLong());
            const std::vector<qint32> fresh = freshRead();
            const int n = static_cast<int>(rows.size());
            ASSERT_EQ(n, static_cast<int>(fresh.size())) << where;
            ASSERT_GT(n, 2 * 128 + 4) << where;
            std::set<int> places{0,       1,       127,     128,   129,  n / 2,
                                 n - 130, n - 129, n - 128, n - 2, n - 1};
            const viewer::ListOrder order(orderBy);
            const QString table = QStringLiteral("[%1]").arg(m_doc->descriptor().listTable);
            for (int at = 0; at < n; ++at) {
                const platform::db::Recordset values = m_doc->recordDb().openRecordset(
                    platform::db::RecordsetType::Snapshot, order.valuesSql(table),
                    {rows[static_cast<std::size_t>(at)]});
                bool null = false;
                for (std::size_t t = 0; t < order.terms().size(); ++t)
                    null = null || values.value(static_cast<int>(t)).isNull();
                if (null) {
                    places.insert(at);
                    break;
                }
            }
            for (const int at : places) {
                const qint64 row = rows[static_cast<std::size_t>(at)];
                std::optional<int> length;
                EXPECT_EQ(m_doc->listPlaceOf(row, length), at) << where << ", place " << at;
                if (length) {
                    EXPECT_EQ(*length, n) << where << ", place " << at;
                }
                length = n;
                EXPECT_EQ(m_doc->listPlaceOf(row, length), at) << where << ", place " << at;
            }
            // Near the end the length is counted, near the start not.
            std::optional<int> length;
            m_doc->listPlaceOf(rows.back(), length);
            EXPECT_EQ(length, std::optional<int>(n)) << where;
            length.reset();
            m_doc->listPlaceOf(rows[1], length);
            EXPECT_FALSE(length.has_value()) << where;

            for (const int at : places) {
                const qint32 id = fresh[static_cast<std::size_t>(at)];
                if (std::find(fresh.begin(), fresh.end(), id) - fresh.begin() != at)
                    continue; // listed before, where the start would show it
                const std::string start = where + ", a start on place " + std::to_string(at);
                m_list->refill(id);
                EXPECT_EQ(m_list->selectedRow(), at) << start;
                EXPECT_EQ(m_list->selectedId(), id) << start;
                const int begin = at / 128 * 128;
                const int end = std::min(std::min(n, begin + 128), m_list->model()->rowCount());
                EXPECT_GT(end, at) << start;
                for (int r = begin; r < end; ++r)
                    EXPECT_EQ(m_list->model()->rowAt(r).id, fresh[static_cast<std::size_t>(r)])
                        << start << ", row " << r;
                QCoreApplication::processEvents();
                EXPECT_FALSE(m_list->countPending()) << start;
                EXPECT_EQ(shownRecords(), fresh) << start;
                EXPECT_EQ(m_list->selectedRow(), at) << start;
            }
        });
        closeAndReseed();
    }
}

// A user's database made before the indexes: the list sorts itself at
// first, the program makes the indexes once the list is shown, and the list
// read again comes from them. (Anniversaries writes its list's table anew
// for each year, with the index of the order on show: below.)
TEST_F(ListIndexTest, AnOlderDatabaseGetsTheIndexesOnceItsListIsShown) {
    for (const Listed& viewer : listed()) {
        if (std::string(viewer.name) == "Anniversaries")
            continue;
        fill(viewer, 20);
        dropListIndexes(viewer);
        open(viewer);
        ASSERT_FALSE(viewer::missingListIndexes(m_doc->recordDb(), m_doc->descriptor()).empty());
        m_list->refill(0);
        EXPECT_FALSE(m_list->readByIndex()) << viewer.name;
        const std::vector<qint32> sorted = shownRecords();
        EXPECT_EQ(m_doc->listIndexBuild(), nullptr) << "not before the list is shown";
        QCoreApplication::processEvents();
        ASSERT_NE(m_doc->listIndexBuild(), nullptr) << viewer.name;
        m_doc->listIndexBuild()->wait();
        EXPECT_TRUE(viewer::missingListIndexes(m_doc->recordDb(), m_doc->descriptor()).empty())
            << viewer.name;
        m_list->refill(0);
        EXPECT_TRUE(m_list->readByIndex()) << viewer.name;
        EXPECT_EQ(shownRecords(), sorted) << viewer.name;
        closeAndReseed();
    }
}

// The look-ups of a write are served by an index: the records naming a file
// (a new id is one whose file name no record names), the items of a folder
// lacking its currency (every save gives them the folder's). A database made
// before they were gets them once its list is shown, also where an index
// serves the list already.
TEST_F(ListIndexTest, AnOlderDatabaseGetsTheLookUpIndexesThoughItsListIsServed) {
    const struct {
        const char* viewer;
        const char* lookUp; // what it serves
        QVariantList params;
    } uses[] = {
        {"Memo",
         "SELECT RecordID FROM [Memo] WHERE RecordID >= 0 AND [Filename] = ?",
         {QStringLiteral("000003e8.skt")}},
        {"Sketch",
         "SELECT RecordID FROM [Sketch] WHERE RecordID >= 0 AND [Filename] = ?",
         {QStringLiteral("000003e8.skt")}},
        {"Talknote",
         "SELECT RecordID FROM [Voice] WHERE RecordID >= 0 AND [Filename] = ?",
         {QStringLiteral("000003e8.alp")}},
        {"Expense",
         "SELECT rowid FROM Expense WHERE RecordID >= 0 AND Category = ? AND Currencies > ?",
         {1, 4}},
    };
    for (const Listed& viewer : listed()) {
        const std::unique_ptr<viewer::RecordProgram> program = viewer.program();
        const std::vector<viewer::ListIndex> indexes = viewer::lookUpIndexes(program->descriptor());
        const std::string name = viewer.name;
        const auto use = std::find_if(std::begin(uses), std::end(uses),
                                      [&name](const auto& u) { return name == u.viewer; });
        ASSERT_EQ(indexes.size(), use == std::end(uses) ? 0u : 1u) << name;
        if (indexes.empty())
            continue;
        const viewer::ListIndex& index = indexes.front();
        const QString lookUp = QString::fromLatin1(use->lookUp);
        fill(viewer, 20);
        {
            Database db = platform::db::openDatabase(file("1/Current.mdb"));
            db.execute(QStringLiteral("DROP INDEX [%1]").arg(index.name));
        }
        open(viewer);
        EXPECT_FALSE(
            planOf(m_doc->recordDb(), lookUp, use->params).join(u';').contains(index.name));
        m_list->refill(0);
        EXPECT_TRUE(m_list->readByIndex()) << name;
        EXPECT_EQ(m_doc->listIndexBuild(), nullptr) << "not before the list is shown";
        QCoreApplication::processEvents();
        ASSERT_NE(m_doc->listIndexBuild(), nullptr) << name;
        m_doc->listIndexBuild()->wait();
        EXPECT_TRUE(viewer::missingListIndexes(m_doc->recordDb(), m_doc->descriptor()).empty())
            << name;
        // (A connection of its own: a statement kept for reuse keeps its plan.)
        Database fresh = platform::db::openDatabase(file("1/Current.mdb"));
        EXPECT_TRUE(planOf(fresh, lookUp, use->params)
                        .join(u';')
                        .contains(QStringLiteral("INDEX %1").arg(index.name)))
            << name << ": " << planOf(fresh, lookUp, use->params).join(u';').toStdString();
        closeAndReseed();
    }
}

// A year is written anew without the list's indexes, and the index of the
// order on show is made with it; another order's, when it is chosen.
TEST_F(ListIndexTest, AYearWrittenAnewMakesTheIndexOfEachOrderShown) {
    const Listed& anniversaries = listed()[0];
    fill(anniversaries, 20);
    open(anniversaries);
    auto& program = static_cast<CAnniversariesProgram&>(*m_viewer);
    auto made = [this] {
        std::set<QString> names;
        for (const viewer::ListIndex& index : viewer::listIndexes(m_doc->descriptor()))
            names.insert(index.name);
        for (const viewer::ListIndex& index :
             viewer::missingListIndexes(m_doc->recordDb(), m_doc->descriptor()))
            names.erase(index.name);
        return names;
    };
    const struct {
        int year;
        int code;
        std::set<QString> made;
    } steps[] = {
        {kShown, 2, {QStringLiteral("Anniversary1_AnniYearOrder2")}},
        {kShown,
         10,
         {QStringLiteral("Anniversary1_AnniYearOrder2"),
          QStringLiteral("Anniversary1_AnniYearOrder10")}},
        {kShown + 1, 1, {QStringLiteral("Anniversary1_AnniYearOrder1")}},
    };
    for (const auto& step : steps) {
        program.setYear(step.year);
        m_doc->setSortCode(step.code);
        m_list->refill(0);
        EXPECT_TRUE(m_list->readByIndex()) << step.year << " " << step.code;
        EXPECT_EQ(shownRecords(), freshRead()) << step.year << " " << step.code;
        EXPECT_EQ(made(), step.made) << step.year << " " << step.code;
    }
}

// Another program holds the write lock all the while: the program opens and
// lists the records all the same, and only the log tells that the indexes
// could not be made.
TEST_F(ListIndexTest, ADatabaseLockedByAnotherProgramStillOpensAndListsItsRecords) {
    const Listed& memo = listed()[3];
    fill(memo, 150);
    dropListIndexes(memo);
    Database other = platform::db::openDatabase(file("1/Current.mdb"));
    platform::db::Transaction lock(other);
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler before =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtWarningMsg)
                warnings.append(text);
        });
    open(memo);
    m_list->refill(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(shownRecords(), freshRead());
    ASSERT_NE(m_doc->listIndexBuild(), nullptr);
    m_doc->listIndexBuild()->wait();
    qInstallMessageHandler(before);
    EXPECT_TRUE(warnings.join(u'\n').contains(QLatin1String("could not be made")))
        << warnings.join(u'\n').toStdString();
    lock.rollback();
    EXPECT_FALSE(viewer::missingListIndexes(m_doc->recordDb(), m_doc->descriptor()).empty());
    m_list->refill(0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_list->readByIndex());
    EXPECT_EQ(shownRecords(), freshRead());
}

// New, Edit and Delete in each viewer, each order and each category shown:
// the record moves to its place (the list is not read again), the list is
// what a fresh read gives, and reading it anew shows the same rows and texts
// (a folder's total included).
TEST_F(ListIndexTest, AWrittenRecordTakesItsPlaceAsAFreshReadWouldPutIt) {
    for (const Listed& viewer : listed()) {
        fill(viewer);
        open(viewer);
        int next = 500;
        for (const qint32 category : viewer.shown) {
            m_doc->setCurrCat(category);
            for (const auto& entry : m_doc->descriptor().sortOrders) {
                const int code = entry.first;
                m_doc->setSortCode(code);
                m_list->refill(0);
                QCoreApplication::processEvents();
                ASSERT_TRUE(m_list->readByIndex());
                ASSERT_FALSE(m_list->countPending());
                const std::vector<qint32> before = freshRead();
                const qint32 edited = before[before.size() / 3];
                const qint32 deleted = before[before.size() * 2 / 3];
                for (const char* what : {"New", "Edit", "Delete"}) {
                    const std::string where = std::string(viewer.name) + ", category " +
                                              std::to_string(category) + ", sort code " +
                                              std::to_string(code) + ": " + what;
                    const std::vector<qint32> then = freshRead();
                    // The row the window gives with the record written: its own.
                    const int place =
                        what[0] == 'D'
                            ? static_cast<int>(std::find(then.begin(), then.end(), deleted) -
                                               then.begin())
                            : -1;
                    QSignalSpy reads(m_list->model(), &QAbstractItemModel::modelReset);
                    qint32 id = 0;
                    if (what[0] == 'N') {
                        id = m_doc->addRecord(viewer.record(next++));
                    } else if (what[0] == 'E') {
                        EXPECT_TRUE(m_doc->updateRecord(edited, viewer.record(next++))) << where;
                        id = edited;
                    } else {
                        m_doc->deleteRecord(deleted);
                        id = deleted;
                    }
                    ASSERT_NE(id, 0) << where;
                    m_list->refill(id, place);
                    EXPECT_EQ(reads.count(), 0) << where << ": the list was read again";
                    const std::vector<qint32> fresh = freshRead();
                    EXPECT_EQ(shownRecords(), fresh) << where;
                    const auto at = std::find(fresh.begin(), fresh.end(), id);
                    if (at != fresh.end()) {
                        EXPECT_EQ(m_list->selectedRow(), at - fresh.begin()) << where;
                        EXPECT_EQ(m_doc->currRecord(), id) << where;
                    } else {
                        EXPECT_EQ(m_list->selectedRow(),
                                  std::min(place, static_cast<int>(fresh.size()) - 1))
                            << where;
                    }
                    const QStringList mended = shown();
                    const int row = m_list->selectedRow();
                    m_list->refill(m_list->selectedId(), row);
                    QCoreApplication::processEvents();
                    EXPECT_EQ(shown(), mended) << where;
                    EXPECT_EQ(m_list->selectedRow(), row) << where;
                }
            }
        }
        closeAndReseed();
    }
}

// A user's database made before the indexes, once the program has made them:
// from the next start the first page, a start on the last row and any
// record's place come along the indexes, the whole order unread (the list
// is not even counted before its first paint), and the list is what a
// fresh read gives.
TEST_F(ListIndexTest, AnOlderDatabaseIsServedByItsNewIndexesFromTheNextStart) {
    for (const Listed& viewer : listed()) {
        if (std::string(viewer.name) == "Anniversaries")
            continue;
        fill(viewer);
        dropListIndexes(viewer);
        open(viewer);
        m_list->refill(0);
        QCoreApplication::processEvents();
        ASSERT_NE(m_doc->listIndexBuild(), nullptr) << viewer.name;
        m_doc->listIndexBuild()->wait();
        ASSERT_FALSE(m_doc->listIndexBuild()->failed()) << viewer.name;

        const std::vector<qint32> fresh = freshRead();
        ASSERT_GT(fresh.size(), 256u) << viewer.name;
        const struct {
            const char* start;
            std::size_t row;
        } starts[] = {
            {"first row", 0}, {"last row", fresh.size() - 1}, {"a row", fresh.size() / 2}};
        for (const auto& start : starts) {
            const std::string where = std::string(viewer.name) + ", " + start.start;
            open(viewer);
            m_list->refill(fresh[start.row]);
            EXPECT_TRUE(m_list->readByIndex()) << where;
            EXPECT_TRUE(m_list->countPending()) << where << ": the whole order was read";
            EXPECT_EQ(m_list->selectedRow(), static_cast<int>(start.row)) << where;
            EXPECT_EQ(m_list->selectedId(), fresh[start.row]) << where;
            const int first = std::min(m_list->model()->rowCount(), 128);
            for (int r = 0; r < first; ++r)
                EXPECT_EQ(m_list->model()->rowAt(r).id, fresh[static_cast<std::size_t>(r)])
                    << where << ", row " << r;
            QCoreApplication::processEvents();
            EXPECT_FALSE(m_list->countPending()) << where;
            EXPECT_EQ(shownRecords(), fresh) << where;
            EXPECT_EQ(m_doc->listIndexBuild(), nullptr) << where << ": nothing left to make";
        }
        closeAndReseed();
    }
}

// Another program writes while the list is on show: the program's own write
// that follows cannot tell where the other's rows went, so the list is read
// again, and shows what a fresh read gives with the program's record in its
// place.
TEST_F(ListIndexTest, AfterAnotherProgramsWriteTheListIsReadAgain) {
    for (const Listed& viewer : listed()) {
        fill(viewer);
        open(viewer);
        m_list->refill(0);
        QCoreApplication::processEvents();
        ASSERT_TRUE(m_list->readByIndex()) << viewer.name;
        ASSERT_FALSE(m_list->countPending()) << viewer.name;
        {
            Database other = platform::db::openDatabase(file("1/Current.mdb"));
            viewer.store(other, kRecords);
        }
        QSignalSpy reads(m_list->model(), &QAbstractItemModel::modelReset);
        const qint32 id = m_doc->addRecord(viewer.record(4));
        ASSERT_NE(id, 0) << viewer.name;
        m_list->refill(id);
        QCoreApplication::processEvents();
        EXPECT_GE(reads.count(), 1) << viewer.name;
        const std::vector<qint32> fresh = freshRead();
        EXPECT_EQ(shownRecords(), fresh) << viewer.name;
        EXPECT_NE(std::find(fresh.begin(), fresh.end(), 1000 + kRecords), fresh.end())
            << viewer.name;
        const auto at = std::find(fresh.begin(), fresh.end(), id);
        ASSERT_NE(at, fresh.end()) << viewer.name;
        EXPECT_EQ(m_list->selectedRow(), at - fresh.begin()) << viewer.name;
        closeAndReseed();
    }
}

// Under a window a long list is counted on a thread of its own, on each
// viewer's condition and along whichever index serves it (the record id's,
// the list's own, or none); the list then holds what a fresh read gives.
TEST_F(ListIndexTest, AListCountedApartHoldsWhatAFreshReadGives) {
    for (const Listed& viewer : listed()) {
        fill(viewer);
        open(viewer);
        m_list->setCountAfterPaint(true);
        forEachOrder(viewer, [&](const std::string& where, const QString&) {
            m_list->refill(0);
            ASSERT_TRUE(m_list->countPending()) << where;
            m_list->painted();
            QCoreApplication::processEvents();
            EXPECT_NE(m_list->countApartOfList(), nullptr) << where;
            const QDeadlineTimer deadline(10000);
            while (m_list->countPending() && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            ASSERT_FALSE(m_list->countPending()) << where;
            EXPECT_EQ(m_list->countApartOfList(), nullptr) << where;
            const std::vector<qint32> fresh = freshRead();
            EXPECT_EQ(m_doc->countListRows(), static_cast<int>(fresh.size())) << where;
            EXPECT_EQ(shownRecords(), fresh) << where;
        });
        closeAndReseed();
    }
}

// A count apart comes from a moment of its own: a write after it began, by
// another program or by this one, has the list counted again, never left
// short by the count from before the write.
TEST_F(ListIndexTest, AListCountedApartIsCountedAgainAfterAWriteSinceItBegan) {
    const Listed& talknote = listed()[5];
    const struct {
        const char* write;
        bool own;
    } cases[] = {{"none", false}, {"another program's", false}, {"the program's own", true}};
    for (const auto& c : cases) {
        fill(talknote);
        open(talknote);
        m_list->setCountAfterPaint(true);
        m_list->refill(0);
        m_list->painted();
        QCoreApplication::processEvents();
        const viewer::ListCount* count = m_list->countApartOfList();
        ASSERT_NE(count, nullptr) << c.write;
        // Over before the write: what it counted is the list before it.
        const QDeadlineTimer deadline(10000);
        while (!count->finished() && !deadline.hasExpired())
            QThread::msleep(1);
        ASSERT_TRUE(count->finished()) << c.write;
        if (c.write != std::string("none")) {
            if (c.own) {
                talknote.store(m_doc->recordDb(), kRecords);
            } else {
                Database other = platform::db::openDatabase(file("1/Current.mdb"));
                talknote.store(other, kRecords);
            }
        }
        while (m_list->countPending() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_FALSE(m_list->countPending()) << c.write;
        EXPECT_EQ(m_list->model()->rowCount(), static_cast<int>(freshRead().size())) << c.write;
        closeAndReseed();
    }
}

// Anniversaries' year and the program's writes of one anniversary.
class AnniversaryYearTest : public ListIndexTest {
protected:
    void SetUp() override {
        ListIndexTest::SetUp();
        fill(listed()[0], 40);
        open(listed()[0]);
        m_list->refill(0);
        QCoreApplication::processEvents();
        // A row of the year the program's own writes never touch: a rebuild
        // of the year would write it as the anniversary has it.
        m_doc->recordDb().execute(
            QStringLiteral("UPDATE Anniversary1 SET Content = 'kept' WHERE RecordID = 1000"));
    }

    // An anniversary of each kind the year is worked out for.
    static QVariantMap anniversary(const char* kind) {
        QDate date(kShown, 3, 14);
        int week = 0;
        QVariant sequence = 0;
        if (kind == std::string("earlier year")) {
            date = QDate(1992, 2, 29);
        } else if (kind == std::string("week of the year")) {
            date = QDate(1995, 6, 7);
            week = 23;
        } else if (kind == std::string("week of the month")) {
            date = QDate(1998, 10, 12);
            week = anniversaries::kWeekOfMonth;
            sequence = 2;
        }
        const QDateTime day(date, QTime());
        return {{QStringLiteral("Content"), QStringLiteral("Item %1").arg(QLatin1String(kind))},
                {QStringLiteral("AnniDate"), day},
                {QStringLiteral("AlarmDate"), day.addDays(-1)},
                {QStringLiteral("AlarmStatus"), 1},
                {QStringLiteral("YearlyRepeat"), 1},
                {QStringLiteral("AnniWeek"), week},
                {QStringLiteral("InputYear"), date.year()},
                {QStringLiteral("Sequence"), sequence}};
    }

    // The year's rows, but the one kept row.
    std::string year() {
        return rowsOf(m_doc->recordDb(),
                      QStringLiteral("SELECT RecordID, Content, AnniDate, AlarmDate, AnniYear, "
                                     "Sequence, AnniWeek FROM Anniversary1 WHERE RecordID <> 1000 "
                                     "ORDER BY RecordID, AnniDate"));
    }
    // The same as a rebuild of the whole year writes them.
    std::string rebuiltYear() {
        Database db = platform::db::openDatabase(file("1/Current.mdb"));
        platform::db::Transaction undone(db);
        const std::optional<anniversaries::Projection> made = anniversaries::CurrentProjection(db);
        anniversaries::ProjectYear(db, kShown, made ? made->startOfWeek : 0);
        const std::string rows =
            rowsOf(db, QStringLiteral("SELECT RecordID, Content, AnniDate, AlarmDate, AnniYear, "
                                      "Sequence, AnniWeek FROM Anniversary1 WHERE RecordID <> "
                                      "1000 ORDER BY RecordID, AnniDate"));
        undone.rollback();
        return rows;
    }
    std::string everything() {
        return rowsOf(m_doc->recordDb(),
                      QStringLiteral("SELECT * FROM Anniversary ORDER BY rowid")) +
               rowsOf(m_doc->recordDb(),
                      QStringLiteral("SELECT * FROM Anniversary1 ORDER BY rowid")) +
               rowsOf(m_doc->recordDb(), QStringLiteral("SELECT * FROM Anniversary1Made")) +
               rowsOf(m_doc->recordDb(), QStringLiteral("SELECT * FROM Anniversary1Changed"));
    }
    bool keptRowKept() {
        return scalarOn(file("1/Current.mdb"),
                        QStringLiteral("SELECT count(*) FROM Anniversary1 WHERE RecordID = 1000 "
                                       "AND Content = 'kept'"))
                   .toInt() > 0;
    }
};

// The program's New, Edit and Delete of one anniversary write that one
// anniversary's days of the year, whatever its kind, and leave the year up
// to date: it is not built again, and holds what building it would give.
TEST_F(AnniversaryYearTest, OneAnniversarysWriteKeepsTheYearUpToDate) {
    const char* kinds[] = {"this year", "earlier year", "week of the year", "week of the month"};
    qint32 added = 0;
    for (const char* kind : kinds) {
        for (const char* what : {"New", "Edit"}) {
            const std::string where = std::string(what) + " " + kind;
            if (what[0] == 'N') {
                added = m_doc->addRecord(anniversary(kind));
                ASSERT_NE(added, 0) << where;
            } else {
                ASSERT_TRUE(m_doc->updateRecord(1005, anniversary(kind))) << where;
            }
            m_list->refill(what[0] == 'N' ? added : 1005);
            QCoreApplication::processEvents();
            EXPECT_TRUE(keptRowKept()) << where << ": the year was built again";
            const std::optional<anniversaries::Projection> made =
                anniversaries::CurrentProjection(m_doc->recordDb());
            ASSERT_TRUE(made.has_value()) << where << ": the year was left stale";
            EXPECT_EQ(made->year, kShown) << where;
            EXPECT_EQ(year(), rebuiltYear()) << where;
            EXPECT_EQ(shownRecords(), freshRead()) << where;
        }
    }
    m_doc->deleteRecord(added);
    m_list->refill(0, 3);
    EXPECT_TRUE(keptRowKept());
    EXPECT_TRUE(anniversaries::CurrentProjection(m_doc->recordDb()).has_value());
    EXPECT_EQ(year(), rebuiltYear());
    EXPECT_EQ(shownRecords(), freshRead());
}

// A failure at any step of an anniversary's write (the anniversary itself,
// the removal of its days from the year, the writing of its days, its id
// kept as changed by the triggers and cleared once its days are written) leaves the anniversary,
// the year and its mark as they were, and the list as a fresh read gives it; the same write then
// goes through.
TEST_F(AnniversaryYearTest, AWriteThatFailsHalfwayLeavesTheRecordAndItsYearAsTheyWere) {
    const struct {
        const char* step;
        const char* trigger;
    } faults[] = {
        {"the anniversary", "BEFORE %1 ON Anniversary"},
        {"its days removed", "BEFORE DELETE ON Anniversary1"},
        {"its days written", "BEFORE INSERT ON Anniversary1"},
        {"its id kept as changed", "BEFORE INSERT ON Anniversary1Changed"},
        {"its id cleared as followed", "BEFORE DELETE ON Anniversary1Changed"},
    };
    const struct {
        const char* what;
        const char* statement;
    } writes[] = {{"New", "INSERT"}, {"Edit", "UPDATE"}, {"Delete", "DELETE"}};
    for (const auto& write : writes) {
        for (const auto& fault : faults) {
            // A new anniversary removes no days of the year, a deleted one
            // writes none.
            if ((write.what[0] == 'N' && fault.step == std::string("its days removed")) ||
                (write.what[0] == 'D' && fault.step == std::string("its days written")))
                continue;
            const std::string where = std::string(write.what) + ", failing at " + fault.step;
            const std::string before = everything();
            const std::vector<qint32> listed = shownRecords();
            m_doc->recordDb().execute(
                QStringLiteral("CREATE TRIGGER Fault %1 BEGIN SELECT RAISE(ABORT, 'disk I/O'); END")
                    .arg(QString::fromLatin1(fault.trigger).arg(QLatin1String(write.statement))));
            // New and Edit tell the user in a box; Delete's caller does.
            if (write.what[0] != 'D')
                m_prompter.answer(platform::ui::Button::Ok);
            auto attempt = [&] {
                if (write.what[0] == 'N')
                    return m_doc->addRecord(anniversary("week of the year")) != 0;
                if (write.what[0] == 'E')
                    return m_doc->updateRecord(1007, anniversary("week of the year"));
                try {
                    m_doc->deleteRecord(1007);
                    return true;
                } catch (const platform::db::DbError&) {
                    return false;
                }
            };
            EXPECT_FALSE(attempt()) << where;
            EXPECT_EQ(m_prompter.unanswered(), 0) << where;
            m_list->refill(1007);
            QCoreApplication::processEvents();
            m_doc->recordDb().execute(QStringLiteral("DROP TRIGGER Fault"));
            EXPECT_EQ(everything(), before) << where;
            EXPECT_EQ(shownRecords(), listed) << where;
            EXPECT_EQ(shownRecords(), freshRead()) << where;
        }
        // Nothing left of the failures: the write goes through, the year kept.
        const std::string where = std::string(write.what) + " at last";
        if (write.what[0] == 'N')
            EXPECT_NE(m_doc->addRecord(anniversary("week of the year")), 0) << where;
        else if (write.what[0] == 'E')
            EXPECT_TRUE(m_doc->updateRecord(1007, anniversary("week of the year"))) << where;
        else
            m_doc->deleteRecord(1007);
        m_list->refill(1007);
        EXPECT_TRUE(keptRowKept()) << where;
        EXPECT_EQ(year(), rebuiltYear()) << where;
        EXPECT_EQ(shownRecords(), freshRead()) << where;
    }
}

} // namespace
