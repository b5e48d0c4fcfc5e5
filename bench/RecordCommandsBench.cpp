// What listing and reading a handheld database costs the PC: the record
// commands against the simulated handheld over a pseudo-terminal, with the
// real port, receive path and waits. The handheld's replies are paced at
// 57,600 baud and it keeps no transcript. The figures that matter are the
// PC's CPU time per record (the user-interface thread's, which runs the
// commands), as a share of the record's time on the wire, and the process's
// peak memory growth while it runs; the wall time is mostly the line.

#include "bench/BenchSupport.h"
#include "bench/PacedHandheld.h"
#include "platform/settings/Settings.h"
#include "sim/SimHandheld.h"
#include "sync/host/SessionState.h"
#include "sync/link/ComPort.h"
#include "sync/link/PdaProtocol.h"
#include "sync/link/PdaRecordCommands.h"
#include "sync/link/ReceiveWaits.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <string>

namespace {

constexpr int kPort = 9;
constexpr char kDatabase[] = "Phonebook Database";
constexpr quint32 kFirstId = 0x1000;

// A phone-book-like record: a few short texts, about 80 bytes of body.
sim::SimRecord record(std::uint32_t id) {
    sim::SimRecord r;
    r.id = id;
    r.date = 0x36DF0800;
    r.category = 1;
    const std::string name = "Person " + std::to_string(id);
    r.fields.push_back(sim::Bytes(name.begin(), name.end()));
    r.fields.back().push_back(0);
    for (const char* text : {"+44 20 7946 0000", "person@example.org", "12 High Street\rLondon"}) {
        const std::string s(text);
        r.fields.push_back(sim::Bytes(s.begin(), s.end()));
        r.fields.back().push_back(0);
    }
    return r;
}

// The simulated handheld with `count` records, the port open on it, a
// session running.
class Link {
public:
    explicit Link(int count) {
        platform::settings::setRootFolder(m_settings.path());
        sim::SimDatabase database;
        database.name = kDatabase;
        database.info = sim::Bytes(24, 0);
        for (int i = 0; i < count; ++i) {
            database.records.push_back(record(kFirstId + static_cast<std::uint32_t>(i)));
        }
        m_handheld.addDatabase(database);
        m_ok = bench::connectPacedHandheld(m_handheld, m_port, kPort);
        g_bSessionAlive = 1;
        g_bStopRequested = 0;
        g_bShowConnectionLoss = 0;
        m_ok = m_ok && PdaCmdBeginRead() == 0;
    }
    ~Link() {
        m_port.Close();
        g_pComPort = nullptr;
        m_handheld.stop();
        platform::settings::setRootFolder(QString());
    }
    bool ok() const { return m_ok; }
    void forget() { m_handheld.clearTranscript(); }
    void fallSilent() { m_handheld.fallSilentAfter(0); }
    double wireSeconds() const {
        const auto bytes = m_handheld.byteCounts();
        return bench::wireSeconds(static_cast<double>(bytes.fromPc + bytes.toPc),
                                  sim::SimHandheld::kDefaultBaudRate);
    }

private:
    QTemporaryDir m_settings;
    sim::SimHandheld m_handheld;
    CComPort m_port;
    bool m_ok = false;
};

bool openAndList(quint32* handle, std::vector<PdaRecordHeader>* list) {
    QByteArray info;
    int count = 0;
    return PdaCmdOpenDatabase(kDatabase, handle, &info) == 0 &&
           PdaCmdListRecords(*handle, &count, list) == 0 && count == static_cast<int>(list->size());
}

struct Totals {
    double cpu = 0;
    double wire = 0;
    double growthKiB = 0;
    std::int64_t records = 0;
};

void report(benchmark::State& state, const Totals& t) {
    const double records = static_cast<double>(t.records);
    const double perRecord = t.records > 0 ? t.cpu / records : 0.0;
    const double wirePerRecord = t.records > 0 ? t.wire / records : 0.0;
    state.counters["records"] = records;
    state.counters["pc_cpu_us_per_record"] = perRecord * 1e6;
    state.counters["wire_us_per_record"] = wirePerRecord * 1e6;
    state.counters["pc_cpu_pct_of_wire"] = wirePerRecord > 0 ? 100 * perRecord / wirePerRecord : 0;
    state.counters["peak_growth_mib"] = t.growthKiB / 1024.0;
}

void BM_ListRecords(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Link link(count);
    if (!link.ok()) {
        state.SkipWithError("no link to the simulated handheld");
        return;
    }
    Totals t;
    for (auto _ : state) {
        state.PauseTiming();
        link.forget();
        const double rssBefore = bench::resetPeakKiB();
        state.ResumeTiming();
        const double start = bench::threadCpuSeconds();
        quint32 handle = 0;
        std::vector<PdaRecordHeader> list;
        if (!openAndList(&handle, &list) || static_cast<int>(list.size()) != count) {
            state.SkipWithError("listing failed");
            return;
        }
        t.cpu += bench::threadCpuSeconds() - start;
        t.growthKiB = std::max(t.growthKiB, bench::statusKiB("VmHWM") - rssBefore);
        t.wire += link.wireSeconds();
        t.records += count;
    }
    report(state, t);
}

void BM_ListAndReadRecords(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Link link(count);
    if (!link.ok()) {
        state.SkipWithError("no link to the simulated handheld");
        return;
    }
    Totals t;
    for (auto _ : state) {
        state.PauseTiming();
        link.forget();
        const double rssBefore = bench::resetPeakKiB();
        state.ResumeTiming();
        const double start = bench::threadCpuSeconds();
        quint32 handle = 0;
        std::vector<PdaRecordHeader> list;
        if (!openAndList(&handle, &list)) {
            state.SkipWithError("listing failed");
            return;
        }
        PdaRecordHeader header;
        QByteArray body;
        for (const PdaRecordHeader& entry : list) {
            if (PdaCmdReadRecord(handle, entry.recordId, &header, &body) != 0 ||
                header.recordId != entry.recordId) {
                state.SkipWithError("read failed");
                return;
            }
        }
        benchmark::DoNotOptimize(body);
        t.cpu += bench::threadCpuSeconds() - start;
        t.growthKiB = std::max(t.growthKiB, bench::statusKiB("VmHWM") - rssBefore);
        t.wire += link.wireSeconds();
        t.records += count;
    }
    report(state, t);
}

// A reply that never comes: the whole reply wait (5 s) with the port open
// and watched. Reported: the PC thread's CPU as a share of the wait.
void BM_SilentReplyWait(benchmark::State& state) {
    Link link(0);
    if (!link.ok()) {
        state.SkipWithError("no link to the simulated handheld");
        return;
    }
    link.fallSilent();
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        g_bSessionAlive = 1;
        g_bStopRequested = 0;
        const auto started = std::chrono::steady_clock::now();
        const double start = bench::threadCpuSeconds();
        PdaCmdPing();
        cpu += bench::threadCpuSeconds() - start;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    state.counters["wait_s"] = wall;
    state.counters["cpu_pct_of_wait"] = wall > 0 ? 100 * cpu / wall : 0;
}

BENCHMARK(BM_ListRecords)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ListAndReadRecords)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SilentReplyWait)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
