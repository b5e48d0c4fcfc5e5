#include "viewers/common/ViewerTexts.h"

#include "sync/records/DateTextHelpers.h"

#include <QLocale>
#include <algorithm>
#include <climits>

namespace viewer {

namespace {

// "aa/bb/cc" of three numbers from 0 to 99 in two digits each: what the
// patterns "yy/MM/dd", "dd/MM/yy" and "MM/dd/yy" give, made without parsing
// a pattern for every row of a long list.
QString twoDigitTriple(int a, int b, int c) {
    const auto tens = [](int n) { return QChar(u'0' + n / 10); };
    const auto ones = [](int n) { return QChar(u'0' + n % 10); };
    const QChar text[] = {tens(a), ones(a), u'/', tens(b), ones(b), u'/', tens(c), ones(c)};
    return QString(text, 8);
}

} // namespace

QString formatViewerDate(const QVariant& value, int dateFormat) {
    if (!value.isValid() || value.isNull())
        return QString();
    // A day on its own is taken as it is: making a date-time of it would look
    // up the time zone, once for every row of a list.
    const QDate date =
        value.typeId() == QMetaType::QDate ? value.toDate() : value.toDateTime().date();
    if (!date.isValid() || date == QDate(1899, 12, 30))
        return QString();
    if (date.year() >= 0 && dateFormat >= 0 && dateFormat <= 2) {
        const int yy = date.year() % 100;
        return dateFormat == 0   ? twoDigitTriple(yy, date.month(), date.day())
               : dateFormat == 1 ? twoDigitTriple(date.day(), date.month(), yy)
                                 : twoDigitTriple(date.month(), date.day(), yy);
    }
    switch (dateFormat) {
    case 0:
        return date.toString(QStringLiteral("yy/MM/dd"));
    case 1:
        return date.toString(QStringLiteral("dd/MM/yy"));
    case 2:
        return date.toString(QStringLiteral("MM/dd/yy"));
    default:
        return FormatLocaleDate(date, LocaleDate::AsLocale);
    }
}

QString firstLine(const QString& text) {
    const qsizetype lf = text.indexOf(QLatin1Char('\n'));
    if (lf < 0)
        return text;
    return text.left(lf > 0 ? lf - 1 : 0);
}

QString storedText(const QString& text) {
    if (!text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString lines = text;
    lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    lines.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return lines;
}

QString fitCellText(const QString& text, int w, const std::function<int(const QString&)>& width) {
    QString cell = text.contains(QLatin1Char('\n')) ? firstLine(text) : text.left(200);
    if (width(cell) <= w - 8)
        return cell;
    if (w < 9)
        return QString();
    while (!cell.isEmpty() && width(cell) > w - 8)
        cell.chop(1);
    if (!cell.isEmpty())
        cell.chop(1);
    return cell + QStringLiteral("...");
}

} // namespace viewer
