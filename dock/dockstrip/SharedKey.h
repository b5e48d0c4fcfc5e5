#pragma once
// The launch bar's side of the suite's shared settings key: the values every
// program reads, filled with their defaults at each start, the current user
// and program folder saved at each start, and the switch that makes the bar
// start and stop Pivane.

#include <QString>
#include <QStringList>
#include <vector>

namespace dockstrip {

class LogonEntry;

class SharedKey {
public:
    struct Value {
        QString name;
        QString defaultText;
    };

    // The values in the order they are written; `AppPath` defaults to the
    // program folder.
    static std::vector<Value> defaults(const QString& programFolder);

    struct Filled {
        bool keyCreated = false; // the key was missing and is there now
        QStringList values;      // names of the values that got their default
        bool logonEntryWritten = false;
    };

    // Gives every missing value its default (not only when the whole key is
    // missing, so a key that lost one value gets it back) and, when the key
    // itself was missing, registers Pivane to start at logon. Values already
    // there stay as they are. Failures are not reported: a value that cannot
    // be written stays missing and its readers take their own defaults.
    static Filled fillMissing(const QString& programFolder, const LogonEntry& logon);

    // The current user; empty when the key or value is missing.
    static QString readLastUser();
    // `LastUser`, then `AppPath`; false when either cannot be written.
    static bool saveUserAndFolder(const QString& user, const QString& programFolder);
    // True exactly when `SyncManager` reads "1".
    static bool syncManagerOn();
};

} // namespace dockstrip
