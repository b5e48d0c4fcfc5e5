#include "Sound.h"

#include "Tone.h"
#include "platform/voxcodec/WaveFile.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMediaDevices>
#include <QThread>
#include <QTimer>
#include <memory>

namespace platform::sound {

namespace {

// How long past its own length a tone may take before it is given up.
constexpr int kGraceMs = 1500;

QAudioFormat formatFor(const QAudioDevice& device) {
    QAudioFormat format;
    format.setSampleRate(44100);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    return device.isFormatSupported(format) ? format : device.preferredFormat();
}

int lengthMs(const std::vector<Note>& notes) {
    int total = 0;
    for (const Note& note : notes)
        total += std::max(note.durationMs, 0);
    return total;
}

} // namespace

// Plays one buffer of samples on the thread it lives on. A guard stops it when
// the audio system never reports the end, so no caller waits for ever.
class Playback : public QObject {
    Q_OBJECT
public:
    Playback(QAudioDevice device, QAudioFormat format, QByteArray pcm, int limitMs)
        : m_device(std::move(device)), m_format(format), m_pcm(std::move(pcm)), m_limitMs(limitMs) {
    }
    ~Playback() override { stop(); }

    void start() {
        m_buffer = std::make_unique<QBuffer>(&m_pcm);
        m_buffer->open(QIODevice::ReadOnly);
        m_sink = std::make_unique<QAudioSink>(m_device, m_format);
        connect(m_sink.get(), &QAudioSink::stateChanged, this, [this](QAudio::State state) {
            if (state == QAudio::IdleState || state == QAudio::StoppedState)
                emit finished();
        });
        m_guard = std::make_unique<QTimer>();
        m_guard->setSingleShot(true);
        connect(m_guard.get(), &QTimer::timeout, this, &Playback::finished);
        m_guard->start(m_limitMs);
        m_sink->start(m_buffer.get());
        if (m_sink->error() != QAudio::NoError)
            emit finished();
    }

    // Releases the audio objects on the thread that made them.
    void stop() {
        m_guard.reset();
        if (m_sink) {
            m_sink->disconnect(this);
            m_sink->stop();
        }
        m_sink.reset();
        m_buffer.reset();
    }

signals:
    void finished();

private:
    QAudioDevice m_device;
    QAudioFormat m_format;
    QByteArray m_pcm;
    int m_limitMs;
    std::unique_ptr<QBuffer> m_buffer;
    std::unique_ptr<QAudioSink> m_sink;
    std::unique_ptr<QTimer> m_guard;
};

// Plays on a thread of its own, so the caller is held for the sound's length
// without its event loop running underneath it.
void playHolding(const QAudioDevice& device, const QAudioFormat& format, QByteArray pcm,
                 int limitMs) {
    auto thread = std::make_unique<QThread>();
    auto playback = std::make_unique<Playback>(device, format, std::move(pcm), limitMs);
    playback->moveToThread(thread.get());
    QObject::connect(thread.get(), &QThread::started, playback.get(), &Playback::start);
    QObject::connect(playback.get(), &Playback::finished, thread.get(), &QThread::quit,
                     Qt::DirectConnection);
    QObject::connect(thread.get(), &QThread::finished, playback.get(), &Playback::stop,
                     Qt::DirectConnection);
    thread->start();
    if (thread->wait(QDeadlineTimer(limitMs + kGraceMs)))
        return;
    thread->quit();
    if (thread->wait(QDeadlineTimer(kGraceMs)))
        return;
    // The audio system holds the thread; leaving it is better than hanging here.
    (void)thread.release();
    (void)playback.release();
}

bool hasAudioOutput() {
    return QCoreApplication::instance() && !QMediaDevices::defaultAudioOutput().isNull();
}

void beep(int frequencyHz, std::chrono::milliseconds duration) {
    if (frequencyHz <= 0 || duration.count() <= 0 || !hasAudioOutput())
        return;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    const QAudioFormat format = formatFor(device);
    const std::vector<Note> notes{{frequencyHz, static_cast<int>(duration.count())}};
    QByteArray pcm = synthesize(notes, format);
    if (pcm.isEmpty())
        return;

    playHolding(device, format, std::move(pcm), lengthMs(notes) + kGraceMs);
}

bool playWaveFile(const QString& path) {
    if (!hasAudioOutput())
        return false;
    std::optional<voxcodec::PcmWave> wave = voxcodec::readWaveFile(path);
    if (!wave || wave->samples.empty())
        return false;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    QAudioFormat format;
    format.setSampleRate(wave->sampleRate);
    format.setChannelCount(wave->channels);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format)) {
        format = formatFor(device);
        if (format.sampleFormat() != QAudioFormat::Int16)
            return false;
        wave = voxcodec::convertWave(*wave, format.sampleRate(), format.channelCount());
    }
    QByteArray pcm(reinterpret_cast<const char*>(wave->samples.data()),
                   qsizetype(wave->samples.size() * sizeof(qint16)));
    playHolding(device, format, std::move(pcm), int(wave->lengthMs()) + kGraceMs);
    return true;
}

void alert(Alert kind) {
    if (!hasAudioOutput())
        return;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    const QAudioFormat format = formatFor(device);
    const std::vector<Note> notes = notesFor(kind);
    QByteArray pcm = synthesize(notes, format);
    if (pcm.isEmpty())
        return;
    // Owned by the application until it has sounded, so a program that quits
    // mid-tone still frees it.
    auto* playback = new Playback(device, format, std::move(pcm), lengthMs(notes) + kGraceMs);
    playback->setParent(QCoreApplication::instance());
    QObject::connect(playback, &Playback::finished, playback, &QObject::deleteLater);
    playback->start();
}

} // namespace platform::sound

#include "Sound.moc"
