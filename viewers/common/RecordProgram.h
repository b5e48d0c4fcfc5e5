#pragma once
// What makes one record viewer different from another: a descriptor of its
// constants (tables, bookkeeping row, queries, columns, texts, report) and the
// hooks where its own record rules come in. The framework (RecordDoc,
// RecordList, Handshake, PrintFlow and the windows in ui/) does everything
// else the same way for every viewer.

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <map>
#include <vector>

namespace platform::db {
class Database;
class Recordset;
} // namespace platform::db

namespace viewer {

class RecordDoc;

enum class ColumnAlign { Left, Right, Centre };

struct ListColumn {
    QString heading;
    int width = 100;
    ColumnAlign align = ColumnAlign::Left;
    int sortKey = 0;   // the sort code a click on the header asks for; 0 none
    bool icon = false; // shows an icon for the text "1" instead of the text
};

// One row of the list as the program fills it.
struct ListRow {
    qint32 id = 0;
    QStringList texts; // one per column
};

struct ProgramDescriptor {
    QString word;             // "Anniversaries": the word of the window title
    QString appDbRow;         // the program's row of ApplicationDB
    QString recordTable;      // where the records are stored
    QString listTable;        // what the list shows (a scratch table, or recordTable)
    bool hasArchive = false;  // archive view and archive-record commands
    bool panesAtStart = true; // preview and side pane shown when the program opens
    int startSortCode = 2;
    std::map<int, QString> sortOrders; // sort code -> " ORDER BY ..."
    std::vector<ListColumn> columns;   // logical order
    std::vector<int> displayOrder;     // logical column numbers, left to right
    QStringList bufferColumns;         // what Cut and Copy keep of a row
    QStringList pasteColumns;          // what Paste hands to AddRecord

    // Texts.
    QString dbCorruptedText;
    QString launchRefusalText;
    QString printAllText; // the first choice of the Print Option dialog
    QString aboutText;
    QString sidePaneMenuText = QStringLiteral("&Calendar Window");
    QString previewPaneMenuText = QStringLiteral("&Preview Window");

    // Printing.
    QString reportLayout; // file name of the layout in the installed data
    QString reportTable;  // the table the selection formulas name
};

// The bookkeeping and start-up texts every viewer shares.
namespace texts {
inline const QString kError = QStringLiteral("Error");
inline const QString kUserNotFound =
    QStringLiteral("ERROR: User not found! Please add a new user first.");
inline const QString kCannotFindDatabases = QStringLiteral("ERROR: Cannot find database files.");
inline const QString kSyncRefusal =
    QStringLiteral("ERROR: Please close any popup before performing Pivane-Synchronization.");
inline const QString kCannotPrint = QStringLiteral("ERROR: Cannot print on selected printer.");
inline const QString kCannotAdd =
    QStringLiteral("ERROR: Cannot add new record. Record may already exists.");
inline const QString kCannotEdit = QStringLiteral("ERROR: Cannot edit record.");
inline const QString kSearchPrompt = QStringLiteral("Enter the text string to be searched.");
inline const QString kNoRecordFound = QStringLiteral("ERROR: No record found.");
inline const QString kDeleteQuestion = QStringLiteral("Delete highlighted record(s)?");
inline const QString kDeleteCaption = QStringLiteral("Delete");
inline const QString kArchiveQuestion = QStringLiteral("Archive highlighted record?");
inline const QString kArchiveCaption = QStringLiteral("Archive");
inline const QString kRestoreQuestion = QStringLiteral("Restore highlighted record?");
inline const QString kRestoreCaption = QStringLiteral("Restore");
inline const QString kEmptyArchiveQuestion =
    QStringLiteral("Are you sure to remove all the records in Archive?");
inline const QString kEmptyArchiveCaption = QStringLiteral("Empty Archive");
inline const QString kPrintOptionCaption = QStringLiteral("Print Option");
inline const QString kPrintOptionText = QStringLiteral("Select a printing option.");
inline const QString kPrintHighlighted = QStringLiteral("Prints highlighted record.");
} // namespace texts

class RecordProgram {
public:
    virtual ~RecordProgram() = default;
    virtual const ProgramDescriptor& descriptor() const = 0;

    // Brings the list table up to date and returns the list query for the
    // document's sort code (without parameters). Runs on every refill.
    virtual QString prepareListQuery(RecordDoc& doc) = 0;
    // The texts of the list's columns for the recordset's current row.
    virtual ListRow listRow(const platform::db::Recordset& row, const RecordDoc& doc) const = 0;
    // Completes a record before AddRecord or UpdateRecord writes it (derived
    // columns). False: the record is not to be written.
    virtual bool completeRecord(QVariantMap& record) const {
        Q_UNUSED(record);
        return true;
    }
    // The list is about to show the record of `id` (at start-up, or chosen by
    // a search): a program that lists a part of its records at a time moves
    // to the part that holds it.
    virtual void showingRecord(RecordDoc& doc, qint32 id) {
        Q_UNUSED(doc);
        Q_UNUSED(id);
    }
    // The text columns a print run writes into a list row, and their values.
    virtual QVariantMap printTexts(const platform::db::Recordset& row,
                                   const RecordDoc& doc) const = 0;
    // Empties the archive database (Empty Archive).
    virtual void clearArchive(platform::db::Database& archive) const;
    // The selection formula of "all records" (highlighted is always the
    // current record of reportTable).
    virtual QString printAllFormula(const RecordDoc& doc) const {
        Q_UNUSED(doc);
        return {};
    }
    // Whether the program has its edit dialog (New and Edit).
    virtual bool hasEditDialog() const { return false; }
};

} // namespace viewer
