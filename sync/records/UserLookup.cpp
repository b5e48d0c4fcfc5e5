#include "sync/records/UserLookup.h"

#include "platform/settings/Settings.h"

std::optional<QString> FindUserPath(platform::db::Database& profile, const QString& userName) {
    const platform::db::Recordset user =
        profile.openRecordset(platform::db::RecordsetType::Snapshot,
                              QStringLiteral("Select * FROM UserData WHERE UserName = ? "
                                             "ORDER BY UserName ASC"),
                              {userName});
    if (user.isEof())
        return std::nullopt;
    return user.value(1).toString();
}

QString LastUserName() {
    namespace settings = platform::settings;
    return settings::readValue(settings::Hive::CurrentUser, settings::kSharedKey,
                               QStringLiteral("LastUser"))
        .value_or(QString());
}
