/*
 * Exchanges sketch pictures with the desktop clipboard, converting to and from QImage at each
 * call.
 */
#include "libraries/inkpane/QtPictureClipboard.h"

#include "libraries/inkpane/PictureImage.h"

#include <QClipboard>
#include <QGuiApplication>

namespace inkpane {

void QtPictureClipboard::setPicture(const picture::Picture& picture) {
    QGuiApplication::clipboard()->setImage(toImage(picture));
}

std::optional<picture::Picture> QtPictureClipboard::picture() const {
    const QImage image = QGuiApplication::clipboard()->image();
    // Caught here because fromImage would turn a null image into an empty picture rather than
    // nullopt.
    if (image.isNull())
        return std::nullopt;
    return fromImage(image);
}

} // namespace inkpane
