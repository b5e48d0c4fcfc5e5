// Prompts without a display: the default answer at once, the question and the
// answer told, and the display detected from the platform.

#include "platform/ui/Unattended.h"

#include <QApplication>
#include <gtest/gtest.h>
#include <map>
#include <optional>

namespace {

using namespace platform::ui;

// Builds a question for the cases below. Each button gets an empty text beside its code, and a
// nullopt default or escape stands for a prompt without that key's answer. The kind stays as
// PromptRequest sets it, so tests of a choice or a text entry set it themselves.
PromptRequest request(std::vector<Button> buttons, std::optional<Button> defaultButton,
                      std::optional<Button> escape) {
    PromptRequest r;
    r.caption = QStringLiteral("Pi-Vane");
    // The line break matters to the note tests, which expect it told as a space: "Question? Second
    // line".
    r.text = QStringLiteral("Question?\nSecond line");
    for (Button b : buttons)
        r.buttons.push_back({b, QString()});
    r.defaultButton = defaultButton;
    r.escapeButton = escape;
    return r;
}

// The answer that changes nothing and never asks again: Escape's where there
// is one, else Enter's.
TEST(Unattended, TakesTheEscapeAnswerElseTheDefault) {
    // The last two cases cover the fallbacks. Without an escape button the default, Yes, is taken;
    // with neither, the first button in the list is, here No because it is listed before Yes.
    const struct {
        const char* what;
        PromptRequest request;
        Button answer;
    } cases[] = {
        {"retry or abort", request({Button::Retry, Button::Abort}, Button::Retry, Button::Abort),
         Button::Abort},
        {"yes or no", request({Button::Yes, Button::No}, Button::Yes, Button::No), Button::No},
        {"ok only", request({Button::Ok}, Button::Ok, Button::Ok), Button::Ok},
        {"must answer", request({Button::Yes, Button::No}, Button::Yes, std::nullopt), Button::Yes},
        {"no default", request({Button::No, Button::Yes}, std::nullopt, std::nullopt), Button::No},
    };
    for (const auto& c : cases)
        EXPECT_EQ(unattendedAnswer(c.request).button, c.answer) << c.what;

    // The answer hands back the request's own selected index and initial text, here 1 and "typed",
    // although this prompt has an escape button. Whether they are also told in the note is a
    // separate matter, tested further down.
    PromptRequest choice = request({Button::Ok, Button::Cancel}, Button::Ok, Button::Cancel);
    choice.kind = PromptKind::Choice;
    choice.choices = {QStringLiteral("a"), QStringLiteral("b")};
    choice.selected = 1;
    choice.initialText = QStringLiteral("typed");
    const PromptAnswer answer = unattendedAnswer(choice);
    EXPECT_EQ(answer.choice, 1);
    EXPECT_EQ(answer.text, QStringLiteral("typed"));
}

TEST(Unattended, AnswersAtOnceAndTellsTheSinkAndTheErrorOutput) {
    QStringList notes;
    // The sink's lambda holds a reference to notes, so notes is declared first and outlives it.
    const ScopedUnattendedNoteSink sink([&](const QString& line) { notes << line; });
    UnattendedPrompter prompter;
    // Capturing starts just before the prompt and ends just after it, so that the text compared
    // below is the prompter's own output and nothing else.
    testing::internal::CaptureStderr();
    const Button pressed = messageBox(prompter, QStringLiteral("Pi-Vane"),
                                      QStringLiteral("Continue?\nReally"), ButtonSet::OkCancel);
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(pressed, Button::Cancel);
    // The note is a single line: caption, colon, then the question with its line break turned into
    // a space. The answer is Cancel, not OK, because Escape's button goes before Enter's.
    const QString line =
        QStringLiteral("No display: \"Pi-Vane: Continue? Really\" answered Cancel");
    // Comparing the whole list also proves that the sink was called exactly once.
    EXPECT_EQ(notes, QStringList{line});
    EXPECT_EQ(told, line.toStdString() + "\n");
}

// A choice or a text is told with the answer only when the answer takes it:
// what was preselected or typed before a Cancel was nobody's answer.
TEST(Unattended, TellsAChoiceOrATextOnlyWithTheAnswerThatTakesIt) {
    // The escape column decides the outcome. With Cancel as escape the prompt is cancelled and the
    // note ends at the button; with nullopt the default OK is taken, and the note adds the choice
    // or the quoted text.
    const struct {
        const char* what;
        PromptKind kind;
        std::optional<Button> escape;
        const char* told;
    } cases[] = {
        {"choice, cancelled", PromptKind::Choice, Button::Cancel, "answered Cancel"},
        {"choice, taken", PromptKind::Choice, std::nullopt, "answered OK (b)"},
        {"text, cancelled", PromptKind::TextEntry, Button::Cancel, "answered Cancel"},
        {"text, taken", PromptKind::TextEntry, std::nullopt, "answered OK (\"typed\")"},
    };
    for (const auto& c : cases) {
        PromptRequest asked = request({Button::Ok, Button::Cancel}, Button::Ok, c.escape);
        asked.kind = c.kind;
        asked.choices = {QStringLiteral("a"), QStringLiteral("b")};
        // The index counts from zero, so 1 picks "b", which is what the "choice, taken" case
        // expects in brackets.
        asked.selected = 1;
        asked.initialText = QStringLiteral("typed");
        // The list and its sink are made anew for each case, so one case's note cannot show up in
        // the next comparison.
        QStringList notes;
        const ScopedUnattendedNoteSink sink([&](const QString& line) { notes << line; });
        UnattendedPrompter prompter;
        testing::internal::CaptureStderr();
        prompter.ask(asked);
        // This ends the capture, which must happen before the next case starts another. The text
        // is dropped, since the standard error output is checked in the test above.
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(notes, QStringList{QStringLiteral("No display: \"Pi-Vane: Question? Second "
                                                    "line\" ") +
                                     QString::fromUtf8(c.told)})
            << c.what;
    }
}

TEST(Unattended, TheProgramsPrompterFollowsTheDisplay) {
    // The tests run on the offscreen platform: no display.
    EXPECT_FALSE(displayAvailable());
    // prompter() returns a reference to the base type, so the cast is what shows which kind was
    // picked: non-null means the unattended one.
    EXPECT_NE(dynamic_cast<UnattendedPrompter*>(&prompter()), nullptr);
    {
        // The override lasts until the end of this block, so the checks after it start again from
        // the detected state.
        const ScopedDisplayOverride screen(true);
        EXPECT_TRUE(displayAvailable());
        EXPECT_EQ(dynamic_cast<UnattendedPrompter*>(&prompter()), nullptr);
    }
    // An installed prompter is asked whatever the display.
    UnattendedPrompter installed;
    // The installed prompter is declared before the scope that refers to it, so it is destroyed
    // after that scope has ended.
    const ScopedPrompter scope(installed);
    const ScopedDisplayOverride screen(true);
    EXPECT_EQ(&prompter(), &installed);
}

} // namespace

// The program has its own main because the platform must be chosen before QApplication is
// constructed, which is when Qt reads the variable. The test defined below main still runs, as its
// registration happens during static initialisation.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// Before its application object, a program with no display named: one that
// runs unattended goes offscreen, one that needs its window stops with a
// line on standard error; a display or a platform chosen is never overridden.
TEST(Unattended, AProgramWithoutADisplayGoesOffscreenOrStops) {
    // The order must match the values array in the loop below, which pairs names and values by
    // index.
    const char* const names[] = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"};
    // The keys compare as pointers, not as text. That works here because the entries are made from
    // the names array and walked as stored, never looked up by another literal.
    std::map<const char*, std::optional<QByteArray>> saved;
    for (const char* name : names)
        saved[name] = qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
    // A null pointer means the variable is unset and "" means it is set but empty; the second case
    // shows that empty display variables count as no display. platformAfter is the value expected
    // afterwards, null if it must still be unset.
    const struct {
        const char* platform;
        const char* display;
        const char* wayland;
        WithoutDisplay what;
        bool goesOn;
        const char* platformAfter;
    } cases[] = {
        {nullptr, nullptr, nullptr, WithoutDisplay::Refuse, false, nullptr},
        {nullptr, "", "", WithoutDisplay::Refuse, false, nullptr},
        {nullptr, nullptr, nullptr, WithoutDisplay::RunOffscreen, true, "offscreen"},
        {nullptr, ":7", nullptr, WithoutDisplay::Refuse, true, nullptr},
        {nullptr, ":7", nullptr, WithoutDisplay::RunOffscreen, true, nullptr},
        {nullptr, nullptr, "wayland-0", WithoutDisplay::Refuse, true, nullptr},
        {"minimal", nullptr, nullptr, WithoutDisplay::Refuse, true, "minimal"},
        {"xcb", nullptr, nullptr, WithoutDisplay::RunOffscreen, true, "xcb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.platform ? c.platform : "-") + " " +
                     (c.display ? c.display : "-") + " " + (c.wayland ? c.wayland : "-") + " " +
                     (c.what == WithoutDisplay::Refuse ? "refuse" : "offscreen"));
        const char* values[] = {c.platform, c.display, c.wayland};
        for (int i = 0; i < 3; ++i) {
            if (values[i])
                qputenv(names[i], values[i]);
            else
                qunsetenv(names[i]);
        }
        testing::internal::CaptureStderr();
        EXPECT_EQ(prepareDisplay("Memo", c.what), c.goesOn);
        const std::string err = testing::internal::GetCapturedStderr();
        // Standard error stays empty exactly when the program may go on, so switching to offscreen
        // is silent too.
        EXPECT_EQ(err.empty(), c.goesOn) << err;
        if (!c.goesOn) {
            // Searching backwards from position 0 can match only at the start, so this tests for a
            // prefix and leaves the rest of the message free.
            EXPECT_EQ(err.rfind("Memo: no display", 0), 0u) << err;
        }
        EXPECT_EQ(qEnvironmentVariableIsSet("QT_QPA_PLATFORM"), c.platformAfter != nullptr);
        if (c.platformAfter) {
            EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), QByteArray(c.platformAfter));
        }
    }
    // The environment belongs to the whole process, so it is put back for other tests. The checks
    // above are EXPECTs, which do not return early, so a failed case still reaches this loop.
    for (const auto& [name, value] : saved) {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
}
