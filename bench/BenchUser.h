#pragma once
// What the conduit benches share: a user's four databases copied from the
// built templates into a folder and opened as the session opens them
// (g_pAppDb, g_pCurrentDb, g_pArchiveDb, g_pRecycleDb), the paced simulated
// handheld in a child process with the PC's port on it, and the figures per
// record.

#include "bench/BenchSupport.h"
#include "bench/PacedHandheld.h"
#include "data/InstalledData.h"
#include "platform/db/Database.h"
#include "platform/files/Files.h"
#include "sim/SimHandheld.h"
#include "sync/host/SessionState.h"
#include "sync/link/ComPort.h"

#include <QString>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// The simulated handheld (a child process), the port on it, and a user's
// databases from the templates in a fresh folder for each run.
class PacedUser {
public:
    explicit PacedUser(int portNumber, std::optional<int> pace = sim::SimHandheld::kDefaultBaudRate)
        : m_portNumber(portNumber) {
        m_options.pace = pace;
        platform::settings::setRootFolder(m_settings.path());
        g_nStation = 1;
        g_nSessionDirection = 0;
    }
    ~PacedUser() {
        closeTemplateDatabases();
        m_port.Close();
        g_pComPort = nullptr;
        platform::settings::setRootFolder(QString());
    }
    PacedUser(const PacedUser&) = delete;
    PacedUser& operator=(const PacedUser&) = delete;

    bool ok() const { return m_settings.isValid(); }
    // Ends the run: the port is closed and the handheld stopped; what it
    // served, or nullopt when it did not stop well.
    std::optional<ChildHandheld::Served> finish() {
        m_port.Close();
        g_pComPort = nullptr;
        return m_handheld.stop();
    }

protected:
    // The databases from the templates in a new folder; false when a template
    // is missing.
    bool freshDatabases() {
        closeTemplateDatabases();
        m_folder = std::make_unique<QTemporaryDir>();
        return openTemplateDatabases(m_folder->path());
    }
    // A handheld holding only `database` and the port on it; the session is
    // alive. False when either does not start.
    bool startWith(sim::SimDatabase database) {
        std::vector<sim::SimDatabase> databases;
        databases.push_back(std::move(database));
        return startWith(databases);
    }
    // The same with several databases.
    bool startWith(const std::vector<sim::SimDatabase>& databases) {
        std::string error;
        if (!m_handheld.start(databases, m_options, &error) ||
            !openPortOn(m_handheld, m_port, m_portNumber))
            return false;
        g_bSessionAlive = 1;
        g_bStopRequested = 0;
        g_bShowConnectionLoss = 0;
        return true;
    }

    std::unique_ptr<QTemporaryDir> m_folder;

private:
    QTemporaryDir m_settings;
    ChildHandheld m_handheld;
    ChildHandheld::Options m_options;
    CComPort m_port;
    int m_portNumber;
};

// The counters of a routine run over `records` records in all (`count` a
// run): the PC's CPU per record (the process's, and the user-interface
// thread's apart), its wire time, and the one as a share of the other.
inline void reportPerRecord(benchmark::State& state, int count, const CpuSpan& cpu,
                            double wireSeconds, std::int64_t records) {
    const double n = static_cast<double>(records);
    const double perRecord = records > 0 ? cpu.process / n : 0.0;
    const double wirePerRecord = records > 0 ? wireSeconds / n : 0.0;
    state.counters["records"] = static_cast<double>(count);
    state.counters["pc_cpu_us_per_record"] = perRecord * 1e6;
    state.counters["ui_thread_cpu_us_per_record"] = records > 0 ? cpu.thread / n * 1e6 : 0.0;
    state.counters["wire_us_per_record"] = wirePerRecord * 1e6;
    state.counters["pc_cpu_pct_of_wire"] = wirePerRecord > 0 ? 100 * perRecord / wirePerRecord : 0;
}

} // namespace bench
