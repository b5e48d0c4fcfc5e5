#pragma once
// A prompter for tests: answers with the answers queued in advance, in order,
// and keeps every request it was asked. A question nobody scripted, an answer
// the question does not offer, or answers left over at the end are failures.
//
// Failures go to the handler given at construction; a GoogleTest test passes
//   [](const QString& m) { ADD_FAILURE() << m.toStdString(); }
// Without a handler a failure ends the process with the message (qFatal), so it
// cannot pass unnoticed.

#include "Prompter.h"

#include <deque>
#include <functional>

namespace platform::ui {

class ScriptedPrompter : public Prompter {
public:
    using FailureHandler = std::function<void(const QString& message)>;

    explicit ScriptedPrompter(FailureHandler onFailure = {});
    ~ScriptedPrompter() override; // reports answers never asked for
    ScriptedPrompter(const ScriptedPrompter&) = delete;
    ScriptedPrompter& operator=(const ScriptedPrompter&) = delete;

    // The next question, whatever it is, gets this answer.
    ScriptedPrompter& answer(Button button);
    ScriptedPrompter& answer(const PromptAnswer& answer);
    // The next question must be the one with this id.
    ScriptedPrompter& expect(const QString& id, const PromptAnswer& answer);
    ScriptedPrompter& expect(const QString& id, Button button);
    // A list entry picked, or a text entered, then the button (OK by default).
    ScriptedPrompter& choose(int choice, Button button = Button::Ok);
    ScriptedPrompter& enter(const QString& text, Button button = Button::Ok);

    PromptAnswer ask(const PromptRequest& request) override;

    const std::vector<PromptRequest>& asked() const { return m_asked; }
    int unanswered() const { return static_cast<int>(m_script.size()); }

private:
    struct Step {
        QString expectedId; // empty: any question
        PromptAnswer answer;
    };
    PromptAnswer fail(const PromptRequest& request, const QString& why);

    FailureHandler m_onFailure;
    std::deque<Step> m_script;
    std::vector<PromptRequest> m_asked;
};

// "caption: text [OK/Cancel]": how a request reads in failure messages.
QString describe(const PromptRequest& request);

} // namespace platform::ui
