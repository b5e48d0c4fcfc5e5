/*
 * Keeps the bar's values in the current user's shared settings key, all through the small read()
 * and write() helpers. fillMissing() walks the table from defaults() and writes only what is
 * absent, and the logon entry depends on whether this call made the key.
 */
#include "dock/dockstrip/SharedKey.h"

#include "dock/dockstrip/LogonEntry.h"
#include "platform/settings/Settings.h"

namespace dockstrip {
namespace {

namespace settings = platform::settings;

const QString kAppPath = QStringLiteral("AppPath");
const QString kLastUser = QStringLiteral("LastUser");
const QString kSyncManager = QStringLiteral("SyncManager");

std::optional<QString> read(const QString& name) {
    return settings::readValue(settings::Hive::CurrentUser, settings::kSharedKey, name);
}

bool write(const QString& name, const QString& value) {
    return settings::writeValue(settings::Hive::CurrentUser, settings::kSharedKey, name, value);
}

} // namespace

std::vector<SharedKey::Value> SharedKey::defaults(const QString& programFolder) {
    return {
        {kAppPath, programFolder},
        {QStringLiteral("ComSetting"), QStringLiteral("57600")},
        {kLastUser, QString()},
        {QStringLiteral("SerialPort"), QStringLiteral("COM1")},
        {QStringLiteral("Version"), QStringLiteral("2.0")},
        {kSyncManager, QStringLiteral("0")},
    };
}

SharedKey::Filled SharedKey::fillMissing(const QString& programFolder, const LogonEntry& logon) {
    Filled filled;
    // Settled before any value is written, while a missing key can still be told from a present
    // one. A key that could not be made counts as not created, so no logon entry follows.
    filled.keyCreated = !settings::keyExists(settings::Hive::CurrentUser, settings::kSharedKey) &&
                        settings::createKey(settings::Hive::CurrentUser, settings::kSharedKey);
    for (const Value& value : defaults(programFolder)) {
        // Only an absent value is filled; one that is there but empty stays empty. A name is
        // listed only when its write succeeded.
        if (!read(value.name) && write(value.name, value.defaultText))
            filled.values << value.name;
    }
    // The logon entry goes with the key's creation only: a user who removed
    // or disabled it later keeps it that way.
    if (filled.keyCreated)
        filled.logonEntryWritten = logon.write();
    return filled;
}

QString SharedKey::readLastUser() {
    return read(kLastUser).value_or(QString());
}

bool SharedKey::saveUserAndFolder(const QString& user, const QString& programFolder) {
    // When the user cannot be written, the folder is not tried.
    return write(kLastUser, user) && write(kAppPath, programFolder);
}

bool SharedKey::syncManagerOn() {
    // A missing value compares unequal, so it means off, as does other text such as "01".
    return read(kSyncManager) == QStringLiteral("1");
}

} // namespace dockstrip
