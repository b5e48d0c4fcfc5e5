#pragma once
// Expense amounts as the user sees and types them: the amount text of the
// list and the dialogs (two decimals, the locale's decimal point), cents
// rounded on the decimal value, and the "Edit Amount" keypad's rules.

#include <QLocale>
#include <QString>
#include <optional>

namespace expense {

inline const QString kAmountBoundsText =
    QStringLiteral("ERROR: Amount must be larger than 0 and smaller than 100000.");
// The keypad's longest text.
inline constexpr int kMaxAmountText = 8;
inline constexpr qint64 kMaxAmountCents = 9999999;

// "." when the locale's decimal point is ".", "," for any other.
QChar amountSeparator(const QLocale& locale = QLocale());

// The amount in whole cents, rounded half away from zero on its shortest
// decimal text (2.675 gives 268, although the double lies just below).
qint64 amountCents(double amount);
// The amount as stored: rounded to cents.
double storedAmount(double amount);

// The amount text: the integer digits (none below 1), the separator and two
// decimals, with a minus sign when negative; "0.00" (or "0,00") for nothing.
QString FormatAmount(double amount, QChar separator);
QString FormatAmount(double amount);

// An amount text read as a number, the separator as its decimal point;
// nullopt for a text that is no number. An empty text reads as 0.
std::optional<double> readAmountText(const QString& text, QChar separator);

// The keypad: the amount text typed with its buttons.
class AmountKeypad {
public:
    // Starts from the dialog's amount text: shown when it reads as a number
    // other than 0, otherwise empty.
    AmountKeypad(const QString& amountText, QChar separator);

    const QString& text() const { return m_text; }
    void digit(int value);
    void decimalPoint();
    void clear() { m_text.clear(); }
    // OK: the amount text to hand back (cut to two decimals), or nullopt
    // when its cents are not above 0 or above 99999.99 (the user is told
    // kAmountBoundsText).
    std::optional<QString> accept() const;

private:
    QString m_text;
    QChar m_separator;
};

} // namespace expense
