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

#ifndef KAVRI_FLASH_SIM_PROGRAM
#error "KAVRI_FLASH_SIM_PROGRAM names the kavri-flash-sim program (bench/CMakeLists.txt)"
#endif

namespace {

namespace settings = platform::settings;
using firmflash::FlashSession;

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

void BM_FlashWholeImage(benchmark::State& state) {
    QTemporaryDir dir;
    settings::setRootFolder(dir.filePath(QStringLiteral("store")));
    const QString payloads = QStringLiteral(FIRMFLASH_PAYLOAD_DIR);
    for (auto _ : state) {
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
        {
            const bench::CpuClock clock;
            FlashSession session(window, prompter, builtIn);
            if (session.Start()) {
                window.loop.exec();
            }
            clock.addTo(cpu);
            if (session.outcome() != FlashSession::Outcome::Completed) {
                state.SkipWithError("the update did not complete");
            }
        }
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        handheld.terminate();
        handheld.waitForFinished(10000);
        const QByteArray report = handheld.readAllStandardError();

        const qint64 bytes = 4 + 49588 + 3026260;
        const double wire = bench::wireSeconds(static_cast<double>(bytes), 57600);
        state.counters["wire_s"] = wire;
        state.counters["wall_s"] = wall;
        state.counters["pc_cpu_s"] = cpu.process;
        state.counters["ui_thread_cpu_s"] = cpu.thread;
        state.counters["pc_cpu_pct_of_wire"] = 100.0 * cpu.process / wire;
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
