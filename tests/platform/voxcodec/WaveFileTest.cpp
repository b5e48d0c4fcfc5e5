/*
 * Checks reading, writing and converting PCM waves. The first part builds RIFF bytes by hand from
 * small helpers, so that headers can be wrong in chosen ways, and passes them to parseWave. The
 * file tests then go through readWaveFile and writeWaveFile in a temporary folder. The last part
 * makes tones, converts them with convertWave and compares their loudness, which shows both what
 * is kept and what is filtered out.
 */
#include "platform/voxcodec/WaveFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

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

// Builds a format chunk whose size can be wrong on purpose. The fields take 16 bytes; a smaller
// size cuts them off and a larger one pads them, so the size field and the bytes present still
// agree. With 12, the block alignment and the bit depth are missing.
QByteArray fmtChunk(quint16 tag, quint16 channels, quint32 rate, quint16 bits, quint32 size = 16) {
    const quint16 align = static_cast<quint16>(channels * bits / 8);
    QByteArray body =
        le16(tag) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits);
    body.resize(qMax<qsizetype>(body.size(), size));
    return "fmt " + le32(size) + body.left(size);
}

QByteArray riff(const QByteArray& chunks) {
    // The RIFF size counts what follows it, so the 4 bytes of "WAVE" are added to the chunks.
    return "RIFF" + le32(4 + chunks.size()) + "WAVE" + chunks;
}

TEST(WaveFile, WritesAndReadsSixteenBitPcm) {
    PcmWave wave;
    wave.sampleRate = 11025;
    wave.channels = 2;
    wave.samples = {0, -1, 32767, -32768, 1234, -4321};
    const QByteArray bytes = waveBytes(wave);
    // 44 bytes of headers, then six samples of 2 bytes each.
    EXPECT_EQ(bytes.size(), 44 + 12);
    const std::optional<PcmWave> read = parseWave(bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->sampleRate, 11025);
    EXPECT_EQ(read->channels, 2);
    EXPECT_EQ(read->samples, wave.samples);
    EXPECT_EQ(read->frames(), 3);
}

TEST(WaveFile, ReadsEightBitPcmAndSkipsOtherChunks) {
    // The length is given because the data contains a zero byte, at which a plain literal would
    // end. Eight-bit PCM is unsigned around 0x80, so 0x80 becomes 0, 0xff becomes 127 << 8 and
    // 0x00 becomes -128 << 8.
    const QByteArray data = QByteArray("\x80\xff\x00\x81", 4);
    // The LIST chunk has an odd size of 3, so a pad byte follows that its size does not count. A
    // reader that forgot it would look for "data" one byte too early.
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
    // Over two channels this is 31,999 frames, or 3,999.875 ms at 8,000 a second, so the expected
    // 3,999 shows that the length is rounded down.
    wave.samples.resize(8000 * 2 * 3 + 2 * 7999);
    EXPECT_EQ(wave.lengthMs(), 3999);
}

struct MalformedWave {
    const char* name;
    QByteArray bytes;
};

// GoogleTest finds this by argument lookup and prints the case's name instead of dumping the raw
// bytes.
void PrintTo(const MalformedWave& wave, std::ostream* os) {
    *os << wave.name;
}

class WaveFileMalformed : public testing::TestWithParam<MalformedWave> {};

TEST_P(WaveFileMalformed, IsRefusedWithAnError) {
    QString error;
    EXPECT_FALSE(parseWave(GetParam().bytes, &error));
    EXPECT_FALSE(error.isEmpty());
}

// A valid format chunk, 16-bit mono, for cases whose fault lies elsewhere.
const QByteArray kPcm = fmtChunk(1, 1, 8000, 16);

// The case names become part of the test names, so they must be unique and hold only letters,
// digits or underscores. ShortHeader stops at 11 bytes, one short of the 12 that "RIFF", the size
// and "WAVE" take. The two huge sizes claim far more than the few bytes that follow, so a reader
// must compare them with what is left before using them.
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
    // The file begins with proper RIFF, format and data headers, so the size is what should stop
    // the reader; the message check below confirms it.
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
    // Rate and channels keep their defaults, which must therefore form a wave that can be written.
    wave.samples = {1, 2, 3};
    ASSERT_TRUE(writeWaveFile(path, wave));
    const std::optional<PcmWave> read = readWaveFile(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->samples, wave.samples);

    PcmWave invalid;
    // Zero channels makes the wave invalid. The write must fail and leave the earlier file
    // readable with its three samples.
    invalid.channels = 0;
    EXPECT_FALSE(writeWaveFile(path, invalid));
    EXPECT_EQ(readWaveFile(path)->samples, wave.samples);
}

// A tone of `hz` at `rate`, `amplitude` in full scale, in each channel
// scaled by `scale`.
PcmWave tone(int rate, double hz, double amplitude, std::vector<double> scale, double seconds) {
    PcmWave wave;
    wave.sampleRate = rate;
    // The number of scale factors sets the number of channels, so {1.0, 0.5} gives stereo with the
    // right side at half strength.
    wave.channels = static_cast<int>(scale.size());
    const int frames = static_cast<int>(rate * seconds);
    for (int f = 0; f < frames; ++f) {
        const double value = amplitude * 32767.0 * std::sin(2 * M_PI * hz * f / rate);
        for (const double s : scale)
            wave.samples.push_back(static_cast<qint16>(std::lround(value * s)));
    }
    return wave;
}

// Root mean square of one channel, in full scale, leaving out the first and
// last tenth where the filter settles.
double level(const PcmWave& wave, int channel = 0) {
    const qint64 frames = wave.frames();
    double sum = 0;
    qint64 counted = 0;
    // Only the middle eight tenths are counted; a converted wave's ends would otherwise pull the
    // level off.
    for (qint64 f = frames / 10; f < frames - frames / 10; ++f) {
        const double v = wave.samples[static_cast<size_t>(f * wave.channels + channel)] / 32768.0;
        sum += v * v;
        ++counted;
    }
    // An empty wave gives level 0 instead of a division by zero.
    return counted ? std::sqrt(sum / counted) : 0;
}

TEST(WaveFile, ConversionMixesChannelsAndKeepsTheLength) {
    // 1 kHz, the left channel twice as loud as the right: the mix is their mean.
    const PcmWave stereo = tone(16000, 1000, 0.3, {1.0, 0.5}, 0.1);
    const PcmWave mono = convertWave(stereo, 8000, 1);
    EXPECT_EQ(mono.sampleRate, 8000);
    EXPECT_EQ(mono.channels, 1);
    ASSERT_EQ(mono.frames(), 800);
    EXPECT_EQ(mono.lengthMs(), stereo.lengthMs());
    // The mean of the factors 1.0 and 0.5 is 0.75, and a sine's root mean square is its peak
    // divided by the square root of 2, so about 0.159 is expected.
    const double expected = 0.3 * 0.75 / std::sqrt(2.0);
    EXPECT_NEAR(level(mono), expected, expected * 0.05);

    // Going up doubles the 800 frames to 1,600 and copies the one channel into both, which is why
    // the two must match exactly.
    const PcmWave up = convertWave(mono, 16000, 2);
    ASSERT_EQ(up.frames(), 1600);
    EXPECT_EQ(up.channels, 2);
    EXPECT_NEAR(level(up, 0), expected, expected * 0.05);
    for (qint64 f = 0; f < up.frames(); ++f)
        ASSERT_EQ(up.samples[f * 2], up.samples[f * 2 + 1]) << f;

    // The same rate only mixes.
    const PcmWave same = convertWave(stereo, 16000, 1);
    ASSERT_EQ(same.frames(), stereo.frames());
    for (qint64 f = 0; f < same.frames(); ++f)
        ASSERT_NEAR(same.samples[f], (stereo.samples[f * 2] + stereo.samples[f * 2 + 1]) / 2.0, 1)
            << f;
}

// Going down to the handheld's 8,000 per second, a tone above 4 kHz cannot be
// kept: it must go, not come back as a whistle at another pitch (what
// interpolation without a filter does), while speech frequencies pass.
TEST(WaveFile, ConversionDownFiltersWhatTheNewRateCannotCarry) {
    // The new rate carries tones below 4,000 Hz. Unfiltered, 6,000 Hz would come back at 8,000 -
    // 6,000 = 2,000 Hz and 4,800 Hz at 3,200 Hz, well within hearing. The 11,025 case is the
    // tightest, with its tone closest above the limit.
    const struct {
        int rate;
        double hz;
        bool passes;
    } cases[] = {
        {44100, 1000, true},  {44100, 3000, true},  {44100, 6000, false},
        {48000, 7000, false}, {22050, 5000, false}, {11025, 4800, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz wave, " + std::to_string(c.hz) + " Hz tone");
        const PcmWave source = tone(c.rate, c.hz, 0.5, {1.0}, 0.2);
        const PcmWave down = convertWave(source, 8000, 1);
        // The duration is kept: 0.2 seconds at 44,100 is 8,820 frames, which become 1,600.
        ASSERT_EQ(down.frames(), source.frames() * 8000 / c.rate);
        // Dividing by the source's own level cancels the amplitude, so 1 means the tone passed
        // unchanged and 0 that it is gone.
        const double ratio = level(down) / level(source);
        if (c.passes)
            EXPECT_NEAR(ratio, 1.0, 0.05);
        else
            EXPECT_LT(ratio, 0.03) << "the tone folded back";
    }
}

} // namespace
