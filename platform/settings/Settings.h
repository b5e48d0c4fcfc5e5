#pragma once
// Stand-in for the registry and WIN.INI: text values under key paths, stored as
// INI files under $XDG_CONFIG_HOME/kavri/. Every read goes to the file, so a
// value written by another program is seen at once; every write replaces the
// file atomically.

#include <QString>
#include <QStringList>
#include <optional>

namespace platform::settings {

enum class Hive { CurrentUser, LocalMachine };

// The suite's shared key, the older key that some tools still read first, and
// the machine-wide key naming the connect and disconnect programs.
inline const QString kSharedKey =
    QStringLiteral("Software\\VB and VBA Program Settings\\QENTU PDA\\KavriX");
inline const QString kOlderKey =
    QStringLiteral("Software\\VB and VBA Program Settings\\QENTU PDA\\Kavri");
inline const QString kMachineKey = QStringLiteral("SOFTWARE\\QENTU");

// Where the serial port names "COM1".."COMn" map to device paths: a value named
// after the port under this key; missing means /dev/ttyS(n-1).
inline const QString kPortMapKey = QStringLiteral("Software\\Kavri\\SerialDevices");

// The user's configuration folder: $XDG_CONFIG_HOME, or ~/.config when it is
// unset or not an absolute path (a relative one is invalid).
QString configHome();
// The registry stand-in's file root: configHome()/kavri unless redirected.
QString rootFolder();
// Tests point the store at a folder of their own; an empty path restores the default.
void setRootFolder(const QString& folder);

// The file that holds a hive's keys, for messages that name it.
QString hivePath(Hive hive);
// Why a hive cannot be read, in plain words ("no such file", "cannot be
// read"); empty when it can.
QString hiveProblem(Hive hive);

bool keyExists(Hive hive, const QString& keyPath);
// Creates the key (and its parents); true when it exists afterwards.
bool createKey(Hive hive, const QString& keyPath);

// nullopt when the key or value does not exist; an empty text is a value.
std::optional<QString> readValue(Hive hive, const QString& keyPath, const QString& name);

// Why the hive's file cannot be trusted, as a sentence that names the file:
// "The settings file <path> cannot be read: <reason>." or "The settings file
// <path> is damaged: line <n> ...". Empty when the file reads whole, and when
// there is none yet (a store not made yet holds no values, which is no fault).
QString hiveFault(Hive hive);

// A value with the reason it is missing: `fault` is hiveFault() when the
// value is missing from a file that cannot be read or is damaged; empty when
// the value was read, or when a whole file simply lacks it.
struct ValueRead {
    std::optional<QString> value;
    QString fault;
};
ValueRead readValueChecked(Hive hive, const QString& keyPath, const QString& name);
// The stored size of a text value as the registry reports it: bytes of the
// value in the platform's 8-bit form plus the terminating zero. nullopt when missing.
std::optional<int> storedSize(Hive hive, const QString& keyPath, const QString& name);
// Writes (creating the key when needed); false when the store cannot be written.
bool writeValue(Hive hive, const QString& keyPath, const QString& name, const QString& value);
// True when the value was there and is gone; false when there was none or the
// store cannot be written.
bool removeValue(Hive hive, const QString& keyPath, const QString& name);
QStringList valueNames(Hive hive, const QString& keyPath);

// The program folder as every program of the suite finds it: the shared
// key's AppPath when it names a folder, else the current folder.
QString programFolder();

// WIN.INI sections (the launch bar keeps its position there).
std::optional<QString> readProfileString(const QString& section, const QString& key);
bool writeProfileString(const QString& section, const QString& key, const QString& value);

} // namespace platform::settings
