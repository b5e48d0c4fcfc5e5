#pragma once
// What the voice dialog asks of the sound hardware: open a wave file, play it,
// record into it, and report mode, length and position. QtMediaDevice does it
// with Qt Multimedia; tests use a fake.

#include <QString>
#include <QtGlobal>

namespace soundpane {

enum class MediaMode { NotOpen, Stopped, Playing, Recording, Paused };

class MediaDevice {
public:
    virtual ~MediaDevice() = default;

    // Whether this computer has a sound output and a sound input at all.
    virtual bool canPlay() const = 0;
    virtual bool canRecord() const = 0;

    // Loads the wave; false when it cannot be read (the device is then open on
    // an empty sound, so a recording can still be made into the file).
    virtual bool open(const QString& wavePath) = 0;
    virtual void close() = 0;

    virtual bool play(qint64 fromMs) = 0;
    // Replaces the sound with what the input hears, in the open file's format.
    virtual bool record() = 0;
    virtual void pause() = 0;
    // Continues what pause() held.
    virtual void resume() = 0;
    virtual void stop() = 0;
    // Writes a recording made since open() into the open file; true when there
    // was none to write.
    virtual bool save() = 0;

    virtual MediaMode mode() const = 0;
    // Paused while recording (as opposed to paused while playing).
    virtual bool pausedRecording() const = 0;
    virtual qint64 lengthMs() const = 0;
    virtual qint64 positionMs() const = 0;
};

} // namespace soundpane
