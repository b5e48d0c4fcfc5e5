// What the database layer costs over raw SQLite: 10,000 record rows inserted
// in one transaction and read back, both ways. The raw side does the work the
// layer cannot avoid (each row's date formatted from a QDateTime, its text
// converted from a QString; on reading, QStrings and local QDateTimes made),
// so the difference is the layer's own. BM_*LayerOverRaw run both sides in
// turn and report the ratio of their CPU times as `layer_over_raw`.

#include "platform/db/Database.h"
#include "platform/db/Transaction.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <ctime>
#include <sqlite3.h>

namespace {

using namespace platform::db;

constexpr int kRows = 10000;

const char* const kSchema = "CREATE TABLE Memo (RecordID INTEGER, ModifyDate DATETIME, "
                            "Category INTEGER, Secret BOOLEAN, Lock BOOLEAN, "
                            "Content TEXT COLLATE NOCASE)";
const char* const kInsert = "INSERT INTO Memo (RecordID, ModifyDate, Category, Secret, Lock, "
                            "Content) VALUES (?, ?, ?, ?, ?, ?)";

const QDateTime kWhen(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::LocalTime);
const QString kContent = QStringLiteral("Buy milk, call O'Brien about the \"big\" | order.");

const QString kInsertText = QString::fromLatin1(kInsert);

void layerFill(Database& db) {
    Transaction tx(db);
    for (int i = 0; i < kRows; ++i)
        db.execute(kInsertText, {0x7FFFFFFF - i, kWhen, i % 16, i % 2 == 0, false, kContent});
    tx.commit();
}

struct RawDb {
    sqlite3* db = nullptr;
    explicit RawDb(const QString& path) {
        sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr);
        sqlite3_busy_timeout(db, 5000);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    }
    ~RawDb() { sqlite3_close(db); }
};

// The stored date text, by hand as the layer writes it.
int rawDate(const QDateTime& when, char* out) {
    const QDate d = when.date();
    const QTime t = when.time();
    const int parts[] = {d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()};
    const int places[] = {4, 2, 2, 2, 2, 2};
    const char after[] = {'-', '-', ' ', ':', ':', '\0'};
    int at = 0;
    for (int p = 0; p < 6; ++p) {
        for (int i = places[p] - 1, v = parts[p]; i >= 0; --i, v /= 10)
            out[at + i] = char('0' + v % 10);
        at += places[p];
        if (after[p])
            out[at++] = after[p];
    }
    return at;
}

void rawFill(sqlite3* db) {
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, kInsert, -1, &st, nullptr);
    for (int i = 0; i < kRows; ++i) {
        char when[32];
        const int whenLength = rawDate(kWhen, when);
        const QByteArray content = kContent.toUtf8();
        sqlite3_bind_int64(st, 1, 0x7FFFFFFF - i);
        sqlite3_bind_text(st, 2, when, whenLength, SQLITE_TRANSIENT);
        sqlite3_bind_int64(st, 3, i % 16);
        sqlite3_bind_int64(st, 4, i % 2 == 0);
        sqlite3_bind_int64(st, 5, 0);
        sqlite3_bind_text(st, 6, content.constData(), int(content.size()), SQLITE_STATIC);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void BM_LayerInsert10k(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        Database db = createDatabase(dir.filePath(QStringLiteral("bench.mdb")));
        db.execute(QString::fromLatin1(kSchema));
        state.ResumeTiming();
        layerFill(db);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_RawInsert10k(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        RawDb raw(dir.filePath(QStringLiteral("bench.mdb")));
        sqlite3_exec(raw.db, kSchema, nullptr, nullptr, nullptr);
        state.ResumeTiming();
        rawFill(raw.db);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void layerRead(Database& db) {
    Recordset rs = db.openRecordset(RecordsetType::Snapshot, QStringLiteral("SELECT * FROM Memo"));
    while (!rs.isEof()) {
        for (int i = 0; i < rs.fieldCount(); ++i)
            benchmark::DoNotOptimize(rs.value(i));
        rs.moveNext();
    }
}

// The plain baseline: each column in its native type, text as QString and the
// date as a local QDateTime read by hand, since every caller in the suite
// needs those. (Building a local QDateTime is most of the cost on either side.)
void rawRead(sqlite3* db) {
    auto text = [](sqlite3_stmt* st, int column) {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, column)),
                                 sqlite3_column_bytes(st, column));
    };
    auto number = [](const unsigned char* at, int places) {
        int v = 0;
        for (int i = 0; i < places; ++i)
            v = v * 10 + (at[i] - '0');
        return v;
    };
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM Memo", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
        benchmark::DoNotOptimize(sqlite3_column_int64(st, 0));
        const unsigned char* d = sqlite3_column_text(st, 1);
        benchmark::DoNotOptimize(QDateTime(
            QDate(number(d, 4), number(d + 5, 2), number(d + 8, 2)),
            QTime(number(d + 11, 2), number(d + 14, 2), number(d + 17, 2)), Qt::LocalTime));
        benchmark::DoNotOptimize(sqlite3_column_int64(st, 2));
        benchmark::DoNotOptimize(sqlite3_column_int64(st, 3) != 0);
        benchmark::DoNotOptimize(sqlite3_column_int64(st, 4) != 0);
        benchmark::DoNotOptimize(text(st, 5));
    }
    sqlite3_finalize(st);
}

void BM_LayerRead10k(benchmark::State& state) {
    QTemporaryDir dir;
    Database db = createDatabase(dir.filePath(QStringLiteral("bench.mdb")));
    db.execute(QString::fromLatin1(kSchema));
    layerFill(db);
    for (auto _ : state)
        layerRead(db);
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_RawRead10k(benchmark::State& state) {
    QTemporaryDir dir;
    RawDb raw(dir.filePath(QStringLiteral("bench.mdb")));
    sqlite3_exec(raw.db, kSchema, nullptr, nullptr, nullptr);
    rawFill(raw.db);
    for (auto _ : state)
        rawRead(raw.db);
    state.SetItemsProcessed(state.iterations() * kRows);
}

// What a conduit pays per stored record to open that record's own row: a
// dynaset over one row of a table as wide as the anniversaries'.
void BM_OpenOneRowDynaset(benchmark::State& state) {
    QTemporaryDir dir;
    Database db = createDatabase(dir.filePath(QStringLiteral("rows.mdb")));
    db.execute(QStringLiteral(
        "CREATE TABLE Wide (RecordID INTEGER NOT NULL, ModifyDate DATETIME, Category INTEGER, "
        "Secret YESNO INTEGER, Lock YESNO INTEGER, AlarmStatus INTEGER, Content TEXT, "
        "AnniDate DATETIME, AlarmDate DATETIME, YearlyRepeat YESNO INTEGER, AnniYear INTEGER, "
        "AnniWeek INTEGER, AnniDay INTEGER, Sequence INTEGER, AnniMonth INTEGER, "
        "AlarmIndicate INTEGER, InputYear INTEGER)"));
    db.execute(QStringLiteral("CREATE INDEX WideRecordID ON Wide (RecordID)"));
    constexpr int kWideRows = 1000;
    Transaction tx(db);
    for (int i = 0; i < kWideRows; ++i)
        db.execute(QStringLiteral("INSERT INTO Wide (RecordID, ModifyDate, Content, AnniDate) "
                                  "VALUES (?, ?, ?, ?)"),
                   {i, kWhen, kContent, kWhen});
    tx.commit();
    int id = 0;
    for (auto _ : state) {
        Recordset row = db.openRecordset(RecordsetType::Dynaset,
                                         QStringLiteral("SELECT * FROM Wide WHERE RecordID = ?"),
                                         {id++ % kWideRows});
        benchmark::DoNotOptimize(row.value(0));
    }
}

// Both sides in turn, each on a fresh file, so that the ratio comes from one
// stretch of the machine's load. The side that goes first alternates: the
// second finds the memory the first just gave back to the allocator, and the
// first may have to fault it in again, which would tilt a fixed order.
template <typename Layer, typename Raw>
void inTurn(benchmark::State& state, Layer&& layerSide, Raw&& rawSide) {
    double layer = 0;
    double raw = 0;
    bool layerFirst = true;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == layerFirst)
                layer += layerSide();
            else
                raw += rawSide();
        }
        layerFirst = !layerFirst;
    }
    state.counters["layer_ms"] = layer * 1000 / double(state.iterations());
    state.counters["raw_ms"] = raw * 1000 / double(state.iterations());
    state.counters["layer_over_raw"] = raw > 0 ? layer / raw : 0;
}

// The thread's CPU seconds that `work` takes.
template <typename Work> double cpuSeconds(Work&& work) {
    const double start = threadCpuSeconds();
    work();
    return threadCpuSeconds() - start;
}

void BM_InsertLayerOverRaw(benchmark::State& state) {
    QTemporaryDir dir;
    int run = 0;
    auto fresh = [&dir, &run](const char* side) {
        return dir.filePath(QStringLiteral("%1-%2.mdb").arg(QLatin1String(side)).arg(++run));
    };
    inTurn(
        state,
        [&] {
            Database db = createDatabase(fresh("layer"));
            db.execute(QString::fromLatin1(kSchema));
            return cpuSeconds([&db] { layerFill(db); });
        },
        [&] {
            RawDb rawDb(fresh("raw"));
            sqlite3_exec(rawDb.db, kSchema, nullptr, nullptr, nullptr);
            return cpuSeconds([&rawDb] { rawFill(rawDb.db); });
        });
}

void BM_ReadLayerOverRaw(benchmark::State& state) {
    QTemporaryDir dir;
    Database db = createDatabase(dir.filePath(QStringLiteral("layer.mdb")));
    db.execute(QString::fromLatin1(kSchema));
    layerFill(db);
    RawDb rawDb(dir.filePath(QStringLiteral("raw.mdb")));
    sqlite3_exec(rawDb.db, kSchema, nullptr, nullptr, nullptr);
    rawFill(rawDb.db);
    inTurn(
        state, [&db] { return cpuSeconds([&db] { layerRead(db); }); },
        [&rawDb] { return cpuSeconds([&rawDb] { rawRead(rawDb.db); }); });
}

BENCHMARK(BM_LayerInsert10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawInsert10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayerRead10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawRead10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenOneRowDynaset)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InsertLayerOverRaw)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_ReadLayerOverRaw)->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

BENCHMARK_MAIN();
