// The text rules of the list: dates by DATEFORMAT, first lines, cell texts
// shortened to their column.

#include "viewers/common/ViewerTexts.h"

#include "sync/records/DateTextHelpers.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace viewer;

namespace {

// Formats 0 to 2 are fixed orders of year, month and day, while 7 must give the locale's own text.
// A null value and 30 December 1899, day zero of OLE Automation dates, both count as no date and
// give an empty text.
TEST(ViewerTexts, DatesFollowTheHandheldFormat) {
    const QDateTime christmas(QDate(2001, 12, 25), QTime(10, 30));
    const struct {
        QVariant value;
        int format;
        QString text;
    } cases[] = {
        {christmas, 0, QStringLiteral("01/12/25")},
        {christmas, 1, QStringLiteral("25/12/01")},
        {christmas, 2, QStringLiteral("12/25/01")},
        {christmas, 7, FormatLocaleDate(QDate(2001, 12, 25), LocaleDate::AsLocale)},
        {QVariant(), 1, QString()},
        {QDateTime(QDate(1899, 12, 30), QTime()), 1, QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatViewerDate(c.value, c.format), c.text) << c.format;
    // Without this, the case of format 7 would also pass if both sides were empty.
    EXPECT_FALSE(FormatLocaleDate(QDate(2001, 12, 25), LocaleDate::AsLocale).isEmpty());
}

// The list's own formatting of the three handheld formats gives what the
// patterns give, over years with one to four digits and before year 1.
TEST(ViewerTexts, HandheldFormatsMatchTheirPatterns) {
    // The index is the format number, so the order must stay that of formats 0, 1 and 2.
    const QString patterns[] = {QStringLiteral("yy/MM/dd"), QStringLiteral("dd/MM/yy"),
                                QStringLiteral("MM/dd/yy")};
    // Steps of 13 days from 1 January reach every month of a year, with one-digit and two-digit
    // days. The year list leaves out 0, which QDate does not have.
    for (const int year : {-44, 5, 99, 100, 1000, 1999, 2000, 2026, 9999}) {
        for (QDate day(year, 1, 1); day.year() == year; day = day.addDays(13)) {
            for (int format = 0; format < 3; ++format)
                EXPECT_EQ(formatViewerDate(day, format), day.toString(patterns[format]))
                    << day.toString(Qt::ISODate).toStdString() << " format " << format;
        }
    }
}

TEST(ViewerTexts, FirstLineDropsTheCarriageReturn) {
    EXPECT_EQ(firstLine(QStringLiteral("Title\r\nmore")), QStringLiteral("Title"));
    // Cutting at the newline leaves only the carriage return here, and that must go too.
    EXPECT_EQ(firstLine(QStringLiteral("\r\nmore")), QString());
    EXPECT_EQ(firstLine(QStringLiteral("\nmore")), QString());
    EXPECT_EQ(firstLine(QStringLiteral("one line")), QStringLiteral("one line"));
}

// Each character is 10 pixels wide here.
TEST(ViewerTexts, CellTextIsShortenedToItsColumn) {
    const auto width = [](const QString& text) { return static_cast<int>(text.size()) * 10; };
    // "abc" measures 30 and fits in 38, "abcd" measures 40 and is cut. The dots appear from a
    // width of 9; at 8 the cell stays empty. Later lines are dropped without dots, and so is
    // everything past 200 characters, however wide the column.
    const struct {
        QString text;
        int w;
        QString cell;
    } cases[] = {
        {QStringLiteral("abc"), 38, QStringLiteral("abc")},
        {QStringLiteral("abcd"), 38, QStringLiteral("ab...")},
        {QStringLiteral("abcdef"), 8, QString()},
        {QStringLiteral("abcdef"), 9, QStringLiteral("...")},
        {QStringLiteral("ab\r\ncdef"), 100, QStringLiteral("ab")},
        {QString(300, QLatin1Char('x')), 100000, QString(200, QLatin1Char('x'))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fitCellText(c.text, c.w, width), c.cell)
            << c.text.left(10).toStdString() << " in " << c.w;
}

} // namespace
