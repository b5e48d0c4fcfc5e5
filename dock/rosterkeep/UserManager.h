#pragma once
// The user manager's work on the profile database and the user folders,
// without a window: the user list, the current user and LastUser, adding,
// editing and deleting users. The "User Manager" dialog shows it and asks it;
// every message goes through the prompter.
//
// Users are reached by their row's key (the row id), never by their place in
// a list, so a list sorted differently from the database can never make a
// command act on another user.

#include "dock/rosterkeep/UserDetails.h"
#include "platform/db/Database.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace platform::ui {
class Prompter;
}

namespace rosterkeep {

// One user row, as the list shows it.
struct UserEntry {
    qint64 key = 0;
    QString userName;
    QString path;
    // Why no program opens the user's folder, as the gate says it, and
    // where it leads (the folder is a link); both empty when they do. Only
    // where it leads is empty when its links lead round in a loop.
    QString refusal;
    QString leadsTo;
};

// Every column of a row the user manager copies (the details and the rest).
struct UserRecord {
    qint64 key = 0;
    QString userName;
    QString path;
    UserDetails details;
    QString syncId;
};

// How Close ended.
enum class CloseOutcome {
    Chosen,     // current user and user folder name the selected user; LastUser too
    NoUserLeft, // the list is empty: there is no user to go on with
    StayOpen,   // it could not be done (told); the dialog stays
};

// The profile database's table.
inline const QString kProfileFileName = QStringLiteral("Profile.mdb");

// Asks "Delete highlighted user?" (Yes and No); true for Yes.
bool ConfirmDeletion(platform::ui::Prompter& prompter);

class UserManager {
public:
    // `programFolder` holds Profile.mdb and the users' folders.
    UserManager(QString programFolder, QString currentUser, QString userFolder,
                platform::ui::Prompter& prompter);

    // Opens Profile.mdb and reads the users; tells kCannotOpenProfileText and
    // returns false when it cannot. The user folder becomes the first user's.
    bool Open();
    platform::db::Database& Profile() { return m_profile; }
    const QString& ProgramFolder() const { return m_programFolder; }

    // The users in name order (without regard to case), as last read.
    const std::vector<UserEntry>& Users() const { return m_users; }
    // An entry as the list shows it: the name, and where its folder leads
    // when no program opens it, named in the program folder where it can be.
    QString ListText(const UserEntry& user) const;
    // Reads them again; false (told) when the table cannot be read.
    bool Refresh();
    // The place of a key or of an exact name in Users(); -1 when absent.
    int IndexOfKey(qint64 key) const;
    int IndexOfName(const QString& userName) const;
    // The entry to select first: the current user's (exact), else the first;
    // -1 for an empty list.
    int InitialSelection() const;

    // The user names of every row but `except`'s, in order.
    QStringList NamesExcept(std::optional<qint64> except) const;
    // The row's columns; nullopt (told) when it is gone or cannot be read.
    std::optional<UserRecord> Read(qint64 key);

    // A new user from the details: the folder with its subfolders and template
    // files, then the row. The key of the new row, nullopt when it was not made
    // (told; nothing of it is left behind), also when another user manager
    // has added a user of that name meanwhile.
    std::optional<qint64> CreateUserFolder(const UserDetails& details);
    // Rewrites the row's names and e-mail settings; Path and SyncID stay.
    bool UpdateUser(qint64 key, const UserDetails& details);
    // Deletes the row, then moves the user's folder to the user's trash. False
    // when the row was not deleted, also when a program has the user's files
    // in use (told, naming it). A Path that names no numbered folder, or a
    // folder another row also names, leaves the files where they are.
    bool DeleteUser(qint64 key);

    // LastUser := the first user in name order (empty without users), and the
    // current user and user folder with it: what Add, Edit and Delete end with.
    void ResetCurrentUser();
    // Close with the entry of `selected`; nullopt when no entry is
    // highlighted: the current user when there are users, NoUserLeft when
    // there are none.
    CloseOutcome Close(std::optional<qint64> selected);

    const QString& CurrentUser() const { return m_currentUser; }
    const QString& UserFolder() const { return m_userFolder; }

private:
    void Tell(const QString& text);
    bool WriteLastUser(const QString& userName);
    // The user's row is gone: its folder goes to the trash, unless another
    // row names it, and its delete mark goes with it.
    void FinishDelete(int number, const QString& userName);
    // What a delete a kill cut short left: each marked folder no row names
    // goes to the trash.
    void FinishInterruptedDeletes();

    QString m_programFolder;
    QString m_currentUser;
    QString m_userFolder;
    platform::ui::Prompter& m_prompter;
    platform::db::Database m_profile;
    std::vector<UserEntry> m_users;
};

} // namespace rosterkeep
