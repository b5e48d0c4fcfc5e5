// Each folder's number of items, kept by the database beside the items so
// that a folder's list is not counted to be shown: moved by whatever program
// writes the table, read only while its triggers are all there, made in a
// user's database made before, and a make that fails leaves nothing behind.

#include "ExpenseFixture.h"
#include "platform/db/WriteCheck.h"
#include "tests/FolderLengths.h"
#include "viewers/common/ListIndexes.h"
#include "viewers/common/RecordList.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <functional>
#include <set>
#include <vector>

using namespace expensetest;

namespace {

class ExpenseLengthsTest : public ExpenseTest {
protected:
    inline static const QString kFolderOne = QStringLiteral("integer 1");
    void SetUp() override {
        ExpenseTest::SetUp();
        addTwoFolders();
        setCurrCat(1);
    }
    platform::db::Database current() const {
        return platform::db::openDatabase(file("1/Current.mdb"));
    }
    kavritest::FolderLengths lengths() const {
        platform::db::Database db = current();
        return kavritest::folderLengths(db);
    }
    const viewer::KeptLengths& kept() const {
        static const viewer::KeptLengths lengths = *viewer::keptLengths(m_expense.descriptor());
        return lengths;
    }
    bool held() const {
        platform::db::Database db = current();
        return viewer::holdsKeptLengths(db, kept());
    }
    // As a database made before the folders' lengths were kept.
    void dropLengths() const {
        for (const QString& trigger : kept().triggerNames())
            execOn(file("1/Current.mdb"), QStringLiteral("DROP TRIGGER [%1]").arg(trigger));
        execOn(file("1/Current.mdb"), QStringLiteral("DROP TABLE [%1]").arg(kept().name()));
    }
    // Items 100 on in folder 1.
    void addItems(int count) {
        for (int i = 0; i < count; ++i)
            addItem(100 + i, 1, 1100, 1.0, QDate(2002, 1, 1).addDays(i), 1);
    }
    // Folder 1 as a list shows it once counted (and read again, where the
    // count found the kept number wrong): its rows and the total row.
    int listedRows(viewer::RecordDoc& doc) {
        viewer::RecordList list(doc);
        list.refill(0);
        settle(list);
        return list.model()->rowCount();
    }
    static void settle(viewer::RecordList& list) {
        for (int quiet = 0, turns = 0; quiet < 5 && turns < 1000; ++turns) {
            QCoreApplication::processEvents();
            quiet = list.countPending() ? 0 : quiet + 1;
        }
    }
};

// Another program's writes, row by row as the conduit or any connection makes
// them: after each, every folder's kept number is its count. So for the
// lengths a new user's database comes with and for those the program made
// in a database made before.
TEST_F(ExpenseLengthsTest, EveryWriterMovesTheFoldersLengths) {
    ASSERT_TRUE(held()) << "a new user's database keeps them from the start";
    const struct {
        const char* what;
        const char* sql;
    } writes[] = {
        {"an item added", "insert into Expense (RecordID, Category, Amt) values (30, 1, 2.0)"},
        {"an item added to a folder without items yet",
         "insert into Expense (RecordID, Category, Amt) values (31, 3, 2.0)"},
        {"a folder row added",
         "insert into Expense (RecordID, Category, CategoryName) values (-2147483644, 4, 'Home')"},
        {"an item without a folder", "insert into Expense (RecordID, Amt) values (32, 1.0)"},
        {"items whose folder is written as a real or a text",
         "insert into Expense (RecordID, Category) values (33, 1.0), (34, '1'), (35, 1.5), "
         "(36, 'abc')"},
        {"an item written whole again, nothing in its way",
         "insert or replace into Expense (RecordID, Category) values (37, 2)"},
        {"an item refused, its row number taken",
         "insert or ignore into Expense (rowid, RecordID, Category) values ((select min(rowid) "
         "from Expense), 38, 2)"},
        {"an item moved by a statement that replaces on a clash",
         "update or replace Expense set Category = 3 where RecordID = 34"},
        {"an item moved to another folder", "update Expense set Category = 2 where RecordID = 10"},
        {"an item set aside as held",
         "update Expense set RecordID = -2147483628 where RecordID = 20"},
        {"a held item released", "update Expense set RecordID = 20 where RecordID = -2147483628"},
        {"an item given a folder", "update Expense set Category = 1 where RecordID = 32"},
        {"an item's folder written again as it was",
         "update Expense set Category = 1, Amt = 5.0 where RecordID = 30"},
        {"an amount changed", "update Expense set Amt = 9.5 where RecordID = 31"},
        {"an item deleted", "delete from Expense where RecordID = 31"},
        {"a folder deleted with its items", "delete from Expense where Category = 2"},
        {"every row deleted", "delete from Expense"},
    };
    for (const char* madeBy : {"the template", "the program"}) {
        SCOPED_TRACE(madeBy);
        if (std::string(madeBy) == "the program") {
            addFolder(1, QStringLiteral("Business"), 1);
            addItem(10, 1, 1101, 12.5, QDate(2001, 3, 5), 1);
            addItem(20, 2, 1100, 3.0, QDate(2001, 4, 1), 2);
            dropLengths();
            viewer::RecordDoc& doc = openExpense();
            listedRows(doc);
            ASSERT_NE(doc.listIndexBuild(), nullptr);
            doc.listIndexBuild()->wait();
            m_doc.reset();
            ASSERT_TRUE(held());
        }
        for (const auto& write : writes) {
            execOn(file("1/Current.mdb"), QString::fromLatin1(write.sql));
            const kavritest::FolderLengths now = lengths();
            EXPECT_EQ(now.kept, now.counted) << write.what;
        }
    }
}

// The list reads the kept number while the table and every trigger are
// there (a wrong number put there is read), and counts its rows once any
// of them is gone: a table another program made anew takes its triggers
// with it. Either way the list shows the folder's items: the count after
// the first page finds the wrong number.
TEST_F(ExpenseLengthsTest, AFolderIsShownByItsKeptLengthOnlyWhileItIsWholelyKept) {
    addItems(600);
    const struct {
        const char* what;
        std::function<void()> change;
        std::optional<int> read; // the folder's length as the list reads it
    } cases[] = {
        {"kept whole", [] {}, 700},
        {"a trigger gone",
         [this] {
             execOn(file("1/Current.mdb"),
                    QStringLiteral("DROP TRIGGER [%1]").arg(kept().triggerNames().at(1)));
         },
         std::nullopt},
        {"the table gone", [this] { dropLengths(); }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        execOn(file("1/Current.mdb"),
               QStringLiteral("update [%1] set Listed = 700 where Lead = 1").arg(kept().name()));
        c.change();
        viewer::RecordDoc& doc = openExpense();
        doc.prepareList();
        EXPECT_EQ(doc.keptListLength(), c.read);
        EXPECT_EQ(listedRows(doc), 601 + 1);
        m_doc.reset();
        // Made whole again for the next case.
        execOn(file("1/Current.mdb"),
               QStringLiteral("DROP TABLE IF EXISTS [%1]").arg(kept().name()));
        for (const QString& statement : kept().makeSql())
            execOn(file("1/Current.mdb"), statement);
    }
}

// A number another writer put wrong past the triggers (SQLite's REPLACE of a
// row by its row number deletes the old row without its trigger): the
// count after the list's first page finds it, the list is read again,
// counted, and settles, and the lengths are made again from a count.
TEST_F(ExpenseLengthsTest, AKeptLengthACountProvesWrongIsCountedAndMadeAgain) {
    addItems(600);
    execOn(
        file("1/Current.mdb"),
        QStringLiteral("insert or replace into Expense (rowid, RecordID, Category, Amt) "
                       "values ((select rowid from Expense where RecordID = 100), 5000, 1, 1.0)"));
    ASSERT_EQ(lengths().kept.at(kFolderOne), 602) << "the fault this test is about";
    ASSERT_EQ(lengths().counted.at(kFolderOne), 601);

    viewer::RecordDoc& doc = openExpense();
    viewer::RecordList list(doc);
    list.refill(0);
    settle(list);
    // Made again (and taken by a later read of the list, once done).
    if (viewer::ListIndexBuild* remade = doc.lengthsRemade()) {
        remade->wait();
        EXPECT_FALSE(remade->failed());
    }
    EXPECT_EQ(list.model()->rowCount(), 601 + 1);
    // Down the list as a held key goes, each page read on from the one
    // before; the lengths' making was a write, so the list reads itself again.
    for (int row = 0; row < list.model()->rowCount(); ++row)
        list.model()->rowAt(row);
    settle(list);
    std::vector<qint32> shown;
    for (int row = 0; row + 1 < list.model()->rowCount(); ++row)
        shown.push_back(list.model()->rowAt(row).id);
    EXPECT_EQ(std::set<qint32>(shown.begin(), shown.end()).size(), 601u) << "every item once";
    EXPECT_FALSE(list.model()->rowAt(601).record) << "the total row last";

    const kavritest::FolderLengths made = lengths();
    EXPECT_EQ(made.kept, made.counted);
    viewer::RecordDoc& again = openExpense();
    EXPECT_EQ(listedRows(again), 601 + 1);
}

// A kept number left wrong (by a writer past the triggers, or damaged):
// too low, lower than the list's first page, nought, negative, too high. A
// start on the folder's last item shows that item highlighted at its place,
// every item once and the total row last, whether the list is counted on
// its own thread after the window's first paint or, without a window, on
// the user-interface thread; and the numbers are made again from a count.
TEST_F(ExpenseLengthsTest, AWrongKeptLengthIsFoundByTheCountAndTheLastItemStaysChosen) {
    addItems(600); // 601 items in folder 1 with item 10, 699 the last by date
    constexpr qint32 kLast = 699;
    constexpr int kItems = 601;
    for (const int wrong : {550, 60, 0, -5, 700}) {
        for (const bool apart : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "kept " << wrong << (apart ? ", counted apart" : ""));
            execOn(file("1/Current.mdb"),
                   QStringLiteral("update [%1] set Listed = ? where Lead = 1").arg(kept().name()),
                   {wrong});
            execOn(file("1/AppDB.mdb"),
                   QStringLiteral("update ApplicationDB set CurrRecord = ? where DatabaseName = "
                                  "'Expense'"),
                   {kLast});
            viewer::RecordDoc& doc = openExpense();
            viewer::RecordList list(doc);
            list.setCountAfterPaint(apart);
            list.initialFill();
            const auto settled = [&] {
                return !list.countPending() && list.countApartOfList() == nullptr &&
                       list.model()->rowCount() == kItems + 1 && list.selectedId() == kLast &&
                       list.selectedRow() == kItems - 1 &&
                       (!doc.lengthsRemade() || doc.lengthsRemade()->finished());
            };
            // The lengths made again on their thread are a write the list
            // reads itself again after.
            const auto settle = [&] {
                QDeadlineTimer deadline(20000);
                for (int quiet = 0; quiet < 20 && !deadline.hasExpired();) {
                    QCoreApplication::processEvents();
                    // As the window paints the list again after each refill.
                    if (apart)
                        list.painted();
                    quiet = settled() ? quiet + 1 : 0;
                    QThread::msleep(2);
                }
            };
            settle();
            for (int row = 0; row < list.model()->rowCount(); ++row)
                list.model()->rowAt(row);
            settle();

            EXPECT_EQ(list.selectedId(), kLast);
            EXPECT_EQ(list.selectedRow(), kItems - 1) << "the last item at its own place";
            ASSERT_EQ(list.model()->rowCount(), kItems + 1);
            std::set<qint32> shown;
            for (int row = 0; row < kItems; ++row)
                shown.insert(list.model()->rowAt(row).id);
            EXPECT_EQ(shown.size(), static_cast<std::size_t>(kItems)) << "every item once";
            EXPECT_FALSE(list.model()->rowAt(kItems).record) << "the total row last";
            // Made again (and taken by a later read of the list, once done).
            if (viewer::ListIndexBuild* remade = doc.lengthsRemade()) {
                remade->wait();
                EXPECT_FALSE(remade->failed());
            }
            m_doc.reset();
            const kavritest::FolderLengths made = lengths();
            EXPECT_EQ(made.kept, made.counted);
            EXPECT_EQ(made.kept.at(kFolderOne), kItems);
        }
    }
}

// A user's database made before: the program makes the lengths, counted,
// once its list is shown; from the next start nothing is left to make.
TEST_F(ExpenseLengthsTest, AnOlderDatabaseGetsTheLengthsOnceItsListIsShown) {
    addItems(300);
    dropLengths();
    viewer::RecordDoc& doc = openExpense();
    EXPECT_EQ(listedRows(doc), 301 + 1);
    ASSERT_NE(doc.listIndexBuild(), nullptr);
    doc.listIndexBuild()->wait();
    EXPECT_FALSE(doc.listIndexBuild()->failed());
    ASSERT_TRUE(held());
    const kavritest::FolderLengths made = lengths();
    EXPECT_EQ(made.kept, made.counted);
    EXPECT_EQ(made.kept.at(kFolderOne), 301);

    viewer::RecordDoc& again = openExpense();
    EXPECT_EQ(listedRows(again), 301 + 1);
    EXPECT_EQ(again.listIndexBuild(), nullptr);
}

// A make of the lengths that fails half-way (its triggers dropped, then a
// view in its table's place) or at its commit leaves the database as it
// was. The list is counted meanwhile, and the next start makes them.
TEST_F(ExpenseLengthsTest, AMakeThatFailsLeavesTheDatabaseAsItWas) {
    addItems(300);
    const struct {
        const char* what;
        std::function<void()> fault;
        std::function<void()> mend;
        int triggers; // as the fault left the database
    } faults[] = {
        {"a view in the table's place",
         [this] {
             execOn(file("1/Current.mdb"), QStringLiteral("DROP TABLE [%1]").arg(kept().name()));
             execOn(file("1/Current.mdb"),
                    QStringLiteral("CREATE VIEW [%1] AS SELECT 1 AS Lead, 0 AS Listed")
                        .arg(kept().name()));
         },
         [this] {
             execOn(file("1/Current.mdb"), QStringLiteral("DROP VIEW [%1]").arg(kept().name()));
         },
         3},
        {"the commit refused", [this] { dropLengths(); }, [] {}, 0},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(f.what);
        f.fault();
        std::optional<platform::db::FolderWriteCheck> refusing;
        if (std::string(f.what) == "the commit refused")
            refusing.emplace(root(), [] { return QStringLiteral("another program holds it"); });
        viewer::RecordDoc& doc = openExpense();
        EXPECT_EQ(listedRows(doc), 301 + 1);
        ASSERT_NE(doc.listIndexBuild(), nullptr);
        doc.listIndexBuild()->wait();
        EXPECT_TRUE(doc.listIndexBuild()->failed());
        m_doc.reset();
        refusing.reset();
        EXPECT_FALSE(held());
        EXPECT_EQ(
            count(QStringLiteral("select count(*) from sqlite_master where type = 'trigger'")),
            f.triggers);
        EXPECT_EQ(count(QStringLiteral("select count(*) from sqlite_master where type = 'table' "
                                       "and name = ?"),
                        {kept().name()}),
                  0);

        f.mend();
        viewer::RecordDoc& again = openExpense();
        EXPECT_EQ(listedRows(again), 301 + 1);
        ASSERT_NE(again.listIndexBuild(), nullptr);
        again.listIndexBuild()->wait();
        EXPECT_FALSE(again.listIndexBuild()->failed());
        m_doc.reset();
        EXPECT_TRUE(held());
        const kavritest::FolderLengths made = lengths();
        EXPECT_EQ(made.kept, made.counted);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
