/*
 * Turns a layout and a selection formula into a QTextDocument. parseSelectionFormula() checks the
 * formula and splits it into a condition and its numbers; buildReport() adds these to a SELECT on
 * the layout's table, writes the rows as an HTML table and loads the result into the document. The
 * document is created as the last stage, so each earlier return leaves it null with error set,
 * which is how a caller tells failure from an empty report.
 */
#include "platform/report/ReportDocument.h"

#include "platform/db/Database.h"
#include "platform/db/DbError.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QTextDocument>
#include <QUrl>

namespace platform::report {

namespace {

// Brackets let a name that is also an SQL keyword, such as Order, work as an identifier. A "]"
// inside is not escaped here; the formula pattern and parseLayout() admit just letters, digits and
// underscores.
QString bracketed(const QString& name) {
    return QLatin1Char('[') + name + QLatin1Char(']');
}

// Null prints as an empty cell, a date with time as its ISO date alone (2024-03-05), and a boolean
// as 1 or 0 instead of Qt's "true" and "false".
QString cellText(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return QString();
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().date().toString(Qt::ISODate);
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return value.toString();
}

} // namespace

std::optional<Selection> parseSelectionFormula(const QString& formula, const QString& table) {
    Selection selection;
    const QString trimmed = formula.trimmed();
    if (trimmed.isEmpty())
        return selection;
    // The surrounding blanks are part of the separator. A doubled or dangling AND leaves a part
    // that does not fit the term pattern, so the whole formula is refused.
    static const QRegularExpression andWord(QStringLiteral("\\s+AND\\s+"),
                                            QRegularExpression::CaseInsensitiveOption);
    // Captures table, field, operator and number. At most ten digits are accepted, which always
    // fits a qlonglong.
    static const QRegularExpression term(
        QStringLiteral("^\\{([A-Za-z_][A-Za-z0-9_]*)\\.([A-Za-z_][A-Za-z0-9_]*)\\}\\s*"
                       "(=|<>|<=|>=|<|>)\\s*(-?[0-9]{1,10})$"));
    QStringList conditions;
    for (const QString& part : trimmed.split(andWord)) {
        const auto match = term.match(part.trimmed());
        if (!match.hasMatch() || match.captured(1).compare(table, Qt::CaseInsensitive) != 0)
            return std::nullopt;
        bool ok = false;
        const qlonglong number = match.captured(4).toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        // The table name is dropped, since the query reads one table. "{Expense.RecordID} > 0 AND
        // {Expense.Category} = 3" becomes "[RecordID] > ? AND [Category] = ?" with the params 0
        // and 3, whose order must match the placeholders.
        conditions.append(bracketed(match.captured(2)) + QLatin1Char(' ') + match.captured(3) +
                          QStringLiteral(" ?"));
        selection.params.append(number);
    }
    selection.where = conditions.join(QStringLiteral(" AND "));
    return selection;
}

BuiltReport buildReport(const ReportLayout& layout, const QString& databaseFile,
                        const QString& formula, const QString& pictureFolder) {
    BuiltReport built;
    const auto selection = parseSelectionFormula(formula, layout.table);
    if (!selection) {
        built.error = QStringLiteral("unreadable selection formula: %1").arg(formula);
        return built;
    }
    QString sql = QStringLiteral("SELECT * FROM ") + bracketed(layout.table);
    if (!selection->where.isEmpty())
        sql += QStringLiteral(" WHERE ") + selection->where;
    if (!layout.order.isEmpty()) {
        QStringList order;
        for (const QString& name : layout.order)
            order.append(bracketed(name));
        sql += QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", "));
    }

    QString html = QStringLiteral("<html><body><h2>%1</h2><table border=\"1\" cellspacing=\"0\" "
                                  "cellpadding=\"3\" width=\"100%\"><tr>")
                       .arg(layout.title.toHtmlEscaped());
    for (const ReportColumn& column : layout.columns)
        html += QStringLiteral("<th align=\"left\">%1</th>").arg(column.heading.toHtmlEscaped());
    html += QStringLiteral("</tr>");
    try {
        db::Database database = db::openDatabase(databaseFile);
        db::Recordset rows =
            database.openRecordset(db::RecordsetType::Snapshot, sql, selection->params);
        // Field names are resolved to indexes once, ahead of the rows, so an unknown field fails
        // the report even when the table is empty.
        std::vector<int> fields;
        for (const ReportColumn& column : layout.columns) {
            const int index = rows.fieldIndex(column.field);
            if (index < 0) {
                built.error = QStringLiteral("no field %1 in %2").arg(column.field, layout.table);
                return built;
            }
            fields.push_back(index);
        }
        for (; !rows.isEof(); rows.moveNext()) {
            html += QStringLiteral("<tr>");
            for (const int index : fields) {
                // Escaping has to come before the line breaks are inserted, or the <br/> tags
                // would be printed as text.
                QString text = cellText(rows.value(index)).toHtmlEscaped();
                // The pair is replaced first; otherwise the next replacement would leave a stray
                // carriage return before each break.
                text.replace(QStringLiteral("\r\n"), QStringLiteral("<br/>"));
                text.replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
                html += QStringLiteral("<td>%1</td>").arg(text);
            }
            html += QStringLiteral("</tr>");
            ++built.rowCount;
        }
    } catch (const db::DbError& error) {
        built.error = error.message();
        return built;
    }
    html += QStringLiteral("</table>");
    // The picture is read now: the file may be gone once the run is over.
    QImage picture;
    // A file that is missing or unreadable leaves the image null, and the report is built without
    // it rather than failing.
    if (!layout.picture.isEmpty() && !pictureFolder.isEmpty())
        picture.load(QDir(pictureFolder).filePath(layout.picture));
    // Not a file on disk: this name must equal the src in the img tag, so that the document finds
    // the image added under it.
    const QUrl pictureUrl(QStringLiteral("report-picture"));
    if (!picture.isNull())
        html += QStringLiteral("<p><img src=\"report-picture\"/></p>");
    html += QStringLiteral("</body></html>");
    built.document = std::make_unique<QTextDocument>();
    if (!picture.isNull()) {
        built.document->addResource(QTextDocument::ImageResource, pictureUrl, picture);
        built.hasPicture = true;
    }
    built.document->setHtml(html);
    return built;
}

} // namespace platform::report
