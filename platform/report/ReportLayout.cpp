/*
 * Parses layout files into a ReportLayout. readLayoutFile() loads the text and hands it to
 * parseLayout(), which goes line by line and stops at the first bad one with a "file:line: what"
 * error. Table, order and column names pass isPlainName() because they end up in SQL text.
 */
#include "platform/report/ReportLayout.h"

#include <QFile>
#include <QRegularExpression>

namespace platform::report {

bool isPlainName(const QString& name) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return plain.match(name).hasMatch();
}

LayoutResult parseLayout(const QString& text, const QString& fileName) {
    ReportLayout layout;
    const QStringList lines = text.split(QLatin1Char('\n'));
    auto fail = [&fileName](int line, const QString& what) {
        return LayoutResult{std::nullopt,
                            QStringLiteral("%1:%2: %3").arg(fileName).arg(line).arg(what)};
    };
    for (int i = 0; i < lines.size(); ++i) {
        // Trimming also removes the carriage return of files with CRLF line ends.
        const QString line = lines.at(i).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // The first "=" separates, so a value may hold more of them: "title = A = B" gives the
        // title "A = B".
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            return fail(i + 1, QStringLiteral("expected \"key = value\""));
        const QString key = line.left(eq).trimmed().toLower();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("title")) {
            // A repeated title, table or picture replaces the earlier one, while order and column
            // lines add up in file order.
            layout.title = value;
        } else if (key == QLatin1String("table")) {
            if (!isPlainName(value))
                return fail(i + 1, QStringLiteral("bad table name"));
            layout.table = value;
        } else if (key == QLatin1String("order")) {
            // "A,,B" is accepted as two names, but "A, ,B" fails: the blank part is not empty
            // until it is trimmed.
            for (const QString& part : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                const QString name = part.trimmed();
                if (!isPlainName(name))
                    return fail(i + 1, QStringLiteral("bad order field"));
                layout.order.append(name);
            }
        } else if (key == QLatin1String("column")) {
            // The last comma separates, so a heading may contain commas: "Name, first, FirstName"
            // gives the heading "Name, first" and the field FirstName.
            const qsizetype comma = value.lastIndexOf(QLatin1Char(','));
            const QString field = comma < 0 ? QString() : value.mid(comma + 1).trimmed();
            if (comma < 0 || !isPlainName(field))
                return fail(i + 1, QStringLiteral("expected \"column = heading, field\""));
            layout.columns.push_back({value.left(comma).trimmed(), field});
        } else if (key == QLatin1String("picture")) {
            // A name in the picture folder, never a path out of it.
            static const QRegularExpression plainFile(
                QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.-]*$"));
            if (!plainFile.match(value).hasMatch())
                return fail(i + 1, QStringLiteral("bad picture file name"));
            layout.picture = value;
        } else {
            return fail(i + 1, QStringLiteral("unknown key \"%1\"").arg(key));
        }
    }
    // Checked after the loop because keys may come in any order. With no single line at fault, the
    // error carries the line count.
    if (layout.table.isEmpty() || layout.columns.empty())
        return fail(static_cast<int>(lines.size()),
                    QStringLiteral("a layout needs a table and a column"));
    return {std::move(layout), QString()};
}

LayoutResult readLayoutFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt, QStringLiteral("%1: %2").arg(path, file.errorString())};
    return parseLayout(QString::fromUtf8(file.readAll()), path);
}

} // namespace platform::report
