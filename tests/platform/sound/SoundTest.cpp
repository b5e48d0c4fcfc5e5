/*
 * Checks the tone synthesizer's output sample by sample, then the calls that play sound. The Tone
 * tests need no audio device: a format from makeFormat goes into synthesize, and sampleAt turns
 * the returned bytes back into numbers on one scale, so a single set of limits serves four sample
 * formats. The Sound test plays for real and needs a running Qt event loop, which is why main
 * creates the application object before the tests start.
 */
#include "platform/sound/Sound.h"

#include "platform/sound/Tone.h"

#include <QCoreApplication>
#include <QTimer>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <set>

using namespace platform::sound;
using namespace std::chrono_literals;

namespace {

// The low default rate keeps the buffers small: 500 ms makes 4000 frames here against 22050 at
// 44100 Hz.
QAudioFormat makeFormat(QAudioFormat::SampleFormat sampleFormat, int channels, int rate = 8000) {
    QAudioFormat format;
    format.setSampleRate(rate);
    format.setChannelCount(channels);
    format.setSampleFormat(sampleFormat);
    return format;
}

// One sample as -1..1, whatever its format.
double sampleAt(const QByteArray& pcm, const QAudioFormat& format, qsizetype frame, int channel) {
    // Samples of one frame lie side by side, channel after channel. Frame 3, channel 1 of 16-bit
    // stereo starts at byte (3 * 2 + 1) * 2 = 14.
    const char* p =
        pcm.constData() + (frame * format.channelCount() + channel) * format.bytesPerSample();
    switch (format.sampleFormat()) {
    case QAudioFormat::UInt8:
        // Unsigned 8-bit audio has its silence at 128, so 128 gives 0.0 and 255 gives 1.0. The
        // cast matters where plain char is signed, since 255 would otherwise read as -1.
        return (static_cast<unsigned char>(*p) - 128) / 127.0;
    case QAudioFormat::Int16: {
        qint16 v;
        // Copied rather than read through a cast pointer, because the byte buffer promises no
        // alignment for wider types.
        std::memcpy(&v, p, sizeof v);
        return v / 32767.0;
    }
    case QAudioFormat::Int32: {
        qint32 v;
        std::memcpy(&v, p, sizeof v);
        return v / 2147483647.0;
    }
    case QAudioFormat::Float: {
        float v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    default:
        // NaN equals nothing, itself included, so an unhandled format fails the comparisons
        // instead of passing as silence.
        return NAN;
    }
}

TEST(Tone, EveryFormatGetsTheWholeToneOnEveryChannelWithoutClicks) {
    for (const auto sampleFormat :
         {QAudioFormat::UInt8, QAudioFormat::Int16, QAudioFormat::Int32, QAudioFormat::Float}) {
        for (const int channels : {1, 2}) {
            SCOPED_TRACE(testing::Message()
                         << "format " << sampleFormat << ", " << channels << " channels");
            const QAudioFormat format = makeFormat(sampleFormat, channels);
            const QByteArray pcm = synthesize({{500, 500}}, format);
            const qsizetype frames = 4000; // 500 ms at 8 kHz
            // Must stop the test on a mismatch, as the loops below index the buffer by this frame
            // count.
            ASSERT_EQ(pcm.size(), frames * channels * format.bytesPerSample());

            double peak = 0;
            for (qsizetype f = 0; f < frames; ++f) {
                const double left = sampleAt(pcm, format, f, 0);
                peak = std::max(peak, std::abs(left));
                for (int c = 1; c < channels; ++c)
                    ASSERT_EQ(sampleAt(pcm, format, f, c), left);
            }
            EXPECT_GT(peak, 0.3);
            EXPECT_LE(peak, 1.0);
            // The ends fade to silence, so the tone neither starts nor stops with a click.
            EXPECT_NEAR(sampleAt(pcm, format, 0, 0), 0.0, 0.02);
            EXPECT_NEAR(sampleAt(pcm, format, frames - 1, 0), 0.0, 0.02);
        }
    }
}

TEST(Tone, TheBeepHasItsPitch) {
    const QAudioFormat format = makeFormat(QAudioFormat::Int16, 1, 44100);
    const QByteArray pcm = synthesize({{500, 500}}, format);
    const qsizetype frames = pcm.size() / format.bytesPerFrame();
    // Counts sign changes between neighbouring frames, with zero taken as positive.
    int crossings = 0;
    for (qsizetype f = 1; f < frames; ++f)
        if ((sampleAt(pcm, format, f - 1, 0) < 0) != (sampleAt(pcm, format, f, 0) < 0))
            ++crossings;
    // 250 cycles in 500 ms, two crossings each.
    EXPECT_NEAR(crossings, 500, 4);
}

TEST(Tone, EachAlertSoundsShortAndDifferent) {
    const Alert kinds[] = {Alert::Default, Alert::Error, Alert::Question, Alert::Exclamation,
                           Alert::Information};
    // Equal note lists collapse into one entry, so two alerts that sound alike leave the set
    // smaller than the list of kinds.
    std::set<std::vector<std::pair<int, int>>> seen;
    for (const Alert kind : kinds) {
        std::vector<std::pair<int, int>> shape;
        int total = 0;
        for (const Note& note : notesFor(kind)) {
            shape.emplace_back(note.frequencyHz, note.durationMs);
            total += note.durationMs;
        }
        EXPECT_GT(total, 0);
        EXPECT_LE(total, 400) << "an alert must not hold up the dialog it announces";
        seen.insert(shape);
    }
    EXPECT_EQ(seen.size(), std::size(kinds));
}

TEST(Tone, AnInvalidFormatGivesNoSamples) {
    EXPECT_TRUE(synthesize({{500, 500}}, QAudioFormat()).isEmpty());
}

// CI has no audio output: the calls must come back and leave nothing behind.
// Where a device exists they sound, which is harmless too.
TEST(Sound, BeepsReturnWithOrWithoutAnOutput) {
    beep(500, 500ms);
    // A pitch of zero and a length of zero must return like an ordinary beep.
    beep(0, 500ms);
    beep(500, 0ms);
    for (const Alert kind :
         {Alert::Default, Alert::Error, Alert::Question, Alert::Exclamation, Alert::Information})
        alert(kind);
    // Let queued alerts play out and clean up.
    QTimer::singleShot(1500, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
    SUCCEED();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
