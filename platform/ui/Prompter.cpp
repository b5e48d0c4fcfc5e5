/*
 * Builds questions as PromptRequests, hands them to a Prompter and reduces the answers to what
 * callers need. messageRequest() is the common base: chooseItem() and enterText() start from its
 * OK/Cancel box and then change the kind and add their own fields. prompter() looks up the current
 * answerer on each call, so a reference kept across a ScopedPrompter's lifetime may be the wrong
 * one.
 */
#include "Prompter.h"

#include "Unattended.h"

#include <QDir>
#include <algorithm>

namespace platform::ui {

namespace {

Prompter& unattendedPrompter() {
    static UnattendedPrompter unattended;
    return unattended;
}

bool isCancel(const PromptAnswer& answer) {
    return answer.button == Button::Cancel;
}

} // namespace

bool PromptRequest::offers(Button button) const {
    return std::any_of(buttons.begin(), buttons.end(),
                       [button](const PromptButton& b) { return b.result == button; });
}

QString standardLabel(Button button) {
    switch (button) {
    case Button::Ok:
        return QStringLiteral("OK");
    case Button::Cancel:
        return QStringLiteral("Cancel");
    case Button::Yes:
        return QStringLiteral("&Yes");
    case Button::No:
        return QStringLiteral("&No");
    case Button::Retry:
        return QStringLiteral("&Retry");
    case Button::Abort:
        return QStringLiteral("&Abort");
    case Button::Ignore:
        return QStringLiteral("&Ignore");
    }
    // Reached only by a value outside the enum. The switch has no default, so compilers can warn
    // when a new button lacks a label.
    return QString();
}

std::vector<PromptButton> standardButtons(ButtonSet set) {
    std::vector<Button> results;
    switch (set) {
    case ButtonSet::Ok:
        results = {Button::Ok};
        break;
    case ButtonSet::OkCancel:
        results = {Button::Ok, Button::Cancel};
        break;
    case ButtonSet::YesNo:
        results = {Button::Yes, Button::No};
        break;
    case ButtonSet::YesNoCancel:
        results = {Button::Yes, Button::No, Button::Cancel};
        break;
    case ButtonSet::RetryCancel:
        results = {Button::Retry, Button::Cancel};
        break;
    case ButtonSet::AbortRetryIgnore:
        results = {Button::Abort, Button::Retry, Button::Ignore};
        break;
    }
    std::vector<PromptButton> buttons;
    for (const Button result : results)
        buttons.push_back({result, QString()});
    return buttons;
}

PromptRequest messageRequest(const QString& caption, const QString& text, ButtonSet set, Icon icon,
                             std::optional<Button> defaultButton) {
    PromptRequest request;
    request.caption = caption;
    request.text = text;
    request.icon = icon;
    request.buttons = standardButtons(set);
    // A default that the set does not offer is dropped for the first button: Retry asked for with
    // YesNo becomes Yes. front() is valid because each ButtonSet yields at least one button.
    request.defaultButton = defaultButton && request.offers(*defaultButton)
                                ? defaultButton
                                : request.buttons.front().result;
    // YesNo and AbortRetryIgnore match neither branch and keep no escape button, so the user has
    // to press one.
    if (request.offers(Button::Cancel))
        request.escapeButton = Button::Cancel;
    else if (set == ButtonSet::Ok)
        request.escapeButton = Button::Ok;
    return request;
}

// For a YesNo box, which has no escape button, this gives No, the last one; AbortRetryIgnore gives
// Ignore. Without any buttons the answer keeps its initial Cancel. The preset entry and text are
// returned unchanged.
PromptAnswer dismissedAnswer(const PromptRequest& request) {
    PromptAnswer answer;
    if (request.escapeButton)
        answer.button = *request.escapeButton;
    else if (!request.buttons.empty())
        answer.button = request.buttons.back().result;
    answer.choice = request.selected;
    answer.text = request.initialText;
    return answer;
}

// Created on the first call, so a screen prompter can register even while other static objects are
// still being initialised.
PromptChannel<Prompter>& prompters() {
    // Nobody could answer a window: a question must not hold the program.
    static PromptChannel<Prompter> channel(&unattendedPrompter);
    return channel;
}

Prompter& prompter() {
    return prompters().current();
}

void setScreenPrompterFactory(ScreenPrompterFactory factory) {
    prompters().setScreen(factory);
}

QString fileFailureText(const QString& text, const QString& file, const QString& reason) {
    QString why = reason.trimmed();
    if (why.isEmpty())
        return text;
    if (!why.endsWith(QLatin1Char('.')))
        why += QLatin1Char('.');
    const QString detail = file.isEmpty()
                               ? why.left(1).toUpper() + why.mid(1)
                               : QDir::toNativeSeparators(file) + QStringLiteral(": ") + why;
    return text.isEmpty() ? detail : text + QStringLiteral("\n\n") + detail;
}

Button messageBox(Prompter& prompter, const QString& caption, const QString& text, ButtonSet set,
                  Icon icon, std::optional<Button> defaultButton) {
    return prompter.ask(messageRequest(caption, text, set, icon, defaultButton)).button;
}

std::optional<int> chooseItem(Prompter& prompter, const QString& caption, const QString& label,
                              const QStringList& items, int selected) {
    PromptRequest request = messageRequest(caption, label, ButtonSet::OkCancel);
    request.kind = PromptKind::Choice;
    request.choices = items;
    // An out-of-range preselection moves to the nearest entry, so -1 selects the first; only an
    // empty list starts with none.
    request.selected = items.isEmpty() ? -1 : std::clamp(selected, 0, int(items.size()) - 1);
    const PromptAnswer answer = prompter.ask(request);
    // The range check lets callers use the result as an index into items, whatever the prompter
    // returned. An empty list can therefore only give nullopt.
    if (isCancel(answer) || answer.choice < 0 || answer.choice >= items.size())
        return std::nullopt;
    return answer.choice;
}

std::optional<QString> enterText(Prompter& prompter, const QString& caption, const QString& label,
                                 const QString& initial) {
    PromptRequest request = messageRequest(caption, label, ButtonSet::OkCancel);
    request.kind = PromptKind::TextEntry;
    request.initialText = initial;
    const PromptAnswer answer = prompter.ask(request);
    // Only Cancel gives nullopt; an empty text confirmed with OK comes back as an empty string, so
    // callers must tell the two apart.
    if (isCancel(answer))
        return std::nullopt;
    return answer.text;
}

} // namespace platform::ui
