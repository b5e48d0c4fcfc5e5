#pragma once
// The sound hardware through Qt Multimedia: the default input records into a
// buffer (QAudioSource), the default output plays from one (QAudioSink). The
// file side is our own wave reader and writer, so a wave can be opened,
// measured and saved also where no sound device exists.

#include "libraries/soundpane/MediaDevice.h"
#include "platform/voxcodec/WaveFile.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QBuffer>
#include <QObject>
#include <memory>

class QAudioSink;
class QAudioSource;

namespace soundpane {

class QtMediaDevice : public QObject, public MediaDevice {
    Q_OBJECT
public:
    // The system's default input and output; a null device means there is none.
    QtMediaDevice();
    QtMediaDevice(QAudioDevice input, QAudioDevice output);
    ~QtMediaDevice() override;

    bool canPlay() const override { return !m_output.isNull(); }
    bool canRecord() const override { return !m_input.isNull(); }
    bool open(const QString& wavePath) override;
    void close() override;
    bool play(qint64 fromMs) override;
    bool record() override;
    void pause() override;
    void resume() override;
    void stop() override;
    bool save() override;
    MediaMode mode() const override { return m_mode; }
    bool pausedRecording() const override { return m_mode == MediaMode::Paused && m_source; }
    qint64 lengthMs() const override;
    qint64 positionMs() const override;

private:
    void stopPlayback();
    void stopRecording();
    qint64 recordedFrames() const;

    QAudioDevice m_input;
    QAudioDevice m_output;
    MediaMode m_mode = MediaMode::NotOpen;
    QString m_path;
    platform::voxcodec::PcmWave m_wave; // the open file's sound

    std::unique_ptr<QAudioSink> m_sink;
    QByteArray m_playData;
    QBuffer m_playBuffer;
    QAudioFormat m_playFormat;
    qint64 m_playFromMs = 0;
    qint64 m_positionMs = 0;

    std::unique_ptr<QAudioSource> m_source;
    QByteArray m_recorded;
    QBuffer m_recordBuffer;
    QAudioFormat m_recordFormat;
    bool m_hasRecording = false;
};

} // namespace soundpane
