// The expense folders a new user starts with. Folder 0, Unfiled, is the
// handheld's category 0, which no session sends, so its desktop row has to
// come with the user's Current.mdb; Archive.mdb and Recycle.mdb never hold a
// folder.

#include "tests/data/RawDb.h"

#include <gtest/gtest.h>

namespace kavri::test {
namespace {

QStringList texts(const Row& row) {
    QStringList out;
    for (const QVariant& value : row)
        out.append(value.toString());
    return out;
}

TEST(ExpenseTemplate, ANewUserStartsWithTheUnfiledFolderOnly) {
    const RawDb current(templatePath(QStringLiteral("db.def")));
    const std::vector<Row> rows = current.rows(
        QStringLiteral("select RecordID, ModifyDate, Category, Secret, Lock, ExpenseDate, Type, "
                       "typeof(Amt), Amt, CategoryName, Currencies, strExpenseDate from Expense"));
    ASSERT_EQ(rows.size(), 1u);
    // Dated like the folders' currency rows: older than any session, so it
    // never passes for a change made on the desktop.
    EXPECT_EQ(texts(rows[0]),
              (QStringList{"-2147483648", "1900-01-01 00:00:00", "0", "0", "0",
                           "1900-01-01 00:00:00", "0", "real", "0", "Unfiled", "25", ""}));
    EXPECT_FALSE(rows[0].back().isValid()) << "no report text before a print run";

    // The folder's currency row says the same currency as the folder row.
    EXPECT_EQ(current
                  .scalar(QStringLiteral("select CurNum from ExpenseCurrency where CatNum = 0 and "
                                         "Category = 0"))
                  .toLongLong(),
              25);

    const RawDb empty(templatePath(QStringLiteral("db.emp")));
    EXPECT_EQ(empty.scalar(QStringLiteral("select count(*) from Expense")).toInt(), 0);
}

} // namespace
} // namespace kavri::test
