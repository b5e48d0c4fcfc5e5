#pragma once
// The category editor's rules, without a window: the categories of a record
// table (its rows with a negative RecordID, named in one of its columns) in
// the order of their names, and New, Delete and Rename on them, each written
// at once through a connection of the editor's own. A program states how its
// categories differ (CategoryEditorSpec); the names are asked for through the
// prompter. The dialog in ui/ shows the list and calls these operations.

#include "platform/db/Database.h"
#include "platform/db/Workspace.h"

#include <QString>
#include <QVariantMap>
#include <optional>
#include <vector>

namespace platform::ui {
class Prompter;
}

namespace viewer {

class RecordDoc;

// What differs between the programs that keep categories. The defaults are
// the Memo program's.
struct CategoryEditorSpec {
    QString table = QStringLiteral("Memo");
    QString nameColumn = QStringLiteral("Filename");
    // Where a category row whose nameColumn is empty has its name (one that
    // came from the handheld); empty: none. Renaming writes nameColumn.
    QString fallbackNameColumn{};
    // The editor works on the database on show (the archive in the archive
    // view); false: always on Current.mdb.
    bool followsArchive = true;
    // Columns a new category row gets besides RecordID, ModifyDate, Category
    // and its name.
    QVariantMap createdValues{};
    // A rename also sets ModifyDate to now.
    bool renameSetsModifyDate = true;
    // The name dialog starts a rename with the current name (else empty).
    bool renameShowsName = true;
    // The most characters a name may have; 0: no limit.
    int maxNameLength = 20;
    // An empty name is refused (the name dialog stays open).
    bool emptyNameRefused = true;
    // The name dialog asks saveQuestion before it takes the name.
    bool confirmSave = false;

    // Texts.
    QString editorCaption = QStringLiteral("Edit Category");
    QString nameOkText = QStringLiteral("OK");
    QString newCaption = QStringLiteral("New Category");
    QString newPrompt = QStringLiteral("Enter the name of the new category.");
    QString renameCaption = QStringLiteral("Edit Category");
    QString renamePrompt = QStringLiteral("Enter a new name for the category.");
    QString existsText = QStringLiteral("ERROR: Category already exists!");
    QString cannotDeleteText = QStringLiteral("ERROR: Unfiled category cannot be deleted.");
    QString cannotRenameText = QStringLiteral("ERROR: Unfiled category cannot be renamed");
    QString deleteQuestion = QStringLiteral("Delete highlighted category?");
    QString deleteCaption = QStringLiteral("Delete");
    QString saveQuestion = QStringLiteral("Save changes?");
    QString saveCaption = QStringLiteral("Save");
    QString addFailureText =
        QStringLiteral("ERROR: Cannot add new record. Record may already exists.");
    QString noFreeNumberText =
        QStringLiteral("ERROR: Cannot add new category. All 255 categories are in use.");
    QString unfiledName = QStringLiteral("unfiled");
};

struct CategoryRow {
    qint32 recordId = 0;
    qint32 number = 0;
    QString name;
};

// The highest category number; numbers run from it down to 0.
inline constexpr qint32 kHighestCategory = 254;

// The RecordID of the row of category `number` (the number with the top bit set).
qint32 categoryRecordId(qint32 number);

class CategoryEditor {
public:
    CategoryEditor(CategoryEditorSpec settings, platform::ui::Prompter& prompter);

    // Opens the database the program's document stands for (as the settings
    // says) and lists its categories, selecting the one of `category` as
    // fill() does. False when it cannot be opened (the user has been told).
    bool open(const RecordDoc& doc, qint32 category);
    bool open(const QString& databaseFile, qint32 category);

    const CategoryEditorSpec& settings() const { return m_spec; }
    const std::vector<CategoryRow>& rows() const { return m_rows; }
    // The selected list entry; -1 none.
    int selected() const { return m_selected; }
    void select(int index);

    // Reads the categories again. A number of 1 or more selects its entry
    // (none when no row has it); 0 and "All" (-1) select the first entry.
    void fill(qint32 category);
    // The highest number no category has; nullopt when all 255 are taken.
    std::optional<qint32> freeNumber() const;

    // The buttons: each asks what it needs and writes at once. True when the
    // categories changed.
    bool newCategory();
    bool deleteSelected();
    bool renameSelected();

private:
    std::optional<QString> askName(const QString& caption, const QString& prompt,
                                   const QString& initial);
    // The name asked for, unless cancelled or another category has it
    // (whatever the letter case; the user has been told).
    std::optional<QString> askNewName(const QString& caption, const QString& prompt,
                                      const QString& initial);
    bool nameTaken(const QString& name) const;
    // True when no entry is selected, or the unfiled one (the user is told
    // `unfiledText`).
    bool selectionRefused(const QString& unfiledText) const;
    void tell(const QString& text) const;
    void selectNumber(qint32 number);

    CategoryEditorSpec m_spec;
    platform::ui::Prompter& m_prompter;
    platform::db::Workspace m_workspace{QStringLiteral("workspace"), QStringLiteral("Admin")};
    platform::db::Database m_db;
    std::vector<CategoryRow> m_rows;
    int m_selected = -1;
};

} // namespace viewer
