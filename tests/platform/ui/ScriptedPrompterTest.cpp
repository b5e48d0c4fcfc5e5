#include "platform/ui/ScriptedPrompter.h"

#include "platform/ui/Prompter.h"

#include <gtest/gtest.h>

using namespace platform::ui;

namespace {

// Collects failures instead of ending the test, so a test can look at them.
struct Failures {
    QStringList messages;
    // The handler keeps a pointer to this object, and a script may still report from its
    // destructor. Failures must therefore be declared before the script that uses it, so that it
    // is destroyed after it.
    ScriptedPrompter::FailureHandler handler() {
        return [this](const QString& m) { messages << m; };
    }
};

// The question the mismatch tests rely on: its id is dialog-200, it offers Ok and Cancel with
// Cancel as Escape, and it has two entries, none selected (-1).
PromptRequest stationQuestion() {
    PromptRequest request;
    request.id = QStringLiteral("dialog-200");
    request.kind = PromptKind::Choice;
    request.caption = QStringLiteral("Pi-Vane");
    request.text = QStringLiteral("Pick a station");
    request.buttons = standardButtons(ButtonSet::OkCancel);
    request.escapeButton = Button::Cancel;
    request.choices = QStringList{QStringLiteral("Station 1"), QStringLiteral("Station 2")};
    request.selected = -1;
    return request;
}

TEST(ScriptedPrompter, AnswersInOrderAndRecordsWhatWasAsked) {
    Failures failures;
    {
        // The inner block destroys the script before the messages are checked, so that complaints
        // about leftover answers are counted too.
        ScriptedPrompter script(failures.handler());
        script.answer(Button::No).choose(2).enter(QStringLiteral("Jane Doe"));

        EXPECT_EQ(messageBox(script, QStringLiteral("Pi-Vane"),
                             QStringLiteral("Do you want to stop current session?"),
                             ButtonSet::YesNo, Icon::Question),
                  Button::No);
        EXPECT_EQ(
            chooseItem(script, QStringLiteral("Port"), QStringLiteral("Select a port"),
                       {QStringLiteral("COM1"), QStringLiteral("COM2"), QStringLiteral("COM4")}),
            2);
        EXPECT_EQ(enterText(script, QStringLiteral("User"), QStringLiteral("Name")),
                  QStringLiteral("Jane Doe"));

        // An ASSERT, because the lines below index into the list and would read past its end if a
        // question were missing.
        ASSERT_EQ(script.asked().size(), 3u);
        const PromptRequest& first = script.asked()[0];
        EXPECT_EQ(first.caption, QStringLiteral("Pi-Vane"));
        EXPECT_EQ(first.text, QStringLiteral("Do you want to stop current session?"));
        EXPECT_EQ(first.icon, Icon::Question);
        ASSERT_EQ(first.buttons.size(), 2u);
        EXPECT_EQ(first.buttons[0].result, Button::Yes);
        EXPECT_EQ(first.buttons[1].result, Button::No);
        EXPECT_EQ(script.asked()[1].choices.size(), 3);
        EXPECT_EQ(script.unanswered(), 0);
    }
    EXPECT_TRUE(failures.messages.isEmpty()) << failures.messages.join('\n').toStdString();
}

TEST(ScriptedPrompter, AnUnscriptedQuestionFailsAndIsDismissed) {
    Failures failures;
    ScriptedPrompter script(failures.handler());
    // With nothing queued the question still gets an answer, its escape button, so the code that
    // asked can carry on; for OkCancel that is Cancel.
    EXPECT_EQ(messageBox(script, QStringLiteral("Error"), QStringLiteral("ERROR: disk full"),
                         ButtonSet::OkCancel),
              Button::Cancel);
    ASSERT_EQ(failures.messages.size(), 1);
    EXPECT_TRUE(failures.messages[0].contains(QStringLiteral("unscripted")));
    EXPECT_TRUE(failures.messages[0].contains(QStringLiteral("ERROR: disk full")))
        << "the failure must say what was asked";
    // A question that failed is recorded all the same.
    EXPECT_EQ(script.asked().size(), 1u);
}

TEST(ScriptedPrompter, AnUnscriptedQuestionEndsATestThatGaveNoHandler) {
    // The statement runs in a child process that must die, and its error output is matched against
    // the pattern. The question mark is escaped because the pattern is a regular expression.
    EXPECT_DEATH(
        {
            ScriptedPrompter script;
            messageBox(script, QStringLiteral("Pi-Vane"), QStringLiteral("Continue?"),
                       ButtonSet::YesNo);
        },
        "unscripted question.*Continue\\?");
}

TEST(ScriptedPrompter, AnswersThatDoNotFitTheQuestionFail) {
    // Each row breaks one rule against stationQuestion(): Retry is not among Ok and Cancel,
    // dialog-179 is not dialog-200, and entry 2 is one past the two stations, which are numbered 0
    // and 1.
    const struct {
        const char* what;
        std::function<void(ScriptedPrompter&)> script;
        const char* complaint;
    } cases[] = {
        {"button the question lacks", [](ScriptedPrompter& s) { s.answer(Button::Retry); },
         "not a button"},
        {"another question expected",
         [](ScriptedPrompter& s) { s.expect(QStringLiteral("dialog-179"), Button::Ok); },
         "expected question dialog-179"},
        {"entry past the list", [](ScriptedPrompter& s) { s.choose(2); }, "not in the list"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Failures failures;
        ScriptedPrompter script(failures.handler());
        c.script(script);
        const PromptAnswer answer = script.ask(stationQuestion());
        // Counted while the script is still alive, so this is the complaint made by ask() itself.
        ASSERT_EQ(failures.messages.size(), 1);
        EXPECT_TRUE(failures.messages[0].contains(QString::fromLatin1(c.complaint)))
            << failures.messages[0].toStdString();
        EXPECT_EQ(answer.button, Button::Cancel) << "a failed answer is the question's Escape";
    }
}

TEST(ScriptedPrompter, ExpectedQuestionsAndUntouchedFieldsAnswerAsShown) {
    Failures failures;
    {
        ScriptedPrompter script(failures.handler());
        // expect() also checks the question's id, while answer() takes whichever question comes
        // next. Neither sets a choice or a text, so the request's own selected and initialText
        // come back: -1 and "kept".
        script.expect(QStringLiteral("dialog-200"), Button::Ok).answer(Button::Ok);
        EXPECT_EQ(script.ask(stationQuestion()).choice, -1) << "no station picked stays -1";

        PromptRequest entry =
            messageRequest(QStringLiteral("Name"), QString(), ButtonSet::OkCancel);
        entry.kind = PromptKind::TextEntry;
        entry.initialText = QStringLiteral("kept");
        EXPECT_EQ(script.ask(entry).text, QStringLiteral("kept"));
    }
    EXPECT_TRUE(failures.messages.isEmpty()) << failures.messages.join('\n').toStdString();
}

TEST(ScriptedPrompter, AnswersNeverAskedForFail) {
    Failures failures;
    {
        ScriptedPrompter script(failures.handler());
        // Two answers are queued and one question is asked. It uses up Yes, and the answer for
        // dialog-176 is reported when the block ends, as a single message that names the id.
        script.answer(Button::Yes).expect(QStringLiteral("dialog-176"), Button::No);
        messageBox(script, QStringLiteral("Pi-Vane"), QStringLiteral("Restore?"), ButtonSet::YesNo);
    }
    ASSERT_EQ(failures.messages.size(), 1);
    EXPECT_TRUE(failures.messages[0].contains(QStringLiteral("dialog-176")));
}

TEST(MessageRequest, EscapeAndDefaultFollowTheButtonSet) {
    // A set with Cancel escapes to it, and a lone Ok is its own escape. YesNo and AbortRetryIgnore
    // have none, so nullopt is expected there.
    const struct {
        ButtonSet set;
        std::optional<Button> escape;
    } cases[] = {
        {ButtonSet::Ok, Button::Ok},
        {ButtonSet::OkCancel, Button::Cancel},
        {ButtonSet::YesNo, std::nullopt},
        {ButtonSet::YesNoCancel, Button::Cancel},
        {ButtonSet::RetryCancel, Button::Cancel},
        {ButtonSet::AbortRetryIgnore, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.set));
        const PromptRequest request =
            messageRequest(QStringLiteral("c"), QStringLiteral("t"), c.set);
        EXPECT_EQ(request.escapeButton, c.escape);
        // No default was passed, so it must be the first button of the set.
        EXPECT_EQ(request.defaultButton, request.buttons.front().result);
    }
    // No belongs to YesNo and is kept as the default; Retry, in the next check, does not belong,
    // so Yes takes its place.
    EXPECT_EQ(messageRequest({}, {}, ButtonSet::YesNo, Icon::None, Button::No).defaultButton,
              Button::No);
    EXPECT_EQ(messageRequest({}, {}, ButtonSet::YesNo, Icon::None, Button::Retry).defaultButton,
              Button::Yes)
        << "a default the box does not have falls back to its first button";
}

TEST(ScopedPrompter, InstallsAndRestores) {
    // The handlers do nothing because no question is asked here; only the address prompter()
    // returns matters. Both prompters are declared before the scopes that install them, so they
    // outlive them.
    ScriptedPrompter outer([](const QString&) {});
    ScriptedPrompter inner([](const QString&) {});
    ScopedPrompter first(outer);
    {
        ScopedPrompter second(inner);
        EXPECT_EQ(&prompter(), &inner);
    }
    // The inner scope has ended and must have put back the prompter it found, not cleared it.
    EXPECT_EQ(&prompter(), &outer);
}

} // namespace
