#pragma once
// A lock that one program at a time holds on a folder for one purpose: a
// session of the user whose folder it is, a writer of that user's mail
// tables, a mail exchange on a program folder. Whoever holds it is named to
// whoever it keeps out. It lives beside the folder (LockPlace.h), so a
// program started by a timer meets the desktop's programs on it.

#include <QString>
#include <optional>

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

    QString holder() const { return m_holder; }
    QString failure() const { return m_failure; }

    // Who holds the lock of `folder` for `purpose` now; nullopt when nobody.
    static std::optional<QString> holderOf(const QString& folder, const QString& purpose);
    static std::optional<QString> holderInside(const QString& programFolder,
                                               const QString& purpose);

private:
    bool takeFile(const QString& path);
    QString m_purpose;
    QString m_program;
    QString m_path;
    int m_fd = -1;
    QString m_holder;
    QString m_failure;
};

} // namespace platform::instance
