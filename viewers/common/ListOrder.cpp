/*
 * Parses the ORDER BY text of a sort code into terms and writes SQL from them: the order either
 * way round, an index's columns, and conditions for the rows on one side of a given row. The row
 * number ends the order, so no two rows tie. beyond() splits that side into ranges, which
 * countBeyond() adds up and comesBeyond() joins into one test. Parameters are gathered in the
 * order of their question marks.
 */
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

// Text without ORDER BY leaves no terms, and the order is then the row number alone.
ListOrder::ListOrder(const QString& orderBy) {
    const QString keyword = QStringLiteral("ORDER BY");
    const qsizetype at = orderBy.indexOf(keyword, 0, Qt::CaseInsensitive);
    if (at < 0)
        return;
    const qsizetype from = at + keyword.size();
    // Terms are split at the commas outside parentheses (left$(Content, 255)).
    int depth = 0;
    qsizetype start = from;
    // Runs one step past the end, where a made-up comma closes the last term.
    for (qsizetype i = from; i <= orderBy.size(); ++i) {
        const QChar c = i < orderBy.size() ? orderBy.at(i) : QChar(u',');
        if (c == u'(') {
            ++depth;
        } else if (c == u')') {
            --depth;
        } else if (c == u',' && depth == 0) {
            Term term{orderBy.mid(start, i - start).trimmed()};
            // Without a written direction the last word matches neither: for left$(Content, 255)
            // it is "255)", and for a lone column, where no space is found, the column itself. The
            // expression then stays whole and goes up.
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
    return orderBy(0, false);
}

QString ListOrder::reversed() const {
    return orderBy(0, true);
}

QString ListOrder::orderBy(std::size_t from, bool turned) const {
    QStringList terms;
    for (std::size_t i = from; i < m_terms.size(); ++i)
        terms.append(termText(m_terms[i], turned));
    terms.append(kRowNumber + (turned ? QStringLiteral(" DESC") : QString()));
    return QStringLiteral(" ORDER BY ") + terms.join(QStringLiteral(", "));
}

// beyond() collects one value per term already fixed, so their number is the index of the first
// term still to sort by. With terms a and b, the range "a alike, b IS NULL" starts at 1 + 1 = 2,
// which leaves only rowid.
QString ListOrder::orderWithin(const Range& range, bool backwards) const {
    // The Nulls of a term are alike in it too.
    const bool nulls = range.step == QLatin1String(" IS NULL");
    return orderBy(static_cast<std::size_t>(range.alikeValues.size()) + (nulls ? 1 : 0), backwards);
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

QString ListOrder::Range::condition() const {
    return alike + QStringLiteral(" AND ") + expression + step;
}

QVariantList ListOrder::Range::params() const {
    QVariantList all = alikeValues;
    if (step.endsWith(u'?'))
        all.append(value);
    return all;
}

// For a ASC, b DESC and a row with a = 5, b = 2, rowid 9, going forwards gives: a and b alike with
// rowid > 9; a alike with b < 2; a alike with b IS NULL; a > 5.
std::vector<ListOrder::Range> ListOrder::beyond(const QVariantList& values, qint64 row,
                                                bool backwards) const {
    // Among the rows alike with the row in every term before one, those
    // beyond it in that one; the last "term" is the row number, which no
    // two rows share. Nulls come first going up, last going down: stepping
    // up from a value passes no Null, stepping down ends with them.
    std::vector<Range> ranges;
    QString alike;
    QVariantList alikeValues;
    const auto add = [&](const QString& expression, const QString& step, const QVariant& value) {
        ranges.push_back({alike, alikeValues, expression, step, value});
    };
    for (std::size_t i = 0; i <= m_terms.size(); ++i) {
        const bool last = i == m_terms.size();
        const QString& expression = last ? kRowNumber : m_terms[i].expression;
        const QVariant value = last ? QVariant(row) : values.value(static_cast<qsizetype>(i));
        const bool up = (!last && m_terms[i].descending) == backwards;
        // Going down from a Null, nothing lies beyond it in this term and no range is added; rows
        // sharing the Null are told apart by the later terms.
        if (value.isNull()) {
            if (up)
                add(expression, QStringLiteral(" IS NOT NULL"), {});
        } else if (up) {
            add(expression, QStringLiteral(" > ?"), value);
        } else {
            add(expression, QStringLiteral(" < ?"), value);
            if (!last)
                add(expression, QStringLiteral(" IS NULL"), {});
        }
        // IS, unlike =, also matches Null with Null, so rows sharing a Null count as alike.
        alike += QStringLiteral(" AND ") + expression + QStringLiteral(" IS ?");
        alikeValues.append(value);
    }
    // The nearest rows are alike in the most terms.
    std::stable_sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) {
        // The sort must be stable: "b < ?" has to stay ahead of "b IS NULL", which has as many
        // alike values.
        return a.alikeValues.size() > b.alikeValues.size();
    });
    return ranges;
}

// Only the ranges' parameters are collected, so `where` must hold no question mark of its own.
ListOrder::Count ListOrder::countBeyond(const QString& table, const QString& where,
                                        const QVariantList& values, qint64 row,
                                        bool backwards) const {
    // Each range is counted along an index without reading a row. "IS NOT
    // NULL" walks the whole of what is alike so far: it is counted as those
    // rows less the ones with a Null, two ranges.
    Count count;
    QString sql;
    auto part = [&](const QString& condition, const QVariantList& params, bool less = false) {
        if (!sql.isEmpty())
            sql += less ? QStringLiteral(" - ") : QStringLiteral(" + ");
        sql +=
            QStringLiteral("(SELECT count(*) FROM %1 WHERE (%2)%3)").arg(table, where, condition);
        count.params.append(params);
    };
    for (const Range& range : beyond(values, row, backwards)) {
        // With 10 rows alike, 3 of them Null here, this counts 10 - 3 = 7.
        if (range.step == QLatin1String(" IS NOT NULL")) {
            part(range.alike, range.alikeValues);
            part(range.alike + QStringLiteral(" AND ") + range.expression +
                     QStringLiteral(" IS NULL"),
                 range.alikeValues, true);
        } else {
            part(range.condition(), range.params());
        }
    }
    count.sql = QStringLiteral("SELECT ") + sql;
    return count;
}

ListOrder::Count ListOrder::comesBeyond(const QVariantList& values, qint64 row,
                                        bool backwards) const {
    Count test;
    QStringList any;
    for (const Range& range : beyond(values, row, backwards)) {
        // The 1 gives the condition's leading AND a left side. The row number always adds a range,
        // so the OR list is never empty.
        any.append(QStringLiteral("(1") + range.condition() + QLatin1Char(')'));
        test.params.append(range.params());
    }
    test.sql = QLatin1Char('(') + any.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    return test;
}

} // namespace viewer
