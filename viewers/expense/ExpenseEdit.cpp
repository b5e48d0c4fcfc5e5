#include "viewers/expense/ExpenseEdit.h"

#include "platform/db/DbError.h"
#include "platform/db/Recordset.h"
#include "platform/ui/Prompter.h"
#include "viewers/common/EditSave.h"
#include "viewers/common/Failures.h"
#include "viewers/common/RecordDoc.h"
#include "viewers/expense/ExpenseAmount.h"

#include <algorithm>

namespace expense {

using platform::db::Recordset;
using platform::db::RecordsetType;
namespace ui = platform::ui;

namespace {

std::vector<NamedNumber> readNamed(viewer::RecordDoc& doc, const QString& sql) {
    std::vector<NamedNumber> list;
    Recordset rows = doc.recordDb().openRecordset(RecordsetType::Snapshot, sql);
    for (; !rows.isEof(); rows.moveNext())
        list.push_back({rows.value(1).toString(), static_cast<qint32>(rows.value(0).toLongLong())});
    return list;
}

} // namespace

std::vector<NamedNumber> ReadTypes(viewer::RecordDoc& doc) {
    return readNamed(doc, QStringLiteral("SELECT RecordID, TypeName FROM ExpenseTypeNumberName "
                                         "ORDER BY TypeName ASC"));
}

std::vector<NamedNumber> ReadCurrencies(viewer::RecordDoc& doc) {
    return readNamed(doc, QStringLiteral("SELECT CurrencyNumber, CurrencyName FROM "
                                         "ExpenseCurrencyNumberName ORDER BY CurrencyNumber ASC"));
}

void TellError(viewer::RecordDoc& doc, const QString& text) {
    ui::messageBox(doc.prompter(), viewer::texts::kError, text, ui::ButtonSet::Ok,
                   ui::Icon::Warning);
}

std::optional<QString> AskName(viewer::RecordDoc& doc, const QString& id, const QString& caption,
                               const QString& prompt, const QString& initial, int maxLength) {
    ui::PromptRequest request = ui::messageRequest(caption, prompt, ui::ButtonSet::OkCancel);
    request.id = id;
    request.kind = ui::PromptKind::TextEntry;
    request.initialText = initial;
    request.maxLength = maxLength;
    const ui::PromptAnswer answer = doc.prompter().ask(request);
    if (answer.button != ui::Button::Ok)
        return std::nullopt;
    return answer.text.left(maxLength);
}

bool HasName(const std::vector<NamedNumber>& list, const QString& name) {
    return std::any_of(list.begin(), list.end(), [&name](const NamedNumber& entry) {
        return entry.name.compare(name, Qt::CaseInsensitive) == 0;
    });
}

int IndexOfNumber(const std::vector<NamedNumber>& list, qint32 number, int fallback) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].number == number)
            return static_cast<int>(i);
    }
    return fallback < static_cast<int>(list.size()) ? fallback : -1;
}

ExpenseForm NewExpenseForm(const QDateTime& now, qint32 folderCurrency, QChar separator) {
    ExpenseForm form;
    form.date = now;
    form.currency = folderCurrency;
    form.amountText = FormatAmount(0.0, separator);
    return form;
}

std::optional<ExpenseForm> ReadExpenseForm(viewer::RecordDoc& doc, qint32 id, QChar separator) {
    const Recordset row = doc.recordDb().openRecordset(
        RecordsetType::Snapshot,
        QStringLiteral("SELECT ExpenseDate, Type, Amt, Currencies FROM Expense WHERE RecordID = ?"),
        {id});
    if (row.isEof())
        return std::nullopt;
    ExpenseForm form;
    form.date = row.value(0).toDateTime();
    form.type = static_cast<qint32>(row.value(1).toLongLong());
    form.amountText = FormatAmount(row.value(2).toDouble(), separator);
    form.currency = static_cast<qint32>(row.value(3).toLongLong());
    // OK writes only over the item as it is now.
    doc.editOpened(id);
    return form;
}

ExpenseSave SaveExpenseForm(viewer::RecordDoc& doc, const ExpenseForm& form, bool newRecord,
                            qint32 id, qint32 folderCurrency, QChar separator) {
    ui::Prompter& prompter = doc.prompter();
    if (form.currency != folderCurrency &&
        ui::messageBox(prompter, kWarningCaption, kCurrencyWarning, ui::ButtonSet::YesNo,
                       ui::Icon::Information) != ui::Button::Yes)
        return {};
    const int year = form.date.date().year();
    if (!form.date.isValid() || year <= 1904 || year >= 2100) {
        ui::messageBox(prompter, kWarningCaption, kYearBoundsText, ui::ButtonSet::Ok,
                       ui::Icon::Information);
        return {};
    }
    const double amount = readAmountText(form.amountText, separator).value_or(0.0);
    if (amountCents(amount) == 0) {
        TellError(doc, kAmountBoundsText);
        return {};
    }
    const QVariantMap item{{QStringLiteral("ExpenseDate"), form.date},
                           {QStringLiteral("Type"), form.type},
                           {QStringLiteral("Amt"), amount},
                           {QStringLiteral("Currencies"), form.currency}};
    qint32 saved = 0;
    if (newRecord) {
        saved = doc.addRecord(item);
    } else {
        // An item another window changed or deleted meanwhile is not written
        // over blind: the user overwrites, keeps it as a new item of the
        // folder, or goes back to the dialog.
        const viewer::EditSaved edit =
            viewer::saveEdit(doc, id, item, std::nullopt, viewer::NewRecord{item});
        if (edit.result == viewer::EditSaved::Result::Back)
            return {};
        saved = edit.id;
    }
    if (saved == 0)
        return {ExpenseSave::Result::Failed, 0};
    // Every row of the folder, its folder row included, takes the currency.
    // Rows that hold it already are not written: a large folder is not
    // rewritten whole at every save, and the list, which follows what
    // changed, is not read again. The items lacking it (a number below or
    // above it, or none; text and blobs sort above every number) are three
    // ranges of the folder's index by currency, so a save reads those rows
    // alone; the rows of other ids (the folder's own, a held one) are few
    // and found by their ids.
    const QString items =
        QStringLiteral("SELECT rowid FROM Expense WHERE RecordID >= 0 AND Category = ? AND ");
    try {
        const qint32 folder = doc.currCat();
        doc.recordDb().execute(
            QStringLiteral("UPDATE Expense SET Currencies = ? WHERE rowid IN (") + items +
                QStringLiteral("Currencies < ? UNION ALL ") + items +
                QStringLiteral("Currencies > ? UNION ALL ") + items +
                QStringLiteral("Currencies IS NULL UNION ALL SELECT rowid FROM Expense WHERE "
                               "RecordID < 0 AND Category = ? AND Currencies IS NOT ?)"),
            {form.currency, folder, form.currency, folder, form.currency, folder, folder,
             form.currency});
    } catch (const platform::db::DbError& error) {
        TellError(doc, viewer::failureText(viewer::texts::kCannotEdit, error));
    }
    return {ExpenseSave::Result::Saved, saved};
}

} // namespace expense
