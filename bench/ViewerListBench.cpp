// What a viewer's list costs on a large user: each of the six viewers over
// 10,000 and 100,000 records of its table, started as a user starts it (the
// first row current, the last row current, no stored current record), then
// Ctrl+End and Find's jump to the last record. The yardstick of a start is
// the viewer's own list query run raw in the same process on its own
// connection, read as far as the record the viewer shows and a screen of
// rows from there (BM_ListStart, counters `start_*`, `floor_*` and `ratio`).
// Peak memory is the growth of the process's high-water mark over the start.
// The real programs are timed too (BM_ProgramStart, BM_ProgramPageDown): each
// started as a child process with bench/ViewerProbe.cpp loaded into it, from
// the first turn of its event loop to its list's first rows painted, against
// the same program's start on an empty table, and held PageDown on its list.

#include "bench/BenchSupport.h"
#include "data/InstalledData.h"
#include "platform/db/Database.h"
#include "platform/db/JetDialect.h"
#include "platform/db/Transaction.h"
#include "platform/files/Files.h"
#include "platform/settings/Settings.h"
#include "platform/ui/ScriptedPrompter.h"
#include "viewers/anniversaries/AnniversariesProgram.h"
#include "viewers/chorebook/ChorebookProgram.h"
#include "viewers/common/RecordDoc.h"
#include "viewers/common/RecordList.h"
#include "viewers/common/ui/MainFrame.h"
#include "viewers/common/ui/ViewerApp.h"
#include "viewers/expense/ExpenseProgram.h"
#include "viewers/memo/MemoProgram.h"
#include "viewers/sketch/SketchProgram.h"
#include "viewers/talknote/TalknoteProgram.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sqlite3.h>

namespace {

// Rows a window of 1024 x 768 shows: the floor reads them from the record
// shown on, as the viewer's first paint needs them.
constexpr int kScreenRows = 35;

const QString kUser = QStringLiteral("Ann Lee");

// Words for titles that sort as a person's would: not in insertion order.
QString title(int i) {
    static const char* const words[] = {"Call", "Buy",  "Send", "Fix", "Plan",  "Write",
                                        "Pay",  "Read", "Book", "Ask", "Check", "Visit"};
    static const char* const things[] = {"plumber", "milk", "report", "bike", "party",
                                         "letter",  "rent", "novel",  "car",  "garden"};
    return QStringLiteral("%1 the %2 %3")
        .arg(QLatin1String(words[(i * 7) % 12]), QLatin1String(things[(i * 3) % 10]))
        .arg(i);
}

QDateTime when(int i) {
    return QDateTime(QDate(2000, 1, 1).addDays((i * 37) % 9000), QTime((i * 5) % 24, 0));
}

struct Viewer {
    const char* name;
    // The program itself, as built beside this bench.
    const char* binary;
    QString appDbRow;
    std::function<std::unique_ptr<viewer::RecordProgram>()> program;
    // Fills the user's Current.mdb with `rows` records of the viewer's table.
    std::function<void(platform::db::Database&, int rows)> fill;
};

const std::vector<Viewer>& viewers() {
    using platform::db::Database;
    static const std::vector<Viewer> all = {
        {"Anniversaries", KAVRI_ANNIVERSARIES, QStringLiteral("Anniversary"),
         [] { return std::make_unique<CAnniversariesProgram>(); },
         [](Database& db, int rows) {
             // Every one yearly and none on 29 February: all fall in every year.
             for (int i = 0; i < rows; ++i) {
                 QDate date = QDate(1950, 1, 1).addDays((i * 7) % 20000);
                 if (date.month() == 2 && date.day() == 29)
                     date = date.addDays(1);
                 db.execute(QStringLiteral("INSERT INTO Anniversary (RecordID, ModifyDate, "
                                           "Category, Content, AnniDate, AlarmDate, AlarmStatus, "
                                           "YearlyRepeat, AnniYear) VALUES (?, ?, 0, ?, ?, ?, ?, "
                                           "1, ?)"),
                            {i + 1, when(i), title(i), QDateTime(date, QTime()),
                             QDateTime(date, QTime()), i % 2, date.year()});
             }
             // The last of this year's list made this year: Find's jump to it
             // stays in the year the viewer opens on (a hit made in another
             // year makes the program build that year's list first).
             const QDate last(QDate::currentDate().year(), 12, 31);
             db.execute(QStringLiteral("INSERT INTO Anniversary (RecordID, ModifyDate, Category, "
                                       "Content, AnniDate, AlarmDate, AlarmStatus, YearlyRepeat, "
                                       "AnniYear) VALUES (?, ?, 0, 'Zz last of the year', ?, ?, "
                                       "0, 1, ?)"),
                        {rows + 1, when(rows), QDateTime(last, QTime()), QDateTime(last, QTime()),
                         last.year()});
         }},
        {"Chorebook", KAVRI_CHOREBOOK, QStringLiteral("ToDo"),
         [] { return std::make_unique<chorebook::ChorebookProgram>(); },
         [](Database& db, int rows) {
             for (int i = 0; i < rows; ++i)
                 db.execute(
                     QStringLiteral("INSERT INTO ToDo (RecordID, ModifyDate, Category, "
                                    "Completed, AlarmStatus, Priority, Content, ToDoDate, "
                                    "AlarmDate) VALUES (?, ?, 0, ?, ?, ?, ?, ?, ?)"),
                     {i + 1, when(i), i % 3 == 0, i % 2, 1 + i % 5, title(i), when(i), when(i)});
         }},
        {"Expense", KAVRI_EXPENSE, QStringLiteral("Expense"),
         [] { return std::make_unique<expense::ExpenseProgram>(); },
         [](Database& db, int rows) {
             for (int i = 0; i < rows; ++i)
                 db.execute(QStringLiteral("INSERT INTO Expense (RecordID, ModifyDate, Category, "
                                           "ExpenseDate, Type, Amt, Currencies) VALUES (?, ?, 0, "
                                           "?, ?, ?, 25)"),
                            {i + 1, when(i), when(i), i % 28, (i * 13 % 10000) / 100.0});
         }},
        {"Memo", KAVRI_MEMO, QStringLiteral("Memo"), [] { return std::make_unique<MemoProgram>(); },
         [](Database& db, int rows) {
             for (int i = 0; i < rows; ++i)
                 db.execute(QStringLiteral("INSERT INTO Memo (RecordID, ModifyDate, Category, "
                                           "Content, MemoDate, Filename) VALUES (?, ?, 0, ?, ?, "
                                           "'')"),
                            {i + 1, when(i),
                             title(i) + QStringLiteral("\r\nA second line of the memo, and a "
                                                       "third:\r\nmilk, bread, eggs, coffee."),
                             when(i).toString(QStringLiteral("yyyy/MM/dd"))});
         }},
        {"Sketch", KAVRI_SKETCH, QStringLiteral("Sketch"),
         [] { return std::make_unique<sketch::SketchProgram>(); },
         [](Database& db, int rows) {
             for (int i = 0; i < rows; ++i)
                 db.execute(QStringLiteral("INSERT INTO Sketch (RecordID, ModifyDate, Category, "
                                           "Notes, Filename) VALUES (?, ?, 0, ?, ?)"),
                            {i + 1, when(i), title(i),
                             QStringLiteral("%1.skt").arg(i + 1, 8, 16, QLatin1Char('0'))});
         }},
        {"Talknote", KAVRI_TALKNOTE, QStringLiteral("Voice"),
         [] { return std::make_unique<talknote::TalknoteProgram>(); },
         [](Database& db, int rows) {
             for (int i = 0; i < rows; ++i)
                 db.execute(QStringLiteral("INSERT INTO Voice (RecordID, ModifyDate, Category, "
                                           "RecDate, Filename, Notes) VALUES (?, ?, 0, ?, ?, ?)"),
                            {i + 1, when(i), when(i),
                             QStringLiteral("%1.alp").arg(i + 1, 8, 16, QLatin1Char('0')),
                             title(i)});
         }},
    };
    return all;
}

// A program folder with one user whose Current.mdb holds `rows` records of
// one viewer's table. Made once per viewer and size.
class Folder {
public:
    Folder(const Viewer& viewer, int rows) {
        const QString t = kavri::installedDataFolder() + QLatin1Char('/');
        platform::files::copyFile(t + QStringLiteral("profile.def"), path("Profile.mdb"));
        QDir(m_dir.path()).mkpath(QStringLiteral("1"));
        platform::files::copyFile(t + QStringLiteral("AppDB.def"), path("1/AppDB.mdb"));
        platform::files::copyFile(t + QStringLiteral("db.def"), path("1/Current.mdb"));
        platform::files::copyFile(t + QStringLiteral("db.emp"), path("1/Archive.mdb"));
        platform::db::Database profile = platform::db::openDatabase(path("Profile.mdb"));
        profile.execute(QStringLiteral("INSERT INTO UserData (UserName, Name1st, Name2nd, Path) "
                                       "VALUES ('Ann Lee', 'Ann', 'Lee', '1\\')"));
        platform::db::Database current = platform::db::openDatabase(path("1/Current.mdb"));
        platform::db::Transaction fill(current);
        if (rows > 0)
            viewer.fill(current, rows);
        fill.commit();
        m_appDbRow = viewer.appDbRow;
    }
    QString root() const { return m_dir.path(); }
    QString path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    void setCurrentRecord(qint32 id) {
        platform::db::Database app = platform::db::openDatabase(path("1/AppDB.mdb"));
        app.execute(
            QStringLiteral("UPDATE ApplicationDB SET CurrRecord = ? WHERE DatabaseName = ?"),
            {id, m_appDbRow});
    }

private:
    QTemporaryDir m_dir;
    QString m_appDbRow;
};

Folder& folderOf(const Viewer& viewer, int rows) {
    static std::map<std::pair<std::string, int>, std::unique_ptr<Folder>> folders;
    auto& slot = folders[{viewer.name, rows}];
    if (!slot)
        slot = std::make_unique<Folder>(viewer, rows);
    return *slot;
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

std::unique_ptr<Opened> openDoc(const Viewer& viewer, const Folder& folder) {
    auto opened = std::make_unique<Opened>();
    opened->program = viewer.program();
    opened->doc = std::make_unique<viewer::RecordDoc>(*opened->program, opened->prompter);
    opened->doc->open(folder.root(), kUser);
    return opened;
}

double wallMs(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// A start: the document is open (its databases' opening is the same at any
// size and is measured by bench_viewer); timed are the list's first fill and
// the cells of the screen it shows, against the floor.
void BM_ListStart(benchmark::State& state, const Viewer& viewer, int rows, Start start) {
    Folder& folder = folderOf(viewer, rows);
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
        folder.setCurrentRecord(start == Start::NoCurrentRecord ? 0x7ffffff0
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
            folder.setCurrentRecord(0x7ffffff0);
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
            folder.setCurrentRecord(0x7ffffff0);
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
    Folder& folder = folderOf(viewer, rows);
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
    Folder& folder = folderOf(viewer, rows);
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

// The real programs, started as the launch bar starts them (in the program
// folder, the user the settings' LastUser), offscreen on a 1280 x 800
// screen, with ViewerProbe loaded to time them from the inside.
class ProgramHome {
public:
    ProgramHome() {
        QDir(m_dir.path()).mkpath(QStringLiteral("config/kavri"));
        QDir(m_dir.path()).mkpath(QStringLiteral("data"));
        QDir(m_dir.path()).mkpath(QStringLiteral("runtime"));
        QFile::setPermissions(m_dir.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                  QFileDevice::ExeOwner);
        QFile screen(m_dir.filePath(QStringLiteral("screen.json")));
        if (screen.open(QIODevice::WriteOnly))
            screen.write(R"({"screens": [{"name": "bench", "x": 0, "y": 0, "width": 1280,
                            "height": 800, "logicalDpi": 96, "logicalBaseDpi": 96,
                            "dpr": 1}]})");
        platform::settings::setRootFolder(m_dir.filePath(QStringLiteral("config/kavri")));
        platform::settings::writeValue(platform::settings::Hive::CurrentUser,
                                       platform::settings::kSharedKey, QStringLiteral("LastUser"),
                                       kUser);
    }

    QProcessEnvironment environment(const QString& out, int presses) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"),
                   QStringLiteral("offscreen:configfile=") +
                       m_dir.filePath(QStringLiteral("screen.json")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("LD_PRELOAD"), QString::fromLocal8Bit(KAVRI_VIEWER_PROBE));
        env.insert(QStringLiteral("KAVRI_PROBE_OUT"), out);
        env.insert(QStringLiteral("KAVRI_PROBE_PAGEDOWNS"), QString::number(presses));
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

struct ProgramRun {
    double spawnToRowsMs = 0;
    double execToRowsMs = 0;    // wall
    double execToRowsCpuMs = 0; // the process's CPU
    double execToSettledMs = 0; // wall, until what was queued by the first paint is done
    double execToSettledCpuMs = 0;
    int rowsAtPaint = 0;
    int rowsSettled = 0;
    bool unwrapped = false;
    std::vector<double> pressMs;    // wall
    std::vector<double> pressCpuMs; // the user-interface thread's
};

qint64 monotonicNanos() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<qint64>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// One start of the viewer's program on the folder, with `presses` PageDowns
// after its start; nullopt (and `why`) when it did not show its list.
std::optional<ProgramRun> runProgram(const Viewer& viewer, const Folder& folder, int presses,
                                     std::string& why) {
    platform::settings::writeValue(platform::settings::Hive::CurrentUser,
                                   platform::settings::kSharedKey, QStringLiteral("AppPath"),
                                   folder.root());
    const QString out = programHome().path("probe.txt");
    QFile::remove(out);
    QProcess program;
    program.setProcessEnvironment(programHome().environment(out, presses));
    program.setWorkingDirectory(folder.root());
    program.setProcessChannelMode(QProcess::MergedChannels);
    const qint64 spawned = monotonicNanos();
    // KAVRI_BENCH_PROGRAMS names a folder of other builds of the programs (a
    // copy of an older build's, for runs that alternate between the two).
    const QString others = qEnvironmentVariable("KAVRI_BENCH_PROGRAMS");
    const QString binary = QString::fromLocal8Bit(viewer.binary);
    program.start(others.isEmpty() ? binary : QDir(others).filePath(QFileInfo(binary).fileName()),
                  {});
    if (!program.waitForFinished(120000) || program.exitStatus() != QProcess::NormalExit ||
        program.exitCode() != 0) {
        program.kill();
        program.waitForFinished();
        why = std::string(viewer.name) +
              " did not end well: " + program.readAll().left(2000).toStdString();
        return std::nullopt;
    }
    QFile file(out);
    if (!file.open(QIODevice::ReadOnly)) {
        why = std::string(viewer.name) +
              " left no probe file: " + program.readAll().left(2000).toStdString();
        return std::nullopt;
    }
    std::map<QByteArray, QList<QByteArray>> marks;
    ProgramRun run;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields[0] == "press" && fields.size() == 3) {
            run.pressMs.push_back(fields[1].toDouble() / 1e6);
            run.pressCpuMs.push_back(fields[2].toDouble() / 1e6);
        } else if (fields[0] == "unwrapped") {
            run.unwrapped = true;
        } else if (!fields[0].isEmpty()) {
            marks[fields[0]] = fields;
        }
    }
    if (!marks.count("exec") || !marks.count("rows") || !marks.count("settled")) {
        why = std::string(viewer.name) + " did not paint its list";
        return std::nullopt;
    }
    const auto ms = [&marks](const char* from, const char* to, int field) {
        return (marks[to][field].toDouble() - marks[from][field].toDouble()) / 1e6;
    };
    run.spawnToRowsMs = (marks["rows"][1].toDouble() - static_cast<double>(spawned)) / 1e6;
    run.execToRowsMs = ms("exec", "rows", 1);
    run.execToRowsCpuMs = ms("exec", "rows", 2);
    run.execToSettledMs = ms("exec", "settled", 1);
    run.execToSettledCpuMs = ms("exec", "settled", 2);
    run.rowsAtPaint = marks["rows"][3].toInt();
    run.rowsSettled = marks["settled"][3].toInt();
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

// The real program's start on an empty table, 10,000 and 100,000 records,
// the three in turn in every iteration: from the first turn of its event
// loop to the list's first rows painted (`*_ms`, wall; `*_cpu_ms`, the
// process's CPU), and to the end of what that paint left queued
// (`*_settled_ms`: the list's length among it). `ratio_*` is a size's median
// over the empty table's.
void BM_ProgramStart(benchmark::State& state, const Viewer& viewer) {
    const int sizes[] = {0, 10000, 100000};
    std::map<int, std::vector<double>> wall, cpu, settled, settledCpu, spawn;
    std::map<int, int> atPaint, whole;
    std::string why;
    for (const int rows : sizes) {
        // The first start on a folder stores what a later start finds.
        if (!runProgram(viewer, folderOf(viewer, rows), 0, why)) {
            state.SkipWithError(why.c_str());
            return;
        }
    }
    for (auto _ : state) {
        for (const int rows : sizes) {
            const std::optional<ProgramRun> run =
                runProgram(viewer, folderOf(viewer, rows), 0, why);
            if (!run) {
                state.SkipWithError(why.c_str());
                return;
            }
            wall[rows].push_back(run->execToRowsMs);
            cpu[rows].push_back(run->execToRowsCpuMs);
            settled[rows].push_back(run->execToSettledMs);
            settledCpu[rows].push_back(run->execToSettledCpuMs);
            spawn[rows].push_back(run->spawnToRowsMs);
            atPaint[rows] = run->rowsAtPaint;
            whole[rows] = run->rowsSettled;
        }
    }
    for (const int rows : sizes) {
        const std::string size = rows == 0 ? "empty" : std::to_string(rows / 1000) + "k";
        state.counters[size + "_ms"] = median(wall[rows]);
        state.counters[size + "_cpu_ms"] = median(cpu[rows]);
        state.counters[size + "_settled_ms"] = median(settled[rows]);
        state.counters[size + "_settled_cpu_ms"] = median(settledCpu[rows]);
        state.counters[size + "_spawn_to_rows_ms"] = median(spawn[rows]);
        state.counters[size + "_rows_painted"] = atPaint[rows];
        state.counters[size + "_rows_then"] = whole[rows];
        if (rows > 0) {
            state.counters["ratio_" + size] = median(wall[rows]) / median(wall[0]);
            state.counters["ratio_" + size + "_cpu"] = median(cpu[rows]) / median(cpu[0]);
        }
    }
}

// Held PageDown in the real program, from its first row: each press from its
// key to the list painted, wall (`*_ms`) and the user-interface thread's CPU
// (`*_cpu_ms`), over every press of every iteration.
void BM_ProgramPageDown(benchmark::State& state, const Viewer& viewer, int rows) {
    constexpr int kPresses = 100;
    Folder& folder = folderOf(viewer, rows);
    std::vector<double> wall, cpu;
    std::string why;
    folder.setCurrentRecord(0);
    if (!runProgram(viewer, folder, 0, why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    for (auto _ : state) {
        folder.setCurrentRecord(0);
        const std::optional<ProgramRun> run = runProgram(viewer, folder, kPresses, why);
        if (!run || static_cast<int>(run->pressMs.size()) != kPresses) {
            state.SkipWithError(run ? "a PageDown painted nothing" : why.c_str());
            return;
        }
        wall.insert(wall.end(), run->pressMs.begin(), run->pressMs.end());
        cpu.insert(cpu.end(), run->pressCpuMs.begin(), run->pressCpuMs.end());
    }
    state.counters["press_ms"] = median(wall);
    state.counters["press_p90_ms"] = percentile(wall, 0.9);
    state.counters["press_max_ms"] = percentile(wall, 1.0);
    state.counters["press_cpu_ms"] = median(cpu);
    state.counters["press_p90_cpu_ms"] = percentile(cpu, 0.9);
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
            ->Iterations(7);
        for (const int rows : {10000, 100000}) {
            benchmark::RegisterBenchmark(
                (std::string("BM_ProgramPageDown/") + viewer.name + "/" + std::to_string(rows))
                    .c_str(),
                [&viewer, rows](benchmark::State& state) {
                    BM_ProgramPageDown(state, viewer, rows);
                })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(3);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
