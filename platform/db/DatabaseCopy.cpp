#include "platform/db/DatabaseCopy.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/files/Files.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryFile>
#include <QThread>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform::db {

namespace {

constexpr int kCopyTimeoutMs = 30000;
constexpr int kInUseWaitMs = 1000;

struct HandleCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using HandlePtr = std::unique_ptr<sqlite3, HandleCloser>;

DbError errorOf(sqlite3* db, int rc, const QString& what) {
    const DbError e = detail::makeError(rc, db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString());
    return DbError(e.code(), e.message() + u' ' + what, rc);
}

HandlePtr openRaw(const QString& path, int flags) {
    sqlite3* raw = nullptr;
    const int rc =
        sqlite3_open_v2(path.toUtf8().constData(), &raw, flags | SQLITE_OPEN_EXRESCODE, nullptr);
    HandlePtr db(raw);
    if (rc != SQLITE_OK)
        throw errorOf(raw, rc, QStringLiteral("File: '%1'.").arg(path));
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, detail::Connection::kBusyTimeoutMs);
    return db;
}

// Runs a statement and hands back the text of its first row's first column.
QString queryText(sqlite3* db, const char* sql, const QString& path) {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    detail::StatementPtr statement(raw);
    if (rc != SQLITE_OK)
        throw errorOf(db, rc, QStringLiteral("File: '%1'.").arg(path));
    QString first;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        if (first.isNull())
            first = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(raw, 0)));
    }
    if (rc != SQLITE_DONE)
        throw errorOf(db, rc, QStringLiteral("File: '%1'.").arg(path));
    return first;
}

void removeWithCompanions(const QString& path) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
}

void syncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// A database file renamed over one that still has a write-ahead log or a
// crash journal beside it would have that old log replayed onto it; a file
// some program still has open must not be swapped under it. An exclusive lock
// tells both: every connection to a WAL database holds a shared lock for as
// long as it is open, idle or not.
void settleOldDestination(const QString& to) {
    // A link there is replaced by the copy, never opened: what it points to
    // is nobody's business here.
    if (QFileInfo::exists(to) && !QFileInfo(to).isSymLink()) {
        try {
            HandlePtr old = openRaw(to, SQLITE_OPEN_READWRITE);
            sqlite3_busy_timeout(old.get(), kInUseWaitMs);
            queryText(old.get(), "PRAGMA locking_mode=EXCLUSIVE", to);
            queryText(old.get(), "BEGIN EXCLUSIVE", to);
            queryText(old.get(), "COMMIT", to);
        } catch (const DbError& e) {
            if (e.code() == ErrorCode::Locked)
                throw DbError(ErrorCode::FileInUse,
                              QStringLiteral("Could not replace '%1': the file is in use.").arg(to),
                              e.sqliteCode());
            // Not a database, or unreadable: nothing of it is kept.
        }
    }
    for (const char* suffix : {"-journal", "-wal", "-shm"})
        QFile::remove(to + QLatin1String(suffix));
}

} // namespace

namespace detail {

void backupInto(sqlite3* source, const QString& sourcePath, const QString& to) {
    const QFileInfo target(to);
    const QString destination = target.absoluteFilePath();
    refuseOutside(destination, FileUse::Replace);
    if (!target.absoluteDir().exists())
        throw DbError(ErrorCode::InvalidPath,
                      QStringLiteral("'%1' is not a valid path.").arg(destination));
    if (QFileInfo(sourcePath).canonicalFilePath() == target.canonicalFilePath() && target.exists())
        throw DbError(ErrorCode::InvalidArgument,
                      QStringLiteral("Cannot copy '%1' onto itself.").arg(destination));

    QString temporaryPath;
    {
        QTemporaryFile file(destination + QStringLiteral(".XXXXXX.tmp"));
        file.setAutoRemove(false);
        if (!file.open())
            throw DbError(ErrorCode::CannotOpen,
                          QStringLiteral("Cannot write in the folder of '%1': %2")
                              .arg(destination, file.errorString()));
        temporaryPath = file.fileName();
    }
    bool done = false;
    const auto cleanUp = qScopeGuard([&] {
        if (!done)
            removeWithCompanions(temporaryPath);
    });

    {
        HandlePtr copy = openRaw(temporaryPath, SQLITE_OPEN_READWRITE);
        sqlite3_backup* backup = sqlite3_backup_init(copy.get(), "main", source, "main");
        if (!backup)
            throw errorOf(copy.get(), sqlite3_errcode(copy.get()),
                          QStringLiteral("Copying '%1'.").arg(sourcePath));
        // One step copies every page inside one read transaction on the
        // source: the copy is a single committed state however busy the
        // writers are. A writer in rollback-journal mode can make the step
        // busy; it is retried until the deadline.
        QDeadlineTimer deadline(kCopyTimeoutMs);
        int rc;
        while (true) {
            rc = sqlite3_backup_step(backup, -1);
            if ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && !deadline.hasExpired()) {
                QThread::msleep(20);
                continue;
            }
            break;
        }
        const int finished = sqlite3_backup_finish(backup);
        if (rc != SQLITE_DONE) {
            const DbError e = detail::makeError(rc, QString::fromUtf8(sqlite3_errstr(rc)));
            throw DbError(e.code(), e.message() + QStringLiteral(" Copying '%1'.").arg(sourcePath),
                          rc);
        }
        if (finished != SQLITE_OK)
            throw errorOf(copy.get(), finished, QStringLiteral("Copying '%1'.").arg(sourcePath));
        // A single self-contained file; whoever opens it picks the journal mode.
        queryText(copy.get(), "PRAGMA journal_mode=DELETE", temporaryPath);
        const QString check = queryText(copy.get(), "PRAGMA quick_check", temporaryPath);
        if (check != u"ok")
            throw DbError(
                ErrorCode::Corrupt,
                QStringLiteral("The copy of '%1' failed its check: %2").arg(sourcePath, check));
        const int closed = sqlite3_close(copy.release());
        if (closed != SQLITE_OK)
            throw DbError(ErrorCode::DiskError,
                          QStringLiteral("Closing the copy of '%1' failed.").arg(sourcePath),
                          closed);
    }

    // A test's full disk or refused write shows here, as for every other file.
    if (const int fault = platform::files::injectedWriteFault(destination)) {
        throw DbError(fault == ENOSPC ? ErrorCode::DiskFull : ErrorCode::DiskError,
                      QStringLiteral("Could not write the copy '%1': %2")
                          .arg(destination, QString::fromLocal8Bit(std::strerror(fault))));
    }
    settleOldDestination(destination);
    if (::rename(QFile::encodeName(temporaryPath).constData(),
                 QFile::encodeName(destination).constData()) != 0)
        throw DbError(errno == ENOSPC ? ErrorCode::DiskFull : ErrorCode::DiskError,
                      QStringLiteral("Could not put the copy in place as '%1': %2")
                          .arg(destination, QString::fromLocal8Bit(std::strerror(errno))));
    done = true;
    syncFolder(target.absolutePath());
}

} // namespace detail

void copyDatabaseFile(const QString& from, const QString& to) {
    const QFileInfo info(from);
    const QString source = info.absoluteFilePath();
    const bool installed = detail::refuseOutside(source, detail::FileUse::Read);
    if (!info.exists())
        throw DbError(ErrorCode::FileNotFound,
                      QStringLiteral("Could not find file '%1'.").arg(source));
    if (info.isDir())
        throw DbError(ErrorCode::CannotOpen,
                      QStringLiteral("Cannot open '%1': it is a folder.").arg(source));
    if (info.size() == 0)
        throw DbError(ErrorCode::UnrecognizedFormat,
                      QStringLiteral("Unrecognized database format '%1'.").arg(source));
    // Read-write when allowed, so a log left by a crashed writer is recovered;
    // installed templates may be read-only files, and one outside the
    // program folder is only ever read.
    HandlePtr db;
    if (!installed) {
        try {
            db = openRaw(source, SQLITE_OPEN_READWRITE);
        } catch (const DbError&) {
            db.reset();
        }
    }
    if (!db)
        db = openRaw(source, SQLITE_OPEN_READONLY);
    // Reads the header: a file that is not a database stops here, before any
    // temporary file exists.
    queryText(db.get(), "PRAGMA schema_version", source);
    detail::backupInto(db.get(), source, to);
}

} // namespace platform::db
