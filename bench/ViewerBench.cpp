// What opening a viewer over 10,000 stored records costs: the document opened
// and the whole list filled, the main window up to its first paint, and, as
// the yardstick, a raw SQLite select of the same rows and columns. The figure
// that matters is the ratio of the first paint to the select, both measured
// in one run (BM_FirstPaintOverRawSelect, one entry per program in
// kPrograms: each viewer adds its own).

#include "data/InstalledData.h"
#include "platform/db/Database.h"
#include "platform/db/Transaction.h"
#include "platform/files/Files.h"
#include "platform/ui/ScriptedPrompter.h"
#include "viewers/anniversaries/AnniversariesProgram.h"
#include "viewers/common/RecordDoc.h"
#include "viewers/common/RecordList.h"
#include "viewers/common/ui/MainFrame.h"
#include "viewers/common/ui/ViewerApp.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QPixmap>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <sqlite3.h>

namespace {

constexpr int kRows = 10000;

// A program folder with one user whose Current.mdb holds kRows anniversaries.
class Folder {
public:
    Folder() {
        const QString t = kavri::installedDataFolder() + QLatin1Char('/');
        platform::files::copyFile(t + QStringLiteral("profile.def"), path("Profile.mdb"));
        QDir(m_dir.path()).mkpath(QStringLiteral("1"));
        platform::files::copyFile(t + QStringLiteral("AppDB.def"), path("1/AppDB.mdb"));
        platform::files::copyFile(t + QStringLiteral("db.def"), path("1/Current.mdb"));
        platform::files::copyFile(t + QStringLiteral("db.emp"), path("1/Archive.mdb"));
        platform::db::Database profile = platform::db::openDatabase(path("Profile.mdb"));
        profile.execute(
            QStringLiteral("insert into UserData (UserName, Path) values ('Ann Lee', '1\\')"));
        platform::db::Database current = platform::db::openDatabase(path("1/Current.mdb"));
        platform::db::Transaction fill(current);
        for (int i = 0; i < kRows; ++i) {
            // Every one yearly, and none on 29 February, so each falls in
            // every year the list can show. The first is 1 January of this
            // year: it opens the list on this year, where all of them fall,
            // and is its first row.
            QDate date = i == 0 ? QDate(QDate::currentDate().year(), 1, 1)
                                : QDate(1950, 1, 1).addDays(i * 7 % 20000);
            if (date.month() == 2 && date.day() == 29)
                date = date.addDays(1);
            current.execute(
                QStringLiteral("insert into Anniversary (RecordID, ModifyDate, Category, Content, "
                               "AnniDate, AlarmDate, AlarmStatus, YearlyRepeat, AnniYear) "
                               "values (?, ?, 0, ?, ?, ?, ?, 1, ?)"),
                {i + 1, QDateTime::currentDateTime(),
                 QStringLiteral("Anniversary number %1").arg(i), QDateTime(date, QTime()),
                 QDateTime(date, QTime()), i % 2, date.year()});
        }
        fill.commit();
        // The user last looked at that first record: the viewer opens on it,
        // as a user's viewer opens on the record they left, and each run of
        // a bench leaves it so again.
        platform::db::Database app = platform::db::openDatabase(path("1/AppDB.mdb"));
        app.execute(QStringLiteral(
            "update ApplicationDB set CurrRecord = 1 where DatabaseName = 'Anniversary'"));
    }
    QString root() const { return m_dir.path(); }
    QString path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

private:
    QTemporaryDir m_dir;
};

Folder& folder() {
    static Folder f;
    return f;
}

void BM_RawSqliteSelect(benchmark::State& state) {
    const QByteArray file = folder().path("1/Current.mdb").toUtf8();
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(
            db,
            "SELECT RecordID, Content, AnniDate, AlarmStatus FROM Anniversary WHERE RecordID >= 0 "
            "ORDER BY AnniDate, substr(Content, 1, 255)",
            -1, &statement, nullptr);
        int rows = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_int(statement, 0));
            benchmark::DoNotOptimize(sqlite3_column_text(statement, 1));
            benchmark::DoNotOptimize(sqlite3_column_text(statement, 2));
            benchmark::DoNotOptimize(sqlite3_column_int(statement, 3));
            ++rows;
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        if (rows != kRows)
            state.SkipWithError("wrong row count");
    }
}
BENCHMARK(BM_RawSqliteSelect)->Unit(benchmark::kMillisecond);

// The list's rows once it is counted: a list longer than its first page is
// counted from the event loop once that page is shown, so the check that
// every row is there (outside the timing) lets the loop run first.
int allRows(QAbstractItemModel& model) {
    QApplication::processEvents();
    return model.rowCount();
}

// The parts of a fill: refilling the list table, and reading it back.
void BM_RefillListTable(benchmark::State& state) {
    CAnniversariesProgram program;
    platform::ui::ScriptedPrompter prompter;
    viewer::RecordDoc doc(program, prompter);
    doc.open(folder().root(), QStringLiteral("Ann Lee"));
    for (auto _ : state)
        benchmark::DoNotOptimize(program.prepareListQuery(doc));
}
BENCHMARK(BM_RefillListTable)->Unit(benchmark::kMillisecond);

void BM_ReadListTable(benchmark::State& state) {
    CAnniversariesProgram program;
    platform::ui::ScriptedPrompter prompter;
    viewer::RecordDoc doc(program, prompter);
    doc.open(folder().root(), QStringLiteral("Ann Lee"));
    doc.prepareList();
    const QString sql = doc.listQueryText();
    for (auto _ : state) {
        platform::db::Recordset rows =
            doc.recordDb().openRecordset(platform::db::RecordsetType::Dynaset, sql);
        benchmark::DoNotOptimize(rows.recordCount());
    }
}
BENCHMARK(BM_ReadListTable)->Unit(benchmark::kMillisecond);

// The document opened and the list filled: the texts of its first rows are ready.
// Closing the document (its database's checkpoint) is not part of opening,
// so it runs outside the timing.
void BM_OpenAndFillList(benchmark::State& state) {
    CAnniversariesProgram program;
    platform::ui::ScriptedPrompter prompter;
    for (auto _ : state) {
        auto doc = std::make_unique<viewer::RecordDoc>(program, prompter);
        doc->open(folder().root(), QStringLiteral("Ann Lee"));
        auto list = std::make_unique<viewer::RecordList>(*doc);
        list->initialFill();
        state.PauseTiming();
        if (allRows(*list->model()) != kRows || list->selectedId() != 1)
            state.SkipWithError("wrong row count or first selection");
        list.reset();
        doc.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenAndFillList)->Unit(benchmark::kMillisecond);

// The same, then the main window built and painted once offscreen.
void BM_OpenToFirstPaint(benchmark::State& state) {
    CAnniversariesProgram program;
    platform::ui::ScriptedPrompter prompter;
    for (auto _ : state) {
        auto doc = std::make_unique<viewer::RecordDoc>(program, prompter);
        doc->open(folder().root(), QStringLiteral("Ann Lee"));
        auto frame = std::make_unique<viewer::MainFrame>(*doc);
        frame->resize(1024, 768);
        benchmark::DoNotOptimize(frame->grab());
        state.PauseTiming();
        if (allRows(*frame->list().model()) != kRows || frame->list().selectedId() != 1)
            state.SkipWithError("wrong row count or first selection");
        frame.reset();
        doc.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenToFirstPaint)->Unit(benchmark::kMillisecond);

// The CPU time of the process, for the ratio measured inside one iteration.
double cpuMs(clockid_t clock = CLOCK_PROCESS_CPUTIME_ID) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// One program's entry: its folder of kRows records, its program, the raw
// select of what its list shows.
struct BenchProgram {
    const char* name;
    std::function<QString()> folder;
    std::function<std::unique_ptr<viewer::RecordProgram>()> program;
    const char* rawSelect;
};

int rawSelect(const QString& root, const char* sql) {
    const QByteArray file = (root + QStringLiteral("/1/Current.mdb")).toUtf8();
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    int rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(statement); ++c)
            benchmark::DoNotOptimize(sqlite3_column_text(statement, c));
        ++rows;
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

const std::vector<BenchProgram> kPrograms = {
    {"Anniversaries", [] { return folder().root(); },
     [] { return std::make_unique<CAnniversariesProgram>(); },
     "SELECT RecordID, Content, AnniDate, AlarmStatus FROM Anniversary WHERE RecordID >= 0 "
     "ORDER BY AnniDate, substr(Content, 1, 255)"},
};

// Each iteration: the raw select, then the program opened to its first
// paint; the counters are their CPU and the ratio (to stay within 1.5).
void BM_FirstPaintOverRawSelect(benchmark::State& state, const BenchProgram& entry) {
    const QString root = entry.folder();
    std::unique_ptr<viewer::RecordProgram> program = entry.program();
    platform::ui::ScriptedPrompter prompter;
    double raw = 0;
    double paint = 0;
    double paintThread = 0; // the user-interface thread's share of paint
    for (auto _ : state) {
        const double start = cpuMs();
        if (rawSelect(root, entry.rawSelect) != kRows)
            state.SkipWithError("wrong raw row count");
        const double between = cpuMs();
        const double threadBetween = cpuMs(CLOCK_THREAD_CPUTIME_ID);
        auto doc = std::make_unique<viewer::RecordDoc>(*program, prompter);
        doc->open(root, QStringLiteral("Ann Lee"));
        auto frame = std::make_unique<viewer::MainFrame>(*doc);
        frame->resize(1024, 768);
        benchmark::DoNotOptimize(frame->grab());
        const double end = cpuMs();
        paintThread += cpuMs(CLOCK_THREAD_CPUTIME_ID) - threadBetween;
        raw += between - start;
        paint += end - between;
        state.PauseTiming();
        if (allRows(*frame->list().model()) != kRows || frame->list().selectedId() != 1)
            state.SkipWithError("wrong list row count or first selection");
        frame.reset();
        doc.reset();
        state.ResumeTiming();
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["raw_cpu_ms"] = raw / n;
    state.counters["paint_cpu_ms"] = paint / n;
    state.counters["paint_ui_thread_cpu_ms"] = paintThread / n;
    state.counters["ratio"] = raw > 0 ? paint / raw : 0;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    viewer::preparePainting(); // as every viewer's start does
    benchmark::Initialize(&argc, argv);
    folder(); // made once, outside every timing
    for (const BenchProgram& entry : kPrograms)
        benchmark::RegisterBenchmark(
            (std::string("BM_FirstPaintOverRawSelect/") + entry.name).c_str(),
            [&entry](benchmark::State& state) { BM_FirstPaintOverRawSelect(state, entry); })
            ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
