#pragma once
// The one way into a user's folder. Every program that opens a user's
// databases or files (the viewers, Pivane's session, the mailer, the user
// manager, the settings viewer) enters through a gate, which
//  - finishes a restore of the folder that a kill left unfinished, or
//    refuses while it cannot (UserFolderRestore.h): nobody opens a folder
//    that is half one user generation and half another; what came of it is
//    told to the program's user (RecoveryTeller.h);
//  - takes the folder's hold, shared with the other programs that have it
//    open, so that nobody replaces or removes it meanwhile (FolderHold.h);
//  - refuses a user's folder that is a link, leading outside the program
//    folder or to another folder in it (a file in it that leads out is
//    refused by the files and database layers, whatever its name, and so is
//    anything reached through a user's folder that became a link since);
//  - tells whether a session of the user runs, so that a program opened
//    during one starts stepped aside.
// All of it lives beside the data, in the program folder: a program started
// by a timer, with no session bus and no runtime folder, meets the others.
// While a program is in, every write into a database of the folder first
// takes its hold again when the hold's files were removed, or is refused
// (platform/db's FolderWriteCheck), so no caller has to remember to.

#include "platform/instance/FolderHold.h"
#include "platform/instance/FolderLock.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace platform::db {
class FolderWriteCheck;
}

namespace platform::instance {

class UserFolderGate {
public:
    // `program` names this program to the others; `use` is what its hold
    // says it does with the folder at first.
    explicit UserFolderGate(QString program = QString(), HoldUse use = HoldUse::Open);
    ~UserFolderGate();
    UserFolderGate(const UserFolderGate&) = delete;
    UserFolderGate& operator=(const UserFolderGate&) = delete;

    // Enters `userFolder`, a folder of `programFolder`. False, holding
    // nothing, when it may not be opened now; refusal() says why, naming
    // the folder or file.
    bool enter(const QString& programFolder, const QString& userFolder);
    void leave();
    bool isIn() const { return m_hold.isHeld(); }
    const QString& folder() const { return m_folder; }
    QString refusal() const { return m_refusal; }
    // What the last enter() did to a restore a kill had left unfinished:
    // finished, and where the folder it replaced went, or undone; empty when
    // there was none. enter() has told it already (RecoveryTeller.h).
    const QString& recovery() const { return m_recovery; }

    // Whether this program's hold (and its session lock, when it runs one)
    // still stands, taken again when its files were removed. False when it
    // cannot be: refusal() says why in the words enter() would, and writes
    // into the folder are refused meanwhile.
    bool renew();

    // A session of this user runs now (Pivane holds its lock). Asked now and
    // then, it renews this program's hold on the way.
    bool sessionRunning();
    // What this program's hold tells the others, as it steps aside for a
    // session and comes back.
    void setUse(HoldUse use) { m_hold.setUse(use); }
    HoldUse use() const { return m_hold.use(); }

    // Pivane's part: takes the session lock of the folder entered, then waits
    // up to `graceMs` (serving the event loop) for every other program that
    // holds the folder to step aside or to be one that writes only the mail
    // tables. False, with the lock let go, when one does not: refusal() names
    // it. A program that was not told of the session (no session bus, or
    // started after the programs were told) and cannot step aside by itself
    // keeps the session from writing under it.
    bool beginSession(int graceMs);
    void endSession();

private:
    // Why the folder may not be written now; empty when it may.
    QString writeRefusal();

    QString m_program;
    FolderHold m_hold;
    FolderLock m_session;
    QString m_programFolder;
    QString m_folder;
    QString m_refusal;
    QString m_recovery;
    std::unique_ptr<db::FolderWriteCheck> m_check;
};

// A user's folder that no program enters for what it is: a link, leading
// out of the program folder or to another folder of it (a user's folder
// would be another user's). Both empty for a folder of its own.
struct LinkedFolder {
    QString refusal; // as the gate says it, naming the folder and where it leads
    QString leadsTo; // every link followed
};
// `folder` is a folder of `programFolder`; asked by the gate and by the user
// manager's list.
LinkedFolder linkedFolder(const QString& programFolder, const QString& folder);

// What a program that may step aside does while it has a user's folder open:
// it asks now and then whether a session of that user runs, so that it steps
// aside for a session that could not tell it (none on the bus, or started
// after it was asked), and comes back when that session ends.
bool sessionRunningIn(const QString& userFolder);

} // namespace platform::instance
