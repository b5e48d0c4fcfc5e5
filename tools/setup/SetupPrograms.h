#pragma once
// What the start menu opens from the folder it runs from: the installers on
// the disc and its readme. A program the folder does not hold is said, never
// passed over in silence.

#include <QString>
#include <optional>

namespace setup {

inline constexpr char kSuiteInstaller[] = "Kavri.exe";
inline constexpr char kReaderInstaller[] = "acrobat.exe";
inline constexpr char kCompanionInstaller[] = "Bridgepost.exe";
inline constexpr char kReadmeName[] = "readme.txt";
inline constexpr char kHoverSoundName[] = "focus.wav";

// The file in `folder` that runs `name`: the name as given or without its
// ".exe", matched without regard to case; only a file that may be executed.
std::optional<QString> findProgram(const QString& folder, const QString& name);

struct StartOutcome {
    bool started = false;
    QString message; // for the user when it did not start: names the program and why
};

// Starts the program on its own with `folder` as its working folder; Setup
// waits for nothing it does.
StartOutcome startProgram(const QString& folder, const QString& name);

// The readme in `folder`, found without regard to case; nullopt when missing.
std::optional<QString> findReadme(const QString& folder);

} // namespace setup
