// Firmflash sending the whole operating-system image to the simulated
// handheld at 57,600 baud: the PC's CPU as a share of the time the bytes take
// on the wire. The handheld runs as a child process (kavri-flash-sim --pace),
// so only the PC's side is measured.

#include "BenchSupport.h"
#include "platform/settings/Settings.h"
#include "platform/ui/ScriptedPrompter.h"
#include "tools/firmflash/FlashSession.h"
#include "tools/firmflash/FlashWindow.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <sys/resource.h>

#ifndef KAVRI_FLASH_SIM_PROGRAM
#error "KAVRI_FLASH_SIM_PROGRAM names the kavri-flash-sim program (bench/CMakeLists.txt)"
#endif

namespace {

namespace settings = platform::settings;
using firmflash::FlashSession;

// How often the process's threads (RUSAGE_SELF), or the calling thread
// alone (RUSAGE_THREAD), gave up the processor to wait, and were taken off it.
struct Switches {
    long waits = 0;
    long preempted = 0;
    static Switches of(int who) {
        rusage usage{};
        getrusage(who, &usage);
        return {usage.ru_nvcsw, usage.ru_nivcsw};
    }
};

class QuietWindow : public firmflash::FlashWindow {
public:
    QEventLoop loop;
    bool ended = false;
    void SetStatus(const QString&) override {}
    void SetProgress(int) override {}
    void ShowWaitDialog() override {}
    void CloseWaitDialog() override {}
    void RunPortDialog(CFlashPort&, const QString&) override {}
    void EndDialog() override {
        ended = true;
        loop.quit();
    }
};

// The CPU of the children that have ended and been waited for.
double childrenCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_FlashWholeImage(benchmark::State& state) {
    QTemporaryDir dir;
    settings::setRootFolder(dir.filePath(QStringLiteral("store")));
    const QString payloads = QStringLiteral(FIRMFLASH_PAYLOAD_DIR);
    for (auto _ : state) {
        const double childrenBefore = childrenCpuSeconds();
        QProcess handheld;
        handheld.start(QStringLiteral(KAVRI_FLASH_SIM_PROGRAM),
                       {QStringLiteral("--loader"), payloads + QStringLiteral("/loader.s19"),
                        QStringLiteral("--image"), payloads + QStringLiteral("/image.ros"),
                        QStringLiteral("--pace"), QStringLiteral("57600")});
        if (!handheld.waitForReadyRead(10000)) {
            state.SkipWithError("kavri-flash-sim did not start");
            return;
        }
        const QString device = QString::fromLocal8Bit(handheld.readLine()).trimmed();
        const auto user = settings::Hive::CurrentUser;
        settings::writeValue(user, settings::kPortMapKey, QStringLiteral("COM3"), device);
        settings::writeValue(user, settings::kSharedKey, QStringLiteral("SerialPort"),
                             QStringLiteral("COM3"));
        settings::writeValue(user, settings::kSharedKey, QStringLiteral("ComSetting"),
                             QStringLiteral("57600"));

        QuietWindow window;
        platform::ui::ScriptedPrompter prompter;
        prompter.answer(platform::ui::Button::Ok).answer(platform::ui::Button::Ok);
        const firmflash::FlashPayloads builtIn;
        const auto wallStart = std::chrono::steady_clock::now();
        bench::CpuSpan cpu;
        const Switches processBefore = Switches::of(RUSAGE_SELF);
        const Switches threadBefore = Switches::of(RUSAGE_THREAD);
        Switches processAfter, threadAfter;
        {
            const bench::CpuClock clock;
            FlashSession session(window, prompter, builtIn);
            if (session.Start()) {
                window.loop.exec();
            }
            clock.addTo(cpu);
            processAfter = Switches::of(RUSAGE_SELF);
            threadAfter = Switches::of(RUSAGE_THREAD);
            if (session.outcome() != FlashSession::Outcome::Completed) {
                state.SkipWithError("the update did not complete");
            }
        }
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        handheld.terminate();
        handheld.waitForFinished(10000);
        const QByteArray report = handheld.readAllStandardError();
        // The simulated handheld's own CPU, apart: it is not the PC's, but a
        // measure of the whole process tree (`time bench_flash`) counts it.
        state.counters["sim_cpu_s"] = childrenCpuSeconds() - childrenBefore;

        const qint64 bytes = 4 + 49588 + 3026260;
        const double wire = bench::wireSeconds(static_cast<double>(bytes), 57600);
        state.counters["wire_s"] = wire;
        state.counters["wall_s"] = wall;
        state.counters["pc_cpu_s"] = cpu.process;
        state.counters["ui_thread_cpu_s"] = cpu.thread;
        state.counters["pc_cpu_pct_of_wire"] = 100.0 * cpu.process / wire;
        // A wait the process makes costs the kernel's switch both ways; on a
        // loaded machine each costs more, so CPU per wait tells a path that
        // waits too often from one that works too much.
        const double waits = static_cast<double>(processAfter.waits - processBefore.waits);
        state.counters["pc_waits"] = waits;
        state.counters["pc_preempted"] =
            static_cast<double>(processAfter.preempted - processBefore.preempted);
        state.counters["ui_thread_waits"] =
            static_cast<double>(threadAfter.waits - threadBefore.waits);
        state.counters["pc_cpu_us_per_wait"] = waits > 0 ? cpu.process / waits * 1e6 : 0;
        state.SetLabel(report.contains("image 3026260 bytes, as expected") ? "image exact"
                                                                           : "image NOT exact");
    }
    settings::setRootFolder(QString());
}
BENCHMARK(BM_FlashWholeImage)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
