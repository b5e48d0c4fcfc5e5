/*
 * Checks the handheld's date handling: the packed 32-bit form, the nine-word block, differences in
 * seconds, and conversion to Qt dates and to text. Inputs come from date() and most expected
 * packed values from packedFields(), which lays the bits out independently of the code under test.
 * Packing and unpacking have separate tables because they are not exact inverses: seconds lose
 * their odd part, and a packed second of 0 reads back as 1. Conversions that depend on the time
 * zone run in a fixture that pins it.
 */
#include "sync/link/PdaDate.h"

#include <QLocale>
#include <ctime>
#include <gtest/gtest.h>
#include <limits>
#include <ostream>

// Readable failures: 1999-07-31 01:00:01 instead of eighteen bytes.
void PrintTo(const PdaDateTime& d, std::ostream* os) {
    *os << d.year << '-' << d.month + 1 << '-' << d.day << ' ' << d.hour << ':' << d.minute << ':'
        << d.second;
}

namespace {

// Month as people count it (1 = January); the struct counts from 0.
PdaDateTime date(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    // No range check here: the pack cases rely on impossible fields such as hour 40 or second 90
    // reaching PackPdaDateTime unchanged.
    PdaDateTime d;
    d.year = static_cast<quint16>(year);
    d.month = static_cast<quint16>(month - 1);
    d.day = static_cast<quint16>(day);
    d.hour = static_cast<quint16>(hour);
    d.minute = static_cast<quint16>(minute);
    d.second = static_cast<quint16>(second);
    return d;
}

quint32 packedFields(quint32 yearOffset, quint32 month, quint32 day, quint32 hour, quint32 minute,
                     quint32 halfSeconds) {
    // Seven bits of years since 1972, four of month from 0, five of day, five of hour, six of
    // minute, five of half-seconds. 0x36DF0800 reads as 27, 6, 31, 1, 0, 0, which is 31 July 1999
    // 01:00. Arguments are not masked, so one too large for its field would run into the next.
    return yearOffset << 25 | month << 21 | day << 16 | hour << 11 | minute << 5 | halfSeconds;
}

struct PackCase {
    // Becomes the last part of the gtest name, so it must be unique in its list and hold just
    // letters, digits or underscores.
    const char* name;
    PdaDateTime value;
    quint32 packed;
};

void PrintTo(const PackCase& c, std::ostream* os) {
    *os << c.name;
}

class PackedDatePack : public ::testing::TestWithParam<PackCase> {};

TEST_P(PackedDatePack, Packs) {
    EXPECT_EQ(PackPdaDateTime(GetParam().value), GetParam().packed);
}

// The spill cases use values whose extra bit would land in the neighbouring field: month index 16
// would set the lowest year bit, hour 40 a day bit, minute 70 an hour bit, and 90 / 2 = 45 a
// minute bit. They must clamp to 11, 23, 59 and 29 instead. A year out of range replaces the whole
// value: 0 below 1972, the last moment above 2099.
INSTANTIATE_TEST_SUITE_P(
    Dates, PackedDatePack,
    ::testing::Values(
        PackCase{"july1999", date(1999, 7, 31, 1, 0, 0), 0x36DF0800},
        PackCase{"oddSecondDropsToEven", date(1999, 7, 31, 1, 0, 59), 0x36DF081D},
        PackCase{"firstYear", date(1972, 1, 1), packedFields(0, 0, 1, 0, 0, 0)},
        PackCase{"yearBeforeFirst", date(1971, 12, 31, 23, 59, 59), 0},
        PackCase{"lastMoment", date(2099, 12, 31, 23, 59, 59),
                 packedFields(127, 11, 31, 23, 59, 29)},
        // Seven year bits would wrap 2100 round to 1972.
        PackCase{"yearAfterLast", date(2100, 1, 1), packedFields(127, 11, 31, 23, 59, 29)},
        PackCase{"monthDoesNotSpillIntoYear", date(2000, 17, 1), packedFields(28, 11, 1, 0, 0, 0)},
        PackCase{"hourDoesNotSpillIntoDay", date(2000, 1, 1, 40), packedFields(28, 0, 1, 23, 0, 0)},
        PackCase{"minuteDoesNotSpillIntoHour", date(2000, 1, 1, 0, 70),
                 packedFields(28, 0, 1, 0, 59, 0)},
        PackCase{"secondDoesNotSpillIntoMinute", date(2000, 1, 1, 0, 0, 90),
                 packedFields(28, 0, 1, 0, 0, 29)}),
    [](const auto& info) { return std::string(info.param.name); });

struct UnpackCase {
    const char* name;
    quint32 packed;
    PdaDateTime value;
};

void PrintTo(const UnpackCase& c, std::ostream* os) {
    *os << c.name;
}

class PackedDateUnpack : public ::testing::TestWithParam<UnpackCase> {};

TEST_P(PackedDateUnpack, UnpacksWithClamps) {
    EXPECT_EQ(UnpackPdaDateTime(GetParam().packed), GetParam().value);
}

// Fields that can hold more than their range clamp on reading: month 15 gives December, and
// half-seconds 31 give 62 and then 59. The month, hour, minute and day cases pack half-second 1,
// which keeps the rule that second 0 reads as 1 out of their results.
INSTANTIATE_TEST_SUITE_P(
    Dates, PackedDateUnpack,
    ::testing::Values(
        UnpackCase{"july1999SecondZeroReadsAsOne", 0x36DF0800, date(1999, 7, 31, 1, 0, 1)},
        UnpackCase{"zero", 0, date(1972, 1, 1, 0, 0, 1)},
        UnpackCase{"lastMoment", packedFields(127, 11, 31, 23, 59, 29),
                   date(2099, 12, 31, 23, 59, 58)},
        UnpackCase{"monthAbove11", packedFields(10, 15, 5, 0, 0, 1), date(1982, 12, 5, 0, 0, 2)},
        UnpackCase{"hourAbove23", packedFields(10, 0, 5, 31, 0, 1), date(1982, 1, 5, 23, 0, 2)},
        UnpackCase{"minuteAbove59", packedFields(10, 0, 5, 0, 63, 1), date(1982, 1, 5, 0, 59, 2)},
        UnpackCase{"secondAbove59", packedFields(10, 0, 5, 0, 0, 31), date(1982, 1, 5, 0, 0, 59)},
        UnpackCase{"dayZero", packedFields(10, 0, 0, 0, 0, 1), date(1982, 1, 1, 0, 0, 2)},
        UnpackCase{"allBitsSet", 0xFFFFFFFF, date(2099, 12, 31, 23, 59, 59)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PackedDate, EvenSecondsRoundTripThroughEveryMonth) {
    for (int month = 1; month <= 12; ++month) {
        // Day 29 exists in each month of the leap year 2024, and 46 is even and not zero, so
        // neither the day clamp, the halving nor the zero-second rule can alter the value.
        const PdaDateTime d = date(2024, month, 29, 22, 58, 46);
        EXPECT_EQ(UnpackPdaDateTime(PackPdaDateTime(d)), d) << "month " << month;
    }
}

TEST(PdaDateTimeBlock, NineLittleEndianWordsInTheirOrder) {
    PdaDateTime d = date(2001, 7, 31, 13, 45, 30);
    // A value in this word shows that it survives both directions; it must appear as ef be, after
    // the year.
    d.reserved1 = 0xBEEF;
    const QByteArray expected = QByteArray::fromHex("0000"
                                                    "1e00"
                                                    "2d00"
                                                    "0d00"
                                                    "1f00"
                                                    "0600"
                                                    "d107"
                                                    "efbe"
                                                    "0000");
    EXPECT_EQ(d.toBytes().toHex(), expected.toHex());
    EXPECT_EQ(PdaDateTime::fromBytes(expected), d);
    EXPECT_FALSE(PdaDateTime::fromBytes(expected.left(PdaDateTime::kSize - 1)).has_value());
}

struct DiffCase {
    const char* name;
    PdaDateTime a;
    PdaDateTime b;
    int seconds;
};

void PrintTo(const DiffCase& c, std::ostream* os) {
    *os << c.name;
}

class DateDifference : public ::testing::TestWithParam<DiffCase> {};

TEST_P(DateDifference, CountsSecondsBothWays) {
    const DiffCase& c = GetParam();
    EXPECT_EQ(DateDiffSeconds(c.a, c.b), c.seconds);
    EXPECT_EQ(DateDiffSeconds(c.b, c.a), -c.seconds);
}

constexpr int kDay = 86400;

// The last case comes close to the limit of int: 1972 to 2039 holds 17 leap years, so 24837 days
// or 2145916800 seconds, under the maximum of 2147483647. The year 2000 has a leap day because it
// divides by 400; 2100 has none.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, DateDifference,
    ::testing::Values(DiffCase{"same", date(2010, 5, 5, 5, 5, 5), date(2010, 5, 5, 5, 5, 5), 0},
                      DiffCase{"acrossMonth", date(2010, 2, 1), date(2010, 1, 31, 23, 59, 59), 1},
                      DiffCase{"acrossThirtyDayMonth", date(2010, 5, 1), date(2010, 4, 30), kDay},
                      DiffCase{"acrossYear", date(2001, 1, 1), date(2000, 12, 31), kDay},
                      DiffCase{"afterLeapDay", date(2024, 3, 1), date(2024, 2, 29, 23, 59, 59), 1},
                      DiffCase{"overLeapDay", date(2024, 3, 1), date(2024, 2, 28), 2 * kDay},
                      DiffCase{"noLeapDayIn2023", date(2023, 3, 1), date(2023, 2, 28), kDay},
                      DiffCase{"leapCentury2000", date(2000, 3, 1), date(2000, 2, 28), 2 * kDay},
                      DiffCase{"noLeapDayIn2100", date(2100, 3, 1), date(2100, 2, 28), kDay},
                      DiffCase{"leapYear", date(2025, 1, 1), date(2024, 1, 1), 366 * kDay},
                      DiffCase{"commonYear", date(2024, 1, 1), date(2023, 1, 1), 365 * kDay},
                      // Tolerance edges: two seconds apart is still the same record date,
                      // three is a change, also when the gap spans a year.
                      DiffCase{"twoSecondsOverNewYear", date(2000, 1, 1, 0, 0, 1),
                               date(1999, 12, 31, 23, 59, 59), 2},
                      DiffCase{"threeSecondsOverNewYear", date(2000, 1, 1, 0, 0, 1),
                               date(1999, 12, 31, 23, 59, 58), 3},
                      DiffCase{"sixtyEightYears", date(2040, 1, 1), date(1972, 1, 1),
                               (68 * 365 + 17) * kDay}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DateDifferenceRange, NeverSyncedDateIsOlderThanAnyRecord) {
    // The bookkeeping's date before the first synchronisation is year 0;
    // wrapping to 32 bits would make a real record look older than it.
    const PdaDateTime neverSynced = date(0, 1, 1);
    const PdaDateTime record = date(2024, 6, 1, 12, 0, 0);
    // The gap of about 2024 years is over 60 thousand million seconds, so the result must stop at
    // the limits of int, with the sign still telling which date is newer.
    EXPECT_EQ(DateDiffSeconds(record, neverSynced), std::numeric_limits<int>::max());
    EXPECT_EQ(DateDiffSeconds(neverSynced, record), std::numeric_limits<int>::min());
}

// Pins the local zone to one with daylight saving for the conversions that
// depend on it, and puts the previous zone back afterwards.
class LocalZone : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = qgetenv("TZ");
        // qgetenv returns an empty array both for an unset variable and for an empty one, so this
        // flag tells TearDown whether to restore or to unset.
        hadZone_ = qEnvironmentVariableIsSet("TZ");
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }
    void TearDown() override {
        if (hadZone_) {
            qputenv("TZ", saved_);
        } else {
            qunsetenv("TZ");
        }
        tzset();
    }

private:
    QByteArray saved_;
    bool hadZone_ = false;
};

TEST_F(LocalZone, PcDateGivesItsLocalWallClock) {
    const QDateTime local(QDate(2001, 7, 31), QTime(13, 45, 30, 999), Qt::LocalTime);
    EXPECT_EQ(OleDateToPdaDateTime(local), date(2001, 7, 31, 13, 45, 30));

    // Berlin is one hour ahead of UTC in winter, so 23:30 on 31 December moves day, month and year
    // together.
    const QDateTime utc(QDate(2021, 12, 31), QTime(23, 30, 0), Qt::UTC);
    EXPECT_EQ(OleDateToPdaDateTime(utc), date(2022, 1, 1, 0, 30, 0));

    EXPECT_EQ(OleDateToPdaDateTime(QDateTime()), date(0, 1, 1));
}

TEST_F(LocalZone, PdaDateBecomesAValidLocalDate) {
    const QDateTime summer(QDate(2001, 7, 31), QTime(13, 45, 30), Qt::LocalTime);
    EXPECT_EQ(PdaDateTimeToDateTime(OleDateToPdaDateTime(summer)), summer);

    struct Case {
        const char* name;
        PdaDateTime value;
        QDateTime expected;
    };
    // Built inside the test, after SetUp has set the zone, since the local times depend on it.
    // Days 31 and 29 of February 2023 fall back to 28. Year 0 becomes year 1, as QDate has no year
    // 0. On 28 March 2021 Berlin clocks jump from 02:00 to 03:00, so 02:30 does not exist and
    // moves on by an hour.
    const Case cases[] = {
        {"dayPastMonthEnd", date(2023, 2, 31, 8, 0, 0),
         QDateTime(QDate(2023, 2, 28), QTime(8, 0, 0), Qt::LocalTime)},
        {"leapDayOfCommonYear", date(2023, 2, 29),
         QDateTime(QDate(2023, 2, 28), QTime(0, 0), Qt::LocalTime)},
        {"neverSynced", date(0, 1, 1), QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::LocalTime)},
        {"skippedBySpringForward", date(2021, 3, 28, 2, 30, 0),
         QDateTime(QDate(2021, 3, 28), QTime(3, 30, 0), Qt::LocalTime)},
    };
    for (const Case& c : cases) {
        const QDateTime result = PdaDateTimeToDateTime(c.value);
        EXPECT_TRUE(result.isValid()) << c.name;
        EXPECT_EQ(result, c.expected) << c.name;
    }
}

TEST(DateText, JetLiteralHasFixedWidthFields) {
    EXPECT_EQ(FormatJetDate(0x36DF0800), "#07 31 1999 01:00:01#");
    // Zero meets the same rules as in unpacking: day 0 becomes 1 and second 0 becomes 1.
    EXPECT_EQ(FormatJetDate(0), "#01 01 1972 00:00:01#");
    // 31 February, which only a damaged record holds, still gives a date.
    EXPECT_EQ(FormatJetDate(packedFields(51, 1, 31, 8, 5, 2)), "#02 28 2023 08:05:04#");
}

TEST(DateText, DisplayDateUsesTheLocaleWithSlashesAndAFullYear) {
    // A default-constructed QLocale takes the current default, which is put back before the checks
    // so that later tests see it unchanged.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString german = FormatDisplayDate(0x36DF0800);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString american = FormatDisplayDate(0x36DF0800);
    QLocale::setDefault(saved);

    EXPECT_EQ(german, "31/07/1999 01:00:01");
    EXPECT_EQ(american, "7/31/1999 01:00:01");
}

} // namespace
