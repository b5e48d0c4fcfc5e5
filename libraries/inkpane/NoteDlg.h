#pragma once
// The "Note" dialog: a toolbar of edit commands over the note text, and
// Detach, Save and Cancel. The rules are the controller's.

#include "libraries/inkpane/NoteDlgController.h"

#include <QDialog>

class QPlainTextEdit;

namespace inkpane {

class NoteDlg : public QDialog {
    Q_OBJECT
public:
    explicit NoteDlg(NoteDlgController& controller, QWidget* parent = nullptr);

    QPlainTextEdit* editor() const { return m_edit; }

    void accept() override; // Save, Enter
    void reject() override; // Cancel, Esc, the close box

private:
    void closeOn(NoteDlgController::Outcome outcome);

    NoteDlgController& m_controller;
    QPlainTextEdit* m_edit = nullptr;
};

} // namespace inkpane
