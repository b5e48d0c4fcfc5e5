// The suite's one bitmap reader and writer: the exact layout Inkpane writes,
// and every kind of bitmap a user may bring, well formed or not.

#include "sync/records/picture/Bmp.h"

#include <QtEndian>
#include <gtest/gtest.h>

using namespace picture;

namespace {

// Checks a bitmap encoder against exact bytes and a decoder against files built by hand. The small
// writers append little-endian values, FileLayout holds the fields of one file, and build() turns
// it into bytes that DecodeBmp then reads. Encoder tests compare sizes, header fields and pixels,
// or decode the result again; decoder tests walk tables of layouts, one with the expected colours
// and one where no picture may come back. A layout may contradict itself on purpose, because
// build() writes most fields as given.
void put32(QByteArray& b, quint32 v) {
    char raw[4];
    qToLittleEndian<quint32>(v, raw);
    b.append(raw, 4);
}
void put16(QByteArray& b, quint16 v) {
    char raw[2];
    qToLittleEndian<quint16>(v, raw);
    b.append(raw, 2);
}
// The offset is not checked, so callers make sure of the file's size first.
quint32 at32(const QByteArray& b, int at) {
    return qFromLittleEndian<quint32>(b.constData() + at);
}

// A bitmap file put together field by field, so each case states only what
// makes it special.
struct FileLayout {
    // The defaults describe one 24-bit pixel, but no pixel data: a case that should decode has to
    // supply it.
    qint32 width = 1;
    // Positive means the bottom row is stored first, negative the top row.
    qint32 height = 1;
    quint16 bitsPerPixel = 24;
    quint32 compression = 0;
    // Written as it stands and not tied to the palette's size, so a case can claim more colours
    // than it has.
    quint32 coloursUsed = 0;
    quint32 infoSize = 40;
    quint32 pixelOffsetField = 0;   // 0: the right one
    std::vector<quint32> palette{}; // 0x00RRGGBB, stored as B, G, R, 0
    std::vector<quint32> masks{};   // written after the header (or inside a long one)
    QByteArray pixels{};            // rows as stored
};

// Order of the result: 14-byte file header, information header, masks, palette, pixels. The first
// 40 bytes of the information header are written whatever infoSize says; a size of 12 only changes
// the field.
QByteArray build(const FileLayout& s) {
    QByteArray info;
    put32(info, s.infoSize);
    put32(info, quint32(s.width));
    put32(info, quint32(s.height));
    put16(info, 1);
    put16(info, s.bitsPerPixel);
    put32(info, s.compression);
    put32(info, quint32(s.pixels.size()));
    put32(info, 0);
    put32(info, 0);
    put32(info, s.coloursUsed);
    put32(info, 0);
    // 52 is the 40-byte header plus three masks of 4 bytes; from that size on the masks are part
    // of the header.
    const bool masksInside = s.infoSize >= 52;
    if (masksInside)
        for (const quint32 m : s.masks)
            put32(info, m);
    // Fills a long header with zeros up to its stated size, for 124 with three masks from 52 on.
    // It has to run before the palette is added, or the palette would be counted as header.
    while (quint32(info.size()) < s.infoSize)
        info.append('\0');
    // With a short header the masks follow it directly, ahead of any palette.
    if (!masksInside)
        for (const quint32 m : s.masks)
            put32(info, m);
    for (const quint32 c : s.palette)
        put32(info, c);
    QByteArray file("BM");
    put32(file, quint32(14 + info.size() + s.pixels.size()));
    put32(file, 0);
    // By now info also holds masks and palette, so the computed offset points just behind them.
    put32(file, s.pixelOffsetField ? s.pixelOffsetField : quint32(14 + info.size()));
    return file + info + s.pixels;
}

TEST(Bmp, SketchWithTwoBlackCornersHasTheGoldenLayout) {
    Picture sketch = Picture::blankSketch();
    // Opposite corners, so a picture flipped in one direction only would put the black pixels
    // elsewhere.
    sketch.setPixel(0, 0, kBlack);
    sketch.setPixel(152, 121, kBlack);
    const QByteArray file = EncodeBmp(sketch, BmpForm::Padded);

    // 54 bytes of headers, 122 rows of 460 bytes (56120) and a trailer of 120. An assertion,
    // because the reads below need the bytes to be there.
    ASSERT_EQ(file.size(), 56294);
    EXPECT_EQ(file.left(2), QByteArray("BM"));
    // The file size at offset 2 counts the trailer, the image size at 34 does not: 56294 against
    // 56120.
    const std::pair<int, quint32> fields[] = {{2, 56294}, {6, 0},    {10, 54}, {14, 40},
                                              {18, 153},  {22, 122}, {30, 0},  {34, 56120},
                                              {38, 0},    {42, 0},   {46, 0},  {50, 0}};
    for (const auto& [offset, value] : fields)
        EXPECT_EQ(at32(file, offset), value) << "offset " << offset;
    EXPECT_EQ(qFromLittleEndian<quint16>(file.constData() + 26), 1);
    EXPECT_EQ(qFromLittleEndian<quint16>(file.constData() + 28), 24);

    QByteArray expected = file.left(54);
    // 153 pixels of 3 bytes are 459, and one zero byte brings the row to a multiple of four.
    for (int row = 0; row < 122; ++row)
        expected += QByteArray(459, char(0xFF)) + QByteArray(1, '\0');
    expected.replace(54 + 121 * 460, 3, QByteArray(3, '\0')); // (0, 0): last stored row
    expected.replace(54 + 152 * 3, 3, QByteArray(3, '\0'));   // (152, 121): first stored row
    // The trailer of the padded form is all zeros.
    expected += QByteArray(120, '\0');
    EXPECT_EQ(file, expected);
}

TEST(Bmp, BothFormsLoadToTheSamePicture) {
    Picture drawn(153, 122);
    // A diagonal gives each row a different content, and 0x336699 has three different channels, so
    // swapped rows or colours would show.
    for (int i = 0; i < 122; ++i)
        drawn.setPixel(i, i, i % 2 ? kBlack : 0x336699);
    const std::optional<Picture> padded = DecodeBmp(EncodeBmp(drawn, BmpForm::Padded));
    const std::optional<Picture> bare = DecodeBmp(EncodeBmp(drawn, BmpForm::Bare));
    // Both must hold a value before they are dereferenced below.
    ASSERT_TRUE(padded && bare);
    EXPECT_EQ(*padded, drawn);
    EXPECT_EQ(*bare, drawn);
    // The bare form is the same file without the 120-byte trailer: 54 + 56120.
    EXPECT_EQ(EncodeBmp(drawn, BmpForm::Bare).size(), 56174);
}

TEST(Bmp, PicturesOfOtherSizesKeepTheirSize) {
    // Seven pixels take 21 bytes, so a row needs three padding bytes here, where a sketch row
    // needs one.
    Picture wide(7, 3, 0x102030);
    wide.setPixel(6, 0, kBlack);
    const QByteArray file = EncodeBmp(wide, BmpForm::Padded);
    EXPECT_EQ(file.size(), 54 + 24 * 3 + 120); // rows of 21 bytes padded to 24
    EXPECT_EQ(DecodeBmp(file), wide);
}

// Each kind of file a user may bring, and the picture it shows.
TEST(Bmp, ReadsEveryUncompressedKind) {
    struct Case {
        const char* name;
        FileLayout layout;
        std::vector<Rgb> expected; // row by row from the top
        // The colours are one flat list, so the width is needed to tell, say, 10 by 2 from 20 by
        // 1.
        int width;
    };
    // Packed pixels run from the high bits down. In the 1-bit case A0 40 is 1010000001, the bottom
    // row, as it is stored first; in the 4-bit case 21 00 gives the indexes 2, 1, 0. The 16-bit
    // words are low byte first, so 00 7C is 0x7C00, full red in 5-5-5.
    const std::vector<Case> cases = {
        {"1-bit, two colours",
         {.width = 10,
          .height = 2,
          .bitsPerPixel = 1,
          .palette = {0x000000, 0xFFFFFF},
          .pixels = QByteArray("\xA0\x40\0\0\xFF\xC0\0\0", 8)},
         {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
          0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000,
          0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0xFFFFFF},
         10},
        {"4-bit, colours used 3",
         {.width = 3,
          .height = 1,
          .bitsPerPixel = 4,
          .coloursUsed = 3,
          .palette = {0x112233, 0x445566, 0x778899},
          .pixels = QByteArray("\x21\x00\0\0", 4)},
         {0x778899, 0x445566, 0x112233},
         3},
        {"8-bit, colours used 0 means 256, wrong pixel offset",
         [] {
             // The offset 54 points at the colour table, while the pixels really start at 54 + 256
             // * 4 = 1078. Reading at 54 would give black twice instead of the two greys expected.
             FileLayout s{.width = 2, .height = 1, .bitsPerPixel = 8, .pixelOffsetField = 54};
             // Entry i is the grey with i in each channel, so index 0x05 must read as 0x050505.
             for (quint32 i = 0; i < 256; ++i)
                 s.palette.push_back(i * 0x010101);
             // Two index bytes and two of padding, as rows end on a multiple of four.
             s.pixels = QByteArray("\x05\xFA\0\0", 4);
             return s;
         }(),
         {0x050505, 0xFAFAFA},
         2},
        {"16-bit, 5-5-5",
         {.width = 2, .height = 1, .bitsPerPixel = 16, .pixels = QByteArray("\x00\x7C\x1F\x00", 4)},
         {0xFF0000, 0x0000FF},
         2},
        {"16-bit, 5-6-5 bit fields",
         {.width = 2,
          .height = 1,
          .bitsPerPixel = 16,
          .compression = 3,
          .masks = {0xF800, 0x07E0, 0x001F},
          .pixels = QByteArray("\xE0\x07\x00\xF8", 4)},
         {0x00FF00, 0xFF0000},
         2},
        {"32-bit",
         {.width = 1, .height = 1, .bitsPerPixel = 32, .pixels = QByteArray("\x01\x02\x03\xFF", 4)},
         {0x030201},
         1},
        {"32-bit bit fields in a long header",
         {.width = 1,
          .height = 1,
          .bitsPerPixel = 32,
          .compression = 3,
          .infoSize = 124,
          .masks = {0x0000FF00, 0x00FF0000, 0xFF000000},
          .pixels = QByteArray("\x00\x11\x22\x33", 4)},
         {0x112233},
         1},
        {"24-bit top-down",
         {.width = 1, .height = -2, .pixels = QByteArray("\x01\x01\x01\0\x02\x02\x02\0", 8)},
         {0x010101, 0x020202},
         1},
        {"24-bit bottom-up with an unused colour table",
         {.width = 1,
          .height = 2,
          .coloursUsed = 2,
          .palette = {0xABCDEF, 0xABCDEF},
          .pixels = QByteArray("\x01\x01\x01\0\x02\x02\x02\0", 8)},
         {0x020202, 0x010101},
         1},
    };
    for (const Case& c : cases) {
        const std::optional<Picture> read = DecodeBmp(build(c.layout));
        // Stops the test at the first kind that is not read, since the checks below use the
        // picture.
        ASSERT_TRUE(read.has_value()) << c.name;
        EXPECT_EQ(read->width(), c.width) << c.name;
        // Compared from the top row down, whichever way the file stores its rows.
        EXPECT_EQ(read->pixels(), c.expected) << c.name;
    }
}

// Under AddressSanitizer a read past the end of any of these fails the test.
TEST(Bmp, RefusesFilesThatAreNoPicture) {
    const QByteArray sketch = EncodeBmp(Picture::blankSketch(), BmpForm::Padded);
    // Colours used is 0, which stands for 256 at this depth, yet no table follows and the file
    // ends after four pixel bytes.
    const FileLayout eightBitNoTable{
        .width = 2, .height = 1, .bitsPerPixel = 8, .pixels = QByteArray(4, '\0')};
    struct Case {
        const char* name;
        QByteArray file;
    };
    // Cut files lose real data: 54 + 460 * 121 bytes leave a sketch one row short. A count of
    // 0x7FFFFFFF four-byte colours does not fit in 32 bits, three colours are one too many for a
    // 1-bit picture, and the mask case has room for one mask of three. The absurd sizes, 1048576
    // pixels wide or 64 million in all, come with only four bytes of pixels.
    const Case cases[] = {
        {"13 bytes", sketch.left(13)},
        {"no BM", QByteArray("MB") + sketch.mid(2)},
        {"8-bit with 0 colours and no table", build(eightBitNoTable)},
        {"pixels cut short", sketch.left(54 + 460 * 121)},
        {"huge colour count", build({.coloursUsed = 0x7FFFFFFF, .pixels = QByteArray(4, '\0')})},
        {"palette above its depth", build({.bitsPerPixel = 1,
                                           .coloursUsed = 3,
                                           .palette = {0, 0, 0},
                                           .pixels = QByteArray(4, '\0')})},
        {"header below 40 bytes", build({.infoSize = 12, .pixels = QByteArray(4, '\0')})},
        {"2 bits per pixel", build({.bitsPerPixel = 2, .pixels = QByteArray(4, '\0')})},
        {"run-length compressed", build({.bitsPerPixel = 8,
                                         .compression = 1,
                                         .palette = std::vector<quint32>(256, 0),
                                         .pixels = QByteArray(4, '\0')})},
        {"bit fields on 24 bits",
         build({.compression = 3, .masks = {1, 2, 4}, .pixels = QByteArray(4, '\0')})},
        {"bit-field masks beyond the file",
         build({.bitsPerPixel = 32, .compression = 3, .masks = {0xFF}}).left(54 + 4)},
        {"zero height", build({.height = 0})},
        {"absurd width", build({.width = 1 << 20, .pixels = QByteArray(4, '\0')})},
        {"absurd area", build({.width = 8000, .height = 8000, .pixels = QByteArray(4, '\0')})},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(DecodeBmp(c.file).has_value()) << c.name;
}

} // namespace
