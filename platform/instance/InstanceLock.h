#pragma once
// A named lock that a program holds for its whole life, so that a second copy
// of it can see the first and end. Backed by a lock file in the user's runtime
// folder: the lock of a program that crashed is taken over, never left to block.

#include <QString>
#include <memory>

class QLockFile;

namespace platform::instance {

class InstanceLock {
public:
    explicit InstanceLock(const QString& name);
    ~InstanceLock(); // releases the lock when held
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // One attempt and then `retries` more without pause; true once the lock is
    // this object's. False when another holder keeps it (or the runtime folder
    // cannot be written).
    bool tryAcquire(int retries = 2);
    bool isHeld() const { return m_held; }
    void release();

    // After a failed tryAcquire: another holder keeps the lock. When false,
    // the lock file itself could not be made (a full disk, an error of the
    // disk, a read-only or missing folder), and the program cannot tell
    // whether a copy of it runs; unavailableReason() names the file and why,
    // as in "its lock file /run/user/1000/kavri-Pivane.lock cannot be made:
    // no space left on device".
    bool heldByAnother() const { return m_heldByAnother; }
    QString unavailableReason() const;

    QString name() const { return m_name; }
    // Where the lock lives; the name is kept readable but made safe as a file name.
    QString lockFilePath() const;

private:
    QString m_name;
    std::unique_ptr<QLockFile> m_file;
    bool m_held = false;
    bool m_heldByAnother = false;
    int m_failure = 0; // QLockFile::LockError of the last failed attempt
    int m_error = 0;   // the system's error number of why the file could not be made, when known
};

} // namespace platform::instance
