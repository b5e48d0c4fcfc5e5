#pragma once
// Which programs have a folder in use: a user's folder whose databases they
// hold open, the backups a user manager is changing. A program that reads and
// writes the folder shares it with others that do; a program that replaces or
// removes the folder (a restore, a deletion) holds it alone for the length of
// that change, and is refused, told by whom, while anyone else holds it.
//
// A hold is an advisory lock on a file beside the folder (LockPlace.h), which
// the kernel releases when its holder ends in any way, so a program that
// crashed or was killed never keeps a folder held. Beside it each holder
// leaves its program's name and what it does with the folder now, for those
// it refuses and for a session that must know who could not be told of it.
// The folder itself is locked the same way, so that a hold stays a hold
// when the files beside the folder are removed: nobody takes the folder
// alone under it. Its files are put back by renew(), which the gate asks
// before each write into the folder and as the program looks now and then.

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

namespace platform::instance {

// What a holder does with a shared folder now.
enum class HoldUse {
    Open,  // reads and writes it as it likes
    Aside, // has stepped aside for a session of its user: writes nothing
    Mail,  // writes the mail tables only, taking turns with the session's mail
};

struct Holder {
    QString program;
    HoldUse use = HoldUse::Open;
};

class FolderHold {
public:
    // `program` names the holder to those it refuses; empty: the
    // application's name.
    explicit FolderHold(QString program = QString());
    ~FolderHold(); // releases
    FolderHold(const FolderHold&) = delete;
    FolderHold& operator=(const FolderHold&) = delete;

    // Holds `folder` together with the other programs that use it. False when
    // a program holds it alone; refusal() then says which. The folder held
    // before, if another, is let go first; the same folder stays held.
    bool share(const QString& folder);
    // Holds `folder` alone (it need not exist yet). False when any other hold
    // of it exists, this process's own included; refusal() names the holders.
    bool takeAlone(const QString& folder);
    void release();
    // Whether the hold still stands, its files beside the folder put back
    // when they were removed or replaced. False, refusal() saying why, when
    // they cannot be made again, or another program holds the folder alone
    // now.
    bool renew();

    bool isHeld() const;
    // What the other programs read of this hold, now and in the holds it
    // takes later; Open until set. The hold is renewed first.
    void setUse(HoldUse use);
    HoldUse use() const { return m_use; }

    // The holders that refused the last attempt, one name per hold.
    const QStringList& holders() const { return m_holders; }
    // "Memo has <what> in use.", "Memo and Pivane have <what> in use."; when
    // the hold could not be tried at all, the file and the reason.
    QString refusal(const QString& what) const;

private:
    bool take(const QString& folder, bool alone);
    // What this hold tells the others: its program's name and its use.
    QByteArray ownRecord() const;

    struct Held;
    QString m_program;
    std::unique_ptr<Held> m_held;
    QStringList m_holders;
    QString m_failure; // the lock could not be tried: the file and the reason
    HoldUse m_use = HoldUse::Open;
};

// The programs holding `folder` now, one name per hold, without holding it.
QStringList folderHolders(const QString& folder);
// The same with what each does, leaving out the holds of this process.
QList<Holder> otherHolders(const QString& folder);

// "A", "A and B", "A, B and C".
QString joinedNames(const QStringList& names);

} // namespace platform::instance
