#pragma once
// The "Edit Expense Type" dialog's rules, without a window: the types by
// name with their numbers, New (numbered from the ExpenseTypeNumberName
// counter of ApplicationDB), Rename, and Delete, which moves the type's items
// in every folder to a type the user chooses. Names and the move are asked
// through the prompter; "other" is protected.

#include "viewers/expense/ExpenseEdit.h"

#include <optional>
#include <vector>

namespace viewer {
class RecordDoc;
}

namespace expense {

inline const QString kEditTypeCaption = QStringLiteral("Edit Expense Type");
inline const QString kTypeNamePrompt = QStringLiteral("Enter the name of the expense type.");
inline const QString kMovePrompt =
    QStringLiteral("Select an expense type for the expense items, with the expense type to be "
                   "deleted, to move to.");
inline const QString kTypeExists = QStringLiteral("ERROR: Expense type already exists!");
inline const QString kOtherNoDelete =
    QStringLiteral("ERROR: Expense type, 'Other' cannot be deleted.");
inline const QString kOtherNoRename =
    QStringLiteral("ERROR: Expense type, 'Other' cannot be renamed.");
inline const QString kOtherName = QStringLiteral("other");
inline const QString kTypeCounterRow = QStringLiteral("ExpenseTypeNumberName");
// The prompter's ids of the name and move dialogs.
inline const QString kTypeNameDialog = QStringLiteral("type-name");
inline const QString kMoveTypeDialog = QStringLiteral("move-type");
inline constexpr int kMaxTypeName = 14;

class ExpenseTypeList : public NamedListRules {
public:
    // The types, the entry of `type` selected (the first when not listed).
    ExpenseTypeList(viewer::RecordDoc& doc, qint32 type);

    const std::vector<NamedNumber>& entries() const override { return m_types; }
    int selected() const override { return m_selected; }
    void select(int index) override;
    // The type handed back on Close: the last one made with New, else the
    // one the list opened with.
    qint32 typeNumber() const { return m_type; }

    // New, Rename and Delete. A failed store of a name is told to the user.
    void add() override;
    void renameSelected() override;
    void deleteSelected() override;

private:
    void fill();
    std::optional<QString> askName(const QString& initial) const;
    bool selectedIsOther() const;

    viewer::RecordDoc& m_doc;
    std::vector<NamedNumber> m_types;
    int m_selected = -1;
    qint32 m_type;
};

} // namespace expense
