#pragma once
// The suite's beeps. Where no audio output exists (a server, CI) every call
// returns at once without a sound or an error.

#include <QString>
#include <chrono>

namespace platform::sound {

// The alert kinds the programs ask for, numbered as the message-box icons they
// accompany.
enum class Alert : unsigned {
    Default = 0x00,
    Error = 0x10,
    Question = 0x20,
    Exclamation = 0x30,
    Information = 0x40,
};

// A plain tone that holds the caller until it has sounded, as the session's
// start and end beeps do. Events are not served meanwhile.
void beep(int frequencyHz, std::chrono::milliseconds duration);

// A short tone of its own for each kind; returns at once and sounds while the
// program's event loop runs.
void alert(Alert kind);

// Plays a PCM wave file and holds the caller until it has sounded, as a
// program's hover sound does. A missing or unreadable file, or no audio output,
// returns at once without a sound; false then.
bool playWaveFile(const QString& path);

bool hasAudioOutput();

} // namespace platform::sound
