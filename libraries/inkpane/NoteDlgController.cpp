/*
 * Keeps the note dialog's text and outcome, and asks before saving or discarding. The outcome
 * starts as Stay and changes only when a question is answered with Yes or on detach, so finish can
 * be called however the dialog ended.
 */
#include "libraries/inkpane/NoteDlgController.h"

#include "platform/ui/Prompter.h"

namespace inkpane {

namespace ui = platform::ui;

namespace {

bool yes(ui::Prompter& prompter, const QString& caption, const QString& text) {
    return ui::messageBox(prompter, caption, text, ui::ButtonSet::YesNo, ui::Icon::Question) ==
           ui::Button::Yes;
}

} // namespace

NoteDlgController::NoteDlgController(bool note, const QString& text, ui::Prompter& prompter)
    : m_note(note), m_text(text), m_prompter(prompter) {
}

NoteDlgController::Outcome NoteDlgController::save(const QString& edited) {
    if (!yes(m_prompter, QStringLiteral("Save"), QStringLiteral("Save the note?")))
        return Outcome::Stay;
    // The edited text replaces the stored one only after Yes; a No leaves text and outcome as they
    // were.
    m_text = edited;
    return m_outcome = Outcome::Saved;
}

NoteDlgController::Outcome NoteDlgController::cancel() {
    if (!yes(m_prompter, QStringLiteral("Cancel"), QStringLiteral("Discard all changes?")))
        return Outcome::Stay;
    return m_outcome = Outcome::Cancelled;
}

NoteDlgController::Outcome NoteDlgController::detach() {
    return m_outcome = Outcome::Detached;
}

int NoteDlgController::finish(bool& note, QString& text) const {
    if (m_outcome == Outcome::Saved) {
        note = true;
        text = m_text;
        return 1;
    }
    note = false;
    text.clear();
    // Stay, left when no question was answered with Yes, gives 0 just as Cancelled does.
    return m_outcome == Outcome::Detached ? 2 : 0;
}

} // namespace inkpane
