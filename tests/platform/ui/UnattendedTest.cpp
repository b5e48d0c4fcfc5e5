// Prompts without a display: the default answer at once, the question and the
// answer told, and the display detected from the platform.

#include "platform/ui/Unattended.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace {

using namespace platform::ui;

PromptRequest request(std::vector<Button> buttons, std::optional<Button> defaultButton,
                      std::optional<Button> escape) {
    PromptRequest r;
    r.caption = QStringLiteral("Pi-Vane");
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
    const ScopedUnattendedNoteSink sink([&](const QString& line) { notes << line; });
    UnattendedPrompter prompter;
    testing::internal::CaptureStderr();
    const Button pressed = messageBox(prompter, QStringLiteral("Pi-Vane"),
                                      QStringLiteral("Continue?\nReally"), ButtonSet::OkCancel);
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(pressed, Button::Cancel);
    const QString line =
        QStringLiteral("No display: \"Pi-Vane: Continue? Really\" answered Cancel");
    EXPECT_EQ(notes, QStringList{line});
    EXPECT_EQ(told, line.toStdString() + "\n");
}

TEST(Unattended, TheProgramsPrompterFollowsTheDisplay) {
    // The tests run on the offscreen platform: no display.
    EXPECT_FALSE(displayAvailable());
    EXPECT_NE(dynamic_cast<UnattendedPrompter*>(&prompter()), nullptr);
    {
        const ScopedDisplayOverride screen(true);
        EXPECT_TRUE(displayAvailable());
        EXPECT_EQ(dynamic_cast<UnattendedPrompter*>(&prompter()), nullptr);
    }
    // An installed prompter is asked whatever the display.
    UnattendedPrompter installed;
    const ScopedPrompter scope(installed);
    const ScopedDisplayOverride screen(true);
    EXPECT_EQ(&prompter(), &installed);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
