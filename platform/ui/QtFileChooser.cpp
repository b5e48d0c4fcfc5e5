/*
 * Runs a modal Qt dialog for an open request and returns the chosen path made absolute, or nothing
 * when the user backs out. openFile() builds a fresh dialog on each call and sets it up from the
 * request. For a request whose first filter means runnable files it also attaches a RunnableFiles
 * proxy, which judges rows by the filter selected at that moment. qtScreenFileChooser() hands out
 * one shared chooser without a parent window.
 */
#include "QtFileChooser.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QSortFilterProxyModel>

namespace platform::ui {

namespace {

// Folders, and the files that may be run, while the dialog's first filter is
// chosen; everything under the others.
class RunnableFiles : public QSortFilterProxyModel {
public:
    RunnableFiles(QFileDialog& dialog, QString first)
        : QSortFilterProxyModel(&dialog), m_dialog(dialog), m_first(std::move(first)) {
        // The verdict on a row depends on the dialog's filter, which the source model knows
        // nothing of, so a change of filter must have the rows judged again.
        QObject::connect(&dialog, &QFileDialog::filterSelected, this,
                         &QSortFilterProxyModel::invalidate);
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (!files || m_dialog.selectedNameFilter() != m_first)
            return true;
        // Read afresh: the model's own information may not carry the access yet.
        const QFileInfo info(files->filePath(files->index(row, 0, parent)));
        // Folders pass whatever their name, or the user could not walk to a program below them.
        return info.isDir() || info.isExecutable();
    }

private:
    QFileDialog& m_dialog;
    QString m_first;
};

} // namespace

std::optional<QString> QtFileChooser::openFile(const OpenFileRequest& request) {
    QFileDialog dialog(m_parent,
                       request.caption.isEmpty() ? QStringLiteral("Open") : request.caption);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    const QStringList filters = nameFilters(request.filter);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    if (request.firstFilterRunnable && !filters.isEmpty()) {
        // Only Qt's own dialog takes a model of ours.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        // Being a child of the dialog, the proxy is deleted with it, so its m_dialog reference
        // holds for as long as it lives.
        dialog.setProxyModel(new RunnableFiles(dialog, filters.first()));
    }
    dialog.setDefaultSuffix(request.defaultExtension);
    const bool pattern = request.initialFile.contains(QLatin1Char('*')) ||
                         request.initialFile.contains(QLatin1Char('?'));
    if (request.initialFile.isEmpty() || pattern) {
        dialog.setDirectory(QDir::currentPath());
    } else {
        // "maps/a.txt" opens the folder maps under the current directory with a.txt selected. The
        // folder is set first because the bare name is looked up in it.
        const QFileInfo initial(request.initialFile);
        dialog.setDirectory(initial.absolutePath());
        dialog.selectFile(initial.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return QFileInfo(dialog.selectedFiles().first()).absoluteFilePath();
}

FileChooser& qtScreenFileChooser() {
    static QtFileChooser chooser;
    return chooser;
}

} // namespace platform::ui
