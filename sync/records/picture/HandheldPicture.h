#pragma once
// The handheld's picture of memos and sketches: 2440 bytes, 122 rows of 20,
// each row five 32-bit words stored low byte first. Pixel x of a row is bit
// 31 - x % 32 of word x / 32; a set bit is black. Of the 160 bits of a row
// only pixels 0 to 152 are used; the other seven are sent as 0.

#include "sync/records/picture/Picture.h"

#include <QByteArray>
#include <QByteArrayView>

namespace picture {

inline constexpr int kHandheldPictureSize = 2440;
// A record's picture field shorter than this carries no picture (the handheld
// sends a single NUL byte for none).
inline constexpr int kMinPictureFieldSize = 6;
inline constexpr int kHandheldRowBytes = 20;

// Byte of its row, and bit mask in it, that hold pixel x.
inline constexpr int handheldByteOf(int x) {
    return 4 * (x / 32) + 3 - (x % 32) / 8;
}
inline constexpr quint8 handheldBitOf(int x) {
    return quint8(0x80 >> (x % 8));
}

// The 153 by 122 sketch a handheld picture shows. A field shorter than 2440
// bytes (a damaged record) is white where its bytes are missing.
Picture HandheldToPicture(QByteArrayView handheld);

// The handheld picture of the top-left 153 by 122 pixels of `picture`: a
// pixel whose blue component is 0 is black, any other white, as Pivane has
// always decided; pixels beyond a smaller picture are white.
QByteArray PictureToHandheld(const Picture& picture);

// A picture file image to the 2440-byte handheld picture. False, with `out`
// untouched, when the bytes are no picture DecodeBmp reads.
bool BmpToHandheldBitmap(QByteArrayView file, QByteArray& out);

// The 56,174-byte picture file Pivane writes for a handheld picture.
QByteArray HandheldBitmapToBmp(QByteArrayView handheld);

} // namespace picture
