#pragma once
// The "Sketch" dialog: tool and edit toolbars over the canvas, and Rename,
// Save and Cancel. Every rule is the controller's; this only shows it.

#include "libraries/inkpane/SketchDlgController.h"

#include <QDialog>
#include <map>

class QAction;
class QPushButton;

namespace inkpane {

class SketchCanvas;

class SketchDlg : public QDialog {
    Q_OBJECT
public:
    // The controller has been opened (its picture loaded).
    SketchDlg(SketchDlgController& controller, PictureClipboard& clipboard,
              platform::ui::Prompter& prompter, QWidget* parent = nullptr);

    SketchCanvas* canvas() const { return m_canvas; }

    // Save (the default button and Enter) and Cancel (Esc, the close box).
    void accept() override;
    void reject() override;

private:
    void chooseTool(Tool tool);
    void closeOn(SketchDlgController::Outcome outcome);

    SketchDlgController& m_controller;
    SketchCanvas* m_canvas = nullptr;
    std::map<Tool, QAction*> m_toolActions;
};

} // namespace inkpane
