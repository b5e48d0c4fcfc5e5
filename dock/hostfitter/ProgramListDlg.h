#pragma once
// The rules of the program list editor ("Desktop Application Installation "):
// the rows of ProgramInfo in Program.mdb, one per program the launch bar
// shows as a button, listed by name; Add, Edit and Delete write the table at
// once. The window (ui/ProgramListWindow) only shows the entries and calls
// these; the name and file questions go through the prompter and the file
// chooser, so the rules run headless.
//
// Each list entry carries the key of its row. The list sorts its names in
// its own way, which need not be the database's order, so a command never
// finds its row by counting rows of a query.

#include "platform/db/Database.h"
#include "platform/db/Workspace.h"
#include "platform/ui/FileChooser.h"
#include "platform/ui/Prompter.h"

#include <QString>
#include <optional>
#include <vector>

class CProgramListDlg {
public:
    static inline const QString kCaption = QStringLiteral("Desktop Application Installation ");
    static inline const QString kCannotOpen = QStringLiteral("ERROR: Cannot open program.mdb");
    static inline const QString kCannotAdd =
        QStringLiteral("ERROR: Cannot add new record. Record may already exists.");
    static inline const QString kCannotEdit =
        QStringLiteral("ERROR: Cannot edit record. Record may already exists.");
    static inline const QString kCannotDelete = QStringLiteral("ERROR: Cannot delete record.");
    static inline const QString kDeleteQuestion = QStringLiteral("Delete highlighted application?");
    static inline const QString kDeleteCaption = QStringLiteral("Delete");
    // Programs here need no extension: the first choice offers the files that
    // may be run (the chooser's firstFilterRunnable).
    static inline const QString kProgramFilter =
        QStringLiteral("Programs that may be run|*|All Files (*.*)|*.*||");
    // The name dialog.
    static constexpr const char* kNameDialogId = "dialog-1001";
    static inline const QString kNameCaption = QStringLiteral("Program Name");
    static inline const QString kNameLabel = QStringLiteral("Input the program name:");
    // The window title question: the launch bar finds a program it started by
    // its window's title, "Kavri Desktop - " followed by the caption.
    static constexpr const char* kCaptionDialogId = "dialog-caption";
    static inline const QString kCaptionCaption = QStringLiteral("Window Title");
    static inline const QString kCaptionLabel =
        QStringLiteral("Input the caption of the program's window, the words after \"Kavri "
                       "Desktop - \" in its title, by which the launch bar finds the program.\n"
                       "Leave it empty for a program whose window has no such title.");
    static constexpr const char* kProgramChooserId = "open-program";
    static constexpr const char* kIconChooserId = "open-icon";

    struct Entry {
        qint64 key = 0; // the row's rowid
        QString name;
    };
    struct Program {
        QString name, path, icon, caption;
    };

    explicit CProgramListDlg(QString programFolder,
                             platform::ui::Prompter& prompter = platform::ui::prompter(),
                             platform::ui::FileChooser& chooser = platform::ui::fileChooser());

    // Opens Program.mdb and lists its rows, the first one selected. False
    // after "ERROR: Cannot open program.mdb" (with the file and the reason):
    // the dialog closes.
    bool OnInitDialog();

    // The commands, each with its questions: the name, the program, the icon
    // (none is an answer: the bar then draws the button itself) and the
    // window's caption. Edit's questions start at the row's values, its
    // program chooser at the file the bar would start.
    void OnAdd();
    void OnEdit();
    void OnDelete();

    // 1 when the row was written, else 0 after the message.
    int AddProgram(const QString& name, const QString& programPath, const QString& iconPath,
                   const QString& caption = QString());
    int UpdateProgram(qint64 key, const QString& name, const QString& programPath,
                      const QString& iconPath, const QString& caption);

    std::optional<Program> ReadProgram(qint64 key) const;
    int CountPrograms() const;

    const std::vector<Entry>& Entries() const { return m_entries; }
    int Selected() const { return m_selected; }
    void Select(int index);

private:
    void InsertEntry(Entry entry);
    std::optional<QString> AskText(const char* id, const QString& caption, const QString& label,
                                   const QString& text) const;
    std::optional<QString> ChooseProgram(const QString& initial) const;
    std::optional<QString> ChooseIcon(const QString& initial) const;
    void ShowError(const QString& text) const;

    QString m_programFolder;
    platform::ui::Prompter& m_prompter;
    platform::ui::FileChooser& m_chooser;
    platform::db::Workspace m_workspace{QStringLiteral("workspace"), QStringLiteral("Admin")};
    mutable platform::db::Database m_db;
    std::vector<Entry> m_entries;
    int m_selected = -1;
};

// Orders list entries as the list shows them: without regard to case.
bool ProgramListOrder(const QString& a, const QString& b);

// The icon chooser's filter: the picture files Qt reads, then all files.
QString IconFilter();
