// The date texts of the conduits, under two locales: one that separates the
// date with "/" and one with ".".

#include "sync/records/DateTextHelpers.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {

class DateTextTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

QByteArray withNul(const char* text) {
    return QByteArray(text) + '\0';
}

TEST_F(DateTextTest, MonthDayYearFields) {
    struct Case {
        QByteArray field;
        std::optional<QDate> date;
    };
    const Case cases[] = {
        {withNul("03/04/2001"), QDate(2001, 3, 4)},
        {"12/31/1999", QDate(1999, 12, 31)},
        {withNul("13/45/2001"), QDate(2001, 1, 1)}, // month and day out of range
        {withNul("00/00/2001"), QDate(2001, 1, 1)},
        {withNul("-3/-4/2001"), QDate(2001, 1, 1)}, // negative counts as too large
        {withNul("02/30/2001"), std::nullopt},      // no such day
        {withNul("04/31/2001"), std::nullopt},
        {withNul("02/29/2000"), QDate(2000, 2, 29)}, // leap year
        {withNul("01/01/0099"), std::nullopt},       // year below 100
        {"2/3/01", QDate(1999, 4, 1)},               // too short
        {"2/3/2001", QDate(1999, 4, 1)},             // 8 bytes, still too short
        {withNul("ab/cd/efgh"), std::nullopt},       // numbers 0: month and day 1, year 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field.toStdString());
        EXPECT_EQ(MdyTextToDate(c.field), c.date);
    }
    EXPECT_EQ(MdyTextToDisplayDate(withNul("13/45/2001")), QStringLiteral("1/1/2001"));
    EXPECT_EQ(MdyTextToDisplayDate(withNul("02/30/2001")), QString());
}

TEST_F(DateTextTest, YearMonthDayFields) {
    struct Case {
        QByteArray field;
        std::optional<QDate> date;
    };
    const Case cases[] = {
        {withNul("2001/02/03"), QDate(2001, 2, 3)},
        {"2001/02/03", QDate(2001, 2, 3)},
        {withNul("2001/13/40"), QDate(2001, 1, 1)},
        {withNul("2001/04/31"), std::nullopt},
        {"2001/2/3", QDate(1999, 8, 1)}, // too short
        // Long enough with its terminators; the last two characters "/3" read as day 0.
        {QByteArray("2001/2/3") + '\0' + '\0', QDate(2001, 2, 1)},
        {QByteArray(10, '\0'), std::nullopt}, // nothing but terminators
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field.toStdString());
        EXPECT_EQ(YmdTextToDate(c.field), c.date);
    }
    EXPECT_EQ(YmdTextToDisplayDate(withNul("2001/02/03")), QStringLiteral("2/3/2001"));
}

TEST_F(DateTextTest, FormatsAndSeparators) {
    const QDateTime when(QDate(2001, 2, 3), QTime(14, 5, 9));
    EXPECT_EQ(FormatDateMdy(when), QStringLiteral("02/03/2001"));
    EXPECT_EQ(FormatDateYmd(when), QStringLiteral("2001/02/03"));
    EXPECT_EQ(FormatSyncDateTime(when), QStringLiteral("2/3/2001 14:05:09"));
    EXPECT_EQ(FormatDateMdy(QDateTime()), QString());
    EXPECT_EQ(FormatDateYmd(QDateTime()), QString());
    EXPECT_EQ(FormatSyncDateTime(QDateTime()), QString());

    // A locale that separates with dots still gives slashes.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(FormatSyncDateTime(when), QStringLiteral("03/02/2001 14:05:09"));
    EXPECT_EQ(MdyTextToDisplayDate(withNul("02/03/2001")), QStringLiteral("03/02/2001"));

    QString text = QStringLiteral("1.2.2001 a.b");
    NormaliseDateSeparators(text);
    EXPECT_EQ(text, QStringLiteral("1/2/2001 a/b"));
}

TEST(TextToInt, ReadsLikeTheCLibrary) {
    EXPECT_EQ(TextToInt(u"12ab"), 12);
    EXPECT_EQ(TextToInt(u"  -7"), -7);
    EXPECT_EQ(TextToInt(u"+3"), 3);
    EXPECT_EQ(TextToInt(u""), 0);
    EXPECT_EQ(TextToInt(u"x1"), 0);
}

// The handheld's texts skip blanks only; settings texts (the viewers') any
// white space. Both give the nearest int for a number beyond the range.
TEST(TextToInt, LeadingSpaceAndRange) {
    const struct {
        const char16_t* text;
        LeadingSpace space;
        int value;
    } cases[] = {
        {u"2", LeadingSpace::Any, 2},
        {u"  -3x", LeadingSpace::Any, -3},
        {u"x3", LeadingSpace::Any, 0},
        {u"", LeadingSpace::Any, 0},
        {u"99999999999", LeadingSpace::Any, 2147483647},
        {u"99999999999", LeadingSpace::Blanks, 2147483647},
        {u"-99999999999", LeadingSpace::Blanks, -2147483647 - 1},
        {u"2147483647", LeadingSpace::Blanks, 2147483647},
        {u"\r\n\t 5", LeadingSpace::Any, 5},
        {u"\n5", LeadingSpace::Blanks, 0},
        {u"\t 5", LeadingSpace::Blanks, 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextToInt(c.text, c.space), c.value) << QString::fromUtf16(c.text).toStdString();
}

// The viewers' lists show the locale's short date as it stands; the session's
// texts have a four-digit year and "/" between the parts.
TEST(FormatLocaleDate, StylesDifferOnlyWhereTheLocaleDoes) {
    const QDate date(2001, 12, 25);
    EXPECT_EQ(FormatLocaleDate(date, LocaleDate::AsLocale),
              QLocale().toString(date, QLocale::ShortFormat));
    EXPECT_TRUE(FormatLocaleDate(date).contains(QStringLiteral("2001")));
    EXPECT_FALSE(FormatLocaleDate(date).contains(QLatin1Char('.')));
    EXPECT_TRUE(FormatLocaleDate(QDate(), LocaleDate::AsLocale).isEmpty());
}

} // namespace
