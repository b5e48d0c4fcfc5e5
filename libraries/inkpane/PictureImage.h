#pragma once
// Pictures to and from QImage, for painting and the desktop clipboard, and
// what the viewers' picture panes show of a record's picture file.

#include "sync/records/picture/Picture.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <optional>

namespace inkpane {

QImage toImage(const picture::Picture& picture);
picture::Picture fromImage(const QImage& image);

inline const QString kPictureNotShown = QStringLiteral("The picture cannot be shown.");

// What a picture pane shows of the picture file `name` a record names: the
// picture, or a text saying that it cannot be shown and why; neither when
// the record names no file.
struct PanePicture {
    QImage image;
    QString text;
};
// `content` is the file's at `path`, as read for the pane; without it,
// `problem` says why there is none.
PanePicture panePicture(const QString& name, const QString& path,
                        const std::optional<QByteArray>& content, const QString& problem);

} // namespace inkpane
