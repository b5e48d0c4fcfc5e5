// What an ordinary two-way appointment session costs the PC for a user of
// many appointments: both sides hold the same days under the same day record
// ids, unchanged since the last session weeks ago, so the routine lists the
// handheld's days with their dates, finds every desktop day already under its
// id, and sends every day again, as it always does. Arguments: appointments,
// days (the appointments spread evenly over consecutive days; a listing holds
// at most kPdaMaxListCount, 5,000, days).
//
// BM_SchedulerTwoWayOrdinary runs the whole routine against the simulated
// handheld in a child process, unpaced (`wire_s` is the time its bytes would
// take at 57,600 baud); BM_RekeySchedulerByDate runs only the step that gives
// desktop days the handheld's id for their date, with the listing the routine
// gets. The PC's CPU (the process's) is reported in seconds;
// `cpu_us_per_appointment` divides it by the appointments.

#include "bench/TwoWayConduitBench.h"
#include "platform/db/Transaction.h"
#include "sync/scheduling/SchedulerConduit.h"
#include "sync/scheduling/SchedulerMerge.h"
#include "sync/session/ui/SessionDlg.h"
#include "tests/sync/scheduling/SchedulerDays.h"

#include <QApplication>
#include <QDir>

namespace {

const QDate kFirstDay(1999, 1, 1);
// The last session, weeks ago; every appointment older still.
const QDateTime kLastSync(QDate(2026, 5, 4), QTime(12, 0, 0));
const QDateTime kModified = kLastSync.addDays(-30);
constexpr quint32 kFirstDayId = 1001;

struct Shape {
    int appointments;
    int days;
};

Shape shapeOf(const benchmark::State& state) {
    return {static_cast<int>(state.range(0)), static_cast<int>(state.range(1))};
}

// A day's appointments: `count` hour-long ones from 7 o'clock on, their keys
// numbered from `firstKey`.
std::vector<scheduletest::Appt> appointmentsOf(int count, quint32 firstKey) {
    std::vector<scheduletest::Appt> out;
    for (int i = 0; i < count; ++i) {
        const quint32 key = firstKey + static_cast<quint32>(i);
        const int hour = 7 + i % 14;
        out.push_back({QTime(hour, 0), QTime(hour + 1, 0),
                       QStringLiteral("Appointment %1 with the team").arg(key), key});
    }
    return out;
}

int appointmentsOnDay(const Shape& shape, int day) {
    return shape.appointments / shape.days + (day < shape.appointments % shape.days ? 1 : 0);
}

// The user's databases hold the days; the handheld (when asked) too.
class OrdinaryUser : public bench::PacedUser {
public:
    OrdinaryUser() : PacedUser(kPort, std::nullopt) {}
    ~OrdinaryUser() { g_strUserFolder.clear(); }

    // The desktop's days and the listing the handheld gives of them; false
    // when the databases could not be made.
    bool fillDesktop(const Shape& shape) {
        if (!freshDatabases() || !QDir(m_folder->path()).mkpath(QStringLiteral("SchVox")))
            return false;
        g_strUserFolder = m_folder->path() + QLatin1Char('/');
        m_listing.clear();
        platform::db::Transaction transaction(*g_pCurrentDb);
        quint32 key = 1;
        for (int d = 0; d < shape.days; ++d) {
            const QDate date = kFirstDay.addDays(d);
            const quint32 id = kFirstDayId + static_cast<quint32>(d);
            const int count = appointmentsOnDay(shape, d);
            for (const scheduletest::Appt& a : appointmentsOf(count, key)) {
                if (g_pCurrentDb->execute(
                        QStringLiteral("insert into Scheduler (RecordID, ModifyDate, Category, "
                                       "SchDate, AlarmType, StartTime, EndTime, AlarmTime, "
                                       "Content, VoiceID, VoiceDBID, AlarmNumber, Key) values "
                                       "(?, ?, 0, ?, 0, ?, ?, 0, ?, 0, 0, 0, ?)"),
                        {static_cast<qint32>(id), kModified, QDateTime(date, QTime(0, 0)), a.start,
                         a.end, a.content, static_cast<qint32>(a.key)}) != 1)
                    return false;
            }
            key += static_cast<quint32>(count);
            PdaKeyedEntry entry;
            entry.header.recordId = id;
            entry.header.modifyDate = scheduletest::packedDate(kModified);
            entry.key = scheduletest::dayKey(date);
            m_listing.push_back(entry);
        }
        transaction.commit();
        for (const char* table : {"Scheduler", "SchVoice"})
            g_pAppDb->execute(QStringLiteral("update ApplicationDB set LastPDA = ?, LastPC = ?, "
                                             "NewPC = ?, LastDate = ? where DatabaseName = ?"),
                              {static_cast<qint32>(kFirstDayId + shape.days), 0x7FFFFF00,
                               0x7FFFFF00, kLastSync, QString::fromLatin1(table)});
        return true;
    }

    // The handheld holding the same days; false when it did not start.
    bool startHandheld(const Shape& shape) {
        sim::SimDatabase days;
        days.name = "Scheduler Appointment Database";
        quint32 key = 1;
        for (int d = 0; d < shape.days; ++d) {
            const int count = appointmentsOnDay(shape, d);
            days.records.push_back(scheduletest::simDay(kFirstDayId + static_cast<quint32>(d),
                                                        kFirstDay.addDays(d), kModified,
                                                        appointmentsOf(count, key)));
            key += static_cast<quint32>(count);
        }
        sim::SimDatabase voice;
        voice.name = "Scheduler Voice Database";
        std::vector<sim::SimDatabase> databases;
        databases.push_back(std::move(days));
        databases.push_back(std::move(voice));
        return startWith(databases);
    }

    const std::vector<PdaKeyedEntry>& listing() const { return m_listing; }

private:
    static constexpr int kPort = 11;
    std::vector<PdaKeyedEntry> m_listing;
};

void reportCpu(benchmark::State& state, const Shape& shape, const bench::CpuSpan& cpu,
               std::int64_t runs) {
    const double perRun = runs > 0 ? cpu.process / static_cast<double>(runs) : 0.0;
    state.counters["appointments"] = shape.appointments;
    state.counters["days"] = shape.days;
    state.counters["pc_cpu_s"] = perRun;
    state.counters["cpu_us_per_appointment"] = perRun / shape.appointments * 1e6;
}

void BM_SchedulerTwoWayOrdinary(benchmark::State& state) {
    const Shape shape = shapeOf(state);
    OrdinaryUser user;
    if (!user.ok()) {
        state.SkipWithError("no settings folder");
        return;
    }
    CSessionDlg dialog;
    bench::CpuSpan cpu;
    double wire = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!user.fillDesktop(shape) || !user.startHandheld(shape)) {
            state.SkipWithError("templates or the simulated handheld not ready");
            return;
        }
        state.ResumeTiming();
        const bench::CpuClock clock;
        const int failed = SyncSchedulerTwoWay(dialog);
        clock.addTo(cpu);
        const auto served = user.finish();
        if (failed != 0 || !served ||
            served->records.count("Scheduler Appointment Database") == 0 ||
            served->records.at("Scheduler Appointment Database") !=
                static_cast<std::size_t>(shape.days)) {
            const std::string held =
                served && served->records.count("Scheduler Appointment Database")
                    ? std::to_string(served->records.at("Scheduler Appointment Database"))
                    : std::string("no");
            state.SkipWithError(("synchronisation failed (routine " + std::to_string(failed) +
                                 ", " + held + " days on the handheld)")
                                    .c_str());
            return;
        }
        wire += bench::wireSeconds(static_cast<double>(served->bytes.fromPc + served->bytes.toPc),
                                   sim::SimHandheld::kDefaultBaudRate);
        ++runs;
    }
    reportCpu(state, shape, cpu, runs);
    state.counters["wire_s"] = runs > 0 ? wire / static_cast<double>(runs) : 0.0;
}

BENCHMARK(BM_SchedulerTwoWayOrdinary)
    ->Args({25000, 1250})
    ->Args({100000, 5000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

void BM_RekeySchedulerByDate(benchmark::State& state) {
    const Shape shape = shapeOf(state);
    OrdinaryUser user;
    if (!user.ok() || !user.fillDesktop(shape)) {
        state.SkipWithError("templates not ready");
        return;
    }
    bench::CpuSpan cpu;
    std::int64_t runs = 0;
    for (auto _ : state) {
        const bench::CpuClock clock;
        // Every day is under its id already: the step renumbers nothing, so
        // each run finds the table as the first did.
        RekeySchedulerByDate(user.listing());
        clock.addTo(cpu);
        ++runs;
    }
    reportCpu(state, shape, cpu, runs);
}

BENCHMARK(BM_RekeySchedulerByDate)
    ->Args({25000, 1250})
    ->Args({50000, 2500})
    ->Args({100000, 5000})
    ->Unit(benchmark::kMillisecond);

} // namespace

KAVRI_BENCH_QT_MAIN
