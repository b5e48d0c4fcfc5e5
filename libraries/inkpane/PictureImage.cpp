#include "libraries/inkpane/PictureImage.h"

#include "libraries/inkpane/SketchDlgController.h"
#include "platform/ui/Prompter.h"
#include "sync/records/picture/Bmp.h"

namespace inkpane {

QImage toImage(const picture::Picture& picture) {
    QImage image(picture.width(), picture.height(), QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            line[x] = 0xFF000000u | picture.pixel(x, y);
    }
    return image;
}

picture::Picture fromImage(const QImage& image) {
    if (image.isNull())
        return {};
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    picture::Picture picture(rgb.width(), rgb.height());
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            picture.setPixel(x, y, line[x] & 0xFFFFFFu);
    }
    return picture;
}

PanePicture panePicture(const QString& name, const QString& path,
                        const std::optional<QByteArray>& content, const QString& problem) {
    if (content) {
        if (const std::optional<picture::Picture> read = picture::DecodeBmp(*content))
            return {toImage(*read), QString()};
        // Why in the words the sketch dialog uses for the same file.
        QString why = pictureLoadDefect(path);
        if (why.isEmpty())
            why = QStringLiteral("not a picture");
        return {QImage(), platform::ui::fileFailureText(kPictureNotShown, name, why)};
    }
    if (name.trimmed().isEmpty())
        return {};
    // A missing or broken file is said, not left blank: an empty pane reads
    // as a record without a picture.
    return {QImage(), platform::ui::fileFailureText(kPictureNotShown, name, problem)};
}

} // namespace inkpane
