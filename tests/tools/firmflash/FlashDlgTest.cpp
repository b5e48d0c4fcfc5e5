// The main dialog: Enter and Escape go through Abort's question.

#include "tools/firmflash/ui/FlashDlg.h"

#include "FlashFixture.h"

#include <QApplication>
#include <QProgressBar>
#include <QTest>

using firmflash::PayloadId;
using Outcome = firmflash::FlashSession::Outcome;
using platform::ui::Button;
using namespace flashtest;
using namespace std::chrono_literals;

namespace {

// Sends real key presses to CFlashDlg while a scripted prompter answers its message boxes. One
// test presses keys on a dialog whose transfer was never begun; the other runs a whole update
// against the simulated handheld and presses Escape on the way. Answers have to be queued before
// the step that asks for them.
class FlashDlgTest : public FlashFixture {
protected:
    platform::ui::ScriptedPrompter m_prompter{
        [](const QString& m) { ADD_FAILURE() << m.toStdString(); }};
    GivenPayloads m_payloads;
};

TEST_F(FlashDlgTest, EscapeAndEnterAskBeforeTheTransferToo) {
    CFlashDlg dialog(m_prompter, m_payloads);
    dialog.show();
    // Used in order: No keeps the dialog open after Escape, Yes lets Return close it.
    m_prompter.answer(Button::No).answer(Button::Yes);

    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(m_prompter.asked().size(), 1u);
    EXPECT_EQ(m_prompter.asked()[0].text, QStringLiteral("Abort the update?"));
    EXPECT_EQ(m_prompter.asked()[0].caption, QStringLiteral("Abort"));

    // Yes before the transfer has started ends at once.
    QTest::keyClick(&dialog, Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.session().outcome(), Outcome::Aborted);
}

TEST_F(FlashDlgTest, EscapeMidTransferAnsweredNoGoesOn) {
    m_payloads.bytes[PayloadId::Loader] = patterned(4000, 3);
    m_payloads.bytes[PayloadId::Image] = patterned(3072 * 6, 4);
    startHandheld(m_payloads.bytes[PayloadId::Loader], m_payloads.bytes[PayloadId::Image]);
    firmflash::FlashTimings timings;
    timings.loaderPause = 20ms;
    CFlashDlg dialog(m_prompter, m_payloads, timings);
    dialog.session().port().SetLinePacing(false);
    // Ok confirms the start, No answers the Abort question, and the last Ok closes the completion
    // message.
    m_prompter.answer(Button::Ok).answer(Button::No).answer(Button::Ok);

    auto* bar = dialog.findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    bool escaped = false;
    QObject::connect(bar, &QProgressBar::valueChanged, &dialog, [&](int value) {
        // The script holds one answer for Escape, so it is pressed once; the flag is set first in
        // case handling the key moves the bar again.
        if (value > 0 && !escaped) {
            escaped = true;
            QTest::keyClick(&dialog, Qt::Key_Escape);
        }
    });
    ASSERT_TRUE(dialog.Begin());
    // Has to come before the pumping, which stops as soon as the dialog is not visible.
    dialog.show();
    EXPECT_TRUE(pumpUntil([&] { return !dialog.isVisible(); }));

    EXPECT_TRUE(escaped);
    EXPECT_EQ(dialog.session().outcome(), Outcome::Completed);
    EXPECT_TRUE(m_handheld->report().exact(4000, 3072 * 6));
    EXPECT_EQ(version(), QStringLiteral("2.0"));
    ASSERT_EQ(m_prompter.asked().size(), 3u);
    EXPECT_EQ(m_prompter.asked()[1].text, QStringLiteral("Abort the update?"));
}

} // namespace

int main(int argc, char** argv) {
    // Widgets need a QApplication; a QCoreApplication would not do.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
