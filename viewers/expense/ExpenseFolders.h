#pragma once
// The "Edit Folder" dialog's rules, without a window: the folders by name,
// each entry with its folder number, New, Rename and Delete with their
// names asked through the prompter, the protected "unfiled" folder, and the
// folder handed back on Close. Every change is made by folder number (a
// folder is deleted by its own row), never by the entry's place in the list.

#include "viewers/expense/ExpenseEdit.h"

#include <optional>
#include <vector>

namespace viewer {
class RecordDoc;
}

namespace expense {

inline const QString kEditFolderCaption = QStringLiteral("Edit Folder");
inline const QString kNewFolderCaption = QStringLiteral("New Folder");
inline const QString kNewFolderPrompt = QStringLiteral("Enter the name of the new folder.");
inline const QString kRenameFolderPrompt = QStringLiteral("Enter a new name for the folder.");
inline const QString kFolderExists = QStringLiteral("ERROR: Folder already exists!");
inline const QString kUnfiledNoDelete = QStringLiteral("ERROR: Unfiled folder cannot be deleted.");
inline const QString kUnfiledNoRename = QStringLiteral("ERROR: Unfiled folder cannot be renamed");
inline const QString kNoFreeFolder =
    QStringLiteral("ERROR: No more folders can be made. Please delete a folder first.");
inline const QString kDeleteFolderQuestion =
    QStringLiteral("Delete highlighted folder? All records in the folder will be deleted.");
inline const QString kDeleteCaption = QStringLiteral("Delete");
inline const QString kUnfiledName = QStringLiteral("unfiled");
// The prompter's ids of the name dialog.
inline const QString kFolderNameDialog = QStringLiteral("folder-name");
inline constexpr int kMaxFolderName = 14;
// Folders made here take the numbers 49 down to 0.
inline constexpr qint32 kHighestNewFolder = 49;

// Folder 0, Unfiled, where the handheld files what has no folder of its own.
// A new user's database comes with its row, and no session ever brings it,
// so a database made without it would never get it: the row is added as a
// new user has it, with the currency ExpenseCurrency gives folder 0. True
// when it was missing and is now there.
bool AddUnfiledFolderWhenMissing(viewer::RecordDoc& doc);

class ExpenseFolderList : public NamedListRules {
public:
    // The folders, the entry of `folder` selected (the first entry when
    // `folder` is 0 or below, or not listed).
    ExpenseFolderList(viewer::RecordDoc& doc, qint32 folder);

    const std::vector<NamedNumber>& entries() const override { return m_folders; }
    int selected() const override { return m_selected; }
    void select(int index) override;
    // The folder handed back by Close; nullopt when the list is empty.
    std::optional<qint32> selectedFolder() const;
    // The first folder by name, handed back when the dialog is left with Esc.
    std::optional<qint32> firstFolder() const;

    // The highest number from 49 down that no folder has; nullopt when all
    // fifty are taken.
    std::optional<qint32> freeFolderNumber() const;

    // New, Rename and Delete.
    void add() override;
    void renameSelected() override;
    void deleteSelected() override;

private:
    void fill(qint32 folder);
    // The name dialog until it gives a name or is cancelled.
    std::optional<QString> askName(const QString& caption, const QString& prompt,
                                   const QString& initial) const;
    bool selectedIsUnfiled() const;

    viewer::RecordDoc& m_doc;
    std::vector<NamedNumber> m_folders;
    std::vector<qint64> m_rowIds; // the folder rows, entry by entry
    int m_selected = -1;
};

} // namespace expense
