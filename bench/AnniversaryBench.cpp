// What a two-way anniversary synchronisation costs the PC: half of the records
// are new on the simulated handheld and half new on the desktop, so every one
// crosses the link once. The handheld's replies are paced at 57,600 baud, as
// from the cradle, and it keeps no transcript.
//
// Reported: the PC's CPU time per record (the user-interface thread's:
// commands, codec and database) and as a share of that record's time on the
// wire (all bytes both ways, 10 bits a byte); the process's peak memory growth
// during the routine (high-water mark reset just before it), with the part the
// simulator's thread adds to its own store (the records written to it) shown
// apart. The cost per record should stay flat as the count doubles.

#include "bench/BenchSupport.h"
#include "bench/PacedHandheld.h"
#include "bench/TemplateDatabases.h"
#include "data/InstalledData.h"
#include "platform/db/Database.h"
#include "platform/db/Transaction.h"
#include "platform/files/Files.h"
#include "platform/settings/Settings.h"
#include "sim/SimHandheld.h"
#include "sync/conduits/Anniversary.h"
#include "sync/profiles/SyncMarks.h"
#include "sync/link/ComPort.h"
#include "sync/link/PdaProtocol.h"
#include "sync/link/PdaText.h"
#include "sync/link/ReceiveWaits.h"
#include "sync/session/ui/SessionDlg.h"
#include "sync/session/SessionState.h"

#include <QApplication>
#include <QDateTime>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <string>

namespace {

constexpr int kPort = 9;
constexpr char kDatabase[] = "Anniversaries Database";
const QDateTime kWhen(QDate(2026, 6, 1), QTime(12, 0, 0));

sim::Bytes simBytes(const QByteArray& bytes) {
    return sim::Bytes(bytes.begin(), bytes.end());
}

sim::SimRecord handheldRecord(std::uint32_t id) {
    sim::SimRecord r;
    r.id = id;
    r.date = PackPdaDateTime(OleDateToPdaDateTime(kWhen));
    const QString text = QStringLiteral("Birthday of person %1").arg(id);
    const QByteArray fields[] = {
        QByteArray(1, 1), TextToPda(text),    TextToPda(u"03/05/2024"), TextToPda(u"2024/03/04"),
        QByteArray(1, 1), TextToPda(u"1980"), TextToPda(u"3"),          TextToPda(u"5"),
        TextToPda(u"0"),  TextToPda(u"2"),    QByteArray(1, 0),         QByteArray("\xC4\x07", 2)};
    for (const QByteArray& f : fields)
        r.fields.push_back(simBytes(f));
    return r;
}

// The simulated handheld, the port on it, and a user's databases from the
// templates; refilled before each run.
class Setup {
public:
    Setup() {
        platform::settings::setRootFolder(m_settings.path());
        m_ok = bench::connectPacedHandheld(m_handheld, m_port, kPort);
        g_nStation = 1;
        g_nSessionDirection = 0;
    }
    ~Setup() {
        bench::closeTemplateDatabases();
        m_port.Close();
        g_pComPort = nullptr;
        m_handheld.stop();
        platform::settings::setRootFolder(QString());
    }
    bool ok() const { return m_ok; }

    // `count` records, half on each side, none known to the other.
    bool fill(int count) {
        bench::closeTemplateDatabases();
        m_folder = std::make_unique<QTemporaryDir>();
        if (!bench::openTemplateDatabases(m_folder->path()))
            return false;
        const int onPc = count / 2;
        {
            platform::db::Transaction transaction(*g_pCurrentDb);
            for (int i = 0; i < onPc; ++i) {
                g_pCurrentDb->execute(
                    QStringLiteral("insert into Anniversary (RecordID, ModifyDate, Category, "
                                   "Content, AnniDate, AlarmDate, AnniYear, AnniMonth, AnniDay, "
                                   "InputYear) values (?, ?, 1, ?, ?, ?, 1990, 7, 8, 1990)"),
                    {0x7FFFFFFE - i, kWhen, QStringLiteral("Desktop anniversary %1").arg(i),
                     QDateTime(QDate(1990, 7, 8), QTime(0, 0)),
                     QDateTime(QDate(2026, 7, 7), QTime(0, 0))});
            }
            transaction.commit();
        }
        g_pAppDb->execute(QStringLiteral("update ApplicationDB set NewPC = ? where DatabaseName "
                                         "= 'Anniversary'"),
                          {0x7FFFFFFE - onPc});
        m_handheld.clearDatabases();
        sim::SimDatabase database;
        database.name = kDatabase;
        for (int i = 0; i < count - onPc; ++i)
            database.records.push_back(handheldRecord(1001 + static_cast<std::uint32_t>(i)));
        m_handheld.addDatabase(database);
        m_handheld.clearTranscript();
        g_bSessionAlive = 1;
        g_bStopRequested = 0;
        g_bShowConnectionLoss = 0;
        return true;
    }

    sim::SimHandheld::ByteCounts wireBytes() const { return m_handheld.byteCounts(); }
    std::size_t handheldMemory() const { return m_handheld.memoryUsed(); }

    std::size_t handheldCount() const {
        const auto db = m_handheld.database(kDatabase);
        return db ? db->records.size() : 0;
    }

private:
    QTemporaryDir m_settings;
    std::unique_ptr<QTemporaryDir> m_folder;
    sim::SimHandheld m_handheld;
    CComPort m_port;
    bool m_ok = false;
};

void BM_AnniversaryTwoWay(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Setup setup;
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
        const double rssBefore = bench::resetPeakKiB();
        state.ResumeTiming();
        const double start = bench::threadCpuSeconds();
        if (SyncAnniversaryTwoWay(dialog) != 0 ||
            setup.handheldCount() != static_cast<std::size_t>(count)) {
            state.SkipWithError("synchronisation failed");
            return;
        }
        cpu += bench::threadCpuSeconds() - start;
        growthKiB = std::max(growthKiB, bench::statusKiB("VmHWM") - rssBefore);
        simKiB = (static_cast<double>(setup.handheldMemory()) - simBefore) / 1024.0;
        const auto bytes = setup.wireBytes();
        wire += bench::wireSeconds(static_cast<double>(bytes.fromPc + bytes.toPc),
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

BENCHMARK(BM_AnniversaryTwoWay)
    ->Arg(1000)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
