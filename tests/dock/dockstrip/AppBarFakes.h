/*
 * Replaces the window and the desktop around an AppBar with plain objects, so that its behaviour
 * can be tested without either. A test sets the public fields that describe the surroundings,
 * drives the bar, and reads from other fields what the bar asked for. Slides finish at once, so
 * the rectangle is final when a call returns. Settings go to a temporary folder for as long as a
 * SettingsFolder lives.
 */
#pragma once
// The toolbar's window and desktop as the tests see them: every move, slide,
// reservation and word to the user is recorded.

#include "dock/dockstrip/AppBar.h"
#include "dock/dockstrip/DockShell.h"
#include "platform/settings/Settings.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace dockstrip::testing {

class FakeHost : public AppBarHost {
public:
    QRect rect;
    Stacking stacking = Stacking::Normal;
    std::vector<Edge> relayouts;
    int refusals = 0;
    QStringList notices;
    int slides = 0;
    bool framed = true;

    QRect windowRect() const override { return rect; }
    void moveWindow(const QRect& r) override { rect = r; }
    void slideWindow(const QRect& r) override {
        ++slides;
        rect = r;
    }
    void setStacking(Stacking s) override { stacking = s; }
    void edgeChanging(bool, Edge edge) override { framed = !isDocked(edge); }
    void relayout(Edge edge) override { relayouts.push_back(edge); }
    void autoHideRefused() override { ++refusals; }
    void notice(const QString& text) override { notices << text; }
};

class FakeShell : public DockShell {
public:
    bool dockable = true;
    bool fullScreen = false;
    QMargins othersReserve;              // what other bars hold on each side
    std::optional<Edge> autoHideTakenBy; // another bar's auto-hide edge
    Edge reservedEdge = Edge::Floating;
    QRect reserved;
    std::optional<Edge> autoHideEdge;
    std::vector<QRect> others; // other programs' windows

    bool canDock() const override { return dockable; }
    std::vector<QRect> otherWindows() const override { return others; }
    bool fullScreenApp() const override { return fullScreen; }
    // Subtracting margins shrinks the rectangle: 1024x768 with 24 reserved at the top leaves (0,
    // 24, 1024, 744).
    QRect freeArea(const QRect& screen) const override { return screen - othersReserve; }
    void reserve(Edge edge, const QRect& rect) override {
        // An empty rectangle gives the reservation up. It is stored as QRect() so that tests can
        // compare with a default rectangle.
        reservedEdge = rect.isEmpty() ? Edge::Floating : edge;
        reserved = rect.isEmpty() ? QRect() : rect;
    }
    bool claimAutoHide(Edge edge) override {
        // An unset autoHideTakenBy equals no edge, so every claim then succeeds.
        if (autoHideTakenBy == edge)
            return false;
        autoHideEdge = edge;
        return true;
    }
    void releaseAutoHide() override { autoHideEdge.reset(); }
};

inline ScreenMetrics screenOf(int width, int height) {
    ScreenMetrics metrics;
    metrics.screen = QSize(width, height);
    metrics.workArea = QRect(0, 0, width, height);
    return metrics;
}

// WIN.INI and the registry in a folder of the test's own.
class SettingsFolder {
public:
    SettingsFolder() { platform::settings::setRootFolder(m_dir.path()); }
    // Runs before m_dir is destroyed, so the settings leave the folder before it is deleted.
    ~SettingsFolder() { platform::settings::setRootFolder(QString()); }

private:
    QTemporaryDir m_dir;
};

} // namespace dockstrip::testing
