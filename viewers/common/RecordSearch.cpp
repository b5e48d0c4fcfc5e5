#include "viewers/common/RecordSearch.h"

#include "platform/db/DbError.h"
#include "platform/db/JetDialect.h"
#include "platform/ui/Prompter.h"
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

std::optional<std::vector<SearchResult>> RecordSearch::search(const QString& text) {
    if (text.isEmpty())
        return std::nullopt;
    std::vector<SearchResult> results;
    try {
        const QString table = QLatin1Char('[') + m_doc.descriptor().recordTable + QLatin1Char(']');
        platform::db::Recordset rows = m_doc.recordDb().openRecordset(
            platform::db::RecordsetType::Snapshot,
            QStringLiteral("SELECT RecordID, Content FROM ") + table +
                QStringLiteral(
                    " WHERE RecordID >= 0 AND Content LIKE ? ORDER BY Left$(Content, 255) ASC"),
            {platform::db::likePattern(containsPattern(text))});
        for (; !rows.isEof(); rows.moveNext())
            results.push_back({firstLine(rows.value(1).toString()),
                               static_cast<qint32>(rows.value(0).toLongLong())});
    } catch (const platform::db::DbError& error) {
        ui::messageBox(m_doc.prompter(), texts::kError, error.message(), ui::ButtonSet::Ok,
                       ui::Icon::Warning);
        return results;
    }
    if (results.empty())
        ui::messageBox(m_doc.prompter(), texts::kError, texts::kNoRecordFound, ui::ButtonSet::Ok,
                       ui::Icon::Warning);
    return results;
}

} // namespace viewer
