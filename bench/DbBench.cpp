// What the database layer costs over raw SQLite: 10,000 record rows inserted
// in one transaction and read back, both ways. Compare each Layer/Raw pair.

#include "platform/db/Database.h"
#include "platform/db/Transaction.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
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

void layerFill(Database& db) {
    Transaction tx(db);
    for (int i = 0; i < kRows; ++i)
        db.execute(QString::fromLatin1(kInsert),
                   {0x7FFFFFFF - i, kWhen, i % 16, i % 2 == 0, false, kContent});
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

void rawFill(sqlite3* db) {
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, kInsert, -1, &st, nullptr);
    const QByteArray when = kWhen.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
    const QByteArray content = kContent.toUtf8();
    for (int i = 0; i < kRows; ++i) {
        sqlite3_bind_int64(st, 1, 0x7FFFFFFF - i);
        sqlite3_bind_text(st, 2, when.constData(), int(when.size()), SQLITE_STATIC);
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

void BM_LayerRead10k(benchmark::State& state) {
    QTemporaryDir dir;
    Database db = createDatabase(dir.filePath(QStringLiteral("bench.mdb")));
    db.execute(QString::fromLatin1(kSchema));
    layerFill(db);
    for (auto _ : state) {
        Recordset rs =
            db.openRecordset(RecordsetType::Snapshot, QStringLiteral("SELECT * FROM Memo"));
        while (!rs.isEof()) {
            for (int i = 0; i < rs.fieldCount(); ++i)
                benchmark::DoNotOptimize(rs.value(i));
            rs.moveNext();
        }
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// The plain baseline: each column in its native type, text as QString and the
// date as a local QDateTime, since every caller in the suite needs those.
// (Building a local QDateTime is most of the cost on either side.)
void BM_RawRead10k(benchmark::State& state) {
    QTemporaryDir dir;
    RawDb raw(dir.filePath(QStringLiteral("bench.mdb")));
    sqlite3_exec(raw.db, kSchema, nullptr, nullptr, nullptr);
    rawFill(raw.db);
    auto text = [](sqlite3_stmt* st, int column) {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, column)),
                                 sqlite3_column_bytes(st, column));
    };
    for (auto _ : state) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(raw.db, "SELECT * FROM Memo", -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_int64(st, 0));
            int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
            std::sscanf(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)),
                        "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &sec);
            benchmark::DoNotOptimize(QDateTime(QDate(y, mo, d), QTime(h, mi, sec), Qt::LocalTime));
            benchmark::DoNotOptimize(sqlite3_column_int64(st, 2));
            benchmark::DoNotOptimize(sqlite3_column_int64(st, 3) != 0);
            benchmark::DoNotOptimize(sqlite3_column_int64(st, 4) != 0);
            benchmark::DoNotOptimize(text(st, 5));
        }
        sqlite3_finalize(st);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(BM_LayerInsert10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawInsert10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayerRead10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawRead10k)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
