#pragma once
// Expense on the record-viewer framework: the items of one folder at a time
// with their type, date, amount and the folder's currency, and a total row.
// No archive, no search, no panes; the folder box chooses the folder.

#include "viewers/common/RecordProgram.h"
#include "viewers/expense/ExpenseTotal.h"

#include <map>

namespace expense {

// Folder n is the Expense row 0x80000000 + n; rows from there up to folder
// 254 are folders, any other negative row is none (a held record).
inline constexpr qint64 kFolderRowBase = -2147483648LL;
inline constexpr int kFolderNumberLimit = 255;
// The SQL condition that keeps folder rows only.
inline const QString kFolderRowCondition =
    QStringLiteral("RecordID >= -2147483648 AND RecordID < -2147483393");
inline constexpr qint32 kNoCurrency = 25;
inline const QString kTotalText = QStringLiteral("-----Total-----");

// The Expense row of folder `number`.
qint64 folderRowId(qint32 number);

class ExpenseProgram : public viewer::RecordProgram {
public:
    ExpenseProgram();
    const viewer::ProgramDescriptor& descriptor() const override { return m_descriptor; }

    // The current folder's items in the order of the sort code; reads the
    // type names, the folder's currency and the total with it.
    viewer::ListQuery prepareListQuery(viewer::RecordDoc& doc) override;
    viewer::ListRow listRow(const platform::db::Recordset& row,
                            const viewer::RecordDoc& doc) const override;
    // The folder's total: read once, then mended by the program's own writes.
    std::vector<viewer::ListRow> rowsAfterRecords(viewer::RecordDoc& doc) const override;
    // A long folder's total is read beside its count, off the user-interface
    // thread.
    std::optional<ReadBesideCount> readBesideCount(viewer::RecordDoc& doc) const override;
    // The amount is stored rounded to cents.
    bool completeRecord(QVariantMap& record) const override;
    // An item goes into the current folder, and its currency becomes the
    // folder's: the folder row's and the ExpenseCurrency row's (made when the
    // folder has none yet), in the item's own transaction.
    void storingRecord(viewer::RecordChange& change, QVariantMap& record) override;
    // The total follows the item's write.
    void recordRowsChanging(platform::db::Database& db, qint32 id) override;
    void recordRowsChanged(platform::db::Database& db, qint32 id) override;
    QVariantMap printTexts(const platform::db::Recordset& row,
                           const viewer::RecordDoc& doc) const override;
    QString printAllFormula(const viewer::RecordDoc& doc) const override;
    bool hasEditDialog() const override { return true; }

    // What the last fill read.
    QString typeName(qint32 number) const;
    QString folderCurrencyName() const { return m_currencyName; }

private:
    viewer::ProgramDescriptor m_descriptor;
    std::map<qint32, QString> m_typeNames;
    qint32 m_folder = 0; // the folder the list shows
    QString m_currencyName;
    // Asked for as the list is counted or mended; kept between the asks.
    mutable FolderTotal m_total;
};

// The currency of the current folder (its folder row's Currencies); none
// when the folder has no row.
qint32 FolderCurrency(viewer::RecordDoc& doc);
// The name of a currency number; empty when there is no such number.
QString CurrencyName(viewer::RecordDoc& doc, qint32 number);

} // namespace expense
