#pragma once
// Where a dialog's background picture lands for each of its modes, without a
// window, so the painting rules are tested on their own.

#include <QRect>
#include <QSize>
#include <vector>

namespace setup {

// Stored as the number the dialogs pass; any number but 1 and 2 tiles.
enum class BackdropMode { Tile = 0, Stretch = 1, Centre = 2 };
BackdropMode backdropModeFrom(int mode);

struct BackdropPlan {
    bool eraseFirst = false;   // the plain background is painted under the picture
    std::vector<QRect> places; // each a whole copy of the picture, scaled to the rectangle
};

BackdropPlan planBackdrop(BackdropMode mode, QSize client, QSize picture);

} // namespace setup
