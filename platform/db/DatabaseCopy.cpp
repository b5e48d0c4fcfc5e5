#include "platform/db/DatabaseCopy.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/FolderWalk.h"
#include "platform/files/Files.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::db {

namespace {

constexpr int kCopyTimeoutMs = 30000;
constexpr int kInUseWaitMs = 1000;

// Closes the handle; the file system it was opened on is kept as long as it.
struct HandleCloser {
    detail::HeldVfs vfs;
    void operator()(sqlite3* db) const {
        if (db && sqlite3_next_stmt(db, nullptr))
            detail::keepForGood(vfs);
        sqlite3_close_v2(db);
    }
};
using HandlePtr = std::unique_ptr<sqlite3, HandleCloser>;

DbError errorOf(sqlite3* db, int rc, const QString& what) {
    const DbError e = detail::makeError(rc, db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString());
    return DbError(e.code(), e.message() + u' ' + what, rc);
}

// A database file as the engine is to open it: by its path, or below a
// folder held open (FolderWalk.h).
struct EngineFile {
    QString path; // for messages
    QByteArray enginePath;
    detail::HeldVfs vfs;
};

detail::HeldVfs engineVfs(const QString& path) {
    detail::HeldVfs vfs = detail::heldFolderVfs();
    if (!vfs)
        throw DbError(ErrorCode::CannotOpen,
                      QStringLiteral("Cannot open '%1': the engine's file system could not be "
                                     "set up.")
                          .arg(path));
    return vfs;
}

EngineFile byPath(const QString& path) {
    return EngineFile{path, path.toUtf8(), engineVfs(path)};
}

EngineFile below(const detail::HeldFolder& folder, const QByteArray& name, const QString& path) {
    return EngineFile{path, detail::namedBelow(folder->get(), name), engineVfs(path)};
}

HandlePtr openRaw(const EngineFile& file, int flags) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(file.enginePath.constData(), &raw, flags | SQLITE_OPEN_EXRESCODE,
                                   detail::vfsName(file.vfs));
    HandlePtr db(raw, HandleCloser{file.vfs});
    if (rc != SQLITE_OK)
        throw errorOf(raw, rc, QStringLiteral("File: '%1'.").arg(file.path));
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

void removeWithCompanions(int folder, const QByteArray& name) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        ::unlinkat(folder, (name + suffix).constData(), 0);
}

void syncFolder(int folder) {
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The folder a copy goes to, held open: the temporary file, the rename and
// the removal of an old log all happen in it, whatever its name leads to by
// then. Confined, it is walked to from the program folder.
detail::HeldFolder folderOfCopy(const QString& destination) {
    const QString folder = QFileInfo(destination).absolutePath();
    auto invalid = [&destination] {
        DbError error(ErrorCode::InvalidPath,
                      QStringLiteral("'%1' is not a valid path.").arg(destination));
        error.setFile(destination);
        return error;
    };
    std::optional<detail::WalkedFile> walked;
    try {
        walked = detail::walkToDatabase(folder, true);
    } catch (DbError& e) {
        e.setFile(destination);
        throw;
    }
    detail::HeldFolder held;
    if (!walked) {
        held = detail::heldOnce(detail::HeldFd(
            ::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC)));
    } else if (walked->exists && S_ISDIR(walked->mode)) {
        held = detail::heldOnce(std::move(walked->entry));
    }
    if (!held)
        throw invalid();
    return held;
}

// A database file renamed over one that still has a write-ahead log or a
// crash journal beside it would have that old log replayed onto it; a file
// some program still has open must not be swapped under it. An exclusive lock
// tells both: every connection to a WAL database holds a shared lock for as
// long as it is open, idle or not.
void settleOldDestination(const detail::HeldFolder& folder, const QByteArray& name,
                          const QString& to) {
    // A link there is replaced by the copy, never opened: what it points to
    // is nobody's business here.
    struct stat old {};
    if (::fstatat(folder->get(), name.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(old.st_mode)) {
        try {
            HandlePtr db = openRaw(below(folder, name, to), SQLITE_OPEN_READWRITE);
            sqlite3_busy_timeout(db.get(), kInUseWaitMs);
            queryText(db.get(), "PRAGMA locking_mode=EXCLUSIVE", to);
            queryText(db.get(), "BEGIN EXCLUSIVE", to);
            queryText(db.get(), "COMMIT", to);
        } catch (const DbError& e) {
            if (e.code() == ErrorCode::Locked)
                throw DbError(ErrorCode::FileInUse,
                              QStringLiteral("Could not replace '%1': the file is in use.").arg(to),
                              e.sqliteCode());
            // Not a database, or unreadable: nothing of it is kept.
        }
    }
    for (const char* suffix : {"-journal", "-wal", "-shm"})
        ::unlinkat(folder->get(), (name + suffix).constData(), 0);
}

// A new, empty file in `folder` named after `name`, made there and nowhere
// else (never through a link); its name, of the form isCopyLeftover knows.
QByteArray makeTemporary(const detail::HeldFolder& folder, const QByteArray& name,
                         const QString& destination) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray temporary =
            name + '.' +
            QByteArray::number(QRandomGenerator::global()->generate() % 1000000)
                .rightJustified(6, '0') +
            ".tmp";
        const int fd =
            ::openat(folder->get(), temporary.constData(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd >= 0) {
            ::close(fd);
            return temporary;
        }
        if (errno != EEXIST)
            break;
    }
    throw DbError(ErrorCode::CannotOpen,
                  QStringLiteral("Cannot write in the folder of '%1': %2")
                      .arg(destination, QString::fromLocal8Bit(std::strerror(errno))));
}

} // namespace

namespace detail {

void backupInto(sqlite3* source, const QString& sourcePath, const QString& to) {
    const QFileInfo target(to);
    const QString destination = target.absoluteFilePath();
    refuseOutside(destination, FileUse::Replace);
    const HeldFolder folder = folderOfCopy(destination);
    const QByteArray name = QFile::encodeName(target.fileName());
    if (QFileInfo(sourcePath).canonicalFilePath() == target.canonicalFilePath() && target.exists())
        throw DbError(ErrorCode::InvalidArgument,
                      QStringLiteral("Cannot copy '%1' onto itself.").arg(destination));

    const QByteArray temporary = makeTemporary(folder, name, destination);
    const QString temporaryPath = target.absolutePath() + u'/' + QFile::decodeName(temporary);
    bool done = false;
    const auto cleanUp = qScopeGuard([&] {
        if (!done)
            removeWithCompanions(folder->get(), temporary);
    });

    {
        HandlePtr copy = openRaw(below(folder, temporary, temporaryPath), SQLITE_OPEN_READWRITE);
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
    settleOldDestination(folder, name, destination);
    if (::renameat(folder->get(), temporary.constData(), folder->get(), name.constData()) != 0)
        throw DbError(errno == ENOSPC ? ErrorCode::DiskFull : ErrorCode::DiskError,
                      QStringLiteral("Could not put the copy in place as '%1': %2")
                          .arg(destination, QString::fromLocal8Bit(std::strerror(errno))));
    done = true;
    syncFolder(folder->get());
}

} // namespace detail

bool isCopyLeftover(const QString& fileName, const QString& database) {
    const QRegularExpression form(QStringLiteral("^(?i:%1)\\.[0-9]{6}\\.tmp(-journal|-wal|-shm)?$")
                                      .arg(QRegularExpression::escape(database)));
    return form.match(fileName).hasMatch();
}

CopyLeftovers trashCopyLeftovers(const QFileInfoList& listed, const QStringList& databases) {
    CopyLeftovers done;
    for (const QFileInfo& entry : listed) {
        if (entry.isDir() && !entry.isSymLink())
            continue;
        if (std::none_of(databases.cbegin(), databases.cend(), [&entry](const QString& database) {
                return isCopyLeftover(entry.fileName(), database);
            }))
            continue;
        const QString path = entry.absoluteFilePath();
        QString reason;
        if (platform::files::moveToTrash(path, &reason))
            done.trashed += path;
        else
            done.kept.append({path, reason});
    }
    return done;
}

void copyDatabaseFile(const QString& from, const QString& to) {
    const QFileInfo info(from);
    const QString source = info.absoluteFilePath();
    const bool installed = detail::refuseOutside(source, detail::FileUse::Read);
    // Inside the program folder it is opened where a walk found it, as every
    // database there is: opened to write (below), it must not be turned.
    std::optional<detail::WalkedFile> walked;
    if (!installed)
        walked = detail::walkToDatabase(source, false);
    if (walked)
        detail::refuseUnlessDatabase(source, walked->exists, S_ISDIR(walked->mode), walked->size);
    else
        detail::refuseUnlessDatabase(source, info.exists(), info.isDir(), info.size());
    const EngineFile file = walked ? below(walked->folder, walked->name, source) : byPath(source);
    // Read-write when allowed, so a log left by a crashed writer is recovered;
    // installed templates may be read-only files, and one outside the
    // program folder is only ever read.
    HandlePtr db;
    if (!installed) {
        try {
            db = openRaw(file, SQLITE_OPEN_READWRITE);
        } catch (const DbError&) {
            db.reset();
        }
    }
    if (!db)
        db = openRaw(file, SQLITE_OPEN_READONLY);
    if (walked && !walked->stillThere())
        throw DbError(ErrorCode::CannotOpen,
                      QStringLiteral("Cannot open '%1': it was replaced by another file while it "
                                     "was being opened.")
                          .arg(source));
    // Reads the header: a file that is not a database stops here, before any
    // temporary file exists.
    try {
        queryText(db.get(), "PRAGMA schema_version", source);
    } catch (DbError& e) {
        if (e.code() == ErrorCode::CannotOpen)
            detail::nameCompanionLink(e, walked ? walked->folderFd() : -1,
                                      walked ? walked->name : QByteArray(), source);
        e.setFile(source);
        throw;
    }
    detail::backupInto(db.get(), source, to);
}

} // namespace platform::db
