/*
 * Keeps the list of expense folders, which are rows of the same Expense table as the items: a
 * folder row has its name in CategoryName and its number in Category, and items point to their
 * folder by that number. fill() reads the folder rows into memory, and add, rename and delete
 * write to the database and then call it again instead of patching the list. What they refuse is
 * told to the user before anything is written. Making sure that folder 0 has its row is a separate
 * step that needs no list.
 */
#include "viewers/expense/ExpenseFolders.h"

#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/db/Transaction.h"
#include "platform/ui/Prompter.h"
#include "sync/records/ConduitHelpers.h"
#include "viewers/common/RecordDoc.h"
#include "viewers/expense/ExpenseProgram.h"

#include <QDateTime>
#include <set>

namespace expense {

using platform::db::Recordset;
using platform::db::RecordsetType;
namespace ui = platform::ui;

bool AddUnfiledFolderWhenMissing(viewer::RecordDoc& doc) {
    platform::db::Database& db = doc.recordDb();
    const qint64 unfiled = folderRowId(0);
    // Looked up first, so that a start with the folder in place writes nothing.
    if (!db.openRecordset(RecordsetType::Snapshot,
                          QStringLiteral("SELECT RecordID FROM Expense WHERE RecordID = ?"),
                          {unfiled})
             .isEof())
        return false;
    // Dated like a new user's: older than any session.
    const QDateTime never(QDate(1900, 1, 1), QTime(0, 0));
    // The insert repeats the test, so a row that appeared after the lookup makes it write nothing
    // and the result false. The currency is that of the first ExpenseCurrency row for folder 0, or
    // kNoCurrency when there is none.
    return db.execute(
               QStringLiteral(
                   "INSERT INTO Expense (RecordID, ModifyDate, Category, Secret, Lock, "
                   "ExpenseDate, Type, Amt, CategoryName, Currencies) SELECT ?, ?, 0, 0, 0, ?, "
                   "0, 0, ?, COALESCE((SELECT CurNum FROM ExpenseCurrency WHERE Category = 0 "
                   "ORDER BY rowid LIMIT 1), ?) WHERE NOT EXISTS (SELECT 1 FROM Expense WHERE "
                   "RecordID = ?)"),
               {unfiled, never, never, kUnfiledCategory, kNoCurrency, unfiled}) == 1;
}

ExpenseFolderList::ExpenseFolderList(viewer::RecordDoc& doc, qint32 folder) : m_doc(doc) {
    fill(folder);
}

// The two vectors are filled in step: m_folders[i] and m_rowIds[i] come from the same row, which
// deleteSelected() relies on.
void ExpenseFolderList::fill(qint32 folder) {
    m_folders.clear();
    m_rowIds.clear();
    Recordset rows = m_doc.recordDb().openRecordset(
        RecordsetType::Snapshot,
        QStringLiteral("SELECT CategoryName, Category, RecordID FROM Expense WHERE ") +
            kFolderRowCondition + QStringLiteral(" ORDER BY CategoryName ASC"));
    for (; !rows.isEof(); rows.moveNext()) {
        m_folders.push_back(
            {rows.value(0).toString(), static_cast<qint32>(rows.value(1).toLongLong())});
        m_rowIds.push_back(rows.value(2).toLongLong());
    }
    // A number above 0 selects its folder, or the first entry when it is not found; 0 means the
    // first entry by name, not folder 0. An empty list gives -1.
    m_selected = folder > 0 ? IndexOfNumber(m_folders, folder, 0) : (m_folders.empty() ? -1 : 0);
}

// An index out of range keeps the old selection. Together with fill() this holds m_selected at -1
// or a valid index, so the other methods need to test only for below 0.
void ExpenseFolderList::select(int index) {
    if (index >= 0 && index < static_cast<int>(m_folders.size()))
        m_selected = index;
}

std::optional<qint32> ExpenseFolderList::selectedFolder() const {
    if (m_selected < 0)
        return std::nullopt;
    return m_folders[static_cast<std::size_t>(m_selected)].number;
}

std::optional<qint32> ExpenseFolderList::firstFolder() const {
    if (m_folders.empty())
        return std::nullopt;
    return m_folders.front().number;
}

std::optional<qint32> ExpenseFolderList::freeFolderNumber() const {
    // A number is taken by a folder row's number and by its RecordID.
    std::set<qint64> taken;
    Recordset rows = m_doc.recordDb().openRecordset(
        RecordsetType::Snapshot,
        QStringLiteral("SELECT RecordID, Category FROM Expense WHERE ") + kFolderRowCondition);
    for (; !rows.isEof(); rows.moveNext()) {
        // A row with RecordID kFolderRowBase + 7 and Category 0 takes both 7 and 0. Leaving out
        // the first could hand out a number whose row id is already in use.
        taken.insert(rows.value(0).toLongLong() - kFolderRowBase);
        taken.insert(rows.value(1).toLongLong());
    }
    // Counts down, so a new folder gets the highest free number; 0 is the last one tried.
    for (qint32 n = kHighestNewFolder; n >= 0; --n) {
        if (!taken.contains(n))
            return n;
    }
    return std::nullopt;
}

std::optional<QString> ExpenseFolderList::askName(const QString& caption, const QString& prompt,
                                                  const QString& initial) const {
    // Cancel gives nullopt and ends the loop below. A repeated question starts with an empty
    // field, not with `initial`.
    std::optional<QString> name =
        AskName(m_doc, kFolderNameDialog, caption, prompt, initial, kMaxFolderName);
    // An empty name keeps the dialog open.
    while (name && name->isEmpty())
        name = AskName(m_doc, kFolderNameDialog, caption, prompt, QString(), kMaxFolderName);
    return name;
}

// Goes by the name, letter case aside, and not by the number 0, so kUnfiledName has to be lower
// case. Callers must have checked that something is selected.
bool ExpenseFolderList::selectedIsUnfiled() const {
    return m_folders[static_cast<std::size_t>(m_selected)].name.toLower() == kUnfiledName;
}

void ExpenseFolderList::add() {
    const std::optional<QString> name = askName(kNewFolderCaption, kNewFolderPrompt, QString());
    if (!name)
        return;
    if (HasName(m_folders, *name)) {
        TellError(m_doc, kFolderExists);
        return;
    }
    const std::optional<qint32> number = freeFolderNumber();
    if (!number) {
        TellError(m_doc, kNoFreeFolder);
        return;
    }
    const QDateTime now = QDateTime::currentDateTime();
    // RecordID and Category are both made from the one free number, the pair that
    // freeFolderNumber() looks for.
    m_doc.recordDb().execute(
        QStringLiteral("INSERT INTO Expense (RecordID, ModifyDate, Category, ExpenseDate, Type, "
                       "Amt, CategoryName, Currencies) VALUES (?, ?, ?, ?, 0, 0, ?, ?)"),
        {folderRowId(*number), now, *number, now, *name, kNoCurrency});
    fill(*number);
}

void ExpenseFolderList::renameSelected() {
    if (m_selected < 0)
        return;
    if (selectedIsUnfiled()) {
        TellError(m_doc, kUnfiledNoRename);
        return;
    }
    const NamedNumber folder = m_folders[static_cast<std::size_t>(m_selected)];
    const std::optional<QString> name =
        askName(kEditFolderCaption, kRenameFolderPrompt, folder.name);
    if (!name)
        return;
    // A change of letter case alone is refused as well.
    if (HasName(m_folders, *name)) {
        TellError(m_doc, kFolderExists);
        return;
    }
    // Items know their folder by its number, so a new name needs no write to them.
    m_doc.recordDb().execute(
        QStringLiteral("UPDATE Expense SET ModifyDate = ?, CategoryName = ? WHERE ") +
            kFolderRowCondition + QStringLiteral(" AND Category = ?"),
        {QDateTime::currentDateTime(), *name, folder.number});
    fill(folder.number);
}

void ExpenseFolderList::deleteSelected() {
    if (m_selected < 0)
        return;
    if (selectedIsUnfiled()) {
        TellError(m_doc, kUnfiledNoDelete);
        return;
    }
    if (ui::messageBox(m_doc.prompter(), kDeleteCaption, kDeleteFolderQuestion,
                       ui::ButtonSet::YesNo, ui::Icon::Question) != ui::Button::Yes)
        return;
    // Both values are read before fill() rebuilds the vectors: the row id finds the folder's own
    // row, the number finds its items.
    const qint32 number = m_folders[static_cast<std::size_t>(m_selected)].number;
    const qint64 rowId = m_rowIds[static_cast<std::size_t>(m_selected)];
    platform::db::Database& db = m_doc.recordDb();
    // The folder goes by its own row. Its items go with it, unless another
    // folder has the same number (a folder row a broken session left with
    // Unfiled's 0): those items are the other folder's too, and stay. Its
    // currency row stays; rows that are no items (counters) are not touched.
    platform::db::Transaction change(db);
    // The folder's row must go first: the lookup below would otherwise find that very row, take
    // the number as shared and leave the items behind.
    db.execute(QStringLiteral("DELETE * FROM Expense WHERE RecordID = ?"), {rowId});
    // Deleting a stray row numbered 0 while Unfiled's row is there finds Unfiled, so the items of
    // 0 stay. A row that holds the number only through its RecordID counts as well.
    const bool shared = !db.openRecordset(RecordsetType::Snapshot,
                                          QStringLiteral("SELECT RecordID FROM Expense WHERE ") +
                                              kFolderRowCondition +
                                              QStringLiteral(" AND (Category = ? OR RecordID = ?)"),
                                          {number, folderRowId(number)})
                             .isEof();
    if (!shared)
        db.execute(QStringLiteral("DELETE * FROM Expense WHERE RecordID >= 0 AND Category = ?"),
                   {number});
    // Reached only when both deletes went through; a DbError before it leaves the change
    // uncommitted.
    change.commit();
    // fill(0) moves the selection to the first entry, so the place is kept aside. Deleting index 4
    // of 5 selects 3, the new last one; deleting index 1 selects the folder that moved up into 1.
    const int place = m_selected;
    fill(0);
    if (!m_folders.empty())
        m_selected = std::min(place, static_cast<int>(m_folders.size()) - 1);
}

} // namespace expense
