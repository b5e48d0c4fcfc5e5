// A two-way conduit routine against the simulated handheld, paced at 57,600
// baud as from the cradle and without a transcript, with a user's databases
// made from the templates. Half of the records are new on the handheld and
// half new on the desktop, so every one crosses the link once.
//
// The handheld runs as a child process (bench/PacedHandheld.h), so the bench
// process is the PC's side alone. Reported: the PC's CPU time per record (the
// process's, all its threads; the user-interface thread's, which runs the
// commands, codec and database, apart) and as a share of that record's time
// on the wire (all bytes both ways, 10 bits a byte); the process's peak
// memory growth during the routine (the kernel's high-water mark VmHWM, set
// back just before it, less the resident size VmRSS then).

#include "bench/BenchSupport.h"
#include "bench/BenchUser.h"
#include "platform/db/Database.h"
#include "platform/db/Transaction.h"
#include "sim/SimHandheld.h"
#include "sync/host/SessionState.h"
#include "sync/link/ComPort.h"
#include "sync/link/PdaProtocol.h"
#include "sync/link/ReceiveWaits.h"
#include "sync/session/ui/SessionDlg.h"

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace bench {

// What one conduit's bench fills: its handheld database and table, a
// desktop row made on the PC (the i-th, id 0x7FFFFFFE - i; false when it
// could not be made) and a handheld record (id from 1001 on).
struct TwoWayConduit {
    const char* database;
    const char* table;
    std::function<bool(platform::db::Database& current, qint32 id, int i)> addPcRow;
    std::function<sim::SimRecord(std::uint32_t id)> handheldRecord;
    int (*routine)(SessionHost&);
    // The folder of the user's files the conduit keeps beside its rows
    // ("Sketch", "Vox"): made, and the user's folder set, before the rows.
    const char* fileFolder = nullptr;
    // The handheld's reply pace; nullopt: unpaced, where a paced run would
    // take hours (the wire time is still that of the bytes at 57,600 baud).
    std::optional<int> pace = sim::SimHandheld::kDefaultBaudRate;
    // The routine is the handheld overriding the desktop: the handheld ends
    // with its own half, the desktop's half goes to Recycle.mdb.
    bool handheldOverrides = false;
    // Notes of dropped copies put into Current.mdb by hand (none Pivane
    // wrote), for ids no row holds: what every routine of the table reads
    // first.
    int handMadeNotes = 0;
};

// The simulated handheld, the port on it, and a user's databases from the
// templates; refilled before each run.
class TwoWaySetup : public PacedUser {
public:
    explicit TwoWaySetup(const TwoWayConduit& conduit)
        : PacedUser(kPort, conduit.pace), m_conduit(conduit) {}
    ~TwoWaySetup() {
        if (m_conduit.fileFolder)
            g_strUserFolder.clear();
    }

    // `count` records, half on each side, none known to the other; false
    // when the databases, files or handheld could not be made.
    bool fill(int count) {
        if (!freshDatabases())
            return false;
        if (m_conduit.fileFolder) {
            if (!QDir(m_folder->path()).mkpath(QString::fromLatin1(m_conduit.fileFolder)))
                return false;
            g_strUserFolder = m_folder->path() + QLatin1Char('/');
        }
        const int onPc = count / 2;
        {
            platform::db::Transaction transaction(*g_pCurrentDb);
            for (int i = 0; i < onPc; ++i)
                if (!m_conduit.addPcRow(*g_pCurrentDb, 0x7FFFFFFE - i, i))
                    return false;
            transaction.commit();
        }
        if (m_conduit.handMadeNotes > 0) {
            g_pCurrentDb->execute(
                QStringLiteral("create table DroppedCopies (TableName TEXT COLLATE NOCASE NOT "
                               "NULL, RecordID INTEGER NOT NULL, CopyIn TEXT COLLATE NOCASE NOT "
                               "NULL)"));
            platform::db::Transaction transaction(*g_pCurrentDb);
            for (int i = 0; i < m_conduit.handMadeNotes; ++i)
                g_pCurrentDb->execute(QStringLiteral("insert into DroppedCopies values (?, ?, ?)"),
                                      {QString::fromLatin1(m_conduit.table), 2000000 + i,
                                       i % 2 ? QStringLiteral("Archive.mdb")
                                             : QStringLiteral("Recycle.mdb")});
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
        return startWith(std::move(database));
    }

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
        state.SkipWithError("no settings folder");
        return;
    }
    CSessionDlg dialog;
    CpuSpan cpu;
    double wire = 0;
    double growthKiB = 0;
    std::int64_t records = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!setup.fill(count)) {
            state.SkipWithError("templates, files or the simulated handheld not ready");
            return;
        }
        const double rssBefore = resetPeakKiB();
        state.ResumeTiming();
        const CpuClock clock;
        const int failed = conduit.routine(dialog);
        clock.addTo(cpu);
        growthKiB = std::max(growthKiB, statusKiB("VmHWM") - rssBefore);
        const auto served = setup.finish();
        const int endsWith = conduit.handheldOverrides ? count - count / 2 : count;
        if (failed != 0 || !served || served->records.count(conduit.database) == 0 ||
            served->records.at(conduit.database) != static_cast<std::size_t>(endsWith)) {
            state.SkipWithError("synchronisation failed");
            return;
        }
        wire += wireSeconds(static_cast<double>(served->bytes.fromPc + served->bytes.toPc),
                            sim::SimHandheld::kDefaultBaudRate);
        records += count;
    }
    reportPerRecord(state, count, cpu, wire, records);
    state.counters["peak_growth_mib"] = growthKiB / 1024.0;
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
