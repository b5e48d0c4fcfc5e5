#include "SyncSettings.h"

#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/files/Files.h"
#include "platform/settings/Settings.h"

#include <QDir>
#include <algorithm>

namespace platform::syncsettings {

namespace {

namespace settings = platform::settings;

const QString kSerialPortValue = QStringLiteral("SerialPort");
const QString kComSettingValue = QStringLiteral("ComSetting");
const QString kAppDbName = QStringLiteral("AppDB.mdb");

// "COM3" gives 3; a value too short to hold a number, or naming no port the
// suite offers, gives the default.
int portFromSetting(const std::optional<QString>& value) {
    if (!value || value->size() < 4) {
        return kDefaultPort;
    }
    bool ok = false;
    const int port = value->mid(3).trimmed().toInt(&ok);
    return ok && port >= kFirstPort && port <= kLastPort ? port : kDefaultPort;
}

int rateFromSetting(const std::optional<QString>& value) {
    if (!value) {
        return kDefaultBaudRate;
    }
    bool ok = false;
    const int rate = value->trimmed().toInt(&ok);
    return ok && baudRates().contains(rate) ? rate : kDefaultBaudRate;
}

} // namespace

SyncChoice choiceForOption(const QVariant& storedOption) {
    // A row whose option was never written counts as the handheld overriding
    // the desktop, as a missing row does.
    if (!storedOption.isValid() || storedOption.isNull()) {
        return SyncChoice::HandheldOverrides;
    }
    bool ok = false;
    const qlonglong option = storedOption.toLongLong(&ok);
    if (!ok) {
        return SyncChoice::BothWays;
    }
    switch (option) {
    case 0:
        return SyncChoice::Skip;
    case 1:
        return SyncChoice::DesktopOverrides;
    case 2:
        return SyncChoice::HandheldOverrides;
    default:
        return SyncChoice::BothWays;
    }
}

QString choiceLabel(SyncChoice choice) {
    switch (choice) {
    case SyncChoice::Skip:
        return QStringLiteral("Do not synchronize");
    case SyncChoice::DesktopOverrides:
        return QStringLiteral("Desktop overrides handheld");
    case SyncChoice::HandheldOverrides:
        return QStringLiteral("Handheld overrides desktop");
    case SyncChoice::BothWays:
        return QStringLiteral("Synchronize both ways");
    }
    return QString();
}

const QList<int>& baudRates() {
    static const QList<int> rates{9600, 19200, 28800, 38400, 57600};
    return rates;
}

bool SyncSettingsEditor::load(const QString& userName, const QString& programFolder,
                              const QString& userFolder, QString* error) {
    m_userName = userName;
    m_appDbPath.clear();
    m_rows.clear();
    m_port = portFromSetting(
        settings::readValue(settings::Hive::CurrentUser, settings::kSharedKey, kSerialPortValue));
    m_baudRate = rateFromSetting(
        settings::readValue(settings::Hive::CurrentUser, settings::kSharedKey, kComSettingValue));

    const QString base = programFolder.isEmpty() ? QDir::currentPath() : programFolder;
    const auto path = platform::files::locate(base, userFolder + QLatin1Char('\\') + kAppDbName);
    if (!path) {
        if (error) {
            *error = QStringLiteral("The folder \"%1\" of user %2 is not a folder of the program "
                                    "folder.")
                         .arg(userFolder, userName);
        }
        return false;
    }
    if (!platform::files::isFile(*path)) {
        return true;
    }
    try {
        platform::db::Database db = platform::db::openDatabase(*path);
        platform::db::Recordset rs =
            db.openRecordset(platform::db::RecordsetType::Snapshot,
                             QStringLiteral("select DatabaseName, SyncOption from ApplicationDB"));
        while (!rs.isEof()) {
            DatabaseRow row;
            row.name = rs.value(0).toString();
            row.storedValue = rs.value(1);
            row.loaded = row.choice = choiceForOption(row.storedValue);
            m_rows.push_back(row);
            rs.moveNext();
        }
    } catch (const platform::db::DbError& e) {
        m_rows.clear();
        if (error) {
            *error = QStringLiteral("Cannot read the synchronization settings in %1: %2")
                         .arg(*path, e.message());
        }
        return false;
    }
    m_appDbPath = *path;
    return true;
}

bool SyncSettingsEditor::setChoice(int row, SyncChoice choice) {
    if (row < 0 || row >= static_cast<int>(m_rows.size())) {
        return false;
    }
    m_rows[static_cast<size_t>(row)].choice = choice;
    return true;
}

bool SyncSettingsEditor::setPort(int port) {
    if (port < kFirstPort || port > kLastPort) {
        return false;
    }
    m_port = port;
    return true;
}

bool SyncSettingsEditor::setBaudRate(int rate) {
    if (!baudRates().contains(rate)) {
        return false;
    }
    m_baudRate = rate;
    return true;
}

bool SyncSettingsEditor::save(QString* error) {
    const bool anyChanged =
        std::any_of(m_rows.begin(), m_rows.end(), [](const DatabaseRow& r) { return r.changed(); });
    if (anyChanged) {
        try {
            platform::db::Database db = platform::db::openDatabase(m_appDbPath);
            db.beginTrans();
            try {
                for (const DatabaseRow& row : m_rows) {
                    if (row.changed()) {
                        db.execute(QStringLiteral("update ApplicationDB set SyncOption = ? "
                                                  "where DatabaseName = ?"),
                                   {static_cast<int>(row.choice), row.name});
                    }
                }
                db.commitTrans();
            } catch (...) {
                db.rollback();
                throw;
            }
        } catch (const platform::db::DbError& e) {
            if (error) {
                *error = QStringLiteral("Cannot save the synchronization settings in %1: %2")
                             .arg(m_appDbPath, e.message());
            }
            return false;
        }
    }
    const bool portSaved =
        settings::writeValue(settings::Hive::CurrentUser, settings::kSharedKey, kSerialPortValue,
                             QStringLiteral("COM%1").arg(m_port)) &&
        settings::writeValue(settings::Hive::CurrentUser, settings::kSharedKey, kComSettingValue,
                             QString::number(m_baudRate));
    if (!portSaved) {
        if (error) {
            *error = QStringLiteral("Cannot save the serial port settings in %1.")
                         .arg(settings::rootFolder());
        }
        return false;
    }
    for (DatabaseRow& row : m_rows) {
        if (row.changed()) {
            row.storedValue = static_cast<int>(row.choice);
            row.loaded = row.choice;
        }
    }
    return true;
}

} // namespace platform::syncsettings
