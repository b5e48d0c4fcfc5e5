/*
 * Keeps the list of expense types for a dialog and adds, renames or deletes one after asking
 * through the document's prompter. The list in memory is not edited in place: a change goes to the
 * database first, then fill() reads the types again and the selection is set anew. Rows are
 * addressed by type number, because an entry's place can shift between readings. When adding or
 * renaming fails with a database error, the user is told and the list and selection stay as they
 * were.
 */
#include "viewers/expense/ExpenseTypes.h"

#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/Recordset.h"
#include "platform/db/Transaction.h"
#include "platform/ui/Prompter.h"
#include "viewers/common/Failures.h"
#include "viewers/common/RecordDoc.h"
#include "viewers/common/RecordIds.h"

#include <QDateTime>
#include <QStringList>

namespace expense {

using platform::db::DbError;
using platform::db::Recordset;
using platform::db::RecordsetType;
using platform::db::Transaction;
namespace ui = platform::ui;

ExpenseTypeList::ExpenseTypeList(viewer::RecordDoc& doc, qint32 type) : m_doc(doc), m_type(type) {
    fill();
}

// Selects by m_type, the type given at construction or last added, not by the current selection.
// Callers that want another entry selected must set m_selected after this.
void ExpenseTypeList::fill() {
    m_types = ReadTypes(m_doc);
    m_selected = IndexOfNumber(m_types, m_type, 0);
}

// An index outside the list is ignored and the earlier selection stays.
void ExpenseTypeList::select(int index) {
    if (index >= 0 && index < static_cast<int>(m_types.size()))
        m_selected = index;
}

std::optional<QString> ExpenseTypeList::askName(const QString& initial) const {
    // An empty name is a name too.
    return AskName(m_doc, kTypeNameDialog, kEditTypeCaption, kTypeNamePrompt, initial,
                   kMaxTypeName);
}

// Needs a selection: m_selected indexes the list unchecked, so callers test for a negative value
// first. Letter case in the stored name does not matter.
bool ExpenseTypeList::selectedIsOther() const {
    return m_types[static_cast<std::size_t>(m_selected)].name.toLower() == kOtherName;
}

void ExpenseTypeList::add() {
    const std::optional<QString> name =
        askName(m_selected >= 0 ? m_types[static_cast<std::size_t>(m_selected)].name : QString());
    if (!name)
        return;
    if (HasName(m_types, *name)) {
        TellError(m_doc, kTypeExists);
        return;
    }
    qint32 number = 0;
    try {
        // The counter stays locked from reading NewPC to writing it back, and
        // the type is stored with it or not at all. Its number steps past the
        // types' numbers already taken, as every id made on the PC does.
        Transaction bookkeeping(m_doc.appDb());
        number = m_doc.nextFreeIdPast(
            viewer::IdCounter{kTypeCounterRow, QStringLiteral("ExpenseTypeNumberName")},
            m_doc.recordDb(), nullptr);
        Transaction rows(m_doc.recordDb());
        m_doc.recordDb().execute(
            QStringLiteral("INSERT INTO ExpenseTypeNumberName (RecordID, ModifyDate, Category, "
                           "TypeNumber, TypeName) VALUES (?, ?, 0, ?, ?)"),
            {number, QDateTime::currentDateTime(), number, *name});
        viewer::takeId(m_doc.appDb(), kTypeCounterRow, number);
        // The counter commits first: if the second commit then failed, a number would be skipped,
        // whereas the other order could leave a stored type whose number the counter had not
        // passed.
        bookkeeping.commit();
        rows.commit();
    } catch (const DbError& error) {
        TellError(m_doc, viewer::failureText(viewer::texts::kCannotAdd, error));
        return;
    }
    // Set only after both commits, so that fill() selects the new type wherever it lands in the
    // list.
    m_type = number;
    fill();
}

void ExpenseTypeList::renameSelected() {
    if (m_selected < 0)
        return;
    if (selectedIsOther()) {
        TellError(m_doc, kOtherNoRename);
        return;
    }
    // A copy, because fill() replaces m_types and the number is still needed afterwards.
    const NamedNumber type = m_types[static_cast<std::size_t>(m_selected)];
    const std::optional<QString> name = askName(type.name);
    if (!name)
        return;
    // A change of letter case alone is refused as well.
    if (HasName(m_types, *name)) {
        TellError(m_doc, kTypeExists);
        return;
    }
    try {
        m_doc.recordDb().execute(QStringLiteral("UPDATE ExpenseTypeNumberName SET ModifyDate = ?, "
                                                "TypeName = ? WHERE RecordID = ?"),
                                 {QDateTime::currentDateTime(), *name, type.number});
    } catch (const DbError& error) {
        TellError(m_doc, viewer::failureText(viewer::texts::kCannotAdd, error));
        return;
    }
    fill();
    m_selected = IndexOfNumber(m_types, type.number, 0);
}

void ExpenseTypeList::deleteSelected() {
    if (m_selected < 0)
        return;
    if (selectedIsOther()) {
        TellError(m_doc, kOtherNoDelete);
        return;
    }
    const NamedNumber deleted = m_types[static_cast<std::size_t>(m_selected)];
    std::vector<NamedNumber> others;
    QStringList names;
    // Both lists grow together, so the prompter's choice indexes either. With types 3, 7 and 9 and
    // 7 being deleted, choice 1 means type 9.
    for (const NamedNumber& type : m_types) {
        if (type.number != deleted.number) {
            others.push_back(type);
            names.append(type.name);
        }
    }
    ui::PromptRequest request =
        ui::messageRequest(kEditTypeCaption, kMovePrompt, ui::ButtonSet::OkCancel);
    request.id = kMoveTypeDialog;
    request.kind = ui::PromptKind::Choice;
    request.buttons = {{ui::Button::Ok, QStringLiteral("Move")}, {ui::Button::Cancel, QString()}};
    request.choices = names;
    request.selected = names.isEmpty() ? -1 : 0;
    const ui::PromptAnswer answer = m_doc.prompter().ask(request);
    // With no other type to move the items to, no choice is in range, so the last remaining type
    // is never deleted.
    if (answer.button != ui::Button::Ok || answer.choice < 0 ||
        answer.choice >= static_cast<int>(others.size()))
        return;
    const qint32 target = others[static_cast<std::size_t>(answer.choice)].number;
    {
        // The type goes and its items, in every folder, move to the chosen
        // one, dated now so that the next synchronisation carries them.
        Transaction rows(m_doc.recordDb());
        m_doc.recordDb().execute(QStringLiteral("DELETE * FROM ExpenseTypeNumberName WHERE "
                                                "RecordID = ?"),
                                 {deleted.number});
        // The RecordID condition leaves the folder rows alone, which share this table under
        // negative ids.
        m_doc.recordDb().execute(QStringLiteral("UPDATE Expense SET Type = ?, ModifyDate = ? "
                                                "WHERE Type = ? AND RecordID >= 0"),
                                 {target, QDateTime::currentDateTime(), deleted.number});
        rows.commit();
    }
    // Saved before fill() overwrites it. The entry that moves up into the gap becomes selected;
    // deleting the last of five, place 4, gives min(4, 3) = 3, the new last entry.
    const int place = m_selected;
    fill();
    if (!m_types.empty())
        m_selected = std::min(place, static_cast<int>(m_types.size()) - 1);
}

} // namespace expense
