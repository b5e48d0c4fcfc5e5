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

namespace {

constexpr qint64 kPixelOffset = 54;
constexpr qint64 kRawRowBytes = 3 * 152 + 4; // a 24-bit sketch file's row, padding included

// A 24-bit file of a whole sketch whose header the decoder does not take (an
// odd signature or compression field): the pixels are where a sketch file
// keeps them, and a sketch is only its pixels, so they are read as they are.
std::optional<Picture> rawSketchPixels(QByteArrayView file) {
    if (file.size() < 29 || static_cast<qint8>(file[28]) / 8 != 3 ||
        file.size() < kPixelOffset + kSketchHeight * kRawRowBytes)
        return std::nullopt;
    Picture picture = Picture::blankSketch();
    for (int y = 0; y < kSketchHeight; ++y) {
        const qint64 row = kPixelOffset + (kSketchHeight - 1 - y) * kRawRowBytes;
        for (int x = 0; x < kSketchWidth; ++x) {
            if (file[row + x * 3] == 0)
                picture.setPixel(x, y, kBlack);
        }
    }
    return picture;
}

} // namespace

bool BmpToHandheldBitmap(QByteArrayView file, QByteArray& out) {
    std::optional<Picture> decoded = DecodeBmp(file);
    if (!decoded)
        decoded = rawSketchPixels(file);
    if (!decoded)
        return false;
    out = PictureToHandheld(*decoded);
    return true;
}

QByteArray HandheldBitmapToBmp(QByteArrayView handheld) {
    return EncodeBmp(HandheldToPicture(handheld), BmpForm::Bare);
}

} // namespace picture
