#include "dock/hostfitter/ProgramListDlg.h"

#include "platform/db/DbError.h"
#include "platform/files/Files.h"

#include <algorithm>

using platform::db::DbError;
using platform::db::Recordset;
using platform::db::RecordsetType;
namespace ui = platform::ui;

bool ProgramListOrder(const QString& a, const QString& b) {
    const int folded = QString::compare(a, b, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : a < b;
}

CProgramListDlg::CProgramListDlg(QString programFolder, ui::Prompter& prompter,
                                 ui::FileChooser& chooser)
    : m_programFolder(std::move(programFolder)), m_prompter(prompter), m_chooser(chooser) {
}

bool CProgramListDlg::OnInitDialog() {
    m_entries.clear();
    m_selected = -1;
    try {
        const std::optional<QString> path =
            platform::files::locate(m_programFolder, QStringLiteral("program.mdb"));
        if (!path)
            throw DbError(platform::db::ErrorCode::FileNotFound, QStringLiteral("program.mdb"));
        m_db = m_workspace.openDatabase(*path);
        Recordset rows = m_db.openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral("Select rowid, ProgramName FROM ProgramInfo ORDER BY ProgramName ASC"));
        for (; !rows.isEof(); rows.moveNext())
            m_entries.push_back({rows.value(0).toLongLong(), rows.value(1).toString()});
    } catch (const DbError&) {
        m_db.close();
        ShowError(kCannotOpen);
        return false;
    }
    std::stable_sort(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) {
        return ProgramListOrder(a.name, b.name);
    });
    if (!m_entries.empty())
        m_selected = 0;
    return true;
}

void CProgramListDlg::Select(int index) {
    m_selected = index >= 0 && index < int(m_entries.size()) ? index : -1;
}

int CProgramListDlg::CountPrograms() const {
    try {
        return int(
            m_db.openRecordset(RecordsetType::Snapshot, QStringLiteral("Select * FROM ProgramInfo"))
                .recordCount());
    } catch (const DbError&) {
        return 0;
    }
}

std::optional<CProgramListDlg::Program> CProgramListDlg::ReadProgram(qint64 key) const {
    try {
        const Recordset row = m_db.openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral("Select ProgramName, ProgramPath, ProgramIcon, ProgramCaption FROM "
                           "ProgramInfo WHERE rowid = ?"),
            {key});
        if (row.isEof())
            return std::nullopt;
        return Program{row.value(0).toString(), row.value(1).toString(), row.value(2).toString(),
                       row.value(3).toString()};
    } catch (const DbError&) {
        return std::nullopt;
    }
}

int CProgramListDlg::AddProgram(const QString& name, const QString& programPath,
                                const QString& iconPath) {
    try {
        m_db.execute(QStringLiteral("INSERT INTO ProgramInfo (ProgramName, ProgramPath, "
                                    "ProgramIcon) VALUES (?, ?, ?)"),
                     {name, programPath, iconPath});
        const Recordset added = m_db.openRecordset(RecordsetType::Snapshot,
                                                   QStringLiteral("Select last_insert_rowid()"));
        InsertEntry({added.value(0).toLongLong(), name});
        return 1;
    } catch (const DbError&) {
        ShowError(kCannotAdd);
        return 0;
    }
}

int CProgramListDlg::UpdateProgram(qint64 key, const QString& name, const QString& programPath,
                                   const QString& iconPath) {
    try {
        const qint64 changed =
            m_db.execute(QStringLiteral("UPDATE ProgramInfo SET ProgramName = ?, ProgramPath = ?, "
                                        "ProgramIcon = ? WHERE rowid = ?"),
                         {name, programPath, iconPath, key});
        // Somebody else deleted the row meanwhile: nothing was written.
        if (changed != 1)
            throw DbError(platform::db::ErrorCode::NoCurrentRecord, QStringLiteral("ProgramInfo"));
    } catch (const DbError&) {
        ShowError(kCannotEdit);
        return 0;
    }
    const auto at = std::find_if(m_entries.begin(), m_entries.end(),
                                 [key](const Entry& entry) { return entry.key == key; });
    if (at != m_entries.end())
        m_entries.erase(at);
    InsertEntry({key, name});
    return 1;
}

void CProgramListDlg::InsertEntry(Entry entry) {
    const auto at = std::upper_bound(
        m_entries.begin(), m_entries.end(), entry,
        [](const Entry& a, const Entry& b) { return ProgramListOrder(a.name, b.name); });
    m_selected = int(at - m_entries.begin());
    m_entries.insert(at, std::move(entry));
}

void CProgramListDlg::OnAdd() {
    // Cancel in the name dialog does not stop the command: the name stays empty.
    const QString name = AskName(QString()).value_or(QString());
    const std::optional<QString> program =
        ChooseFile(kProgramFilter, QStringLiteral("exe"), QStringLiteral("*.exe"));
    if (!program)
        return;
    const std::optional<QString> icon =
        ChooseFile(kIconFilter, QStringLiteral("ico"), QStringLiteral("*.ico"));
    if (!icon)
        return;
    AddProgram(name, *program, *icon);
}

void CProgramListDlg::OnEdit() {
    if (m_selected < 0)
        return;
    const Entry entry = m_entries[std::size_t(m_selected)];
    const std::optional<Program> row = ReadProgram(entry.key);
    if (!row) {
        ShowError(kCannotEdit);
        return;
    }
    const QString name = AskName(entry.name).value_or(entry.name);
    const std::optional<QString> program =
        ChooseFile(kProgramFilter, QStringLiteral("exe"), row->path);
    if (!program)
        return;
    const std::optional<QString> icon = ChooseFile(kIconFilter, QStringLiteral("ico"), row->icon);
    if (!icon)
        return;
    UpdateProgram(entry.key, name, *program, *icon);
}

void CProgramListDlg::OnDelete() {
    if (m_selected < 0)
        return;
    if (ui::messageBox(m_prompter, kDeleteCaption, kDeleteQuestion, ui::ButtonSet::YesNo,
                       ui::Icon::Question) != ui::Button::Yes)
        return;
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
    std::erase_if(m_entries, [&name](const Entry& entry) { return entry.name == name; });
    const int count = int(m_entries.size());
    m_selected = count == 0 ? -1 : std::min(index, count - 1);
}

std::optional<QString> CProgramListDlg::AskName(const QString& name) const {
    ui::PromptRequest request;
    request.id = QString::fromLatin1(kNameDialogId);
    request.kind = ui::PromptKind::TextEntry;
    request.caption = kNameCaption;
    request.text = kNameLabel;
    request.initialText = name;
    request.buttons = ui::standardButtons(ui::ButtonSet::OkCancel);
    request.defaultButton = ui::Button::Ok;
    request.escapeButton = ui::Button::Cancel;
    const ui::PromptAnswer answer = m_prompter.ask(request);
    if (answer.button != ui::Button::Ok)
        return std::nullopt;
    return answer.text;
}

std::optional<QString> CProgramListDlg::ChooseFile(const QString& filter, const QString& extension,
                                                   const QString& initial) const {
    ui::OpenFileRequest request;
    request.id = QStringLiteral("open-") + extension;
    request.filter = filter;
    request.defaultExtension = extension;
    request.initialFile = initial;
    return m_chooser.openFile(request);
}

void CProgramListDlg::ShowError(const QString& text) const {
    ui::messageBox(m_prompter, QStringLiteral("Hostfitter"), text, ui::ButtonSet::Ok,
                   ui::Icon::Warning);
}
