#pragma once
// Making a desktop user: a numbered folder in the program folder with its
// subfolders, the four databases copied from the templates (or from another
// user), the UserData row, and the owner record on the handheld. Names that
// differ only in letter case are one name: a second user is never given it.

#include "platform/ui/Prompter.h"
#include "sync/records/NewUserFolder.h"

#include <QString>
#include <QStringList>
#include <optional>

// Texts shown while users are made.
inline const QString kUserExistsText = QStringLiteral("User already existed !");
inline const QString kCannotCreateFolderText =
    QStringLiteral("Cannot create new folder (disk full?)");
inline const QString kCannotCreateDatabaseText =
    QStringLiteral("Cannot create database (disk full?)");
inline const QString kCannotReadUserText = QStringLiteral("Error reading existing user's data");

// What a user is made of.
struct UserInfo {
    QString first;
    QString last;
    QString tel;
    QString company;
    QString userName() const { return first + QLatin1Char(' ') + last; }
};

// The users a new user of these names would be taken for: those whose user
// name, or whose first and last name, are these, letter case aside (the one
// name rule of every user look-up). Empty when the names are free; nullopt
// when the profile cannot be read.
std::optional<QStringList> UsersOfName(const UserInfo& user);

// True when a new user may take these names. False when they are taken: the
// error box says "User already existed !" and names the user who has them.
// nullopt, with nothing shown, when the profile cannot be read.
std::optional<bool> CheckUserNameFree(const UserInfo& user,
                                      platform::ui::Prompter& prompter = platform::ui::prompter());

// Writing the owner record to the handheld.
enum class OwnerWrite {
    Written,
    NotOpened, // SySetupDatabase would not open; the session goes on
    Lost,      // the session was lost or stopped on the way
};
OwnerWrite WriteOwnerRecord(const UserInfo& owner);

// The handheld's owner record's telephone and company into `owner` (left as
// they are when the record cannot be read). False when the session was lost.
bool ReadOwnerContact(UserInfo& owner);

enum class CreateResult {
    Created,
    Failed, // the user was told why; nothing of the new user is left behind
    Lost,   // the session was lost or stopped while the owner record was written
};

// A new user from the templates, then the owner record on the handheld.
CreateResult CreateUserProfile(const UserInfo& user,
                               platform::ui::Prompter& prompter = platform::ui::prompter());

// A new user named `first` `last` as a copy of the user whose stored Path is
// `sourcePath`: the databases and the attachment files. Nothing goes to the
// handheld. False (the user told why, nothing of the new user left) on failure.
bool DuplicateUserProfile(const QString& sourcePath, const QString& first, const QString& last,
                          platform::ui::Prompter& prompter = platform::ui::prompter());
