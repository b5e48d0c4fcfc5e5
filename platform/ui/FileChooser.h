#pragma once
// The system's file-open dialog, asked through an interface like every other
// question: the program's windows register the Qt dialog, tests install
// their own answerer, and where nobody can see a window the answer is
// Cancel at once.

#include "PromptChannel.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace platform::ui {

struct OpenFileRequest {
    QString id;      // names the question for scripts and logs
    QString caption; // empty: "Open"
    // The framework's filter notation: description and pattern separated by
    // "|", the list ended by "||" ("Icon (*.ico)|*.ico|All Files (*.*)|*.*||");
    // the first choice is preselected.
    QString filter;
    QString defaultExtension; // without the dot; added to a name typed without one
    // While the first filter is chosen, only files that may be run are
    // offered, whatever their names: programs here need no extension.
    bool firstFilterRunnable = false;
    // A pattern ("*.exe") starts in the current folder; a path starts in its
    // folder with the file selected.
    QString initialFile;
};

class FileChooser {
public:
    virtual ~FileChooser() = default;
    // The absolute path of an existing file, or nullopt for Cancel.
    virtual std::optional<QString> openFile(const OpenFileRequest& request) = 0;
};

PromptChannel<FileChooser>& fileChoosers();
FileChooser& fileChooser();

class ScopedFileChooser : public PromptChannel<FileChooser>::Scoped {
public:
    explicit ScopedFileChooser(FileChooser& chooser) : Scoped(fileChoosers(), chooser) {}
};

// The framework's filter notation as name filters ("Icon (*.ico)", "All Files (*.*)").
QStringList nameFilters(const QString& frameworkFilter);

} // namespace platform::ui
