#pragma once
// Shows prompts as modal Qt dialogs. Needs a QApplication.

#include "Prompter.h"

#include <QPointer>
#include <QWidget>

namespace platform::ui {

class QtPrompter : public Prompter {
public:
    explicit QtPrompter(QWidget* parent = nullptr) : m_parent(parent) {}
    PromptAnswer ask(const PromptRequest& request) override;

private:
    QPointer<QWidget> m_parent;
};

// The Qt prompter prompter() shows where a display is; one for the program.
Prompter& qtScreenPrompter();

// The modal windows this program shows now (its dialogs, message boxes and
// prompts), for a popup test that must look past one of them: the one on top
// may be a box the program put up itself. A prompt's window is named by the
// request's id.
QWidgetList modalWindows();

} // namespace platform::ui
