/*
 * Converts pictures to and from the bytes of Windows bitmap files. EncodeBmp writes a single
 * layout, uncompressed 24-bit rows with the bottom one first, optionally followed by a trailer of
 * zeros. DecodeBmp accepts more depths and either row order; it checks the header, colour table
 * and pixel data against the input length before it creates the picture, so the pixel loop needs
 * no further bounds tests. Both use BmpRowBytes for the padded row length, and 16- and 32-bit
 * pixels are decoded through Masks and Channel.
 */
#include "sync/records/picture/Bmp.h"

#include <QtEndian>
#include <bit>
#include <cstdlib>

namespace picture {

namespace {

constexpr int kFileHeaderSize = 14;
constexpr quint32 kInfoHeaderSize = 40;
// An information header this long carries the bit-field masks itself.
constexpr quint32 kInfoHeaderWithMasks = 52;
constexpr quint32 kCompressionRgb = 0;
constexpr quint32 kCompressionBitFields = 3;

// Callers have checked that the bytes are there.
quint32 u32(QByteArrayView b, qsizetype at) {
    return qFromLittleEndian<quint32>(b.data() + at);
}
quint16 u16(QByteArrayView b, qsizetype at) {
    return qFromLittleEndian<quint16>(b.data() + at);
}

// Appends the low byte first whatever the machine's own byte order: a 32-bit 40 becomes 28 00 00
// 00 in hex.
template <typename T> void put(QByteArray& out, T v) {
    char raw[sizeof(T)];
    qToLittleEndian<T>(v, raw);
    out.append(raw, sizeof(T));
}
void put32(QByteArray& out, quint32 v) {
    put<quint32>(out, v);
}
void put16(QByteArray& out, quint16 v) {
    put<quint16>(out, v);
}

// One colour component held under a bit mask, scaled to 0..255.
struct Channel {
    // An empty mask leaves all three at 0, and value() then returns 0 for that colour.
    quint32 mask = 0;
    int shift = 0;
    quint32 max = 0;

    explicit Channel(quint32 m) : mask(m) {
        if (m == 0)
            return;
        // For mask 0x03E0 the shift is 5, five bits are set and max is 31. A full 32-bit mask gets
        // its maximum directly, since shifting a 32-bit 1 by 32 is undefined.
        shift = std::countr_zero(m);
        const int bits = std::popcount(m >> shift);
        max = bits >= 32 ? 0xFFFFFFFFu : (quint32(1) << bits) - 1;
    }
    quint32 value(quint32 raw) const {
        if (max == 0)
            return 0;
        const quint64 v = (raw & mask) >> shift;
        // The arithmetic is 64-bit because a wide mask times 255 would overflow 32 bits. The clamp
        // matters for masks with gaps: mask 0x5 has two bits and max 3, yet v can be 5. With max
        // 31, a value of 16 scales to 131.
        return quint32(std::min<quint64>(v, max) * 255 / max);
    }
};

struct Masks {
    Channel red, green, blue;
    Rgb rgb(quint32 raw) const {
        return red.value(raw) << 16 | green.value(raw) << 8 | blue.value(raw);
    }
};

} // namespace

qint64 BmpRowBytes(qint64 width, int bitsPerPixel) {
    // Rounds a row up to whole 4-byte units: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 is
    // 4, so the row takes 16 bytes.
    return (width * bitsPerPixel + 31) / 32 * 4;
}

QByteArray EncodeBmp(const Picture& picture, BmpForm form) {
    if (picture.isNull())
        return {};
    const int width = picture.width();
    const int height = picture.height();
    const qint64 rowBytes = BmpRowBytes(width, 24);
    const qint64 imageSize = rowBytes * height;
    const qint64 trailer = form == BmpForm::Padded ? kBmpTrailerSize : 0;
    // The trailer counts towards the file size but not towards the image size field.
    const qint64 fileSize = kBmpHeaderSize + imageSize + trailer;

    QByteArray out;
    out.reserve(fileSize);
    out.append("BM", 2);
    put32(out, quint32(fileSize));
    put16(out, 0);
    put16(out, 0);
    // The offset of the pixel data, which follows the headers directly.
    put32(out, kBmpHeaderSize);
    put32(out, kInfoHeaderSize);
    put32(out, quint32(width));
    put32(out, quint32(height)); // positive: bottom row first
    // The number of colour planes, which the format fixes at 1.
    put16(out, 1);
    put16(out, 24);
    put32(out, kCompressionRgb);
    put32(out, quint32(imageSize));
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const Rgb rgb = picture.pixel(x, y);
            // The file wants blue, green, red, and blue is the low byte of an Rgb.
            out.append(char(rgb & 0xFF));
            out.append(char((rgb >> 8) & 0xFF));
            out.append(char((rgb >> 16) & 0xFF));
        }
        // A row 5 pixels wide has 15 bytes of colour and gets one zero to reach 16.
        for (qint64 pad = qint64(width) * 3; pad < rowBytes; ++pad)
            out.append('\0');
    }
    out.append(QByteArray(trailer, '\0'));
    return out;
}

std::optional<Picture> DecodeBmp(QByteArrayView bytes) {
    const qint64 size = bytes.size();
    // 18 bytes cover the signature and the information header's length, which is read next.
    if (size < kFileHeaderSize + 4 || bytes[0] != 'B' || bytes[1] != 'M')
        return std::nullopt;
    const quint32 infoSize = u32(bytes, kFileHeaderSize);
    // The sum is 64-bit so a huge length cannot wrap. Once this passes, at least 54 bytes exist,
    // which covers the fixed offsets read below.
    if (infoSize < kInfoHeaderSize || kFileHeaderSize + qint64(infoSize) > size)
        return std::nullopt;

    const qint32 width = qint32(u32(bytes, 18));
    const qint32 rawHeight = qint32(u32(bytes, 22));
    const int bitsPerPixel = u16(bytes, 28);
    const quint32 compression = u32(bytes, 30);
    const quint32 coloursUsed = u32(bytes, 46);

    switch (bitsPerPixel) {
    case 1:
    case 4:
    case 8:
    case 24:
        if (compression != kCompressionRgb)
            return std::nullopt;
        break;
    case 16:
    case 32:
        if (compression != kCompressionRgb && compression != kCompressionBitFields)
            return std::nullopt;
        break;
    default:
        return std::nullopt;
    }

    // A negative height stores the top row first.
    const bool topDown = rawHeight < 0;
    // Widened before abs, because the most negative 32-bit height has no positive 32-bit
    // counterpart.
    const qint64 height = std::abs(qint64(rawHeight));
    if (width <= 0 || height == 0 || width > kMaxBmpDimension || height > kMaxBmpDimension ||
        qint64(width) * height > kMaxBmpPixels)
        return std::nullopt;

    // Moves past the header, then any masks and colour table, to end at the first pixel row.
    qint64 pos = kFileHeaderSize + qint64(infoSize);
    std::vector<Rgb> palette;
    Masks masks{Channel(0), Channel(0), Channel(0)};
    if (bitsPerPixel <= 8) {
        const quint32 addressable = quint32(1) << bitsPerPixel;
        if (coloursUsed > addressable)
            return std::nullopt;
        // Zero means a full table: 256 entries at 8 bits.
        const quint32 count = coloursUsed != 0 ? coloursUsed : addressable;
        if (pos + qint64(count) * 4 > size)
            return std::nullopt;
        palette.reserve(count);
        // Entries are stored blue, green, red, spare, so a little-endian read gives the Rgb order
        // once the top byte is masked off.
        for (quint32 i = 0; i < count; ++i)
            palette.push_back(u32(bytes, pos + qint64(i) * 4) & 0xFFFFFF);
        pos += qint64(count) * 4;
    } else {
        if (compression == kCompressionBitFields) {
            qint64 at = kFileHeaderSize + kInfoHeaderSize;
            // A 40-byte header has the masks after it, at byte 54, and the pixels move on by 12. A
            // header of 52 or more holds them at that same byte, so pos stays.
            if (infoSize < kInfoHeaderWithMasks) {
                at = pos;
                pos += 12;
            }
            if (at + 12 > size)
                return std::nullopt;
            masks = Masks{Channel(u32(bytes, at)), Channel(u32(bytes, at + 4)),
                          Channel(u32(bytes, at + 8))};
        } else if (bitsPerPixel == 16) {
            // Without masks, 16-bit pixels hold five bits per colour and the top bit is ignored.
            masks = Masks{Channel(0x7C00), Channel(0x03E0), Channel(0x001F)};
        } else {
            masks = Masks{Channel(0xFF0000), Channel(0x00FF00), Channel(0x0000FF)};
        }
        // Such pictures may carry a colour table for screens with a palette;
        // it is skipped, but a longer one than any 8-bit picture could have
        // marks a damaged header.
        if (coloursUsed > 256)
            return std::nullopt;
        pos += qint64(coloursUsed) * 4;
    }

    const qint64 rowBytes = BmpRowBytes(width, bitsPerPixel);
    // Testing pos first keeps the remaining length from going negative.
    if (pos > size || rowBytes * height > size - pos)
        return std::nullopt;

    Picture picture(width, int(height));
    for (qint64 row = 0; row < height; ++row) {
        // In a bottom-up picture of height 3, stored row 0 is y 2.
        const qint64 y = topDown ? row : height - 1 - row;
        const qint64 start = pos + row * rowBytes;
        for (qint64 x = 0; x < width; ++x) {
            Rgb rgb = kBlack;
            switch (bitsPerPixel) {
            case 1:
            case 4:
            case 8: {
                const qint64 bit = x * bitsPerPixel;
                const quint8 byte = quint8(bytes[start + bit / 8]);
                // The leftmost pixel sits in the high bits. At 4 bits, x = 3 starts at bit 12,
                // which is byte 1 with shift 0, the low half.
                const int shift = 8 - bitsPerPixel - int(bit % 8);
                const quint32 index = (byte >> shift) & ((1u << bitsPerPixel) - 1);
                // An index past a short colour table shows black, as on Windows.
                rgb = index < palette.size() ? palette[index] : kBlack;
                break;
            }
            case 16:
                rgb = masks.rgb(u16(bytes, start + x * 2));
                break;
            case 24:
                rgb = Rgb(quint8(bytes[start + x * 3])) |
                      Rgb(quint8(bytes[start + x * 3 + 1])) << 8 |
                      Rgb(quint8(bytes[start + x * 3 + 2])) << 16;
                break;
            case 32:
                rgb = masks.rgb(u32(bytes, start + x * 4));
                break;
            }
            picture.setPixel(int(x), int(y), rgb);
        }
    }
    return picture;
}

} // namespace picture
