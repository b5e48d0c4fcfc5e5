#pragma once
// The programs registered to run when the handheld connects and when it
// leaves: the session runs them and waits for them.

#include <QString>
#include <QStringList>
#include <chrono>

// Which registered program RunAutoStart runs.
enum class AutoStartType { Connect = 1, Disconnect = 2 };

// How long the session waits for a registered program before stopping it: the
// handheld waits meanwhile, and a program that never ends must not hold the
// session for ever.
inline constexpr std::chrono::milliseconds kAutoStartTimeout{120000};

// Runs the program registered for the handheld's connection (type 1) or
// disconnection (type 2) with the user name, and waits for it to end, up to
// `timeout`. The registered text is split into the program and its arguments
// as a command line is, but never given to a shell; the name is an argument of
// its own when the text ends in white space, and is appended to the last
// argument otherwise. Any other type, a missing value, or a program that cannot be started
// does nothing.
void RunAutoStart(int type, const QString& userName,
                  std::chrono::milliseconds timeout = kAutoStartTimeout);

// The registered command line RunAutoStart would run, split into its words:
// nothing when no program is registered for `type`.
QStringList AutoStartCommand(int type, const QString& userName);
