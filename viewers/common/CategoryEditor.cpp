/*
 * Lists the categories of one database table and adds, renames and deletes them, with each
 * question and error shown through the prompter. Opening a database fills the row list that the
 * other methods work from, together with one selected index, or -1 for none. The three commands
 * check against that list, ask the user, write to the table and then read the list again, so list
 * and selection follow what is stored. Categories live in the same table as the records and are
 * told apart by a negative RecordID. Database errors are caught in opening and around the writes,
 * and end as a message and a false return.
 */
#include "viewers/common/CategoryEditor.h"

#include "platform/db/DbError.h"
#include "platform/db/Transaction.h"
#include "platform/files/Files.h"
#include "platform/ui/Prompter.h"
#include "viewers/common/Failures.h"
#include "viewers/common/RecordDoc.h"

#include <QDateTime>
#include <QFileInfo>

namespace viewer {

using platform::db::DbError;
using platform::db::Recordset;
using platform::db::RecordsetType;
namespace ui = platform::ui;

namespace {

// Brackets quote an SQL identifier, so a column name with a space or a reserved word still parses.
// A closing bracket inside the name is not escaped, so the name must not contain one.
QString bracketed(const QString& name) {
    return QLatin1Char('[') + name + QLatin1Char(']');
}

} // namespace

// Setting the top bit makes the id negative for every number from 0 up, which is what the RecordID
// < 0 filter in fill() relies on. Number 0 gives -2147483648 and number 5 gives -2147483643.
qint32 categoryRecordId(qint32 number) {
    return static_cast<qint32>(0x80000000u | static_cast<quint32>(number));
}

CategoryEditor::CategoryEditor(CategoryEditorSpec settings, ui::Prompter& prompter)
    : m_spec(std::move(settings)), m_prompter(prompter) {
}

void CategoryEditor::tell(const QString& text) const {
    ui::messageBox(m_prompter, QStringLiteral("Error"), text, ui::ButtonSet::Ok, ui::Icon::Warning);
}

bool CategoryEditor::open(const RecordDoc& doc, qint32 category) {
    QString file = doc.recordDatabaseFile();
    if (!m_spec.followsArchive && doc.isArchive()) {
        // The archive lies beside Current.mdb in the user's folder.
        file =
            platform::files::locate(QFileInfo(file).absolutePath(), QStringLiteral("Current.mdb"))
                .value_or(QString());
    }
    return open(file, category);
}

// On failure the database is closed, the rows are dropped and nothing stays selected, so no
// half-read list is left behind. The catch covers the reading in fill() as well as the opening.
bool CategoryEditor::open(const QString& databaseFile, qint32 category) {
    try {
        m_db = m_workspace.openDatabase(databaseFile);
        fill(category);
        return true;
    } catch (const DbError& error) {
        m_db.close();
        m_rows.clear();
        m_selected = -1;
        tell(failureText(QString(), error));
        return false;
    }
}

// Any index outside the list becomes -1, so a selection that is not negative can be used as a
// subscript.
void CategoryEditor::select(int index) {
    m_selected = index >= 0 && index < static_cast<int>(m_rows.size()) ? index : -1;
}

// Reads the categories again and sets the selection: the row numbered `category` when that is
// positive, else the first row. A positive number that no row has leaves nothing selected. A
// DbError passes to the caller.
void CategoryEditor::fill(qint32 category) {
    m_rows.clear();
    // Table and column come from the program, never from outside text.
    const QString name =
        m_spec.fallbackNameColumn.isEmpty()
            ? bracketed(m_spec.nameColumn)
            : QStringLiteral("COALESCE(NULLIF(%1, ''), %2, '')")
                  .arg(bracketed(m_spec.nameColumn), bracketed(m_spec.fallbackNameColumn));
    // The 3 stands for the third selected column, the computed name, so rows sort by the name they
    // show, whichever column it came from. With columns "" and "Work" the row shows and sorts as
    // Work.
    const QString order =
        m_spec.fallbackNameColumn.isEmpty() ? name : QStringLiteral("3 COLLATE NOCASE");
    Recordset rows = m_db.openRecordset(
        RecordsetType::Snapshot,
        QStringLiteral("SELECT RecordID, Category, %1 FROM %2 WHERE RecordID < 0 ORDER BY %3 ASC")
            .arg(name, bracketed(m_spec.table), order));
    for (; !rows.isEof(); rows.moveNext())
        m_rows.push_back({static_cast<qint32>(rows.value(0).toLongLong()),
                          static_cast<qint32>(rows.value(1).toLongLong()),
                          rows.value(2).toString()});
    if (m_rows.empty()) {
        m_selected = -1;
        return;
    }
    if (category <= 0) {
        m_selected = 0;
        return;
    }
    // selectNumber() leaves the selection alone when it finds no match, so the old index has to be
    // cleared first.
    m_selected = -1;
    selectNumber(category);
}

void CategoryEditor::selectNumber(qint32 number) {
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].number == number) {
            m_selected = static_cast<int>(i);
            return;
        }
    }
}

std::optional<qint32> CategoryEditor::freeNumber() const {
    // The highest number no row has, whatever order the rows come in.
    for (qint32 candidate = kHighestCategory; candidate >= 0; --candidate) {
        bool taken = false;
        for (const CategoryRow& row : m_rows)
            taken = taken || row.number == candidate;
        if (!taken)
            return candidate;
    }
    return std::nullopt;
}

// Compares with the names as listed, so a row that shows its fallback column is matched by that
// name.
bool CategoryEditor::nameTaken(const QString& name) const {
    for (const CategoryRow& row : m_rows) {
        if (row.name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// True means the command must stop: silently when nothing is selected, with `unfiledText` when the
// row is the unfiled category. Callers index m_rows by m_selected only after this returned false.
// The row name is lowered before the comparison, so unfiledName has to be given in lower case.
bool CategoryEditor::selectionRefused(const QString& unfiledText) const {
    if (m_selected < 0)
        return true;
    if (m_rows[static_cast<std::size_t>(m_selected)].name.toLower() != m_spec.unfiledName)
        return false;
    tell(unfiledText);
    return true;
}

// A taken name ends the command after the message; the prompt does not come back, unlike for the
// names askName() turns down itself.
std::optional<QString> CategoryEditor::askNewName(const QString& caption, const QString& prompt,
                                                  const QString& initial) {
    const std::optional<QString> name = askName(caption, prompt, initial);
    if (name && nameTaken(*name)) {
        tell(m_spec.existsText);
        return std::nullopt;
    }
    return name;
}

std::optional<QString> CategoryEditor::askName(const QString& caption, const QString& prompt,
                                               const QString& initial) {
    ui::PromptRequest request;
    request.id = QStringLiteral("category-name");
    request.kind = ui::PromptKind::TextEntry;
    request.caption = caption;
    request.text = prompt;
    request.initialText = initial;
    request.maxLength = m_spec.maxNameLength;
    request.buttons = {{ui::Button::Ok, m_spec.nameOkText}, {ui::Button::Cancel, QString()}};
    request.defaultButton = ui::Button::Ok;
    request.escapeButton = ui::Button::Cancel;
    // The dialog stays open until it is given a name it takes, or cancelled.
    for (;;) {
        const ui::PromptAnswer answer = m_prompter.ask(request);
        if (answer.button != ui::Button::Ok)
            return std::nullopt;
        // The typed text becomes the next initial text, so a refused name, or a No to the save
        // question, brings the prompt back with the user's entry in it.
        request.initialText = answer.text;
        if (m_spec.emptyNameRefused && answer.text.isEmpty())
            continue;
        // A maximum of 0 or less means no limit here. QString::size() counts UTF-16 units, so a
        // character outside the basic plane counts as two.
        if (m_spec.maxNameLength > 0 && answer.text.size() > m_spec.maxNameLength)
            continue;
        if (m_spec.confirmSave &&
            ui::messageBox(m_prompter, m_spec.saveCaption, m_spec.saveQuestion,
                           ui::ButtonSet::YesNo, ui::Icon::Question) != ui::Button::Yes)
            continue;
        return answer.text;
    }
}

bool CategoryEditor::newCategory() {
    // Asked before the name, so nobody types a name that cannot be stored.
    const std::optional<qint32> number = freeNumber();
    if (!number) {
        tell(m_spec.noFreeNumberText);
        return false;
    }
    const std::optional<QString> name = askNewName(m_spec.newCaption, m_spec.newPrompt, QString());
    if (!name)
        return false;
    try {
        QStringList columns{QStringLiteral("RecordID"), QStringLiteral("ModifyDate"),
                            QStringLiteral("Category"), m_spec.nameColumn};
        QVariantList values{categoryRecordId(*number), QDateTime::currentDateTime(), *number,
                            *name};
        // Names and values are appended in step, because the placeholders are bound by position.
        for (auto it = m_spec.createdValues.cbegin(); it != m_spec.createdValues.cend(); ++it) {
            columns.append(it.key());
            values.append(it.value());
        }
        QStringList names;
        QStringList marks;
        for (const QString& column : columns) {
            names.append(bracketed(column));
            marks.append(QStringLiteral("?"));
        }
        m_db.execute(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                         .arg(bracketed(m_spec.table), names.join(QStringLiteral(", ")),
                              marks.join(QStringLiteral(", "))),
                     values);
    } catch (const DbError& error) {
        tell(failureText(m_spec.addFailureText, error));
        // Reading again after the failure puts the selection on the first row, if there is one.
        fill(0);
        return false;
    }
    fill(*number);
    // Needed for number 0, where fill() selects the first row by name instead of looking the
    // number up.
    selectNumber(*number);
    return true;
}

bool CategoryEditor::deleteSelected() {
    if (selectionRefused(m_spec.cannotDeleteText))
        return false;
    if (ui::messageBox(m_prompter, m_spec.deleteCaption, m_spec.deleteQuestion,
                       ui::ButtonSet::YesNo, ui::Icon::Question) != ui::Button::Yes)
        return false;
    const int index = m_selected;
    // A copy, since fill() below replaces the list this row comes from.
    const CategoryRow row = m_rows[static_cast<std::size_t>(index)];
    try {
        // The category and the filing of its records go together: its
        // records become unfiled, none is deleted.
        platform::db::Transaction change(m_db);
        m_db.execute(
            QStringLiteral("DELETE * FROM %1 WHERE RecordID = ?").arg(bracketed(m_spec.table)),
            {row.recordId});
        m_db.execute(QStringLiteral("UPDATE %1 SET Category = 0 WHERE Category = ?")
                         .arg(bracketed(m_spec.table)),
                     {row.number});
        change.commit();
    } catch (const DbError& error) {
        tell(failureText(QString(), error));
        return false;
    }
    // The list is read again, so every position names the row it shows.
    fill(0);
    // Keeps the position, which now holds the row that followed the deleted one. Deleting the last
    // of five rows gives min(4, 3), the new last row; with no rows left it gives -1, no selection.
    select(std::min(index, static_cast<int>(m_rows.size()) - 1));
    return true;
}

// Only the name column changes, and ModifyDate where the settings ask for it. RecordID and
// Category stay, so records filed under the category remain in it.
bool CategoryEditor::renameSelected() {
    if (selectionRefused(m_spec.cannotRenameText))
        return false;
    const CategoryRow row = m_rows[static_cast<std::size_t>(m_selected)];
    const std::optional<QString> name = askNewName(m_spec.renameCaption, m_spec.renamePrompt,
                                                   m_spec.renameShowsName ? row.name : QString());
    if (!name)
        return false;
    try {
        if (m_spec.renameSetsModifyDate)
            m_db.execute(QStringLiteral("UPDATE %1 SET ModifyDate = ?, %2 = ? WHERE RecordID = ?")
                             .arg(bracketed(m_spec.table), bracketed(m_spec.nameColumn)),
                         {QDateTime::currentDateTime(), *name, row.recordId});
        else
            m_db.execute(QStringLiteral("UPDATE %1 SET %2 = ? WHERE RecordID = ?")
                             .arg(bracketed(m_spec.table), bracketed(m_spec.nameColumn)),
                         {*name, row.recordId});
    } catch (const DbError& error) {
        tell(failureText(QString(), error));
        return false;
    }
    // The new name can move the row in the sorted list, so a positive category is found again by
    // its number, not by its old index.
    fill(row.number);
    return true;
}

} // namespace viewer
