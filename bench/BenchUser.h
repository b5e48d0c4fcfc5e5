#pragma once
// What the conduit benches share: a user's four databases copied from the
// built templates into a folder and opened as the session opens them
// (g_pAppDb, g_pCurrentDb, g_pArchiveDb, g_pRecycleDb), the paced simulated
// handheld with the PC's port on it, and the figures per record.

#include "bench/BenchSupport.h"
#include "bench/PacedHandheld.h"
#include "data/InstalledData.h"
#include "platform/db/Database.h"
#include "platform/files/Files.h"
#include "sim/SimHandheld.h"
#include "sync/link/ComPort.h"
#include "sync/session/SessionState.h"

#include <QString>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>
#include <string>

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

// The simulated handheld, the port on it, and a user's databases from the
// templates in a fresh folder for each run.
class PacedUser {
public:
    explicit PacedUser(int portNumber) {
        platform::settings::setRootFolder(m_settings.path());
        m_ok = connectPacedHandheld(m_handheld, m_port, portNumber);
        g_nStation = 1;
        g_nSessionDirection = 0;
    }
    ~PacedUser() {
        closeTemplateDatabases();
        m_port.Close();
        g_pComPort = nullptr;
        m_handheld.stop();
        platform::settings::setRootFolder(QString());
    }
    PacedUser(const PacedUser&) = delete;
    PacedUser& operator=(const PacedUser&) = delete;

    bool ok() const { return m_ok; }
    sim::SimHandheld::ByteCounts wireBytes() const { return m_handheld.byteCounts(); }
    std::size_t handheldMemory() const { return m_handheld.memoryUsed(); }
    std::size_t handheldCount(const std::string& database) const {
        const auto db = m_handheld.database(database);
        return db ? db->records.size() : 0;
    }

protected:
    // The databases from the templates in a new folder; false when a template
    // is missing.
    bool freshDatabases() {
        closeTemplateDatabases();
        m_folder = std::make_unique<QTemporaryDir>();
        return openTemplateDatabases(m_folder->path());
    }
    // `database` replaces whatever the handheld held; the session is alive.
    void startWith(sim::SimDatabase database) {
        m_handheld.clearDatabases();
        m_handheld.addDatabase(std::move(database));
        m_handheld.clearTranscript();
        g_bSessionAlive = 1;
        g_bStopRequested = 0;
        g_bShowConnectionLoss = 0;
    }

    std::unique_ptr<QTemporaryDir> m_folder;
    sim::SimHandheld m_handheld;

private:
    QTemporaryDir m_settings;
    CComPort m_port;
    bool m_ok = false;
};

// The counters of a routine run `records` times over `count` records: the
// PC's CPU per record, its wire time, and the one as a share of the other.
inline void reportPerRecord(benchmark::State& state, int count, double cpuSeconds,
                            double wireSeconds, std::int64_t records) {
    const double perRecord = records > 0 ? cpuSeconds / static_cast<double>(records) : 0.0;
    const double wirePerRecord = records > 0 ? wireSeconds / static_cast<double>(records) : 0.0;
    state.counters["records"] = static_cast<double>(count);
    state.counters["pc_cpu_us_per_record"] = perRecord * 1e6;
    state.counters["wire_us_per_record"] = wirePerRecord * 1e6;
    state.counters["pc_cpu_pct_of_wire"] = wirePerRecord > 0 ? 100 * perRecord / wirePerRecord : 0;
}

} // namespace bench
