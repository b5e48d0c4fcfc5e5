#pragma once
// What a program holds a folder by (a lock or a hold beside it) can be lost
// while it runs: someone removes the lock files. Whoever holds a folder puts
// a check here for as long as it holds it, and every commit into a database
// below that folder asks it first, so the holder takes its lock again before
// anything it writes lands, or the write is refused (rolled back, the check's
// text in the DbError), without any caller of this layer having to remember.

#include <QString>
#include <functional>

namespace platform::db {

class FolderWriteCheck {
public:
    // `check` says why writes into the databases below `folder` may not go
    // on now (the folder or file and the reason), empty when they may. It is
    // asked on the thread that commits, as the commit is made.
    FolderWriteCheck(const QString& folder, std::function<QString()> check);
    ~FolderWriteCheck();
    FolderWriteCheck(const FolderWriteCheck&) = delete;
    FolderWriteCheck& operator=(const FolderWriteCheck&) = delete;
};

namespace detail {
// Why a commit into the database at `path` (absolute, and as its links
// resolve: `realPath`) may not go on; empty when every check of a folder
// above it lets it.
QString writeRefusal(const QString& path, const QString& realPath);
} // namespace detail

} // namespace platform::db
