/*
 * Reads PCM waves into interleaved 16-bit samples, writes such samples back, and changes their
 * rate and channel count. readWaveFile loads a file whole and parseWave walks its chunks;
 * writeWaveFile checks the sound and stores what waveBytes builds. convertWave works in memory: it
 * mixes to one channel, resamples that, and copies the result to the output channels. The
 * functions share no state and pass sound along as a PcmWave. Reading and writing report failure
 * by their return value and an optional text, convertWave by returning no samples.
 */
#include "platform/voxcodec/WaveFile.h"

#include "platform/files/Files.h"

#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <samplerate.h>

namespace platform::voxcodec {

namespace {

constexpr int kMaxChannels = 8;
constexpr int kMaxSampleRate = 384000;
constexpr quint16 kFormatPcm = 1;

// A null pointer is allowed, for callers that want only the outcome.
void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

quint16 le16(const char* p) {
    return qFromLittleEndian<quint16>(p);
}

quint32 le32(const char* p) {
    return qFromLittleEndian<quint32>(p);
}

void put16(QByteArray& out, quint16 value) {
    char b[2];
    qToLittleEndian(value, b);
    out.append(b, 2);
}

void put32(QByteArray& out, quint32 value) {
    char b[4];
    qToLittleEndian(value, b);
    out.append(b, 4);
}

// What parseWave keeps from a format chunk until it meets the data; it is stored only after its
// values have passed the checks.
struct Format {
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
};

} // namespace

std::optional<PcmWave> parseWave(const QByteArray& bytes, QString* error) {
    // readWaveFile has looked at the size already, but bytes can also come straight from a caller,
    // or the file can have grown in between.
    if (bytes.size() > kMaxWaveBytes) {
        setError(error, QStringLiteral("the wave file is too large"));
        return std::nullopt;
    }
    const char* data = bytes.constData();
    const qint64 size = bytes.size();
    // The length test comes first because the comparisons read up to byte 12. The RIFF size field
    // at bytes 4 to 7 is not used; the real byte count bounds the walk.
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0) {
        setError(error, QStringLiteral("not a wave file"));
        return std::nullopt;
    }
    std::optional<Format> format;
    qint64 at = 12;
    while (at + 8 <= size) {
        const char* id = data + at;
        // Held in 64 bits, so a size field above 2 GB stays positive. The loop condition keeps
        // body within size, so the subtraction below cannot go negative, and a claimed
        // 4,294,967,295 bytes in a 100-byte file is refused.
        const qint64 chunkSize = le32(data + at + 4);
        const qint64 body = at + 8;
        if (chunkSize > size - body) {
            setError(error, QStringLiteral("a chunk of the wave file runs past its end"));
            return std::nullopt;
        }
        if (std::memcmp(id, "fmt ", 4) == 0) {
            // The last field read ends at byte 16. A longer format chunk is accepted and its
            // remainder skipped.
            if (chunkSize < 16) {
                setError(error, QStringLiteral("the wave format chunk is too short"));
                return std::nullopt;
            }
            const char* f = data + body;
            Format read;
            read.channels = le16(f + 2);
            // Capped before the cast, as a larger value could turn negative; the capped value then
            // fails the kMaxSampleRate check.
            read.sampleRate = static_cast<int>(std::min<quint32>(le32(f + 4), INT_MAX));
            read.bitsPerSample = le16(f + 14);
            const int blockAlign = le16(f + 12);
            if (le16(f) != kFormatPcm) {
                setError(error, QStringLiteral("the wave file is not PCM"));
                return std::nullopt;
            }
            // The block size must agree with the other fields: 16-bit stereo needs 2 * 16 / 8 = 4.
            if (read.channels < 1 || read.channels > kMaxChannels || read.sampleRate < 1 ||
                read.sampleRate > kMaxSampleRate ||
                (read.bitsPerSample != 8 && read.bitsPerSample != 16) ||
                blockAlign != read.channels * read.bitsPerSample / 8) {
                setError(error, QStringLiteral("the wave format is not supported"));
                return std::nullopt;
            }
            format = read;
        } else if (std::memcmp(id, "data", 4) == 0) {
            if (!format) {
                setError(error, QStringLiteral("the wave data comes before its format"));
                return std::nullopt;
            }
            const int bytesPerSample = format->bitsPerSample / 8;
            const qint64 frameBytes = qint64(bytesPerSample) * format->channels;
            // Dividing first drops a partial frame: 10 bytes of 16-bit stereo give 10 / 4 = 2
            // frames, so 4 samples. The count comes from bytes known to be present, which bounds
            // the allocation.
            const qint64 count = chunkSize / frameBytes * format->channels;
            PcmWave wave;
            wave.sampleRate = format->sampleRate;
            wave.channels = format->channels;
            wave.samples.resize(static_cast<size_t>(count));
            const char* p = data + body;
            for (qint64 i = 0; i < count; ++i) {
                // 8-bit wave samples are unsigned with silence at 128, so 0 becomes -32768, 128
                // becomes 0 and 255 becomes 32512.
                if (bytesPerSample == 1)
                    wave.samples[i] = static_cast<qint16>((int(quint8(p[i])) - 128) << 8);
                else
                    wave.samples[i] = static_cast<qint16>(le16(p + 2 * i));
            }
            // The first data chunk ends the walk; whatever follows it is not examined.
            return wave;
        }
        // A chunk of odd length is followed by a pad byte that its size leaves out: a body of 5
        // bytes at 20 puts the next chunk at 26.
        at = body + chunkSize + (chunkSize & 1);
    }
    setError(error, format ? QStringLiteral("the wave file holds no data chunk")
                           : QStringLiteral("the wave file holds no format chunk"));
    return std::nullopt;
}

std::optional<PcmWave> readWaveFile(const QString& path, QString* error) {
    const std::optional<qint64> size = files::fileSize(path);
    if (!size) {
        setError(error, QStringLiteral("cannot open %1").arg(path));
        return std::nullopt;
    }
    if (*size > kMaxWaveBytes) {
        setError(error, QStringLiteral("the wave file is too large"));
        return std::nullopt;
    }
    const std::optional<QByteArray> bytes = files::readFile(path);
    if (!bytes) {
        setError(error, QStringLiteral("cannot read %1").arg(path));
        return std::nullopt;
    }
    return parseWave(*bytes, error);
}

// Checks nothing itself: writeWaveFile first makes sure that the size fits the header's 32-bit
// fields, and a direct caller must do the same.
QByteArray waveBytes(const PcmWave& wave) {
    const quint32 dataBytes = static_cast<quint32>(wave.samples.size() * 2);
    const quint16 channels = static_cast<quint16>(wave.channels);
    QByteArray out;
    out.reserve(44 + int(dataBytes));
    out.append("RIFF", 4);
    // The RIFF size counts what follows it: 505 samples make 1,010 data bytes, a field of 1,046
    // and a file of 1,054.
    put32(out, 36 + dataBytes);
    out.append("WAVEfmt ", 8);
    put32(out, 16);
    put16(out, kFormatPcm);
    put16(out, channels);
    put32(out, static_cast<quint32>(wave.sampleRate));
    // Bytes per second, then bytes per frame: 16,000 and 2 for mono at 8,000.
    put32(out, static_cast<quint32>(wave.sampleRate) * channels * 2);
    put16(out, static_cast<quint16>(channels * 2));
    put16(out, 16);
    out.append("data", 4);
    // Two bytes per sample keep this even, so no pad byte is needed after the data.
    put32(out, dataBytes);
    for (const qint16 sample : wave.samples)
        put16(out, static_cast<quint16>(sample));
    return out;
}

bool writeWaveFile(const QString& path, const PcmWave& wave, QString* error) {
    if (wave.channels < 1 || wave.channels > kMaxChannels || wave.sampleRate < 1 ||
        qint64(wave.samples.size()) * 2 + 44 > kMaxWaveBytes) {
        setError(error, QStringLiteral("the sound cannot be written as a wave file"));
        return false;
    }
    if (!files::writeFile(path, waveBytes(wave))) {
        setError(error, QStringLiteral("cannot write %1").arg(path));
        return false;
    }
    return true;
}

PcmWave convertWave(const PcmWave& wave, int sampleRate, int channels) {
    PcmWave out;
    out.sampleRate = sampleRate;
    out.channels = channels;
    const qint64 frames = wave.frames();
    // The empty result still carries the rate and channels asked for. frames() is also 0 when the
    // input has no channels, so the division by wave.channels below never meets zero.
    if (frames == 0 || sampleRate < 1 || channels < 1 || wave.sampleRate < 1)
        return out;

    std::vector<float> mono(static_cast<size_t>(frames));
    for (qint64 f = 0; f < frames; ++f) {
        double sum = 0;
        for (int c = 0; c < wave.channels; ++c)
            sum += wave.samples[static_cast<size_t>(f * wave.channels + c)];
        // The average, not the sum: two channels at 30,000 stay at 30,000. Dividing by 32768
        // brings the values into the range from -1 to just under 1.
        mono[f] = static_cast<float>(sum / wave.channels / 32768.0);
    }
    // The product needs 64 bits: 300,000 frames times 8,000 is already past the range of an int.
    // The division rounds down, so 3 frames at 16,000 give 1 at 8,000.
    const qint64 outFrames = frames * sampleRate / wave.sampleRate;
    std::vector<float> changed;
    if (wave.sampleRate == sampleRate) {
        changed = std::move(mono);
    } else {
        // A band-limited change of rate: going down, what lies above the new
        // rate's half is filtered out instead of folding back as a whistle.
        changed.resize(static_cast<size_t>(outFrames) + 64);
        // The ratio is output over input, about 0.18 from 44,100 to 8,000. The buffer's 64 spare
        // frames leave room for a result slightly longer than outFrames.
        SRC_DATA data{};
        data.data_in = mono.data();
        data.input_frames = static_cast<long>(frames);
        data.data_out = changed.data();
        data.output_frames = static_cast<long>(changed.size());
        data.src_ratio = double(sampleRate) / wave.sampleRate;
        if (src_simple(&data, SRC_SINC_MEDIUM_QUALITY, 1) != 0)
            return out;
        // Cut to what the resampler really made, so the next resize knows where the silence has to
        // start.
        changed.resize(static_cast<size_t>(data.output_frames_gen));
    }
    // The length stays what it was: the filter's last few frames are
    // padded with silence, or its extra ones dropped.
    changed.resize(static_cast<size_t>(outFrames), 0.0F);
    out.samples.reserve(static_cast<size_t>(outFrames * channels));
    for (const float value : changed) {
        // Filtering can overshoot full scale; without the clamp, 32768 would wrap to -32768 and be
        // heard as a click.
        const auto sample =
            static_cast<qint16>(std::clamp(std::lround(double(value) * 32768.0), -32768L, 32767L));
        for (int c = 0; c < channels; ++c)
            out.samples.push_back(sample);
    }
    return out;
}

} // namespace platform::voxcodec
