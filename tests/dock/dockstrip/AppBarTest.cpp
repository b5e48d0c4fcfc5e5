// The toolbar's states and the rectangles they give on screens of several
// sizes, its WIN.INI section, the drag that re-docks it, auto-hide and the
// desktop's notifications.

#include "AppBarFakes.h"
#include "dock/dockstrip/AppBarIni.h"
#include "dock/dockstrip/ButtonLayout.h"

using namespace dockstrip;
using namespace dockstrip::testing;
namespace settings = platform::settings;

namespace {

const QSize kClient(126, 37);
const int kThickness = 39; // the Close button's 34 pixels and 5

int sixPerCharacter(const QString& text) {
    return 6 * static_cast<int>(text.size());
}

class AppBarTest : public ::testing::Test {
protected:
    void make(int width, int height) {
        m_bar = std::make_unique<AppBar>(m_host, m_shell, screenOf(width, height));
    }
    // Start-up as the launch bar runs it: the toolbar from WIN.INI, then the
    // buttons laid out for the edge, which the toolbar then takes. A bar that
    // never saved an edge saves `edge` first (a first start is a case of its
    // own).
    void startAndLayOut(int width, int height, Edge edge, int programs = 6) {
        if (!AppBarIni::read().stateSaved)
            writeIni("State", QString::number(static_cast<int>(edge)));
        make(width, height);
        m_bar->start(kClient, QMargins());
        layOut(edge, programs);
    }
    void layOut(Edge edge, int programs = 6) {
        ButtonLayout::Input in;
        in.edge = edge;
        in.screenWidth = m_bar->metrics().screen.width();
        in.window = m_host.rect;
        in.userName = QStringLiteral("Ann");
        in.programCount = programs;
        const ButtonLayout::Result result = ButtonLayout().layout(in, sixPerCharacter);
        ButtonLayout::apply(*m_bar, edge, result);
    }
    static void writeIni(const QString& key, const QString& value) {
        settings::writeProfileString(AppBarIni::kSection, key, value);
    }

    SettingsFolder m_settings;
    FakeHost m_host;
    FakeShell m_shell;
    std::unique_ptr<AppBar> m_bar;
};

TEST_F(AppBarTest, EachStateOnEachScreenGivesItsRectangleAndReservation) {
    enum class Mode { Floating, Top, Bottom, TopAutoHidden, BottomAutoHidden, TopAutoShown };
    const struct {
        int width, height;
        Mode mode;
        QRect window;
        Edge reservedEdge;
        QRect reserved;
    } cases[] = {
        // Floating: at half the screen's width, as wide as the buttons that
        // fit (two, three, all six programs) with the cycle buttons when
        // some program has none.
        {640, 480, Mode::Floating, {320, 0, 294, 37}, Edge::Floating, {}},
        {800, 600, Mode::Floating, {400, 0, 337, 37}, Edge::Floating, {}},
        {1024, 768, Mode::Floating, {512, 0, 380, 37}, Edge::Floating, {}},
        {1920, 1080, Mode::Floating, {960, 0, 380, 37}, Edge::Floating, {}},
        // Docked: a strip across the screen, reserved.
        {640, 480, Mode::Top, {0, 0, 640, kThickness}, Edge::Top, {0, 0, 640, kThickness}},
        {800, 600, Mode::Top, {0, 0, 800, kThickness}, Edge::Top, {0, 0, 800, kThickness}},
        {1024,
         768,
         Mode::Bottom,
         {0, 729, 1024, kThickness},
         Edge::Bottom,
         {0, 729, 1024, kThickness}},
        {1920,
         1080,
         Mode::Bottom,
         {0, 1041, 1920, kThickness},
         Edge::Bottom,
         {0, 1041, 1920, kThickness}},
        // Auto-hidden: nothing reserved; slid away but for two pixels.
        {640, 480, Mode::TopAutoHidden, {0, 2 - kThickness, 640, kThickness}, Edge::Floating, {}},
        {1024, 768, Mode::TopAutoShown, {0, 0, 1024, kThickness}, Edge::Floating, {}},
        {800, 600, Mode::BottomAutoHidden, {0, 598, 800, kThickness}, Edge::Floating, {}},
        {1920, 1080, Mode::BottomAutoHidden, {0, 1078, 1920, kThickness}, Edge::Floating, {}},
    };
    for (const auto& c : cases) {
        const Edge edge =
            c.mode == Mode::Floating ? Edge::Floating
            : c.mode == Mode::Top || c.mode == Mode::TopAutoHidden || c.mode == Mode::TopAutoShown
                ? Edge::Top
                : Edge::Bottom;
        m_shell = FakeShell();
        startAndLayOut(c.width, c.height, edge);
        if (c.mode == Mode::TopAutoHidden || c.mode == Mode::BottomAutoHidden ||
            c.mode == Mode::TopAutoShown) {
            m_bar->toggleAutoHide();
            if (c.mode != Mode::TopAutoShown)
                m_bar->deactivated();
        }
        SCOPED_TRACE(::testing::Message()
                     << c.width << "x" << c.height << " mode " << static_cast<int>(c.mode));
        EXPECT_EQ(m_bar->edge(), edge);
        EXPECT_EQ(m_host.rect, c.window);
        EXPECT_EQ(m_shell.reservedEdge, c.reservedEdge);
        EXPECT_EQ(m_shell.reserved, c.reserved);
        EXPECT_EQ(m_host.framed, edge == Edge::Floating);
        EXPECT_EQ(m_host.stacking, Stacking::Above);
    }
}

// Floating over the other windows, the always-on-top bar hid their title
// bars and toolbars: a first start docks at the top and reserves the strip,
// and what is saved at exit brings it back there.
TEST_F(AppBarTest, AFirstStartDocksAtTheTopWhereTheDesktopDocks) {
    make(1024, 768);
    m_bar->start(kClient, QMargins());
    layOut(m_bar->currentEdge());
    m_bar->placeClearOfOthers();
    EXPECT_EQ(m_bar->edge(), Edge::Top);
    EXPECT_EQ(m_bar->wantedEdge(), Edge::Top);
    EXPECT_EQ(m_host.rect, QRect(0, 0, 1024, kThickness));
    EXPECT_EQ(m_shell.reservedEdge, Edge::Top);
    EXPECT_EQ(m_shell.reserved, QRect(0, 0, 1024, kThickness));
    EXPECT_EQ(m_host.stacking, Stacking::Above);
    ASSERT_TRUE(
        AppBarIni::write(m_host.rect, m_bar->wantedEdge(), false, m_bar->state().alwaysOnTop));
    EXPECT_EQ(AppBarIni::read().state, 1);
}

// Where nothing docks, a first start floats where it covers none of the
// other windows the desktop tells of, once; a bar with a saved place stays
// where it was.
TEST_F(AppBarTest, AFirstStartWhereNothingDocksFloatsClearOfTheOtherWindows) {
    const struct {
        const char* what;
        std::vector<QRect> others;
        bool saved; // the bar saved floating before
        QPoint at;
    } cases[] = {
        {"nothing else", {}, false, {512, 0}},
        {"a window at the top right", {{400, 0, 624, 300}}, false, {512, 300}},
        {"two windows leave the bottom right",
         {{0, 0, 1024, 384}, {0, 384, 600, 384}},
         false,
         {600, 384}},
        // Nothing is free: the bottom right corner, where windows keep the
        // fewest controls.
        {"a maximised window", {{0, 0, 1024, 768}}, false, {1024 - 380, 768 - 37}},
        {"a saved place", {{400, 0, 624, 300}}, true, {512, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SettingsFolder fresh;
        if (c.saved)
            writeIni("State", "-2");
        m_shell = FakeShell();
        m_shell.dockable = false;
        m_shell.others = c.others;
        make(1024, 768);
        m_bar->start(kClient, QMargins());
        layOut(m_bar->currentEdge());
        m_bar->placeClearOfOthers();
        EXPECT_EQ(m_bar->edge(), Edge::Floating);
        EXPECT_EQ(m_host.rect, QRect(c.at, QSize(380, 37)));
        EXPECT_EQ(m_bar->state().floatRect.topLeft(), c.at);
        // Only at the first show: windows that come later are the user's.
        m_shell.others = {{0, 0, 1024, 768}};
        m_bar->placeClearOfOthers();
        EXPECT_EQ(m_host.rect.topLeft(), c.at);
    }
}

TEST(AppBarFreePlace, ThePlaceNearestThePreferredOneThatCoversNoWindow) {
    const QRect screen(0, 0, 800, 600);
    const QSize bar(300, 40);
    const struct {
        std::vector<QRect> others;
        QPoint preferred;
        QPoint at;
    } cases[] = {
        {{}, {400, 0}, {400, 0}},
        // Pushed back onto the screen.
        {{}, {700, 0}, {500, 0}},
        {{{300, 0, 500, 200}}, {400, 0}, {400, 200}},
        {{{300, 0, 500, 600}}, {400, 0}, {0, 0}},
        {{{0, 0, 800, 100}}, {400, 0}, {400, 100}},
        // A window partly off the screen still counts where it shows.
        {{{-100, -100, 1000, 400}}, {400, 0}, {400, 300}},
        {{{0, 0, 800, 600}}, {400, 0}, {500, 560}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AppBar::freePlace(screen, bar, c.preferred, c.others), c.at)
            << c.preferred.x() << "," << c.preferred.y();
    }
    // A screen smaller than the bar: its top left corner.
    EXPECT_EQ(AppBar::freePlace(QRect(0, 0, 200, 30), bar, {0, 0}, {}), QPoint(0, 0));
}

TEST_F(AppBarTest, ADockedBarLeavesWhatOtherBarsReserveAndSlidesOutWhenThePointerComes) {
    m_shell.othersReserve = QMargins(0, 24, 0, 0);
    startAndLayOut(1024, 768, Edge::Top);
    EXPECT_EQ(m_host.rect, QRect(0, 24, 1024, kThickness));
    EXPECT_EQ(m_shell.reserved, QRect(0, 24, 1024, kThickness));

    // Auto-hidden, the bar lies over the other bar at the very edge.
    m_bar->toggleAutoHide();
    m_bar->deactivated();
    EXPECT_EQ(m_host.rect, QRect(0, 2 - kThickness, 1024, kThickness));
    EXPECT_FALSE(m_bar->shown());
    m_bar->pointerOver();
    EXPECT_EQ(m_host.rect, QRect(0, 0, 1024, kThickness));
    EXPECT_TRUE(m_bar->shown());
    // The timer hides it only once the pointer is clearly away.
    m_bar->autoHideTick(QPoint(500, kThickness + 7), false);
    EXPECT_TRUE(m_bar->shown());
    m_bar->autoHideTick(QPoint(500, 300), true);
    EXPECT_TRUE(m_bar->shown());
    m_bar->autoHideTick(QPoint(500, 300), false);
    EXPECT_FALSE(m_bar->shown());
    // Off again: the strip is reserved once more.
    m_bar->toggleAutoHide();
    EXPECT_EQ(m_shell.reserved, QRect(0, 24, 1024, kThickness));
}

TEST_F(AppBarTest, WithoutADesktopThatDocksTheBarFloatsAndSaysSoOnce) {
    m_shell.dockable = false;
    startAndLayOut(1024, 768, Edge::Top);
    EXPECT_EQ(m_bar->edge(), Edge::Floating);
    EXPECT_EQ(m_host.rect.topLeft(), QPoint(512, 0));
    layOut(Edge::Bottom);
    EXPECT_EQ(m_bar->edge(), Edge::Floating);
    EXPECT_EQ(m_shell.reservedEdge, Edge::Floating);
    EXPECT_EQ(m_host.notices.size(), 1);
}

TEST_F(AppBarTest, WhereNothingDocksADragKeepsTheFloatingShapeAndOnlyTheUserChangesTheEdge) {
    writeIni("State", "1");
    m_shell.dockable = false;
    make(1024, 768);
    m_bar->start(kClient, QMargins());
    layOut(m_bar->currentEdge());
    EXPECT_EQ(m_bar->edge(), Edge::Floating);
    EXPECT_EQ(m_bar->wantedEdge(), Edge::Top) << "the saved edge is kept for a desktop that docks";

    const struct {
        QPoint letGo;
        bool ctrl;
        Edge wanted;
    } drags[] = {
        {{500, 300}, false, Edge::Top},     // moved inside the screen: the edge stays
        {{500, 765}, false, Edge::Bottom},  // let go at an edge: the user's choice
        {{500, 300}, false, Edge::Bottom},  // moved again
        {{500, 300}, true, Edge::Floating}, // Ctrl: floating is asked for
        {{500, 3}, false, Edge::Top},
    };
    for (const auto& d : drags) {
        SCOPED_TRACE(::testing::Message() << d.letGo.x() << "," << d.letGo.y() << " " << d.ctrl);
        m_host.relayouts.clear();
        const QRect before = m_host.rect;
        m_bar->beginDrag();
        const QRect moved = m_bar->dragMoved(d.letGo, d.ctrl, before.translated(0, 20));
        // The bar stays the floating bar the user drags, framed, in its size.
        EXPECT_EQ(m_bar->currentEdge(), Edge::Floating);
        EXPECT_TRUE(m_host.framed);
        EXPECT_EQ(moved, before.translated(0, 20));
        m_host.rect = moved;
        EXPECT_EQ(m_bar->endDrag(), Edge::Floating);
        // The buttons are laid out for the floating bar it still is.
        EXPECT_EQ(m_host.relayouts, std::vector<Edge>{Edge::Floating});
        EXPECT_EQ(m_bar->edge(), Edge::Floating);
        EXPECT_EQ(m_bar->state().floatRect, moved);
        EXPECT_EQ(m_bar->wantedEdge(), d.wanted);
        EXPECT_EQ(m_shell.reservedEdge, Edge::Floating);
    }
}

TEST_F(AppBarTest, ADesktopThatGainsDockingDocksTheBarWhereTheUserWantsItAndLosingItFloatsIt) {
    writeIni("State", "3");
    m_shell.dockable = false;
    make(1024, 768);
    m_bar->start(kClient, QMargins());
    layOut(m_bar->currentEdge());
    ASSERT_EQ(m_bar->edge(), Edge::Floating);
    const QRect floating = m_host.rect;

    // Nothing changed: nothing happens.
    m_bar->desktopChanged();
    EXPECT_TRUE(m_host.relayouts.empty());

    m_shell.dockable = true;
    m_bar->desktopChanged();
    EXPECT_EQ(m_host.relayouts, std::vector<Edge>{Edge::Bottom});
    layOut(Edge::Bottom); // what the relayout does in the window
    EXPECT_EQ(m_bar->edge(), Edge::Bottom);
    EXPECT_EQ(m_shell.reserved, QRect(0, 768 - kThickness, 1024, kThickness));

    m_host.relayouts.clear();
    m_shell.dockable = false;
    m_bar->desktopChanged();
    EXPECT_EQ(m_host.relayouts, std::vector<Edge>{Edge::Floating});
    EXPECT_EQ(m_bar->edge(), Edge::Floating);
    EXPECT_EQ(m_shell.reservedEdge, Edge::Floating);
    EXPECT_EQ(m_host.rect.topLeft(), floating.topLeft());
    EXPECT_EQ(m_bar->wantedEdge(), Edge::Bottom);

    // A bar the user let float stays floating when docking comes.
    startAndLayOut(1024, 768, Edge::Floating);
    m_host.relayouts.clear();
    m_shell.dockable = true;
    m_bar->beginDrag();
    m_bar->dragMoved(QPoint(500, 300), true, m_host.rect);
    m_bar->endDrag();
    m_host.relayouts.clear();
    m_bar->desktopChanged();
    EXPECT_TRUE(m_host.relayouts.empty());
    EXPECT_EQ(m_bar->edge(), Edge::Floating);
}

TEST_F(AppBarTest, AFullScreenWindowTheDesktopReportsDropsAnAlwaysOnTopBarBelowIt) {
    const struct {
        bool alwaysOnTop;
        bool fullScreen;
        Stacking stacking;
    } cases[] = {
        {true, false, Stacking::Above},
        {true, true, Stacking::Below},
        {false, true, Stacking::Normal},
        {false, false, Stacking::Normal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.alwaysOnTop << c.fullScreen);
        m_shell.fullScreen = false;
        startAndLayOut(1024, 768, Edge::Top);
        if (!c.alwaysOnTop)
            m_bar->toggleAlwaysOnTop();
        m_shell.fullScreen = c.fullScreen;
        m_bar->desktopChanged();
        EXPECT_EQ(m_host.stacking, c.stacking);
        EXPECT_EQ(m_bar->fullScreenApp(), c.fullScreen);
        EXPECT_EQ(m_bar->edge(), Edge::Top);
    }
}

TEST_F(AppBarTest, AnEdgeWhoseAutoHidePlaceIsTakenDocksPlainlyAfterTellingTheUser) {
    m_shell.autoHideTakenBy = Edge::Bottom;
    startAndLayOut(800, 600, Edge::Bottom);
    m_bar->toggleAutoHide();
    EXPECT_EQ(m_host.refusals, 1);
    EXPECT_FALSE(m_bar->state().autoHide);
    EXPECT_EQ(m_shell.reserved, QRect(0, 600 - kThickness, 800, kThickness));
    // The top edge is free.
    layOut(Edge::Top);
    m_bar->toggleAutoHide();
    EXPECT_EQ(m_host.refusals, 1);
    EXPECT_EQ(m_shell.autoHideEdge, Edge::Top);
    layOut(Edge::Floating);
    EXPECT_FALSE(m_shell.autoHideEdge.has_value());
}

TEST_F(AppBarTest, TheSavedSectionPlacesTheBarAndAnEdgeTheModesDoNotAllowFloatsIt) {
    const struct {
        const char* state;
        Edge edge;
    } cases[] = {{"1", Edge::Top},      {"3", Edge::Bottom},     {"-2", Edge::Floating},
                 {"0", Edge::Floating}, {"2", Edge::Floating},   {"-1", Edge::Floating},
                 {"7", Edge::Floating}, {"abc", Edge::Floating}, {"", Edge::Floating}};
    writeIni("Position Left", "100");
    writeIni("Position Top", "200");
    writeIni("Position Right", "400");
    writeIni("Position Bottom", "237");
    for (const auto& c : cases) {
        writeIni("State", c.state);
        make(1024, 768);
        m_bar->start(kClient, QMargins());
        EXPECT_EQ(m_bar->edge(), c.edge) << c.state;
        EXPECT_EQ(m_bar->state().floatRect, QRect(100, 200, 300, 37)) << c.state;
        EXPECT_TRUE(m_bar->state().alwaysOnTop);
        EXPECT_FALSE(m_bar->state().autoHide);
    }
}

TEST_F(AppBarTest, ASavedRectangleThatIsIncompleteOrOffTheScreenGivesTheDefaultPlace) {
    const struct {
        const char* left;
        const char* right;
    } cases[] = {{nullptr, "400"}, {"1500", "1800"}, {"400", "100"}};
    for (const auto& c : cases) {
        SettingsFolder fresh;
        writeIni("State", "-2");
        if (c.left)
            writeIni("Position Left", c.left);
        writeIni("Position Top", "0");
        writeIni("Position Right", c.right);
        writeIni("Position Bottom", "40");
        make(1024, 768);
        m_bar->start(kClient, QMargins());
        EXPECT_EQ(m_host.rect, QRect(QPoint(512, 0), kClient)) << (c.left ? c.left : "-");
    }
}

TEST_F(AppBarTest, TheSectionWrittenAtExitPlacesTheBarAgain) {
    startAndLayOut(1024, 768, Edge::Bottom);
    ASSERT_TRUE(AppBarIni::write(m_host.rect, m_bar->edge(), false, true));
    const AppBarIni ini = AppBarIni::read();
    EXPECT_EQ(ini.rect(), QRect(0, 768 - kThickness, 1024, kThickness));
    EXPECT_EQ(ini.state, 3);
    EXPECT_EQ(ini.autoHide, 0);
    EXPECT_EQ(ini.alwaysOnTop, 1);
    make(1024, 768);
    m_bar->start(kClient, QMargins());
    EXPECT_EQ(m_bar->edge(), Edge::Bottom);
}

TEST_F(AppBarTest, ADragProposesEdgesByThePointerAndDocksWhereItEnds) {
    startAndLayOut(1024, 768, Edge::Floating);
    const QRect floating = m_host.rect;
    const QRect floatRect = m_bar->state().floatRect;
    m_bar->beginDrag();
    // Inside the work area (less a scroll bar's width on each side): floating.
    QRect rect = m_bar->dragMoved(QPoint(500, 300), false, floating.translated(10, 10));
    EXPECT_EQ(rect, floating.translated(10, 10));
    EXPECT_EQ(m_bar->currentEdge(), Edge::Floating);
    // Near the bottom edge: the bar proposes it and keeps the drag rectangle.
    rect = m_bar->dragMoved(QPoint(500, 760), false, floating.translated(0, 400));
    EXPECT_EQ(m_bar->currentEdge(), Edge::Bottom);
    EXPECT_EQ(rect, floating.translated(0, 400));
    EXPECT_FALSE(m_host.framed);
    // Near the left edge, but the launch bar docks only top or bottom.
    m_bar->dragMoved(QPoint(3, 700), false, rect);
    EXPECT_EQ(m_bar->currentEdge(), Edge::Bottom);
    m_bar->dragMoved(QPoint(3, 100), false, rect);
    EXPECT_EQ(m_bar->currentEdge(), Edge::Top);
    // With Ctrl held it floats wherever it is.
    m_bar->dragMoved(QPoint(3, 100), true, rect);
    EXPECT_EQ(m_bar->currentEdge(), Edge::Floating);
    m_bar->dragMoved(QPoint(500, 765), false, rect);

    m_host.rect = QRect(0, 600, 380, 37);
    EXPECT_EQ(m_bar->endDrag(), Edge::Bottom);
    EXPECT_FALSE(m_bar->dragging());
    EXPECT_EQ(m_host.relayouts, std::vector<Edge>{Edge::Bottom});
    EXPECT_EQ(m_bar->edge(), Edge::Bottom);
    EXPECT_EQ(m_shell.reservedEdge, Edge::Bottom);
    EXPECT_EQ(m_bar->state().floatRect, floatRect); // not where the drag let go
}

TEST_F(AppBarTest, DraggingADockedBarOutFloatsItAroundThePointer) {
    startAndLayOut(1024, 768, Edge::Floating);
    layOut(Edge::Top);
    m_bar->beginDrag();
    const QRect rect = m_bar->dragMoved(QPoint(300, 400), false, m_host.rect.translated(0, 380));
    // The floating size the last floating layout saved, right side 10 pixels
    // right of the pointer, top 10 pixels above it.
    EXPECT_EQ(rect, QRect(310 - 380, 390, 380, 16));
    EXPECT_TRUE(m_host.framed);

    // A saved width over half the screen is cut to half the screen.
    m_bar->setSavedPosition(QRect(0, 0, 900, 16));
    m_bar->dragMoved(QPoint(500, 10), false, rect); // proposes top again
    const QRect wide = m_bar->dragMoved(QPoint(600, 400), false, rect);
    EXPECT_EQ(wide, QRect(610 - 512, 390, 512, 16));

    m_host.rect = wide;
    EXPECT_EQ(m_bar->endDrag(), Edge::Floating);
    EXPECT_EQ(m_shell.reservedEdge, Edge::Floating);
    EXPECT_EQ(m_host.relayouts, std::vector<Edge>{Edge::Floating});
}

TEST_F(AppBarTest, OnlyTheInnerBorderOfADockedBarSizesItInStepsOfTheBar) {
    startAndLayOut(1024, 768, Edge::Top);
    EXPECT_TRUE(m_bar->mayResize(Side::Bottom));
    EXPECT_FALSE(m_bar->mayResize(Side::Top));
    EXPECT_FALSE(m_bar->mayResize(Side::Left));
    // The vertical increment is the client height and 3.
    EXPECT_EQ(m_bar->increments(), QSize(1, 40));
    EXPECT_EQ(m_bar->sizingRect(Side::Bottom, QRect(0, 0, 1024, 55), QMargins()),
              QRect(0, 0, 1024, 40));
    EXPECT_EQ(m_bar->sizingRect(Side::Bottom, QRect(0, 0, 1024, 61), QMargins()),
              QRect(0, 0, 1024, 80));
    EXPECT_EQ(m_bar->sizingRect(Side::Top, QRect(0, 100, 50, 61), QMargins(1, 1, 1, 1)),
              QRect(0, 119, 50, 42));
    // The end of the sizing drag keeps the new thickness until the next layout.
    m_bar->beginDrag();
    m_host.rect = QRect(0, 0, 1024, 80);
    m_bar->endDrag();
    EXPECT_EQ(m_bar->state().dockSize(Edge::Top), 80);

    layOut(Edge::Bottom);
    EXPECT_TRUE(m_bar->mayResize(Side::Top));
    EXPECT_FALSE(m_bar->mayResize(Side::Bottom));
}

TEST_F(AppBarTest, TheDesktopsNotificationsMoveTheBarInZOrderAndAutoHide) {
    startAndLayOut(1024, 768, Edge::Bottom);
    EXPECT_EQ(m_host.stacking, Stacking::Above);
    m_bar->fullScreenAppChanged(true);
    EXPECT_EQ(m_host.stacking, Stacking::Below);
    m_bar->fullScreenAppChanged(false);
    EXPECT_EQ(m_host.stacking, Stacking::Above);
    m_bar->toggleAlwaysOnTop();
    EXPECT_EQ(m_host.stacking, Stacking::Normal);

    // The taskbar's own auto-hide switched on: the bar follows and hides.
    m_bar->taskbarStateChanged(0x1, 0x1);
    EXPECT_TRUE(m_bar->state().autoHide);
    EXPECT_FALSE(m_bar->shown());
    EXPECT_EQ(m_host.rect, QRect(0, 766, 1024, kThickness));
    // Always on top is taken whenever its bit changed.
    m_bar->taskbarStateChanged(0x2, 0x3);
    EXPECT_TRUE(m_bar->state().alwaysOnTop);
    // A bit that did not change is not looked at.
    m_bar->taskbarStateChanged(0x0, 0x0);
    EXPECT_TRUE(m_bar->state().autoHide);
}

TEST(AppBarSlideTest, TheSlideMovesEveryMeasureByTheElapsedShareAndEndsOnTheTarget) {
    const QRect from(0, 0, 1024, 39);
    const QRect to(0, -37, 1024, 39);
    const struct {
        int ms;
        QRect rect;
    } cases[] = {{0, from},
                 {100, {0, -9, 1024, 39}},
                 {200, {0, -18, 1024, 39}},
                 {399, {0, -36, 1024, 39}},
                 {400, to},
                 {5000, to}};
    for (const auto& c : cases)
        EXPECT_EQ(AppBar::slideStep(from, to, c.ms), c.rect) << c.ms;
    EXPECT_EQ(AppBar::slideStep(QRect(10, 20, 100, 50), QRect(110, 0, 300, 10), 200),
              QRect(60, 10, 200, 30));
}

} // namespace
