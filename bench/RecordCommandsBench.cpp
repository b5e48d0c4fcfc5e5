// What listing and reading a handheld database costs the PC: the record
// commands against the simulated handheld over a pseudo-terminal, with the
// real port, receive path and waits. The figure that matters is the PC's CPU
// time per record (the user-interface thread's, which runs the commands); the
// wall time is mostly the link and the simulator.

#include "platform/settings/Settings.h"
#include "sim/SimHandheld.h"
#include "sync/link/ComPort.h"
#include "sync/link/PdaProtocol.h"
#include "sync/link/PdaRecordCommands.h"
#include "sync/link/ReceiveWaits.h"
#include "sync/session/SessionState.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <ctime>
#include <memory>
#include <string>

namespace {

constexpr int kPort = 9;
constexpr char kDatabase[] = "Phonebook Database";
constexpr quint32 kFirstId = 0x1000;

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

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
        std::string error;
        m_ok = m_handheld.start(&error);
        platform::settings::writeValue(
            platform::settings::Hive::CurrentUser, platform::settings::kPortMapKey,
            QStringLiteral("COM%1").arg(kPort), QString::fromStdString(m_handheld.devicePath()));
        m_port.m_nPort = kPort;
        m_port.SetOwner([this] { ReceiveSerialData(m_port); });
        m_ok = m_ok && m_port.Open() == 1;
        g_pComPort = &m_port;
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

void report(benchmark::State& state, double cpuSeconds, std::int64_t records) {
    state.counters["records"] = static_cast<double>(records);
    state.counters["pc_cpu_us_per_record"] =
        records > 0 ? cpuSeconds * 1e6 / static_cast<double>(records) : 0.0;
}

void BM_ListRecords(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Link link(count);
    if (!link.ok()) {
        state.SkipWithError("no link to the simulated handheld");
        return;
    }
    double cpu = 0;
    std::int64_t records = 0;
    for (auto _ : state) {
        const double start = threadCpuSeconds();
        quint32 handle = 0;
        std::vector<PdaRecordHeader> list;
        if (!openAndList(&handle, &list) || static_cast<int>(list.size()) != count) {
            state.SkipWithError("listing failed");
            return;
        }
        cpu += threadCpuSeconds() - start;
        records += count;
        state.PauseTiming();
        link.forget();
        state.ResumeTiming();
    }
    report(state, cpu, records);
}

void BM_ListAndReadRecords(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Link link(count);
    if (!link.ok()) {
        state.SkipWithError("no link to the simulated handheld");
        return;
    }
    double cpu = 0;
    std::int64_t records = 0;
    for (auto _ : state) {
        const double start = threadCpuSeconds();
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
        cpu += threadCpuSeconds() - start;
        records += count;
        state.PauseTiming();
        link.forget();
        state.ResumeTiming();
    }
    report(state, cpu, records);
}

BENCHMARK(BM_ListRecords)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ListAndReadRecords)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(2);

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
