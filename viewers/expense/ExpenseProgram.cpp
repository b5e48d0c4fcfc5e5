#include "viewers/expense/ExpenseProgram.h"

#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "viewers/common/ListIndexes.h"
#include "viewers/common/RecordDoc.h"
#include "viewers/expense/ExpenseAmount.h"

#include <QDateTime>
#include <memory>

namespace expense {

using platform::db::Recordset;
using platform::db::RecordsetType;
using viewer::ColumnAlign;
using viewer::Command;

qint64 folderRowId(qint32 number) {
    return kFolderRowBase + number;
}

namespace {

// The program's numbers of the commands it shares with the other viewers.
const std::map<Command, int> kCommandIds = {
    {Command::Cut, 32775},           {Command::Copy, 32776},        {Command::Paste, 32777},
    {Command::Search, 32778},        {Command::Print, 32779},       {Command::About, 32780},
    {Command::ArchiveRecord, 32774}, {Command::ArchiveView, 32787},
};

} // namespace

ExpenseProgram::ExpenseProgram() {
    viewer::ProgramDescriptor& d = m_descriptor;
    d.word = QStringLiteral("Expense");
    d.appDbRow = QStringLiteral("Expense");
    d.recordTable = d.listTable = d.reportTable = QStringLiteral("Expense");
    d.hasArchive = false;
    d.panesAtStart = false;
    d.usesCategory = true;
    d.categoryQuery = QStringLiteral("SELECT CategoryName, Category FROM Expense WHERE ") +
                      kFolderRowCondition + QStringLiteral(" ORDER BY CategoryName ASC");
    d.categoryAllEntry = false;
    d.categoryEditText = QStringLiteral("Edit Folder");
    d.categoryEditFirst = true;
    // New items never go into a folder a synchronisation removed, where no
    // box entry could list them: Unfiled takes its place.
    d.categoryFallback = 0;
    d.startSortCode = 2;
    // Types sort by their number, not by name.
    d.sortOrders = {
        {1, QStringLiteral(" ORDER BY Type ASC, ExpenseDate ASC, Amt ASC")},
        {10, QStringLiteral(" ORDER BY Type DESC, ExpenseDate ASC, Amt ASC")},
        {2, QStringLiteral(" ORDER BY ExpenseDate ASC, Type ASC, Amt ASC")},
        {20, QStringLiteral(" ORDER BY ExpenseDate DESC, Type ASC, Amt ASC")},
        {3, QStringLiteral(" ORDER BY Amt ASC, ExpenseDate ASC, Type ASC")},
        {30, QStringLiteral(" ORDER BY Amt DESC, Type ASC, ExpenseDate ASC")},
    };
    // The list shows one folder.
    d.orderIndexLeads = {QStringLiteral("Category")};
    // A save gives every item of the folder its currency: the few that lack
    // it are found by this index, not by reading the folder through.
    d.lookUpIndexes = {
        {QStringLiteral("Expense_CategoryCurrencies"), QStringLiteral("Category, Currencies")}};
    // A folder of 100,000 items is counted in 16 to 21 ms, before the first
    // paint of a start on one of its last items.
    d.lengthsKeptBy = QStringLiteral("Category");
    d.columns = {
        {.heading = QStringLiteral("Type"), .width = 350, .sortKey = 1},
        {.heading = QStringLiteral("Date"), .width = 120, .sortKey = 2},
        {.heading = QStringLiteral("Amount"),
         .width = 100,
         .align = ColumnAlign::Right,
         .sortKey = 3},
        {.heading = QStringLiteral("Currency"), .width = 80, .align = ColumnAlign::Centre},
    };
    d.displayOrder = {1, 0, 3, 2};
    d.bufferColumns = {QStringLiteral("ExpenseDate"), QStringLiteral("Type"), QStringLiteral("Amt"),
                       QStringLiteral("Currencies")};
    d.pasteColumns = d.bufferColumns;
    d.search.available = false;
    d.sidePane = {viewer::PaneContent::None, QString(), false, 175};
    d.previewPane = {viewer::PaneContent::None, QString(), false, 100};
    d.commands = viewer::standardCommands(d);
    // The empty panes stay hidden: no menu item or key carries them.
    std::erase_if(d.commands, [](const viewer::CommandSpec& c) {
        return c.command == Command::SidePane || c.command == Command::PreviewPane;
    });
    for (viewer::CommandSpec& c : d.commands) {
        if (const auto id = kCommandIds.find(c.command); id != kCommandIds.end())
            c.id = id->second;
    }
    d.dbCorruptedText = QStringLiteral("ERROR: Database corrupted! Please add a new user first.");
    d.launchRefusalText =
        QStringLiteral("ERROR: Please close any popup before opening another program.");
    d.printAllText = QStringLiteral("Prints all records.");
    d.aboutText = QStringLiteral("Expense Version 2.0");
    d.reportLayout = QStringLiteral("Expense1.rpt");
    // 40 pixels below 800 of screen, 50 up to 1023, from 1024 as wide as
    // the text needs between 70 and 150.
    d.toolbarWidthBands = true;
    d.toolbarWidestButton = 150;
}

qint32 FolderCurrency(viewer::RecordDoc& doc) {
    const Recordset row =
        doc.recordDb().openRecordset(RecordsetType::Snapshot,
                                     QStringLiteral("SELECT Currencies FROM Expense WHERE ") +
                                         kFolderRowCondition + QStringLiteral(" AND Category = ?"),
                                     {doc.currCat()});
    return row.isEof() || row.value(0).isNull() ? kNoCurrency
                                                : static_cast<qint32>(row.value(0).toLongLong());
}

QString CurrencyName(viewer::RecordDoc& doc, qint32 number) {
    const Recordset row = doc.recordDb().openRecordset(
        RecordsetType::Snapshot,
        QStringLiteral("SELECT CurrencyName FROM ExpenseCurrencyNumberName WHERE "
                       "CurrencyNumber = ?"),
        {number});
    return row.isEof() ? QString() : row.value(0).toString();
}

viewer::ListQuery ExpenseProgram::prepareListQuery(viewer::RecordDoc& doc) {
    m_typeNames.clear();
    Recordset types = doc.recordDb().openRecordset(RecordsetType::Snapshot,
                                                   QStringLiteral("SELECT RecordID, TypeName FROM "
                                                                  "ExpenseTypeNumberName"));
    for (; !types.isEof(); types.moveNext())
        m_typeNames.try_emplace(static_cast<qint32>(types.value(0).toLongLong()),
                                types.value(1).toString());
    m_folder = doc.currCat();
    m_currencyName = CurrencyName(doc, FolderCurrency(doc));
    // The folder is a number the program stored, never outside text.
    viewer::ListQuery list;
    // listRow reads the columns by these positions.
    list.columns = QStringLiteral("RecordID, ExpenseDate, Type, Amt");
    list.table = QStringLiteral("Expense");
    list.where = QStringLiteral("RecordID >= 0 AND Category = %1").arg(m_folder);
    if (const std::optional<viewer::KeptLengths> lengths = viewer::keptLengths(descriptor()))
        list.lengthSql = lengths->lengthSql(m_folder);
    return list;
}

QString ExpenseProgram::typeName(qint32 number) const {
    const auto found = m_typeNames.find(number);
    return found == m_typeNames.end() ? QString() : found->second;
}

viewer::ListRow ExpenseProgram::listRow(const Recordset& row, const viewer::RecordDoc& doc) const {
    enum { kRecordId = 0, kExpenseDate = 1, kType = 2, kAmt = 3 };
    viewer::ListRow list;
    list.id = static_cast<qint32>(row.value(kRecordId).toLongLong());
    list.texts = {typeName(static_cast<qint32>(row.value(kType).toLongLong())),
                  doc.formatDate(row.value(kExpenseDate)), FormatAmount(row.value(kAmt).toDouble()),
                  m_currencyName};
    return list;
}

std::vector<viewer::ListRow> ExpenseProgram::rowsAfterRecords(viewer::RecordDoc& doc) const {
    viewer::ListRow total;
    total.record = false;
    total.texts = {kTotalText, QString(),
                   FormatAmount(static_cast<double>(m_total.cents(doc, m_folder)) / 100.0),
                   m_currencyName};
    return {total};
}

std::optional<viewer::RecordProgram::ReadBesideCount>
ExpenseProgram::readBesideCount(viewer::RecordDoc& doc) const {
    // Every amount of the folder: 17 to 50 ms at 100,000 items, which the
    // first presses of a held key would wait for.
    auto cents = std::make_shared<qint64>(0);
    const qint32 folder = m_folder;
    return ReadBesideCount{
        [cents, folder](platform::db::Database& db) { *cents = ReadFolderTotal(db, folder); },
        [this, &doc, cents, folder] { m_total.keepRead(doc, folder, *cents); }};
}

bool ExpenseProgram::completeRecord(QVariantMap& record) const {
    const QString amt = QStringLiteral("Amt");
    if (record.contains(amt))
        record.insert(amt, storedAmount(record.value(amt).toDouble()));
    return true;
}

void ExpenseProgram::storingRecord(viewer::RecordChange& change, QVariantMap& record) {
    const qint32 folder = change.document().currCat();
    record.insert(QStringLiteral("Category"), folder);
    const QVariant currency = record.value(QStringLiteral("Currencies"), kNoCurrency);
    platform::db::Database& db = change.recordDb();
    // The folder's row and its currency row hold no item's amount.
    m_total.otherRowsChanging(db);
    db.execute(QStringLiteral("UPDATE Expense SET Currencies = ? WHERE RecordID = ?"),
               {currency, folderRowId(folder)});
    const QDateTime now = QDateTime::currentDateTime();
    // A folder made on the PC may have no currency row yet.
    const qint64 changed = db.execute(
        QStringLiteral("UPDATE ExpenseCurrency SET ModifyDate = ?, CurNum = ? WHERE Category = ?"),
        {now, currency, folder});
    if (changed == 0)
        db.execute(QStringLiteral("INSERT INTO ExpenseCurrency (RecordID, ModifyDate, Category, "
                                  "Secret, Lock, CatNum, CurNum) VALUES (0, ?, ?, 0, 0, ?, ?)"),
                   {now, folder, folder, currency});
    m_total.otherRowsChanged(db);
}

void ExpenseProgram::recordRowsChanging(platform::db::Database& db, qint32 id) {
    m_total.itemChanging(db, id);
}

void ExpenseProgram::recordRowsChanged(platform::db::Database& db, qint32 id) {
    m_total.itemChanged(db, id);
}

QVariantMap ExpenseProgram::printTexts(const Recordset& row, const viewer::RecordDoc& doc) const {
    // The layout prints the type's name from CategoryName.
    return {{QStringLiteral("CategoryName"),
             typeName(static_cast<qint32>(row.value(QStringLiteral("Type")).toLongLong()))},
            {QStringLiteral("strExpenseDate"),
             doc.formatDate(row.value(QStringLiteral("ExpenseDate")))}};
}

QString ExpenseProgram::printAllFormula(const viewer::RecordDoc& doc) const {
    return QStringLiteral("{Expense.RecordID} > 0 AND {Expense.Category} = %1").arg(doc.currCat());
}

} // namespace expense
