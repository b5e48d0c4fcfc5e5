#pragma once
// A lock that one program at a time holds on a folder for one purpose: a
// session of the user whose folder it is, a writer of that user's mail
// tables, a mail exchange on a program folder. Whoever holds it is named to
// whoever it keeps out. It lives beside the folder (LockPlace.h), so a
// program started by a timer meets the desktop's programs on it.
//
// Its file is locked with an open-file-description record lock, which a look
// (holderOf) can ask about without taking any lock itself: a program looking
// now and then whether a session runs never keeps that session from
// starting. The lock is also marked on the folder itself, so that it holds
// when its file is removed: nobody else takes it meanwhile, and a look still
// sees it. The holder puts the file back before each write into the folder
// (platform/db's FolderWriteCheck) and whenever it is renewed.

#include <QString>
#include <memory>
#include <optional>

namespace platform::db {
class FolderWriteCheck;
}

namespace platform::instance {

// The purposes, each one lock file per folder.
inline const QString kSessionLock = QStringLiteral("session"); // Pivane's session of the user
inline const QString kMailLock = QStringLiteral("mail");       // the user's mail tables

class FolderLock {
public:
    // `program` names the holder to others; empty: the application's name.
    explicit FolderLock(QString purpose, QString program = QString());
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // The lock of `folder` for this purpose. False when another holds it
    // (holder() names it) or the lock file cannot be made (failure() says
    // which and why). Taking the lock of the folder held already is true.
    bool tryTake(const QString& folder);
    // The same for a lock inside `programFolder` itself, for its own data
    // rather than for one of its folders.
    bool tryTakeInside(const QString& programFolder);
    void release();
    bool isHeld() const { return m_fd >= 0; }
    // Whether the lock is still this object's, its file put back when it was
    // removed or replaced. False, holder() or failure() saying why, when it
    // cannot be: another program holds the lock now, or its file cannot be
    // made. Writes into the folder are refused meanwhile.
    bool renew();

    QString holder() const { return m_holder; }
    QString failure() const { return m_failure; }

    // Who holds the lock of `folder` for `purpose` now; nullopt when nobody.
    // Takes no lock: it never keeps a taker out.
    static std::optional<QString> holderOf(const QString& folder, const QString& purpose);
    static std::optional<QString> holderInside(const QString& programFolder,
                                               const QString& purpose);

private:
    bool take(const QString& folder, bool inside);
    // The lock file of the folder taken; empty (failure() set) when the
    // locks folder cannot be made.
    QString lockPath();
    // Opens the lock file at `path` and locks it: its descriptor, or -1 with
    // holder() (another holds it: `busy`) or failure() saying why.
    int lockFile(const QString& path, bool* busy);
    // Why writes into the folder are refused now; empty when they are not.
    QString writeRefusal();

    QString m_purpose;
    QString m_program;
    QString m_folder; // the folder the lock is about
    bool m_inside = false;
    QString m_path;
    int m_fd = -1;
    int m_mark = -1; // the folder, marked for this purpose; -1 when it could not be
    QString m_holder;
    QString m_failure;
    std::unique_ptr<db::FolderWriteCheck> m_check;
};

} // namespace platform::instance
