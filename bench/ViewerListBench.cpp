// What a viewer's list costs on a large user: each of the six viewers over
// 10,000 and 100,000 records of its table (bench/ViewerUsers.h: Memo's,
// Sketch's and Talknote's records each with its file, written days ago).
//
// The real programs (BM_ProgramStart, BM_ProgramNewOk, BM_ProgramEditOk,
// BM_ProgramPageDown), each started as the launch bar starts it, under an X
// server of the bench's own with a window manager, with bench/ViewerProbe.cpp
// loaded into it: a start from the moment before the program is started to
// its list's first rows painted, against the same program's start on an
// empty table; New then OK, from the OK to the new record painted; Edit then
// OK, the record's file replaced, from the OK to the record painted;
// PageDown held on the list, the presses sent through the window system. At
// the end the bench prints these figures as tables.
//
// The list alone, in the bench's own process (BM_ListStart, BM_CtrlEnd,
// BM_FindLast): started as a user starts it (the first row current, the last
// row current, no stored current record), then Ctrl+End and Find's jump to
// the last record. The yardstick of a start is the viewer's own list query
// run raw in the same process on its own connection, read as far as the
// record the viewer shows and a screen of rows from there (counters
// `start_*`, `floor_*` and `ratio`). Peak memory is the growth of the
// process's high-water mark over the start.

#include "bench/BenchSupport.h"
#include "bench/ViewerUsers.h"
#include "bench/XTestKeyboard.h"
#include "platform/db/JetDialect.h"
#include "platform/db/Transaction.h"
#include "platform/settings/Settings.h"
#include "platform/ui/ScriptedPrompter.h"
#include "tests/X11Desktop.h"
#include "viewers/common/RecordDoc.h"
#include "viewers/common/RecordList.h"
#include "viewers/common/ui/MainFrame.h"
#include "viewers/common/ui/ViewerApp.h"

#include <QApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sqlite3.h>

namespace {

using bench::UserFolder;
using bench::Viewer;
using bench::viewers;

// Rows a window of 1024 x 768 shows: the floor reads them from the record
// shown on, as the viewer's first paint needs them.
constexpr int kScreenRows = 35;

// The user of a benchmark, the databases as made and the records' files in
// place or set aside; null when the benchmark is skipped.
UserFolder* preparedUser(benchmark::State& state, const Viewer& viewer, int rows, bool files) {
    UserFolder& folder = bench::userFolder(viewer, rows);
    folder.restore();
    folder.placeFiles(files);
    if (!folder.error().isEmpty()) {
        state.SkipWithError(folder.error().toStdString().c_str());
        return nullptr;
    }
    return &folder;
}

// A user for the benches that open the document themselves: their timing
// begins once it is open, so the records' files are set aside (the opening
// would look at every one).
UserFolder* documentUser(benchmark::State& state, const Viewer& viewer, int rows) {
    return preparedUser(state, viewer, rows, false);
}

enum class Start { FirstRow, LastRow, NoCurrentRecord };

const char* startName(Start start) {
    switch (start) {
    case Start::FirstRow:
        return "first";
    case Start::LastRow:
        return "last";
    case Start::NoCurrentRecord:
        return "none";
    }
    return "";
}

// The viewer's list query as its program gives it, in SQLite's dialect.
QByteArray listQuery(viewer::RecordDoc& doc) {
    return platform::db::translateJetSql(doc.listQueryText()).toUtf8();
}

// The floor: the list query run raw, read to the row of `shown` (the first
// row when no row has it) and a screen of rows from there, every column of
// each row read as text. Returns the rows read, or -1 on an error.
int rawRead(const QString& database, const QByteArray& sql, qint32 shown) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        return -1;
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return -1;
    }
    int rows = 0;
    int left = -1; // rows still to read once the shown record is reached
    while (left != 0 && sqlite3_step(statement) == SQLITE_ROW) {
        const int columns = sqlite3_column_count(statement);
        for (int c = 0; c < columns; ++c)
            benchmark::DoNotOptimize(sqlite3_column_text(statement, c));
        ++rows;
        if (left > 0)
            --left;
        else if (left < 0 && (shown == 0 || sqlite3_column_int(statement, 0) == shown))
            left = kScreenRows - 1;
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

struct ListEnds {
    qint32 first = 0;
    qint32 last = 0;
    int rows = 0;
};

// The ids of the list's first and last rows and its length, read once
// outside the timing.
ListEnds firstAndLast(const QString& database, const QByteArray& sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(database.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr);
    ListEnds ends;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        ends.last = sqlite3_column_int(statement, 0);
        if (ends.first == 0)
            ends.first = ends.last;
        ++ends.rows;
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return ends;
}

// The cells of the rows a first paint shows, as the view asks for them.
void readScreen(QAbstractItemModel& model, int selected) {
    const int from = std::max(0, selected - kScreenRows / 2);
    const int to = std::min(model.rowCount(), from + kScreenRows);
    for (int row = from; row < to; ++row)
        for (int column = 0; column < model.columnCount(); ++column)
            benchmark::DoNotOptimize(model.data(model.index(row, column)));
}

struct Opened {
    std::unique_ptr<viewer::RecordProgram> program;
    platform::ui::ScriptedPrompter prompter;
    std::unique_ptr<viewer::RecordDoc> doc;
};

std::unique_ptr<Opened> openDoc(const Viewer& viewer, const UserFolder& folder) {
    auto opened = std::make_unique<Opened>();
    opened->program = viewer.program();
    opened->doc = std::make_unique<viewer::RecordDoc>(*opened->program, opened->prompter);
    opened->doc->open(folder.root(), bench::benchUserName());
    return opened;
}

double wallMs(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// A start: the document is open (its databases' opening is the same at any
// size and is measured by bench_viewer); timed are the list's first fill and
// the cells of the screen it shows, against the floor.
void BM_ListStart(benchmark::State& state, const Viewer& viewer, int rows, Start start) {
    UserFolder* user = documentUser(state, viewer, rows);
    if (!user)
        return;
    UserFolder& folder = *user;
    const QString database = folder.path("1/Current.mdb");
    qint32 shown = 0;
    bool firstRowAlways = false;
    {
        folder.setCurrentRecord(0);
        auto probe = openDoc(viewer, folder);
        viewer::RecordList list(*probe->doc);
        list.initialFill();
        firstRowAlways =
            probe->doc->descriptor().rules.firstSelection == viewer::FirstSelection::FirstRow;
        const auto [first, last, count] = firstAndLast(database, listQuery(*probe->doc));
        Q_UNUSED(count);
        shown = start == Start::LastRow && !firstRowAlways ? last : first;
        folder.setCurrentRecord(start == Start::NoCurrentRecord ? UserFolder::kFreshCurrentRecord
                                : start == Start::LastRow       ? last
                                                                : first);
    }
    // One start untimed: what the stored current record makes the program
    // build once (Anniversaries' year) is built, and the floor runs the query
    // the timed starts run.
    QByteArray sql;
    {
        auto warm = openDoc(viewer, folder);
        viewer::RecordList list(*warm->doc);
        list.initialFill();
        sql = listQuery(*warm->doc);
    }
    const int listRows = firstAndLast(database, sql).rows;
    if (start == Start::NoCurrentRecord)
        shown = 0;
    double floorCpu = 0, floorWall = 0, startCpu = 0, startWall = 0, lengthCpu = 0;
    std::string failure;
    for (auto _ : state) {
        state.PauseTiming();
        if (start == Start::NoCurrentRecord)
            folder.setCurrentRecord(UserFolder::kFreshCurrentRecord);
        state.ResumeTiming();

        double cpu = bench::processCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        if (rawRead(database, sql, shown) < 1)
            failure = "the raw list query failed";
        floorWall += wallMs(wall);
        floorCpu += (bench::processCpuSeconds() - cpu) * 1e3;

        state.PauseTiming();
        auto opened = openDoc(viewer, folder);
        state.ResumeTiming();

        cpu = bench::processCpuSeconds();
        wall.restart();
        auto list = std::make_unique<viewer::RecordList>(*opened->doc);
        list->initialFill();
        readScreen(*list->model(), list->selectedRow());
        startWall += wallMs(wall);
        startCpu += (bench::processCpuSeconds() - cpu) * 1e3;
        // What follows the first paint: the list's length, for the scroll bar.
        cpu = bench::processCpuSeconds();
        QApplication::processEvents();
        lengthCpu += (bench::processCpuSeconds() - cpu) * 1e3;

        state.PauseTiming();
        if (list->model()->rowCount() < listRows || (shown != 0 && list->selectedId() != shown) ||
            (shown == 0 && list->selectedRow() != 0))
            failure = "rows " + std::to_string(list->model()->rowCount()) + ", selected row " +
                      std::to_string(list->selectedRow()) + " id " +
                      std::to_string(list->selectedId()) + ", expected id " + std::to_string(shown);
        list.reset();
        opened.reset();
        state.ResumeTiming();
    }
    // Memory in a start of its own: handing the heap back first makes the
    // next allocations fault in anew, which would tax a timed start.
    double peakMib = 0;
    if (failure.empty()) {
        if (start == Start::NoCurrentRecord)
            folder.setCurrentRecord(UserFolder::kFreshCurrentRecord);
        auto opened = openDoc(viewer, folder);
        const double before = bench::resetPeakKiB();
        auto list = std::make_unique<viewer::RecordList>(*opened->doc);
        list->initialFill();
        readScreen(*list->model(), list->selectedRow());
        QApplication::processEvents();
        peakMib = (bench::statusKiB("VmHWM") - before) / 1024.0;
    }
    if (!failure.empty()) {
        state.SkipWithError(failure.c_str());
        return;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["floor_cpu_ms"] = floorCpu / n;
    state.counters["floor_wall_ms"] = floorWall / n;
    state.counters["start_cpu_ms"] = startCpu / n;
    state.counters["start_wall_ms"] = startWall / n;
    state.counters["ratio"] = floorCpu > 0 ? startCpu / floorCpu : 0;
    state.counters["then_length_cpu_ms"] = lengthCpu / n;
    state.counters["peak_growth_mib"] = peakMib;
}

// Each iteration opens the main window on the list's first row (untimed;
// shown with the list focused when `shown`), times `act` on it, and asks
// `failed` (untimed) what went wrong, if anything. Adds the CPU and wall
// time of every `act`; false when one failed (the benchmark is skipped).
bool timeOnWindow(benchmark::State& state, const Viewer& viewer, int rows, bool shown,
                  const std::function<void(viewer::MainFrame&)>& act,
                  const std::function<const char*(viewer::MainFrame&)>& failed, double& cpuMs,
                  double& wall) {
    UserFolder* user = documentUser(state, viewer, rows);
    if (!user)
        return false;
    UserFolder& folder = *user;
    const char* failure = nullptr;
    for (auto _ : state) {
        state.PauseTiming();
        folder.setCurrentRecord(0);
        auto opened = openDoc(viewer, folder);
        auto frame = std::make_unique<viewer::MainFrame>(*opened->doc);
        frame->resize(1024, 768);
        if (shown) {
            frame->show();
            // Shown, and its list counted (which follows the first paint).
            for (int turn = 0; turn < 1000 && (turn == 0 || frame->list().countPending()); ++turn)
                QApplication::processEvents();
            frame->listView()->setFocus();
        }
        state.ResumeTiming();

        const double cpu = bench::processCpuSeconds();
        QElapsedTimer timer;
        timer.start();
        act(*frame);
        wall += wallMs(timer);
        cpuMs += (bench::processCpuSeconds() - cpu) * 1e3;

        state.PauseTiming();
        if (const char* why = failed(*frame))
            failure = why;
        frame.reset();
        opened.reset();
        state.ResumeTiming();
    }
    if (failure)
        state.SkipWithError(failure);
    return !failure;
}

// Ctrl+End pressed on the list until its last row is current. Counters: the
// presses and the time they took.
void BM_CtrlEnd(benchmark::State& state, const Viewer& viewer, int rows) {
    double presses = 0, cpuMs = 0, wall = 0;
    const auto press = [&presses](viewer::MainFrame& frame) {
        QTableView* view = frame.listView();
        for (int pressed = 0; pressed < 100;) {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
            QApplication::sendEvent(view, &key);
            QApplication::processEvents();
            ++pressed;
            ++presses;
            const int row = view->currentIndex().row();
            if (row == view->model()->rowCount() - 1 && !view->model()->canFetchMore({}))
                break;
        }
    };
    const auto failed = [rows](viewer::MainFrame& frame) -> const char* {
        return frame.listView()->model()->rowCount() < rows ? "Ctrl+End did not reach the last row"
                                                            : nullptr;
    };
    if (!timeOnWindow(state, viewer, rows, true, press, failed, cpuMs, wall))
        return;
    const auto n = static_cast<double>(state.iterations());
    state.counters["presses"] = presses / n;
    state.counters["cpu_ms"] = cpuMs / n;
    state.counters["wall_ms"] = wall / n;
}

// Find's jump: the search's hit the list's last record, selected as the
// search dialog's OK selects it, and a paint.
void BM_FindLast(benchmark::State& state, const Viewer& viewer, int rows) {
    UserFolder* user = documentUser(state, viewer, rows);
    if (!user)
        return;
    UserFolder& folder = *user;
    qint32 last = 0;
    {
        folder.setCurrentRecord(0);
        auto probe = openDoc(viewer, folder);
        viewer::RecordList list(*probe->doc);
        list.initialFill();
        last = firstAndLast(folder.path("1/Current.mdb"), listQuery(*probe->doc)).last;
    }
    double cpuMs = 0, wall = 0;
    const auto find = [last](viewer::MainFrame& frame) {
        frame.showFoundRecord(last);
        benchmark::DoNotOptimize(frame.grab());
    };
    const auto failed = [last](viewer::MainFrame& frame) -> const char* {
        return frame.list().selectedId() != last ? "Find did not select the last record" : nullptr;
    };
    if (!timeOnWindow(state, viewer, rows, false, find, failed, cpuMs, wall))
        return;
    const auto n = static_cast<double>(state.iterations());
    state.counters["cpu_ms"] = cpuMs / n;
    state.counters["wall_ms"] = wall / n;
}

// ---- The real programs ----

// Never more than this for one run of a program (KAVRI_BENCH_LIMIT_S): a
// start that takes longer is reported as over it, and that user's later runs
// are not tried.
int limitMs() {
    const int seconds = qEnvironmentVariableIntValue("KAVRI_BENCH_LIMIT_S");
    return (seconds > 0 ? seconds : 120) * 1000;
}

qint64 monotonicNanos() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<qint64>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// A held key repeats 30 times a second, a usual keyboard's rate; held for
// 200 presses.
constexpr qint64 kRepeatNanos = 1000000000 / 30;
constexpr int kHeldPresses = 200;
constexpr quint32 kPageDownKeysym = 0xff56; // XK_Next
constexpr quint32 kDownKeysym = 0xff54;     // XK_Down

// The desktop the programs run on: an X server of the bench's own with a
// window manager, a 1280 x 800 screen.
class ProgramDesktop {
public:
    ProgramDesktop() { m_error = m_desktop.start(QSize(1280, 800)); }
    const QString& error() const { return m_error; }
    QString display() const { return m_desktop.display(); }

private:
    kavritest::X11Desktop m_desktop;
    QString m_error;
};

ProgramDesktop& programDesktop() {
    static ProgramDesktop desktop;
    return desktop;
}

// The programs' home: their settings (the user the settings' LastUser),
// data and runtime folders.
class ProgramHome {
public:
    ProgramHome() {
        QDir(m_dir.path()).mkpath(QStringLiteral("config/kavri"));
        QDir(m_dir.path()).mkpath(QStringLiteral("data"));
        QDir(m_dir.path()).mkpath(QStringLiteral("runtime"));
        QFile::setPermissions(m_dir.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                  QFileDevice::ExeOwner);
        platform::settings::setRootFolder(m_dir.filePath(QStringLiteral("config/kavri")));
        platform::settings::writeValue(platform::settings::Hive::CurrentUser,
                                       platform::settings::kSharedKey, QStringLiteral("LastUser"),
                                       bench::benchUserName());
    }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), programDesktop().display());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("LD_PRELOAD"), QString::fromLocal8Bit(KAVRI_VIEWER_PROBE));
        env.insert(QStringLiteral("KAVRI_PROBE_OUT"), path("probe.txt"));
        return env;
    }
    QString path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

private:
    QTemporaryDir m_dir;
};

ProgramHome& programHome() {
    static ProgramHome home;
    return home;
}

// What one run of a program is asked to do after its start.
struct RunRequest {
    enum class Action { Start, HeldKey, NewThenOk, EditThenOk, Find } action = Action::Start;
    bool emptyTable = false;
    const bench::NewRecordInput* newRecord = nullptr;
    const bench::EditInput* edit = nullptr;
    QString editText{}; // EditThenOk: what is typed, and what the record's row shows
    bool down = false;  // HeldKey: Down, not PageDown
    QString findText{}; // Find: what is typed, and what the hit's row shows
};

struct ProgramRun {
    double toListMs = 0;     // from the moment before the start to the list's first paint
    double toRowsMs = 0;     // ... to its first rows painted
    double rowsCpuMs = 0;    // the process's CPU until then
    double loopToRowsMs = 0; // from the event loop's first turn
    double toSettledMs = 0;
    int rowsAtPaint = 0;
    // A held key: when the bench sent each press, its arrival in the
    // program, the end of its paint, and the user-interface thread's CPU
    // between the last two.
    std::vector<qint64> sent, arrived, painted, pressCpu;
    // New then OK, or Edit then OK: from the OK to the record painted.
    std::optional<double> okMs, okCpuMs;
    // Find: its Search to the hits painted, its OK to the hit current.
    std::optional<double> findMs, findCpuMs, findOkMs, findOkCpuMs;
    int hits = 0;
};

// Viewers and sizes whose run went over the limit.
std::set<std::pair<std::string, int>>& overLimit() {
    static std::set<std::pair<std::string, int>> over;
    return over;
}

// A key held for `presses` presses: down, then repeated 30 times a second
// as an X server repeats a held key for a program (the key let go and
// pressed again at once), then up. When each press was sent; empty (and
// `why`) when the key could not be sent.
std::vector<qint64> holdKey(quint32 keysym, int presses, std::string& why) {
    bench::XTestKeyboard keyboard(programDesktop().display());
    const std::uint8_t key = keyboard.keycodeOf(keysym);
    if (!keyboard.ok() || key == 0) {
        why = keyboard.ok() ? "no key gives the keysym" : keyboard.error().toStdString();
        return {};
    }
    std::vector<qint64> sent;
    const qint64 first = monotonicNanos();
    for (int i = 0; i <= presses; ++i) {
        const qint64 at = first + i * kRepeatNanos;
        const timespec until{static_cast<time_t>(at / 1000000000),
                             static_cast<long>(at % 1000000000)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
        if (i > 0)
            keyboard.release(key);
        if (i == presses)
            break;
        sent.push_back(monotonicNanos());
        keyboard.press(key);
    }
    return sent;
}

// One run of the viewer's program on the folder; nullopt (and `why`) when it
// did not show its list or do what it was asked.
std::optional<ProgramRun> runProgram(const Viewer& viewer, const UserFolder& folder,
                                     const RunRequest& request, int rows, std::string& why) {
    if (!programDesktop().error().isEmpty()) {
        why = "no desktop: " + programDesktop().error().toStdString();
        return std::nullopt;
    }
    platform::settings::writeValue(platform::settings::Hive::CurrentUser,
                                   platform::settings::kSharedKey, QStringLiteral("AppPath"),
                                   folder.root());
    const QString out = programHome().path("probe.txt");
    QFile::remove(out);
    QProcessEnvironment env = programHome().environment();
    using Action = RunRequest::Action;
    env.insert(QStringLiteral("KAVRI_PROBE_ACTION"),
               request.action == Action::HeldKey      ? QStringLiteral("keys")
               : request.action == Action::NewThenOk  ? QStringLiteral("new")
               : request.action == Action::EditThenOk ? QStringLiteral("edit")
               : request.action == Action::Find       ? QStringLiteral("find")
                                                      : QStringLiteral("start"));
    if (request.down)
        env.insert(QStringLiteral("KAVRI_PROBE_KEY"), QStringLiteral("Down"));
    if (request.action == Action::Find)
        env.insert(QStringLiteral("KAVRI_PROBE_FIND_TEXT"), request.findText);
    if (request.emptyTable)
        env.insert(QStringLiteral("KAVRI_PROBE_EMPTY"), QStringLiteral("1"));
    env.insert(QStringLiteral("KAVRI_PROBE_KEYS"), QString::number(kHeldPresses));
    // The probe gives up first, and says what it saw.
    env.insert(QStringLiteral("KAVRI_PROBE_DEADLINE_S"), QString::number(limitMs() / 2000));
    if (request.newRecord) {
        env.insert(QStringLiteral("KAVRI_PROBE_NEW_TEXT"), request.newRecord->text);
        env.insert(QStringLiteral("KAVRI_PROBE_NEW_DATE"), request.newRecord->date);
        env.insert(QStringLiteral("KAVRI_PROBE_NEW_SHOWS"), request.newRecord->shows);
    }
    if (request.edit) {
        env.insert(QStringLiteral("KAVRI_PROBE_EDIT_PRESSES"),
                   request.edit->presses.join(QLatin1Char('|')));
        env.insert(QStringLiteral("KAVRI_PROBE_NEW_TEXT"), request.editText);
        env.insert(QStringLiteral("KAVRI_PROBE_NEW_SHOWS"), request.editText);
    }
    QProcess program;
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(folder.root());
    // KAVRI_BENCH_PROGRAMS names a folder of other builds of the programs (a
    // copy of an older build's, for runs that alternate between the two).
    const QString others = qEnvironmentVariable("KAVRI_BENCH_PROGRAMS");
    const QString binary = QString::fromLocal8Bit(viewer.binary);
    const QDeadlineTimer deadline(limitMs());
    // The clock starts as a person's double click would start it: before
    // the program exists.
    const qint64 spawned = monotonicNanos();
    program.start(others.isEmpty() ? binary : QDir(others).filePath(QFileInfo(binary).fileName()),
                  {});
    std::vector<qint64> sent;
    if (request.action == Action::HeldKey) {
        QByteArray said;
        while (!said.contains("kavri-probe: ready") && !deadline.hasExpired() &&
               program.state() != QProcess::NotRunning) {
            program.waitForReadyRead(100);
            said += program.readAllStandardOutput();
        }
        if (said.contains("kavri-probe: ready"))
            sent = holdKey(request.down ? kDownKeysym : kPageDownKeysym, kHeldPresses, why);
    }
    const bool ended = program.waitForFinished(static_cast<int>(
        std::max<qint64>(deadline.remainingTime(), request.action == Action::HeldKey ? 30000 : 0)));
    if (!ended) {
        program.kill();
        program.waitForFinished();
        overLimit().insert({viewer.name, rows});
        why = std::string(viewer.name) + " at " + std::to_string(rows) + " records: over " +
              std::to_string(limitMs() / 1000) + " s";
        return std::nullopt;
    }
    if (program.exitStatus() != QProcess::NormalExit || program.exitCode() != 0) {
        why = std::string(viewer.name) +
              " did not end well: " + program.readAllStandardError().left(2000).toStdString();
        return std::nullopt;
    }
    // KAVRI_BENCH_PROBE_COPY names a file that keeps the last run's probe
    // lines, to look at.
    if (const QString copy = qEnvironmentVariable("KAVRI_BENCH_PROBE_COPY"); !copy.isEmpty()) {
        QFile::remove(copy);
        QFile::copy(out, copy);
    }
    QFile file(out);
    if (!file.open(QIODevice::ReadOnly)) {
        why = std::string(viewer.name) +
              " left no probe file: " + program.readAllStandardError().left(2000).toStdString();
        return std::nullopt;
    }
    std::map<QByteArray, QList<QByteArray>> marks;
    ProgramRun run;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields[0] == "press" && fields.size() == 4) {
            run.arrived.push_back(fields[1].toLongLong());
            run.painted.push_back(fields[2].toLongLong());
            run.pressCpu.push_back(fields[3].toLongLong());
        } else if (!fields[0].isEmpty()) {
            marks[fields[0]] = fields;
        }
    }
    if (!marks.count("exec") || !marks.count("rows") || !marks.count("settled")) {
        why = std::string(viewer.name) + " did not paint its list";
        return std::nullopt;
    }
    const auto at = [&marks](const char* mark, int field) {
        return marks[mark].value(field).toDouble();
    };
    const auto sinceStart = [&](const char* mark) {
        return (at(mark, 1) - static_cast<double>(spawned)) / 1e6;
    };
    run.toListMs = sinceStart("list");
    run.toRowsMs = sinceStart("rows");
    run.rowsCpuMs = at("rows", 2) / 1e6;
    run.loopToRowsMs = (at("rows", 1) - at("exec", 1)) / 1e6;
    run.toSettledMs = sinceStart("settled");
    run.rowsAtPaint = static_cast<int>(at("rows", 3));
    if (request.action == Action::NewThenOk || request.action == Action::EditThenOk) {
        const bool edit = request.action == Action::EditThenOk;
        const char* mark = edit ? "editok" : "newok";
        if (!marks.count(mark)) {
            why = std::string(viewer.name) + (edit ? ": Edit" : ": New") +
                  " then OK did not show the record" +
                  (marks.count("timeout") ? " (timed out)" : "") +
                  (marks.count("no-new") ? " (no New)" : "") +
                  (marks.count("no-command") ? " (no Edit)" : "") +
                  (marks.count("no-ok") ? " (no OK)" : "");
            return std::nullopt;
        }
        run.okMs = at(mark, 1) / 1e6;
        run.okCpuMs = at(mark, 2) / 1e6;
    }
    if (request.action == Action::Find) {
        if (!marks.count("find") || !marks.count("findok")) {
            why = std::string(viewer.name) + ": Find did not show its hit" +
                  (marks.count("timeout") ? " (timed out)" : "") +
                  (marks.count("no-command") ? " (no Search)" : "") +
                  (marks.count("no-search") ? " (no Search button)" : "") +
                  (marks.count("no-hit") ? " (no hit)" : "");
            return std::nullopt;
        }
        run.findMs = at("find", 1) / 1e6;
        run.findCpuMs = at("find", 2) / 1e6;
        run.hits = static_cast<int>(at("find", 3));
        run.findOkMs = at("findok", 1) / 1e6;
        run.findOkCpuMs = at("findok", 2) / 1e6;
    }
    if (request.action == Action::HeldKey) {
        if (sent.size() != kHeldPresses || run.arrived.size() != sent.size()) {
            why = std::string(viewer.name) + ": " + std::to_string(run.arrived.size()) + " of " +
                  std::to_string(sent.size()) + " presses sent reached the list" +
                  (why.empty() ? "" : " (" + why + ")");
            return std::nullopt;
        }
        run.sent = std::move(sent);
    }
    return run;
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double percentile(std::vector<double> values, double share) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

double loadAverage() {
    double load = 0;
    if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1)
            load = 0;
        std::fclose(file);
    }
    return load;
}

// The figures the tables at the end show, by benchmark and column.
struct Summary {
    std::map<std::string, std::map<std::string, std::string>> starts, newOk, editOk, heldKeys, find;
    double loadLow = 1e9, loadHigh = 0;
    void load() {
        const double now = loadAverage();
        loadLow = std::min(loadLow, now);
        loadHigh = std::max(loadHigh, now);
    }
};
Summary& summary() {
    static Summary all;
    return all;
}

std::string fixed(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// The user of a program run: the databases as made, the files in place.
UserFolder* programUser(benchmark::State& state, const Viewer& viewer, int rows) {
    if (overLimit().count({viewer.name, rows})) {
        state.SkipWithError((std::string(viewer.name) + " at " + std::to_string(rows) +
                             " records: a start went over the limit before")
                                .c_str());
        return nullptr;
    }
    return preparedUser(state, viewer, rows, true);
}

// The ids of the list's first and last rows as the program starts it, read
// by the bench's own document with the files set aside.
ListEnds programListEnds(const Viewer& viewer, UserFolder& folder) {
    folder.placeFiles(false);
    ListEnds ends;
    {
        auto opened = openDoc(viewer, folder);
        viewer::RecordList list(*opened->doc);
        list.initialFill();
        ends = firstAndLast(folder.path("1/Current.mdb"), listQuery(*opened->doc));
    }
    folder.placeFiles(true);
    return ends;
}

// Fresh: no stored current record. AfterSync: the first row current, after
// another program (a sync) changed some of the records since the last start.
enum class StartKind { FirstRow, LastRow, Fresh, AfterSync };

struct StartConfig {
    int rows;
    StartKind kind;
    std::string name() const {
        const std::string size = rows == 0 ? "empty" : std::to_string(rows / 1000) + "k";
        return rows == 0                     ? size
               : kind == StartKind::FirstRow ? size + "_first"
               : kind == StartKind::LastRow  ? size + "_last"
               : kind == StartKind::Fresh    ? size + "_fresh"
                                             : size + "_synced";
    }
};

// What a sync does to the records between two starts: the first ten of the
// table written again, as a handheld's edits come back, each as it was but
// for the time it was changed.
void changeAsASync(const Viewer& viewer, UserFolder& user) {
    const QString table = viewer.program()->descriptor().recordTable;
    platform::db::Database db = platform::db::openDatabase(user.path("1/Current.mdb"));
    platform::db::Transaction sync(db);
    db.execute(QStringLiteral("UPDATE %1 SET ModifyDate = ? WHERE RecordID IN (SELECT RecordID "
                              "FROM %1 WHERE RecordID >= 0 ORDER BY RecordID LIMIT 10)")
                   .arg(table),
               {QDateTime::currentDateTime()});
    sync.commit();
}

// The real program's start on an empty table, then on 10,000 and 100,000
// records with the first row current, the last row current and as a fresh
// user (no stored current record), and at 100,000 with the first row
// current after another program changed ten records (`100k_synced`; an
// untimed fresh start follows it, so that what it leaves behind costs the
// next iteration's starts nothing they would not pay anyway), every
// configuration in turn in each iteration: from the moment before the program is started to the
// list's first rows painted (`<config>_ms`, wall; `_cpu_ms` the process's CPU to then), and each
// over the empty table's (`_ratio`, `_cpu_ratio`).
void BM_ProgramStart(benchmark::State& state, const Viewer& viewer) {
    summary().load();
    std::vector<StartConfig> configs = {{0, StartKind::FirstRow}};
    std::map<int, ListEnds> ends;
    std::map<int, UserFolder*> users;
    std::set<std::string> over;
    std::string why;
    for (const int rows : {0, 10000, 100000}) {
        UserFolder* user = programUser(state, viewer, rows);
        if (!user)
            return;
        users[rows] = user;
        ends[rows] = programListEnds(viewer, *user);
        // The first start on a folder builds what a later start finds.
        user->setCurrentRecord(ends[rows].first);
        RunRequest warm;
        warm.emptyTable = rows == 0;
        if (!runProgram(viewer, *user, warm, rows, why)) {
            if (!overLimit().count({viewer.name, rows})) {
                state.SkipWithError(why.c_str());
                return;
            }
            for (const StartKind kind :
                 {StartKind::FirstRow, StartKind::LastRow, StartKind::Fresh, StartKind::AfterSync})
                over.insert(StartConfig{rows, kind}.name());
        }
        if (rows > 0) {
            for (const StartKind kind : {StartKind::FirstRow, StartKind::LastRow, StartKind::Fresh})
                configs.push_back({rows, kind});
        }
        if (rows == 100000)
            configs.push_back({rows, StartKind::AfterSync});
    }
    std::map<std::string, std::vector<double>> wall, cpu, settled, fromLoop;
    std::map<std::string, int> painted;
    for (auto _ : state) {
        for (const StartConfig& config : configs) {
            const std::string name = config.name();
            if (over.count(name))
                continue;
            UserFolder& user = *users[config.rows];
            user.setCurrentRecord(config.kind == StartKind::Fresh ? UserFolder::kFreshCurrentRecord
                                  : config.kind == StartKind::LastRow ? ends[config.rows].last
                                                                      : ends[config.rows].first);
            if (config.kind == StartKind::AfterSync)
                changeAsASync(viewer, user);
            RunRequest request;
            request.emptyTable = config.rows == 0;
            const std::optional<ProgramRun> run =
                runProgram(viewer, user, request, config.rows, why);
            if (run && config.kind == StartKind::AfterSync) {
                user.setCurrentRecord(UserFolder::kFreshCurrentRecord);
                if (!runProgram(viewer, user, request, config.rows, why)) {
                    state.SkipWithError(why.c_str());
                    return;
                }
            }
            if (!run) {
                if (!overLimit().count({viewer.name, config.rows})) {
                    state.SkipWithError(why.c_str());
                    return;
                }
                over.insert(name);
                continue;
            }
            wall[name].push_back(run->toRowsMs);
            cpu[name].push_back(run->rowsCpuMs);
            settled[name].push_back(run->toSettledMs);
            fromLoop[name].push_back(run->loopToRowsMs);
            painted[name] = run->rowsAtPaint;
        }
    }
    summary().load();
    const double emptyWall = median(wall["empty"]);
    const double emptyCpu = median(cpu["empty"]);
    auto& row = summary().starts[viewer.name];
    for (const StartConfig& config : configs) {
        const std::string name = config.name();
        if (over.count(name)) {
            state.counters[name + "_over_limit_s"] = limitMs() / 1000.0;
            row[name] = "over " + std::to_string(limitMs() / 1000) + " s";
            continue;
        }
        const double w = median(wall[name]);
        const double c = median(cpu[name]);
        state.counters[name + "_ms"] = w;
        state.counters[name + "_cpu_ms"] = c;
        state.counters[name + "_settled_ms"] = median(settled[name]);
        // As the earlier rounds timed a start: from the event loop's first turn.
        state.counters[name + "_loop_to_rows_ms"] = median(fromLoop[name]);
        state.counters[name + "_rows_painted"] = painted[name];
        row[name] = fixed(w, 0) + " (" + fixed(c, 0) + ")";
        if (config.rows > 0 && emptyWall > 0 && emptyCpu > 0) {
            state.counters[name + "_ratio"] = w / emptyWall;
            state.counters[name + "_cpu_ratio"] = c / emptyCpu;
            row[name + "_ratio"] = fixed(w / emptyWall, 2) + " (" + fixed(c / emptyCpu, 2) + ")";
        }
    }
}

// The user of a benchmark whose runs start on the list's first row (its id
// in `first`), started once untimed: what a first start builds, a later
// start finds. Null when the benchmark is skipped.
UserFolder* startedUser(benchmark::State& state, const Viewer& viewer, int rows, qint32& first) {
    UserFolder* user = programUser(state, viewer, rows);
    if (!user)
        return nullptr;
    first = programListEnds(viewer, *user).first;
    user->setCurrentRecord(first);
    std::string why;
    if (!runProgram(viewer, *user, {}, rows, why)) {
        state.SkipWithError(why.c_str());
        return nullptr;
    }
    return user;
}

// One run with the record `current` current; nullopt when it failed (the
// benchmark is skipped).
std::optional<ProgramRun> runFromRow(benchmark::State& state, const Viewer& viewer,
                                     UserFolder& user, int rows, qint32 current,
                                     const RunRequest& request) {
    user.setCurrentRecord(current);
    std::string why;
    std::optional<ProgramRun> run = runProgram(viewer, user, request, rows, why);
    if (!run)
        state.SkipWithError(why.c_str());
    return run;
}

// New, then OK in the program's edit dialog, the first row current: from
// the OK to the end of the list's paint that shows the new record current
// (`new_ok_ms`, wall; `new_ok_cpu_ms`, the user-interface thread's CPU).
// With `edit`, Edit on the first row instead, its file saved anew in the
// program's dialog and its text changed, then OK: from the OK, which
// replaces the record's file, to the paint that shows the record with its
// new text (`edit_ok_ms`, `edit_ok_cpu_ms`).
void BM_ProgramOk(benchmark::State& state, const Viewer& viewer, int rows, bool edit) {
    summary().load();
    qint32 first = 0;
    UserFolder* user = startedUser(state, viewer, rows, first);
    if (!user)
        return;
    std::vector<double> wall, cpu;
    for (auto _ : state) {
        RunRequest request;
        request.action = edit ? RunRequest::Action::EditThenOk : RunRequest::Action::NewThenOk;
        request.newRecord = edit ? nullptr : &viewer.newRecord;
        request.edit = edit ? &viewer.edit : nullptr;
        // A text of each run's own: the row shows this run's edit.
        request.editText = viewer.edit.text + QLatin1Char(' ') + QString::number(wall.size() + 1);
        const std::optional<ProgramRun> run =
            runFromRow(state, viewer, *user, rows, first, request);
        if (!run)
            return;
        wall.push_back(*run->okMs);
        cpu.push_back(*run->okCpuMs);
    }
    summary().load();
    const std::string name = edit ? "edit_ok" : "new_ok";
    state.counters[name + "_ms"] = median(wall);
    state.counters[name + "_max_ms"] = percentile(wall, 1.0);
    state.counters[name + "_cpu_ms"] = median(cpu);
    (edit ? summary().editOk : summary().newOk)[viewer.name][std::to_string(rows / 1000) + "k"] =
        fixed(median(wall), 0) + " / " + fixed(percentile(wall, 1.0), 0) + " (" +
        fixed(median(cpu), 0) + ")";
}

// PageDown (or Down) held on the list from its first row, sent through the
// window system: each press from its arrival in the program to the end of
// the paint after it (`press_*`, wall; `press_cpu_*` the user-interface
// thread's), and from the moment the bench sent it (`wait_*`: what the
// person holding the key waits, the presses queued behind a slow one
// included), over every press of every iteration; `*_over_50ms` per run,
// `presses` per run.
void BM_ProgramHeldKey(benchmark::State& state, const Viewer& viewer, int rows, bool down) {
    summary().load();
    qint32 first = 0;
    UserFolder* user = startedUser(state, viewer, rows, first);
    if (!user)
        return;
    std::vector<double> press, wait, cpu, delivery;
    int runs = 0;
    for (auto _ : state) {
        RunRequest request;
        request.action = RunRequest::Action::HeldKey;
        request.down = down;
        const std::optional<ProgramRun> run =
            runFromRow(state, viewer, *user, rows, first, request);
        if (!run)
            return;
        ++runs;
        for (std::size_t i = 0; i < run->arrived.size(); ++i) {
            press.push_back(static_cast<double>(run->painted[i] - run->arrived[i]) / 1e6);
            wait.push_back(static_cast<double>(run->painted[i] - run->sent[i]) / 1e6);
            cpu.push_back(static_cast<double>(run->pressCpu[i]) / 1e6);
            delivery.push_back(static_cast<double>(run->arrived[i] - run->sent[i]) / 1e6);
        }
    }
    summary().load();
    const auto over50 = [runs](const std::vector<double>& times) {
        return static_cast<double>(
                   std::count_if(times.begin(), times.end(), [](double ms) { return ms > 50; })) /
               std::max(runs, 1);
    };
    state.counters["presses"] = static_cast<double>(press.size()) / std::max(runs, 1);
    state.counters["press_ms"] = median(press);
    state.counters["press_p90_ms"] = percentile(press, 0.9);
    state.counters["press_max_ms"] = percentile(press, 1.0);
    state.counters["press_over_50ms"] = over50(press);
    state.counters["wait_ms"] = median(wait);
    state.counters["wait_max_ms"] = percentile(wait, 1.0);
    state.counters["wait_over_50ms"] = over50(wait);
    // From the bench to the program: what the window system's road costs.
    state.counters["delivery_ms"] = median(delivery);
    state.counters["delivery_min_ms"] = percentile(delivery, 0);
    state.counters["press_cpu_ms"] = median(cpu);
    state.counters["press_p90_cpu_ms"] = percentile(cpu, 0.9);
    auto& row = summary().heldKeys[std::string(down ? "Down" : "PageDown") + " " + viewer.name +
                                   " " + std::to_string(rows / 1000) + "k"];
    row["press"] = fixed(median(press), 1) + " / " + fixed(percentile(press, 0.9), 1) + " / " +
                   fixed(percentile(press, 1.0), 0) + " / " + fixed(over50(press), 1);
    row["wait"] = fixed(median(wait), 1) + " / " + fixed(percentile(wait, 1.0), 0) + " / " +
                  fixed(over50(wait), 1);
    row["cpu"] = fixed(median(cpu), 1) + " / " + fixed(percentile(cpu, 0.9), 1);
}

// Find, the first row current: the number of the table's last record typed
// into the search dialog (one hit), from its Search button to the dialog's
// paint that shows the hit (`find_ms`, wall; `find_cpu_ms`, the
// user-interface thread's), and from its OK to the end of the list's paint
// that shows the hit current (`find_ok_ms`, `find_ok_cpu_ms`).
void BM_ProgramFind(benchmark::State& state, const Viewer& viewer, int rows) {
    summary().load();
    qint32 first = 0;
    UserFolder* user = startedUser(state, viewer, rows, first);
    if (!user)
        return;
    std::vector<double> wall, cpu, okWall, okCpu;
    for (auto _ : state) {
        RunRequest request;
        request.action = RunRequest::Action::Find;
        request.findText = QString::number(rows - 1);
        const std::optional<ProgramRun> run =
            runFromRow(state, viewer, *user, rows, first, request);
        if (!run)
            return;
        if (run->hits != 1) {
            state.SkipWithError("Find did not find the one record");
            return;
        }
        wall.push_back(*run->findMs);
        cpu.push_back(*run->findCpuMs);
        okWall.push_back(*run->findOkMs);
        okCpu.push_back(*run->findOkCpuMs);
    }
    summary().load();
    state.counters["find_ms"] = median(wall);
    state.counters["find_max_ms"] = percentile(wall, 1.0);
    state.counters["find_cpu_ms"] = median(cpu);
    state.counters["find_ok_ms"] = median(okWall);
    state.counters["find_ok_cpu_ms"] = median(okCpu);
    summary().find[viewer.name][std::to_string(rows / 1000) + "k"] =
        fixed(median(wall), 0) + " / " + fixed(percentile(wall, 1.0), 0) + " (" +
        fixed(median(cpu), 0) + "), OK " + fixed(median(okWall), 0) + " (" +
        fixed(median(okCpu), 0) + ")";
}

// A table of a viewer a row, its cells by size (10k, 100k), under `title`;
// nothing when it has no rows.
void printBySize(const char* title,
                 const std::map<std::string, std::map<std::string, std::string>>& rows) {
    if (rows.empty())
        return;
    std::printf("\n%s\n\n| viewer | 10k | 100k |\n|---|---|---|\n", title);
    for (const auto& [viewer, cells] : rows) {
        const auto cell = [&cells](const char* name) {
            const auto found = cells.find(name);
            return found == cells.end() ? std::string("-") : found->second;
        };
        std::printf("| %s | %s | %s |\n", viewer.c_str(), cell("10k").c_str(),
                    cell("100k").c_str());
    }
}

void printTables() {
    const Summary& all = summary();
    if (all.starts.empty() && all.newOk.empty() && all.editOk.empty() && all.heldKeys.empty() &&
        all.find.empty())
        return;
    std::printf("\nLoad average during the program runs: %.1f to %.1f\n", all.loadLow,
                all.loadHigh);
    if (!all.starts.empty()) {
        std::printf("\nStart, from before the program's start to its first rows painted: "
                    "median ms, wall (the process's CPU)\n\n"
                    "| viewer | empty | 10k first | 10k last | 10k fresh | 100k first | "
                    "100k last | 100k fresh | 100k after a sync | 100k / empty: first | last | "
                    "fresh | after a sync |\n"
                    "|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
        for (const auto& [viewer, cells] : all.starts) {
            const auto cell = [&cells](const char* name) {
                const auto found = cells.find(name);
                return found == cells.end() ? std::string("-") : found->second;
            };
            std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n",
                        viewer.c_str(), cell("empty").c_str(), cell("10k_first").c_str(),
                        cell("10k_last").c_str(), cell("10k_fresh").c_str(),
                        cell("100k_first").c_str(), cell("100k_last").c_str(),
                        cell("100k_fresh").c_str(), cell("100k_synced").c_str(),
                        cell("100k_first_ratio").c_str(), cell("100k_last_ratio").c_str(),
                        cell("100k_fresh_ratio").c_str(), cell("100k_synced_ratio").c_str());
        }
    }
    printBySize("New then OK, from the OK to the new record painted: median / slowest ms, wall "
                "(median CPU of the user-interface thread)",
                all.newOk);
    printBySize("Edit then OK, the record's file replaced: from the OK to the record painted, "
                "median / slowest ms, wall (median CPU of the user-interface thread)",
                all.editOk);
    if (!all.heldKeys.empty()) {
        std::printf("\nA held key, %d presses at 30 a second a run: from each press's "
                    "arrival to its paint, median / 90th percentile / slowest ms / presses over "
                    "50 ms a run; from the press sent, median / slowest / over 50 ms a run; CPU a "
                    "press, median / 90th percentile ms\n\n"
                    "| key | viewer | records | arrival to paint | sent to paint | CPU |\n"
                    "|---|---|---|---|---|---|\n",
                    kHeldPresses);
        for (const auto& [name, cells] : all.heldKeys) {
            const QStringList parts = QString::fromStdString(name).split(u' ');
            std::printf("| %s | %s | %s | %s | %s | %s |\n", qPrintable(parts.value(0)),
                        qPrintable(parts.value(1)), qPrintable(parts.value(2)),
                        cells.at("press").c_str(), cells.at("wait").c_str(),
                        cells.at("cpu").c_str());
        }
    }
    printBySize("Find, one hit: from Search to the hit painted, median / slowest ms, wall "
                "(median CPU of the user-interface thread); from OK to the hit current in the "
                "list, median ms (CPU)",
                all.find);
    std::fflush(stdout);
}
} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    viewer::preparePainting(); // as every viewer's start does
    benchmark::Initialize(&argc, argv);
    for (const Viewer& viewer : viewers()) {
        for (const int rows : {10000, 100000}) {
            for (const Start start : {Start::FirstRow, Start::LastRow, Start::NoCurrentRecord}) {
                benchmark::RegisterBenchmark((std::string("BM_ListStart/") + viewer.name + "/" +
                                              startName(start) + "/" + std::to_string(rows))
                                                 .c_str(),
                                             [&viewer, rows, start](benchmark::State& state) {
                                                 BM_ListStart(state, viewer, rows, start);
                                             })
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(rows > 10000 ? 3 : 10);
            }
        }
        for (const int rows : {10000, 100000}) {
            benchmark::RegisterBenchmark(
                (std::string("BM_CtrlEnd/") + viewer.name + "/" + std::to_string(rows)).c_str(),
                [&viewer, rows](benchmark::State& state) { BM_CtrlEnd(state, viewer, rows); })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(3);
            benchmark::RegisterBenchmark(
                (std::string("BM_FindLast/") + viewer.name + "/" + std::to_string(rows)).c_str(),
                [&viewer, rows](benchmark::State& state) { BM_FindLast(state, viewer, rows); })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(3);
        }
    }
    for (const Viewer& viewer : viewers()) {
        benchmark::RegisterBenchmark(
            (std::string("BM_ProgramStart/") + viewer.name).c_str(),
            [&viewer](benchmark::State& state) { BM_ProgramStart(state, viewer); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5);
        for (const int rows : {10000, 100000}) {
            for (const bool edit : {false, true}) {
                if (edit ? viewer.edit.presses.isEmpty() : viewer.newRecord.shows.isEmpty())
                    continue;
                benchmark::RegisterBenchmark(
                    (std::string(edit ? "BM_ProgramEditOk/" : "BM_ProgramNewOk/") + viewer.name +
                     "/" + std::to_string(rows))
                        .c_str(),
                    [&viewer, rows, edit](benchmark::State& state) {
                        BM_ProgramOk(state, viewer, rows, edit);
                    })
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(5);
            }
            for (const bool down : {false, true}) {
                benchmark::RegisterBenchmark(
                    (std::string(down ? "BM_ProgramDown/" : "BM_ProgramPageDown/") + viewer.name +
                     "/" + std::to_string(rows))
                        .c_str(),
                    [&viewer, rows, down](benchmark::State& state) {
                        BM_ProgramHeldKey(state, viewer, rows, down);
                    })
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(2);
            }
            if (viewer.program()->descriptor().search.available) {
                benchmark::RegisterBenchmark(
                    (std::string("BM_ProgramFind/") + viewer.name + "/" + std::to_string(rows))
                        .c_str(),
                    [&viewer, rows](benchmark::State& state) {
                        BM_ProgramFind(state, viewer, rows);
                    })
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(5);
            }
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printTables();
    return 0;
}
