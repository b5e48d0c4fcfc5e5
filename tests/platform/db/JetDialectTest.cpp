/*
 * Checks how Jet SQL is carried over to SQLite, both by running it and by calling the text helpers
 * directly. The fixture builds a small table. Its tests send Jet queries and statements through
 * the database and compare the rows that come back, written as one string. The remaining tests
 * need no database: they pass date texts, wildcard patterns and broken literals to the translation
 * functions. Queries share the fixture's rows because they change nothing, while statements run
 * inside a transaction that is dropped after each case.
 */
#include "platform/db/JetDialect.h"

#include "DbTestSupport.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/Transaction.h"

#include <gtest/gtest.h>

using namespace platform::db;
using platform::db::test::rowsOf;

namespace {

// Jet text in, rows out: each statement runs translated against this fixture.
class JetDialectRows : public ::testing::Test {
protected:
    // Builds the table afresh for each test, since GoogleTest makes a new fixture object, and so a
    // new folder, every time.
    void SetUp() override {
        db = test::databaseWith(folder.file(QStringLiteral("dialect.mdb")), {test::kItemTable});
        // The rows are chosen in near pairs. Rows 1 and 5 are twelve hours apart on the same day,
        // which separates 1:00am from 1:00pm. Rows 3 and 6 share 2001-02-03, but row 6 is at
        // midnight. Contents "a_c" and "abc" show whether an underscore is taken literally. Row 4
        // has a Null date and text that looks like Jet syntax. Changing a value here can alter the
        // expected ids of many cases.
        const QVariantList rows[] = {
            {1, QStringLiteral("1999-07-31 01:00:00"), 1, QStringLiteral("Alpha"),
             QStringLiteral("apple pie")},
            {2, QStringLiteral("1900-01-01 00:00:00"), 0, QStringLiteral("beta"),
             QStringLiteral("Banana split")},
            {3, QStringLiteral("2001-02-03 04:05:06"), 1, QStringLiteral("Gamma"),
             QStringLiteral("50% off")},
            {4, QVariant(), 0, QStringLiteral("o'brien"), QStringLiteral("True #07 31 1999# *")},
            {5, QStringLiteral("1999-07-31 13:00:00"), 0, QStringLiteral("delta"),
             QStringLiteral("a_c")},
            {6, QStringLiteral("2001-02-03 00:00:00"), 0, QStringLiteral("Epsilon"),
             QStringLiteral("abc")},
        };
        // The values are bound, so the apostrophe in o'brien and the # signs in row 4 need no
        // quoting.
        for (const auto& row : rows)
            db.execute(QStringLiteral("INSERT INTO Item (RecordID, ModifyDate, Secret, Name, "
                                      "Content) VALUES (?, ?, ?, ?, ?)"),
                       row);
    }

    // Declared before db so that it is destroyed after it: the folder must still exist while the
    // database goes away.
    test::TempFolder folder;
    Database db;
};

// The expected text has the form rowsOf gives: cells joined by "|", rows by ";", and Null written
// as NULL.
struct QueryCase {
    const char* jet;
    const char* expected;
};

// A date without a time means midnight, so #02 03 2001# finds row 6 and not row 3, which is at
// 04:05:06 that day. Row 4 is missing from both date range results because a comparison with Null
// is not true. A wildcard in brackets stands for itself: '*[*]' asks for text ending in an
// asterisk, which is row 4.
const QueryCase kQueries[] = {
    // Date literals in every form the code writes.
    {"SELECT RecordID FROM Item WHERE ModifyDate = #07 31 1999 01:00:00#", "1"},
    {"SELECT RecordID FROM Item WHERE ModifyDate = #07/31/1999 01:00:00#", "1"},
    {"SELECT RecordID FROM Item WHERE ModifyDate = #31 July 1999 1:00am#", "1"},
    {"SELECT RecordID FROM Item WHERE ModifyDate = #31 July 1999 1:00pm#", "5"},
    {"SELECT RecordID FROM Item WHERE ModifyDate = #Jan 1 1900#", "2"},
    {"SELECT RecordID FROM Item WHERE ModifyDate = #02 03 2001#", "6"},
    {"SELECT RecordID FROM Item WHERE ModifyDate > #01/01/1000# ORDER BY RecordID", "1;2;3;5;6"},
    {"SELECT RecordID FROM Item WHERE ModifyDate < #07 31 1999 12:00:00# ORDER BY RecordID", "1;2"},
    // Yes/No constants.
    {"SELECT RecordID FROM Item WHERE Secret = True ORDER BY RecordID", "1;3"},
    {"SELECT RecordID FROM Item WHERE Secret = FALSE ORDER BY RecordID", "2;4;5;6"},
    // Text compares without regard to case, the literal on either side.
    {"SELECT RecordID FROM Item WHERE Name = 'ALPHA'", "1"},
    {"SELECT RecordID FROM Item WHERE 'GAMMA' = Name", "3"},
    {"SELECT RecordID FROM Item WHERE Name IN ('BETA', 'DELTA') ORDER BY RecordID", "2;5"},
    {"SELECT RecordID FROM Item WHERE Name <> 'alpha' AND RecordID < 3", "2"},
    {"SELECT RecordID FROM Item WHERE Name = \"O'BRIEN\"", "4"},
    // Jet wildcards.
    {"SELECT RecordID FROM Item WHERE Content LIKE '*PIE*'", "1"},
    {"SELECT RecordID FROM Item WHERE Content LIKE 'b*'", "2"},
    {"SELECT RecordID FROM Item WHERE Content LIKE '50%*'", "3"},
    {"SELECT RecordID FROM Item WHERE Content LIKE 'a?c' ORDER BY RecordID", "5;6"},
    {"SELECT RecordID FROM Item WHERE Content LIKE 'a_c'", "5"},
    {"SELECT RecordID FROM Item WHERE Content LIKE 'a[_]c'", "5"},
    {"SELECT RecordID FROM Item WHERE Content LIKE '*[*]'", "4"},
    {"SELECT RecordID FROM Item WHERE Content NOT LIKE '*a*' ORDER BY RecordID", "3;4"},
    // Nothing inside a text literal is translated.
    {"SELECT RecordID FROM Item WHERE Content = 'True #07 31 1999# *'", "4"},
    // Jet functions; cut-out text still sorts without regard to case.
    {"SELECT left$(Content, 5) FROM Item WHERE RecordID = 2", "Banan"},
    {"SELECT RecordID FROM Item WHERE left$(Content, 3) = 'APP'", "1"},
    {"SELECT Name FROM Item ORDER BY left$(Name, 255) ASC",
     "Alpha;beta;delta;Epsilon;Gamma;o'brien"},
    {"SELECT Name FROM Item WHERE RecordID < 4 ORDER BY Name DESC", "Gamma;beta;Alpha"},
    {"SELECT mid$(Name, 2, 3), ucase$(Name), len(Content) FROM Item WHERE RecordID = 1",
     "lph|ALPHA|9"},
    // The maximum of no rows is Null, which callers take as "no marks yet".
    {"select max(RecordID) as MaxID from Item where RecordID > 0 and RecordID < 0", "NULL"},
    {"SELECT count(*) FROM Item WHERE ModifyDate IS NULL", "1"},
};

TEST_F(JetDialectRows, QueriesReturnTheRowsJetWould) {
    for (const auto& c : kQueries) {
        SCOPED_TRACE(c.jet);
        EXPECT_EQ(rowsOf(db, QString::fromUtf8(c.jet)), QString::fromUtf8(c.expected));
    }
}

// A statement to run, a query to look at the table afterwards, and the rows that query must give.
struct StatementCase {
    const char* jet;
    const char* check;
    const char* expected;
};

// The last case holds *, ? and # inside a text literal and expects them stored unchanged, while
// the g* in the same statement still works as a wildcard and picks Gamma, row 3.
const StatementCase kStatements[] = {
    {"DELETE * FROM Item WHERE RecordID = 2", "SELECT RecordID FROM Item", "1;3;4;5;6"},
    {"delete Item.* from Item where RecordID > 2", "SELECT RecordID FROM Item", "1;2"},
    {"update Item set ModifyDate = #12 25 2002 18:30:00#, Secret = TRUE where RecordID = 4",
     "SELECT ModifyDate, Secret FROM Item WHERE RecordID = 4", "2002-12-25 18:30:00|true"},
    {"insert into Item (RecordID, ModifyDate, Name) values (7, #Jan 1 1900#, \"it's\")",
     "SELECT ModifyDate, Name FROM Item WHERE RecordID = 7", "1900-01-01 00:00:00|it's"},
    {"update Item set Content = 'keep * and ? and #1#' where Name LIKE 'g*'",
     "SELECT Content FROM Item WHERE RecordID = 3", "keep * and ? and #1#"},
};

TEST_F(JetDialectRows, StatementsChangeTheRowsJetWould) {
    for (const auto& c : kStatements) {
        SCOPED_TRACE(c.jet);
        // A second connection to the fixture's file, opened anew for each case.
        Database fresh;
        fresh.open(db.path());
        // Nothing commits this transaction. It is declared after the connection, so it ends first,
        // while there is still a connection to roll back on.
        Transaction tx(fresh);
        fresh.execute(QString::fromUtf8(c.jet));
        // The check has to use the same connection, because another one would not see uncommitted
        // changes.
        EXPECT_EQ(rowsOf(fresh, QString::fromUtf8(c.check)), QString::fromUtf8(c.expected));
        // Rolled back, so each case starts from the same rows.
    }
}

// A bad literal must be caught while translating, before SQLite sees the statement. 13 45 fails
// with either number as the month, February has no 30th, and the last two literals are not closed.
TEST(JetDialect, BadLiteralsAreSyntaxErrors) {
    for (const char* jet : {"SELECT * FROM Item WHERE ModifyDate = #13 45 2001#",
                            "SELECT * FROM Item WHERE ModifyDate = #02/30/2001#",
                            "SELECT * FROM Item WHERE ModifyDate = #hello#",
                            "SELECT * FROM Item WHERE ModifyDate = #07 31 1999",
                            "SELECT * FROM Item WHERE Name = 'open"}) {
        SCOPED_TRACE(jet);
        try {
            translateJetSql(QString::fromUtf8(jet));
            // Reached when the translation accepted the text; without this line such a case would
            // pass unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const DbError& e) {
            EXPECT_EQ(e.code(), ErrorCode::SyntaxError);
        }
    }
}

// Numeric dates are read month first, so 12/01/99 is 1 December. Two-digit years can land in
// either century: 99 gives 1999 and 29 gives 2029. 12:00am is hour 0 and 12:15 PM stays at hour
// 12. A time alone falls on 1899-12-30, day zero of Jet dates.
TEST(JetDialect, DateTexts) {
    const struct {
        const char* text;
        const char* stored; // nullptr: not a date
    } cases[] = {
        {"07 31 1999 01:00:00", "1999-07-31 01:00:00"},
        {"07/31/1999 01:00:00", "1999-07-31 01:00:00"},
        {"31 July 1999 1:00am", "1999-07-31 01:00:00"},
        {"31 July 1999 12:00am", "1999-07-31 00:00:00"},
        {"31 July 1999 12:15 PM", "1999-07-31 12:15:00"},
        {"Jan 1 1900", "1900-01-01 00:00:00"},
        {"Jul 31 1999 23:05:09", "1999-07-31 23:05:09"},
        {"1999-07-31", "1999-07-31 00:00:00"},
        {"1999/07/31 08:09", "1999-07-31 08:09:00"},
        {"31/07/1999", "1999-07-31 00:00:00"}, // 31 cannot be a month: day first
        {"12/01/99", "1999-12-01 00:00:00"},
        {"01/02/29", "2029-01-02 00:00:00"},
        {"01/01/1000", "1000-01-01 00:00:00"},
        {"1:00pm", "1899-12-30 13:00:00"},
        {"02/30/2001", nullptr},
        {"13/45/2001", nullptr},
        {"07 31 1999 25:00:00", nullptr},
        {"13:00pm", nullptr},
        {"Jul 1999", nullptr},
        {"", nullptr},
        {"hello", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parseJetDate(QString::fromUtf8(c.text));
        if (!c.stored) {
            EXPECT_FALSE(parsed.has_value());
            continue;
        }
        // Stops the test here if there is no value, as the next line dereferences it.
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(formatDbDate(*parsed), QString::fromUtf8(c.stored));
    }
}

TEST(JetDialect, StoredDateFormRoundTrips) {
    const QDateTime local(QDate(2003, 11, 9), QTime(7, 8, 9), Qt::LocalTime);
    EXPECT_EQ(formatDbDate(local), QStringLiteral("2003-11-09 07:08:09"));
    EXPECT_EQ(parseDbDate(formatDbDate(local)), local);
    // The year is padded to four digits, which keeps stored dates in time order when compared as
    // text.
    EXPECT_EQ(formatDbDate(QDateTime(QDate(999, 1, 2), QTime(3, 4, 5), Qt::LocalTime)),
              QStringLiteral("0999-01-02 03:04:05"));
    EXPECT_TRUE(formatDbDate(QDateTime()).isEmpty());
    // The stored form is read more strictly than Jet literals: a month name is refused here,
    // though parseJetDate takes "Jan 1 1900".
    EXPECT_FALSE(parseDbDate(QStringLiteral("2003-13-09 07:08:09")).has_value());
    EXPECT_FALSE(parseDbDate(QStringLiteral("Nov 9 2003")).has_value());
}

// The pattern is rewritten for SQLite's LIKE with a backslash as the escape: * becomes % and ?
// becomes _, while %, _ and the backslash itself gain a backslash. [*] turns into a plain *, but a
// range such as [a-z] and the # sign pass through unchanged.
TEST(JetDialect, LikePatternForBoundParameters) {
    const struct {
        const char* jet;
        const char* sqlite;
    } cases[] = {
        {"*abc*", "%abc%"},   {"a?c", "a_c"},     {"50%", "50\\%"},   {"a_b", "a\\_b"},
        {"c:\\x", "c:\\\\x"}, {"[*]x[?]", "*x?"}, {"[a-z]", "[a-z]"}, {"#1", "#1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(likePattern(QString::fromUtf8(c.jet)), QString::fromUtf8(c.sqlite)) << c.jet;
}

// Runs the converted patterns as bound values. "*% o*" becomes "%\% o%" and finds "50% off", and
// "a_c" finds row 5 without also matching "abc" in row 6.
TEST_F(JetDialectRows, BoundLikePatternMatchesLiterally) {
    const QString sql = QStringLiteral("SELECT RecordID FROM Item WHERE Content LIKE ? "
                                       "ORDER BY RecordID");
    EXPECT_EQ(rowsOf(db, sql, {likePattern(QStringLiteral("*% o*"))}), QStringLiteral("3"));
    EXPECT_EQ(rowsOf(db, sql, {likePattern(QStringLiteral("a_c"))}), QStringLiteral("5"));
    // Empty because the one apostrophe in the table is in Name, not in Content. The quote in the
    // pattern must not disturb the statement either.
    EXPECT_EQ(rowsOf(db, sql, {likePattern(QStringLiteral("*'*"))}), QString());
    EXPECT_EQ(rowsOf(db, sql, {likePattern(QStringLiteral("*#07 31 1999#*"))}),
              QStringLiteral("4"));
}

} // namespace
