#pragma once
// A user's four databases copied from the built templates into a folder, and
// opened as the session opens them (g_pAppDb, g_pCurrentDb, g_pArchiveDb,
// g_pRecycleDb).

#include "data/InstalledData.h"
#include "platform/db/Database.h"
#include "platform/files/Files.h"
#include "sync/session/SessionState.h"

#include <QString>
#include <memory>

namespace bench {

inline void closeTemplateDatabases() {
    g_pAppDb.reset();
    g_pCurrentDb.reset();
    g_pArchiveDb.reset();
    g_pRecycleDb.reset();
}

// `folder` ends without a separator. False when a template is missing.
inline bool openTemplateDatabases(const QString& folder) {
    closeTemplateDatabases();
    const QString data = kavri::installedDataFolder() + QLatin1Char('/');
    const struct {
        const char* from;
        const char* to;
        std::unique_ptr<platform::db::Database>* db;
    } copies[] = {{"AppDB.def", "AppDB.mdb", &g_pAppDb},
                  {"db.def", "Current.mdb", &g_pCurrentDb},
                  {"db.emp", "Archive.mdb", &g_pArchiveDb},
                  {"db.emp", "Recycle.mdb", &g_pRecycleDb}};
    for (const auto& copy : copies) {
        const QString path = folder + QLatin1Char('/') + QString::fromLatin1(copy.to);
        if (!platform::files::copyFile(data + QString::fromLatin1(copy.from), path))
            return false;
        *copy.db = std::make_unique<platform::db::Database>(platform::db::openDatabase(path));
    }
    return true;
}

} // namespace bench
