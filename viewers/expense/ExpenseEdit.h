#pragma once
// What the "Edit Expense" dialog shows and saves, without a window: the
// type and currency lists, the form of a new or stored item, and OK with its
// checks in their order (the currency warning, the year, the amount) before
// the item and its folder are written through the document.

#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

namespace viewer {
class RecordDoc;
}

namespace expense {

inline const QString kEditExpenseCaption = QStringLiteral("Edit Expense");
inline const QString kWarningCaption = QStringLiteral("Warning");
inline const QString kCurrencyWarning = QStringLiteral(
    "WARNING: Modifying the currency type affects all expense items in the same folder. "
    "Continue?");
inline const QString kYearBoundsText =
    QStringLiteral("Year must be larger than 1904 and smaller than 2100.");

// An entry of the type or currency list: its name and its number.
struct NamedNumber {
    QString name;
    qint32 number = 0;
    bool operator==(const NamedNumber&) const = default;
};

// The types by name, the currencies by number.
std::vector<NamedNumber> ReadTypes(viewer::RecordDoc& doc);
std::vector<NamedNumber> ReadCurrencies(viewer::RecordDoc& doc);
// An error told under "Error".
void TellError(viewer::RecordDoc& doc, const QString& text);
// A name dialog (`id` names it for scripts) with the name selected, taking
// at most `maxLength` characters; nullopt when it is cancelled.
std::optional<QString> AskName(viewer::RecordDoc& doc, const QString& id, const QString& caption,
                               const QString& prompt, const QString& initial, int maxLength);
// Whether an entry has the name, letter case aside.
bool HasName(const std::vector<NamedNumber>& list, const QString& name);
// The entry of `number`; `fallback` when there is none (and the list has it).
int IndexOfNumber(const std::vector<NamedNumber>& list, qint32 number, int fallback);

// The rules of a list dialog with New, Rename and Delete (the folders, the
// types): its entries by name, the one selected, and the commands, which
// ask through the prompter and throw DbError when the database fails.
class NamedListRules {
public:
    virtual ~NamedListRules() = default;
    virtual const std::vector<NamedNumber>& entries() const = 0;
    virtual int selected() const = 0;
    virtual void select(int index) = 0;
    virtual void add() = 0;
    virtual void renameSelected() = 0;
    virtual void deleteSelected() = 0;
};

struct ExpenseForm {
    QDateTime date;
    qint32 type = 0;
    qint32 currency = 0;
    QString amountText;
};

// A new item: now, the folder's currency, no amount.
ExpenseForm NewExpenseForm(const QDateTime& now, qint32 folderCurrency, QChar separator);
// The stored item of `id`; nullopt when there is none.
std::optional<ExpenseForm> ReadExpenseForm(viewer::RecordDoc& doc, qint32 id, QChar separator);

struct ExpenseSave {
    enum class Result {
        Saved,   // stored; `id` is the item to highlight
        Failed,  // the document told the user; the dialog closes
        Refused, // told or declined; the dialog stays open, nothing written
    } result = Result::Refused;
    qint32 id = 0;
};

// OK of the dialog opened on the current folder, whose currency was
// `folderCurrency` then: a new item, or the stored one of `id`.
ExpenseSave SaveExpenseForm(viewer::RecordDoc& doc, const ExpenseForm& form, bool newRecord,
                            qint32 id, qint32 folderCurrency, QChar separator);

} // namespace expense
