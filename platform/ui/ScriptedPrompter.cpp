/*
 * Plays back a queue of prepared answers in place of a person and reports each departure from the
 * script through one failure handler. answer(), expect(), choose() and enter() append steps. ask()
 * records the request, takes the front step, checks it against the request and fills in what the
 * step left open. A mismatch goes through fail(), which reports it and returns a dismissal, and
 * the destructor reports steps still queued.
 */
#include "ScriptedPrompter.h"

#include <QtGlobal>

namespace platform::ui {

namespace {

QString plainLabel(const PromptButton& button) {
    QString label = button.label.isEmpty() ? standardLabel(button.result) : button.label;
    return label.remove(QLatin1Char('&'));
}

QString resultName(Button button) {
    return standardLabel(button).remove(QLatin1Char('&'));
}

} // namespace

// With the id "quit", the caption "Exit", the text "Save?" and the buttons "&Yes" and "&No" this
// gives: quit Exit: "Save?" [Yes/No].
QString describe(const PromptRequest& request) {
    QStringList buttons;
    for (const PromptButton& button : request.buttons)
        buttons << plainLabel(button);
    QString text = request.caption + QStringLiteral(": \"") + request.text +
                   QStringLiteral("\" [") + buttons.join(QLatin1Char('/')) + QLatin1Char(']');
    if (!request.id.isEmpty())
        text.prepend(request.id + QLatin1Char(' '));
    if (request.kind == PromptKind::Choice)
        text += QStringLiteral(" choices: ") + request.choices.join(QStringLiteral(", "));
    return text;
}

ScriptedPrompter::ScriptedPrompter(FailureHandler onFailure) : m_onFailure(std::move(onFailure)) {
    // Calling an empty std::function would throw, so m_onFailure is given a target here and the
    // other methods call it without a check.
    if (!m_onFailure)
        m_onFailure = [](const QString& message) { qFatal("%s", qPrintable(message)); };
}

ScriptedPrompter::~ScriptedPrompter() {
    if (!m_script.empty())
        m_onFailure(QStringLiteral("%1 scripted answer(s) were never asked for; the first: %2")
                        .arg(m_script.size())
                        .arg(m_script.front().expectedId.isEmpty()
                                 ? resultName(m_script.front().answer.button)
                                 : m_script.front().expectedId));
}

ScriptedPrompter& ScriptedPrompter::answer(Button button) {
    PromptAnswer a;
    a.button = button;
    return answer(a);
}

ScriptedPrompter& ScriptedPrompter::answer(const PromptAnswer& answer) {
    m_script.push_back({QString(), answer});
    return *this;
}

ScriptedPrompter& ScriptedPrompter::expect(const QString& id, const PromptAnswer& answer) {
    m_script.push_back({id, answer});
    return *this;
}

ScriptedPrompter& ScriptedPrompter::expect(const QString& id, Button button) {
    PromptAnswer a;
    a.button = button;
    return expect(id, a);
}

ScriptedPrompter& ScriptedPrompter::choose(int choice, Button button) {
    PromptAnswer a;
    a.button = button;
    a.choice = choice;
    return answer(a);
}

ScriptedPrompter& ScriptedPrompter::enter(const QString& text, Button button) {
    PromptAnswer a;
    a.button = button;
    a.text = text;
    return answer(a);
}

PromptAnswer ScriptedPrompter::ask(const PromptRequest& request) {
    // Recorded before any check, so asked() also holds the questions that failed.
    m_asked.push_back(request);
    if (m_script.empty())
        return fail(request, QStringLiteral("unscripted question"));
    // A copy, since pop_front() destroys the queued step. The step is used up even when it does
    // not fit, so the next question meets the next step.
    const Step step = m_script.front();
    m_script.pop_front();

    if (!step.expectedId.isEmpty() && step.expectedId != request.id)
        return fail(request,
                    QStringLiteral("expected question %1, was asked").arg(step.expectedId));
    if (!request.offers(step.answer.button))
        return fail(request,
                    QStringLiteral("the scripted answer %1 is not a button of the question")
                        .arg(resultName(step.answer.button)));

    PromptAnswer answer = step.answer;
    switch (request.kind) {
    case PromptKind::Choice:
        // The range check below also covers a preselection taken over here: selected 5 among 3
        // choices fails, while -1, nothing selected, passes.
        if (answer.choice == -1)
            answer.choice = request.selected; // left as it was shown
        if (answer.choice < -1 || answer.choice >= request.choices.size())
            return fail(
                request,
                QStringLiteral("the scripted choice %1 is not in the list").arg(answer.choice));
        break;
    case PromptKind::TextEntry:
        // Null, not empty: enter("") scripts a cleared line and keeps it, while a step with no
        // text at all takes the text the prompt started with.
        if (answer.text.isNull())
            answer.text = request.initialText;
        break;
    case PromptKind::Message:
        break;
    }
    return answer;
}

PromptAnswer ScriptedPrompter::fail(const PromptRequest& request, const QString& why) {
    // Both values go into one arg() call, so a "%1" inside the request's own text is not taken for
    // a place to fill.
    m_onFailure(QStringLiteral("Prompt: %1: %2").arg(why, describe(request)));
    // Reached when the handler returns, as a test's may; the asking code then goes on as if the
    // prompt had been dismissed.
    return dismissedAnswer(request);
}

} // namespace platform::ui
