/*
 * Drives QtPrompter's real dialogs from inside and checks that what a PromptRequest holds reaches
 * the widgets, and that what is done to them comes back in the PromptAnswer. Each test builds a
 * request and hands it to askAndDo with the steps a user would take, ending in a click or key that
 * closes the dialog. Because ask() blocks, the steps run from a timer inside its event loop, and
 * the answer is checked after it returns. Widgets are found by type, by the object name
 * promptText, or by the promptResult property.
 */
#include "platform/ui/QtPrompter.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using namespace platform::ui;

namespace {

// Finds a button by the result it returns, not by its label, because a request may give a button
// any label. Null when the dialog has no such button.
QPushButton* buttonFor(QWidget* dialog, Button result) {
    for (auto* button : dialog->findChildren<QPushButton*>())
        if (button->property("promptResult").toInt() == static_cast<int>(result))
            return button;
    return nullptr;
}

// Runs the steps on the dialog once it is up, while ask() waits in it.
PromptAnswer askAndDo(const PromptRequest& request, std::function<void(QDialog*)> steps) {
    // The timer must be set before ask() is called: that call returns only after the dialog
    // closes, so nothing placed after it could operate the dialog. With a zero delay it fires as
    // soon as the dialog's event loop runs.
    QTimer::singleShot(0, [steps] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "no dialog came up";
            return;
        }
        // The dialog can still be looked at after the steps have closed it, since ask() cannot
        // return before this callback does.
        steps(dialog);
        // Steps that stopped half-way must not leave the test waiting for ever.
        if (dialog->isVisible()) {
            ADD_FAILURE() << "the dialog is still open";
            // done() ends even a question that has no escape button, which would ignore a plain
            // reject().
            dialog->done(QDialog::Rejected);
        }
    });
    QtPrompter prompter;
    return prompter.ask(request);
}

void pressEscape(QWidget* dialog) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent delivers the key before it returns, so the caller can check the dialog's state on
    // the next line. The event stays owned by this function.
    QApplication::sendEvent(dialog, &press);
}

TEST(QtPrompter, ShowsTheRequestAndReturnsTheButtonPressed) {
    const PromptRequest request = messageRequest(
        QStringLiteral("Pi-Vane"), QStringLiteral("Do you want to stop current session?"),
        ButtonSet::YesNo, Icon::Question);
    const PromptAnswer answer = askAndDo(request, [](QDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Pi-Vane"));
        EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("promptText"))->text(),
                  QStringLiteral("Do you want to stop current session?"));
        // No default was asked for, so the set's first button, Yes, has it. The test then presses
        // No, so that an answer which merely echoed the default would not pass.
        EXPECT_TRUE(buttonFor(dialog, Button::Yes)->isDefault());
        buttonFor(dialog, Button::No)->click();
    });
    EXPECT_EQ(answer.button, Button::No);
}

// A short question under a long caption: the box is wide enough for the
// whole caption in its title bar.
TEST(QtPrompter, TheBoxIsAsWideAsItsCaptionNeeds) {
    PromptRequest request =
        messageRequest(QStringLiteral("Desktop Application Installation"), QStringLiteral("Name:"),
                       ButtonSet::OkCancel, Icon::None);
    askAndDo(request, [&request](QDialog* dialog) {
        // Measured in bold, which normally runs wider than the dialog's own font, with 100 pixels
        // more for the rest of the title bar. The text "Name:" is far too short to give the box
        // that width by itself.
        QFont bold = dialog->font();
        bold.setBold(true);
        EXPECT_GT(dialog->width(), QFontMetrics(bold).horizontalAdvance(request.caption) + 100);
        buttonFor(dialog, Button::Ok)->click();
    });
}

// The request is built by hand and leaves escapeButton unset, which is what makes the question
// impossible to dismiss.
TEST(QtPrompter, EscapeDoesNothingWhenTheRequestSaysSo) {
    PromptRequest request;
    request.caption = QStringLiteral("Pi-Vane");
    request.text = QStringLiteral("Restore previous data?");
    request.buttons = {{Button::Yes, QString()}, {Button::No, QString()}};
    const PromptAnswer answer = askAndDo(request, [](QDialog* dialog) {
        pressEscape(dialog);
        dialog->close();
        EXPECT_TRUE(dialog->isVisible()) << "neither Escape nor the close box may end it";
        // Only a button can end this question, so the steps must press one or askAndDo reports the
        // dialog as still open.
        buttonFor(dialog, Button::Yes)->click();
    });
    EXPECT_EQ(answer.button, Button::Yes);
}

TEST(QtPrompter, EscapeGivesTheEscapeButtonWhateverItsLabel) {
    // Buttons whose labels say the opposite of what they return.
    PromptRequest request;
    request.caption = QStringLiteral("Pi-Vane");
    request.text = QStringLiteral("Synchronize voice data later?");
    request.buttons = {{Button::Ok, QStringLiteral("No")}, {Button::Cancel, QStringLiteral("Yes")}};
    // Cancel, here labelled "Yes", is both default and escape button. The answer must be
    // Button::Cancel, the result, whatever the label reads.
    request.defaultButton = Button::Cancel;
    request.escapeButton = Button::Cancel;
    const PromptAnswer answer = askAndDo(request, [](QDialog* dialog) {
        EXPECT_EQ(buttonFor(dialog, Button::Cancel)->text(), QStringLiteral("Yes"));
        pressEscape(dialog);
    });
    EXPECT_EQ(answer.button, Button::Cancel);
}

TEST(QtPrompter, ReturnsTheChosenEntryAndTheEnteredText) {
    PromptRequest choice = messageRequest(QStringLiteral("Pi-Vane"),
                                          QStringLiteral("Select a port"), ButtonSet::OkCancel);
    // Changing the kind turns a plain message request into a list, while its buttons and escape
    // button stay as messageRequest set them.
    choice.kind = PromptKind::Choice;
    choice.choices = {QStringLiteral("COM1"), QStringLiteral("COM2"), QStringLiteral("COM4")};
    choice.selected = 0;
    const PromptAnswer chosen = askAndDo(choice, [](QDialog* dialog) {
        auto* list = dialog->findChild<QListWidget*>();
        // A failed ASSERT leaves only this lambda, not the test. The dialog is then still open,
        // and askAndDo closes it and records a second failure.
        ASSERT_EQ(list->currentRow(), 0);
        list->setCurrentRow(2);
        buttonFor(dialog, Button::Ok)->click();
    });
    EXPECT_EQ(chosen.button, Button::Ok);
    // Choices count from 0: row 2 of COM1, COM2, COM4 is COM4.
    EXPECT_EQ(chosen.choice, 2);

    // The same choice as radio buttons; the first is checked as asked.
    choice.radioChoices = true;
    const PromptAnswer radio = askAndDo(choice, [](QDialog* dialog) {
        // The radio buttons are taken in the order of the choices, so index 1 is COM2 and the
        // answer's choice is 1.
        const QList<QRadioButton*> radios = dialog->findChildren<QRadioButton*>();
        ASSERT_EQ(radios.size(), 3);
        EXPECT_EQ(dialog->findChild<QListWidget*>(), nullptr);
        EXPECT_TRUE(radios.at(0)->isChecked());
        radios.at(1)->setChecked(true);
        buttonFor(dialog, Button::Ok)->click();
    });
    EXPECT_EQ(radio.choice, 1);

    // A one-line question is not wrapped: the box is as wide as the line.
    const QString question = QStringLiteral("Are you sure to remove all the records in Archive?");
    askAndDo(messageRequest(QStringLiteral("Empty Archive"), question, ButtonSet::YesNo),
             [&question](QDialog* dialog) {
                 auto* text = dialog->findChild<QLabel*>(QStringLiteral("promptText"));
                 ASSERT_NE(text, nullptr);
                 // The label has to be at least as wide as the whole question set on one line in
                 // the label's own font; a wrapped label could be narrower.
                 EXPECT_GE(text->width(), text->fontMetrics().horizontalAdvance(question));
                 buttonFor(dialog, Button::Yes)->click();
             });

    PromptRequest entry =
        messageRequest(QStringLiteral("User"), QStringLiteral("Name"), ButtonSet::OkCancel);
    entry.kind = PromptKind::TextEntry;
    entry.initialText = QStringLiteral("Jane");
    const PromptAnswer entered = askAndDo(entry, [](QDialog* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>();
        EXPECT_EQ(edit->text(), QStringLiteral("Jane"));
        // Typing goes into the line at once and replaces what it holds.
        EXPECT_EQ(dialog->focusWidget(), edit);
        EXPECT_EQ(edit->selectedText(), QStringLiteral("Jane"));
        edit->setText(QStringLiteral("Jane Doe"));
        buttonFor(dialog, Button::Ok)->click();
    });
    EXPECT_EQ(entered.text, QStringLiteral("Jane Doe"));

    // The same request is asked again with a limit, so the initial "Jane", at four characters,
    // still fits.
    entry.maxLength = 5;
    const PromptAnswer limited = askAndDo(entry, [](QDialog* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>();
        EXPECT_EQ(edit->maxLength(), 5);
        // QLineEdit cuts text set by code to its maximum length as well: the eight characters of
        // "Jane Doe" become the five of "Jane ".
        edit->setText(QStringLiteral("Jane Doe"));
        buttonFor(dialog, Button::Ok)->click();
    });
    // The space at the end is the fifth character and must survive, so the entered text is
    // returned untrimmed.
    EXPECT_EQ(limited.text, QStringLiteral("Jane "));
}

} // namespace

// The platform is chosen while QApplication is constructed, so the variable has to be set before
// that. A value already in the environment wins, which lets the tests run on a real display.
int main(int argc, char** argv) {
    // The build lists the tests by running this program, where no display may exist.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
