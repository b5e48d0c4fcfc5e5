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

} // namespace platform::ui
