#pragma once
// Windows bitmap files: the one reader and the one writer of the suite's
// picture files. Sketches are written as uncompressed 24-bit pictures; any
// bitmap a user brings along is read, as long as it is well formed.

#include "sync/records/picture/Picture.h"

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace picture {

// The two forms of a 153 by 122 sketch file. Pivane writes the bare file;
// Inkpane has always appended 120 bytes after the pixels, which no reader
// looks at. Both are read alike.
enum class BmpForm { Bare, Padded };

inline constexpr int kBmpHeaderSize = 54; // file header 14 + information header 40
inline constexpr int kBmpTrailerSize = 120;
inline constexpr int kSketchRowBytes = 460;
inline constexpr int kBareSketchFileSize = kBmpHeaderSize + kSketchRowBytes * kSketchHeight;
inline constexpr int kPaddedSketchFileSize = kBareSketchFileSize + kBmpTrailerSize;

// Larger pictures are refused as damaged rather than allocated.
inline constexpr int kMaxBmpDimension = 8192;
inline constexpr qint64 kMaxBmpPixels = qint64(16) * 1024 * 1024;

// Bytes of one stored row of `width` pixels at `bitsPerPixel`, padded to a
// multiple of four.
qint64 BmpRowBytes(qint64 width, int bitsPerPixel);

// The file image of `picture`: 24 bits per pixel, rows bottom-up, each row
// padded with zero bytes, then the trailer for the padded form. Empty for a
// null picture.
QByteArray EncodeBmp(const Picture& picture, BmpForm form);

// Reads a bitmap file image: 1, 4 and 8 bits per pixel through the colour
// table, 16 and 32 bits plain or with bit-field masks, 24 bits, rows bottom-up
// or top-down. The pixels are found behind the information header and its
// colour table or masks, whatever the file header's pixel offset says (files
// in circulation get it wrong). nullopt for anything that is not such a
// picture: shorter than a file header, no "BM", an information header below
// 40 bytes, a bit depth or compression it does not know, no pixels or more
// than kMaxBmpDimension/kMaxBmpPixels, a colour table larger than the bit
// depth can address, or pixel rows beyond the end of the bytes. Nothing past
// the end of `bytes` is ever read.
std::optional<Picture> DecodeBmp(QByteArrayView bytes);

} // namespace picture
