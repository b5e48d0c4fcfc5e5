#include "QtFileChooser.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace platform::ui {

std::optional<QString> QtFileChooser::openFile(const OpenFileRequest& request) {
    QFileDialog dialog(m_parent,
                       request.caption.isEmpty() ? QStringLiteral("Open") : request.caption);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    const QStringList filters = nameFilters(request.filter);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    dialog.setDefaultSuffix(request.defaultExtension);
    const bool pattern = request.initialFile.contains(QLatin1Char('*')) ||
                         request.initialFile.contains(QLatin1Char('?'));
    if (request.initialFile.isEmpty() || pattern) {
        dialog.setDirectory(QDir::currentPath());
    } else {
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
