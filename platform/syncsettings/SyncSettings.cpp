/*
 * Edits one user's synchronization options together with the shared serial port and baud rate.
 * load() takes the port and rate from the settings store and the rows from the user's database,
 * entering the folder gate that save() later needs. The setters change memory only. save() writes
 * changed rows in one transaction, then the port and rate if they differ from what is stored, and
 * finally records the new values as stored. A load() starts from a clean state, so one editor can
 * serve several users in turn.
 */
#include "SyncSettings.h"

#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/files/Files.h"
#include "platform/instance/FolderWrite.h"
#include "platform/serial/PortNames.h"
#include "platform/settings/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace platform::syncsettings {

namespace {

namespace settings = platform::settings;

const QString kSerialPortValue = QStringLiteral("SerialPort");
const QString kComSettingValue = QStringLiteral("ComSetting");
const QString kAppDbName = QStringLiteral("AppDB.mdb");

// The port and rate as Pivane reads them ("COM5" is port 5, whichever
// device the port is mapped to; "57600,n,8,1" is 57600); nullopt for a value
// Pivane cannot use, in whose place it takes the default or asks.
std::optional<int> portFromSetting(const std::optional<QString>& value) {
    // Only the lower bound is checked. A port above kLastPort is accepted here, and portChoices()
    // then adds it to the list.
    const int port = value ? platform::serial::portNumberOf(*value) : 0;
    return port >= kFirstPort ? std::optional<int>(port) : std::nullopt;
}

std::optional<int> rateFromSetting(const std::optional<QString>& value) {
    // The number has to be one of the listed rates exactly: "57600,n,8,1" passes, while "14400"
    // counts as unusable.
    const int rate = value ? platform::serial::leadingNumber(*value) : 0;
    return baudRates().contains(rate) ? std::optional<int>(rate) : std::nullopt;
}

} // namespace

SyncChoice choiceForOption(const QVariant& storedOption) {
    // A row whose option was never written counts as the handheld overriding
    // the desktop, as a missing row does.
    if (!storedOption.isValid() || storedOption.isNull()) {
        return SyncChoice::HandheldOverrides;
    }
    bool ok = false;
    // Read as 64 bits so that a huge number is not cut down to a valid option: 4294967296 would
    // become 0, Skip, in 32 bits.
    const qlonglong option = storedOption.toLongLong(&ok);
    // Text that is no number is treated like an unknown number.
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
    // Any other number lands here, for example 3 or -1.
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

// The list is the single source for what load() accepts and what setBaudRate() allows. The
// reference stays valid while the program runs.
const QList<int>& baudRates() {
    static const QList<int> rates{9600, 19200, 28800, 38400, 57600};
    return rates;
}

bool SyncSettingsEditor::load(const QString& userName, const QString& programFolder,
                              const QString& userFolder, QString* error) {
    // Everything from an earlier load is dropped first, including the hold on that user's folder.
    // After a failure no rows or database path of the previous user remain.
    m_userName = userName;
    m_appDbPath.clear();
    m_rows.clear();
    m_gate.leave();
    const std::optional<int> port = portFromSetting(
        settings::readValue(settings::Hive::CurrentUser, settings::kSharedKey, kSerialPortValue));
    const std::optional<int> rate = rateFromSetting(
        settings::readValue(settings::Hive::CurrentUser, settings::kSharedKey, kComSettingValue));
    // What is stored and usable is shown as it is and kept unless changed;
    // in place of anything else the default is shown, and stored with OK.
    m_storedPort = port.value_or(0);
    // 0 marks that nothing usable is stored. The default then differs from it, which is what makes
    // save() write the default.
    m_storedRate = rate.value_or(0);
    m_port = port.value_or(kDefaultPort);
    m_baudRate = rate.value_or(kDefaultBaudRate);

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
    // The folder the database lies in, when there is one: a user who has not
    // synchronised yet has nothing there for the editor to write.
    const QString folder = QFileInfo(*path).absolutePath();
    // A successful enter() is kept after this method returns, because save() asks the same gate
    // for permission to write.
    if (platform::files::isFolder(folder) && !m_gate.enter(base, folder)) {
        if (error) {
            *error = QStringLiteral("Cannot open the synchronization settings of %1. %2")
                         .arg(userName, m_gate.refusal());
        }
        return false;
    }
    // A missing database is a success with no rows. The gate is not needed then, as save() will
    // write only the port and rate.
    if (!platform::files::isFile(*path)) {
        m_gate.leave();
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
            // Both start out equal; setChoice() moves choice alone, and loaded remembers where it
            // began.
            row.loaded = row.choice = choiceForOption(row.storedValue);
            m_rows.push_back(row);
            rs.moveNext();
        }
    } catch (const platform::db::DbError& e) {
        // Rows read before the error are discarded, so a partial list is never shown or saved.
        m_rows.clear();
        m_gate.leave();
        if (error) {
            *error = QStringLiteral("Cannot read the synchronization settings in %1: %2")
                         .arg(*path, e.message());
        }
        return false;
    }
    // Set last, so the path is filled in only when all rows were read.
    m_appDbPath = *path;
    return true;
}

bool SyncSettingsEditor::setChoice(int row, SyncChoice choice) {
    // The range is checked while the index is still signed; a negative one cast to size_t would
    // become a huge index.
    if (row < 0 || row >= static_cast<int>(m_rows.size())) {
        return false;
    }
    m_rows[static_cast<size_t>(row)].choice = choice;
    return true;
}

QList<int> SyncSettingsEditor::portChoices() const {
    QList<int> ports;
    for (int port = kFirstPort; port <= kLastPort; ++port) {
        ports << port;
    }
    // A port beyond the usual ones (a USB adapter mapped to COM5) stays a choice.
    if (m_storedPort > kLastPort) {
        ports << m_storedPort;
    }
    return ports;
}

// A refused port leaves the current one unchanged, as a refused rate does in setBaudRate().
bool SyncSettingsEditor::setPort(int port) {
    if (!portChoices().contains(port)) {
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
    // With no changed row, neither the gate nor the database is touched, so the port and rate can
    // be saved for a user who has no database.
    if (anyChanged) {
        // Lives to the end of this block, and so spans opening the database, the updates and the
        // commit.
        const platform::instance::FolderWrite write(m_gate);
        if (!write.allowed()) {
            if (error) {
                *error = QStringLiteral("Cannot save the synchronization settings now. %1")
                             .arg(write.refusal());
            }
            return false;
        }
        try {
            platform::db::Database db = platform::db::openDatabase(m_appDbPath);
            // One transaction for all rows: either every changed option is stored or none is.
            db.beginTrans();
            try {
                for (const DatabaseRow& row : m_rows) {
                    if (row.changed()) {
                        // Values are bound, so a quote in a database name does no harm. Rows are
                        // matched by name, so those sharing a name all get the same option.
                        db.execute(QStringLiteral("update ApplicationDB set SyncOption = ? "
                                                  "where DatabaseName = ?"),
                                   {static_cast<int>(row.choice), row.name});
                    }
                }
                db.commitTrans();
            } catch (...) {
                // Catches everything so that the transaction is undone for any exception. Only a
                // DbError is turned into a message below; others go on to the caller.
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
    // Only what differs from what is stored: an untouched "57600,n,8,1" or a
    // port the list does not offer stays as it was.
    bool portSaved = true;
    // The rows are committed by now. If a settings write fails, they still count as changed, and
    // the next save() writes the same options again.
    if (m_port != m_storedPort) {
        portSaved = settings::writeValue(settings::Hive::CurrentUser, settings::kSharedKey,
                                         kSerialPortValue, QStringLiteral("COM%1").arg(m_port));
    }
    // Skipped when the port could not be written, so portSaved stands for both writes.
    if (portSaved && m_baudRate != m_storedRate) {
        // Stores the bare number, such as "57600". Reading it back takes the leading number, so
        // the shorter form works as well as the longer one.
        portSaved = settings::writeValue(settings::Hive::CurrentUser, settings::kSharedKey,
                                         kComSettingValue, QString::number(m_baudRate));
    }
    if (!portSaved) {
        if (error) {
            *error = QStringLiteral("Cannot save the serial port settings in %1.")
                         .arg(settings::rootFolder());
        }
        return false;
    }
    // Reached only when every write succeeded. From here the current values are the stored ones,
    // and a second save() without edits writes nothing.
    for (DatabaseRow& row : m_rows) {
        if (row.changed()) {
            row.storedValue = static_cast<int>(row.choice);
            row.loaded = row.choice;
        }
    }
    m_storedPort = m_port;
    m_storedRate = m_baudRate;
    return true;
}

} // namespace platform::syncsettings
