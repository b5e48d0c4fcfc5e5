// The amount text of the list and the dialogs, cents rounded on the decimal
// value, and the "Edit Amount" keypad.

#include "viewers/expense/ExpenseAmount.h"

#include <gtest/gtest.h>

using namespace expense;

namespace {

// The separator is an argument of the functions tested, so the cases name it rather than depend on
// the machine's locale.
const QChar kPoint = QLatin1Char('.');
const QChar kComma = QLatin1Char(',');

TEST(ExpenseAmount, FormatAmount) {
    // A zero before the separator is dropped (".50", "-.25") unless the whole amount rounds to
    // zero, which reads "0.00" and loses its minus sign. As a double, 1.005 lies slightly below
    // its decimal value, so rounding the binary value would give 1.00 instead of 1.01.
    const struct {
        double amount;
        QChar separator;
        const char* text;
    } cases[] = {
        {12.345, kPoint, "12.35"},
        {0.5, kPoint, ".50"},
        {0.05, kPoint, ".05"},
        {0.0, kPoint, "0.00"},
        {0.0, kComma, "0,00"},
        {12.5, kComma, "12,50"},
        {-12.5, kPoint, "-12.50"},
        {-0.25, kPoint, "-.25"},
        {2.675, kPoint, "2.68"},
        {-2.675, kPoint, "-2.68"},
        {1.005, kPoint, "1.01"},
        {0.004, kPoint, "0.00"},
        {-0.004, kPoint, "0.00"},
        {99999.99, kPoint, "99999.99"},
        {123456789.5, kComma, "123456789,50"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatAmount(c.amount, c.separator), QString::fromLatin1(c.text)) << c.amount;
}

TEST(ExpenseAmount, TheLocaleGivesTheSeparator) {
    EXPECT_EQ(amountSeparator(QLocale(QLocale::English, QLocale::UnitedStates)), kPoint);
    EXPECT_EQ(amountSeparator(QLocale(QLocale::German, QLocale::Germany)), kComma);
    EXPECT_EQ(amountSeparator(QLocale(QLocale::French, QLocale::France)), kComma);
}

TEST(ExpenseAmount, StoredAmountsAreWholeCents) {
    // Halves round away from zero, so both signs give the same number of cents.
    EXPECT_EQ(amountCents(2.675), 268);
    EXPECT_EQ(amountCents(-2.675), -268);
    EXPECT_DOUBLE_EQ(storedAmount(1.234), 1.23);
    EXPECT_DOUBLE_EQ(storedAmount(12.5), 12.5);
    EXPECT_EQ(readAmountText(QStringLiteral("12,5"), kComma), 12.5);
    EXPECT_EQ(readAmountText(QStringLiteral(".5"), kPoint), 0.5);
    // Empty text reads as zero, whereas the other separator or letters make the text unreadable.
    EXPECT_EQ(readAmountText(QString(), kPoint), 0.0);
    EXPECT_FALSE(readAmountText(QStringLiteral("12.5"), kComma));
    EXPECT_FALSE(readAmountText(QStringLiteral("abc"), kPoint));
}

TEST(ExpenseAmount, KeypadTyping) {
    AmountKeypad nine(QStringLiteral("0.00"), kPoint);
    EXPECT_TRUE(nine.text().isEmpty()); // a new item's keypad starts empty
    // The ninth digit is ignored, because the text holds at most eight characters.
    for (int digit = 1; digit <= 9; ++digit)
        nine.digit(digit);
    EXPECT_EQ(nine.text(), QStringLiteral("12345678"));
    nine.decimalPoint(); // eight characters already
    EXPECT_EQ(nine.text(), QStringLiteral("12345678"));

    AmountKeypad point(QString(), kPoint);
    point.digit(1);
    point.decimalPoint();
    // A second separator is ignored, so the 5 still lands behind the first one.
    point.decimalPoint();
    point.digit(5);
    EXPECT_EQ(point.text(), QStringLiteral("1.5"));

    // The zero amount is recognised with its own separator too, so typing starts from an empty
    // text.
    AmountKeypad comma(QStringLiteral("0,00"), kComma);
    comma.digit(3);
    comma.decimalPoint();
    comma.digit(2);
    EXPECT_EQ(comma.text(), QStringLiteral("3,2"));
    comma.clear();
    EXPECT_TRUE(comma.text().isEmpty());

    // An amount other than zero is kept as it stands, with its last zero, for further editing.
    EXPECT_EQ(AmountKeypad(QStringLiteral("12.50"), kPoint).text(), QStringLiteral("12.50"));
}

TEST(ExpenseAmount, KeypadOk) {
    // The accepted amounts include both .01 and 99999.99. Extra decimals are cut, not rounded:
    // "1,239" gives "1,23". In "99999.999" the last digit never gets in, being the ninth
    // character. "0.29" guards against cutting the binary product, since 0.29 * 100 is just under
    // 29 in doubles and would lose a cent. "12.5" comes back without a padded zero.
    const struct {
        const char* typed;
        QChar separator;
        const char* handedBack; // nullptr: refused
    } cases[] = {
        {"0.004", kPoint, nullptr},       {"1.234", kPoint, "1.23"},
        {"99999.99", kPoint, "99999.99"}, {"100000", kPoint, nullptr},
        {"12.5", kPoint, "12.5"},         {"", kPoint, nullptr},
        {"0", kPoint, nullptr},           {"0.29", kPoint, "0.29"},
        {"1,239", kComma, "1,23"},        {"99999.999", kPoint, "99999.99"},
        {".01", kPoint, ".01"},
    };
    for (const auto& c : cases) {
        AmountKeypad keypad(QString(), c.separator);
        // Typing key by key, rather than handing the text to the constructor, puts each case under
        // the keypad's own limits as well as those of accept().
        for (const QChar ch : QString::fromLatin1(c.typed)) {
            if (ch == c.separator)
                keypad.decimalPoint();
            else
                keypad.digit(ch.digitValue());
        }
        const std::optional<QString> accepted = keypad.accept();
        // A refusal needs its own branch: nullptr made into a QString would stand for an accepted
        // empty text, which no empty optional equals.
        if (c.handedBack)
            EXPECT_EQ(accepted, QString::fromLatin1(c.handedBack)) << c.typed;
        else
            EXPECT_FALSE(accepted) << c.typed;
    }
}

} // namespace
