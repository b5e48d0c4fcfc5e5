/*
 * Sends mouse, focus and enable changes to a hover button and checks its state queries, the frame
 * it shows, its hold on the mouse and the command signal it emits. The fixture builds a fresh
 * window with two buttons for each test and gives the focus to the other button, so the tested one
 * starts unfocused. Focus works only in an active window, which is why the setup waits for
 * activation first. Tests aim with inside() and outside(), both in the tested button's
 * coordinates, and serve the event loop after moving the focus.
 */
#include "sync/session/ui/HoverBitmapButton.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Two hover buttons in a shown, active window, so focus moves as it would on a
// desktop. The first one has the focus at the start.
class HoverButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_window = std::make_unique<QDialog>();
        auto* layout = new QHBoxLayout(m_window.get());
        m_other = new CHoverBitmapButton(QStringLiteral("&Other"), 2, m_window.get());
        m_button = new CHoverBitmapButton(QStringLiteral("&Stop"), 1036, m_window.get());
        layout->addWidget(m_other);
        layout->addWidget(m_button);
        m_window->show();
        QApplication::setActiveWindow(m_window.get());
        // Without an active window setFocus would only note the wish, and hasFocus() would stay
        // false in every test.
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
        m_other->setFocus();
        QApplication::processEvents();
        ASSERT_TRUE(m_other->hasFocus());
    }

    QPoint inside() const { return m_button->rect().center(); }
    // Over the other button: in the window, off this one.
    QPoint outside() const {
        // The other button's geometry is relative to the window, while QTest expects points
        // relative to the widget it is given, hence the mapping. The result lies outside
        // m_button's rect().
        return m_button->mapFrom(m_window.get(), m_other->geometry().center());
    }

    // Owns both buttons as their parent, so the raw pointers below are valid only as long as this
    // window.
    std::unique_ptr<QDialog> m_window;
    CHoverBitmapButton* m_other = nullptr;
    CHoverBitmapButton* m_button = nullptr;
};

TEST_F(HoverButtonTest, APressOnAnUnfocusedButtonOnlyFocusesItAndTheReleaseSendsTheCommand) {
    QSignalSpy commands(m_button, &CHoverBitmapButton::command);
    QSignalSpy clicks(m_button, &QAbstractButton::clicked);

    QTest::mousePress(m_button, Qt::LeftButton, Qt::NoModifier, inside());
    EXPECT_TRUE(m_button->hasFocus());
    EXPECT_TRUE(m_button->IsPressed());
    // The sunken frame and IsPressed() are kept apart from Qt's own isDown(), which stays false on
    // this focusing press.
    EXPECT_EQ(m_button->FrameShown(), CHoverBitmapButton::kFrameSunken);
    EXPECT_FALSE(m_button->isDown()) << "the press must do nothing beyond focusing";
    EXPECT_EQ(commands.count(), 0);

    QTest::mouseRelease(m_button, Qt::LeftButton, Qt::NoModifier, inside());
    ASSERT_EQ(commands.count(), 1);
    // The signal carries the number given to the constructor in SetUp.
    EXPECT_EQ(commands.at(0).at(0).toInt(), 1036);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_FALSE(m_button->IsPressed());
    // Raised and not flat, because the button keeps the focus it got from the press.
    EXPECT_EQ(m_button->FrameShown(), CHoverBitmapButton::kFrameRaised);
}

TEST_F(HoverButtonTest, AReleaseOutsideTheButtonStillSendsTheCommand) {
    // With the focus already in place the press goes through to Qt, so isDown() is true here,
    // unlike in the test above.
    m_button->setFocus();
    QApplication::processEvents();
    QSignalSpy commands(m_button, &CHoverBitmapButton::command);

    QTest::mousePress(m_button, Qt::LeftButton, Qt::NoModifier, inside());
    EXPECT_TRUE(m_button->isDown());
    EXPECT_EQ(m_button->FrameShown(), CHoverBitmapButton::kFrameSunken);
    QTest::mouseMove(m_button, outside());
    QTest::mouseRelease(m_button, Qt::LeftButton, Qt::NoModifier, outside());

    // A plain QAbstractButton emits clicked only when the release falls inside it; this one must
    // send its command all the same.
    EXPECT_EQ(commands.count(), 1);
    EXPECT_FALSE(m_button->isDown());
}

TEST_F(HoverButtonTest, TheButtonHoldsTheMouseWhileHoveredAndLetsGoWhenThePointerLeaves) {
    QTest::mouseMove(m_button, inside());
    EXPECT_TRUE(m_button->IsTracking());
    EXPECT_TRUE(m_button->IsHover());
    EXPECT_EQ(m_button->FrameShown(), CHoverBitmapButton::kFrameRaised);
    // While it holds the grab, the button also receives moves beyond its edges, which is how it
    // can notice the pointer leaving.
    EXPECT_EQ(QWidget::mouseGrabber(), m_button);

    QTest::mouseMove(m_button, outside());
    EXPECT_FALSE(m_button->IsTracking());
    EXPECT_FALSE(m_button->IsHover());
    EXPECT_EQ(m_button->FrameShown(), CHoverBitmapButton::kFrameFlat);
    // A grab left behind would keep mouse events from the rest of the window.
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

TEST_F(HoverButtonTest, FocusRaisesTheFrameAndLosingItFlattensIt) {
    // No mouse event is sent in this test, so the frame changes come from the focus alone.
    m_button->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(m_button->IsFocused());
    EXPECT_EQ(m_button->FrameShown(), CHoverBitmapButton::kFrameRaised);

    m_other->setFocus();
    QApplication::processEvents();
    EXPECT_FALSE(m_button->IsFocused());
    EXPECT_FALSE(m_button->IsHover());
    EXPECT_EQ(m_button->FrameShown(), CHoverBitmapButton::kFrameFlat);
}

TEST_F(HoverButtonTest, ADisabledButtonTakesNoFocusAndSendsNothingUntilEnabled) {
    QSignalSpy commands(m_button, &CHoverBitmapButton::command);
    m_button->setEnabled(false);
    EXPECT_TRUE(m_button->IsDisabledState());
    QTest::mouseClick(m_button, Qt::LeftButton, Qt::NoModifier, inside());
    // setFocus() is tried as well as the click, since either one could have moved the focus.
    m_button->setFocus();
    QApplication::processEvents();
    EXPECT_FALSE(m_button->hasFocus());
    EXPECT_EQ(commands.count(), 0);

    m_button->setEnabled(true);
    EXPECT_FALSE(m_button->IsDisabledState());
    QTest::mouseClick(m_button, Qt::LeftButton, Qt::NoModifier, inside());
    // The spy has been counting since the start of the test, so 1 means that only the click after
    // enabling got through.
    EXPECT_EQ(commands.count(), 1);
}

// The owner-drawn face: flat, raised and sunken frames differ, and a disabled
// caption is drawn embossed (two colours), not in the enabled text colour.
TEST_F(HoverButtonTest, AnOwnerDrawnButtonPaintsItsFrameAndAnEmbossedCaptionWhenDisabled) {
    m_button->SetOwnerDraw(true);
    m_button->resize(80, 26);
    // Takes the focus away before the first grab, so that picture shows the flat frame and the
    // second one the raised frame.
    m_other->setFocus();
    QApplication::processEvents();
    const QImage flat = m_button->grab().toImage();
    m_button->setFocus();
    QApplication::processEvents();
    const QImage raised = m_button->grab().toImage();
    EXPECT_NE(flat.pixelColor(0, 0), raised.pixelColor(0, 0)) << "no raised frame drawn";
    // The top left corner of a raised frame is its lit edge, drawn in the Light colour.
    EXPECT_EQ(raised.pixelColor(0, 0), m_button->palette().color(QPalette::Light));

    m_button->setEnabled(false);
    const QImage disabled = m_button->grab().toImage();
    // The Active group gives the colour an enabled caption would have; no pixel of the disabled
    // button may show it.
    const QColor text = m_button->palette().color(QPalette::Active, QPalette::WindowText);
    const QColor shadow = m_button->palette().color(QPalette::Disabled, QPalette::Dark);
    bool sawShadowText = false;
    for (int y = 0; y < disabled.height(); ++y)
        for (int x = 0; x < disabled.width(); ++x) {
            EXPECT_NE(disabled.pixelColor(x, y), text)
                << "enabled text colour at " << x << "," << y;
            // Skips the first three columns and rows, so frame pixels along those edges are not
            // taken for the caption.
            if (x > 2 && y > 2 && disabled.pixelColor(x, y) == shadow)
                sawShadowText = true;
            // Stops at the first bad pixel; an 80 by 26 button could otherwise report up to 2080
            // failures.
            if (HasFailure())
                return;
        }
    EXPECT_TRUE(sawShadowText);
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Set before QApplication is constructed, since that is when the platform plugin is chosen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
