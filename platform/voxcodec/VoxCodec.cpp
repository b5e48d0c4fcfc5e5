/*
 * Converts between PCM wave files and the handheld's samples, either for two given paths or for
 * two names read from a request in a folder. VoxEncode and VoxDecode pass the current directory to
 * the InFolder functions, which parse the request, turn both names into paths and hand them to
 * encodeWaveFile or decodeSampleFile. No state is kept between calls, so the parameter file must
 * be in place before an InFolder function runs. A step that fails ends the call with its reason in
 * a VoxResult, and the output is written last, after the input has been checked and converted.
 */
#include "platform/voxcodec/VoxCodec.h"

#include "platform/files/Files.h"
#include "platform/voxcodec/ImaAdpcm.h"
#include "platform/voxcodec/WaveFile.h"

#include <QDir>
#include <QList>

namespace platform::voxcodec {

namespace {

// Only the test trims: a name such as " a.wav" passes and keeps its leading space.
bool nameIsUsable(const QString& name) {
    return !name.trimmed().isEmpty();
}

VoxResult failure(const QString& text) {
    return {false, text};
}

// A name taken from the parameter file: below the folder, never outside it.
std::optional<QString> locate(const QString& folder, const QString& name) {
    if (!nameIsUsable(name))
        return std::nullopt;
    return files::locate(folder, name);
}

// Gives nullopt both when the path cannot be formed and when the file cannot be read; the callers
// report the two alike.
std::optional<QByteArray> readParameterFile(const QString& folder) {
    const std::optional<QString> path = files::locate(folder, kParameterFileName);
    if (!path)
        return std::nullopt;
    return files::readFile(*path);
}

} // namespace

// Nothing is escaped, so a name must not hold a semicolon: "a;b.wav" would make four fields, which
// parseEncodeParameters refuses.
QByteArray parameterText(const EncodeParameters& parameters) {
    return QByteArray::number(parameters.sampleRate) + ';' + parameters.waveFile.toUtf8() + ';' +
           parameters.sampleFile.toUtf8();
}

// Here the sample comes first; in both forms the input file stands before the output file.
QByteArray parameterText(const DecodeParameters& parameters) {
    return parameters.sampleFile.toUtf8() + ';' + parameters.waveFile.toUtf8();
}

std::optional<EncodeParameters> parseEncodeParameters(const QByteArray& text) {
    const QList<QByteArray> fields = text.split(';');
    // The field count is what tells the two forms apart: a decode request has two fields and stops
    // here, as an encode request does in parseDecodeParameters.
    if (fields.size() != 3)
        return std::nullopt;
    bool isNumber = false;
    // Spaces around the number are allowed. Its value is not judged here: "11025;a.wav;b.alp"
    // parses, and encodeWaveFile then refuses the rate.
    const int rate = fields[0].trimmed().toInt(&isNumber);
    if (!isNumber)
        return std::nullopt;
    EncodeParameters parameters{rate, QString::fromUtf8(fields[1]), QString::fromUtf8(fields[2])};
    if (!nameIsUsable(parameters.waveFile) || !nameIsUsable(parameters.sampleFile))
        return std::nullopt;
    return parameters;
}

std::optional<DecodeParameters> parseDecodeParameters(const QByteArray& text) {
    const QList<QByteArray> fields = text.split(';');
    if (fields.size() != 2)
        return std::nullopt;
    DecodeParameters parameters{QString::fromUtf8(fields[0]), QString::fromUtf8(fields[1])};
    if (!nameIsUsable(parameters.sampleFile) || !nameIsUsable(parameters.waveFile))
        return std::nullopt;
    return parameters;
}

// The text goes in as given. A line end would become part of the last name, since the parsers do
// not trim names.
bool writeParameterFile(const QString& folder, const QByteArray& text) {
    const std::optional<QString> path = files::locate(folder, kParameterFileName);
    return path && files::writeFile(*path, text);
}

// The rate is the one wanted for the sample, not the one the wave has, and it is checked before
// any file is touched.
VoxResult encodeWaveFile(const QString& wavePath, const QString& samplePath, int sampleRate) {
    if (sampleRate != kSampleRate)
        return failure(QStringLiteral("voice samples are made at %1 per second, not %2")
                           .arg(kSampleRate)
                           .arg(sampleRate));
    QString error;
    const std::optional<PcmWave> wave = readWaveFile(wavePath, &error);
    if (!wave)
        return failure(error);
    // convertWave gives no samples for a sound that is too short and also when the resampler
    // fails, and the check below stops both. One frame at 16,000 per second comes to 1 * 8000 /
    // 16000 = 0 frames. A wave that held no frames to begin with passes that check and goes on to
    // the encoder.
    const PcmWave mono = wave->sampleRate == kSampleRate && wave->channels == 1
                             ? *wave
                             : convertWave(*wave, kSampleRate, 1);
    // A sound too short for its rate comes to no sample at all: an empty
    // sample is no recording of it.
    if (wave->frames() > 0 && mono.samples.empty())
        return failure(QStringLiteral("%1 samples at %2 per second give no sound at %3 per second")
                           .arg(wave->frames())
                           .arg(wave->sampleRate)
                           .arg(kSampleRate));
    const QByteArray sample = encodeSample(mono.samples);
    // The same limit as in decodeSampleFile, so a sample written here is not refused there for its
    // size.
    if (sample.size() > kMaxSampleBytes)
        return failure(QStringLiteral("the recording is too long for a voice sample"));
    if (!files::writeFile(samplePath, sample))
        return failure(QStringLiteral("cannot write %1").arg(samplePath));
    return {true, QString()};
}

VoxResult decodeSampleFile(const QString& samplePath, const QString& wavePath) {
    const std::optional<qint64> size = files::fileSize(samplePath);
    if (!size)
        return failure(QStringLiteral("cannot open %1").arg(samplePath));
    if (*size > kMaxSampleBytes)
        return failure(QStringLiteral("the voice sample is too large"));
    const std::optional<QByteArray> bytes = files::readFile(samplePath);
    if (!bytes)
        return failure(QStringLiteral("cannot read %1").arg(samplePath));
    QString error;
    // Not const, so that the samples can be moved into the wave below instead of copied.
    std::optional<std::vector<qint16>> samples = decodeSample(*bytes, &error);
    if (!samples)
        return failure(error);
    PcmWave wave;
    // decodeSample returns bare samples, so the rate and channel count come from the fixed format.
    wave.sampleRate = kSampleRate;
    wave.channels = 1;
    wave.samples = std::move(*samples);
    if (!writeWaveFile(wavePath, wave, &error))
        return failure(error);
    return {true, QString()};
}

VoxResult encodeInFolder(const QString& folder) {
    const std::optional<QByteArray> text = readParameterFile(folder);
    if (!text)
        return failure(QStringLiteral("cannot read %1").arg(kParameterFileName));
    const std::optional<EncodeParameters> parameters = parseEncodeParameters(*text);
    if (!parameters)
        return failure(QStringLiteral("%1 is not an encode request").arg(kParameterFileName));
    // Both names are resolved before either file is opened, so a bad output name stops the request
    // before any conversion work.
    const std::optional<QString> wave = locate(folder, parameters->waveFile);
    const std::optional<QString> sample = locate(folder, parameters->sampleFile);
    if (!wave || !sample)
        return failure(
            QStringLiteral("%1 names a file outside its folder").arg(kParameterFileName));
    return encodeWaveFile(*wave, *sample, parameters->sampleRate);
}

VoxResult decodeInFolder(const QString& folder) {
    const std::optional<QByteArray> text = readParameterFile(folder);
    if (!text)
        return failure(QStringLiteral("cannot read %1").arg(kParameterFileName));
    const std::optional<DecodeParameters> parameters = parseDecodeParameters(*text);
    if (!parameters)
        return failure(QStringLiteral("%1 is not a decode request").arg(kParameterFileName));
    const std::optional<QString> sample = locate(folder, parameters->sampleFile);
    const std::optional<QString> wave = locate(folder, parameters->waveFile);
    if (!wave || !sample)
        return failure(
            QStringLiteral("%1 names a file outside its folder").arg(kParameterFileName));
    return decodeSampleFile(*sample, *wave);
}

} // namespace platform::voxcodec

// The current directory belongs to the whole process, so it must be the folder with the parameter
// file at the moment of the call.
platform::voxcodec::VoxResult VoxEncode() {
    return platform::voxcodec::encodeInFolder(QDir::currentPath());
}

platform::voxcodec::VoxResult VoxDecode() {
    return platform::voxcodec::decodeInFolder(QDir::currentPath());
}
