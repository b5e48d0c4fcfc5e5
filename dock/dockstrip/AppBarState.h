#pragma once
// The desktop toolbar's edge, its options and the state record that the
// button layout and the commands hand to the toolbar.

#include <QRect>
#include <array>

namespace dockstrip {

enum class Edge : int {
    Floating = -2,
    Unregistered = -1,
    Left = 0,
    Top = 1,
    Right = 2,
    Bottom = 3
};

inline bool isDocked(Edge edge) {
    return static_cast<int>(edge) >= 0;
}
inline bool isHorizontal(Edge edge) {
    return edge == Edge::Top || edge == Edge::Bottom;
}

// What the bar may do (the allowed modes).
enum Mode : unsigned {
    DockLeftRight = 0x01,
    DockTopBottom = 0x02,
    MayFloat = 0x04,
    MayAutoHide = 0x10,
    MayStayOnTop = 0x20,
};
// The launch bar's: top or bottom, floating, auto-hide and always on top.
inline constexpr unsigned kLaunchBarModes = 0x36;

struct AppBarState {
    Edge edge = Edge::Floating;
    bool autoHide = false;
    bool alwaysOnTop = false;
    // The bar's thickness docked on the left, top, right and bottom edge.
    std::array<int, 4> dockSizes{};
    QRect floatRect;

    int dockSize(Edge e) const { return isDocked(e) ? dockSizes[static_cast<int>(e)] : 0; }
    void setDockSize(Edge e, int size) {
        if (isDocked(e))
            dockSizes[static_cast<int>(e)] = size;
    }
    bool operator==(const AppBarState&) const = default;
};

// Where the window stands among the others.
enum class Stacking { Normal, Above, Below };

} // namespace dockstrip
