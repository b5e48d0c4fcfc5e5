#pragma once
// Where the locks about a folder live: in the folder that holds it, beside
// the data they protect, never in the login session's runtime folder. A
// program started by a timer has no runtime folder of the desktop's (and no
// session bus), and must still meet the desktop's programs on the same data.
//
// The locks of a program folder's folders (the users' folders, the backups)
// and of the program folder's own data lie in its folder ".locks": every lock
// is a file there that its holder keeps locked, which the kernel releases
// however the holder ends, so nobody is kept out by a program that crashed or
// was killed.
//
// A lock on a file protects nothing once the file is no longer at its name
// (someone removed ".locks" while programs ran): the next taker makes a new
// file and locks that. So each lock is also marked on the folder it is about,
// which removing ".locks" leaves alone, and every holder puts its file back
// as it finds it gone (before it writes, and as it looks now and then).

#include <QByteArray>
#include <QString>

namespace platform::instance {

// The folder of locks of `programFolder`; empty when it cannot be made, with
// `failure` (when given) naming it and the reason.
QString locksFolderOf(const QString& programFolder, QString* failure = nullptr);

// Where the locks about `folder` live: the locks folder of the folder that
// holds it (its parent, links on the way followed), and the stem their file
// names start with (the folder's own name as it is spelt on disk, so two
// spellings and a link to the parent meet one lock).
struct LockPlace {
    QString locks; // empty when the locks folder cannot be made
    QString stem;
    QString failure; // why `locks` is empty: the folder and the reason
    QString fileFor(const QString& suffix) const {
        return locks + QLatin1Char('/') + stem + suffix;
    }
};
LockPlace lockPlaceOf(const QString& folder);

namespace detail {
// Opens (making it when asked) a lock file, not following a link at its name.
// -1 on failure, errno set.
int openLockFile(const QString& path, bool create);
// What a lock or open() refused with, in words.
QString errorText(int error);
// Whether `fd` is the file now at `path` itself (a link there is not).
bool isFileAt(int fd, const QString& path);
// Opens a folder to lock or mark it, following links (two spellings of one
// folder meet); -1 when it is not there or cannot be opened, errno set.
int openFolder(const QString& folder);
} // namespace detail

} // namespace platform::instance
