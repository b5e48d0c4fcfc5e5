#pragma once
// Whether a line is somebody's terminal: a terminal window, a login, a getty
// on a console port. Such a line belongs to whoever sits at it. The handheld's
// link must not take it: raw mode would leave it without echo and Ctrl-C, the
// exclusive mode would lock its owner out, and its input would be read away.

#include <QString>
#include <optional>
#include <sys/types.h>

namespace platform::serial {

struct TerminalUse {
    pid_t session = 0;         // the session whose controlling terminal it is
    pid_t foregroundGroup = 0; // its foreground process group; 0 when none
    QString program;           // the session leader's name ("bash"), when known
};

// Looks at the open line `fd` without changing it or reading from it. The
// kernel answers tcgetsid and tcgetpgrp only to the terminal's own session,
// so the controlling terminals the processes in view name (/proc) are
// compared as well. nullopt when nobody in view has it as their terminal;
// where the processes are not in view (the process table cannot be read, or
// it does not show this program's own process: not mounted, or hidden),
// `unseen` says so, and is left empty otherwise.
std::optional<TerminalUse> terminalInUse(int fd, QString* unseen = nullptr);

// Where terminalInUse reads the process table: /proc, or `folder` (a test's
// stand-in); an empty name restores /proc.
void setProcessTableFolder(const QString& folder);

// "the terminal of session 1234 (bash), foreground group 1240", for a reason.
QString describeTerminalUse(const TerminalUse& use);

} // namespace platform::serial
