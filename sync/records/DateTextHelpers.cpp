/*
 * Turns date texts from handheld records into QDate values, and dates into texts for display or
 * exchange. The parsers decode the bytes, cut year, month and day out by fixed position and read
 * each part with TextToInt; clampedDate then decides whether they make a date. The display
 * functions run those parsers and pass the result to FormatLocaleDate, so a text without a date
 * ends as an empty string.
 */
#include "sync/records/DateTextHelpers.h"

#include "sync/link/PdaText.h"

#include <QLocale>
#include <algorithm>

namespace {

// Month and day out of their range become 1; a negative number counts as out
// of range too.
std::optional<QDate> clampedDate(int year, int month, int day) {
    // Month and day are mended, but the year is not. 2001/13/40 becomes 1 January 2001, while 31
    // April passes both range checks and is turned away by isValid below.
    if (month <= 0 || month > 12)
        month = 1;
    if (day <= 0 || day > 31)
        day = 1;
    if (year < 100 || year > 9999)
        return std::nullopt;
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QString displayText(const std::optional<QDate>& date) {
    return date ? FormatLocaleDate(*date) : QString();
}

} // namespace

int TextToInt(QStringView text) {
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    // The value is held at 1000000000 after each digit, so the 64-bit product cannot overflow and
    // the cast to int fits with either sign: "99999999999" gives 1000000000.
    qint64 value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = std::min<qint64>(value * 10 + (text[i].unicode() - u'0'), 1'000'000'000);
    return static_cast<int>(negative ? -value : value);
}

void NormaliseDateSeparators(QString& text) {
    text.replace(QLatin1Char('.'), QLatin1Char('/'));
}

QString FormatLocaleDate(const QDate& date) {
    if (!date.isValid())
        return {};
    const QLocale locale;
    QString format = locale.dateFormat(QLocale::ShortFormat);
    // A two-digit year read back later could land in the wrong century.
    if (!format.contains(QLatin1String("yyyy")))
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    // The separators are changed after formatting, so a pattern dd.MM.yyyy gives 25/12/2001.
    QString text = locale.toString(date, format);
    NormaliseDateSeparators(text);
    return text;
}

QString FormatSyncDateTime(const QDateTime& value) {
    if (!value.isValid())
        return {};
    return FormatLocaleDate(value.date()) + QLatin1Char(' ') +
           value.time().toString(QStringLiteral("HH:mm:ss"));
}

QString FormatDateMdy(const QDateTime& value) {
    return value.isValid() ? value.date().toString(QStringLiteral("MM/dd/yyyy")) : QString();
}

QString FormatDateYmd(const QDateTime& value) {
    return value.isValid() ? value.date().toString(QStringLiteral("yyyy/MM/dd")) : QString();
}

std::optional<QDate> MdyTextToDate(QByteArrayView field) {
    if (field.size() < 10)
        return QDate(1999, 4, 1);
    const QString text = DecodeWindows1252(field);
    // Month, day and year start at characters 0, 3 and 6; the characters between them are not
    // checked. "02/30/2001" gives no date, because February has no day 30.
    return clampedDate(TextToInt(QStringView(text).mid(6, 4)),
                       TextToInt(QStringView(text).mid(0, 2)),
                       TextToInt(QStringView(text).mid(3, 2)));
}

std::optional<QDate> YmdTextToDate(QByteArrayView field) {
    if (field.size() < 10)
        return QDate(1999, 8, 1);
    const QString text = TextFromPda(field);
    const QStringView view(text);
    return clampedDate(TextToInt(view.left(4)), TextToInt(view.mid(5, 2)),
                       TextToInt(view.right(2)));
}

std::optional<QDate> ParseToDoDate(QByteArrayView field) {
    const QString text = TextFromPdaCut(field);
    const QStringView view(text);
    if (view.size() < 4 || view.left(4) == u"    ")
        return std::nullopt;
    // A part is read only when both its digits can be there: "2001/12" has 7 characters and gives
    // 1 December 2001, "2001/1" has 6 and gives 1 January.
    const int month = view.size() >= 7 ? TextToInt(view.mid(5, 2)) : 1;
    const int day = view.size() >= 10 ? TextToInt(view.mid(8, 2)) : 1;
    return clampedDate(TextToInt(view.left(4)), month, day);
}

QString MdyTextToDisplayDate(QByteArrayView field) {
    return displayText(MdyTextToDate(field));
}

QString YmdTextToDisplayDate(QByteArrayView field) {
    return displayText(YmdTextToDate(field));
}
