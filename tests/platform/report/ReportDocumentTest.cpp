// Report layouts and selection formulas: what a layout file may say, which
// formulas the report accepts, and the rows it then lays out.

#include "platform/report/ReportDocument.h"

#include "platform/db/Database.h"
#include "platform/report/ReportLayout.h"

#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTextDocument>
#include <gtest/gtest.h>

using namespace platform::report;

namespace {

// The good layout shows that comments and blank lines are skipped and that `order` keeps its
// fields in the order written. Each bad one must give no layout and an error that names the line.
TEST(ReportLayout, ReadsTheKeysAndRefusesWhatCouldReachSql) {
    const auto good =
        parseLayout(QStringLiteral("# a comment\n\ntitle = Things\ntable = T\norder = B, A\n"
                                   "column = First col, A\ncolumn = B, B\n"));
    ASSERT_TRUE(good.layout) << good.error.toStdString();
    EXPECT_EQ(good.layout->title, QStringLiteral("Things"));
    EXPECT_EQ(good.layout->order, (QStringList{QStringLiteral("B"), QStringLiteral("A")}));
    ASSERT_EQ(good.layout->columns.size(), 2u);
    EXPECT_EQ(good.layout->columns[0].heading, QStringLiteral("First col"));

    const struct {
        const char* text;
        const char* line;
    } bad[] = {
        {"table = T; DROP TABLE T\ncolumn = A, A\n", ":1:"},
        {"table = T\ncolumn = A, A]\n", ":2:"},
        {"table = T\norder = A DESC\ncolumn = A, A\n", ":2:"},
        {"table = T\ncolumn = A\n", ":2:"},
        {"table = T\nsize = 3\n", ":2:"},
        {"title = only\n", ":2:"},
        {"table T\n", ":1:"},
    };
    for (const auto& c : bad) {
        const auto result = parseLayout(QString::fromLatin1(c.text), QStringLiteral("x.rpt"));
        EXPECT_FALSE(result.layout) << c.text;
        EXPECT_TRUE(result.error.contains(QLatin1String(c.line))) << result.error.toStdString();
    }
}

TEST(ReportFormula, AcceptsComparisonsOfTheTablesFieldsWithNumbers) {
    // An accepted formula becomes a condition with a ? for each number, and the numbers go into
    // `params` in the same order: `>= -5 and ... <> 2001` gives two marks and the list -5, 2001.
    // The table's name matches in either case and is dropped from the result. An empty formula is
    // valid and sets no condition. Another table's field, OR, a quoted value and a space in a
    // field name are refused.
    const struct {
        const char* formula;
        bool accepted;
        const char* where;
        QVariantList params;
    } cases[] = {
        {"", true, "", {}},
        {"{Anniversary1.RecordID} = 2147483646", true, "[RecordID] = ?", {2147483646LL}},
        {"{Expense.RecordID} > 0 AND {Expense.Category} = 3", false, "", {}},
        {"{anniversary1.RecordID} >= -5 and {Anniversary1.AnniYear} <> 2001",
         true,
         "[RecordID] >= ? AND [AnniYear] <> ?",
         {-5LL, 2001LL}},
        {"{Anniversary1.RecordID} = 1 OR 1 = 1", false, "", {}},
        {"{Anniversary1.RecordID} = '1'", false, "", {}},
        {"{Anniversary1.Record ID} = 1", false, "", {}},
    };
    for (const auto& c : cases) {
        const auto selection =
            parseSelectionFormula(QString::fromLatin1(c.formula), QStringLiteral("Anniversary1"));
        ASSERT_EQ(selection.has_value(), c.accepted) << c.formula;
        // A refused formula has no value to look into.
        if (!selection)
            continue;
        EXPECT_EQ(selection->where, QString::fromLatin1(c.where));
        EXPECT_EQ(selection->params, c.params);
    }
}

TEST(ReportDocument, LaysOutTheSelectedRowsInOrder) {
    QTemporaryDir dir;
    // The inner block closes the database before the report opens the same file.
    const QString path = dir.filePath(QStringLiteral("r.mdb"));
    {
        platform::db::Database db = platform::db::createDatabase(path);
        db.execute(QStringLiteral("create table T (RecordID integer, Name text, Note text)"));
        // The names are in neither insertion nor RecordID order, so only sorting by Name can give
        // Amy, Bob, Zed. One Note is null, and one holds a < that must come out as text, not as
        // markup.
        db.execute(QStringLiteral(
            "insert into T values (1, 'Zed', 'x < y'), (2, 'Amy', null), (3, 'Bob', 'two')"));
    }
    ReportLayout layout{QStringLiteral("People"),
                        QStringLiteral("T"),
                        {QStringLiteral("Name")},
                        {{QStringLiteral("Who"), QStringLiteral("Name")},
                         {QStringLiteral("Note"), QStringLiteral("Note")}}};
    BuiltReport all = buildReport(layout, path, QString());
    ASSERT_TRUE(all.document) << all.error.toStdString();
    EXPECT_EQ(all.rowCount, 3);
    const QString text = all.document->toPlainText();
    EXPECT_LT(text.indexOf(QLatin1String("Amy")), text.indexOf(QLatin1String("Bob")));
    EXPECT_LT(text.indexOf(QLatin1String("Bob")), text.indexOf(QLatin1String("Zed")));
    EXPECT_TRUE(text.contains(QLatin1String("x < y")));

    // Only Bob has RecordID 3, so one of the three rows is left.
    BuiltReport one = buildReport(layout, path, QStringLiteral("{T.RecordID} = 3"));
    ASSERT_TRUE(one.document);
    EXPECT_EQ(one.rowCount, 1);

    // A formula that is refused stops the whole report; it does not fall back to printing all
    // rows.
    EXPECT_FALSE(buildReport(layout, path, QStringLiteral("{T.RecordID} = x")).document);
    // The table has no field of this name, so the layout can be built but not run.
    layout.columns.push_back({QStringLiteral("Gone"), QStringLiteral("Missing")});
    EXPECT_FALSE(buildReport(layout, path, QString()).document);
    EXPECT_FALSE(buildReport(layout, dir.filePath(QStringLiteral("none.mdb")), QString()).document);
}

// A layout's picture is a plain file name in the run's picture folder; it is
// printed below the rows when the file is there and read, and a missing one
// leaves the rows alone.
TEST(ReportDocument, PrintsTheLayoutsPictureWhenItIsThere) {
    // A parent folder, an absolute path, a subfolder and a leading dot: none of these is a plain
    // file name.
    for (const char* bad : {"../x.bmp", "/tmp/x.bmp", "a/b.bmp", ".hidden"}) {
        const auto result = parseLayout(
            QStringLiteral("table = T\ncolumn = A, A\npicture = %1\n").arg(QLatin1String(bad)),
            QStringLiteral("x.rpt"));
        EXPECT_FALSE(result.layout) << bad;
    }
    const auto layout =
        parseLayout(QStringLiteral("table = T\ncolumn = Name, Name\npicture = Memo.bmp\n"));
    ASSERT_TRUE(layout.layout) << layout.error.toStdString();
    EXPECT_EQ(layout.layout->picture, QStringLiteral("Memo.bmp"));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.mdb"));
    {
        platform::db::Database db = platform::db::createDatabase(path);
        db.execute(QStringLiteral("create table T (RecordID integer, Name text)"));
        db.execute(QStringLiteral("insert into T values (1, 'Amy')"));
    }
    // Built before the picture is saved, so the file is missing here; the report still has to come
    // out.
    const BuiltReport without = buildReport(*layout.layout, path, QString(), dir.path());
    ASSERT_TRUE(without.document);
    EXPECT_FALSE(without.hasPicture);
    QImage image(153, 122, QImage::Format_RGB888);
    image.fill(Qt::white);
    ASSERT_TRUE(image.save(dir.filePath(QStringLiteral("Memo.bmp")), "BMP"));
    const BuiltReport with = buildReport(*layout.layout, path, QString(), dir.path());
    ASSERT_TRUE(with.document);
    EXPECT_TRUE(with.hasPicture);
    EXPECT_EQ(with.rowCount, 1);
    // The picture exists by now, but without a picture folder the report does not find it.
    EXPECT_FALSE(buildReport(*layout.layout, path, QString()).hasPicture);
}

} // namespace

// The tests need their own main because text documents and images use Qt's GUI classes, which want
// a QGuiApplication that lives through all the tests.
int main(int argc, char** argv) {
    // Must be set before the application is built, as that is when Qt picks its platform plugin.
    // The offscreen one needs no display; a value already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
