#pragma once
// The desktop where no window can reserve a screen edge (Wayland, X11
// without a window manager, the offscreen platform): the bar floats.

#include "dock/dockstrip/DockShell.h"

namespace dockstrip {

class NoDockShell final : public DockShell {
public:
    bool canDock() const override { return false; }
    QRect freeArea(const QRect& screen) const override { return screen; }
    void reserve(Edge, const QRect&) override {}
    bool claimAutoHide(Edge) override { return false; }
    void releaseAutoHide() override {}
};

} // namespace dockstrip
