/*
 * Copies a folder tree, stopping at the first failure and listing the links it leaves out.
 * CopyFolder walks one folder and decides about its links; CopyEntry copies a single entry and
 * calls CopyFolder again for a subfolder. The result, the chain of folders being walked and the
 * last write error are shared in members, so one copier serves one copy. What was copied before a
 * failure stays in the target for the caller to remove.
 */
#include "dock/rosterkeep/UserFolderCopy.h"

#include "platform/db/DatabaseCopy.h"
#include "platform/db/DbError.h"
#include "platform/files/Files.h"
#include "platform/instance/UserFolderRestore.h"

#include <QDir>
#include <QFileInfo>

namespace files = platform::files;

namespace rosterkeep {

namespace {

class FolderCopier {
public:
    explicit FolderCopier(LinkHandling links) : m_links(links) {}

    FolderCopy Copy(const QString& from, const QString& to) {
        // The reason of the last write that failed, for the message.
        files::ScopedWriteFailureSink sink(
            [this](const files::WriteFailure& failure) { m_writeFailure = failure.reason(); });
        // The target folder itself must exist already: only folders below it are made, in
        // CopyEntry.
        CopyFolder(from, to, QString());
        return m_result;
    }

private:
    // The false returned here is passed up through every level of the walk, so nothing later
    // overwrites the first failure.
    bool Fail(const QString& path, const QString& reason) {
        m_result.ok = false;
        m_result.failure = QDir::toNativeSeparators(path) + QStringLiteral(": ") + reason;
        return false;
    }

    void LeaveOut(const QString& relative, const QString& reason) {
        m_result.leftOut << QDir::toNativeSeparators(relative) + QStringLiteral(" (") + reason +
                                QLatin1Char(')');
    }

    // `relative` names `from` below the folder the copy began with.
    bool CopyFolder(const QString& from, const QString& to, const QString& relative) {
        const QFileInfo folder(from);
        if (!folder.isDir() || !QDir(from).isReadable())
            return Fail(from, QStringLiteral("the folder cannot be read"));
        m_inside << folder.canonicalFilePath();
        // Without the System flag Qt leaves broken links out of the listing, and they would go
        // missing without being reported.
        const QFileInfoList entries = QDir(from).entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo& entry : entries) {
            const QString name = entry.fileName();
            // Skipped at every depth and not reported as left out. A write-ahead log or journal
            // copied by its bytes could fail to match the separately copied database.
            if (IsDatabaseCompanion(name) || name == platform::instance::kRestoreTokenName)
                continue;
            const QString below = relative.isEmpty() ? name : relative + QLatin1Char('/') + name;
            if (entry.isSymLink()) {
                if (m_links == LinkHandling::Refuse)
                    return Fail(entry.absoluteFilePath(), QStringLiteral("a symbolic link"));
                if (!entry.exists()) {
                    // Links that lead round in a loop point at something, only
                    // never to an end: said as every refusal of such links is.
                    const QString path = entry.absoluteFilePath();
                    LeaveOut(below, files::leadsRoundInALoop(path)
                                        ? files::linkRefusal(QStringLiteral("it"), path, false,
                                                             false, true)
                                        : QStringLiteral("a link to nothing"));
                    continue;
                }
                // What lies out of the folder it stands in is nobody's here:
                // its bytes are not copied in.
                if (const files::Placement where = files::placeOf(entry.absoluteFilePath());
                    where.place == files::Place::LeadsOutside) {
                    LeaveOut(below, QStringLiteral("a link leading to %1, out of the %2")
                                        .arg(QDir::toNativeSeparators(where.leadsTo),
                                             where.aside ? QStringLiteral("user's folder")
                                                         : QStringLiteral("program folder")));
                    continue;
                }
                // Following such a link would never end. With m_inside holding "1" and "1/mail", a
                // link in "mail" to "1" is left out, while one to a finished sibling folder is
                // followed and its files are copied again.
                if (entry.isDir() && m_inside.contains(entry.canonicalFilePath())) {
                    LeaveOut(below, QStringLiteral("a link back into a folder it is in"));
                    continue;
                }
            }
            if (!CopyEntry(entry, files::resolve(to + QLatin1Char('/') + name), below))
                return false;
        }
        // Reached only on success; after a failure the whole copy ends, so the stale entry does no
        // harm.
        m_inside.removeLast();
        return true;
    }

    bool CopyEntry(const QFileInfo& entry, const QString& target, const QString& below) {
        const QString source = entry.absoluteFilePath();
        if (entry.isDir()) {
            if (files::makeFolder(target) == files::MakeFolderResult::Failed ||
                !files::isFolder(target))
                return Fail(target, QStringLiteral("the folder cannot be made"));
            return CopyFolder(source, target, below);
        }
        // The entry's own name decides, so a link is treated as a database by what it is called,
        // not by what it points to.
        if (entry.fileName().endsWith(QLatin1String(".mdb"), Qt::CaseInsensitive)) {
            try {
                platform::db::copyDatabaseFile(source, target);
            } catch (const platform::db::DbError& e) {
                // No room is the copy's trouble, not the database's.
                if (e.code() == platform::db::ErrorCode::DiskFull)
                    return Fail(target, platform::db::plainReason(e));
                return Fail(source, e.message());
            }
            return true;
        }
        // Cleared first, so that a reason left by an earlier file is not blamed on this one. A
        // reason present afterwards means the target side failed; otherwise the source is named.
        m_writeFailure.clear();
        if (files::copyFile(source, target))
            return true;
        if (!m_writeFailure.isEmpty())
            return Fail(target, m_writeFailure);
        const QString unreadable = files::unreadableReason(source);
        return Fail(source, unreadable.isEmpty() ? QStringLiteral("not copied") : unreadable);
    }

    LinkHandling m_links;
    FolderCopy m_result;
    QStringList m_inside; // real paths of the folders being copied, outermost first
    QString m_writeFailure;
};

} // namespace

// Only the ending counts, in any letter case: "Profile.MDB-WAL" matches, "profile.mdb" does not.
bool IsDatabaseCompanion(const QString& name) {
    for (const char* suffix : {".mdb-wal", ".mdb-shm", ".mdb-journal"}) {
        if (name.endsWith(QLatin1String(suffix), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

FolderCopy CopyUserFolder(const QString& from, const QString& to, LinkHandling links) {
    return FolderCopier(links).Copy(from, to);
}

} // namespace rosterkeep
