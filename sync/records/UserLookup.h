#pragma once
// Finding a desktop user's row in the profile: the programs around the sync
// are handed a user name (the launch bar's current user, LastUser) and need
// the user's folder as the profile stores it. Every look-up keeps the one
// name rule (platform/instance/UserNames.h): letter case does not count, and
// a profile holding two names that differ only in case is refused, naming
// both, rather than one of them opened for the other.

#include "platform/db/Database.h"

#include <QString>
#include <QStringList>

struct UserMatch {
    enum class Result { Found, NotFound, Ambiguous };
    Result result = Result::NotFound;
    qint64 rowId = 0;
    QString userName;  // as stored
    QString path;      // the stored Path ("1\")
    QStringList names; // Ambiguous: the names of every row that matched
    bool found() const { return result == Result::Found; }
};

// The row named `userName`. Throws DbError when the profile cannot be read.
UserMatch FindUser(platform::db::Database& profile, const QString& userName);
// The row whose first and last names are these (a handheld's owner).
UserMatch FindUserByNames(platform::db::Database& profile, const QString& first,
                          const QString& last);

// What a program says of an ambiguous look-up: the names and the profile.
QString AmbiguousUserText(const QStringList& names, const QString& profilePath);

// The settings value LastUser of the shared key: the launch bar's current
// user; empty when none is recorded.
QString LastUserName();
