#pragma once
// Prompts where nobody can answer them. A program run without a display (the
// offscreen or minimal platform, a cron job, a headless PC) must never wait
// for a person: every question then takes its default answer at once, and the
// question and the answer are written to standard error and to the note sink
// a program sets up for the run (Pivane's session log).
//
// The default answer is the one that changes nothing and never asks again:
// what Escape gives where the prompt allows it (Cancel, No, Abort), otherwise
// what Enter gives.

#include "Prompter.h"

#include <QString>
#include <functional>
#include <optional>

namespace platform::ui {

// True when prompts can be shown to a person: a GUI application on a platform
// that draws on a screen (not offscreen or minimal), with the display it needs
// named in the environment. Decided afresh on every call unless overridden.
bool displayAvailable();

// Called before the application object. Where the environment names no
// display (DISPLAY, WAYLAND_DISPLAY) and no platform (QT_QPA_PLATFORM), Qt
// would abort with a core dump. A program that can run unattended (its
// prompts take their defaults) then runs on the offscreen platform; one that
// is nothing without its window says so on standard error and should end
// with status 1. True when the program can go on.
enum class WithoutDisplay { Refuse, RunOffscreen };
bool prepareDisplay(const char* program, WithoutDisplay what);

// Tests decide for themselves; nullopt goes back to detecting.
void setDisplayOverride(std::optional<bool> available);
class ScopedDisplayOverride {
public:
    explicit ScopedDisplayOverride(bool available);
    ~ScopedDisplayOverride();
    ScopedDisplayOverride(const ScopedDisplayOverride&) = delete;
    ScopedDisplayOverride& operator=(const ScopedDisplayOverride&) = delete;

private:
    std::optional<bool> m_previous;
};

// The answer `request` gets when nobody can see it.
PromptAnswer unattendedAnswer(const PromptRequest& request);

// Tells that a question was answered without a person: one line on standard
// error and the same line to the note sink, when one is set.
void noteUnattended(const QString& caption, const QString& question, const QString& answer);

// Where the notes also go while it lives (a session appends them to its log);
// the previous sink comes back afterwards.
class ScopedUnattendedNoteSink {
public:
    explicit ScopedUnattendedNoteSink(std::function<void(const QString& line)> sink);
    ~ScopedUnattendedNoteSink();
    ScopedUnattendedNoteSink(const ScopedUnattendedNoteSink&) = delete;
    ScopedUnattendedNoteSink& operator=(const ScopedUnattendedNoteSink&) = delete;

private:
    std::function<void(const QString&)> m_previous;
};

// Answers every request with unattendedAnswer() at once and notes it.
class UnattendedPrompter : public Prompter {
public:
    PromptAnswer ask(const PromptRequest& request) override;
};

} // namespace platform::ui
