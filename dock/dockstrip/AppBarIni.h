#pragma once
// The toolbar's section "Kavri Desktop Dockstrip" of WIN.INI: its window
// rectangle, edge and options, read at start-up and written at exit.

#include "dock/dockstrip/AppBarState.h"

#include <QRect>
#include <QString>
#include <optional>

namespace dockstrip {

class AppBarIni {
public:
    static const QString kSection;

    // Each key as read; a key that is missing or not a decimal integer is
    // nullopt.
    std::optional<int> left;
    std::optional<int> top;
    std::optional<int> right;
    std::optional<int> bottom;
    std::optional<int> state;
    std::optional<int> autoHide;
    std::optional<int> alwaysOnTop;
    // Whether the bar ever saved its edge: without it, this is the bar's
    // first start here.
    bool stateSaved = false;

    static AppBarIni read();

    // The saved rectangle when all four positions are there.
    std::optional<QRect> rect() const;
    // The saved edge when it is one the modes allow; otherwise floating.
    Edge edge(unsigned modes) const;

    // Writes the window rectangle, the edge and the options; false when the
    // file cannot be written.
    static bool write(const QRect& windowRect, Edge edge, bool autoHide, bool alwaysOnTop);
};

} // namespace dockstrip
