/*
 * Decides whether a person can see a prompt, and answers and logs it when nobody can.
 * displayAvailable() prefers the override and otherwise inspects the running application, while
 * prepareDisplay() looks at the environment alone, before an application exists.
 * UnattendedPrompter picks the answer first, turns it into words and passes both on to be noted.
 * The override and the note sink are shared by the whole process, and the scoped classes swap them
 * and put the old value back.
 */
#include "Unattended.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdio>

namespace platform::ui {

namespace {

std::optional<bool> g_displayOverride;

// A static inside the function exists from the first call on, so the sink can be used even while
// other files' globals are being set up.
std::function<void(const QString&)>& noteSink() {
    static std::function<void(const QString&)> sink;
    return sink;
}

bool platformDraws() {
    // Without an application object, or with a plain QCoreApplication, the cast gives null and
    // nothing can be drawn.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform.startsWith(QLatin1String("minimal")))
        return false;
    if (platform == QLatin1String("xcb"))
        return !qEnvironmentVariableIsEmpty("DISPLAY");
    // A prefix match, so that variants such as wayland-egl count too.
    if (platform.startsWith(QLatin1String("wayland")))
        return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    return true;
}

QString answerText(const PromptRequest& request, const PromptAnswer& answer) {
    QString text;
    for (const PromptButton& button : request.buttons) {
        if (button.result == answer.button) {
            text = button.label.isEmpty() ? standardLabel(button.result) : button.label;
            break;
        }
    }
    // Happens when the answer is none of the request's buttons, as with the Ok given to a request
    // without buttons.
    if (text.isEmpty())
        text = standardLabel(answer.button);
    text.remove(QLatin1Char('&'));
    // The button that takes nothing back leaves what was only preselected
    // or typed unanswered.
    const bool cancelled = answer.button == Button::Cancel ||
                           (request.escapeButton && answer.button == *request.escapeButton);
    if (cancelled)
        return text;
    // "&Load" with choice 1 of Red and Blue reads "Load (Blue)". The range is checked because the
    // choice may be -1 or a preselection outside the list.
    if (request.kind == PromptKind::Choice && answer.choice >= 0 &&
        answer.choice < request.choices.size())
        text += QStringLiteral(" (") + request.choices[answer.choice] + QLatin1Char(')');
    if (request.kind == PromptKind::TextEntry && !answer.text.isEmpty())
        text += QStringLiteral(" (\"") + answer.text + QStringLiteral("\")");
    return text;
}

} // namespace

bool displayAvailable() {
    return g_displayOverride.value_or(platformDraws());
}

bool prepareDisplay(const char* program, WithoutDisplay what) {
    // A variable set to nothing counts as not set.
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
        !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return true;
    if (what == WithoutDisplay::RunOffscreen) {
        // Qt reads this while the application object is constructed, so it must be in place before
        // that.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return true;
    }
    std::fprintf(stderr,
                 "%s: no display to show its window on (neither DISPLAY nor WAYLAND_DISPLAY is "
                 "set)\n",
                 program);
    std::fflush(stderr);
    return false;
}

void setDisplayOverride(std::optional<bool> available) {
    g_displayOverride = available;
}

// m_previous takes the old value before the body replaces it. Nested overrides must end in reverse
// order, or an outer value is lost.
ScopedDisplayOverride::ScopedDisplayOverride(bool available) : m_previous(g_displayOverride) {
    g_displayOverride = available;
}

ScopedDisplayOverride::~ScopedDisplayOverride() {
    g_displayOverride = m_previous;
}

PromptAnswer unattendedAnswer(const PromptRequest& request) {
    PromptAnswer answer;
    // Escape's button comes first, then Enter's, then the first one listed, so a request with No
    // on Escape and Yes on Enter gets No.
    if (request.escapeButton)
        answer.button = *request.escapeButton;
    else if (request.defaultButton)
        answer.button = *request.defaultButton;
    else if (!request.buttons.empty())
        answer.button = request.buttons.front().result;
    else
        answer.button = Button::Ok;
    answer.choice = request.selected;
    answer.text = request.initialText;
    answer.unattended = true;
    return answer;
}

void noteUnattended(const QString& caption, const QString& question, const QString& answer) {
    QString flat = question;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // The single arg() call keeps a "%2" in a caption or question from being replaced. A question
    // over several lines still makes one line of the log.
    const QString line = QStringLiteral("No display: \"%1: %2\" answered %3")
                             .arg(caption, flat.simplified(), answer);
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
    if (noteSink())
        noteSink()(line);
}

ScopedUnattendedNoteSink::ScopedUnattendedNoteSink(std::function<void(const QString&)> sink)
    : m_previous(std::move(noteSink())) {
    // The move above leaves the old sink in an unspecified state, so it has to be assigned before
    // anyone calls it.
    noteSink() = std::move(sink);
}

ScopedUnattendedNoteSink::~ScopedUnattendedNoteSink() {
    noteSink() = std::move(m_previous);
}

PromptAnswer UnattendedPrompter::ask(const PromptRequest& request) {
    const PromptAnswer answer = unattendedAnswer(request);
    noteUnattended(request.caption, request.text, answerText(request, answer));
    return answer;
}

} // namespace platform::ui
