#pragma once
// What every fixture that builds a program folder needs: the folder the build
// generated the template databases into, and a statement run on a database
// file through a connection of its own.

#include "data/InstalledData.h"
#include "platform/db/Database.h"

#include <QString>
#include <QVariantList>

namespace kavritest {

// KAVRI_TEST_DATA as ctest sets it, else where the suite installs its data.
inline QString templateFolder() {
    const QString fromTest = qEnvironmentVariable("KAVRI_TEST_DATA");
    return fromTest.isEmpty() ? kavri::installedDataFolder() : fromTest;
}

inline QString templateFile(const char* name) {
    return templateFolder() + QLatin1Char('/') + QString::fromLatin1(name);
}

inline void execOn(const QString& path, const QString& sql, const QVariantList& params = {}) {
    platform::db::Database db = platform::db::openDatabase(path);
    db.execute(sql, params);
}

} // namespace kavritest
