// The bar's window on a desktop that cannot dock (offscreen here, as on
// Wayland or an X server without a window manager): dragged by its body to
// an edge, it stays a whole floating bar, and WIN.INI keeps the edge the
// user chose rather than the floating it was reduced to.

#include "dock/dockstrip/AppBarIni.h"
#include "dock/dockstrip/NoDockShell.h"
#include "tests/dock/dockstrip/AppBarFakes.h"
#include "tests/dock/dockstrip/LoneBar.h"
#include "tests/dock/dockstrip/WidgetApp.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScreen>
#include <gtest/gtest.h>

using namespace dockstrip;
using namespace dockstrip::testing;

namespace {

// A press on the bar's body, a move to `to` (screen coordinates) and the
// release there, as the window receives them.
void drag(QWidget& bar, const QPoint& to, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const QPoint grip(bar.width() - 8, bar.height() / 2);
    const QPoint from = bar.mapToGlobal(grip);
    QMouseEvent press(QEvent::MouseButtonPress, grip, from, Qt::LeftButton, Qt::LeftButton,
                      modifiers);
    QApplication::sendEvent(&bar, &press);
    for (const QPoint& at : {from + (to - from) / 2, to}) {
        QMouseEvent move(QEvent::MouseMove, bar.mapFromGlobal(at), at, Qt::NoButton, Qt::LeftButton,
                         modifiers);
        QApplication::sendEvent(&bar, &move);
    }
    QMouseEvent release(QEvent::MouseButtonRelease, bar.mapFromGlobal(to), to, Qt::LeftButton,
                        Qt::NoButton, modifiers);
    QApplication::sendEvent(&bar, &release);
    QCoreApplication::processEvents();
}

class BarWindowTest : public ::testing::Test {
protected:
    void SetUp() override { bartest::ensureWidgetApp(); }
    SettingsFolder m_settings;
};

TEST_F(BarWindowTest, WhereNothingDocksADragToAnEdgeLeavesAWholeFloatingBarAndTheChosenEdge) {
    AppBarIni::write(QRect(100, 0, 1124, 39), Edge::Top, false, true);
    bartest::LoneBar lone(12, QStringLiteral("Ann Lee"));
    lone.start(std::make_unique<NoDockShell>());
    AppBarWindow& bar = lone.window();
    bar.show();
    QCoreApplication::processEvents();
    const QRect screen = bar.screen()->geometry();
    ASSERT_EQ(bar.appBar()->edge(), Edge::Floating);
    ASSERT_TRUE(bar.savePlacement());
    EXPECT_EQ(AppBarIni::read().state, 1) << "a run that could not dock forgot the edge";

    const struct {
        QPoint to;
        Qt::KeyboardModifiers modifiers;
        int savedState;
    } drags[] = {
        {{screen.width() / 2, 1}, Qt::NoModifier, 1},                         // the top edge
        {{screen.width() / 2, screen.height() - 2}, Qt::NoModifier, 3},       // the bottom edge
        {{screen.width() / 2, screen.height() / 2}, Qt::NoModifier, 3},       // only moved
        {{screen.width() / 3, screen.height() / 2}, Qt::ControlModifier, -2}, // floating asked for
    };
    for (const auto& d : drags) {
        SCOPED_TRACE(::testing::Message() << d.to.x() << "," << d.to.y());
        drag(bar, d.to, d.modifiers);
        EXPECT_EQ(bar.appBar()->edge(), Edge::Floating);
        EXPECT_TRUE(lone.buttons().closeButton()->isVisibleTo(&bar));
        EXPECT_TRUE(lone.buttons().cycleRightButton()->isVisibleTo(&bar));
        EXPECT_EQ(lone.overlaps(), 0);
        EXPECT_EQ(lone.outside(screen), 0)
            << "a control is off the bar or the screen"
            << " bar " << bar.geometry().x() << "," << bar.geometry().y() << " "
            << bar.geometry().width() << "x" << bar.geometry().height() << " screen "
            << screen.width() << "x" << screen.height();
        ASSERT_TRUE(bar.savePlacement());
        EXPECT_EQ(AppBarIni::read().state, d.savedState);
    }
}

} // namespace
