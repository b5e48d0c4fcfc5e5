#pragma once
// Pictures to and from QImage, for painting and the desktop clipboard.

#include "sync/records/picture/Picture.h"

#include <QImage>

namespace inkpane {

QImage toImage(const picture::Picture& picture);
picture::Picture fromImage(const QImage& image);

} // namespace inkpane
