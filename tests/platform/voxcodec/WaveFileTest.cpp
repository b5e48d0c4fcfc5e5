#include "platform/voxcodec/WaveFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace platform::voxcodec;

namespace {

QByteArray le16(quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    return QByteArray(b, 2);
}

QByteArray le32(quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    return QByteArray(b, 4);
}

QByteArray fmtChunk(quint16 tag, quint16 channels, quint32 rate, quint16 bits, quint32 size = 16) {
    const quint16 align = static_cast<quint16>(channels * bits / 8);
    QByteArray body =
        le16(tag) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits);
    body.resize(qMax<qsizetype>(body.size(), size));
    return "fmt " + le32(size) + body.left(size);
}

QByteArray riff(const QByteArray& chunks) {
    return "RIFF" + le32(4 + chunks.size()) + "WAVE" + chunks;
}

TEST(WaveFile, WritesAndReadsSixteenBitPcm) {
    PcmWave wave;
    wave.sampleRate = 11025;
    wave.channels = 2;
    wave.samples = {0, -1, 32767, -32768, 1234, -4321};
    const QByteArray bytes = waveBytes(wave);
    EXPECT_EQ(bytes.size(), 44 + 12);
    const std::optional<PcmWave> read = parseWave(bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->sampleRate, 11025);
    EXPECT_EQ(read->channels, 2);
    EXPECT_EQ(read->samples, wave.samples);
    EXPECT_EQ(read->frames(), 3);
}

TEST(WaveFile, ReadsEightBitPcmAndSkipsOtherChunks) {
    const QByteArray data = QByteArray("\x80\xff\x00\x81", 4);
    const QByteArray bytes =
        riff(fmtChunk(1, 1, 8000, 8) + "LIST" + le32(3) + "abc" + '\0' + "data" + le32(4) + data);
    const std::optional<PcmWave> read = parseWave(bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->samples, (std::vector<qint16>{0, 127 << 8, -128 << 8, 1 << 8}));
}

TEST(WaveFile, LengthInMillisecondsFollowsRateAndChannels) {
    PcmWave wave;
    wave.sampleRate = 8000;
    wave.channels = 2;
    wave.samples.resize(8000 * 2 * 3 + 2 * 7999);
    EXPECT_EQ(wave.lengthMs(), 3999);
}

struct MalformedWave {
    const char* name;
    QByteArray bytes;
};

void PrintTo(const MalformedWave& wave, std::ostream* os) {
    *os << wave.name;
}

class WaveFileMalformed : public testing::TestWithParam<MalformedWave> {};

TEST_P(WaveFileMalformed, IsRefusedWithAnError) {
    QString error;
    EXPECT_FALSE(parseWave(GetParam().bytes, &error));
    EXPECT_FALSE(error.isEmpty());
}

const QByteArray kPcm = fmtChunk(1, 1, 8000, 16);

INSTANTIATE_TEST_SUITE_P(
    Cases, WaveFileMalformed,
    testing::Values(
        MalformedWave{"Empty", QByteArray()},
        MalformedWave{"ShortHeader", QByteArray("RIFF\0\0\0\0WAV", 11)},
        MalformedWave{"NotRiff", "RIFX" + le32(4) + "WAVE" + kPcm + "data" + le32(0)},
        MalformedWave{"NotWave", "RIFF" + le32(4) + "AVI " + kPcm + "data" + le32(0)},
        MalformedWave{"NoFormat", riff("data" + le32(2) + "ab")},
        MalformedWave{"NoData", riff(kPcm)},
        MalformedWave{"FormatTooShort", riff(fmtChunk(1, 1, 8000, 16, 12) + "data" + le32(0))},
        MalformedWave{"Compressed", riff(fmtChunk(0x11, 1, 8000, 4) + "data" + le32(0))},
        MalformedWave{"TwentyFourBit", riff(fmtChunk(1, 1, 8000, 24) + "data" + le32(0))},
        MalformedWave{"NoChannels", riff(fmtChunk(1, 0, 8000, 16) + "data" + le32(0))},
        MalformedWave{"RateZero", riff(fmtChunk(1, 1, 0, 16) + "data" + le32(0))},
        MalformedWave{"HugeDataSize", riff(kPcm + "data" + le32(0xFFFFFFF0u) + "abcd")},
        MalformedWave{"HugeFormatSize", riff("fmt " + le32(0x7FFFFFFF) + "ab")}),
    [](const testing::TestParamInfo<MalformedWave>& info) { return info.param.name; });

TEST(WaveFile, MissingAndOversizedFilesAreRefusedBeforeReading) {
    QTemporaryDir dir;
    QString error;
    EXPECT_FALSE(readWaveFile(dir.filePath(QStringLiteral("none.wav")), &error));
    EXPECT_FALSE(error.isEmpty());

    // A sparse file: its size is over the limit without taking the space.
    QFile huge(dir.filePath(QStringLiteral("huge.wav")));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    huge.write(riff(kPcm + "data" + le32(0xFFFFFFF0u)));
    ASSERT_TRUE(huge.resize(kMaxWaveBytes + 1));
    huge.close();
    error.clear();
    EXPECT_FALSE(readWaveFile(huge.fileName(), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("too large"))) << error.toStdString();
}

TEST(WaveFile, WriteReplacesTheFileWhole) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.wav"));
    PcmWave wave;
    wave.samples = {1, 2, 3};
    ASSERT_TRUE(writeWaveFile(path, wave));
    const std::optional<PcmWave> read = readWaveFile(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->samples, wave.samples);

    PcmWave invalid;
    invalid.channels = 0;
    EXPECT_FALSE(writeWaveFile(path, invalid));
    EXPECT_EQ(readWaveFile(path)->samples, wave.samples);
}

TEST(WaveFile, ConversionMixesChannelsAndChangesTheRate) {
    PcmWave stereo;
    stereo.sampleRate = 16000;
    stereo.channels = 2;
    for (int i = 0; i < 1600; ++i) {
        stereo.samples.push_back(static_cast<qint16>(i));
        stereo.samples.push_back(static_cast<qint16>(i + 100));
    }
    const PcmWave mono = convertWave(stereo, 8000, 1);
    EXPECT_EQ(mono.sampleRate, 8000);
    EXPECT_EQ(mono.channels, 1);
    ASSERT_EQ(mono.frames(), 800);
    EXPECT_EQ(mono.lengthMs(), stereo.lengthMs());
    for (int i = 0; i < 800; ++i)
        ASSERT_EQ(mono.samples[i], 2 * i + 50) << i;

    const PcmWave up = convertWave(mono, 16000, 2);
    ASSERT_EQ(up.frames(), 1600);
    EXPECT_EQ(up.samples[2], 51); // halfway between 50 and 52, in both channels
    EXPECT_EQ(up.samples[3], 51);
}

} // namespace
