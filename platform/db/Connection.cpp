#include "platform/db/Connection.h"

#include "platform/db/DbError.h"
#include "platform/db/FolderWalk.h"
#include "platform/db/Transaction.h"
#include "platform/db/Values.h"
#include "platform/db/WriteCheck.h"
#include "platform/files/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::db::detail {

namespace {

std::function<int(const QString&)>& commitFault() {
    static std::function<int(const QString&)> fault;
    return fault;
}

QString withDetail(const QString& jetText, const QString& detail) {
    if (detail.isEmpty())
        return jetText;
    return jetText + QStringLiteral(" (") + detail + u')';
}

} // namespace

DbError makeError(int sqliteCode, const QString& sqliteMessage) {
    const int primary = sqliteCode & 0xff;
    auto error = [&](ErrorCode code, const QString& jetText) {
        return DbError(code, withDetail(jetText, sqliteMessage), sqliteCode);
    };
    switch (primary) {
    case SQLITE_NOMEM:
        return error(ErrorCode::OutOfMemory, QStringLiteral("Out of memory."));
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return error(ErrorCode::Locked, QStringLiteral("Could not update; currently locked."));
    case SQLITE_CONSTRAINT:
        if (sqliteCode == SQLITE_CONSTRAINT_UNIQUE || sqliteCode == SQLITE_CONSTRAINT_PRIMARYKEY ||
            sqliteCode == SQLITE_CONSTRAINT_ROWID)
            return error(ErrorCode::DuplicateValue,
                         QStringLiteral("The changes were not made because they would create "
                                        "duplicate values in the index or primary key."));
        if (sqliteCode == SQLITE_CONSTRAINT_NOTNULL)
            return error(ErrorCode::NullNotAllowed,
                         QStringLiteral("The field cannot contain a Null value."));
        return error(ErrorCode::ValidationRule,
                     QStringLiteral("One or more values are prohibited by a validation rule."));
    case SQLITE_NOTADB:
        return error(ErrorCode::UnrecognizedFormat,
                     QStringLiteral("Unrecognized database format."));
    case SQLITE_CORRUPT:
        return error(ErrorCode::Corrupt,
                     QStringLiteral("The database is corrupt or not a database."));
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return error(ErrorCode::CannotOpen, QStringLiteral("Cannot open the file."));
    case SQLITE_READONLY:
        return error(ErrorCode::ReadOnly,
                     QStringLiteral("Cannot update. Database or object is read-only."));
    case SQLITE_FULL:
        return error(ErrorCode::DiskFull, QStringLiteral("Not enough space on disk."));
    case SQLITE_IOERR:
        return error(ErrorCode::DiskError, QStringLiteral("Disk or network error."));
    case SQLITE_MISMATCH:
    case SQLITE_TOOBIG:
        return error(ErrorCode::ConversionError, QStringLiteral("Data type conversion error."));
    case SQLITE_RANGE:
        return error(ErrorCode::InvalidArgument, QStringLiteral("Invalid argument."));
    default:
        break;
    }
    if (sqliteMessage.contains(QStringLiteral("no such table")))
        return error(ErrorCode::TableNotFound, QStringLiteral("Cannot find the input table."));
    if (sqliteMessage.contains(QStringLiteral("no such column")))
        return error(ErrorCode::TooFewParameters,
                     QStringLiteral("Too few parameters: a name is not a field."));
    if (sqliteMessage.contains(QStringLiteral("no such function")))
        return error(ErrorCode::UndefinedFunction,
                     QStringLiteral("Undefined function in expression."));
    if (sqliteMessage.contains(QStringLiteral("already exists")))
        return error(ErrorCode::TableExists, QStringLiteral("Table already exists."));
    if (sqliteMessage.contains(QStringLiteral("syntax error")) ||
        sqliteMessage.contains(QStringLiteral("incomplete input")) ||
        sqliteMessage.contains(QStringLiteral("unrecognized token")))
        return error(ErrorCode::SyntaxError, QStringLiteral("Syntax error in query expression."));
    return error(ErrorCode::ReservedError, QStringLiteral("Database engine error."));
}

namespace {

DbError outsideError(const QString& absolute, const QString& reason) {
    DbError error(ErrorCode::OutsideProgramFolder,
                  QStringLiteral("Cannot open '%1': %2.").arg(absolute, reason));
    error.setFile(absolute);
    error.setReason(reason);
    return error;
}

QString elsewhereReason() {
    return QStringLiteral("it lies outside the program folder %1; it is not written")
        .arg(QDir::toNativeSeparators(platform::files::programFolder()));
}

// `aside`: the link stays in the program folder but leads out of the folder
// it stands in (a user's folder into another user's); `inPlace`: it stands in
// the program folder in place of one of its folders.
QString leadsOutsideReason(const QString& leadsTo, bool aside, bool inPlace) {
    return platform::files::linkRefusal(QStringLiteral("it"), leadsTo, aside, inPlace, false,
                                        platform::files::programFolder()) +
           QStringLiteral("; it is not opened");
}

// Links that lead round in a loop lead nowhere: neither in nor out.
DbError loopError(const QString& absolute) {
    const QString reason =
        platform::files::linkRefusal(QStringLiteral("it"), absolute, false, false, true);
    DbError error(ErrorCode::CannotOpen,
                  QStringLiteral("Cannot open '%1': %2.").arg(absolute, reason));
    error.setFile(absolute);
    error.setReason(reason);
    return error;
}

} // namespace

bool refuseOutside(const QString& path, FileUse use) {
    namespace files = platform::files;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const files::Placement where =
        files::placeOf(use == FileUse::Replace ? QFileInfo(absolute).absolutePath() : absolute);
    switch (where.place) {
    case files::Place::Unconfined:
    case files::Place::Inside:
        return false;
    case files::Place::Elsewhere:
        if (use == FileUse::Read)
            return true;
        throw outsideError(absolute, elsewhereReason());
    case files::Place::LeadsOutside:
        if (where.loop)
            throw loopError(absolute);
        break;
    }
    throw outsideError(absolute, leadsOutsideReason(where.leadsTo, where.aside, where.inPlace));
}

std::optional<WalkedFile> walkToDatabase(const QString& absolute, bool create) {
    if (platform::files::programFolder().isEmpty())
        return std::nullopt;
    auto onFile = [&absolute](DbError error) {
        error.setFile(absolute);
        return error;
    };
    WalkedFile walked = walkBelow(absolute);
    switch (walked.outcome) {
    case WalkedFile::Outcome::Found:
        if (!heldFoldersNameable()) {
            const QString reason =
                QStringLiteral("the system's /proc is not mounted, and a database in the program "
                               "folder is opened only by way of it");
            DbError error(ErrorCode::CannotOpen,
                          QStringLiteral("Cannot open '%1': %2.").arg(absolute, reason));
            error.setReason(reason);
            throw onFile(error);
        }
        return walked;
    case WalkedFile::Outcome::NotBelow:
        throw outsideError(absolute, elsewhereReason());
    case WalkedFile::Outcome::LeadsOutside:
        throw outsideError(absolute,
                           leadsOutsideReason(walked.leadsTo, walked.aside, walked.inPlace));
    case WalkedFile::Outcome::FolderMissing:
        if (create)
            throw onFile(DbError(ErrorCode::InvalidPath,
                                 QStringLiteral("'%1' is not a valid path.").arg(absolute)));
        throw onFile(DbError(ErrorCode::FileNotFound,
                             QStringLiteral("Could not find file '%1'.").arg(absolute)));
    case WalkedFile::Outcome::TooManyLinks:
        throw loopError(absolute);
    case WalkedFile::Outcome::Failed:
        break;
    }
    const QString reason = QStringLiteral("it cannot be reached (%1)")
                               .arg(QString::fromLocal8Bit(std::strerror(walked.error)));
    DbError error(ErrorCode::CannotOpen,
                  QStringLiteral("Cannot open '%1': %2.").arg(absolute, reason));
    error.setReason(reason);
    throw onFile(error);
}

void refuseUnlessDatabase(const QString& absolute, bool exists, bool isFolder, qint64 size) {
    auto onFile = [&absolute](DbError error) {
        error.setFile(absolute);
        return error;
    };
    if (!exists)
        throw onFile(DbError(ErrorCode::FileNotFound,
                             QStringLiteral("Could not find file '%1'.").arg(absolute)));
    if (isFolder)
        throw onFile(DbError(ErrorCode::CannotOpen,
                             QStringLiteral("Cannot open '%1': it is a folder.").arg(absolute)));
    // SQLite would take an empty file for a new database; Jet calls it what it is.
    if (size == 0)
        throw onFile(DbError(ErrorCode::UnrecognizedFormat,
                             QStringLiteral("Unrecognized database format '%1'.").arg(absolute)));
}

Connection::~Connection() {
    close();
}

void Connection::open(const QString& path, bool create, bool readOnly) {
    close();
    const QFileInfo info(path);
    const QString absolute = info.absoluteFilePath();
    auto onFile = [&absolute](DbError error) {
        error.setFile(absolute);
        return error;
    };
    // Before anything of the file is looked at: a link that points nowhere
    // yet would otherwise read as a missing file and have a caller make it.
    refuseOutside(absolute, FileUse::Write);
    // Confined, the file is what the walk holds, whatever the names do next.
    std::optional<WalkedFile> walked = walkToDatabase(absolute, create);
    const bool exists = walked ? walked->exists : info.exists();
    const bool isFolder = walked ? S_ISDIR(walked->mode) : info.isDir();
    const qint64 size = walked ? walked->size : info.size();
    if (create) {
        if (exists)
            throw onFile(DbError(ErrorCode::DatabaseExists,
                                 QStringLiteral("Database '%1' already exists.").arg(absolute)));
        if (!walked && !info.absoluteDir().exists())
            throw onFile(DbError(ErrorCode::InvalidPath,
                                 QStringLiteral("'%1' is not a valid path.").arg(absolute)));
    } else {
        refuseUnlessDatabase(absolute, exists, isFolder, size);
    }

    // Never SQLITE_OPEN_CREATE on open: a mistyped or vanished path must not
    // leave an empty database behind.
    const int flags = (readOnly && !create ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) |
                      SQLITE_OPEN_EXRESCODE | (create ? SQLITE_OPEN_CREATE : 0);
    // Also unconfined: a database attached to this connection later, with a
    // program folder set by then, is walked to as well.
    HeldVfs vfs = heldFolderVfs();
    if (!vfs)
        throw onFile(DbError(ErrorCode::CannotOpen,
                             QStringLiteral("Cannot open '%1': the engine's file system "
                                            "could not be set up.")
                                 .arg(absolute)));
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(walked ? walked->enginePath().constData() : absolute.toUtf8().constData(),
                        &db, flags, vfsName(vfs));
    if (rc != SQLITE_OK) {
        const QString message =
            db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        if ((rc & 0xff) == SQLITE_CANTOPEN &&
            (walked ? walked->stillThere() && !walked->exists : !QFileInfo::exists(absolute)))
            throw onFile(DbError(ErrorCode::FileNotFound,
                                 QStringLiteral("Could not find file '%1'.").arg(absolute), rc));
        const DbError e = makeError(rc, message);
        throw onFile(
            DbError(e.code(), e.message() + QStringLiteral(" File: '%1'.").arg(absolute), rc));
    }
    m_db = db;
    m_vfs = std::move(vfs);
    m_path = absolute;
    m_realPath = QFileInfo(absolute).canonicalFilePath();
    if (walked) {
        // Opened without following a link, in the folder held: the file
        // is inside. Still the one the walk found, or another put at its
        // name in between, which nobody checked: refused before a byte of it
        // is read or written.
        const bool found = create || walked->stillThere();
        m_folder = walked->folder;
        m_name = walked->name;
        if (!found) {
            close();
            const QString reason =
                QStringLiteral("it was replaced by another file while it was being opened");
            DbError error(ErrorCode::CannotOpen,
                          QStringLiteral("Cannot open '%1': %2.").arg(absolute, reason));
            error.setReason(reason);
            throw onFile(error);
        }
    }
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_commit_hook(m_db, &Connection::onCommit, this);
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    try {
        // Also the first read of the file header: a file that is not a
        // database fails here, at open, as it did under Jet. A reader leaves
        // the journal mode to the writers; it reads a WAL database through
        // the shared memory its writers keep (or makes it, where it may).
        auto statement = prepare(readOnly ? QStringLiteral("PRAGMA schema_version")
                                          : QStringLiteral("PRAGMA journal_mode=WAL"));
        const int step = sqlite3_step(statement.get());
        if (step != SQLITE_ROW && step != SQLITE_DONE)
            throw lastError(step);
    } catch (const DbError& e) {
        close();
        DbError error(e.code(), e.message() + QStringLiteral(" File: '%1'.").arg(absolute),
                      e.sqliteCode());
        error.setReason(e.reason());
        throw onFile(error);
    }
}

void Connection::close() noexcept {
    if (!m_db)
        return;
    m_cache.clear();
    m_spareCells.clear();
    // Every statement of the layer is finalized before its call returns, so
    // this closes at once; _v2 keeps it safe should one ever leak. The
    // engine then names the database's files by the folder held until its
    // very end: a leaked statement keeps the folder's descriptor too, so
    // that its number never comes to stand for another folder meanwhile.
    const bool closesNow = sqlite3_next_stmt(m_db, nullptr) == nullptr;
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    if (!closesNow) {
        keepForGood(m_folder);
        keepForGood(m_vfs);
    }
    m_vfs.reset();
    m_folder.reset();
    m_name.clear();
    m_stop.reset();
    transactionDepth = 0;
    m_syncingBefore = -1;
}

sqlite3* Connection::handle() const {
    if (!m_db)
        throw DbError(ErrorCode::ObjectClosed,
                      QStringLiteral("Object invalid or no longer set: the database is closed."));
    return m_db;
}

void Connection::stopWhen(std::shared_ptr<const std::atomic_bool> stop) {
    sqlite3* db = handle();
    m_stop = std::move(stop);
    // SQLite asks between steps of its program; a nonzero answer ends the
    // statement with SQLITE_INTERRUPT.
    sqlite3_progress_handler(
        db, m_stop ? 1000 : 0,
        [](void* flag) -> int {
            return static_cast<const std::atomic_bool*>(flag)->load() ? 1 : 0;
        },
        const_cast<std::atomic_bool*>(m_stop.get()));
}

int Connection::onCommit(void* connection) {
    auto* self = static_cast<Connection*>(connection);
    try {
        self->m_refusal = writeRefusal(self->m_path, self->m_realPath);
    } catch (...) {
        // Nothing may leave a callback of the engine's; unchecked, it is not written.
        self->m_refusal = QStringLiteral("The write could not be checked.");
    }
    return self->m_refusal.isEmpty() ? 0 : 1;
}

DbError Connection::lastError(int rc) const {
    if (rc == SQLITE_CONSTRAINT_COMMITHOOK && !m_refusal.isEmpty()) {
        DbError refused(ErrorCode::CouldNotSave, m_refusal, rc);
        refused.setFile(m_path);
        return refused;
    }
    const QString message = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString();
    DbError error = makeError(rc, message);
    // A full disk met while the engine grows a shared-memory or journal
    // file comes back as an I/O error; the system's own error tells it.
    if ((rc & 0xff) == SQLITE_IOERR && m_db) {
        const int system = sqlite3_system_errno(m_db);
        if (system == ENOSPC || system == EDQUOT)
            error = DbError(ErrorCode::DiskFull,
                            QStringLiteral("Not enough space on disk. (%1)").arg(message), rc);
    }
    if ((rc & 0xff) == SQLITE_CANTOPEN && m_db)
        nameCompanionLink(error, m_folder ? m_folder->get() : -1, m_name, m_path);
    error.setFile(m_path);
    return error;
}

void nameCompanionLink(DbError& error, int folder, const QByteArray& name, const QString& path) {
    // Where the engine keeps them: beside the file the walk found, or,
    // unconfined, beside the file the database's links lead to.
    const bool held = folder >= 0;
    const QFileInfo real(held ? path : QFileInfo(path).canonicalFilePath());
    const QByteArray base = held ? name : QFile::encodeName(real.absoluteFilePath());
    if (base.isEmpty())
        return;
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        const QByteArray companion = base + suffix;
        const int at = held ? folder : AT_FDCWD;
        struct stat info {};
        if (::fstatat(at, companion.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISLNK(info.st_mode))
            continue;
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t length =
            ::readlinkat(at, companion.constData(), target.data(), target.size());
        target.truncate(length > 0 ? length : 0);
        const QString leadsTo =
            QDir::cleanPath(real.absoluteDir().absoluteFilePath(QFile::decodeName(target)));
        const QString reason =
            QStringLiteral("the file %1 beside it is a link to %2, which is never followed; "
                           "it cannot be opened until that link is removed")
                .arg(QFileInfo(QFile::decodeName(companion)).fileName(),
                     QDir::toNativeSeparators(leadsTo));
        const QString file = error.file();
        error = DbError(error.code(), QStringLiteral("Cannot open '%1': %2.").arg(path, reason),
                        error.sqliteCode());
        error.setFile(file);
        error.setReason(reason);
        return;
    }
}

StatementPtr Connection::prepare(const QString& sqliteSql) const {
    sqlite3* db = handle();
    const QByteArray utf8 = sqliteSql.toUtf8();
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v3(db, utf8.constData(), int(utf8.size()), 0, &raw, &tail);
    StatementPtr statement(raw);
    if (rc != SQLITE_OK)
        throw lastError(rc);
    if (!statement)
        throw DbError(ErrorCode::SyntaxError, QStringLiteral("The SQL statement is empty."));
    const QByteArray rest = QByteArray(tail, utf8.constData() + utf8.size() - tail).trimmed();
    if (!rest.isEmpty() && rest != ";")
        throw DbError(ErrorCode::ExtraCharacters,
                      QStringLiteral("Characters found after end of SQL statement: '%1'.")
                          .arg(QString::fromUtf8(rest)));
    return statement;
}

void Connection::bindAll(sqlite3_stmt* statement, const QVariantList& params) const {
    const int expected = sqlite3_bind_parameter_count(statement);
    if (params.size() < expected)
        throw DbError(ErrorCode::TooFewParameters,
                      QStringLiteral("Too few parameters. Expected %1, given %2.")
                          .arg(expected)
                          .arg(params.size()));
    if (params.size() > expected)
        throw DbError(ErrorCode::InvalidArgument,
                      QStringLiteral("Too many parameters. Expected %1, given %2.")
                          .arg(expected)
                          .arg(params.size()));
    m_lastBound = nullptr;
    qsizetype bytes = 0;
    for (int i = 0; i < expected; ++i) {
        const QVariant& value = params[i];
        const int rc = bindValue(statement, i + 1, value);
        if (rc != SQLITE_OK)
            throw lastError(rc);
        if (value.typeId() == QMetaType::QString)
            bytes += 3 * static_cast<const QString*>(value.constData())->size();
        else if (value.typeId() == QMetaType::QByteArray)
            bytes += static_cast<const QByteArray*>(value.constData())->size();
    }
    m_lastBound = statement;
    m_lastBoundBytes = bytes;
}

qint64 Connection::run(sqlite3_stmt* statement) const {
    sqlite3* db = handle();
    const qint64 before = sqlite3_total_changes64(db);
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        throw lastError(rc);
    return sqlite3_total_changes64(db) != before ? sqlite3_changes64(db) : 0;
}

void Connection::runSql(const QString& sqliteSql) const {
    auto statement = prepare(sqliteSql);
    run(statement.get());
}

StatementPtr Connection::takeCached(char16_t use, const QString& sql,
                                    std::shared_ptr<const Fields>* fields) {
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
        if (it->use == use && it->sql == sql) {
            StatementPtr statement = std::move(it->statement);
            if (fields)
                *fields = std::move(it->fields);
            m_cache.erase(it);
            return statement;
        }
    }
    return {};
}

void Connection::keep(char16_t use, const QString& sql, StatementPtr statement,
                      std::shared_ptr<const Fields> fields) {
    if (!m_db || !statement)
        return;
    sqlite3_reset(statement.get());
    if (statement.get() != m_lastBound || m_lastBoundBytes > kKeptBindingBytes)
        sqlite3_clear_bindings(statement.get());
    if (m_cache.size() >= kCacheSize)
        m_cache.erase(m_cache.begin());
    m_cache.push_back(Cached{use, sql, std::move(statement), std::move(fields)});
}

std::vector<QVariant> Connection::takeCellBlock() {
    if (m_spareCells.empty()) {
        std::vector<QVariant> block;
        block.reserve(kCellBlock);
        return block;
    }
    std::vector<QVariant> block = std::move(m_spareCells.back());
    m_spareCells.pop_back();
    return block;
}

void Connection::giveCellBlock(std::vector<QVariant>&& block) {
    if (!m_db || m_spareCells.size() >= kSpareCellBlocks || block.capacity() < kCellBlock)
        return;
    block.clear();
    m_spareCells.push_back(std::move(block));
}

void Connection::begin(bool waitForDisk) {
    if (transactionDepth == 0) {
        // The level of syncing cannot change inside a transaction: it is set
        // before, and set back as the transaction ends, however it ends.
        if (!waitForDisk) {
            auto statement = prepare(QStringLiteral("PRAGMA synchronous"));
            if (sqlite3_step(statement.get()) == SQLITE_ROW) {
                const int level = sqlite3_column_int(statement.get(), 0);
                statement.reset();
                // In a log, NORMAL syncs only at a checkpoint, and the log's
                // header as it is begun: a cut of the power may take the
                // last commits back, never leave the file damaged.
                if (level > 1) {
                    runSql(QStringLiteral("PRAGMA synchronous = NORMAL"));
                    m_syncingBefore = level;
                }
            }
        }
        try {
            runSql(QStringLiteral("BEGIN IMMEDIATE"));
        } catch (...) {
            restoreSyncing();
            throw;
        }
    } else {
        runSql(QStringLiteral("SAVEPOINT kavri_%1").arg(transactionDepth));
    }
    ++transactionDepth;
}

void Connection::restoreSyncing() noexcept {
    if (m_syncingBefore < 0 || !m_db)
        return;
    const QByteArray set = "PRAGMA synchronous = " + QByteArray::number(m_syncingBefore);
    sqlite3_exec(m_db, set.constData(), nullptr, nullptr, nullptr);
    m_syncingBefore = -1;
}

void Connection::commit() {
    if (transactionDepth == 0)
        throw DbError(ErrorCode::NoTransaction,
                      QStringLiteral("Commit without a transaction begun."));
    // SQLite rolls a transaction back by itself after some errors (disk full,
    // I/O); committing then would report success for work that is gone.
    if (sqlite3_get_autocommit(handle())) {
        transactionDepth = 0;
        restoreSyncing();
        DbError error(ErrorCode::NoTransaction,
                      QStringLiteral("The transaction was rolled back by an earlier error."));
        error.setFile(m_path);
        throw error;
    }
    if (transactionDepth == 1 && commitFault()) {
        // As the engine fails a commit it cannot finish: the transaction
        // stays open, for its owner to roll back.
        if (const int rc = commitFault()(m_path))
            throw lastError(rc);
    }
    if (transactionDepth == 1) {
        runSql(QStringLiteral("COMMIT"));
        restoreSyncing();
    } else {
        runSql(QStringLiteral("RELEASE kavri_%1").arg(transactionDepth - 1));
    }
    --transactionDepth;
}

void Connection::rollback() {
    if (transactionDepth == 0)
        throw DbError(ErrorCode::NoTransaction,
                      QStringLiteral("Rollback without a transaction begun."));
    if (sqlite3_get_autocommit(handle())) {
        transactionDepth = 0;
        restoreSyncing();
        return;
    }
    if (transactionDepth == 1) {
        runSql(QStringLiteral("ROLLBACK"));
        restoreSyncing();
    } else {
        const QString name = QStringLiteral("kavri_%1").arg(transactionDepth - 1);
        runSql(QStringLiteral("ROLLBACK TO ") + name);
        runSql(QStringLiteral("RELEASE ") + name);
    }
    --transactionDepth;
}

} // namespace platform::db::detail

namespace platform::db {

ScopedCommitFault::ScopedCommitFault(std::function<int(const QString&)> fault)
    : m_previous(std::move(detail::commitFault())) {
    detail::commitFault() = std::move(fault);
}

ScopedCommitFault::~ScopedCommitFault() {
    detail::commitFault() = std::move(m_previous);
}

} // namespace platform::db
