#include "sync/records/picture/HandheldPicture.h"

#include "sync/records/picture/Bmp.h"

#include <algorithm>

namespace picture {

Picture HandheldToPicture(QByteArrayView handheld) {
    Picture sketch = Picture::blankSketch();
    for (int y = 0; y < kSketchHeight; ++y) {
        for (int x = 0; x < kSketchWidth; ++x) {
            const qsizetype at = qsizetype(y) * kHandheldRowBytes + handheldByteOf(x);
            if (at < handheld.size() && (quint8(handheld[at]) & handheldBitOf(x)))
                sketch.setPixel(x, y, kBlack);
        }
    }
    return sketch;
}

QByteArray PictureToHandheld(const Picture& picture) {
    QByteArray handheld(kHandheldPictureSize, '\0');
    const int width = std::min(picture.width(), kSketchWidth);
    const int height = std::min(picture.height(), kSketchHeight);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (blueOf(picture.pixel(x, y)) == 0) {
                char& byte = handheld[y * kHandheldRowBytes + handheldByteOf(x)];
                byte = char(quint8(byte) | handheldBitOf(x));
            }
        }
    }
    return handheld;
}

bool BmpToHandheldBitmap(QByteArrayView file, QByteArray& out) {
    const std::optional<Picture> decoded = DecodeBmp(file);
    if (!decoded)
        return false;
    out = PictureToHandheld(*decoded);
    return true;
}

QByteArray HandheldBitmapToBmp(QByteArrayView handheld) {
    return EncodeBmp(HandheldToPicture(handheld), BmpForm::Bare);
}

} // namespace picture
