#pragma once
// Our own reader and writer of PCM wave files (RIFF "WAVE", format 1). The
// reader takes files from anywhere: a short, malformed or oversized file gives
// an error text, never a crash and never an allocation the file cannot back.

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>
#include <vector>

namespace platform::voxcodec {

// Sound held as 16-bit samples, channels interleaved.
struct PcmWave {
    int sampleRate = 8000;
    int channels = 1;
    std::vector<qint16> samples;

    qint64 frames() const { return channels > 0 ? qint64(samples.size()) / channels : 0; }
    qint64 lengthMs() const { return sampleRate > 0 ? frames() * 1000 / sampleRate : 0; }
};

// Larger files are refused before they are read.
inline constexpr qint64 kMaxWaveBytes = qint64(512) * 1024 * 1024;

// 8- and 16-bit PCM, 1 to 8 channels. Chunks other than "fmt " and "data" are
// skipped; a trailing part of a frame is dropped.
std::optional<PcmWave> parseWave(const QByteArray& bytes, QString* error = nullptr);
std::optional<PcmWave> readWaveFile(const QString& path, QString* error = nullptr);

// Always 16-bit PCM with a 44-byte header.
QByteArray waveBytes(const PcmWave& wave);
// Written whole through a temporary file: a failure leaves the old file.
bool writeWaveFile(const QString& path, const PcmWave& wave, QString* error = nullptr);

// The same sound at another rate and channel count: the channels are mixed
// into one, which every output channel carries, and the rate is changed by a
// band-limited resampler (libsamplerate), so nothing above half the new rate
// folds back into the sound. The length in time stays the same. Empty when the
// rates are too far apart to convert (more than 256 times).
PcmWave convertWave(const PcmWave& wave, int sampleRate, int channels);

} // namespace platform::voxcodec
