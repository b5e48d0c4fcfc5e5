/*
 * Converts amounts between double, whole cents and text, and holds the text typed on a keypad.
 * Formatting and storing both go through amountCents, so the shown and the stored value round
 * alike. readAmountText leads back from text to number, and the keypad uses it to judge its first
 * text and its result.
 */
#include "viewers/expense/ExpenseAmount.h"

#include <cmath>

namespace expense {

QChar amountSeparator(const QLocale& locale) {
    return locale.decimalPoint() == QStringLiteral(".") ? QLatin1Char('.') : QLatin1Char(',');
}

qint64 amountCents(double amount) {
    if (!std::isfinite(amount))
        return 0;
    // Beyond this a double holds no cents, and the cents no longer fit.
    if (std::abs(amount) >= 1e15)
        return static_cast<qint64>(std::llround(amount * 100.0));
    // The shortest text that reads back as the same double is the decimal
    // value the user typed or the handheld meant.
    const QString text = QString::number(std::abs(amount), 'f', QLocale::FloatingPointShortest);
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    const QString whole = point < 0 ? text : text.left(point);
    const QString fraction = point < 0 ? QString() : text.mid(point + 1);
    // Only the third decimal decides the rounding. For -1.005 the text is "1.005": 100 cents, plus
    // 0 and 0, plus 1 for the 5, then the sign, so -101. Multiplying by 100 first would give
    // 100.49999999999999 and lose that cent.
    qint64 cents = whole.toLongLong() * 100;
    cents += fraction.size() > 0 ? fraction.at(0).digitValue() * 10 : 0;
    cents += fraction.size() > 1 ? fraction.at(1).digitValue() : 0;
    if (fraction.size() > 2 && fraction.at(2).digitValue() >= 5)
        ++cents;
    return amount < 0 ? -cents : cents;
}

double storedAmount(double amount) {
    return static_cast<double>(amountCents(amount)) / 100.0;
}

QString FormatAmount(double amount, QChar separator) {
    const qint64 cents = amountCents(amount);
    // The sign is taken from the rounded cents, so -0.004 shows no minus. 0.5 gives ".50" and
    // -12.05 gives "-12.05".
    const qint64 magnitude = cents < 0 ? -cents : cents;
    QString text = cents < 0 ? QStringLiteral("-") : QString();
    if (magnitude >= 100)
        text += QString::number(magnitude / 100);
    text += separator;
    text += QStringLiteral("%1").arg(magnitude % 100, 2, 10, QLatin1Char('0'));
    if (magnitude == 0)
        return QStringLiteral("0") + separator + QStringLiteral("00");
    return text;
}

QString FormatAmount(double amount) {
    return FormatAmount(amount, amountSeparator());
}

std::optional<double> readAmountText(const QString& text, QChar separator) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return 0.0;
    QString plain = trimmed;
    plain.replace(separator, QLatin1Char('.'));
    // Only the separator counts as a decimal point; "1,5" is no number where
    // the point is ".".
    if (separator != QLatin1Char('.') && trimmed.contains(QLatin1Char('.')))
        return std::nullopt;
    bool ok = false;
    const double value = plain.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

AmountKeypad::AmountKeypad(const QString& amountText, QChar separator) : m_separator(separator) {
    const std::optional<double> value = readAmountText(amountText, separator);
    if (value && *value != 0.0)
        m_text = amountText.trimmed();
}

void AmountKeypad::digit(int value) {
    // The limit counts the separator too: "99999.99" fills all 8 places.
    if (value < 0 || value > 9 || m_text.size() >= kMaxAmountText)
        return;
    m_text += QChar(u'0' + value);
}

void AmountKeypad::decimalPoint() {
    if (m_text.contains(m_separator) || m_text.size() >= kMaxAmountText)
        return;
    m_text += m_separator;
}

std::optional<QString> AmountKeypad::accept() const {
    // 1.15 * 100 is 114.99999999999999 as a double; the small addition keeps trunc from making it
    // 114. An unreadable text counts as 0 cents and is refused.
    const std::optional<double> value = readAmountText(m_text, m_separator);
    // Whole cents, the fraction of a cent cut off.
    const double cents = value ? std::trunc(*value * 100.0 + 1e-7) : 0.0;
    if (cents <= 0.0 || cents > static_cast<double>(kMaxAmountCents))
        return std::nullopt;
    QString text = m_text;
    // "12.345" has its separator at 2 and is cut to 5 characters, "12.34", which agrees with the
    // truncated cents above.
    const qsizetype point = text.indexOf(m_separator);
    if (point >= 0 && text.size() - point - 1 > 2)
        text.truncate(point + 3);
    return text;
}

} // namespace expense
