#pragma once
// The one way the suite's programs ask the user something: message boxes, a
// choice from a list, a line of text. Code asks through a Prompter; the program
// installs the Qt one, tests install a scripted one. Program-specific dialogs
// describe themselves as a PromptRequest (their id, texts, buttons and choices)
// so their rules run, and are tested, without a window.

#include "PromptChannel.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace platform::ui {

// What a button stands for, whatever its label says.
enum class Button { Ok, Cancel, Yes, No, Retry, Abort, Ignore };

// The button sets of message boxes.
enum class ButtonSet { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };

enum class Icon { None, Information, Question, Warning, Error };

enum class PromptKind {
    Message,   // text and buttons
    Choice,    // ... and a list to pick one entry from
    TextEntry, // ... and a line of text to enter
};

struct PromptButton {
    Button result;
    QString label; // empty: the usual text for the result
};

struct PromptRequest {
    // Names the question for scripts and logs ("dialog-170"); empty for plain boxes.
    QString id;
    PromptKind kind = PromptKind::Message;
    QString caption;
    QString text;
    Icon icon = Icon::None;
    std::vector<PromptButton> buttons;   // left to right
    std::optional<Button> defaultButton; // what Enter presses
    // What Escape and the close box give; nullopt: both do nothing, and the
    // user must press a button.
    std::optional<Button> escapeButton;
    QStringList choices;       // Choice
    int selected = -1;         // Choice: the entry selected at first; -1 none
    bool radioChoices = false; // Choice: shown as radio buttons instead of a list
    QString initialText;       // TextEntry
    int maxLength = 0;         // TextEntry: the most characters the field takes; 0 no limit

    bool offers(Button button) const;
};

struct PromptAnswer {
    Button button = Button::Cancel;
    int choice = -1; // Choice: the selected entry, -1 none
    QString text;    // TextEntry: the text entered
    // Given without a person, for nobody could see the question (Unattended.h).
    bool unattended = false;
};

class Prompter {
public:
    virtual ~Prompter() = default;
    // Shows the request and waits for the user's answer.
    virtual PromptAnswer ask(const PromptRequest& request) = 0;
};

// The usual text of a button ("OK", "&Yes" ...).
QString standardLabel(Button button);
std::vector<PromptButton> standardButtons(ButtonSet set);

// A message box as the system's would behave: Enter presses the default (the
// first button unless named), Escape gives Cancel where there is one, OK in an
// OK-only box, and nothing otherwise.
PromptRequest messageRequest(const QString& caption, const QString& text, ButtonSet set,
                             Icon icon = Icon::None,
                             std::optional<Button> defaultButton = std::nullopt);

// The answer a request gets when it is dismissed without a button: its escape
// button, else its last button.
PromptAnswer dismissedAnswer(const PromptRequest& request);

// The prompter the program asks through: the installed one, otherwise the
// screen's (the Qt dialogs in a program that links them), or, without a
// display or a screen prompter, one that answers at once (Unattended.h).
Prompter& prompter();
PromptChannel<Prompter>& prompters();

// What shows questions on the screen. The Qt dialogs register themselves in
// every program that links them (QtPrompter.h); code below the windows only
// ever sees this interface.
using ScreenPrompterFactory = Prompter& (*)();
void setScreenPrompterFactory(ScreenPrompterFactory factory);

// Installs a prompter for as long as this object lives, then the previous one again.
class ScopedPrompter : public PromptChannel<Prompter>::Scoped {
public:
    explicit ScopedPrompter(Prompter& prompter) : Scoped(prompters(), prompter) {}
};

// A message about a file: the program's own `text` first, then the file
// and the reason on a paragraph of their own ("<file>: disk full."); the
// reason alone when no file is known, and `text` alone without a reason.
QString fileFailureText(const QString& text, const QString& file, const QString& reason);

// Convenience over ask().
Button messageBox(Prompter& prompter, const QString& caption, const QString& text, ButtonSet set,
                  Icon icon = Icon::None, std::optional<Button> defaultButton = std::nullopt);
// The chosen entry, or nullopt when the user cancelled.
std::optional<int> chooseItem(Prompter& prompter, const QString& caption, const QString& label,
                              const QStringList& items, int selected = 0);
// The text entered, or nullopt when the user cancelled.
std::optional<QString> enterText(Prompter& prompter, const QString& caption, const QString& label,
                                 const QString& initial = QString());

} // namespace platform::ui
