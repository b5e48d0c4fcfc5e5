#pragma once
// The databases a session works on: the shared profile database, which lists
// the users, and the four databases in the matched user's folder. A user's
// folder always lies inside the program folder: a profile row whose Path is
// empty or leads elsewhere is refused, so nothing outside is ever opened,
// copied or backed up.

#include "platform/ui/Prompter.h"
#include "sync/records/UserFolders.h"

#include <QString>
#include <memory>
#include <optional>

namespace platform::db {
class Database;
class Workspace;
} // namespace platform::db

// What opening the databases came to.
enum class UserDbResult : int {
    Opened = 0,
    NoSuchUser = 1,    // no UserData row has these names
    DatabaseError = 2, // a file could not be opened
    OutOfMemory = 3,
    FileMissing = 4,
    BrokenProfile = 5, // the user's Path is empty or leaves the program folder
    QueryFailed = -1,  // UserData could not be read
};

// The database files, as Pivane names them.
inline const QString kProfileFile = QStringLiteral("Profile.mdb");
inline const QString kAppDbFile = QStringLiteral("AppDB.mdb");
inline const QString kCurrentFile = QStringLiteral("Current.mdb");
inline const QString kArchiveFile = QStringLiteral("Archive.mdb");
inline const QString kRecycleFile = QStringLiteral("Recycle.mdb");

// The message texts shown when a file cannot be opened.
inline const QString kCannotOpenUserInfoText = QStringLiteral("Cannot open user information file.");
inline const QString kRunDeskrelayText =
    QStringLiteral("Please run Deskrelay to correct this problem.");
inline const QString kNotEnoughMemoryText =
    QStringLiteral("Not enough memory to perform the synchronization process!");
inline const QString kCloseApplicationsText =
    QStringLiteral("Please close some applications and try again!");
inline const QString kSystemFileMissingText = QStringLiteral("System file is missing!");
inline const QString kUnknownErrorText =
    QStringLiteral("Unknown error, please try again or reinstall the program");
inline const QString kBrokenUserFolderText =
    QStringLiteral("The folder of this user is missing from the user information file or lies "
                   "outside the program folder.");

// A row of UserData, found by the user's names.
struct UserRow {
    qint64 rowId = 0; // for updates of this very row
    QString userName;
    QString path;
    QString name1st;
    QString name2nd;
    QString syncId;    // Null reads as empty
    QString stationNo; // Null reads as empty
};

// The first row (in stored order) whose Name1st and Name2nd equal the names
// without regard to case. nullopt when there is none; throws DbError when
// UserData cannot be read.
std::optional<UserRow> FindUserByName(platform::db::Database& profile, const QString& first,
                                      const QString& last);
// The first row whose UserName equals `userName` without regard to case: a
// name is taken when this finds a row.
std::optional<UserRow> FindUserByUserName(platform::db::Database& profile, const QString& userName);

// Opens Profile.mdb of the current directory, finds the user with these names
// (trailing blanks dropped), sets g_strUserPath, g_strProgramFolder and
// g_strUserFolder, and opens Current.mdb, AppDB.mdb, Archive.mdb and
// Recycle.mdb into the session's handles, creating the handles that are null.
// Every failure but NoSuchUser is shown in the session's error box, a file
// that would not open with one more line naming it and the reason (written to
// the error output too); the files after a failing one are not opened.
UserDbResult OpenUserDatabases(const QString& first, const QString& last,
                               const platform::db::Workspace& workspace,
                               platform::ui::Prompter& prompter = platform::ui::prompter());

// Opens `path` into `database` (closing it first). Opened, FileMissing,
// OutOfMemory or DatabaseError; shows nothing. On failure `reason`, when
// given, says why in plain words ("damaged ...", "read-only ...").
UserDbResult OpenDaoDatabase(platform::db::Database& database, const QString& path,
                             QString* reason = nullptr);

// The line shown under a message about a file that would not open: the file
// and the reason ("/home/ann/kavri/3/Current.mdb: damaged ...").
QString OpenFailureDetail(const QString& file, const QString& reason);

// Closes the database and resets the handle; nothing for a null one.
void CloseDaoDatabase(std::unique_ptr<platform::db::Database>& database);
// Closes and resets all five handles of the session.
void CloseSessionDatabases();

// Opens Profile.mdb of the current directory into g_pProfileDb unless it is
// open already. On failure shows the message when asked to and resets the handle.
UserDbResult OpenProfileDatabase(const platform::db::Workspace& workspace, bool showMessages,
                                 platform::ui::Prompter& prompter = platform::ui::prompter());

// g_strProgramFolder := the current directory; g_strUserFolder := the user's
// folder in it, when g_strUserPath names one inside it (else empty). False,
// with nothing changed, when the current directory cannot be read.
bool SetUserFolderPaths();

// The temporary copies an interrupted backup leaves in the user's folder.
inline const QString kStaleBackupPattern = QStringLiteral("*.bak.*.tmp");

// Copies appdb.mdb, current.mdb, archive.mdb and recycle.mdb of the user's
// folder, in this order, over appdb.bak ... recycle.bak, each with the
// permissions of the database it copies; first removes what earlier,
// interrupted backups left (kStaleBackupPattern). Stops at the first copy
// that fails and returns false; the copies made before it stay, the later
// .bak files are left as they were.
bool BackupUserDatabases();

// The date and time formats of the user's handheld settings (COUNTRY
// DATEFORMAT and TIMEFORMAT of SystemSetting), 1 for a row that is missing.
// False, with the outputs untouched, when the database cannot be read.
bool ReadDateTimeFormat(const platform::db::Workspace& workspace, int& dateFormat, int& timeFormat);
