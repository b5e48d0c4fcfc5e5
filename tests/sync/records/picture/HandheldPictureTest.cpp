// The handheld picture against the picture files Pivane writes and reads:
// the exact file layout, where each pixel lands, and files that must be
// refused without reading past their end.

#include "sync/records/picture/HandheldPicture.h"

#include "sync/records/picture/Bmp.h"

#include <QByteArray>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace picture;

namespace {

const QByteArray kWhiteHandheld(kHandheldPictureSize, '\0');

void set32(QByteArray& b, int at, quint32 v) {
    qToLittleEndian<quint32>(v, b.data() + at);
}

// File offset of the blue byte of pixel (x, row) in the bare 24-bit file.
int fileOffset(int x, int row) {
    return 54 + (121 - row) * 460 + x * 3;
}

TEST(HandheldPicture, AllWhiteGivesTheGoldenFile) {
    const QByteArray file = HandheldBitmapToBmp(kWhiteHandheld);
    ASSERT_EQ(file.size(), 56174);

    const unsigned char header[54] = {
        'B',  'M',  0x6E, 0xDB, 0,   0,       // size 56174
        0,    0,    0,    0,                  // reserved
        54,   0,    0,    0,                  // pixels at 54
        40,   0,    0,    0,                  // information header
        153,  0,    0,    0,    122, 0, 0, 0, // width, height (bottom-up)
        1,    0,    24,   0,                  // planes, bits per pixel
        0,    0,    0,    0,                  // uncompressed
        0x38, 0xDB, 0,    0,                  // image size 56120
        0,    0,    0,    0,    0,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(file.left(54), QByteArray(reinterpret_cast<const char*>(header), 54));
    for (int row = 0; row < 122; ++row) {
        const QByteArray stored = file.mid(54 + row * 460, 460);
        EXPECT_EQ(stored.left(459), QByteArray(459, char(0xFF))) << "stored row " << row;
    }

    QByteArray back;
    ASSERT_TRUE(BmpToHandheldBitmap(file, back));
    EXPECT_EQ(back, kWhiteHandheld);
}

// One black pixel at a time, at the word and byte boundaries of a row, in the
// top and the bottom row: its byte and bit on the handheld, its place in the
// file, and the way back.
TEST(HandheldPicture, EachPixelLandsInItsByteAndBitBothWays) {
    struct Case {
        int x;
        int byte; // of the row
        quint8 mask;
    };
    const Case cases[] = {{0, 3, 0x80},  {7, 3, 0x01},    {8, 2, 0x80},    {31, 0, 0x01},
                          {32, 7, 0x80}, {128, 19, 0x80}, {151, 17, 0x01}, {152, 16, 0x80}};
    for (const int row : {0, 121}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "x " << c.x << " row " << row);
            QByteArray handheld = kWhiteHandheld;
            handheld[row * 20 + c.byte] = char(c.mask);

            const QByteArray file = HandheldBitmapToBmp(handheld);
            ASSERT_EQ(file.size(), 56174);
            QByteArray expected = HandheldBitmapToBmp(kWhiteHandheld);
            expected.replace(fileOffset(c.x, row), 3, QByteArray(3, '\0'));
            EXPECT_EQ(file, expected);

            QByteArray back;
            ASSERT_TRUE(BmpToHandheldBitmap(file, back));
            EXPECT_EQ(back, handheld);
        }
    }
}

TEST(HandheldPicture, TopLeftPixelIsTheFirstPixelOfTheLastStoredRow) {
    QByteArray handheld = kWhiteHandheld;
    handheld[3] = char(0x80);
    const QByteArray file = HandheldBitmapToBmp(handheld);
    EXPECT_EQ(file.mid(54 + 121 * 460, 4), QByteArray("\0\0\0\xFF", 4));
}

TEST(HandheldPicture, UnusedBitsOfARowAreClearedOnTheWayThrough) {
    QByteArray handheld = kWhiteHandheld;
    for (int row = 0; row < 122; ++row)
        handheld[row * 20 + 16] = char(0xFF); // pixel 152 and the seven unused bits
    QByteArray back;
    ASSERT_TRUE(BmpToHandheldBitmap(HandheldBitmapToBmp(handheld), back));
    for (int row = 0; row < 122; ++row)
        EXPECT_EQ(quint8(back[row * 20 + 16]), 0x80) << "row " << row;
}

TEST(HandheldPicture, ShortFieldIsWhiteWhereBytesAreMissing) {
    QByteArray field(25, char(0xFF)); // row 0 black, row 1 begins black
    const QByteArray file = HandheldBitmapToBmp(field);
    ASSERT_EQ(file.size(), 56174);
    QByteArray back;
    ASSERT_TRUE(BmpToHandheldBitmap(file, back));
    QByteArray expected = kWhiteHandheld;
    for (int i = 0; i < 20; ++i)
        expected[i] = char(0xFF);
    expected[16] = char(0x80);
    for (int i = 20; i < 25; ++i)
        expected[i] = char(0xFF);
    EXPECT_EQ(back, expected);
}

TEST(HandheldPicture, PaddedFormReadsLikeTheBareForm) {
    QByteArray handheld = kWhiteHandheld;
    handheld[3] = char(0x80);
    handheld[121 * 20 + 16] = char(0x80);
    QByteArray padded = HandheldBitmapToBmp(handheld);
    padded.append(QByteArray(120, '\x5A')); // trailer content is never looked at
    set32(padded, 2, 56294);
    ASSERT_EQ(padded.size(), 56294);

    QByteArray back;
    ASSERT_TRUE(BmpToHandheldBitmap(padded, back));
    EXPECT_EQ(back, handheld);
}

// Only the blue byte decides: any other blue is white, whatever red and green hold.
TEST(HandheldPicture, BlueByteAloneDecidesBlack) {
    struct Case {
        unsigned char blue, green, red;
        bool black;
    };
    const Case cases[] = {{0, 0, 0, true},  {0, 255, 255, true}, {0, 10, 0, true},
                          {1, 0, 0, false}, {255, 0, 0, false},  {128, 128, 128, false}};
    for (const Case& c : cases) {
        QByteArray file = HandheldBitmapToBmp(kWhiteHandheld);
        const int at = fileOffset(40, 60);
        file[at] = char(c.blue);
        file[at + 1] = char(c.green);
        file[at + 2] = char(c.red);
        QByteArray back;
        ASSERT_TRUE(BmpToHandheldBitmap(file, back));
        EXPECT_EQ((quint8(back[60 * 20 + handheldByteOf(40)]) & handheldBitOf(40)) != 0, c.black)
            << int(c.blue) << "," << int(c.green) << "," << int(c.red);
    }
}

// Under AddressSanitizer a read past the end of any of these files fails the
// test; each must give "no picture" and leave the output alone.
TEST(HandheldPicture, MalformedFilesGiveNoPicture) {
    const QByteArray good = HandheldBitmapToBmp(kWhiteHandheld);
    auto with = [&](int offset, quint32 value, int size = 4) {
        QByteArray b = good;
        for (int i = 0; i < size; ++i)
            b[offset + i] = char((value >> (8 * i)) & 0xFF);
        return b;
    };
    struct Case {
        const char* name;
        QByteArray file;
    };
    const Case cases[] = {
        {"empty", QByteArray()},
        {"13 bytes", good.left(13)},
        {"header only", good.left(54)},
        {"cut in the pixel rows", good.left(54 + 460 * 60 + 7)},
        {"last row one byte short", good.left(56173)},
        {"bits per pixel 0", with(28, 0, 2)},
        {"bits per pixel 0x80", with(28, 0x80, 2)},
        {"bits per pixel 7", with(28, 7, 2)},
        {"bits per pixel 33", with(28, 33, 2)},
        {"8-bit without room for its colour table", with(28, 8, 2).left(54 + 100)},
    };
    for (const Case& c : cases) {
        QByteArray out("untouched");
        EXPECT_FALSE(BmpToHandheldBitmap(c.file, out)) << c.name;
        EXPECT_EQ(out, QByteArray("untouched")) << c.name;
    }
}

// A whole 24-bit sketch file is its pixels: a header the decoder will not
// take (signature, sizes, compression) still gives the picture, so a memo
// sent from it keeps its picture on the handheld.
TEST(HandheldPicture, AWholeTwentyFourBitFileIsReadForItsPixelsWhateverItsHeader) {
    QByteArray handheld = kWhiteHandheld;
    handheld[0] = char(0x81);
    handheld[121 * 20 + 16] = char(0x80);
    const QByteArray good = HandheldBitmapToBmp(handheld);
    auto with = [&](int offset, quint32 value, int size = 4) {
        QByteArray b = good;
        for (int i = 0; i < size; ++i)
            b[offset + i] = char((value >> (8 * i)) & 0xFF);
        return b;
    };
    const struct {
        const char* name;
        QByteArray file;
    } cases[] = {
        {"more colours than 8 bits address", with(46, 257)},
        {"huge width", with(18, 0x7FFFFFFF)},
        {"huge height", with(22, 0x7FFFFFFF)},
        {"most negative height", with(22, 0x80000000)},
        {"zero width", with(18, 0)},
        {"negative width", with(18, 0xFFFFFF67)},
        {"information header beyond the file", with(14, 0x7FFFFFF0)},
        {"information header below 40 bytes", with(14, 12)},
        {"run-length compressed", with(30, 1)},
        {"not BM", with(0, 'X' | 'X' << 8, 2)},
    };
    for (const auto& c : cases) {
        QByteArray out;
        EXPECT_TRUE(BmpToHandheldBitmap(c.file, out)) << c.name;
        EXPECT_EQ(out, handheld) << c.name;
    }
}

} // namespace
