// What a viewer's list costs on a large user: each of the six viewers over
// 10,000 and 100,000 records of its table, started as a user starts it (the
// first row current, the last row current, no stored current record), then
// Ctrl+End and Find's jump to the last record. The yardstick of a start is
// the viewer's own list query run raw in the same process on its own
// connection, read as far as the record the viewer shows and a screen of
// rows from there (BM_ListStart, counters `start_*`, `floor_*` and `ratio`).
// Peak memory is the growth of the process's high-water mark over the start.

#include "bench/BenchSupport.h"
#include "data/InstalledData.h"
#include "platform/db/Database.h"
#include "platform/db/JetDialect.h"
#include "platform/db/Transaction.h"
#include "platform/files/Files.h"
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
#include <QTableView>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <functional>
#include <map>
#include <memory>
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
    QString appDbRow;
    std::function<std::unique_ptr<viewer::RecordProgram>()> program;
    // Fills the user's Current.mdb with `rows` records of the viewer's table.
    std::function<void(platform::db::Database&, int rows)> fill;
};

const std::vector<Viewer>& viewers() {
    using platform::db::Database;
    static const std::vector<Viewer> all = {
        {"Anniversaries", QStringLiteral("Anniversary"),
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
        {"Chorebook", QStringLiteral("ToDo"),
         [] { return std::make_unique<chorebook::ChorebookProgram>(); },
         [](Database& db, int rows) {
             for (int i = 0; i < rows; ++i)
                 db.execute(
                     QStringLiteral("INSERT INTO ToDo (RecordID, ModifyDate, Category, "
                                    "Completed, AlarmStatus, Priority, Content, ToDoDate, "
                                    "AlarmDate) VALUES (?, ?, 0, ?, ?, ?, ?, ?, ?)"),
                     {i + 1, when(i), i % 3 == 0, i % 2, 1 + i % 5, title(i), when(i), when(i)});
         }},
        {"Expense", QStringLiteral("Expense"),
         [] { return std::make_unique<expense::ExpenseProgram>(); },
         [](Database& db, int rows) {
             for (int i = 0; i < rows; ++i)
                 db.execute(QStringLiteral("INSERT INTO Expense (RecordID, ModifyDate, Category, "
                                           "ExpenseDate, Type, Amt, Currencies) VALUES (?, ?, 0, "
                                           "?, ?, ?, 25)"),
                            {i + 1, when(i), when(i), i % 28, (i * 13 % 10000) / 100.0});
         }},
        {"Memo", QStringLiteral("Memo"), [] { return std::make_unique<MemoProgram>(); },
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
        {"Sketch", QStringLiteral("Sketch"),
         [] { return std::make_unique<sketch::SketchProgram>(); },
         [](Database& db, int rows) {
             for (int i = 0; i < rows; ++i)
                 db.execute(QStringLiteral("INSERT INTO Sketch (RecordID, ModifyDate, Category, "
                                           "Notes, Filename) VALUES (?, ?, 0, ?, ?)"),
                            {i + 1, when(i), title(i),
                             QStringLiteral("%1.skt").arg(i + 1, 8, 16, QLatin1Char('0'))});
         }},
        {"Talknote", QStringLiteral("Voice"),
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
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
