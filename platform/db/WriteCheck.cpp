#include "platform/db/WriteCheck.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <mutex>
#include <vector>

namespace platform::db {

namespace {

struct Entry {
    const FolderWriteCheck* owner;
    QString folder;     // absolute and clean, ending in '/'
    QString realFolder; // links resolved; empty when it cannot be
    std::function<QString()> check;
};

// Set once the checks are gone at the program's (or library's) end; a bool
// has nothing to destroy, so it can still be read after that.
bool& checksGone() {
    static bool gone = false;
    return gone;
}

struct Checks {
    ~Checks() { checksGone() = true; }
    // Recursive: a check may let go of what it holds, and so of itself.
    std::recursive_mutex mutex;
    std::vector<Entry> entries;
};

Checks& checks() {
    static Checks all;
    return all;
}

QString asFolder(const QString& path) {
    if (path.isEmpty())
        return path;
    QString clean = QDir::cleanPath(path);
    if (!clean.endsWith(QLatin1Char('/')))
        clean += QLatin1Char('/');
    return clean;
}

bool below(const QString& path, const QString& folder) {
    return !folder.isEmpty() && !path.isEmpty() && path.startsWith(folder);
}

} // namespace

FolderWriteCheck::FolderWriteCheck(const QString& folder, std::function<QString()> check) {
    const QFileInfo info(folder);
    Entry entry{this, asFolder(info.absoluteFilePath()), asFolder(info.canonicalFilePath()),
                std::move(check)};
    Checks& all = checks();
    const std::lock_guard lock(all.mutex);
    all.entries.push_back(std::move(entry));
}

FolderWriteCheck::~FolderWriteCheck() {
    // A holder kept in a static (the session's gate) may outlive the list.
    if (checksGone())
        return;
    Checks& all = checks();
    const std::lock_guard lock(all.mutex);
    std::erase_if(all.entries, [this](const Entry& entry) { return entry.owner == this; });
}

namespace detail {

QString writeRefusal(const QString& path, const QString& realPath) {
    if (checksGone())
        return QString();
    Checks& all = checks();
    const std::lock_guard lock(all.mutex);
    if (all.entries.empty())
        return QString();
    const QString clean = QDir::cleanPath(path);
    // A copy: a check that lets go of its hold takes itself off the list.
    std::vector<std::pair<const FolderWriteCheck*, std::function<QString()>>> asked;
    for (const Entry& entry : all.entries) {
        if (below(clean, entry.folder) || below(clean, entry.realFolder) ||
            below(realPath, entry.folder) || below(realPath, entry.realFolder))
            asked.emplace_back(entry.owner, entry.check);
    }
    for (const auto& [owner, check] : asked) {
        const bool stillThere = std::any_of(all.entries.begin(), all.entries.end(),
                                            [owner](const Entry& e) { return e.owner == owner; });
        if (!stillThere)
            continue;
        if (QString refusal = check(); !refusal.isEmpty())
            return refusal;
    }
    return QString();
}

} // namespace detail

} // namespace platform::db
