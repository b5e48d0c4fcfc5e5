#include "viewers/common/RecordSearch.h"

#include "platform/db/DbError.h"
#include "platform/db/JetDialect.h"
#include "platform/ui/Prompter.h"
#include "viewers/common/Failures.h"
#include "viewers/common/RecordDoc.h"
#include "viewers/common/ViewerTexts.h"

namespace viewer {

namespace ui = platform::ui;

QString RecordSearch::containsPattern(const QString& text) {
    QString pattern = QStringLiteral("*");
    for (const QChar c : text) {
        // A wildcard or list opener in brackets stands for itself.
        if (c == u'*' || c == u'?' || c == u'[' || c == u'#')
            pattern += QLatin1Char('[') + c + QLatin1Char(']');
        else
            pattern += c;
    }
    return pattern + QLatin1Char('*');
}

QString RecordSearch::pattern(const QString& text, SearchMatch match) {
    // Typed wildcards keep their meaning where the program wants them; the
    // pattern is a bound parameter all the same.
    return match == SearchMatch::Wildcard ? QLatin1Char('*') + text + QLatin1Char('*')
                                          : containsPattern(text);
}

QString RecordSearch::queryText(const ProgramDescriptor& d) {
    const QString table = QLatin1Char('[') + d.recordTable + QLatin1Char(']');
    const QStringList& columns = d.search.columns;
    QStringList criteria;
    for (const QString& column : columns)
        criteria.append(QLatin1Char('[') + column + QStringLiteral("] LIKE ?"));
    const QString first = QLatin1Char('[') + columns.value(0) + QLatin1Char(']');
    // A pattern that may start with a wildcard is tried on every record,
    // whatever the order: the table is read through once and the few hits
    // sorted. Without the hint SQLite walks the index of the list's order
    // by text to spare that sort, and looks up every row from its entry (20
    // times the time at 100,000 records).
    return QStringLiteral("SELECT RecordID, %1 FROM %2 NOT INDEXED WHERE RecordID >= 0 AND (%3) "
                          "ORDER BY Left$(%1, 255) ASC")
        .arg(first, table, criteria.join(QStringLiteral(" OR ")));
}

std::optional<std::vector<SearchResult>> RecordSearch::search(const QString& text) {
    if (text.isEmpty())
        return std::nullopt;
    const ProgramDescriptor& d = m_doc.descriptor();
    std::vector<SearchResult> results;
    try {
        const QString like = platform::db::likePattern(pattern(text, d.search.match));
        QVariantList params;
        for (qsizetype column = 0; column < d.search.columns.size(); ++column)
            params.append(like);
        platform::db::Recordset rows = m_doc.recordDb().openRecordset(
            platform::db::RecordsetType::Snapshot, queryText(d), params);
        for (; !rows.isEof(); rows.moveNext())
            results.push_back({firstLine(rows.value(1).toString()),
                               static_cast<qint32>(rows.value(0).toLongLong())});
    } catch (const platform::db::DbError& error) {
        reportFailure(m_doc.prompter(), QString(), error);
        return results;
    }
    if (results.empty())
        ui::messageBox(m_doc.prompter(), texts::kError, d.search.noMatchText, ui::ButtonSet::Ok,
                       ui::Icon::Warning);
    return results;
}

} // namespace viewer
