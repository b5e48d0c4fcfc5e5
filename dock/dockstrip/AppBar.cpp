/*
 * Decides where a desktop toolbar stands and tells the window and the desktop about it. Changes of
 * state, drags and desktop notifications end in setEdge, which settles the edge, the reservation,
 * the rectangle and the stacking in that order. Three edges are kept apart: m_state.edge is where
 * the bar stands, m_proposed is what a running drag suggests, and m_wanted is what the user chose,
 * kept while the desktop cannot dock. start must run first, since it fills the sizes and the state
 * the other methods read.
 */
#include "dock/dockstrip/AppBar.h"

#include "dock/dockstrip/AppBarIni.h"
#include "dock/dockstrip/DockShell.h"

#include <QMargins>
#include <algorithm>
#include <cstdlib>
#include <utility>

namespace dockstrip {
namespace {

// Windows-style corners: right and bottom are the first pixel outside.
QRect fromCorners(int left, int top, int right, int bottom) {
    // QRect::right() is left + width - 1, so callers pass left + width instead: corners 10 and 110
    // make a width of 100.
    return QRect(left, top, right - left, bottom - top);
}

} // namespace

// Host and shell are held by reference and must outlive the bar. Nothing is placed until start().
AppBar::AppBar(AppBarHost& host, DockShell& shell, ScreenMetrics metrics)
    : m_host(host), m_shell(shell), m_metrics(metrics) {
}

void AppBar::start(const QSize& clientSize, const QMargins& frame) {
    m_modes = kLaunchBarModes;
    // The steps sizingRect rounds the client size to: any width, but heights in multiples of the
    // client height plus 3, so 43 for a client 40 high.
    m_increments = QSize(1, clientSize.height() + 3);
    m_minClient = clientSize;
    m_frame = frame;

    // Each corner is taken on its own: one missing from the file keeps the value m_saved already
    // had.
    const AppBarIni ini = AppBarIni::read();
    int left = m_saved.left();
    int top = m_saved.top();
    int right = m_saved.left() + m_saved.width();
    int bottom = m_saved.top() + m_saved.height();
    left = ini.left.value_or(left);
    top = ini.top.value_or(top);
    right = ini.right.value_or(right);
    bottom = ini.bottom.value_or(bottom);
    m_saved = fromCorners(left, top, right, bottom);

    AppBarState state;
    state.edge = Edge::Floating;
    state.autoHide = false;
    state.alwaysOnTop = true;
    const int width = clientSize.width() + frame.left() + frame.right();
    const int height = clientSize.height() + frame.top() + frame.bottom();
    state.dockSizes = {width, height, width, height};
    const QRect screen(QPoint(0, 0), m_metrics.screen);
    const std::optional<QRect> savedRect = ini.rect();
    // A rectangle saved on a larger screen, or none at all, would leave the
    // bar where nobody can reach it.
    if (savedRect && savedRect->isValid() && savedRect->intersects(screen))
        state.floatRect = *savedRect;
    else
        state.floatRect = QRect(QPoint(m_metrics.screen.width() / 2, 0), clientSize);
    // Places the bar floating first, so the state and its sizes are in force before an edge is
    // applied below.
    setAppBarState(state);
    // Floating over the other windows, an always-on-top bar would hide their
    // title bars and toolbars: a first start docks where the desktop can.
    m_placeUnchosen = !ini.stateSaved;
    // Must follow setAppBarState: on a desktop that docks, the setEdge inside it has just set
    // m_wanted to Floating. The condition groups as (unchosen and top/bottom allowed), so a saved
    // state, or modes without top and bottom, take the file's edge.
    m_wanted = m_placeUnchosen && (m_modes & DockTopBottom) ? kFirstStartEdge : ini.edge(m_modes);
    setEdge(m_wanted);
}

void AppBar::placeClearOfOthers() {
    if (!m_placeUnchosen)
        return;
    // Once: later windows are the user's to arrange, and the bar is dragged.
    m_placeUnchosen = false;
    // The flag is already cleared here, so a call while the bar is docked or dragged uses up the
    // one chance as well.
    if (m_state.edge != Edge::Floating || dragging())
        return;
    const QRect place = floatingPlace();
    // The window may be larger than its floating rectangle; the larger measure in each direction
    // is the one kept clear of the others.
    const QSize size = place.size().expandedTo(m_host.windowRect().size());
    m_state.floatRect.moveTopLeft(freePlace(QRect(QPoint(0, 0), m_metrics.screen), size,
                                            place.topLeft(), m_shell.otherWindows()));
    m_host.moveWindow(floatingPlace());
}

// Tries each pairing of the candidate x and y values and keeps the free one nearest to the
// preferred point. On a 1024x768 screen, a 200x50 bar wanting (512, 0) with a 300x300 window at
// (400, 0) gets x candidates 0, 824, 512, 200 and 700. (200, 0) is 312 away, (512, 300) is 300
// away and (700, 0) is 188 away, so (700, 0) wins.
QPoint AppBar::freePlace(const QRect& screen, const QSize& size, const QPoint& preferred,
                         const std::vector<QRect>& others) {
    // Every free place can slide until it meets an edge or a window: its
    // corners lie on those lines.
    std::vector<int> xs{screen.left(), screen.left() + screen.width() - size.width(),
                        preferred.x()};
    std::vector<int> ys{screen.top(), screen.top() + screen.height() - size.height(),
                        preferred.y()};
    for (const QRect& other : others) {
        xs.push_back(other.left() - size.width());
        xs.push_back(other.left() + other.width());
        ys.push_back(other.top() - size.height());
        ys.push_back(other.top() + other.height());
    }
    std::optional<QPoint> best;
    long long bestDistance = 0;
    for (const int y : ys) {
        for (const int x : xs) {
            const QRect rect(QPoint(x, y), size);
            if (!screen.contains(rect) ||
                std::any_of(others.begin(), others.end(),
                            [&rect](const QRect& other) { return other.intersects(rect); }))
                continue;
            // Squared distances are compared, in 64 bits because the square of a large offset can
            // overflow an int.
            const long long dx = x - preferred.x();
            const long long dy = y - preferred.y();
            const long long distance = dx * dx + dy * dy;
            // Equal distances go to the higher place, then to the one further left, so the result
            // does not depend on the order of the windows.
            if (!best || distance < bestDistance ||
                (distance == bestDistance &&
                 std::make_pair(y, x) < std::make_pair(best->y(), best->x()))) {
                best = QPoint(x, y);
                bestDistance = distance;
            }
        }
    }
    if (best)
        return *best;
    // Also reached when the bar is larger than the screen, as no candidate fits then; std::max
    // keeps its top left corner on the screen.
    return QPoint(std::max(screen.left(), screen.left() + screen.width() - size.width()),
                  std::max(screen.top(), screen.top() + screen.height() - size.height()));
}

Edge AppBar::applicableEdge(Edge wanted) const {
    return isDocked(wanted) && !m_shell.canDock() ? Edge::Floating : wanted;
}

Edge AppBar::currentEdge() const {
    // Unregistered in m_proposed means that no drag is running.
    return m_proposed != Edge::Unregistered ? m_proposed : m_state.edge;
}

void AppBar::setAppBarState(const AppBarState& state) {
    m_state = state;
    setEdge(currentEdge());
}

// Applies an edge from scratch, so calling it again with the current edge is the way to refresh
// the bar after a change of state or desktop.
void AppBar::setEdge(Edge edge) {
    // The claim belongs to the old edge; it is given back before a new one is made below.
    if (m_autoHideClaimed) {
        m_shell.releaseAutoHide();
        m_autoHideClaimed = false;
    }
    if (m_shell.canDock()) {
        // Said again should docking be lost once more.
        m_toldCannotDock = false;
    } else if (isDocked(edge)) {
        if (!m_toldCannotDock) {
            m_host.notice(QStringLiteral("Dockstrip: this desktop lets no window reserve a screen "
                                         "edge; the bar floats."));
            m_toldCannotDock = true;
        }
        edge = Edge::Floating;
    }
    // Set before the rectangles are worked out, because floatingPlace and adjustForAutoHide ask
    // currentEdge().
    m_state.edge = edge;
    // Where the desktop docks, the bar stands where the user wants it; where
    // it cannot, the wanted edge waits for a desktop that can.
    if (m_shell.canDock() && edge != Edge::Unregistered)
        m_wanted = edge;
    if (edge == Edge::Floating) {
        m_shell.reserve(Edge::Floating, QRect());
        m_host.moveWindow(floatingPlace());
    } else if (edge == Edge::Unregistered) {
        m_shell.reserve(Edge::Floating, QRect());
    } else {
        if (m_state.autoHide) {
            // The claim comes before queryDockRect, which reads autoHide: a refused bar becomes an
            // ordinary docked one and must be measured in the free area, not on the whole screen.
            m_autoHideClaimed = m_shell.claimAutoHide(edge);
            if (!m_autoHideClaimed) {
                m_state.autoHide = false;
                m_host.autoHideRefused();
            }
        }
        QRect rect = queryDockRect(edge);
        // An auto-hidden bar lies over the other windows and reserves nothing.
        m_shell.reserve(edge, m_state.autoHide ? QRect() : rect);
        // Done after the reservation, which takes the unmoved rectangle; only the window goes to
        // the slid position.
        if (const std::optional<QRect> moved = adjustForAutoHide(m_shown, rect))
            rect = *moved;
        m_host.slideWindow(rect);
    }
    applyStacking();
    m_host.edgeChanging(false, edge);
}

void AppBar::applyStacking() {
    if (!m_state.alwaysOnTop)
        m_host.setStacking(Stacking::Normal);
    else
        m_host.setStacking(m_fullScreenApp ? Stacking::Below : Stacking::Above);
}

void AppBar::toggleAutoHide() {
    // The new value is only a request: setEdge turns auto-hide off again when the desktop refuses
    // the claim.
    AppBarState copy = m_state;
    copy.autoHide = !copy.autoHide;
    setAppBarState(copy);
}

void AppBar::toggleAlwaysOnTop() {
    AppBarState copy = m_state;
    copy.alwaysOnTop = !copy.alwaysOnTop;
    setAppBarState(copy);
}

QRect AppBar::queryDockRect(Edge edge) const {
    const QRect screen(QPoint(0, 0), m_metrics.screen);
    QRect rect = screen;
    // An auto-hidden bar lies over other windows and is measured on the whole screen; any other
    // bar keeps to the area the desktop leaves free.
    if (!m_state.autoHide)
        rect = screen.intersected(m_shell.freeArea(screen));
    const int size = m_state.dockSize(edge);
    switch (edge) {
    case Edge::Left:
        rect.setWidth(size);
        break;
    case Edge::Top:
        rect.setHeight(size);
        break;
    case Edge::Right:
        // setLeft moves the left side and keeps the right one, so the width becomes the dock size:
        // 50 on a free area 1024 wide starting at 0 puts the left side at 974. Bottom works the
        // same way with setTop.
        rect.setLeft(rect.left() + rect.width() - size);
        break;
    case Edge::Bottom:
        rect.setTop(rect.top() + rect.height() - size);
        break;
    default:
        break;
    }
    return rect;
}

std::optional<QRect> AppBar::dockedPlace() const {
    if (dragging() || !isDocked(m_state.edge))
        return std::nullopt;
    // The same two steps as in setEdge, without claiming, reserving or moving anything.
    const QRect rect = queryDockRect(m_state.edge);
    return adjustForAutoHide(m_shown, rect).value_or(rect);
}

std::optional<QRect> AppBar::adjustForAutoHide(bool shown, const QRect& rect) const {
    const Edge edge = currentEdge();
    if (!isDocked(edge) || !m_state.autoHide)
        return std::nullopt;
    const int w = rect.width();
    const int h = rect.height();
    const int sw = m_metrics.screen.width();
    const int sh = m_metrics.screen.height();
    // Hidden, a strip two borders wide stays on the screen for the pointer.
    const int stripW = 2 * m_metrics.borderWidth;
    const int stripH = 2 * m_metrics.borderHeight;
    QPoint at;
    // Only the size of `rect` counts; the position comes from the screen. With a border of 1, a
    // left bar 60 wide hides at x = 2 - 60 = -58, which leaves columns 0 and 1 visible; on a 1024
    // wide screen a right bar hides at 1022.
    switch (edge) {
    case Edge::Left:
        at = shown ? QPoint(0, 0) : QPoint(stripW - w, 0);
        break;
    case Edge::Top:
        at = shown ? QPoint(0, 0) : QPoint(0, stripH - h);
        break;
    case Edge::Right:
        at = shown ? QPoint(sw - w, 0) : QPoint(sw - stripW, 0);
        break;
    default:
        at = shown ? QPoint(0, sh - h) : QPoint(0, sh - stripH);
        break;
    }
    return QRect(at, rect.size());
}

void AppBar::showHiddenBar(bool show) {
    const QRect rect = m_host.windowRect();
    // Where auto-hide does not apply the bar counts as shown, whatever was asked; otherwise a bar
    // that auto-hides later could start from a stale hidden flag.
    m_shown = true;
    if (const std::optional<QRect> moved = adjustForAutoHide(show, rect)) {
        m_shown = show;
        // The timer asks again and again, so a bar already in place must not start another slide.
        if (*moved != rect)
            m_host.slideWindow(*moved);
    }
}

void AppBar::autoHideTick(const QPoint& cursor, bool active) {
    if (active)
        return;
    // The pointer may stray a little before the bar goes: with the default metrics, up to 8 pixels
    // beyond the window. This tick only hides; pointerOver() brings the bar back.
    const QRect near = m_host.windowRect().adjusted(
        -2 * m_metrics.doubleClickWidth, -2 * m_metrics.doubleClickHeight,
        2 * m_metrics.doubleClickWidth, 2 * m_metrics.doubleClickHeight);
    if (!near.contains(cursor))
        showHiddenBar(false);
}

Edge AppBar::proposeEdge(const QPoint& point, bool ctrl) const {
    if (ctrl && (m_modes & MayFloat))
        return Edge::Floating;
    return proposeEdgeFromPoint(m_modes, point);
}

Edge AppBar::proposeEdgeFromPoint(unsigned modes, const QPoint& point) const {
    const bool leftRight = modes & DockLeftRight;
    const bool topBottom = modes & DockTopBottom;
    if (modes & MayFloat) {
        // Floating is proposed inside the work area less a scroll bar's thickness on each side, so
        // docking needs the pointer near the border, within 16 pixels by default.
        const QRect inner =
            m_metrics.workArea.adjusted(m_metrics.vScrollWidth, m_metrics.hScrollHeight,
                                        -m_metrics.vScrollWidth, -m_metrics.hScrollHeight);
        if (inner.contains(point) || (!leftRight && !topBottom))
            return Edge::Floating;
    }
    const long long sw = m_metrics.screen.width();
    const long long sh = m_metrics.screen.height();
    const long long dx = point.x() - sw / 2;
    const long long dy = point.y() - sh / 2;
    // Compares |dy| / sh with |dx| / sw by cross-multiplying, which splits the screen along its
    // diagonals without fractions. On 1024x768 the point (900, 100) gives 284 * 1024 = 290816
    // against 388 * 768 = 297984, so the side wins and the result is Right.
    const bool nearerTopOrBottom = std::llabs(dy) * sw > std::llabs(dx) * sh;
    // When the nearer pair of edges is not allowed, the other pair is used if it is.
    const bool vertical = nearerTopOrBottom ? (topBottom || !leftRight) : !leftRight;
    if (vertical)
        return dy < 0 ? Edge::Top : Edge::Bottom;
    return dx < 0 ? Edge::Left : Edge::Right;
}

void AppBar::beginDrag() {
    m_proposed = m_state.edge;
    // Starting from the wanted edge means that a press released without any move leaves the choice
    // as it was.
    m_wish = m_wanted;
    m_wishByCtrl = false;
}

QRect AppBar::dragMoved(const QPoint& cursor, bool ctrl, const QRect& dragRect) {
    m_wish = proposeEdge(cursor, ctrl);
    m_wishByCtrl = ctrl && m_wish == Edge::Floating;
    // Where the desktop cannot dock, the bar keeps its floating shape
    // whatever edge the pointer comes near.
    const Edge proposal = applicableEdge(m_wish);
    QRect rect = dragRect;
    // Only the move that turns a docked bar into a floating one replaces the rectangle; later
    // moves follow `dragRect`.
    if (proposal == Edge::Floating && m_proposed != Edge::Floating) {
        const int half = m_metrics.screen.width() / 2;
        if (m_saved.width() > half) {
            // Cuts a very wide bar to half the screen. With a 1024 wide screen and the pointer at
            // x = 600, it runs from 98 to 610.
            m_saved = fromCorners(cursor.x() - half + 10, m_saved.top(), cursor.x() + 10,
                                  m_saved.top() + m_saved.height());
        }
        // A bar that never floated has no saved size yet: it takes its
        // floating rectangle's.
        const QSize size = m_saved.isValid() ? m_saved.size() : m_state.floatRect.size();
        // The pointer ends up 10 pixels inside the top right corner of the new shape.
        rect = QRect(QPoint(cursor.x() + 10 - size.width(), cursor.y() - 10), size);
    }
    m_proposed = proposal;
    m_host.edgeChanging(true, proposal);
    return rect;
}

Edge AppBar::endDrag() {
    const Edge result = m_proposed;
    // Ends the drag before setEdge runs, so that dragging() and currentEdge() answer for the
    // applied edge. `result` has kept the proposal.
    m_proposed = Edge::Unregistered;
    // The drag is the user's choice of edge. Where nothing docks, a bar let
    // go inside the screen was only moved, so the edge it belongs to stays;
    // one let go at an edge, or with Ctrl, says where it is to be.
    if (m_shell.canDock() || isDocked(m_wish) || m_wishByCtrl)
        m_wanted = m_wish;
    m_wish = Edge::Unregistered;
    // Read before relayout and setEdge, which can change the window.
    const QRect rect = m_host.windowRect();
    // Dropped on the edge it already had, the bar keeps its present thickness: height on top or
    // bottom, width at the sides.
    if (result == m_state.edge && isDocked(result))
        m_state.setDockSize(result, isHorizontal(result) ? rect.height() : rect.width());
    if (result == Edge::Floating && m_state.edge == Edge::Floating)
        m_state.floatRect = rect;
    m_host.relayout(result);
    setEdge(result);
    return result;
}

bool AppBar::mayResize(Side side) const {
    const Edge edge = currentEdge();
    if (side == Side::None)
        return false;
    if (!isDocked(edge))
        return true;
    // The step for the bar's thickness, the one direction in which a docked bar can be sized.
    const int across = isHorizontal(edge) ? m_increments.height() : m_increments.width();
    if (across == 0)
        return false;
    switch (edge) {
    case Edge::Left:
        return side == Side::Right;
    case Edge::Top:
        return side == Side::Bottom;
    case Edge::Right:
        return side == Side::Left;
    default:
        return side == Side::Top;
    }
}

QRect AppBar::sizingRect(Side side, const QRect& proposed, const QMargins& frame) const {
    const auto round = [](int size, int step) {
        // Rounds to the nearest step: with a step of 43, 64 becomes 43 and 65 becomes 86. A step
        // of 0 leaves the size alone.
        return step > 0 ? (size + step / 2) / step * step : size;
    };
    const int frameW = frame.left() + frame.right();
    const int frameH = frame.top() + frame.bottom();
    // Increments count client pixels, so the frame is taken off before rounding and put back after
    // it.
    const int width = round(proposed.width() - frameW, m_increments.width()) + frameW;
    const int height = round(proposed.height() - frameH, m_increments.height()) + frameH;
    int left = proposed.left();
    int top = proposed.top();
    int right = proposed.left() + proposed.width();
    int bottom = proposed.top() + proposed.height();
    // The side opposite the dragged one stays fixed, and the other direction keeps its proposed
    // size.
    switch (side) {
    case Side::Left:
        left = right - width;
        break;
    case Side::Right:
        right = left + width;
        break;
    case Side::Top:
        top = bottom - height;
        break;
    case Side::Bottom:
        bottom = top + height;
        break;
    case Side::None:
        break;
    }
    return fromCorners(left, top, right, bottom);
}

QSize AppBar::minTrackSize() const {
    if (currentEdge() != Edge::Floating)
        return QSize(0, 0);
    return m_minClient + QSize(m_frame.left() + m_frame.right(), m_frame.top() + m_frame.bottom());
}

QRect AppBar::floatingPlace() const {
    QRect rect = m_state.floatRect;
    // Limiting the size to the screen also keeps the upper bounds of the clamps below from going
    // negative, which std::clamp does not allow. A bar 200 wide at x = 900 on a 1024 wide screen
    // moves to 824.
    rect.setSize(rect.size().expandedTo(minTrackSize()).boundedTo(m_metrics.screen));
    // A bar let go partly off the screen comes back whole onto it.
    rect.moveLeft(std::clamp(rect.left(), 0, m_metrics.screen.width() - rect.width()));
    rect.moveTop(std::clamp(rect.top(), 0, m_metrics.screen.height() - rect.height()));
    return rect;
}

QRect AppBar::slideStep(const QRect& from, const QRect& to, int elapsedMs) {
    // Integer division drops fractions, so the end returns the target itself.
    if (elapsedMs >= kSlideMs)
        return to;
    const auto step = [elapsedMs](int start, int target) {
        // A quarter of the way, at 100 ms, a slide from 0 to -58 stands at 0 - 100 * 58 / 400 =
        // -14.
        return start - elapsedMs * (start - target) / kSlideMs;
    };
    return QRect(step(from.left(), to.left()), step(from.top(), to.top()),
                 step(from.width(), to.width()), step(from.height(), to.height()));
}

void AppBar::desktopChanged() {
    const bool fullScreen = m_shell.fullScreenApp();
    const bool stackingChanged = fullScreen != m_fullScreenApp;
    // Stored before setEdge, whose applyStacking reads it.
    m_fullScreenApp = fullScreen;
    // A drag ends on whatever the desktop allows then.
    const Edge target = applicableEdge(m_wanted);
    // Follows the wanted edge, not the present one: a bar wanted on top floats when docking is
    // lost, and returns to the top once it is possible again. An unregistered bar is left alone.
    if (!dragging() && m_state.edge != Edge::Unregistered && target != m_state.edge) {
        m_host.relayout(target);
        setEdge(target);
    } else if (stackingChanged) {
        applyStacking();
    }
}

void AppBar::fullScreenAppChanged(bool open) {
    m_fullScreenApp = open;
    setEdge(currentEdge());
}

void AppBar::shellPositionChanged() {
    // An auto-hidden bar is measured on the whole screen, so a change in the free area does not
    // move it.
    if (isDocked(currentEdge()) && !m_state.autoHide)
        setEdge(currentEdge());
}

void AppBar::taskbarStateChanged(unsigned changedBits, unsigned state) {
    bool taken = false;
    const bool taskbarAutoHide = state & 0x1;
    // Changed bits say which settings to look at, state gives their values: 3 with state 1 turns
    // auto-hide on and always-on-top off, as far as the modes allow.
    if ((changedBits & 0x1) && (m_modes & MayAutoHide) && m_state.autoHide != taskbarAutoHide) {
        m_state.autoHide = taskbarAutoHide;
        taken = true;
    }
    if ((changedBits & 0x2) && (m_modes & MayStayOnTop)) {
        m_state.alwaysOnTop = state & 0x2;
        taken = true;
    }
    if (taken) {
        setEdge(currentEdge());
        // After setEdge, which may have refused auto-hide; the bar then simply stays shown.
        showHiddenBar(false);
    }
}

void AppBar::unregister() {
    // Gives back the auto-hide claim and the reserved strip. m_wanted is left as it was, so the
    // user's edge can still be saved afterwards.
    setEdge(Edge::Unregistered);
}

} // namespace dockstrip
