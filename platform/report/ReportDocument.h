#pragma once
// The printable document of a report run: the layout's columns of the rows
// of its table that the selection formula lets through, as a QTextDocument
// that a printer, a preview or a PDF writer renders.
//
// Selection formulas use the report component's syntax as the viewers write
// it: empty (every row), or comparisons of a field with a whole number joined
// by AND, e.g. "{Expense.RecordID} > 0 AND {Expense.Category} = 3". Fields
// must belong to the layout's table; the numbers are bound, never spliced.

#include "platform/report/ReportLayout.h"

#include <QString>
#include <QVariantList>
#include <memory>
#include <optional>

class QTextDocument;

namespace platform::report {

struct Selection {
    QString where; // SQLite-ready condition with "?" placeholders; empty: all rows
    QVariantList params;
};

// nullopt when the formula is not of the accepted form or names a field of
// another table.
std::optional<Selection> parseSelectionFormula(const QString& formula, const QString& table);

struct BuiltReport {
    std::unique_ptr<QTextDocument> document;
    QString error; // why nothing could be built
    int rowCount = 0;
    bool hasPicture = false; // the layout's picture is printed
};

// Reads the rows from the database file and lays them out, with the layout's
// picture from `pictureFolder` below them when it is there. Needs a
// QGuiApplication (fonts).
BuiltReport buildReport(const ReportLayout& layout, const QString& databaseFile,
                        const QString& formula, const QString& pictureFolder = QString());

} // namespace platform::report
