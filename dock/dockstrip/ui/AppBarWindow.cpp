#include "dock/dockstrip/ui/AppBarWindow.h"

#include "dock/dockstrip/AppBarIni.h"
#include "dock/dockstrip/DockShell.h"
#include "dock/dockstrip/ui/DockShellFactory.h"
#include "platform/ui/Prompter.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QStyleHints>
#include <QWindow>
#include <algorithm>
#include <cstdio>

namespace dockstrip {
namespace {

// How close to a docked bar's inner border a press starts sizing.
constexpr int kSizingBorder = 4;
constexpr int kSlideTickMs = 15;

} // namespace

AppBarWindow::AppBarWindow(QWidget* parent) : QWidget(parent, Qt::Tool) {
    setMouseTracking(true);
    m_autoHideTimer.setInterval(AppBar::kAutoHideTimerMs);
    connect(&m_autoHideTimer, &QTimer::timeout, this, [this] {
        if (m_bar)
            m_bar->autoHideTick(QCursor::pos(), isActiveWindow());
    });
    m_slideTimer.setInterval(kSlideTickMs);
    connect(&m_slideTimer, &QTimer::timeout, this, &AppBarWindow::slideTick);
}

AppBarWindow::~AppBarWindow() {
    if (m_bar)
        m_bar->unregister();
}

void AppBarWindow::startAppBar(std::unique_ptr<DockShell> shell) {
    m_shell = shell ? std::move(shell) : makeDockShell(*this);
    AppBarHost& host = *this;
    m_bar = std::make_unique<AppBar>(host, *m_shell, currentMetrics());
    m_bar->start(size(), QMargins());
    m_autoHideTimer.start();
    // What other bars reserve, and the screen's size, may change while the
    // bar is docked: it takes its strip again from what is left.
    if (QScreen* screen = this->screen()) {
        const auto changed = [this] {
            m_bar->setMetrics(currentMetrics());
            if (!m_bar->dragging())
                m_bar->shellPositionChanged();
        };
        connect(screen, &QScreen::availableGeometryChanged, this, changed);
        connect(screen, &QScreen::geometryChanged, this, changed);
    }
    // A window manager that starts (or ends) after the bar, and full-screen
    // windows, come from the desktop itself.
    m_desktopDocks = m_shell->canDock();
    m_shell->watch([bar = QPointer<AppBarWindow>(this)] {
        if (!bar || !bar->m_bar)
            return;
        const bool docksBefore = bar->m_desktopDocks;
        bar->m_desktopDocks = bar->m_shell->canDock();
        bar->m_bar->setMetrics(bar->currentMetrics());
        bar->m_bar->desktopChanged();
        // A window manager that came after the bar's window was shown never
        // saw the stacking asked for then.
        if (!docksBefore && bar->m_desktopDocks)
            bar->restack();
    });
}

ScreenMetrics AppBarWindow::currentMetrics() const {
    ScreenMetrics metrics;
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        metrics.screen = screen->geometry().size();
        metrics.workArea = screen->availableGeometry();
    }
    const int doubleClick = QGuiApplication::styleHints()->mouseDoubleClickDistance();
    metrics.doubleClickWidth = doubleClick;
    metrics.doubleClickHeight = doubleClick;
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    metrics.vScrollWidth = scrollBar;
    metrics.hScrollHeight = scrollBar;
    return metrics;
}

QRect AppBarWindow::windowRect() const {
    // A running slide counts as done: the core reasons about where the bar goes.
    return m_slideTimer.isActive() ? m_slideTo : outerGeometry(*this);
}

QRect outerGeometry(const QWidget& window) {
    const QRect outer = window.frameGeometry();
    const QRect inner = window.geometry();
    const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                         outer.right() - inner.right(), outer.bottom() - inner.bottom());
    if (frame.left() < 0 || frame.top() < 0 || frame.right() < 0 || frame.bottom() < 0)
        return inner;
    return outer;
}

void AppBarWindow::place(const QRect& rect) {
    // The rectangle is the outer one, as the window manager's frame (a
    // floating bar's caption) belongs to the window; the content keeps at
    // least the size it needs.
    const QRect outer = outerGeometry(*this);
    const QRect inner = geometry();
    const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                         outer.right() - inner.right(), outer.bottom() - inner.bottom());
    QSize client = rect.size().shrunkBy(frame);
    QPoint corner = rect.topLeft();
    if (m_bar && !isDocked(m_bar->currentEdge())) {
        client = client.expandedTo(m_bar->minClientSize());
        // Let go, a floating bar lies whole on the screen, its frame (which
        // the toolbar does not know) included.
        if (m_drag == Drag::None) {
            const QSize outer = client.grownBy(frame);
            const QSize screen = m_bar->metrics().screen;
            corner.setX(std::clamp(corner.x(), 0, std::max(0, screen.width() - outer.width())));
            corner.setY(std::clamp(corner.y(), 0, std::max(0, screen.height() - outer.height())));
        }
    }
    if (windowHandle()) {
        setGeometry(QRect(corner + QPoint(frame.left(), frame.top()), client));
    } else {
        // Before the window exists the window manager puts its frame, once
        // there, at the corner.
        move(corner);
        resize(client);
    }
}

bool AppBarWindow::savePlacement() const {
    if (!m_bar)
        return false;
    const AppBarState& state = m_bar->state();
    // The edge the user chose, also while this desktop lets the bar only float.
    return AppBarIni::write(windowRect(), m_bar->wantedEdge(), state.autoHide, state.alwaysOnTop);
}

void AppBarWindow::moveWindow(const QRect& rect) {
    m_slideTimer.stop();
    place(rect);
}

void AppBarWindow::slideWindow(const QRect& rect) {
    if (!isVisible() || m_placingAtShow || rect == outerGeometry(*this)) {
        m_slideTimer.stop();
        place(rect);
        return;
    }
    // The slide runs on the event loop: other programs' messages are served
    // while the bar moves.
    m_slideFrom = outerGeometry(*this);
    m_slideTo = rect;
    m_slideClock.start();
    m_slideTimer.start();
}

void AppBarWindow::slideTick() {
    const int elapsed = static_cast<int>(m_slideClock.elapsed());
    place(AppBar::slideStep(m_slideFrom, m_slideTo, elapsed));
    if (elapsed >= AppBar::kSlideMs)
        m_slideTimer.stop();
}

void AppBarWindow::setWindowFlagLive(Qt::WindowType flag, bool on) {
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(flag, on);
    setWindowFlagsLive(flags);
}

void AppBarWindow::setWindowFlagsLive(Qt::WindowFlags flags) {
    if (windowFlags() == flags)
        return;
    if (windowHandle()) {
        // Without hiding and re-creating the window, as QWidget would: the
        // desktop knows the bar by its native window.
        overrideWindowFlags(flags);
        windowHandle()->setFlags(flags);
    } else {
        setWindowFlags(flags);
    }
}

// Both hints in one change: one at a time, a move from below to above
// passes through "above and below", which the window manager takes as
// below, and the bar drops under other windows for a moment.
void AppBarWindow::setStacking(Stacking stacking) {
    m_stacking = stacking;
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, stacking == Stacking::Above);
    flags.setFlag(Qt::WindowStaysOnBottomHint, stacking == Stacking::Below);
    setWindowFlagsLive(flags);
}

void AppBarWindow::restack() {
    // The toolkit tells the window manager only about changes: the hint goes
    // and comes back.
    const Stacking stacking = m_stacking;
    setWindowFlagsLive(windowFlags() & ~(Qt::WindowStaysOnTopHint | Qt::WindowStaysOnBottomHint));
    setStacking(stacking);
}

void AppBarWindow::edgeChanging(bool, Edge edge) {
    if (edge != Edge::Unregistered)
        setWindowFlagLive(Qt::FramelessWindowHint, isDocked(edge));
}

void AppBarWindow::relayout(Edge edge) {
    emit relayoutRequested(edge);
}

void AppBarWindow::autoHideRefused() {
    platform::ui::prompter().ask(platform::ui::messageRequest(
        QStringLiteral("Only one auto hidden window is allowed on each edge."),
        QStringLiteral("There is already an auto hidden window on this edge.\n"),
        platform::ui::ButtonSet::Ok, platform::ui::Icon::Error));
}

void AppBarWindow::notice(const QString& text) {
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

Side AppBarWindow::sideAt(const QPoint& local) const {
    if (!m_bar || !isDocked(m_bar->currentEdge()))
        return Side::None;
    Side side = Side::None;
    switch (m_bar->currentEdge()) {
    case Edge::Top:
        side = local.y() >= height() - kSizingBorder ? Side::Bottom : Side::None;
        break;
    case Edge::Bottom:
        side = local.y() < kSizingBorder ? Side::Top : Side::None;
        break;
    case Edge::Left:
        side = local.x() >= width() - kSizingBorder ? Side::Right : Side::None;
        break;
    default:
        side = local.x() < kSizingBorder ? Side::Left : Side::None;
        break;
    }
    return m_bar->mayResize(side) ? side : Side::None;
}

void AppBarWindow::mousePressEvent(QMouseEvent* event) {
    if (!m_bar || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_sizeSide = sideAt(event->position().toPoint());
    m_drag = m_sizeSide == Side::None ? Drag::Move : Drag::Size;
    m_grabOffset = event->globalPosition().toPoint() - outerGeometry(*this).topLeft();
    m_bar->beginDrag();
    grabMouse();
}

void AppBarWindow::mouseMoveEvent(QMouseEvent* event) {
    const QPoint global = event->globalPosition().toPoint();
    if (m_drag == Drag::None) {
        const Side side = sideAt(event->position().toPoint());
        if (side == Side::None)
            unsetCursor();
        else
            setCursor(side == Side::Top || side == Side::Bottom ? Qt::SizeVerCursor
                                                                : Qt::SizeHorCursor);
        return;
    }
    if (m_drag == Drag::Move) {
        const QRect dragged(global - m_grabOffset, outerGeometry(*this).size());
        const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
        const QRect rect = m_bar->dragMoved(global, ctrl, dragged);
        // The bar took another shape around the pointer: it keeps the pointer
        // where it now is on the bar.
        if (rect.topLeft() != dragged.topLeft())
            m_grabOffset = global - rect.topLeft();
        place(rect);
        return;
    }
    QRect rect = outerGeometry(*this);
    switch (m_sizeSide) {
    case Side::Left:
        rect.setLeft(global.x());
        break;
    case Side::Top:
        rect.setTop(global.y());
        break;
    case Side::Right:
        rect.setRight(global.x());
        break;
    case Side::Bottom:
        rect.setBottom(global.y());
        break;
    case Side::None:
        break;
    }
    place(m_bar->sizingRect(m_sizeSide, rect, QMargins()));
}

void AppBarWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (m_drag == Drag::None || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    releaseMouse();
    m_drag = Drag::None;
    m_sizeSide = Side::None;
    m_bar->endDrag();
}

void AppBarWindow::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    if (m_bar)
        m_bar->pointerOver();
}

void AppBarWindow::showEvent(QShowEvent* event) {
    // A bar floating without a place of its own, first shown: clear of the
    // windows that are there.
    if (m_bar)
        m_bar->placeClearOfOthers();
    QWidget::showEvent(event);
    // Showing may give the bar a new native window (the toolkit replaces one
    // whose stacking changed while hidden), which carries no reservation yet:
    // once the show is done, the edge is applied again.
    // The window manager may also have placed the new window elsewhere (off
    // its own strip); it goes back at once, without a slide.
    QTimer::singleShot(0, this, [this] {
        if (!m_bar)
            return;
        m_placingAtShow = true;
        m_bar->setEdge(m_bar->currentEdge());
        m_placingAtShow = false;
    });
}

bool AppBarWindow::inPlace() const {
    if (!m_bar || sliding())
        return true;
    const std::optional<QRect> place = m_bar->dockedPlace();
    return !place || *place == outerGeometry(*this);
}

void AppBarWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // A docked bar that something else moved goes back to its strip.
    if (m_drag == Drag::None && isVisible() && !inPlace()) {
        const QRect target = *m_bar->dockedPlace();
        QTimer::singleShot(0, this, [this, target] {
            if (m_drag == Drag::None && !inPlace() && m_bar->dockedPlace() == target)
                place(target);
        });
    }
}

void AppBarWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && m_bar && !isActiveWindow())
        m_bar->deactivated();
}

} // namespace dockstrip
