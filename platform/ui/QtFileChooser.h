#pragma once
// Shows the file-open request as Qt's file dialog. Needs a QApplication.

#include "FileChooser.h"

#include <QPointer>
#include <QWidget>

namespace platform::ui {

class QtFileChooser : public FileChooser {
public:
    explicit QtFileChooser(QWidget* parent = nullptr) : m_parent(parent) {}
    std::optional<QString> openFile(const OpenFileRequest& request) override;

private:
    QPointer<QWidget> m_parent;
};

FileChooser& qtScreenFileChooser();

} // namespace platform::ui
