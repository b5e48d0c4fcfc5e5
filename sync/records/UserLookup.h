#pragma once
// Finding a desktop user's row in the profile: the programs around the sync
// are handed a user name (the launch bar's current user, LastUser) and need
// the user's folder as the profile stores it.

#include "platform/db/Database.h"

#include <QString>
#include <optional>

// The stored Path ("1\") of the first UserData row named `userName`, the name
// bound as it is; nullopt when no row has it. Throws DbError when the profile
// cannot be read.
std::optional<QString> FindUserPath(platform::db::Database& profile, const QString& userName);

// The settings value LastUser of the shared key: the launch bar's current
// user; empty when none is recorded.
QString LastUserName();
