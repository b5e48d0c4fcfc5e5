/*
 * Works out the rectangles a background picture fills for a mode, a window size and a picture
 * size. Nothing is painted here; the caller does that from the returned plan.
 */
#include "BackdropLayout.h"

namespace setup {

BackdropMode backdropModeFrom(int mode) {
    switch (mode) {
    case 1:
        return BackdropMode::Stretch;
    case 2:
        return BackdropMode::Centre;
    default:
        return BackdropMode::Tile;
    }
}

BackdropPlan planBackdrop(BackdropMode mode, QSize client, QSize picture) {
    BackdropPlan plan;
    // An empty picture would give the tile loops a step of zero, and they would not end.
    if (picture.isEmpty() || client.isEmpty())
        return plan;
    switch (mode) {
    case BackdropMode::Stretch:
        plan.places.emplace_back(QPoint(0, 0), client);
        break;
    case BackdropMode::Centre:
        plan.eraseFirst = true;
        // A picture larger than the client gets a negative corner and is cut on both sides: widths
        // 300 and 440 give x = -70.
        plan.places.emplace_back(QPoint((client.width() - picture.width()) / 2,
                                        (client.height() - picture.height()) / 2),
                                 picture);
        break;
    case BackdropMode::Tile:
        for (int y = 0; y < client.height(); y += picture.height())
            for (int x = 0; x < client.width(); x += picture.width())
                plan.places.emplace_back(QPoint(x, y), picture);
        break;
    }
    return plan;
}

} // namespace setup
