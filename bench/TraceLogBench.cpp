// Tracereader opening a large session log, as a user meets it: from the log
// found through the profile to the window painted for the first time, and
// the peak memory that took. Logs of 30 MB and 300 MB are generated in a
// temporary program folder, session after session as Pivane writes them
// (the newest first, CR LF line ends).

#include "BenchSupport.h"
#include "data/InstalledData.h"
#include "platform/db/Database.h"
#include "platform/files/Files.h"
#include "tools/tracereader/TraceLog.h"
#include "tools/tracereader/ui/LogViewerDlg.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <map>
#include <memory>

namespace {

// The same name goes into the profile's UserData row and into the lookup in the benchmark; the log
// is found through that row, so the two must agree.
const QString kUser = QStringLiteral("Ann Lee");

// One session's lines, about 1 KB, the conduits' usual report.
QByteArray sessionText(int session) {
    QByteArray text;
    // Both remainders keep the stamp well formed for any session number: the day stays within 1 to
    // 28 and the minute within 10 to 59, two digits without padding. Session 59 gives day 4 (59 %
    // 28 = 3) and 10:19.
    text += "Pi-Vane  2024 Jan " + QByteArray::number(1 + session % 28) +
            " 10:" + QByteArray::number(10 + session % 50) + ":00\r\n";
    static const char* const lines[] = {
        "Handheld owner: Ann Lee (SyncID 0x2A4F11C0, station 1)",
        "System settings copied to the PC",
        "Scheduler: 3 records from the handheld, 1 to the handheld, 0 deleted",
        "SchedulerRepeat: no changes",
        "ToDo: 2 records from the handheld, 0 to the handheld",
        "Anniversary: 1 record from the handheld, 1 to the handheld",
        "Phonebook: 14 records from the handheld, 2 to the handheld, 1 deleted",
        "Email: no changes",
        "EmailMessage: 4 messages from the handheld, 6 to the handheld",
        "Expense: 7 records from the handheld, 0 to the handheld",
        "Memo: 2 records from the handheld, 1 to the handheld",
        "Sketch: no changes",
        "Voice: 1 record from the handheld",
        "Install: Tessmaze.app installed",
        "Closing PDA connection...",
        "Session finished",
    };
    for (const char* line : lines)
        text += QByteArray(line) + " (session " + QByteArray::number(session) + ")\r\n";
    // The last line already ends in CR LF, so these two more leave two empty lines between
    // sessions.
    return text + "\r\n\r\n";
}

// A program folder with one user and a log of about `mib` MiB, made once
// per size.
class LargeLog {
public:
    // Failure is kept in m_ok rather than thrown, and each later step is skipped once it is false;
    // callers must check ok() before using the folder.
    explicit LargeLog(int mib) {
        const QString programs = m_dir.path();
        QDir().mkpath(programs + QStringLiteral("/1"));
        const QString profile = programs + QStringLiteral("/Profile.mdb");
        m_ok = platform::files::copyFile(
            kavri::installedDataFolder() + QStringLiteral("/profile.def"), profile);
        // The inner scope closes the profile database before the log is written and before the
        // reader opens it.
        if (m_ok) {
            platform::db::Database db = platform::db::openDatabase(profile);
            db.execute(QStringLiteral("INSERT INTO UserData (UserName, Path) VALUES (?, ?)"),
                       {kUser, QStringLiteral("1\\")});
        }
        QFile log(programs + QStringLiteral("/1/sync.log"));
        m_ok = m_ok && log.open(QIODevice::WriteOnly);
        const qint64 target = qint64(mib) * 1024 * 1024;
        QByteArray chunk;
        // Bytes written and bytes still in the chunk both count, so the log passes the target by
        // less than one session; for 30 MiB the target is 31,457,280 bytes. A failed open or write
        // ends the loop through m_ok.
        for (int session = 0; m_ok && log.size() + chunk.size() < target; ++session) {
            chunk += sessionText(session);
            // Writing about 1 MiB at a time keeps the generator's memory small even for the
            // largest log.
            if (chunk.size() > (1 << 20)) {
                m_ok = log.write(chunk) == chunk.size();
                chunk.clear();
            }
        }
        // The remainder below 1 MiB; an empty chunk writes 0 bytes and still counts as success.
        m_ok = m_ok && log.write(chunk) == chunk.size();
        m_bytes = log.size();
    }
    bool ok() const { return m_ok; }
    QString programs() const { return m_dir.path(); }
    qint64 bytes() const { return m_bytes; }

private:
    QTemporaryDir m_dir;
    bool m_ok = false;
    qint64 m_bytes = 0;
};

// Logs live until the process exits, and a failed one stays in the map too, so it is not tried
// again.
LargeLog& largeLog(int mib) {
    static std::map<int, std::unique_ptr<LargeLog>> logs;
    auto& log = logs[mib];
    if (!log)
        log = std::make_unique<LargeLog>(mib);
    return *log;
}

void BM_OpenLargeLog(benchmark::State& state) {
    LargeLog& log = largeLog(static_cast<int>(state.range(0)));
    if (!log.ok()) {
        state.SkipWithError("the log could not be made");
        return;
    }
    for (auto _ : state) {
        // The peak must be set back before anything is loaded, or the growth would include what
        // generating the log took.
        const double base = bench::resetPeakKiB();
        const bench::CpuClock clock;
        const auto start = std::chrono::steady_clock::now();
        {
            tracereader::TraceLog found = tracereader::LoadTraceLog(log.programs(), kUser);
            if (found.status != tracereader::TraceLog::Status::Shown) {
                state.SkipWithError("the log was not found");
                return;
            }
            // The log is moved into the viewer, so found must not be read after this line.
            tracereader::LogViewerDlg viewer(std::move(found));
            // Grabbing renders the window into a pixmap without showing it, which forces the first
            // layout and paint to finish before the clock is read.
            benchmark::DoNotOptimize(viewer.grab());
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            bench::CpuSpan cpu;
            clock.addTo(cpu);
            // Counters are assigned, not summed, so with more iterations they would hold the last
            // one's figures.
            state.counters["first_window_s"] = seconds;
            state.counters["cpu_s"] = cpu.process;
            state.counters["peak_growth_mib"] = (bench::statusKiB("VmHWM") - base) / 1024.0;
            state.counters["log_mib"] = static_cast<double>(log.bytes()) / (1024.0 * 1024.0);
        }
    }
}
BENCHMARK(BM_OpenLargeLog)
    ->Arg(30)
    ->Arg(300)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // The application must exist before any widget, and it takes Qt's own arguments out of argv
    // before the benchmark library reads the rest.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
