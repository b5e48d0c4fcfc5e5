#include "UserDatabases.h"

#include "MailTurn.h"
#include "platform/db/DatabaseCopy.h"
#include "platform/db/Workspace.h"
#include "platform/files/Files.h"
#include "platform/instance/UserFolderGate.h"
#include "sync/host/SessionHost.h"
#include "sync/host/SessionOutcome.h"
#include "sync/host/SessionPrompts.h"
#include "sync/host/SessionState.h"
#include "sync/records/DateTextHelpers.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <cstdio>
#include <new>

using platform::db::Database;
using platform::db::DbError;
using platform::db::ErrorCode;
using platform::db::Recordset;
using platform::db::RecordsetType;

namespace {

enum class FileKind { Profile, Current, Other };

QString joinLines(const QString& first, const QString& second) {
    return first + QLatin1Char('\n') + second;
}

// The message for a file that would not open; empty for a result that shows none.
QString openFailureText(UserDbResult result, FileKind kind) {
    switch (result) {
    case UserDbResult::DatabaseError:
        return kind == FileKind::Profile ? joinLines(kCannotOpenUserInfoText, kRunDeskrelayText)
                                         : kCannotOpenUserInfoText;
    case UserDbResult::OutOfMemory:
        return kind == FileKind::Other ? kNotEnoughMemoryText
                                       : joinLines(kNotEnoughMemoryText, kCloseApplicationsText);
    case UserDbResult::FileMissing:
        return kSystemFileMissingText;
    default:
        return {};
    }
}

// A refusal of the session: the message and one line under it naming the file
// or folder and why, also on the error output, and as the session's outcome.
// `hint`, when given, is for the person at the window only.
void showRefusal(const QString& text, const QString& detail, SessionStatus status,
                 const QString& outcome, platform::ui::Prompter& prompter,
                 const QString& hint = QString()) {
    std::fprintf(stderr, "Pivane: %s\n", detail.toLocal8Bit().constData());
    NoteSessionOutcome(status, outcome);
    ShowErrorBox(text + QLatin1Char('\n') + detail +
                     (hint.isEmpty() ? QString() : QLatin1Char('\n') + hint),
                 prompter);
}

// The message, with one line under it naming the file and why: the message
// alone does not tell which file or what to do.
void showOpenFailure(UserDbResult result, FileKind kind, const QString& file, const QString& reason,
                     platform::ui::Prompter& prompter) {
    const QString text = openFailureText(result, kind);
    if (text.isEmpty())
        return;
    const QString detail = OpenFailureDetail(file, reason);
    showRefusal(text, detail, SessionStatus::DatabaseNotOpened,
                QStringLiteral("cannot open ") + detail, prompter);
}

void ensureHandle(std::unique_ptr<Database>& handle) {
    if (!handle)
        handle = std::make_unique<Database>();
}

// The way into the user's folder: held while the session has its databases
// open, so the user manager neither restores nor deletes the user under the
// session, and the session begun there, so every program that opens the
// folder meanwhile knows of it.
platform::instance::UserFolderGate& sessionGate() {
    static platform::instance::UserFolderGate gate(kSessionProgramName);
    return gate;
}

QString currentFolder() {
    return QDir::currentPath();
}

QString trimmedRight(QString text) {
    while (!text.isEmpty() && text.back() == u' ')
        text.chop(1);
    return text;
}

// `shownPath` and `reason` say which file failed and why.
UserDbResult openInto(Database& database, const QString& folder, const QString& file,
                      QString* shownPath, QString* reason) {
    const std::optional<QString> path = platform::files::locate(folder, file);
    *shownPath = QDir(folder).filePath(file);
    if (!path) {
        *reason = QStringLiteral("no such file");
        return UserDbResult::FileMissing;
    }
    *shownPath = *path;
    return OpenDaoDatabase(database, *path, reason);
}

QString textOf(const Recordset& row, const char* column) {
    return row.value(QString::fromLatin1(column)).toString();
}

} // namespace

std::optional<UserRow> FindUserRow(Database& profile, const QString& userName) {
    return UserRowOf(profile, FindUser(profile, userName));
}

std::optional<UserRow> UserRowOf(Database& profile, const UserMatch& match) {
    if (!match.found())
        return std::nullopt;
    const Recordset rows = profile.openRecordset(
        RecordsetType::Snapshot,
        QStringLiteral("select UserName, Path, Name1st, Name2nd, Tel, Company, SyncID, StationNo "
                       "from UserData where rowid = ?"),
        {match.rowId});
    if (rows.isEof())
        return std::nullopt;
    UserRow row;
    row.rowId = match.rowId;
    row.userName = textOf(rows, "UserName");
    row.path = textOf(rows, "Path");
    row.name1st = textOf(rows, "Name1st");
    row.name2nd = textOf(rows, "Name2nd");
    row.tel = textOf(rows, "Tel");
    row.company = textOf(rows, "Company");
    row.syncId = textOf(rows, "SyncID");
    row.stationNo = textOf(rows, "StationNo");
    return row;
}

QString OpenFailureDetail(const QString& file, const QString& reason) {
    return QDir::toNativeSeparators(file) + QStringLiteral(": ") + reason;
}

UserDbResult OpenDaoDatabase(Database& database, const QString& path, QString* reason) {
    try {
        database.close();
        database.open(path);
        return UserDbResult::Opened;
    } catch (const DbError& e) {
        if (reason)
            *reason = platform::db::plainReason(e);
        if (e.code() == ErrorCode::FileNotFound)
            return UserDbResult::FileMissing;
        if (e.code() == ErrorCode::OutOfMemory)
            return UserDbResult::OutOfMemory;
        return UserDbResult::DatabaseError;
    } catch (const std::bad_alloc&) {
        if (reason)
            *reason = QStringLiteral("out of memory");
        return UserDbResult::OutOfMemory;
    }
}

void CloseDaoDatabase(std::unique_ptr<Database>& database) {
    if (!database)
        return;
    database->close();
    database.reset();
}

void CloseSessionDatabases() {
    CloseDaoDatabase(g_pProfileDb);
    CloseDaoDatabase(g_pAppDb);
    CloseDaoDatabase(g_pCurrentDb);
    CloseDaoDatabase(g_pArchiveDb);
    CloseDaoDatabase(g_pRecycleDb);
    sessionGate().leave();
    ResetMailTurns();
}

UserDbResult OpenProfileDatabase([[maybe_unused]] const platform::db::Workspace& workspace,
                                 bool showMessages, platform::ui::Prompter& prompter) {
    ensureHandle(g_pProfileDb);
    if (g_pProfileDb->isOpen())
        return UserDbResult::Opened;
    QString path;
    QString reason;
    const UserDbResult result =
        openInto(*g_pProfileDb, currentFolder(), kProfileFile, &path, &reason);
    if (result != UserDbResult::Opened) {
        if (showMessages)
            showOpenFailure(result, FileKind::Profile, path, reason, prompter);
        g_pProfileDb.reset();
    }
    return result;
}

bool SetUserFolderPaths() {
    const QString current = currentFolder();
    if (current.isEmpty())
        return false;
    g_strProgramFolder = QDir::cleanPath(current) + QLatin1Char('/');
    g_strUserFolder = UserFolderIn(current, g_strUserPath).value_or(QString());
    return true;
}

UserDbResult OpenUserDatabases(const QString& first, const QString& last,
                               [[maybe_unused]] const platform::db::Workspace& workspace,
                               platform::ui::Prompter& prompter) {
    const QString firstName = trimmedRight(first);
    const QString lastName = trimmedRight(last);

    ensureHandle(g_pProfileDb);
    ensureHandle(g_pCurrentDb);
    ensureHandle(g_pAppDb);
    ensureHandle(g_pArchiveDb);
    ensureHandle(g_pRecycleDb);

    const QString programFolder = currentFolder();
    QString path;
    QString reason;
    const UserDbResult profile =
        openInto(*g_pProfileDb, programFolder, kProfileFile, &path, &reason);
    if (profile != UserDbResult::Opened) {
        showOpenFailure(profile, FileKind::Profile, path, reason, prompter);
        return profile;
    }

    UserMatch user;
    try {
        user = FindUserByNames(*g_pProfileDb, firstName, lastName);
        // The later steps find the owner by the user name the names make: that
        // must be one user too.
        if (user.found()) {
            const UserMatch named =
                FindUser(*g_pProfileDb, firstName + QLatin1Char(' ') + lastName);
            if (named.result == UserMatch::Result::Ambiguous)
                user = named;
        }
    } catch (const DbError& e) {
        qWarning().noquote() << "UserData not read:" << e.message();
        ShowErrorBox(kUnknownErrorText, prompter);
        return UserDbResult::QueryFailed;
    }
    if (user.result == UserMatch::Result::Ambiguous) {
        // Either user's records would be synchronised into the other's folder.
        const QString why = AmbiguousUserText(user.names, g_pProfileDb->path());
        showRefusal(kCannotOpenUserInfoText, why, SessionStatus::DatabaseNotOpened, why, prompter);
        return UserDbResult::AmbiguousUser;
    }
    if (!user.found())
        return UserDbResult::NoSuchUser;

    // A Path that names no folder below the program folder would make the
    // session open, write and back up files elsewhere.
    const QString userPath = NormaliseUserPath(user.path);
    if (!UserFolderIn(programFolder, userPath)) {
        qWarning().noquote() << "UserData row of" << firstName << lastName
                             << "has an unusable Path:" << user.path;
        g_strUserPath.clear();
        g_strUserFolder.clear();
        ShowErrorBox(joinLines(kCannotOpenUserInfoText, kBrokenUserFolderText), prompter);
        return UserDbResult::BrokenProfile;
    }
    g_strUserPath = userPath;
    SetUserFolderPaths();
    if (g_strUserFolder.isEmpty())
        return UserDbResult::BrokenProfile; // the current directory changed under us

    platform::instance::UserFolderGate& gate = sessionGate();
    const QString folder = QDir::cleanPath(g_strUserFolder);
    if (!gate.isIn() || gate.folder() != folder) {
        // Another user's databases stay open no longer than their folder is held.
        for (auto* handle : {&g_pCurrentDb, &g_pAppDb, &g_pArchiveDb, &g_pRecycleDb})
            if (*handle)
                (*handle)->close();
        if (!gate.enter(programFolder, folder)) {
            showRefusal(kCannotOpenUserInfoText, gate.refusal(), SessionStatus::DatabaseNotOpened,
                        gate.refusal(), prompter);
            return UserDbResult::DatabaseError;
        }
    }
    if (!gate.beginSession(kSessionGraceMs)) {
        const QString why = gate.refusal();
        showRefusal(kFolderInUseText, why, SessionStatus::Unfinished, why, prompter,
                    kFolderInUseHint);
        return UserDbResult::FolderInUse;
    }

    const struct {
        Database& database;
        const QString& file;
        FileKind kind;
    } files[] = {
        {*g_pCurrentDb, kCurrentFile, FileKind::Current},
        {*g_pAppDb, kAppDbFile, FileKind::Other},
        {*g_pArchiveDb, kArchiveFile, FileKind::Other},
        {*g_pRecycleDb, kRecycleFile, FileKind::Other},
    };
    for (const auto& file : files) {
        const UserDbResult result =
            openInto(file.database, g_strUserFolder, file.file, &path, &reason);
        if (result != UserDbResult::Opened) {
            showOpenFailure(result, file.kind, path, reason, prompter);
            return result;
        }
    }
    return UserDbResult::Opened;
}

namespace {

// The databases a session backs up, in the order it copies them, and the
// files their copies go to: the only names its clean-up takes copies of.
const struct {
    const char* database;
    const char* copy;
} kSessionBackups[] = {{"appdb.mdb", "appdb.bak"},
                       {"current.mdb", "current.bak"},
                       {"archive.mdb", "archive.bak"},
                       {"recycle.mdb", "recycle.bak"}};

// In the session's log: whoever misses a file in the user's folder finds
// there where it went, and one that stays is also a warning.
void LogLeftovers(const platform::db::CopyLeftovers& leftovers) {
    for (const QString& path : leftovers.trashed) {
        if (g_pSessionHost)
            g_pSessionHost->AppendLog(
                QStringLiteral("A backup cut short left %1; it was moved to the trash.")
                    .arg(QDir::toNativeSeparators(path)));
    }
    for (const auto& kept : leftovers.kept)
        LogSessionLine(QStringLiteral("A backup cut short left %1; it stays there: %2")
                           .arg(QDir::toNativeSeparators(kept.path), kept.reason));
}

} // namespace

bool BackupUserDatabases() {
    if (g_strUserFolder.isEmpty())
        return false;
    // A backup cut short (a crash, a power cut) leaves its temporary copy
    // and the engine's files beside it; one of those per interruption would
    // pile up for good. The session holds the folder: no copy is writing.
    QStringList copies;
    for (const auto& backup : kSessionBackups)
        copies += QString::fromLatin1(backup.copy);
    const platform::db::CopyLeftovers leftovers = platform::db::trashCopyLeftovers(
        QDir(g_strUserFolder)
            .entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        copies);
    LogLeftovers(leftovers);
    for (const auto& backup : kSessionBackups) {
        const std::optional<QString> from =
            UserFolderFile(g_strUserFolder, QString::fromLatin1(backup.database));
        const std::optional<QString> to =
            UserFolderFile(g_strUserFolder, QString::fromLatin1(backup.copy));
        if (!from || !to)
            return false;
        try {
            platform::db::copyDatabaseFile(*from, *to);
            // Whoever may read the database may read its backup, and no one else.
            QFile::setPermissions(*to, QFile::permissions(*from));
        } catch (const DbError& e) {
            qWarning().noquote() << "Backup of" << *from << "failed:" << e.message();
            return false;
        } catch (const std::exception& e) {
            qWarning().noquote() << "Backup of" << *from << "failed:" << e.what();
            return false;
        }
    }
    return true;
}

bool ReadDateTimeFormat([[maybe_unused]] const platform::db::Workspace& workspace, int& dateFormat,
                        int& timeFormat) {
    const std::optional<QString> path =
        UserFolderFile(g_strUserFolder, QStringLiteral("appdb.mdb"));
    if (!path)
        return false;
    try {
        Database appDb;
        appDb.open(*path);
        auto read = [&appDb](const QString& subItem) {
            const Recordset rows = appDb.openRecordset(
                RecordsetType::Snapshot,
                QStringLiteral("select SystemValue from SystemSetting where SystemSettingItem = "
                               "'COUNTRY' and SystemSettingSubItem = ? order by rowid"),
                {subItem});
            return rows.isEof() ? 1 : TextToInt(rows.value(0).toString());
        };
        const int date = read(QStringLiteral("DATEFORMAT"));
        const int time = read(QStringLiteral("TIMEFORMAT"));
        dateFormat = date;
        timeFormat = time;
        return true;
    } catch (const DbError& e) {
        qWarning().noquote() << "Date and time format not read:" << e.message();
        return false;
    }
}
