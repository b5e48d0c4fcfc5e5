// What one whole session costs the PC: Pivane's session driver with every step
// that is built, against the simulated handheld over a pseudo-terminal, from
// the first byte to the closing bytes. Reported: the user-interface thread's
// CPU time per session and the process's peak resident memory. The wall time
// is mostly the link, the simulator and the fixed pauses of the session.
//
// Needs a session bus (the session tells the other programs that it starts):
// run it under dbus-run-session, with KAVRI_DATA_DIR naming the build's data
// folder when it is not found beside the build.

#include "bench/BenchSupport.h"
#include "data/InstalledData.h"
#include "platform/db/Database.h"
#include "platform/files/Files.h"
#include "platform/settings/Settings.h"
#include "sim/SimHandheld.h"
#include "sync/host/ProgramNotifier.h"
#include "sync/host/SessionState.h"
#include "sync/link/ComPort.h"
#include "sync/link/ReceiveWaits.h"
#include "sync/session/SessionDriver.h"
#include "sync/session/ui/SessionDlg.h"
#include "sync/session/ui/TrayDlg.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <memory>
#include <string>

namespace {

constexpr int kPort = 8;

double peakResidentMiB() {
    return bench::statusKiB("VmHWM") / 1024.0;
}

// A program folder with one user, the handheld with its owner, the port.
class Bench {
public:
    Bench() {
        platform::settings::setRootFolder(m_settings.path());
        const QString templates = kavri::installedDataFolder();
        const QString user = m_programs.filePath(QStringLiteral("1"));
        QDir().mkpath(user + QStringLiteral("/Vox"));
        bool copied =
            platform::files::copyFile(templates + QStringLiteral("/profile.def"),
                                      m_programs.filePath(QStringLiteral("Profile.mdb"))) &&
            platform::files::copyFile(templates + QStringLiteral("/program.def"),
                                      m_programs.filePath(QStringLiteral("Program.mdb")));
        const std::pair<const char*, const char*> copies[] = {{"AppDB.def", "AppDB.mdb"},
                                                              {"db.def", "Current.mdb"},
                                                              {"db.emp", "Archive.mdb"},
                                                              {"db.emp", "Recycle.mdb"}};
        for (const auto& [from, to] : copies)
            copied = copied &&
                     platform::files::copyFile(templates + QLatin1Char('/') + QLatin1String(from),
                                               user + QLatin1Char('/') + QLatin1String(to));
        if (!copied)
            return;
        platform::db::Database profile =
            platform::db::openDatabase(m_programs.filePath(QStringLiteral("Profile.mdb")));
        profile.execute(QStringLiteral("insert into UserData (UserName, Path, Name1st, Name2nd) "
                                       "values ('John Smith', '1\\', 'John', 'Smith')"));
        platform::settings::writeValue(platform::settings::Hive::CurrentUser,
                                       platform::settings::kSharedKey, QStringLiteral("AppPath"),
                                       m_programs.path());

        m_handheld.setOwnerNames("John", "Smith");
        sim::SimDatabase setup;
        setup.name = "SySetupDatabase";
        sim::SimRecord clock;
        clock.id = 1000;
        clock.fields = {sim::Bytes{0x00}, sim::Bytes{0, 0, 0, 0, 0}};
        setup.records.push_back(clock);
        m_handheld.addDatabase(setup);
        if (!m_handheld.start())
            return;
        platform::settings::writeValue(
            platform::settings::Hive::CurrentUser, platform::settings::kPortMapKey,
            QStringLiteral("COM%1").arg(kPort), QString::fromStdString(m_handheld.devicePath()));
        m_port.m_nPort = kPort;
        m_port.SetOwner([this] { ReceiveSerialData(m_port); });
        if (m_port.Open() != 1)
            return;
        g_pComPort = &m_port;
        g_bAlertSound = 0;
        m_ok = true;
    }
    ~Bench() {
        g_pComPort = nullptr;
        m_port.Close();
        m_handheld.stop();
        g_pszAppPath.reset();
        platform::settings::setRootFolder(QString());
    }
    bool ok() const { return m_ok; }

    // One session, as the tray window starts it; false when it did not end.
    bool session() {
        bool ended = false;
        // The thread sleeps in this loop until the session ends: its CPU time
        // is then the session's own (its waits included), not a poll of ours.
        QEventLoop untilEnded;
        CSessionDlg dialog;
        NotifyTitles titles;
        titles.bar = QStringLiteral("bench bar %1").arg(QCoreApplication::applicationPid());
        titles.logViewer = titles.bar + QStringLiteral(" log");
        dialog.SetNotifyTitles(titles);
        dialog.SetSessionEndedHandler([&ended, &untilEnded] {
            ended = true;
            untilEnded.quit();
        });
        dialog.SetSessionRunner([](CSessionDlg& dlg) { RunSession(dlg); });
        g_bPcInitiated = 1;
        SetReceiveCallback(IdleReceiveCallback);
        dialog.CreateModeless();
        QTimer::singleShot(60000, &untilEnded, &QEventLoop::quit);
        if (!ended)
            untilEnded.exec();
        return ended;
    }

private:
    QTemporaryDir m_settings;
    QTemporaryDir m_programs;
    sim::SimHandheld m_handheld;
    CComPort m_port;
    bool m_ok = false;
};

void BM_CompleteSession(benchmark::State& state) {
    Bench bench;
    if (!bench.ok()) {
        state.SkipWithError("no program folder or no link to the simulated handheld");
        return;
    }
    double cpu = 0;
    std::int64_t sessions = 0;
    for (auto _ : state) {
        const double start = bench::threadCpuSeconds();
        if (!bench.session()) {
            state.SkipWithError("the session did not end");
            return;
        }
        cpu += bench::threadCpuSeconds() - start;
        ++sessions;
    }
    state.counters["cpu_ms_per_session"] = sessions ? cpu * 1000.0 / sessions : 0;
    state.counters["peak_rss_MiB"] = peakResidentMiB();
}

BENCHMARK(BM_CompleteSession)->Unit(benchmark::kMillisecond)->Iterations(5);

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
