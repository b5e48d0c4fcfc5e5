#pragma once
// A sound device and a codec that tests control, and a folder pair (the
// caller's attachment folder and the program folder with the template).

#include "libraries/soundpane/MediaDevice.h"
#include "libraries/soundpane/SampleCodec.h"
#include "platform/voxcodec/ImaAdpcm.h"
#include "platform/voxcodec/WaveFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace soundpane::testing {

namespace vox = platform::voxcodec;

inline std::vector<qint16> toneSamples(qint64 ms) {
    std::vector<qint16> samples(static_cast<size_t>(ms * 8));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<qint16>(std::lround(6000 * std::sin(i * 0.3)));
    return samples;
}

inline vox::PcmWave toneWave(qint64 ms) {
    vox::PcmWave wave;
    wave.samples = toneSamples(ms);
    return wave;
}

inline QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

// Records and plays in "time" the test moves on with advance(); a recording is
// written by save() as a tone of the recorded length at 8,000 per second.
class FakeMediaDevice : public MediaDevice {
public:
    bool input = true;
    bool output = true;
    bool failSave = false;
    std::vector<std::string> calls;

    bool canPlay() const override { return output; }
    bool canRecord() const override { return input; }
    bool open(const QString& wavePath) override {
        calls.push_back("open");
        m_path = wavePath;
        m_mode = MediaMode::Stopped;
        m_position = 0;
        m_recording = false;
        const std::optional<vox::PcmWave> wave = vox::readWaveFile(wavePath);
        m_length = wave ? wave->lengthMs() : 0;
        return wave.has_value();
    }
    void close() override {
        calls.push_back("close");
        m_mode = MediaMode::NotOpen;
        m_recording = false;
    }
    bool play(qint64 fromMs) override {
        calls.push_back("play " + std::to_string(fromMs));
        if (!output || m_mode == MediaMode::NotOpen)
            return false;
        m_position = fromMs;
        m_mode = MediaMode::Playing;
        return true;
    }
    bool record() override {
        calls.push_back("record");
        if (!input || m_mode == MediaMode::NotOpen)
            return false;
        m_recording = true;
        m_recordedMs = 0;
        m_mode = MediaMode::Recording;
        return true;
    }
    void pause() override {
        m_pausedRecording = m_mode == MediaMode::Recording;
        m_mode = MediaMode::Paused;
    }
    void resume() override {
        m_mode = m_pausedRecording ? MediaMode::Recording : MediaMode::Playing;
    }
    void stop() override {
        calls.push_back("stop");
        if (m_mode != MediaMode::NotOpen)
            m_mode = MediaMode::Stopped;
    }
    bool save() override {
        calls.push_back("save");
        if (!m_recording)
            return true;
        if (failSave || !vox::writeWaveFile(m_path, toneWave(m_recordedMs)))
            return false;
        m_length = m_recordedMs;
        m_recording = false;
        return true;
    }
    MediaMode mode() const override { return m_mode; }
    bool pausedRecording() const override {
        return m_mode == MediaMode::Paused && m_pausedRecording;
    }
    qint64 lengthMs() const override { return m_recording ? m_recordedMs : m_length; }
    qint64 positionMs() const override {
        return m_mode == MediaMode::Recording ? m_recordedMs : m_position;
    }

    // Time passes: a recording grows, playback moves on and stops at the end.
    void advance(qint64 ms) {
        if (m_mode == MediaMode::Recording)
            m_recordedMs += ms;
        if (m_mode == MediaMode::Playing) {
            m_position = std::min(m_position + ms, m_length);
            if (m_position == m_length)
                m_mode = MediaMode::Stopped;
        }
    }

private:
    QString m_path;
    MediaMode m_mode = MediaMode::NotOpen;
    qint64 m_length = 0;
    qint64 m_position = 0;
    qint64 m_recordedMs = 0;
    bool m_recording = false;
    bool m_pausedRecording = false;
};

// The real codec, or one whose encoding fails, or one that claims success
// over a sample nobody could read. Decoding is always the real one.
class FakeCodec : public SampleCodec {
public:
    enum class Behaviour { Real, Fails, WritesGarbage };
    Behaviour behaviour = Behaviour::Real;
    int encodes = 0;
    int decodes = 0;
    QByteArray lastEncodeParameters;

    vox::VoxResult encode(const QString& folder) override {
        ++encodes;
        lastEncodeParameters = readAll(folder + QStringLiteral("/voxset.tmp"));
        switch (behaviour) {
        case Behaviour::Real:
            return m_real.encode(folder);
        case Behaviour::Fails:
            return {false, QStringLiteral("the codec failed")};
        case Behaviour::WritesGarbage: {
            const auto parameters = vox::parseEncodeParameters(lastEncodeParameters);
            writeAll(folder + QLatin1Char('/') + parameters->sampleFile, QByteArray(3, 'x'));
            return {true, QString()};
        }
        }
        return {};
    }
    vox::VoxResult decode(const QString& folder) override {
        ++decodes;
        return m_real.decode(folder);
    }

private:
    VoxSampleCodec m_real;
};

// The caller's attachment folder and a program folder with the template.
struct Folders {
    QTemporaryDir work;
    QTemporaryDir program;

    Folders() {
        vox::PcmWave blank;
        vox::writeWaveFile(program.filePath(QStringLiteral("KavriX.dat")), blank);
    }
    QString file(const char* name) const { return work.filePath(QString::fromLatin1(name)); }
    bool exists(const char* name) const { return QFile::exists(file(name)); }
    // A valid sample of the given length in the attachment folder.
    QByteArray putSample(const char* name, qint64 ms) const {
        const QByteArray bytes = vox::encodeSample(toneSamples(ms));
        writeAll(file(name), bytes);
        return bytes;
    }
    // How long the sample file sounds; -1 when it is missing or unreadable.
    qint64 sampleMs(const char* name) const {
        if (!exists(name))
            return -1;
        const auto samples = vox::decodeSample(readAll(file(name)));
        return samples ? qint64(samples->size()) / 8 : -1;
    }
};

} // namespace soundpane::testing
