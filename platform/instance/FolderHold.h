#pragma once
// Which programs have a folder in use: a user's folder whose databases they
// hold open, the backups a user manager is changing. A program that reads and
// writes the folder shares it with others that do; a program that replaces or
// removes the folder (a restore, a deletion) holds it alone for the length of
// that change, and is refused, told by whom, while anyone else holds it.
//
// A hold is an advisory lock on a file of the session's runtime folder, which
// the kernel releases when its holder ends in any way, so a program that
// crashed or was killed never keeps a folder held. Beside it each holder
// leaves its program's name for those it refuses. Folders are told apart by
// their real path, so two spellings or a link to a folder meet one hold.

#include <QString>
#include <QStringList>
#include <memory>

namespace platform::instance {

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

    bool isHeld() const;
    // The holders that refused the last attempt, one name per hold.
    const QStringList& holders() const { return m_holders; }
    // "Memo has <what> in use.", "Memo and Pivane have <what> in use."
    QString refusal(const QString& what) const;

private:
    bool take(const QString& folder, bool alone);

    struct Held;
    QString m_program;
    std::unique_ptr<Held> m_held;
    QStringList m_holders;
};

// The programs holding `folder` now, one name per hold, without holding it.
QStringList folderHolders(const QString& folder);

// "A", "A and B", "A, B and C".
QString joinedNames(const QStringList& names);

} // namespace platform::instance
