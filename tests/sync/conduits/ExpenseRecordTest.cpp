// The expense record and the currency record on their own: every clamp of the
// converters, the exact bytes of the packer, and the currency record's body.

#include "sync/conduits/Expense.h"
#include "sync/link/PdaDate.h"

#include <QDateTime>
#include <QLocale>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace {

// Takes ints so that values above 127, such as 0xF0, can be listed without a narrowing error; the
// cast keeps the low eight bits of each.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v));
    return out;
}

QByteArray doubleField(double value) {
    QByteArray out(8, '\0');
    std::memcpy(out.data(), &value, 8); // the build machines are little-endian
    return out;
}

// The fallback handed to the date converter. It differs from every date spelled out in the tables,
// so a result equal to it can only have come from the fallback.
const QDateTime kNow(QDate(2031, 7, 9), QTime(10, 11, 12));

TEST(ExpenseAmount, RoundsToCentsAndWritesTheLocalesSeparator) {
    const QLocale c(QLocale::C);
    const QLocale german(QLocale::German, QLocale::Germany);
    // Besides plain rounding, the rows pin the edge cases: -0.001 rounds to zero and loses its
    // sign, a field of seven or nine bytes reads as 0, and so do NaN and infinity. 1234567.89 is
    // written without group separators in both locales.
    const struct {
        QByteArray field;
        double amount;
        const char* text;
        const char* germanText;
    } cases[] = {
        {doubleField(12.5), 12.5, "12.50", "12,50"},
        {doubleField(0.05), 0.05, "0.05", "0,05"},
        {doubleField(-3), -3.0, "-3.00", "-3,00"},
        {doubleField(1234567.891), 1234567.89, "1234567.89", "1234567,89"},
        {doubleField(-0.001), 0.0, "0.00", "0,00"},
        {doubleField(12.5).left(7), 0.0, "0.00", "0,00"},
        {doubleField(12.5) + bytes({0}), 0.0, "0.00", "0,00"},
        {QByteArray(), 0.0, "0.00", "0,00"},
        {doubleField(std::numeric_limits<double>::quiet_NaN()), 0.0, "0.00", "0,00"},
        {doubleField(std::numeric_limits<double>::infinity()), 0.0, "0.00", "0,00"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.field.toHex(' ').toStdString());
        const double amount = ExpenseAmountFromField(k.field);
        EXPECT_EQ(amount, k.amount);
        // The comparison above can't catch this, because -0.0 == 0.0 is true; only the sign bit
        // tells them apart.
        EXPECT_FALSE(std::signbit(amount) && amount == 0.0) << "no negative zero";
        EXPECT_EQ(ExpenseAmountToText(k.field, c).toStdString(), k.text);
        EXPECT_EQ(ExpenseAmountToText(k.field, german).toStdString(), k.germanText);
    }
}

TEST(ExpenseDate, EveryPartIsClampedIntoItsRange) {
    // The first byte counts years from 1900 and is unsigned: 126 is 2026 and 255 is 2155. The
    // other parts behave as signed, so month 0xF0 clamps up to 1 and hour 0xFF to 0. The day is
    // also held to the length of the month: 31 February gives 28 in 2021, and 30 February gives 29
    // in 2024. Seconds differ from minutes: minute 75 becomes 59, but second 75 becomes 0. A
    // seventh byte is ignored, while five bytes or none give kNow.
    const struct {
        QByteArray field;
        QDateTime expected;
    } cases[] = {
        {bytes({126, 3, 4, 5, 6, 7}), QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7))},
        {bytes({255, 12, 31, 23, 59, 59}), QDateTime(QDate(2155, 12, 31), QTime(23, 59, 59))},
        {bytes({126, 0, 4, 5, 6, 7}), QDateTime(QDate(2026, 1, 4), QTime(5, 6, 7))},
        {bytes({126, 13, 4, 5, 6, 7}), QDateTime(QDate(2026, 12, 4), QTime(5, 6, 7))},
        {bytes({126, 0xF0, 4, 5, 6, 7}), QDateTime(QDate(2026, 1, 4), QTime(5, 6, 7))},
        {bytes({126, 3, 0, 5, 6, 7}), QDateTime(QDate(2026, 3, 1), QTime(5, 6, 7))},
        {bytes({126, 3, 40, 5, 6, 7}), QDateTime(QDate(2026, 3, 31), QTime(5, 6, 7))},
        {bytes({121, 2, 31, 5, 6, 7}), QDateTime(QDate(2021, 2, 28), QTime(5, 6, 7))},
        {bytes({124, 2, 30, 5, 6, 7}), QDateTime(QDate(2024, 2, 29), QTime(5, 6, 7))},
        {bytes({126, 3, 4, 30, 6, 7}), QDateTime(QDate(2026, 3, 4), QTime(23, 6, 7))},
        {bytes({126, 3, 4, 0xFF, 6, 7}), QDateTime(QDate(2026, 3, 4), QTime(0, 6, 7))},
        {bytes({126, 3, 4, 5, 75, 7}), QDateTime(QDate(2026, 3, 4), QTime(5, 59, 7))},
        {bytes({126, 3, 4, 5, 0x80, 7}), QDateTime(QDate(2026, 3, 4), QTime(5, 0, 7))},
        {bytes({126, 3, 4, 5, 6, 75}), QDateTime(QDate(2026, 3, 4), QTime(5, 6, 0))},
        {bytes({126, 3, 4, 5, 6, 200}), QDateTime(QDate(2026, 3, 4), QTime(5, 6, 0))},
        {bytes({126, 3, 4, 5, 6, 7, 99}), QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7))},
        {bytes({126, 3, 4, 5, 6}), kNow},
        {QByteArray(), kNow},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.field.toHex(' ').toStdString());
        const QDateTime actual = ExpenseDateFromField(k.field, kNow);
        ASSERT_TRUE(actual.isValid());
        EXPECT_EQ(actual, k.expected);
        // Only the last eight characters are compared, which checks the clamped time and leaves
        // the date part of the text untested here.
        EXPECT_EQ(ExpenseDateFieldToText(k.field, kNow).right(8),
                  k.expected.time().toString(QStringLiteral("HH:mm:ss")));
    }
}

TEST(ExpenseDate, ADesktopDateGoesAsSixBytesAndComesBackTheSame) {
    const QDateTime date(QDate(2026, 11, 30), QTime(22, 58, 57));
    EXPECT_EQ(ExpenseDateToField(date), bytes({126, 11, 30, 22, 58, 57}));
    EXPECT_EQ(ExpenseDateFromField(ExpenseDateToField(date), kNow), date);
    // An invalid date is still written as six bytes, namely year 0, month 1, day 1 at midnight,
    // which stands for 1 January 1900.
    EXPECT_EQ(ExpenseDateToField(QDateTime()), bytes({0, 1, 1, 0, 0, 0}));
}

TEST(ExpenseWriterColumns, TakeTheTypeAndAmountFromTheirFields) {
    QByteArray body;
    ASSERT_TRUE(AppendRecordField(body, bytes({126, 3, 4, 5, 6, 7})));
    // The type is four bytes, lowest first: 0x2C + 0x01 * 256 = 300.
    ASSERT_TRUE(AppendRecordField(body, bytes({0x2C, 0x01, 0, 0})));
    ASSERT_TRUE(AppendRecordField(body, doubleField(12.5)));
    const QVariantMap columns = ExpenseColumnsFromBody(body, kNow);
    EXPECT_EQ(columns.value("Type").toInt(), 300);
    EXPECT_EQ(columns.value("Amt").toDouble(), 12.5);
    EXPECT_EQ(columns.value("ExpenseDate").toDateTime(),
              QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));

    // Here the type field is one byte short and the amount field is absent; both columns must come
    // back as zero.
    QByteArray shortType;
    ASSERT_TRUE(AppendRecordField(shortType, bytes({126, 3, 4, 5, 6, 7})));
    ASSERT_TRUE(AppendRecordField(shortType, bytes({0x2C, 0x01, 0})));
    const QVariantMap defaults = ExpenseColumnsFromBody(shortType, kNow);
    EXPECT_EQ(defaults.value("Type").toInt(), 0);
    EXPECT_EQ(defaults.value("Amt").toDouble(), 0.0);
}

// The header and body the packer sends, byte for byte.
TEST(ExpensePacker, SendsTheStoredDoubleUnchanged) {
    const QDateTime modified(QDate(2026, 6, 1), QTime(12, 0, 4));
    const QVariantMap row = {
        {"RecordID", 1001},
        {"ModifyDate", modified},
        {"Category", 3},
        {"Secret", true},
        {"Lock", false},
        {"ExpenseDate", QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7))},
        {"Type", 300},
        {"Amt", 12.5},
        {"CategoryName", QStringLiteral("Travel")},
        {"Currencies", 4},
    };
    const std::optional<PackedRecord> packed = PackConduitRow(ExpenseConduit(), row);
    ASSERT_TRUE(packed);
    // Each field follows a length byte of twice its size plus one: 6 gives 0d, 4 gives 09 and 8
    // gives 11.
    EXPECT_EQ(packed->body.toHex(' ').toStdString(),
              "0d 7e 03 04 05 06 07 09 2c 01 00 00 11 00 00 00 00 00 00 29 40");
    EXPECT_EQ(packed->fieldLengths, (std::vector<quint32>{6, 4, 8}));
    // The header's length is not the size of the packed body, which holds 21 bytes here (7 + 5 +
    // 9).
    EXPECT_EQ(packed->header.bodyLength, 24u);
    EXPECT_EQ(packed->header.recordId, 1001u);
    EXPECT_EQ(packed->header.modifyDate, PackPdaDateTime(OleDateToPdaDateTime(modified)));
    // Only date, type and amount are sent; CategoryName and Currencies in the row add no field.
    EXPECT_EQ(packed->header.fieldCount, 3);
    EXPECT_EQ(packed->header.category, 3);
    EXPECT_EQ(packed->header.flags, kPdaFlagSecret);

    QVariantMap negative = row;
    negative["Type"] = -2;
    negative["Amt"] = -3.0;
    const std::optional<PackedRecord> other = PackConduitRow(ExpenseConduit(), negative);
    ASSERT_TRUE(other);
    // Skips the date field, one length byte plus six. What remains shows -2 in two's complement
    // and -3.0 with its sign bit set in the last byte.
    EXPECT_EQ(other->body.mid(7).toHex(' ').toStdString(),
              "09 fe ff ff ff 11 00 00 00 00 00 00 08 c0");
}

TEST(ExpensePacker, DeclinesFolderAndSpecialRows) {
    // As unsigned 32-bit numbers these ids are 0x80000000 and 0x80001001, so both have the top bit
    // set.
    for (const qint64 id : {qint64(-2147483648LL), qint64(-2147483647LL + 0x1000)}) {
        SCOPED_TRACE(id);
        const QVariantMap row = {{"RecordID", id}, {"Category", 1}, {"Amt", 1.0}};
        EXPECT_FALSE(PackConduitRow(ExpenseConduit(), row));
    }
}

TEST(ExpenseCurrencyRecord, MissingEmptyAndOutOfRangeFieldsReadAsNone) {
    QByteArray body;
    // Only 48 fields are written, so folders 48 and 49 have none to read. The filler j % 25 stays
    // below 25 and can't be mistaken for the "none" value.
    for (int j = 0; j < 48; ++j) {
        QByteArray value;
        if (j == 1)
            value = bytes({30});
        else if (j == 2)
            value = bytes({25});
        else if (j == 3)
            value = bytes({0xF0});
        else if (j != 4) // field 4 stays empty
            value = bytes({j % 25});
        ASSERT_TRUE(AppendRecordField(body, value));
    }
    const ExpenseCurrencies currencies = ExpenseCurrenciesFromBody(body);
    for (int j = 0; j < kExpenseFolderCount; ++j) {
        SCOPED_TRACE(j);
        const bool none = (j >= 1 && j <= 4) || j >= 48;
        EXPECT_EQ(currencies[static_cast<std::size_t>(j)], none ? 25 : j % 25);
    }
    for (const quint8 value : ExpenseCurrenciesFromBody(QByteArray()))
        EXPECT_EQ(value, 25);
}

TEST(ExpenseCurrencyRecord, IsFiftyOneByteFieldsOfOneHundredBytes) {
    ExpenseCurrencies currencies;
    // Runs through 0 to 25, so the "none" value 25 is written too, as an ordinary byte.
    for (std::size_t j = 0; j < currencies.size(); ++j)
        currencies[j] = static_cast<quint8>(j % 26);
    const QByteArray body = ExpenseCurrencyBody(currencies);
    // Must stop the test on failure, since the loop below indexes up to byte 99.
    ASSERT_EQ(body.size(), 100);
    for (int j = 0; j < kExpenseFolderCount; ++j) {
        EXPECT_EQ(static_cast<quint8>(body[2 * j]), 0x03);
        EXPECT_EQ(static_cast<quint8>(body[2 * j + 1]), j % 26);
    }
    EXPECT_EQ(ExpenseCurrenciesFromBody(body)[25], 25);
    EXPECT_EQ(ExpenseCurrenciesFromBody(body)[24], 24);
}

} // namespace
