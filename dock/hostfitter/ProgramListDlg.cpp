/*
 * Edits the ProgramInfo table through a sorted copy of its rowids and names in m_entries.
 * OnInitDialog opens the database and fills the copy, and has to succeed before the commands are
 * used. A command asks its questions first, then writes the table, and only then changes the copy
 * and m_selected, which is an index into m_entries or -1. Paths, icons and captions are not kept
 * in memory: Edit reads them again by rowid. Database errors are caught in the method where they
 * occur and become a message or an empty result.
 */
#include "dock/hostfitter/ProgramListDlg.h"

#include "dock/dockstrip/ProgramFolder.h"
#include "platform/db/DbError.h"
#include "platform/files/Files.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <algorithm>

using platform::db::DbError;
using platform::db::Recordset;
using platform::db::RecordsetType;
namespace ui = platform::ui;

// Letter case only breaks ties, so names that differ in case alone still have a fixed order:
// "Paint" comes before "paint", and both before "Write". Equal names give false, as the sort and
// the binary search need from a strict ordering.
bool ProgramListOrder(const QString& a, const QString& b) {
    const int folded = QString::compare(a, b, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : a < b;
}

// The patterns come from the image plugins Qt finds at run time. With only png and svg the result
// would be "Pictures|*.png;*.svg|All Files (*.*)|*.*||".
QString IconFilter() {
    QStringList patterns;
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    return QStringLiteral("Pictures|%1|All Files (*.*)|*.*||").arg(patterns.join(QLatin1Char(';')));
}

namespace {

// What Edit writes for a file chosen in a dialog that opened with `shown`
// for the row's `stored` text.
QString StoredUnlessChanged(const QString& stored, const QString& shown,
                            const std::optional<QString>& chosen) {
    // No choice means the chooser was cancelled, which keeps the stored text. Otherwise, with
    // stored "calc" shown as "/apps/calc", choosing "/apps/calc" again gives "calc", while
    // choosing "/other/calc" gives that path.
    if (!chosen)
        return stored;
    // The file dialog answers with an absolute path, also for the file it
    // opened with; that one taken again keeps the row's own text, so a bare
    // name the bar looks up for itself does not become this machine's path.
    return QFileInfo(*chosen).absoluteFilePath() == QFileInfo(shown).absoluteFilePath() ? stored
                                                                                        : *chosen;
}

} // namespace

// The prompter and the chooser are kept as references, so both must outlive this object.
CProgramListDlg::CProgramListDlg(QString programFolder, ui::Prompter& prompter,
                                 ui::FileChooser& chooser)
    : m_programFolder(std::move(programFolder)), m_prompter(prompter), m_chooser(chooser) {
}

// Starts from an empty list and no selection, so a second call reads everything anew instead of
// appending.
bool CProgramListDlg::OnInitDialog() {
    m_entries.clear();
    m_selected = -1;
    // When locate finds nothing, the plain path is used, so there is still a file to name in the
    // error message.
    const QString path =
        platform::files::locate(m_programFolder, QStringLiteral("program.mdb"))
            .value_or(QDir(m_programFolder).filePath(QStringLiteral("program.mdb")));
    try {
        m_db = m_workspace.openDatabase(path);
        Recordset rows = m_db.openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral("Select rowid, ProgramName FROM ProgramInfo ORDER BY ProgramName ASC"));
        for (; !rows.isEof(); rows.moveNext())
            m_entries.push_back({rows.value(0).toLongLong(), rows.value(1).toString()});
    } catch (const DbError& e) {
        m_db.close();
        ShowError(kCannotOpen + QLatin1Char('\n') + QDir::toNativeSeparators(path) +
                  QStringLiteral(": ") + platform::db::plainReason(e));
        return false;
    }
    // InsertEntry searches m_entries by binary search and relies on exactly this order, which the
    // query's ORDER BY need not give. The stable sort leaves rows of the same name in the order
    // the query returned them.
    std::stable_sort(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) {
        return ProgramListOrder(a.name, b.name);
    });
    if (!m_entries.empty())
        m_selected = 0;
    return true;
}

// An index outside the list clears the selection: with three entries 0 to 2 are taken, while -1
// and 3 both become -1.
void CProgramListDlg::Select(int index) {
    m_selected = index >= 0 && index < int(m_entries.size()) ? index : -1;
}

// Counts the rows in the table at this moment, which can differ from m_entries when another
// program has written to it. A failed query also gives 0.
int CProgramListDlg::CountPrograms() const {
    try {
        return int(
            m_db.openRecordset(RecordsetType::Snapshot, QStringLiteral("Select * FROM ProgramInfo"))
                .recordCount());
    } catch (const DbError&) {
        return 0;
    }
}

// An empty result means either that the row is gone or that the query failed; callers cannot tell
// the two apart.
std::optional<CProgramListDlg::Program> CProgramListDlg::ReadProgram(qint64 key) const {
    try {
        const Recordset row = m_db.openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral("Select ProgramName, ProgramPath, ProgramIcon, ProgramCaption FROM "
                           "ProgramInfo WHERE rowid = ?"),
            {key});
        if (row.isEof())
            return std::nullopt;
        // The values are taken by position and must follow the column order of the SELECT.
        return Program{row.value(0).toString(), row.value(1).toString(), row.value(2).toString(),
                       row.value(3).toString()};
    } catch (const DbError&) {
        return std::nullopt;
    }
}

int CProgramListDlg::AddProgram(const QString& name, const QString& programPath,
                                const QString& iconPath, const QString& caption) {
    try {
        m_db.execute(QStringLiteral("INSERT INTO ProgramInfo (ProgramName, ProgramPath, "
                                    "ProgramIcon, ProgramCaption) VALUES (?, ?, ?, ?)"),
                     {name, programPath, iconPath, caption});
        // last_insert_rowid() belongs to the connection, so it must be asked through the same m_db
        // and before any further insert. Inserts made by other programs do not affect it.
        const Recordset added = m_db.openRecordset(RecordsetType::Snapshot,
                                                   QStringLiteral("Select last_insert_rowid()"));
        InsertEntry({added.value(0).toLongLong(), name});
        return 1;
    } catch (const DbError&) {
        ShowError(kCannotAdd);
        return 0;
    }
}

// The row is found by its rowid, so renaming it or having several rows of one name does not
// matter. A count other than 1 is thrown as a DbError so that it ends in the same message and
// return value as a refused statement.
int CProgramListDlg::UpdateProgram(qint64 key, const QString& name, const QString& programPath,
                                   const QString& iconPath, const QString& caption) {
    try {
        const qint64 changed =
            m_db.execute(QStringLiteral("UPDATE ProgramInfo SET ProgramName = ?, ProgramPath = ?, "
                                        "ProgramIcon = ?, ProgramCaption = ? WHERE rowid = ?"),
                         {name, programPath, iconPath, caption, key});
        // Somebody else deleted the row meanwhile: nothing was written.
        if (changed != 1)
            throw DbError(platform::db::ErrorCode::NoCurrentRecord, QStringLiteral("ProgramInfo"));
    } catch (const DbError&) {
        ShowError(kCannotEdit);
        return 0;
    }
    // A new name may belong elsewhere in the order, so the entry is taken out and inserted again.
    // Renaming the first entry "Alpha" to "Zeta" can move it to the end, and the selection goes
    // with it.
    const auto at = std::find_if(m_entries.begin(), m_entries.end(),
                                 [key](const Entry& entry) { return entry.key == key; });
    if (at != m_entries.end())
        m_entries.erase(at);
    InsertEntry({key, name});
    return 1;
}

// Puts the entry behind those that compare equal and selects it. "Notes" added to "Calc" and
// "Paint" gets index 1. The index is worked out before the insert, because inserting invalidates
// the iterator.
void CProgramListDlg::InsertEntry(Entry entry) {
    const auto at = std::upper_bound(
        m_entries.begin(), m_entries.end(), entry,
        [](const Entry& a, const Entry& b) { return ProgramListOrder(a.name, b.name); });
    m_selected = int(at - m_entries.begin());
    m_entries.insert(at, std::move(entry));
}

// Only cancelling the program chooser abandons the command. Cancelling any other question stores
// an empty text, and nothing is written until all four have been asked.
void CProgramListDlg::OnAdd() {
    // Cancel in the name dialog does not stop the command: the name stays empty.
    const QString name =
        AskText(kNameDialogId, kNameCaption, kNameLabel, QString()).value_or(QString());
    const std::optional<QString> program = ChooseProgram(QString());
    if (!program)
        return;
    const QString icon = ChooseIcon(QString()).value_or(QString());
    const QString caption =
        AskText(kCaptionDialogId, kCaptionCaption, kCaptionLabel, QString()).value_or(QString());
    AddProgram(name, *program, icon, caption);
}

void CProgramListDlg::OnEdit() {
    if (m_selected < 0)
        return;
    // A copy, since UpdateProgram erases this element from m_entries.
    const Entry entry = m_entries[std::size_t(m_selected)];
    // The list holds only the name, and the row may have been changed or deleted since it was
    // read, so the other values come fresh from the table.
    const std::optional<Program> row = ReadProgram(entry.key);
    if (!row) {
        ShowError(kCannotEdit);
        return;
    }
    // Cancel keeps the old name, but OK with an empty field is an answer and stores an empty name.
    const QString name =
        AskText(kNameDialogId, kNameCaption, kNameLabel, entry.name).value_or(entry.name);
    // Where the bar finds the row's program: a bare name of the installed
    // list lies in the program folder or beside the bar.
    const QString started = dockstrip::ProgramFolder::findProgram(m_programFolder, row->path);
    const QString programShown = started.isEmpty() ? row->path : started;
    const std::optional<QString> program = ChooseProgram(programShown);
    if (!program)
        return;
    // The icon is shown exactly as stored, so the same text serves as both the stored and the
    // shown value.
    const QString icon = StoredUnlessChanged(row->icon, row->icon, ChooseIcon(row->icon));
    const QString caption = AskText(kCaptionDialogId, kCaptionCaption, kCaptionLabel, row->caption)
                                .value_or(row->caption);
    UpdateProgram(entry.key, name, StoredUnlessChanged(row->path, programShown, program), icon,
                  caption);
}

void CProgramListDlg::OnDelete() {
    if (m_selected < 0)
        return;
    if (ui::messageBox(m_prompter, kDeleteCaption, kDeleteQuestion, ui::ButtonSet::YesNo,
                       ui::Icon::Question) != ui::Button::Yes)
        return;
    // The position is kept so that the selection stays near the deleted row. Deleting index 2 of
    // three entries leaves two, and min(2, 1) selects the new last one.
    const int index = m_selected;
    const QString name = m_entries[std::size_t(index)].name;
    try {
        // Every row of exactly this name goes: a name that differs only in
        // letter case is another program.
        m_db.execute(QStringLiteral("DELETE FROM ProgramInfo WHERE ProgramName = ? COLLATE BINARY"),
                     {name});
    } catch (const DbError&) {
        ShowError(kCannotDelete);
        return;
    }
    // QString's == is case-sensitive like the BINARY collation in the statement, so the list loses
    // the same names as the table.
    std::erase_if(m_entries, [&name](const Entry& entry) { return entry.name == name; });
    const int count = int(m_entries.size());
    m_selected = count == 0 ? -1 : std::min(index, count - 1);
}

// An empty result means anything but OK; an empty string is a real answer. The id is compared with
// kCaptionDialogId by address, so a caller must pass that constant itself for the caption to be
// trimmed. A caption changed to " Paint " is returned as "Paint".
std::optional<QString> CProgramListDlg::AskText(const char* id, const QString& caption,
                                                const QString& label, const QString& text) const {
    ui::PromptRequest request;
    request.id = QString::fromLatin1(id);
    request.kind = ui::PromptKind::TextEntry;
    request.caption = caption;
    request.text = label;
    request.initialText = text;
    request.buttons = ui::standardButtons(ui::ButtonSet::OkCancel);
    request.defaultButton = ui::Button::Ok;
    request.escapeButton = ui::Button::Cancel;
    const ui::PromptAnswer answer = m_prompter.ask(request);
    if (answer.button != ui::Button::Ok)
        return std::nullopt;
    // A blank at either end of a caption would name a title nobody has; a
    // caption given back as it was shown stays as it was stored.
    return id == kCaptionDialogId && answer.text != text ? answer.text.trimmed() : answer.text;
}

std::optional<QString> CProgramListDlg::ChooseProgram(const QString& initial) const {
    ui::OpenFileRequest request;
    request.id = QString::fromLatin1(kProgramChooserId);
    request.filter = kProgramFilter;
    // Goes with the first entry of kProgramFilter, whose pattern "*" alone would not limit the
    // choice to files that may be run.
    request.firstFilterRunnable = true;
    request.initialFile = initial;
    return m_chooser.openFile(request);
}

std::optional<QString> CProgramListDlg::ChooseIcon(const QString& initial) const {
    ui::OpenFileRequest request;
    request.id = QString::fromLatin1(kIconChooserId);
    request.filter = IconFilter();
    request.initialFile = initial;
    return m_chooser.openFile(request);
}

void CProgramListDlg::ShowError(const QString& text) const {
    ui::messageBox(m_prompter, QStringLiteral("Hostfitter"), text, ui::ButtonSet::Ok,
                   ui::Icon::Warning);
}
