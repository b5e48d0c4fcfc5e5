/*
 * Runs the voice codec as its callers do: a parameter file in a folder names a wave and a sample,
 * and the call turns one into the other. The fixture gives each test its own temporary folder and
 * writes voxset.tmp there before encodeInFolder or decodeInFolder is called. The tests cover the
 * parameter texts, a round trip, conversion of other waves, and failures that must leave existing
 * files as they were. One test goes through the calls that work in the current directory, and the
 * last reads the installed voice template.
 */
#include "platform/voxcodec/VoxCodec.h"

#include "data/InstalledData.h"
#include "platform/voxcodec/ImaAdpcm.h"
#include "platform/voxcodec/WaveFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

using namespace platform::voxcodec;

namespace {

// A file that cannot be opened reads as empty, so comparisons against non-empty bytes also fail if
// the file is gone.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The ASSERT returns from this helper only. The failure is recorded, but the calling test carries
// on.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Writes the same 350 Hz value to each channel of a frame, so mixing the channels down does not
// change the tone.
PcmWave voice(int sampleRate, int channels, int frames) {
    PcmWave wave;
    wave.sampleRate = sampleRate;
    wave.channels = channels;
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            wave.samples.push_back(static_cast<qint16>(
                std::lround(9000 * std::sin(2 * M_PI * 350.0 * f / sampleRate))));
    return wave;
}

class VoxCodecFolder : public testing::Test {
protected:
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    // Encoding and decoding read the same file name, so a second call replaces the first call's
    // parameters.
    void parameters(const QByteArray& text) { writeAll(path("voxset.tmp"), text); }
    QTemporaryDir dir;
};

TEST(VoxParameters, HaveTheCallersTextForms) {
    EXPECT_EQ(parameterText(EncodeParameters{8000, QStringLiteral("KavriX.wav"),
                                             QStringLiteral("0000abcd.alp")}),
              QByteArray("8000;KavriX.wav;0000abcd.alp"));
    EXPECT_EQ(parameterText(
                  DecodeParameters{QStringLiteral("0000abcd.alp"), QStringLiteral("KavriX.wav")}),
              QByteArray("0000abcd.alp;KavriX.wav"));
    const auto encode = parseEncodeParameters("8000;KavriX.wav;0000abcd.alp");
    ASSERT_TRUE(encode);
    EXPECT_EQ(encode->sampleFile, QStringLiteral("0000abcd.alp"));
    EXPECT_TRUE(parseDecodeParameters("0000abcd.alp;KavriX.wav"));
    // The bad texts have too few fields, a rate that is not a number, an empty name, or one field
    // too many.
    for (const char* bad :
         {"", "8000;KavriX.wav", "x;KavriX.wav;a.alp", "8000;;a.alp", "8000;KavriX.wav;a.alp;b"})
        EXPECT_FALSE(parseEncodeParameters(bad)) << bad;
    for (const char* bad : {"", "a.alp", "a.alp;", "a;b;c"})
        EXPECT_FALSE(parseDecodeParameters(bad)) << bad;
}

TEST_F(VoxCodecFolder, RoundTripKeepsLengthWithinTheFormatsLoss) {
    const PcmWave original = voice(8000, 1, 12345);
    ASSERT_TRUE(writeWaveFile(path("KavriX.wav"), original));
    parameters("8000;KavriX.wav;0000abcd.alp");
    const VoxResult encoded = encodeInFolder(dir.path());
    ASSERT_TRUE(encoded) << encoded.error.toStdString();
    // 12,345 samples fill 24 blocks of 505, which is 12,120, and leave 225: one in a header of 4
    // bytes and 224 in 112 bytes.
    EXPECT_EQ(QFile(path("0000abcd.alp")).size(), 24 * 256 + 4 + 112); // 4 bits a sample

    // The original wave is removed so that the file read back below can only come from the
    // decoder.
    QFile::remove(path("KavriX.wav"));
    parameters("0000abcd.alp;KavriX.wav");
    ASSERT_TRUE(decodeInFolder(dir.path()));
    const std::optional<PcmWave> decoded = readWaveFile(path("KavriX.wav"));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->sampleRate, 8000);
    EXPECT_EQ(decoded->channels, 1);
    ASSERT_EQ(decoded->samples.size(), original.samples.size());
    double signal = 0, noise = 0;
    for (size_t i = 0; i < original.samples.size(); ++i) {
        signal += std::pow(original.samples[i], 2);
        noise += std::pow(original.samples[i] - decoded->samples[i], 2);
    }
    EXPECT_GT(10 * std::log10(signal / noise), 20.0);
}

TEST_F(VoxCodecFolder, AnyPcmWaveIsBroughtToTheSampleRate) {
    // One second of stereo at 44,100 frames must come out as one second of mono, 8,000 samples.
    ASSERT_TRUE(writeWaveFile(path("KavriX.wav"), voice(44100, 2, 44100)));
    parameters("8000;kavrix.WAV;0000abcd.alp"); // names match without regard to case
    ASSERT_TRUE(encodeInFolder(dir.path()));
    EXPECT_EQ(decodeSample(readAll(path("0000abcd.alp")))->size(), 8000u);
}

TEST_F(VoxCodecFolder, FailuresSayWhyAndLeaveTheOutputAlone) {
    // These contents play both parts: they are the malformed input of some cases and the existing
    // output that other cases must not overwrite.
    writeAll(path("0000abcd.alp"), "old sample");
    writeAll(path("KavriX.wav"), "not a wave");
    const struct {
        const char* name;
        QByteArray parameters;
        bool encode;
    } cases[] = {
        {"no parameter file", QByteArray(), true},
        {"decode form for encoding", "0000abcd.alp;KavriX.wav", true},
        {"another rate", "11025;KavriX.wav;0000abcd.alp", true},
        {"a malformed wave", "8000;KavriX.wav;0000abcd.alp", true},
        {"a name outside the folder", "8000;../KavriX.wav;0000abcd.alp", true},
        {"a missing sample", "missing.alp;KavriX.wav", false},
        {"a malformed sample", "0000abcd.alp;KavriX.wav", false},
        {"an output outside the folder", "0000abcd.alp;../out.wav", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path("voxset.tmp"));
        // A null byte array means that no parameter file is written at all. The file was removed
        // just before, so the previous case's parameters cannot be used by mistake.
        if (!c.parameters.isNull())
            parameters(c.parameters);
        const VoxResult result = c.encode ? encodeInFolder(dir.path()) : decodeInFolder(dir.path());
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.error.isEmpty());
        // Both files are compared after each case, whichever way it converts, since either could
        // be the output.
        EXPECT_EQ(readAll(path("0000abcd.alp")), QByteArray("old sample"));
        EXPECT_EQ(readAll(path("KavriX.wav")), QByteArray("not a wave"));
    }
    EXPECT_FALSE(QFile::exists(QDir(dir.path()).absoluteFilePath(QStringLiteral("../out.wav"))));
}

TEST_F(VoxCodecFolder, OversizedSampleIsRefusedBeforeReading) {
    QFile huge(path("0000abcd.alp"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // One byte over the limit is the smallest size that must be refused. Growing the file by
    // resize avoids writing that many bytes.
    ASSERT_TRUE(huge.resize(kMaxSampleBytes + 1));
    huge.close();
    parameters("0000abcd.alp;KavriX.wav");
    const VoxResult result = decodeInFolder(dir.path());
    EXPECT_FALSE(result);
    // The wording is checked because the zero-filled contents might be refused for another reason;
    // this shows that the size was the cause.
    EXPECT_TRUE(result.error.contains(QStringLiteral("too large")));
    EXPECT_FALSE(QFile::exists(path("KavriX.wav")));
}

// The current directory belongs to the whole process, so the old one is remembered and set again
// at the end.
TEST_F(VoxCodecFolder, TheCodecCallsWorkInTheCurrentDirectory) {
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    ASSERT_TRUE(writeParameterFile(QDir::currentPath(), "8000;KavriX.wav;0000abcd.alp"));
    ASSERT_TRUE(writeWaveFile(path("KavriX.wav"), voice(8000, 1, 800)));
    // The results are kept and checked only after the directory has been set back, so a failed
    // conversion does not leave the process in the temporary folder.
    const bool encoded = VoxEncode().ok;
    ASSERT_TRUE(writeParameterFile(QDir::currentPath(), "0000abcd.alp;back.wav"));
    const bool decoded = VoxDecode().ok;
    QDir::setCurrent(before);
    EXPECT_TRUE(encoded);
    EXPECT_TRUE(decoded);
    // The parameter file is still there after the call, with the text of the second one.
    EXPECT_EQ(readAll(path("voxset.tmp")), QByteArray("0000abcd.alp;back.wav"));
    EXPECT_EQ(readWaveFile(path("back.wav"))->frames(), 800);
}

TEST(VoiceTemplate, IsAnEmptyWaveInTheSampleFormat) {
    // The environment variable, if set, names the folder to test; otherwise the installed data
    // folder is used.
    const QString folder = qEnvironmentVariable("KAVRI_TEST_DATA", kavri::installedDataFolder());
    QString error;
    const std::optional<PcmWave> wave =
        readWaveFile(folder + QStringLiteral("/KavriX.dat"), &error);
    ASSERT_TRUE(wave) << error.toStdString();
    EXPECT_EQ(wave->sampleRate, kSampleRate);
    EXPECT_EQ(wave->channels, 1);
    // No frames is a valid wave: reading must succeed and give the format alone, not an error for
    // missing sound.
    EXPECT_EQ(wave->frames(), 0);
}

} // namespace
