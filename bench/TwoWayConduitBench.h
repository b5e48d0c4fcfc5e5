#pragma once
// A two-way conduit routine against the simulated handheld, paced at 57,600
// baud as from the cradle and without a transcript, with a user's databases
// made from the templates. Half of the records are new on the handheld and
// half new on the desktop, so every one crosses the link once.
//
// Reported: the PC's CPU time per record (the user-interface thread's:
// commands, codec and database) and as a share of that record's time on the
// wire (all bytes both ways, 10 bits a byte); the process's peak memory growth
// during the routine (high-water mark reset just before it), with the part the
// simulator's thread adds to its own store (the records written to it) shown
// apart.

#include "bench/BenchSupport.h"
#include "bench/BenchUser.h"
#include "platform/db/Database.h"
#include "platform/db/Transaction.h"
#include "sim/SimHandheld.h"
#include "sync/link/ComPort.h"
#include "sync/link/PdaProtocol.h"
#include "sync/link/ReceiveWaits.h"
#include "sync/host/SessionState.h"
#include "sync/session/ui/SessionDlg.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <functional>
#include <memory>
#include <string>

namespace bench {

// What one conduit's bench fills: its handheld database and table, a
// desktop row made on the PC (the i-th, id 0x7FFFFFFE - i) and a handheld
// record (id from 1001 on).
struct TwoWayConduit {
    const char* database;
    const char* table;
    std::function<void(platform::db::Database& current, qint32 id, int i)> addPcRow;
    std::function<sim::SimRecord(std::uint32_t id)> handheldRecord;
    int (*routine)(SessionHost&);
};

// The simulated handheld, the port on it, and a user's databases from the
// templates; refilled before each run.
class TwoWaySetup : public PacedUser {
public:
    explicit TwoWaySetup(const TwoWayConduit& conduit) : PacedUser(kPort), m_conduit(conduit) {}

    // `count` records, half on each side, none known to the other.
    bool fill(int count) {
        if (!freshDatabases())
            return false;
        const int onPc = count / 2;
        {
            platform::db::Transaction transaction(*g_pCurrentDb);
            for (int i = 0; i < onPc; ++i)
                m_conduit.addPcRow(*g_pCurrentDb, 0x7FFFFFFE - i, i);
            transaction.commit();
        }
        g_pAppDb->execute(QStringLiteral("update ApplicationDB set NewPC = ? where DatabaseName "
                                         "= ?"),
                          {0x7FFFFFFE - onPc, QString::fromLatin1(m_conduit.table)});
        sim::SimDatabase database;
        database.name = m_conduit.database;
        for (int i = 0; i < count - onPc; ++i)
            database.records.push_back(
                m_conduit.handheldRecord(1001 + static_cast<std::uint32_t>(i)));
        startWith(std::move(database));
        return true;
    }

    std::size_t handheldCount() const { return PacedUser::handheldCount(m_conduit.database); }

private:
    static constexpr int kPort = 9;
    TwoWayConduit m_conduit;
};

// The benchmark body: state.range(0) records through the conduit's two-way
// routine, the counters above.
inline void RunTwoWay(benchmark::State& state, const TwoWayConduit& conduit) {
    const int count = static_cast<int>(state.range(0));
    TwoWaySetup setup(conduit);
    if (!setup.ok()) {
        state.SkipWithError("no link to the simulated handheld");
        return;
    }
    CSessionDlg dialog;
    double cpu = 0;
    double wire = 0;
    double growthKiB = 0;
    double simKiB = 0;
    std::int64_t records = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!setup.fill(count)) {
            state.SkipWithError("templates not found");
            return;
        }
        const double simBefore = static_cast<double>(setup.handheldMemory());
        const double rssBefore = resetPeakKiB();
        state.ResumeTiming();
        const double start = threadCpuSeconds();
        if (conduit.routine(dialog) != 0 ||
            setup.handheldCount() != static_cast<std::size_t>(count)) {
            state.SkipWithError("synchronisation failed");
            return;
        }
        cpu += threadCpuSeconds() - start;
        growthKiB = std::max(growthKiB, statusKiB("VmHWM") - rssBefore);
        simKiB = (static_cast<double>(setup.handheldMemory()) - simBefore) / 1024.0;
        const auto bytes = setup.wireBytes();
        wire += wireSeconds(static_cast<double>(bytes.fromPc + bytes.toPc),
                            sim::SimHandheld::kDefaultBaudRate);
        records += count;
    }
    const double perRecord = records > 0 ? cpu / static_cast<double>(records) : 0.0;
    const double wirePerRecord = records > 0 ? wire / static_cast<double>(records) : 0.0;
    state.counters["records"] = static_cast<double>(count);
    state.counters["pc_cpu_us_per_record"] = perRecord * 1e6;
    state.counters["wire_us_per_record"] = wirePerRecord * 1e6;
    state.counters["pc_cpu_pct_of_wire"] = wirePerRecord > 0 ? 100 * perRecord / wirePerRecord : 0;
    state.counters["peak_growth_mib"] = growthKiB / 1024.0;
    state.counters["sim_store_growth_mib"] = simKiB / 1024.0;
}

// main() of a bench that talks to the handheld: the offscreen application the
// session dialog needs.
#define KAVRI_BENCH_QT_MAIN                                                                        \
    int main(int argc, char** argv) {                                                              \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                        \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                               \
        QApplication app(argc, argv);                                                              \
        benchmark::Initialize(&argc, argv);                                                        \
        if (benchmark::ReportUnrecognizedArguments(argc, argv))                                    \
            return 1;                                                                              \
        benchmark::RunSpecifiedBenchmarks();                                                       \
        benchmark::Shutdown();                                                                     \
        return 0;                                                                                  \
    }

} // namespace bench
