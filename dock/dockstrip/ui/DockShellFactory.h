#pragma once
// The desktop the bar runs on: X11 with a window manager reserves edges,
// anything else floats.

#include "dock/dockstrip/DockShell.h"

#include <memory>

class QWidget;

namespace dockstrip {

// For the top-level `window`; its native window need not exist yet.
std::unique_ptr<DockShell> makeDockShell(QWidget& window);

} // namespace dockstrip
