#pragma once
// Stand-in for the outside voice codec. Its two calls take no arguments: they
// read the parameter file "voxset.tmp" in the current directory, written by
// the caller just before, and convert between a PCM wave file and a voice
// sample file (.alp, the handheld's format: see README.md and ImaAdpcm.h).
//
//   encode form  "8000;KavriX.wav;0000abcd.alp"  wave -> sample at 8,000 per second
//   decode form  "0000abcd.alp;KavriX.wav"       sample -> wave
//
// Both write their output whole (temporary file, then rename) or not at all,
// and say whether they did, so callers can keep the old file on a failure.

#include <QByteArray>
#include <QString>
#include <optional>

namespace platform::voxcodec {

inline const QString kParameterFileName = QStringLiteral("voxset.tmp");

struct EncodeParameters {
    int sampleRate = 8000;
    QString waveFile;
    QString sampleFile;
};

struct DecodeParameters {
    QString sampleFile;
    QString waveFile;
};

QByteArray parameterText(const EncodeParameters& parameters);
QByteArray parameterText(const DecodeParameters& parameters);
std::optional<EncodeParameters> parseEncodeParameters(const QByteArray& text);
std::optional<DecodeParameters> parseDecodeParameters(const QByteArray& text);

// Writes the parameter file into `folder` (created or emptied; no line end).
bool writeParameterFile(const QString& folder, const QByteArray& text);

struct VoxResult {
    bool ok = false;
    QString error; // what went wrong when not ok

    explicit operator bool() const { return ok; }
};

// The conversions with the parameter file and the files it names in `folder`.
// The names are taken relative to the folder and may not leave it.
VoxResult encodeInFolder(const QString& folder);
VoxResult decodeInFolder(const QString& folder);

// Any PCM wave (8 or 16 bits, any rate and channel count) becomes a sample at
// the rate asked for, which must be 8,000.
VoxResult encodeWaveFile(const QString& wavePath, const QString& samplePath, int sampleRate);
// A sample becomes an 8,000-per-second, mono, 16-bit wave.
VoxResult decodeSampleFile(const QString& samplePath, const QString& wavePath);

} // namespace platform::voxcodec

// The codec's own two calls, in the current directory.
platform::voxcodec::VoxResult VoxEncode();
platform::voxcodec::VoxResult VoxDecode();
