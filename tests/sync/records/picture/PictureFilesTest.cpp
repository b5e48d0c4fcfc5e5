// Memo and sketch picture files in a user folder: their names, finding them in
// any spelling, replacing them whole, and what a missing or damaged file gives.

#include "sync/records/picture/PictureFiles.h"

#include "platform/files/Files.h"
#include "sync/records/picture/Bmp.h"
#include "sync/records/picture/HandheldPicture.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace picture;

namespace {

// Each test puts pictures through real files in a temporary user folder and compares what comes
// back with the bytes that went in. sampleHandheld supplies a picture with a recognisable pattern,
// the write and read functions take the user folder and a record id, and writeRaw and readRaw go
// around them to plant odd content or to see the exact bytes on disk. The fixture has to make the
// Sketch and Memo folders first, because a write into a missing folder fails.
QByteArray sampleHandheld() {
    QByteArray handheld(kHandheldPictureSize, '\0');
    // Seven does not divide the 20 bytes of a row, so the pattern moves along by one byte from row
    // to row: bytes 0, 7, 14 in the first, then 1, 8, 15. Rows swapped with a neighbour would
    // therefore show.
    for (int i = 0; i < handheld.size(); i += 7)
        handheld[i] = char(0x5A);
    // This has to run after the pattern loop, since both can hit the same byte: index 56 (2 * 20 +
    // 16) is a multiple of 7 and must end as 0x80.
    for (int row = 0; row < 122; ++row)
        handheld[row * 20 + 16] = char(0x80); // the unused bits stay clear
    return handheld;
}

bool writeRaw(const QString& path, const QByteArray& bytes) {
    return platform::files::writeFile(path, bytes);
}

// A file that cannot be read looks the same as an empty one here, so compare the result only with
// content that is not empty.
QByteArray readRaw(const QString& path) {
    return platform::files::readFile(path).value_or(QByteArray());
}

class PictureFolder : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        user = m_dir.path();
        ASSERT_TRUE(QDir(user).mkpath(QStringLiteral("Sketch")));
        ASSERT_TRUE(QDir(user).mkpath(QStringLiteral("Memo")));
    }
    QString user;

private:
    QTemporaryDir m_dir;
};

TEST(PictureFileName, EightUpperCaseHexDigits) {
    // The number is padded with zeros to eight digits: 1000 is 3E8 and becomes 000003E8. Memos and
    // sketches share the form, so only the folder tells the two pictures of one id apart.
    const std::pair<quint32, const char*> cases[] = {{1000, "000003E8.skt"},
                                                     {1073741823, "3FFFFFFF.skt"},
                                                     {255, "000000FF.skt"},
                                                     {0x7FFFFFFE, "7FFFFFFE.skt"},
                                                     {0, "00000000.skt"}};
    for (const auto& [id, name] : cases) {
        EXPECT_EQ(SketchPictureFileName(id), QLatin1String(name));
        EXPECT_EQ(MemoPictureFileName(id), QLatin1String(name));
    }
}

TEST_F(PictureFolder, WrittenPictureReadsBackBitForBit) {
    const QByteArray handheld = sampleHandheld();
    ASSERT_TRUE(WriteSketchPicture(user, 1000, handheld));
    ASSERT_TRUE(WriteMemoPicture(user, 1000, handheld));
    EXPECT_EQ(QFileInfo(user + "/Sketch/000003E8.skt").size(), 56174);
    EXPECT_EQ(QFileInfo(user + "/Memo/000003E8.skt").size(), 56174);

    QByteArray sketch, memo;
    ASSERT_TRUE(ReadSketchPicture(user, 1000, sketch));
    ASSERT_TRUE(ReadMemoPicture(user, 1000, memo));
    EXPECT_EQ(sketch, handheld);
    EXPECT_EQ(memo, handheld);
    EXPECT_TRUE(MemoPictureExists(user, 1000));
}

// The viewers spell the folder and the digits in lower case; that file is the
// record's picture, and writing replaces it instead of adding a second one.
TEST_F(PictureFolder, FilesInAnotherSpellingAreFoundAndReplaced) {
    ASSERT_TRUE(QDir(user).rename(QStringLiteral("Sketch"), QStringLiteral("sketch")));
    const QString viewerFile = user + "/sketch/000003e8.skt";
    // The planted picture is all zeros and so differs from the sample, which lets the last check
    // tell a replaced file from an untouched one.
    ASSERT_TRUE(writeRaw(viewerFile, HandheldBitmapToBmp(QByteArray(kHandheldPictureSize, '\0'))));

    QByteArray out;
    ASSERT_TRUE(ReadSketchPicture(user, 1000, out));
    EXPECT_EQ(out, QByteArray(kHandheldPictureSize, '\0'));

    ASSERT_TRUE(WriteSketchPicture(user, 1000, sampleHandheld()));
    // The one remaining entry keeps its lower-case name: the writer goes by the file it finds, not
    // by the name it would give a new one.
    EXPECT_EQ(QDir(user + "/sketch").entryList(QDir::Files),
              QStringList{QStringLiteral("000003e8.skt")});
    EXPECT_EQ(readRaw(viewerFile), HandheldBitmapToBmp(sampleHandheld()));
}

TEST_F(PictureFolder, WritingReplacesALongerFileWhole) {
    const QString path = user + "/Memo/000000FF.skt";
    // The old file is longer than the 56174 bytes of a picture; written over without being cut, it
    // would keep 43826 stray bytes at its end.
    ASSERT_TRUE(writeRaw(path, QByteArray(100000, 'x')));
    ASSERT_TRUE(WriteMemoPicture(user, 255, sampleHandheld()));
    EXPECT_EQ(readRaw(path), HandheldBitmapToBmp(sampleHandheld()));
}

TEST_F(PictureFolder, MissingFile) {
    QByteArray sketch("kept"), memo("emptied");
    EXPECT_FALSE(ReadSketchPicture(user, 7, sketch));
    // The two readers differ for a missing file: the sketch reader leaves the caller's bytes
    // alone, the memo reader empties them. For a damaged file both empty them.
    EXPECT_EQ(sketch, QByteArray("kept"));
    EXPECT_FALSE(ReadMemoPicture(user, 7, memo));
    EXPECT_TRUE(memo.isEmpty());
    EXPECT_FALSE(MemoPictureExists(user, 7));
}

TEST_F(PictureFolder, DamagedFileGivesNoPicture) {
    // One file starts with the right two letters but ends after 19 bytes; the other, at 13 bytes,
    // is shorter than the 14-byte BMP file header.
    ASSERT_TRUE(writeRaw(user + "/Sketch/00000007.skt", QByteArray("BM and nothing more")));
    ASSERT_TRUE(writeRaw(user + "/Memo/00000007.skt", QByteArray(13, 'B')));
    QByteArray sketch("old"), memo("old");
    EXPECT_FALSE(ReadSketchPicture(user, 7, sketch));
    EXPECT_TRUE(sketch.isEmpty());
    EXPECT_FALSE(ReadMemoPicture(user, 7, memo));
    EXPECT_TRUE(memo.isEmpty());
}

TEST_F(PictureFolder, FailedWriteReportsFailureAndKeepsTheOldFile) {
    // No Memo folder at all.
    ASSERT_TRUE(QDir(user + "/Memo").removeRecursively());
    EXPECT_FALSE(WriteMemoPicture(user, 1, sampleHandheld()));

    // A folder where the file should be cannot be replaced.
    ASSERT_TRUE(QDir(user).mkpath(QStringLiteral("Sketch/00000001.skt")));
    EXPECT_FALSE(WriteSketchPicture(user, 1, sampleHandheld()));
    EXPECT_TRUE(QFileInfo(user + "/Sketch/00000001.skt").isDir());
}

TEST_F(PictureFolder, PictureFilesOfAnyNameLoadAndSave) {
    Picture drawn = Picture::blankSketch();
    drawn.setPixel(0, 0, kBlack);
    // The three bytes of this colour differ, so an order mixed up between saving and loading would
    // break the comparison below.
    drawn.setPixel(152, 121, 0x123456);
    const QString path = user + "/Bitmap1.bmp";
    ASSERT_TRUE(SavePictureFile(path, drawn));
    EXPECT_EQ(QFileInfo(path).size(), 56294);
    // The name is asked for in capitals though it was saved in mixed case: free names are found in
    // any spelling too.
    EXPECT_EQ(LoadPictureFile(user + "/BITMAP1.BMP"), drawn);
    EXPECT_FALSE(LoadPictureFile(user + "/Bitmap2.bmp").has_value());
    EXPECT_FALSE(SavePictureFile(user + "/no such folder/x.bmp", drawn));
}

} // namespace
