#pragma once
// Stand-in for the outside configuration library: the dialog in which a user
// chooses, for each handheld database, whether and in which direction it is
// synchronised, and the serial port and rate of the cradle. The rules live in
// SyncSettingsEditor, which works without a window; the dialog only shows it.

#include "platform/instance/UserFolderGate.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <vector>

namespace platform::syncsettings {

// A database's sync option as the session reads it: 0 skip, 1 the desktop
// overrides the handheld, 2 the handheld overrides the desktop, any other
// value both ways.
enum class SyncChoice { Skip = 0, DesktopOverrides = 1, HandheldOverrides = 2, BothWays = 3 };

SyncChoice choiceForOption(const QVariant& storedOption);
QString choiceLabel(SyncChoice choice);

// The rates the cradle speaks and the ports the suite offers.
const QList<int>& baudRates();
inline constexpr int kFirstPort = 1;
inline constexpr int kLastPort = 4;
inline constexpr int kDefaultPort = 2;
inline constexpr int kDefaultBaudRate = 57600;

struct DatabaseRow {
    QString name;         // DatabaseName as stored
    QVariant storedValue; // SyncOption as read, kept when the choice is not changed
    SyncChoice loaded = SyncChoice::BothWays;
    SyncChoice choice = SyncChoice::BothWays;
    bool changed() const { return choice != loaded; }
};

class SyncSettingsEditor {
public:
    // The name the editor's hold of the user's folder gives the others.
    static inline const QString kProgramName = QStringLiteral("Synchronization Settings");

    // Reads the user's bookkeeping rows from <programFolder>/<userFolder>AppDB.mdb
    // and the port settings from the shared key. A user without that database
    // still gets the port settings (hasDatabase() false); false with *error
    // only when the database is there but cannot be read, the user folder is
    // not a folder below the program folder, or the gate refuses the folder
    // (a restore under way).
    //
    // The user's folder is entered through the gate and held for as long as
    // the editor lives, so no restore replaces it under the choices shown;
    // the hold says the editor stands aside until OK writes.
    bool load(const QString& userName, const QString& programFolder, const QString& userFolder,
              QString* error);

    QString userName() const { return m_userName; }
    bool hasDatabase() const { return !m_appDbPath.isEmpty(); }
    QString appDbPath() const { return m_appDbPath; }

    const std::vector<DatabaseRow>& rows() const { return m_rows; }
    bool setChoice(int row, SyncChoice choice);

    int port() const { return m_port; }
    // The ports the dialog offers: COM1 to COM4, and the stored port when it
    // is another one.
    QList<int> portChoices() const;
    bool setPort(int port);
    int baudRate() const { return m_baudRate; }
    bool setBaudRate(int rate);

    // Writes the changed rows in one transaction, with the names and values as
    // bound parameters, then the port and rate where they differ from what is
    // stored (a value Pivane cannot use counts as differing). On a database
    // error nothing is written at all; when only the port settings cannot be
    // stored the rows stay saved. While a session of the user runs nothing is
    // written: it reads each database's choice as it reaches it, and would
    // follow the old choices for some and the new ones for the others.
    // *error says what failed.
    bool save(QString* error);

private:
    platform::instance::UserFolderGate m_gate{kProgramName, platform::instance::HoldUse::Aside};
    QString m_userName;
    QString m_appDbPath;
    std::vector<DatabaseRow> m_rows;
    int m_port = kDefaultPort;
    int m_baudRate = kDefaultBaudRate;
    // As stored and usable; 0 for a value that is missing or that Pivane
    // cannot use.
    int m_storedPort = 0;
    int m_storedRate = 0;
};

// The library's one entry: shows the settings of the user whose folder is
// `userFolder` (relative to `programFolder`, ending in a backslash). Returns 1
// when closed with OK, 2 when cancelled or when the user's database could not
// be read (the library has told the user why), 0 only when no dialog can be
// shown at all (no GUI application). The texts are passed by address as the
// callers always have; none of them is changed.
int ShowPivaneManager(QString& userName, QString& programFolder, QString& userFolder);

} // namespace platform::syncsettings
