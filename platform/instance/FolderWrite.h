#pragma once
// A turn to write into a user's folder, for a program that has entered it
// through its gate to change a file or two there on the user's word: the
// synchronisation settings, the install queue, an installer. While the turn
// lasts, the program's hold tells the others that it writes (HoldUse::Open),
// so a session that begins meanwhile waits for it; a restore is kept out by
// the hold itself. No turn is given while a session of the user runs: the
// session reads the settings and installs the queue as it goes, and a change
// under it would reach some of its steps and not others.
//
// The hold says "open" before the session lock is looked at, and a session
// takes its lock before it looks at the holds: whichever comes second sees
// the other, so a write and a session never overlap.

#include "platform/instance/FolderHold.h"

#include <QString>

namespace platform::instance {

class UserFolderGate;

class FolderWrite {
public:
    // Asks for the turn in the folder `gate` has entered.
    explicit FolderWrite(UserFolderGate& gate);
    // Gives the turn back: the hold says again what it said before.
    ~FolderWrite();
    FolderWrite(const FolderWrite&) = delete;
    FolderWrite& operator=(const FolderWrite&) = delete;

    bool allowed() const { return m_allowed; }
    // Why not, naming the folder and who keeps it: the gate's refusal when
    // the folder was not entered, else the session under way.
    const QString& refusal() const { return m_refusal; }

private:
    UserFolderGate& m_gate;
    HoldUse m_before;
    bool m_allowed = false;
    QString m_refusal;
};

} // namespace platform::instance
