/*
 * Finds a user's row in the profile by user name or by first and last names, and reads the current
 * user's name from the settings. FindUser and FindUserByNames each hand a matching rule to
 * FindFirst, which walks UserData in rowid order and settles on not found, found or ambiguous. The
 * row data in the result belongs to the first match, so callers must check the result before using
 * it.
 */
#include "sync/records/UserLookup.h"

#include "platform/db/Recordset.h"
#include "platform/instance/UserNames.h"
#include "platform/settings/Settings.h"

namespace {

// `byNames`: the rows are matched by their first and last names, which a
// look-up by user name does not read (an older profile may lack them).
template <typename Matches>
UserMatch FindFirst(platform::db::Database& profile, bool byNames, Matches matches) {
    // SQLite's NOCASE folds ASCII letters only: the rows are compared here.
    platform::db::Recordset rows = profile.openRecordset(
        platform::db::RecordsetType::Snapshot,
        byNames ? QStringLiteral(
                      "select rowid, UserName, Path, Name1st, Name2nd from UserData order by rowid")
                : QStringLiteral("select rowid, UserName, Path from UserData order by rowid"));
    UserMatch match;
    for (; !rows.isEof(); rows.moveNext()) {
        // Columns 3 and 4 exist only in the longer query, so this choice must follow the same flag
        // as the SQL above.
        const bool matched = byNames ? matches(rows.value(3).toString(), rows.value(4).toString())
                                     : matches(rows.value(1).toString(), QString());
        if (!matched)
            continue;
        match.names << rows.value(1).toString();
        if (match.result == UserMatch::Result::NotFound) {
            match.result = UserMatch::Result::Found;
            match.rowId = rows.value(0).toLongLong();
            match.userName = rows.value(1).toString();
            match.path = rows.value(2).toString();
        } else {
            // The loop reads on after a match because only a later row can show that the name is
            // not unique. With rows "Ann" and "ANN", looking up "ann" is Found after the first and
            // Ambiguous after the second; rowId, userName and path still hold the first row's
            // values.
            match.result = UserMatch::Result::Ambiguous;
        }
    }
    return match;
}

} // namespace

UserMatch FindUser(platform::db::Database& profile, const QString& userName) {
    return FindFirst(profile, false, [&userName](const QString& name, const QString&) {
        return platform::instance::sameUserName(name, userName);
    });
}

UserMatch FindUserByNames(platform::db::Database& profile, const QString& first,
                          const QString& last) {
    // Both names must match in the same row.
    return FindFirst(profile, true, [&](const QString& name1st, const QString& name2nd) {
        return platform::instance::sameUserName(name1st, first) &&
               platform::instance::sameUserName(name2nd, last);
    });
}

QString AmbiguousUserText(const QStringList& names, const QString& profilePath) {
    return platform::instance::sameNameUsersText(names, profilePath);
}

QString LastUserName() {
    namespace settings = platform::settings;
    // A missing value and a stored empty one look the same to the caller.
    return settings::readValue(settings::Hive::CurrentUser, settings::kSharedKey,
                               QStringLiteral("LastUser"))
        .value_or(QString());
}
