#pragma once
// The rules of the handheld installation queue ("PDA Application
// Installation"): the files waiting in the user's Acc folder for the next
// session, listed by name; Add copies a file in, Remove and Remove All delete
// queued files. The list always shows the files the next session installs:
// what could not be copied is not listed, what could not be deleted stays.
// The window (ui/InstallQueueWindow) shows the entries and calls these.
//
// The user's folder is entered through the gate and held while the dialog is
// open, so the list is the folder's that the commands change and no restore
// replaces it meanwhile. Each command that writes takes its turn first: none
// while a session of the user runs, which installs from this very folder.

#include "platform/instance/UserFolderGate.h"
#include "platform/ui/FileChooser.h"
#include "platform/ui/Prompter.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace platform::instance {
class FolderWrite;
}

class CInstallQueueDlg {
public:
    static inline const QString kCaption = QStringLiteral("PDA Application Installation");
    static inline const QString kLabel =
        QStringLiteral("Select the PDA applications to be installed.");
    static inline const QString kErrorCaption = QStringLiteral("Error");
    static inline const QString kFilter =
        QStringLiteral("Kavri Application Files (*.app)|*.app|KVB Application Files (*.kvb)|*.kvb|"
                       "All Files (*.*)|*.*||");
    static inline const QString kCannotCopy = QStringLiteral("ERROR: Cannot copy application.");
    static inline const QString kCannotRemove = QStringLiteral("ERROR: Cannot remove application.");
    static inline const QString kCannotOpen =
        QStringLiteral("ERROR: Cannot open the installation queue.");
    static inline const QString kNotInstallable = QStringLiteral(
        "ERROR: Only Kavri application files (*.app) and KVB files (*.kvb) can be installed.");
    // Asked before a queued file is replaced by another of its name.
    static inline const QString kReplaceQuestion =
        QStringLiteral("Application already exists.\nReplace the queued \"%1\"?");

    // `userPath` is the user's folder as the profile stores it ("1\").
    CInstallQueueDlg(QString programFolder, QString userPath,
                     platform::ui::Prompter& prompter = platform::ui::prompter(),
                     platform::ui::FileChooser& chooser = platform::ui::fileChooser());

    // Lists the queued files, the first one selected. A queue folder that
    // cannot be found leaves the list empty. False after its message when the
    // gate refuses the user's folder (a restore under way): the dialog
    // closes.
    bool OnInitDialog();

    // Asks for a file and adds it.
    void OnAdd();
    // Copies `source` into the queue under its own name and lists it; a file
    // of that name already queued is replaced only when the user says so. A
    // link left where the file goes is replaced, never written through, and
    // a queue folder that leads outside the program folder is not written.
    void AddFile(const QString& source);
    void OnRemove();
    void OnRemoveAll();

    const QStringList& Entries() const { return m_entries; }
    int Selected() const { return m_selected; }
    void Select(int index);

    // The queue folder, as spelt on disk; nullopt when the user's folder or
    // its Acc folder cannot be found inside the program folder.
    std::optional<QString> QueueFolder() const;

private:
    // The queued file of that name in any spelling, when there is one.
    std::optional<QString> QueuedFile(const QString& folder, const QString& name) const;
    void ShowError(const QString& text) const;
    // True when the command that writes may go on; else says why after `text`.
    bool MayWrite(const platform::instance::FolderWrite& write, const QString& text) const;
    // "ERROR: Cannot copy application." with what was not copied, where to
    // and why.
    static QString CopyFailure(const QString& source, const QString& target, const QString& reason);
    // Why there is no queue folder to copy to.
    QString MissingQueueReason() const;

    QString m_programFolder;
    QString m_userPath;
    platform::ui::Prompter& m_prompter;
    platform::ui::FileChooser& m_chooser;
    QStringList m_entries;
    int m_selected = -1;
    platform::instance::UserFolderGate m_gate{QStringLiteral("Handfitter"),
                                              platform::instance::HoldUse::Aside};
};
