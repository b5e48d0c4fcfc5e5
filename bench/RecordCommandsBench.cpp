// What listing and reading a handheld database costs the PC: the record
// commands against the simulated handheld over a pseudo-terminal, with the
// real port, receive path and waits. The handheld is a child process
// (bench/PacedHandheld.h) whose replies are paced at 57,600 baud and which
// keeps no transcript. The figures that matter are the PC's CPU time per
// record (the process's; the user-interface thread's, which runs the
// commands, apart), as a share of the record's time on the wire, and the
// process's peak memory growth while it runs; the wall time is mostly the line.

#include "bench/BenchSupport.h"
#include "bench/BenchUser.h"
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
#include <optional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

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

// The simulated handheld (a child process) with `count` records, the port
// open on it, a session running in the read phase.
class Link {
public:
    explicit Link(int count, bool silent = false) {
        platform::settings::setRootFolder(m_settings.path());
        sim::SimDatabase database;
        database.name = kDatabase;
        database.info = sim::Bytes(24, 0);
        for (int i = 0; i < count; ++i) {
            database.records.push_back(record(kFirstId + static_cast<std::uint32_t>(i)));
        }
        bench::ChildHandheld::Options options;
        options.silent = silent;
        std::string error;
        m_ok = m_handheld.start({database}, options, &error) &&
               bench::openPortOn(m_handheld, m_port, kPort);
        g_bSessionAlive = 1;
        g_bStopRequested = 0;
        g_bShowConnectionLoss = 0;
        m_ok = m_ok && (silent || PdaCmdBeginRead() == 0);
    }
    ~Link() {
        m_port.Close();
        g_pComPort = nullptr;
        platform::settings::setRootFolder(QString());
    }
    bool ok() const { return m_ok; }
    // Stops the handheld: the time on the wire of all it exchanged, or
    // nullopt when it did not stop well.
    std::optional<double> finishWireSeconds() {
        m_port.Close();
        g_pComPort = nullptr;
        const auto served = m_handheld.stop();
        if (!served)
            return std::nullopt;
        return bench::wireSeconds(static_cast<double>(served->bytes.fromPc + served->bytes.toPc),
                                  sim::SimHandheld::kDefaultBaudRate);
    }

private:
    QTemporaryDir m_settings;
    bench::ChildHandheld m_handheld;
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
    bench::CpuSpan cpu;
    double wire = 0;
    double growthKiB = 0;
    std::int64_t records = 0;
};

void report(benchmark::State& state, const Totals& t, int count) {
    bench::reportPerRecord(state, count, t.cpu, t.wire, t.records);
    state.counters["peak_growth_mib"] = t.growthKiB / 1024.0;
}

// One listing (and reading, when `read`) of `count` records from a fresh
// handheld, added to `t`; false (the state told) when it failed.
bool listOnce(benchmark::State& state, int count, bool read, Totals& t) {
    state.PauseTiming();
    Link link(count);
    if (!link.ok()) {
        state.SkipWithError("no link to the simulated handheld");
        return false;
    }
    const double rssBefore = bench::resetPeakKiB();
    state.ResumeTiming();
    const bench::CpuClock clock;
    quint32 handle = 0;
    std::vector<PdaRecordHeader> list;
    if (!openAndList(&handle, &list) || static_cast<int>(list.size()) != count) {
        state.SkipWithError("listing failed");
        return false;
    }
    PdaRecordHeader header;
    QByteArray body;
    for (std::size_t i = 0; read && i < list.size(); ++i) {
        if (PdaCmdReadRecord(handle, list[i].recordId, &header, &body) != 0 ||
            header.recordId != list[i].recordId) {
            state.SkipWithError("read failed");
            return false;
        }
    }
    benchmark::DoNotOptimize(body);
    clock.addTo(t.cpu);
    t.growthKiB = std::max(t.growthKiB, bench::statusKiB("VmHWM") - rssBefore);
    const auto wire = link.finishWireSeconds();
    if (!wire) {
        state.SkipWithError("the simulated handheld did not stop well");
        return false;
    }
    t.wire += *wire;
    t.records += count;
    return true;
}

void BM_ListRecords(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Totals t;
    for (auto _ : state) {
        if (!listOnce(state, count, false, t))
            return;
    }
    report(state, t, count);
}

void BM_ListAndReadRecords(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Totals t;
    for (auto _ : state) {
        if (!listOnce(state, count, true, t))
            return;
    }
    report(state, t, count);
}

// A reply that never comes: the whole reply wait (5 s) with the port open
// and watched. Reported: the PC's CPU as a share of the wait.
void BM_SilentReplyWait(benchmark::State& state) {
    Link link(0, true);
    if (!link.ok()) {
        state.SkipWithError("no link to the simulated handheld");
        return;
    }
    bench::CpuSpan cpu;
    double wall = 0;
    for (auto _ : state) {
        g_bSessionAlive = 1;
        g_bStopRequested = 0;
        const auto started = std::chrono::steady_clock::now();
        const bench::CpuClock clock;
        PdaCmdPing();
        clock.addTo(cpu);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    state.counters["wait_s"] = wall;
    state.counters["cpu_pct_of_wait"] = wall > 0 ? 100 * cpu.process / wall : 0;
    state.counters["ui_thread_cpu_pct_of_wait"] = wall > 0 ? 100 * cpu.thread / wall : 0;
}

// The floor under every figure above: one request-and-answer turn over a
// pseudo-terminal with nothing of the suite in it. This process writes a
// byte, waits in poll() and reads the one-byte answer a forked peer writes
// back a byte's time later. Reported: this process's CPU per turn, all of it the kernel's (and,
// on a virtual machine, the hypervisor's) cost of the write, the wake-up and
// the read. A record needs several such turns, however lean the PC's side.
void BM_PtyTurnFloor(benchmark::State& state) {
    constexpr int kTurns = 2000;
    int master = -1;
    int slave = -1;
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    bench::CpuSpan cpu;
    std::int64_t turns = 0;
    for (auto _ : state) {
        const pid_t peer = fork();
        if (peer == 0) {
            char c = 0;
            // The answer leaves as a paced handheld's would, a byte's time
            // on the line after the request (174 µs at 57,600 baud).
            const timespec byteTime{0, 10L * 1000000000L / sim::SimHandheld::kDefaultBaudRate};
            for (int i = 0; i < kTurns && read(master, &c, 1) == 1; ++i) {
                nanosleep(&byteTime, nullptr);
                if (write(master, &c, 1) != 1)
                    break;
            }
            _exit(0);
        }
        const bench::CpuClock clock;
        for (int i = 0; i < kTurns; ++i) {
            char c = 'x';
            pollfd ready{slave, POLLIN, 0};
            if (write(slave, &c, 1) != 1 || poll(&ready, 1, 1000) != 1 || read(slave, &c, 1) != 1) {
                state.SkipWithError("the peer did not answer");
                break;
            }
        }
        clock.addTo(cpu);
        waitpid(peer, nullptr, 0);
        turns += kTurns;
    }
    close(master);
    close(slave);
    state.counters["cpu_us_per_turn"] =
        turns > 0 ? cpu.process / static_cast<double>(turns) * 1e6 : 0;
}

BENCHMARK(BM_ListRecords)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ListAndReadRecords)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PtyTurnFloor)->Unit(benchmark::kMillisecond)->Iterations(1);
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
