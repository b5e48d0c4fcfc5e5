#pragma once
// The databases a session works on: the shared profile database, which lists
// the users, and the four databases in the matched user's folder. A user's
// folder always lies inside the program folder: a profile row whose Path is
// empty or leads elsewhere is refused, so nothing outside is ever opened,
// copied or backed up.

#include "platform/ui/Prompter.h"
#include "sync/records/UserFolders.h"
#include "sync/records/UserLookup.h"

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
    AmbiguousUser = 6, // the profile holds these names twice, letter case aside
    FolderInUse = 7,   // a program holds the user's files and could not step aside
    QueryFailed = -1,  // UserData could not be read
};

// The name the session's holds and locks give Pivane to the other programs.
inline const QString kSessionProgramName = QStringLiteral("Pivane");

// How long the session lets the programs that have the user's files open step
// aside (those told on the bus do so at once; one started since watches for
// the session and steps aside within a second or so).
inline constexpr int kSessionGraceMs = 5000;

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
inline const QString kFolderInUseText =
    QStringLiteral("Cannot synchronise now: another program has this user's files open.");
inline const QString kFolderInUseHint =
    QStringLiteral("Close this user's files there, then synchronise again.");
inline const QString kBrokenUserFolderText =
    QStringLiteral("The folder of this user is missing from the user information file or lies "
                   "outside the program folder.");

// A row of UserData, with the columns the session reads.
struct UserRow {
    qint64 rowId = 0; // for updates of this very row
    QString userName;
    QString path;
    QString name1st;
    QString name2nd;
    QString tel;
    QString company;
    QString syncId;    // Null reads as empty
    QString stationNo; // Null reads as empty
};

// The row of the user named `userName`, by the one name rule of every user
// look-up (sync/records/UserLookup.h: letter case does not count). nullopt
// when there is no such user, or when the profile holds the name twice (then
// no row is the user's). Throws DbError when UserData cannot be read.
std::optional<UserRow> FindUserRow(platform::db::Database& profile, const QString& userName);
// The row a look-up of UserLookup.h found; nullopt unless it found one user.
std::optional<UserRow> UserRowOf(platform::db::Database& profile, const UserMatch& match);

// Opens Profile.mdb of the current directory, finds the user with these names
// (trailing blanks dropped), sets g_strUserPath, g_strProgramFolder and
// g_strUserFolder, enters the user's folder through its gate and begins the
// session there, and opens Current.mdb, AppDB.mdb, Archive.mdb and
// Recycle.mdb into the session's handles, creating the handles that are null.
//
// The gate (platform/instance/UserFolderGate.h) finishes a restore of the
// folder that was cut short, or refuses it, and refuses a user database that
// is a link leading out of the program folder (DatabaseError). The session
// then waits up to kSessionGraceMs for every other program that has the
// folder open to step aside; one that does not (it was never told: no session
// bus, or started after the programs were told) keeps the session from the
// databases (FolderInUse). A profile holding the names twice, letter case
// aside, is refused (AmbiguousUser) rather than one of the two users opened.
//
// Every failure but NoSuchUser is shown in the session's error box, with one
// more line naming the file or folder and the reason (written to the error
// output too), and noted as the session's outcome; the files after a failing
// one are not opened. The folder stays held and the session begun until
// CloseSessionDatabases.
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
// Closes and resets all five handles of the session, ends the session in the
// user's folder and lets the folder go.
void CloseSessionDatabases();

// Opens Profile.mdb of the current directory into g_pProfileDb unless it is
// open already. On failure shows the message when asked to and resets the handle.
UserDbResult OpenProfileDatabase(const platform::db::Workspace& workspace, bool showMessages,
                                 platform::ui::Prompter& prompter = platform::ui::prompter());

// g_strProgramFolder := the current directory; g_strUserFolder := the user's
// folder in it, when g_strUserPath names one inside it (else empty). False,
// with nothing changed, when the current directory cannot be read.
bool SetUserFolderPaths();

// Copies appdb.mdb, current.mdb, archive.mdb and recycle.mdb of the user's
// folder, in this order, over appdb.bak ... recycle.bak, each with the
// permissions of the database it copies; first moves to the trash what
// copies into those .bak files left when they were cut short, and nothing
// else (platform::db::isCopyLeftover). Stops at the first copy that fails
// and returns false; the copies made before it stay, the later .bak files
// are left as they were.
bool BackupUserDatabases();

// The date and time formats of the user's handheld settings (COUNTRY
// DATEFORMAT and TIMEFORMAT of SystemSetting), 1 for a row that is missing.
// False, with the outputs untouched, when the database cannot be read.
bool ReadDateTimeFormat(const platform::db::Workspace& workspace, int& dateFormat, int& timeFormat);
