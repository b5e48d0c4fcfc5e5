// What a two-way voice memo synchronisation costs the PC: 200 one-minute
// memos (240,000 bytes of sample each), half new on the simulated handheld and
// half new on the desktop, so each crosses the link once and each crossing
// reads or writes its sample file. The handheld replies as fast as the
// pseudo-terminal takes it (paced at the cradle's 57,600 baud the run would
// take over two hours); the wire time is what the bytes exchanged would take
// at that rate. It keeps no transcript.
//
// Reported: the PC's CPU time per memo against that memo's time on the wire,
// and the process's peak memory growth beside the growth of the simulated
// handheld's store (which lives in the same process): the routines must hold
// one sample at a time, not all of them.

#include "bench/BenchSupport.h"
#include "bench/BenchUser.h"
#include "platform/db/Transaction.h"
#include "sim/SimHandheld.h"
#include "sync/conduits/Voice.h"
#include "sync/link/ComPort.h"
#include "sync/link/PdaText.h"
#include "sync/profiles/VoiceRenumber.h"
#include "sync/host/SessionState.h"
#include "sync/session/ui/SessionDlg.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <string>

namespace {

constexpr int kPort = 9;
constexpr char kDatabase[] = "VoxMemoDatabase";
constexpr int kMinuteBytes = 60 * 4000;
const QDateTime kWhen(QDate(2026, 6, 1), QTime(12, 0, 0));

QByteArray minuteOfSound(int seed) {
    QByteArray bytes(kMinuteBytes, '\0');
    quint32 x = 2463534242u + static_cast<quint32>(seed);
    for (char& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<char>(x & 0xFF);
    }
    return bytes;
}

sim::SimRecord handheldMemo(std::uint32_t id) {
    sim::SimRecord r;
    r.id = id;
    r.date = PackPdaDateTime(OleDateToPdaDateTime(kWhen));
    const QByteArray date("\x7e\x06\x01\x0c\x00\x00", 6);
    for (const QByteArray& f : {date, minuteOfSound(static_cast<int>(id)), QByteArray(),
                                TextToPda(QStringLiteral("Handheld memo %1").arg(id))})
        r.fields.emplace_back(f.begin(), f.end());
    return r;
}

// A user's databases with a Vox folder and the handheld (unpaced: a minute of
// sound a memo would take hours at the line's speed), refilled before each run.
class Setup : public bench::PacedUser {
public:
    Setup() : PacedUser(kPort) { m_handheld.setReplyPacing(std::nullopt); }
    ~Setup() { g_strUserFolder.clear(); }

    // `count` memos, half on each side, none known to the other.
    bool fill(int count) {
        if (!freshDatabases() || !QDir(m_folder->path()).mkpath(QStringLiteral("Vox")))
            return false;
        g_strUserFolder = m_folder->path() + QLatin1Char('/');
        const int onPc = count / 2;
        {
            platform::db::Transaction transaction(*g_pCurrentDb);
            for (int i = 0; i < onPc; ++i) {
                const auto id = static_cast<quint32>(0x7FFFFFFE - i);
                if (!WriteVoiceSampleFile(id, minuteOfSound(i)))
                    return false;
                g_pCurrentDb->execute(
                    QStringLiteral("insert into Voice (RecordID, ModifyDate, Category, RecDate, "
                                   "Filename, Notes) values (?, ?, 0, ?, ?, ?)"),
                    {static_cast<qint32>(id), kWhen, kWhen, MakeVoiceFileName(id),
                     QStringLiteral("Desktop memo %1").arg(i)});
            }
            transaction.commit();
        }
        sim::SimDatabase database;
        database.name = kDatabase;
        for (int i = 0; i < count - onPc; ++i)
            database.records.push_back(handheldMemo(1001 + static_cast<std::uint32_t>(i)));
        startWith(std::move(database));
        return true;
    }

    std::size_t handheldCount() const { return PacedUser::handheldCount(kDatabase); }
};

void BM_VoiceTwoWay(benchmark::State& state) {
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
        if (SyncVoiceTwoWay(dialog) != 0 ||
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
    state.counters["pc_cpu_ms_per_memo"] = perRecord * 1e3;
    state.counters["wire_ms_per_memo"] = wirePerRecord * 1e3;
    state.counters["pc_cpu_pct_of_wire"] = wirePerRecord > 0 ? 100 * perRecord / wirePerRecord : 0;
    state.counters["peak_growth_mib"] = growthKiB / 1024.0;
    state.counters["sim_store_growth_mib"] = simKiB / 1024.0;
}

BENCHMARK(BM_VoiceTwoWay)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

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
