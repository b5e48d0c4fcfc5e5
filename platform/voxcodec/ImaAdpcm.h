#pragma once
// The handheld's voice sample format (see README.md): 8,000 samples per
// second, mono, 4-bit IMA ADPCM in blocks of 256 bytes, each of which starts
// with the exact first sample and the step index, so every block decodes on
// its own.

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>
#include <span>
#include <vector>

namespace platform::voxcodec {

inline constexpr int kSampleRate = 8000;
inline constexpr int kBlockBytes = 256;
inline constexpr int kBlockHeaderBytes = 4;
inline constexpr int kSamplesPerBlock = 1 + 2 * (kBlockBytes - kBlockHeaderBytes); // 505
// About 4.6 hours; larger sample files are refused before they are read.
inline constexpr qint64 kMaxSampleBytes = qint64(64) * 1024 * 1024;

QByteArray encodeSample(std::span<const qint16> samples);
// The samples of a sample file's bytes; nullopt with *error for bytes that are
// not a sample in this format (a cut block, a bad step index or marker).
std::optional<std::vector<qint16>> decodeSample(const QByteArray& bytes, QString* error = nullptr);
// Why `bytes` are no sample to give the handheld, in plain words ("empty",
// "shorter than the smallest sample", the decoder's reason); empty for a
// sample that decodes.
QString sampleDefect(const QByteArray& bytes);

} // namespace platform::voxcodec
