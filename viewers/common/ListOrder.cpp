#include "viewers/common/ListOrder.h"

#include <QStringList>

namespace viewer {

namespace {

const QString kRowNumber = QStringLiteral("rowid");

QString termText(const ListOrder::Term& term, bool turned) {
    return term.expression +
           (term.descending != turned ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
}

} // namespace

ListOrder::ListOrder(const QString& orderBy) {
    const QString keyword = QStringLiteral("ORDER BY");
    const qsizetype at = orderBy.indexOf(keyword, 0, Qt::CaseInsensitive);
    if (at < 0)
        return;
    const qsizetype from = at + keyword.size();
    // Terms are split at the commas outside parentheses (left$(Content, 255)).
    int depth = 0;
    qsizetype start = from;
    for (qsizetype i = from; i <= orderBy.size(); ++i) {
        const QChar c = i < orderBy.size() ? orderBy.at(i) : QChar(u',');
        if (c == u'(') {
            ++depth;
        } else if (c == u')') {
            --depth;
        } else if (c == u',' && depth == 0) {
            Term term{orderBy.mid(start, i - start).trimmed()};
            const qsizetype space = term.expression.lastIndexOf(u' ');
            const QString direction = term.expression.mid(space + 1);
            const bool down = direction.compare(u"DESC", Qt::CaseInsensitive) == 0;
            if (down || direction.compare(u"ASC", Qt::CaseInsensitive) == 0)
                term.expression = term.expression.left(space).trimmed();
            term.descending = down;
            if (!term.expression.isEmpty())
                m_terms.push_back(term);
            start = i + 1;
        }
    }
}

QString ListOrder::text() const {
    QStringList terms;
    for (const Term& term : m_terms)
        terms.append(termText(term, false));
    terms.append(kRowNumber);
    return QStringLiteral(" ORDER BY ") + terms.join(QStringLiteral(", "));
}

QString ListOrder::reversed() const {
    QStringList terms;
    for (const Term& term : m_terms)
        terms.append(termText(term, true));
    terms.append(kRowNumber + QStringLiteral(" DESC"));
    return QStringLiteral(" ORDER BY ") + terms.join(QStringLiteral(", "));
}

QString ListOrder::indexColumns() const {
    QStringList terms;
    for (const Term& term : m_terms)
        terms.append(termText(term, false));
    return terms.join(QStringLiteral(", "));
}

QString ListOrder::valuesSql(const QString& table) const {
    QStringList terms;
    for (const Term& term : m_terms)
        terms.append(term.expression);
    terms.append(kRowNumber);
    return QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?")
        .arg(terms.join(QStringLiteral(", ")), table);
}

ListOrder::Count ListOrder::countBefore(const QString& table, const QString& where,
                                        const QVariantList& values, qint64 row) const {
    // The rows before the row: those the first term puts before it, then
    // among those alike in the first term the ones the second puts before
    // it, and so on; those alike in every term come before it by their
    // number. Each part is one range of an index in this order, counted
    // without reading a row. Nulls come first going up, last going down.
    Count count;
    QString sql;
    QString alike;
    QVariantList alikeValues;
    auto part = [&](const QString& condition, const QVariantList& params, bool less = false) {
        if (!sql.isEmpty())
            sql += less ? QStringLiteral(" - ") : QStringLiteral(" + ");
        sql += QStringLiteral("(SELECT count(*) FROM %1 WHERE (%2)%3%4)")
                   .arg(table, where, alike,
                        condition.isEmpty() ? QString() : QStringLiteral(" AND ") + condition);
        count.params.append(alikeValues);
        count.params.append(params);
    };
    for (std::size_t i = 0; i < m_terms.size(); ++i) {
        const Term& term = m_terms[i];
        const QVariant value = values.value(static_cast<qsizetype>(i));
        if (value.isNull()) {
            // Going down, every value comes before a Null: the rows alike so
            // far less those with a Null here, two ranges where "IS NOT
            // NULL" would be none.
            if (term.descending) {
                part(QString(), {});
                part(term.expression + QStringLiteral(" IS NULL"), {}, true);
            }
        } else if (term.descending) {
            part(term.expression + QStringLiteral(" > ?"), {value});
        } else {
            part(term.expression + QStringLiteral(" < ?"), {value});
            part(term.expression + QStringLiteral(" IS NULL"), {});
        }
        alike += QStringLiteral(" AND ") + term.expression + QStringLiteral(" IS ?");
        alikeValues.append(value);
    }
    part(kRowNumber + QStringLiteral(" < ?"), {row});
    count.sql = QStringLiteral("SELECT ") + sql;
    return count;
}

} // namespace viewer
