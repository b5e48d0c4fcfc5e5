/*
 * Turns alert kinds and notes into raw PCM bytes in memory, without touching an audio device.
 * notesFor() picks the notes for a kind, and synthesize() sizes the buffer and computes one value
 * per frame, which writeSample() encodes for each channel.
 */
#include "Tone.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace platform::sound {

namespace {

constexpr double kAmplitude = 0.5; // loud enough to notice, well short of clipping
constexpr double kFadeSeconds = 0.005;

// Expects a value from -1 to 1. In UInt8, 0 becomes 128 and 0.5 becomes 192. memcpy is used
// because the output position need not be aligned for the sample type.
void writeSample(char* out, double value, QAudioFormat::SampleFormat format) {
    switch (format) {
    case QAudioFormat::UInt8: {
        const auto v = static_cast<quint8>(std::lround(128.0 + value * 127.0));
        std::memcpy(out, &v, sizeof v);
        break;
    }
    case QAudioFormat::Int16: {
        const auto v = static_cast<qint16>(std::lround(value * 32767.0));
        std::memcpy(out, &v, sizeof v);
        break;
    }
    case QAudioFormat::Int32: {
        const auto v = static_cast<qint32>(std::lround(value * 2147483647.0));
        std::memcpy(out, &v, sizeof v);
        break;
    }
    case QAudioFormat::Float: {
        const auto v = static_cast<float>(value);
        std::memcpy(out, &v, sizeof v);
        break;
    }
    default:
        break;
    }
}

} // namespace

// Each pair is a frequency in Hz and a length in ms.
std::vector<Note> notesFor(Alert kind) {
    switch (kind) {
    case Alert::Error:
        return {{220, 250}};
    case Alert::Question:
        return {{660, 90}, {0, 30}, {880, 120}}; // rising, like a question
    case Alert::Exclamation:
        return {{880, 90}, {0, 30}, {880, 90}};
    case Alert::Information:
        return {{1040, 120}};
    case Alert::Default:
        break;
    }
    // Also reached by a number cast to Alert that matches no enumerator.
    return {{750, 150}};
}

QByteArray synthesize(const std::vector<Note>& notes, const QAudioFormat& format) {
    const int rate = format.sampleRate();
    const int channels = format.channelCount();
    const int bytesPerSample = format.bytesPerSample();
    if (!format.isValid() || rate <= 0 || channels <= 0 || bytesPerSample <= 0)
        return {};

    // Rounds down per note exactly as the writing loop does, so the buffer fits what is written;
    // at 44100 Hz, 90 ms is 3969 frames. The 64-bit product keeps long notes from overflowing.
    qint64 frames = 0;
    for (const Note& note : notes)
        frames += qint64(rate) * std::max(note.durationMs, 0) / 1000;
    QByteArray pcm(static_cast<qsizetype>(frames * channels * bytesPerSample), '\0');
    // Silence in unsigned 8-bit is the midpoint, not zero.
    if (format.sampleFormat() == QAudioFormat::UInt8)
        pcm.fill(char(128));

    char* out = pcm.data();
    for (const Note& note : notes) {
        const qint64 count = qint64(rate) * std::max(note.durationMs, 0) / 1000;
        // At 44100 Hz the fade is 220.5 frames. The minimum of 1 avoids dividing by a tiny
        // fraction at very low rates.
        const double fadeFrames = std::max(1.0, kFadeSeconds * rate);
        for (qint64 i = 0; i < count; ++i) {
            double value = 0.0;
            if (note.frequencyHz > 0) {
                // The smallest of the three wins: 0 on the first and last frame, 1 in the middle.
                // A note shorter than two fades never reaches full level.
                const double envelope =
                    std::min({1.0, double(i) / fadeFrames, double(count - 1 - i) / fadeFrames});
                value = kAmplitude * envelope *
                        std::sin(2.0 * std::numbers::pi * note.frequencyHz * double(i) / rate);
            }
            // Rests pass through here too, so the output position advances by the same amount for
            // silence.
            for (int c = 0; c < channels; ++c, out += bytesPerSample)
                writeSample(out, value, format.sampleFormat());
        }
    }
    return pcm;
}

} // namespace platform::sound
