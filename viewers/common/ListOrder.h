#pragma once
// The order of a viewer's list: the terms of the program's sort code (in the
// Jet dialect, each going up or down), then the row number, so that every
// read of the list gives its rows in one order. From it come the order
// turned round (the list read from its end), the columns of the index that
// serves it, and the count of the rows before a given row, made of ranges
// such an index walks without sorting anything.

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
    // How many rows of `table` that meet `where` come before the row of
    // number `row`, whose terms have `values` (as valuesSql reads them): the
    // statement and its parameters.
    struct Count {
        QString sql;
        QVariantList params;
    };
    Count countBefore(const QString& table, const QString& where, const QVariantList& values,
                      qint64 row) const;

private:
    std::vector<Term> m_terms;
};

} // namespace viewer
