/*
 * Encodes 16-bit samples into blocks of 4-bit codes and decodes them again, checking length, size,
 * loss and the refusal of malformed bytes. Sine tones, silence and a square wave go through
 * encodeSample and decodeSample together, while hand-built blocks go to decodeSample alone. The
 * block layout runs through the tests: a 4-byte header carries the first sample exactly, and two
 * codes share each byte after it.
 */
#include "platform/voxcodec/ImaAdpcm.h"

#include <QtEndian>
#include <cmath>
#include <gtest/gtest.h>

using namespace platform::voxcodec;

namespace {

// Makes a sine at 8,000 samples a second. The amplitude must stay within 32767, or the cast to
// qint16 would not keep the value.
std::vector<qint16> tone(int count, double hz, double amplitude) {
    std::vector<qint16> samples(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        samples[i] =
            static_cast<qint16>(std::lround(amplitude * std::sin(2 * M_PI * hz * i / 8000)));
    return samples;
}

// Gives the ratio of signal to error energy in decibels. The noise is held to at least 1, so an
// exact copy does not divide by zero. The decoded vector must be at least as long as the original,
// since it is indexed by the original's length.
double snrDb(const std::vector<qint16>& original, const std::vector<qint16>& decoded) {
    double signal = 0;
    double noise = 0;
    for (size_t i = 0; i < original.size(); ++i) {
        signal += double(original[i]) * original[i];
        const double e = double(original[i]) - decoded[i];
        noise += e * e;
    }
    return 10 * std::log10(signal / std::max(noise, 1.0));
}

TEST(SampleFormat, KeepsTheLengthAndEachBlocksFirstSample) {
    // The counts sit around the block edges. A block holds 505 samples, one in the header and 504
    // in 252 bytes, so 506 opens a second block and 1011 a third with one sample each. Even counts
    // leave half a byte over, which must not come back as an extra sample.
    for (const int count : {0, 1, 2, 3, 504, 505, 506, 507, 1010, 1011, 16017}) {
        SCOPED_TRACE(count);
        const std::vector<qint16> input = tone(count, 300, 12000);
        const QByteArray sample = encodeSample(input);
        const std::optional<std::vector<qint16>> output = decodeSample(sample);
        ASSERT_TRUE(output);
        ASSERT_EQ(output->size(), input.size());
        for (size_t first = 0; first < input.size(); first += kSamplesPerBlock)
            EXPECT_EQ((*output)[first], input[first]);
    }
}

TEST(SampleFormat, TakesFourBitsPerSampleInBlocksOf256Bytes) {
    // Two samples and three both take 5 bytes: the header holds the first, and one byte holds
    // either one code and a fill or two codes. In the last case 15 blocks take 7,575 samples, and
    // the remaining 425 need 4 + 424 / 2 = 216 bytes.
    struct Case {
        int samples;
        qsizetype bytes;
    } const cases[] = {
        {0, 0},
        {1, 4},
        {2, 5},
        {3, 5},
        {505, 256},
        {506, 260},
        {8000, 15 * 256 + 4 + 212}, // 15 full blocks, then 425 samples
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.samples);
        EXPECT_EQ(encodeSample(std::vector<qint16>(c.samples)).size(), c.bytes);
    }
}

TEST(SampleFormat, LosesNoMoreThanItsStatedNoise) {
    const std::vector<qint16> speechBand = tone(16000, 440, 16000);
    const std::optional<std::vector<qint16>> decoded = decodeSample(encodeSample(speechBand));
    ASSERT_TRUE(decoded);
    EXPECT_GT(snrDb(speechBand, *decoded), 20.0);

    const std::vector<qint16> silence(3000, 0);
    EXPECT_EQ(decodeSample(encodeSample(silence)), silence);
}

// The input flips between the two extremes every 20 samples, the hardest case for a predictor that
// follows in steps. What is checked is that the encoder's output is accepted and has the right
// length, not how close it is.
TEST(SampleFormat, FullScaleJumpsStayInRange) {
    std::vector<qint16> square;
    for (int i = 0; i < 2000; ++i)
        square.push_back(i / 20 % 2 ? 32767 : -32768);
    const std::optional<std::vector<qint16>> decoded = decodeSample(encodeSample(square));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size(), square.size());
}

// Builds one raw block: first sample, step index, marker, then data bytes of two codes each.
// Marker 1 says the last code is fill, so one data byte then adds one sample, and the block in the
// final check of the next test yields 2.
QByteArray block(qint16 first, quint8 index, quint8 marker, int dataBytes) {
    char header[4];
    qToLittleEndian(first, header);
    header[2] = static_cast<char>(index);
    header[3] = static_cast<char>(marker);
    return QByteArray(header, 4) + QByteArray(dataBytes, '\x11');
}

TEST(SampleFormat, MalformedSamplesAreRefused) {
    // A whole block of 256 bytes, so whatever is appended to it starts a new header.
    const QByteArray full = block(0, 0, 0, kBlockBytes - 4);
    struct Case {
        const char* name;
        QByteArray bytes;
    } const cases[] = {
        {"cut inside the first header", QByteArray(3, '\0')},
        {"cut inside a later header", full + QByteArray(2, '\0')},
        {"step index above 88", block(0, 89, 0, 10)},
        {"unknown marker", block(0, 0, 2, 10)},
        {"fill marker before the last block", block(0, 0, 1, kBlockBytes - 4) + block(0, 0, 0, 1)},
        {"fill marker without codes", block(0, 0, 1, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_FALSE(decodeSample(c.bytes, &error));
        EXPECT_FALSE(error.isEmpty());
    }
    // The same blocks, well formed, decode.
    EXPECT_EQ(decodeSample(full + block(5, 88, 1, 1))->size(), size_t(kSamplesPerBlock + 2));
}

} // namespace
