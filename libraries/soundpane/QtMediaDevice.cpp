/*
 * Plays and records 16-bit waves through Qt Multimedia, holding the whole sound in memory. open()
 * reads the file into m_wave; play() converts that to the output's format and feeds it from a
 * buffer, while record() collects raw input bytes in m_recorded until save() converts them back to
 * the file's format and writes them. A sink or a source exists just while playback or recording
 * runs or is held, and not both at once. stopPlayback() and stopRecording() release them without
 * touching m_mode, which their callers set.
 */
#include "libraries/soundpane/QtMediaDevice.h"

#include <QAudioSink>
#include <QAudioSource>
#include <QDebug>
#include <QMediaDevices>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace soundpane {

namespace vox = platform::voxcodec;

namespace {

// The file's own format when the device takes it, else the device's.
QAudioFormat formatFor(const QAudioDevice& device, const vox::PcmWave& wave) {
    // Int16 is asked for because PcmWave holds its samples as qint16, so a device that takes it
    // needs no rescaling.
    QAudioFormat format;
    format.setSampleRate(wave.sampleRate);
    format.setChannelCount(wave.channels);
    format.setSampleFormat(QAudioFormat::Int16);
    return device.isFormatSupported(format) ? format : device.preferredFormat();
}

// Rescales each sample to the device's type: 256 becomes 129 as UInt8, where silence is 128, and
// 16384 becomes 0.5 as Float. An unknown sample type gives an empty array.
QByteArray toDeviceBytes(const std::vector<qint16>& samples, const QAudioFormat& format) {
    QByteArray out(qsizetype(samples.size()) * format.bytesPerSample(), Qt::Uninitialized);
    char* p = out.data();
    for (const qint16 s : samples) {
        switch (format.sampleFormat()) {
        case QAudioFormat::UInt8:
            *reinterpret_cast<quint8*>(p) = static_cast<quint8>((s >> 8) + 128);
            break;
        case QAudioFormat::Int16:
            std::memcpy(p, &s, sizeof s);
            break;
        case QAudioFormat::Int32: {
            // Puts the 16 bits at the top of the 32, so full scale stays full scale.
            const qint32 v = qint32(s) << 16;
            std::memcpy(p, &v, sizeof v);
            break;
        }
        case QAudioFormat::Float: {
            const float v = float(s) / 32768.0f;
            std::memcpy(p, &v, sizeof v);
            break;
        }
        default:
            return QByteArray();
        }
        p += format.bytesPerSample();
    }
    return out;
}

// The reverse of toDeviceBytes(). Bytes left over at the end that make no whole sample are
// dropped.
std::vector<qint16> fromDeviceBytes(const QByteArray& bytes, const QAudioFormat& format) {
    const int size = format.bytesPerSample();
    // An unset format reports 0 bytes a sample, which would divide by zero below.
    if (size <= 0)
        return {};
    std::vector<qint16> out;
    out.reserve(static_cast<size_t>(bytes.size() / size));
    for (qsizetype at = 0; at + size <= bytes.size(); at += size) {
        const char* p = bytes.constData() + at;
        switch (format.sampleFormat()) {
        case QAudioFormat::UInt8:
            out.push_back(static_cast<qint16>((int(quint8(*p)) - 128) << 8));
            break;
        case QAudioFormat::Int16: {
            qint16 v;
            std::memcpy(&v, p, sizeof v);
            out.push_back(v);
            break;
        }
        case QAudioFormat::Int32: {
            qint32 v;
            std::memcpy(&v, p, sizeof v);
            out.push_back(static_cast<qint16>(v >> 16));
            break;
        }
        case QAudioFormat::Float: {
            float v;
            std::memcpy(&v, p, sizeof v);
            // Full scale 1.0 comes to 32768, one more than a qint16 holds, hence the clamp to
            // 32767.
            out.push_back(
                static_cast<qint16>(std::clamp(std::lround(v * 32768.0f), -32768L, 32767L)));
            break;
        }
        default:
            return {};
        }
    }
    return out;
}

} // namespace

QtMediaDevice::QtMediaDevice()
    : QtMediaDevice(QMediaDevices::defaultAudioInput(), QMediaDevices::defaultAudioOutput()) {
}

QtMediaDevice::QtMediaDevice(QAudioDevice input, QAudioDevice output)
    : m_input(std::move(input)), m_output(std::move(output)) {
}

QtMediaDevice::~QtMediaDevice() {
    // Members are destroyed in reverse order, so the buffers would go before the sink and source
    // that use them; closing here stops both first.
    close();
}

bool QtMediaDevice::open(const QString& wavePath) {
    close();
    // Set after close(), which clears the path. Path and mode are kept even if reading fails
    // below, so that record() and save() still have a file to work for.
    m_path = wavePath;
    m_mode = MediaMode::Stopped;
    m_positionMs = 0;
    QString error;
    std::optional<vox::PcmWave> wave = vox::readWaveFile(wavePath, &error);
    if (!wave) {
        qWarning().noquote() << "Wave" << wavePath << "not opened:" << error;
        m_wave = vox::PcmWave();
        return false;
    }
    m_wave = std::move(*wave);
    return true;
}

void QtMediaDevice::close() {
    stopPlayback();
    stopRecording();
    m_recorded.clear();
    m_hasRecording = false;
    m_wave = vox::PcmWave();
    m_path.clear();
    m_mode = MediaMode::NotOpen;
}

// Refuses while a source exists, so a running or held recording has to be stopped first. A
// playback already running is replaced, which is how a caller seeks.
bool QtMediaDevice::play(qint64 fromMs) {
    if (m_mode == MediaMode::NotOpen || !canPlay() || m_source)
        return false;
    stopPlayback();
    m_playFormat = formatFor(m_output, m_wave);
    const vox::PcmWave sound =
        m_playFormat.sampleRate() == m_wave.sampleRate &&
                m_playFormat.channelCount() == m_wave.channels
            ? m_wave
            : vox::convertWave(m_wave, m_playFormat.sampleRate(), m_playFormat.channelCount());
    m_playFromMs = std::clamp<qint64>(fromMs, 0, lengthMs());
    // Cuts whole frames so the channels stay in step: 500 ms at 8000 Hz skips 4000 frames, which
    // is 8000 bytes in 16-bit mono.
    const qint64 skipFrames = m_playFromMs * m_playFormat.sampleRate() / 1000;
    m_playData = toDeviceBytes(sound.samples, m_playFormat)
                     .mid(qsizetype(skipFrames) * m_playFormat.bytesPerFrame());
    m_playBuffer.setBuffer(&m_playData);
    m_playBuffer.open(QIODevice::ReadOnly);
    m_sink = std::make_unique<QAudioSink>(m_output, m_playFormat);
    connect(m_sink.get(), &QAudioSink::stateChanged, this, [this](QAudio::State state) {
        // The end of the sound: what a stopped player reports.
        if (state == QAudio::IdleState && m_mode == MediaMode::Playing) {
            stopPlayback();
            m_positionMs = lengthMs();
            m_mode = MediaMode::Stopped;
        }
    });
    m_sink->start(&m_playBuffer);
    if (m_sink->error() != QAudio::NoError) {
        stopPlayback();
        return false;
    }
    m_mode = MediaMode::Playing;
    return true;
}

// Starts a new recording and drops the bytes of an earlier one not yet saved. m_wave stays as it
// was, because save() takes the file's rate and channels from it.
bool QtMediaDevice::record() {
    if (m_mode == MediaMode::NotOpen || !canRecord())
        return false;
    stopPlayback();
    stopRecording();
    m_recordFormat = formatFor(m_input, m_wave);
    m_recorded.clear();
    m_recordBuffer.setBuffer(&m_recorded);
    m_recordBuffer.open(QIODevice::WriteOnly);
    m_source = std::make_unique<QAudioSource>(m_input, m_recordFormat);
    m_source->start(&m_recordBuffer);
    if (m_source->error() != QAudio::NoError) {
        stopRecording();
        return false;
    }
    m_hasRecording = true;
    m_positionMs = 0;
    m_mode = MediaMode::Recording;
    return true;
}

// The sink or source is suspended and kept, so resume() and pausedRecording() can tell from it
// which of the two is held.
void QtMediaDevice::pause() {
    if (m_mode == MediaMode::Playing && m_sink) {
        m_sink->suspend();
        m_mode = MediaMode::Paused;
    } else if (m_mode == MediaMode::Recording && m_source) {
        m_source->suspend();
        m_mode = MediaMode::Paused;
    }
}

void QtMediaDevice::resume() {
    if (m_mode != MediaMode::Paused)
        return;
    if (m_source) {
        m_source->resume();
        m_mode = MediaMode::Recording;
    } else if (m_sink) {
        m_sink->resume();
        m_mode = MediaMode::Playing;
    }
}

void QtMediaDevice::stop() {
    // The position is read from the sink, so it has to be taken before the sink goes.
    if (m_sink)
        m_positionMs = positionMs();
    stopPlayback();
    stopRecording();
    if (m_mode != MediaMode::NotOpen)
        m_mode = MediaMode::Stopped;
}

// Leaves the recording in m_recorded when the write fails, so a later call can try again.
bool QtMediaDevice::save() {
    if (!m_hasRecording)
        return true;
    if (m_path.isEmpty())
        return false;
    // The source must stop filling m_recorded before its bytes are read.
    stopRecording();
    vox::PcmWave recorded;
    recorded.sampleRate = m_recordFormat.sampleRate();
    recorded.channels = std::max(1, m_recordFormat.channelCount());
    recorded.samples = fromDeviceBytes(m_recorded, m_recordFormat);
    // Keep the file's format (the template's), whatever the device gave.
    const int rate = m_wave.sampleRate > 0 ? m_wave.sampleRate : recorded.sampleRate;
    // A device that recorded 48000 Hz stereo for an 8000 Hz mono file is converted back to 8000 Hz
    // mono below.
    const int channels = m_wave.channels > 0 ? m_wave.channels : recorded.channels;
    vox::PcmWave wave = rate == recorded.sampleRate && channels == recorded.channels
                            ? std::move(recorded)
                            : vox::convertWave(recorded, rate, channels);
    QString error;
    if (!vox::writeWaveFile(m_path, wave, &error)) {
        qWarning().noquote() << "Recording not saved:" << error;
        return false;
    }
    // From here lengthMs() and play() work on the sound just written.
    m_wave = std::move(wave);
    m_recorded.clear();
    m_hasRecording = false;
    return true;
}

qint64 QtMediaDevice::recordedFrames() const {
    const int frameBytes = m_recordFormat.bytesPerFrame();
    return frameBytes > 0 ? m_recorded.size() / frameBytes : 0;
}

// An unsaved recording goes before the file's sound: 16000 frames at 8000 Hz make 2000 ms. It
// grows as the bytes come in.
qint64 QtMediaDevice::lengthMs() const {
    if (m_hasRecording && m_recordFormat.sampleRate() > 0)
        return recordedFrames() * 1000 / m_recordFormat.sampleRate();
    return m_wave.lengthMs();
}

qint64 QtMediaDevice::positionMs() const {
    // The sink counts from its own start, so the offset play() began at is added, capped at the
    // sound's length.
    if (m_sink)
        return std::min(m_playFromMs + m_sink->processedUSecs() / 1000, lengthMs());
    if (m_mode == MediaMode::Recording)
        return lengthMs();
    return m_positionMs;
}

void QtMediaDevice::stopPlayback() {
    if (m_sink) {
        // Disconnected first, so the state change that stop() brings about does not reach the
        // handler set in play().
        m_sink->disconnect(this);
        m_sink->stop();
        m_sink.reset();
    }
    // QBuffer takes a new array in setBuffer() only while it is closed.
    m_playBuffer.close();
}

// Lets go of the input but leaves the bytes in m_recorded for save().
void QtMediaDevice::stopRecording() {
    if (m_source) {
        m_source->stop();
        m_source.reset();
    }
    m_recordBuffer.close();
}

} // namespace soundpane
