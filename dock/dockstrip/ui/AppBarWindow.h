#pragma once
// The desktop toolbar's window: a tool window that the AppBar core docks on a
// screen edge (reserving it on X11) or lets float, slides in and out when it
// auto-hides, and moves with the drag loop when the user drags its body. The
// launch bar's window derives from it and lays its buttons out in relayout().

#include "dock/dockstrip/AppBar.h"
#include "dock/dockstrip/DockShell.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <memory>

namespace dockstrip {
// A window with its frame as it stands. A frame the window manager is still
// building around a new window can read smaller than the window itself: it
// counts as no frame then.
QRect outerGeometry(const QWidget& window);

class AppBarWindow : public QWidget, protected AppBarHost {
    Q_OBJECT
public:
    explicit AppBarWindow(QWidget* parent = nullptr);
    ~AppBarWindow() override;

    // Registers with the desktop and places the window from WIN.INI; call
    // once the content has its size. `shell` replaces the desktop's (tests).
    void startAppBar(std::unique_ptr<DockShell> shell = nullptr);
    AppBar* appBar() const { return m_bar.get(); }
    // The desktop's docking; null before startAppBar().
    DockShell* dockShell() const { return m_shell.get(); }

    // The window's outer rectangle, a window manager's frame included.
    QRect windowRect() const override;
    // The desktop's measures for the screen the window is on.
    ScreenMetrics currentMetrics() const;

    bool sliding() const { return m_slideTimer.isActive(); }
    // Whether the window stands where the toolbar put it (a window manager
    // may move a new window off the strip it reserves).
    bool inPlace() const;

    // Writes the window's place, edge and options to WIN.INI.
    bool savePlacement() const;

signals:
    void relayoutRequested(dockstrip::Edge edge);

protected:
    // AppBarHost
    void moveWindow(const QRect& rect) override;
    void slideWindow(const QRect& rect) override;
    void setStacking(Stacking stacking) override;
    void edgeChanging(bool proposed, Edge edge) override;
    void relayout(Edge edge) override;
    void autoHideRefused() override;
    void notice(const QString& text) override;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    Side sideAt(const QPoint& local) const;
    void place(const QRect& rect);
    void setWindowFlagLive(Qt::WindowType flag, bool on);
    void setWindowFlagsLive(Qt::WindowFlags flags);
    // Tells the window manager the stacking again.
    void restack();
    void slideTick();

    std::unique_ptr<DockShell> m_shell;
    std::unique_ptr<AppBar> m_bar;
    QTimer m_autoHideTimer;
    QTimer m_slideTimer;
    QElapsedTimer m_slideClock;
    QRect m_slideFrom;
    QRect m_slideTo;
    enum class Drag { None, Move, Size } m_drag = Drag::None;
    Side m_sizeSide = Side::None;
    QPoint m_grabOffset;
    bool m_placingAtShow = false;
    Stacking m_stacking = Stacking::Normal;
    bool m_desktopDocks = false;
};

} // namespace dockstrip
