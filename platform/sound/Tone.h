#pragma once
// The samples behind the beeps: sine tones with short fades, so that a tone
// starts and stops without a click.

#include "Sound.h"

#include <QAudioFormat>
#include <QByteArray>
#include <vector>

namespace platform::sound {

struct Note {
    int frequencyHz;
    int durationMs; // a frequency of 0 is a rest
};

std::vector<Note> notesFor(Alert kind);

// PCM in the given format (8-, 16-, 32-bit integer or float; any channel
// count), every channel carrying the same signal. Empty for an invalid format.
QByteArray synthesize(const std::vector<Note>& notes, const QAudioFormat& format);

} // namespace platform::sound
