#pragma once
// The order of a viewer's list: the terms of the program's sort code (in the
// Jet dialect, each going up or down), then the row number, so that every
// read of the list gives its rows in one order. From it come the order
// turned round (the list read from its end), the columns of the index that
// serves it, and the rows before or after a given row (counted, or read on
// from it), as ranges such an index walks without sorting anything.

#include <QString>
#include <QVariantList>
#include <vector>

namespace viewer {

class ListOrder {
public:
    struct Term {
        QString expression;
        bool descending = false;
        bool operator==(const Term&) const = default;
    };

    // " ORDER BY a ASC, b DESC" as a program writes it; empty: the rows in
    // the order they were stored.
    explicit ListOrder(const QString& orderBy = QString());

    const std::vector<Term>& terms() const { return m_terms; }
    // " ORDER BY a ASC, b DESC, rowid"
    QString text() const;
    // Every term turned, the row number too: SQLite puts Nulls first going
    // up and last going down, so the rows come exactly backwards.
    QString reversed() const;
    // "a ASC, b DESC": an index's columns after those the list's condition
    // fixes. An index ends with the row number of its own.
    QString indexColumns() const;

    // The values of the order's terms in one row: a query of `table` taking
    // the row's number as its parameter.
    QString valuesSql(const QString& table) const;
    // How many rows of `table` that meet `where` come after the row of
    // number `row` (before it, `backwards`), whose terms have `values` (as
    // valuesSql reads them): the statement and its parameters, each range
    // counted along an index.
    struct Count {
        QString sql;
        QVariantList params;
    };
    Count countBeyond(const QString& table, const QString& where, const QVariantList& values,
                      qint64 row, bool backwards) const;
    // Whether a row comes after the row of number `row` (before it,
    // `backwards`): a test of one row's own columns, for rows looked up one
    // by one rather than walked along an index.
    Count comesBeyond(const QVariantList& values, qint64 row, bool backwards) const;

    // The rows that come after the row of number `row` (before it,
    // `backwards`), whose terms have `values`, as ranges of an index in this
    // order, nearest first: the rows of each, read in the order (reversed()
    // backwards), follow those of the range before it. A range holds the
    // rows alike with the row in the terms before one, and beyond it in
    // that one.
    struct Range {
        QString alike; // " AND a IS ? AND b IS ?"
        QVariantList alikeValues;
        QString expression; // the term (or the row number) they step along
        QString step;       // " > ?", " < ?", " IS NULL", " IS NOT NULL"
        QVariant value;     // the step's parameter, where it has one
        // " AND ..." after the list's condition, and its parameters.
        QString condition() const;
        QVariantList params() const;
    };
    std::vector<Range> beyond(const QVariantList& values, qint64 row, bool backwards) const;
    // The order a range is read in (reversed() backwards), without the
    // terms its rows all share: SQLite takes an expression a condition
    // fixes for one it must sort by, where the index gives the rest in order.
    QString orderWithin(const Range& range, bool backwards) const;

private:
    // The order from the term `from` on, `turned` round or not.
    QString orderBy(std::size_t from, bool turned) const;

    std::vector<Term> m_terms;
};

} // namespace viewer
