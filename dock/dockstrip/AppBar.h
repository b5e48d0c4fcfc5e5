#pragma once
// The application desktop toolbar without its window: which edge the bar is
// docked on or whether it floats, the rectangles that follow for each state
// and screen, auto-hide and sliding, the drag that re-docks it, and what the
// desktop is told. The window (AppBarHost) and the desktop (DockShell) are
// reached through small interfaces, so the tests drive all of it without a
// display.

#include "dock/dockstrip/AppBarState.h"

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>
#include <vector>

namespace dockstrip {

class DockShell;

// What the toolbar asks of its window.
class AppBarHost {
public:
    virtual ~AppBarHost() = default;
    // The window's outer rectangle in screen coordinates.
    virtual QRect windowRect() const = 0;
    // Moves at once, without raising or activating.
    virtual void moveWindow(const QRect& rect) = 0;
    // Moves there with the slide animation (where the desktop animates at
    // all); ends exactly on `rect`.
    virtual void slideWindow(const QRect& rect) = 0;
    virtual void setStacking(Stacking stacking) = 0;
    // The caption and system menu come with floating and go when docked.
    virtual void edgeChanging(bool proposed, Edge edge) = 0;
    // The buttons are laid out again for the edge about to be applied.
    virtual void relayout(Edge edge) = 0;
    // Another bar holds the edge's auto-hide place: tell the user.
    virtual void autoHideRefused() = 0;
    // A note for the standard error output.
    virtual void notice(const QString& text) = 0;
};

// The desktop's measures the toolbar works with.
struct ScreenMetrics {
    QSize screen{1024, 768};
    QRect workArea{0, 0, 1024, 768};
    int borderWidth = 1;
    int borderHeight = 1;
    int doubleClickWidth = 4;
    int doubleClickHeight = 4;
    int vScrollWidth = 16;
    int hScrollHeight = 16;
};

// Which side of a window a sizing drag moves.
enum class Side { None, Left, Top, Right, Bottom };

class AppBar {
public:
    static constexpr int kSlideMs = 400;
    static constexpr int kAutoHideTimerMs = 400;

    // Where a bar that never saved its edge stands on this desktop: docked,
    // reserving its strip, where the desktop can dock.
    static constexpr Edge kFirstStartEdge = Edge::Top;

    AppBar(AppBarHost& host, DockShell& shell, ScreenMetrics metrics = {});

    void setMetrics(const ScreenMetrics& metrics) { m_metrics = metrics; }
    const ScreenMetrics& metrics() const { return m_metrics; }

    // The start: modes, increments and minimum size from the client area; the
    // saved rectangle and edge from WIN.INI (on a first start, with nothing
    // saved, kFirstStartEdge); a first placement. `frame` is what the window
    // adds around its client area without a caption.
    void start(const QSize& clientSize, const QMargins& frame);
    // Once, when the bar first shows: a bar that floats without a place of
    // its own (a first start where the desktop cannot dock) moves where it
    // covers none of the other windows the desktop tells of.
    void placeClearOfOthers();
    // Where a floating bar of `size` covers none of `others` on `screen`:
    // of the places the screen's edges and the other windows' sides leave,
    // the one nearest `preferred`. When every place covers a window, the
    // bottom right corner: windows keep their title, menus and toolbars at
    // the top.
    static QPoint freePlace(const QRect& screen, const QSize& size, const QPoint& preferred,
                            const std::vector<QRect>& others);

    const AppBarState& state() const { return m_state; }
    // Copies the record and applies its edge.
    void setAppBarState(const AppBarState& state);
    // Applies an edge: the desktop's reservation, the rectangle, the stacking.
    void setEdge(Edge edge);
    void toggleAutoHide();
    void toggleAlwaysOnTop();

    // The proposed edge while a drag runs, else the edge.
    Edge currentEdge() const;
    // The edge the bar stands on now.
    Edge edge() const { return m_state.edge; }
    // The edge the user chose (WIN.INI's, then each drag's): what is saved
    // at exit. It differs from edge() while the desktop cannot dock, where
    // the bar floats without forgetting where it belongs.
    Edge wantedEdge() const { return m_wanted; }
    // The edge the bar can take for `wanted` on this desktop: floating in
    // place of a docked edge where nothing can reserve one.
    Edge applicableEdge(Edge wanted) const;
    unsigned modes() const { return m_modes; }
    // The bar's last floating layout (or what WIN.INI held): the button
    // layout sets it, a drag that starts floating takes its size.
    QRect savedPosition() const { return m_saved; }
    void setSavedPosition(const QRect& rect) { m_saved = rect; }
    void setMinClientWidth(int width) { m_minClient.setWidth(width); }
    bool shown() const { return m_shown; }
    bool fullScreenApp() const { return m_fullScreenApp; }
    QSize minClientSize() const { return m_minClient; }
    QSize increments() const { return m_increments; }

    // Where the docked bar belongs now (slid out or away when it
    // auto-hides); nullopt while it floats or a drag runs.
    std::optional<QRect> dockedPlace() const;
    // The rectangle of a bar docked on `edge` (before auto-hide moves it).
    QRect queryDockRect(Edge edge) const;
    // The auto-hidden bar's rectangle, shown or slid away; nullopt when
    // auto-hide does not apply.
    std::optional<QRect> adjustForAutoHide(bool shown, const QRect& rect) const;
    void showHiddenBar(bool show);
    // One tick of the auto-hide timer.
    void autoHideTick(const QPoint& cursor, bool active);
    // The pointer came over the bar.
    void pointerOver() { showHiddenBar(true); }
    void deactivated() { showHiddenBar(false); }

    Edge proposeEdge(const QPoint& point, bool ctrl) const;
    Edge proposeEdgeFromPoint(unsigned modes, const QPoint& point) const;

    // The drag: begun on a press on the bar's body; every move gives the
    // rectangle the window is to take; the end applies the proposed edge.
    void beginDrag();
    bool dragging() const { return m_proposed != Edge::Unregistered; }
    QRect dragMoved(const QPoint& cursor, bool ctrl, const QRect& dragRect);
    Edge endDrag();

    // Which side a sizing drag may move: docked, only the side away from
    // the screen edge (none when the increment across the edge is 0);
    // floating, any side.
    bool mayResize(Side side) const;
    // The rectangle of a sizing drag with the client size rounded to the
    // increments; `frame` as in start().
    QRect sizingRect(Side side, const QRect& proposed, const QMargins& frame) const;
    // The smallest window a floating bar may be sized to (none docked).
    QSize minTrackSize() const;
    // Where a floating bar goes: its floating rectangle, at least its
    // smallest size, at most the screen's, and wholly on the screen.
    QRect floatingPlace() const;

    // The slide animation's rectangle `elapsedMs` after the start.
    static QRect slideStep(const QRect& from, const QRect& to, int elapsedMs);

    // The desktop's notifications.
    // The desktop may now dock (or no longer), or a full-screen window came
    // or went (DockShell::watch): the bar takes the edge the user chose as
    // far as the desktop allows, and its place among the other windows.
    void desktopChanged();
    void fullScreenAppChanged(bool open);
    void shellPositionChanged();
    // Bit 0 the taskbar's auto-hide, bit 1 its always-on-top.
    void taskbarStateChanged(unsigned changedBits, unsigned state);

    // The bar leaves the desktop (its window is going).
    void unregister();

private:
    void applyStacking();

    AppBarHost& m_host;
    DockShell& m_shell;
    ScreenMetrics m_metrics;
    AppBarState m_state;
    unsigned m_modes = kLaunchBarModes;
    QSize m_increments{1, 0};
    QSize m_minClient;
    QMargins m_frame;
    Edge m_proposed = Edge::Unregistered;
    // The drag's proposal before the desktop had its say, and whether Ctrl
    // asked for floating.
    Edge m_wish = Edge::Unregistered;
    bool m_wishByCtrl = false;
    Edge m_wanted = Edge::Floating;
    bool m_fullScreenApp = false;
    bool m_shown = true;
    bool m_autoHideClaimed = false;
    bool m_toldCannotDock = false;
    bool m_placeUnchosen = false;
    QRect m_saved;
};

} // namespace dockstrip
