// What a two-way anniversary synchronisation costs the PC (see
// TwoWayConduitBench.h for what is measured). The cost per record should stay
// flat as the count doubles.

#include "bench/TwoWayConduitBench.h"
#include "sync/conduits/Anniversary.h"
#include "sync/link/PdaText.h"

#include <QApplication>

namespace {

const QDateTime kWhen(QDate(2026, 6, 1), QTime(12, 0, 0));

sim::SimRecord handheldRecord(std::uint32_t id) {
    sim::SimRecord r;
    r.id = id;
    r.date = PackPdaDateTime(OleDateToPdaDateTime(kWhen));
    const QString text = QStringLiteral("Birthday of person %1").arg(id);
    const QByteArray fields[] = {
        QByteArray(1, 1), TextToPda(text),    TextToPda(u"03/05/2024"), TextToPda(u"2024/03/04"),
        QByteArray(1, 1), TextToPda(u"1980"), TextToPda(u"3"),          TextToPda(u"5"),
        TextToPda(u"0"),  TextToPda(u"2"),    QByteArray(1, 0),         QByteArray("\xC4\x07", 2)};
    for (const QByteArray& f : fields)
        r.fields.emplace_back(f.begin(), f.end());
    return r;
}

bool addPcRow(platform::db::Database& current, qint32 id, int i) {
    return current.execute(
               QStringLiteral("insert into Anniversary (RecordID, ModifyDate, Category, "
                              "Content, AnniDate, AlarmDate, AnniYear, AnniMonth, AnniDay, "
                              "InputYear) values (?, ?, 1, ?, ?, ?, 1990, 7, 8, 1990)"),
               {id, kWhen, QStringLiteral("Desktop anniversary %1").arg(i),
                QDateTime(QDate(1990, 7, 8), QTime(0, 0)),
                QDateTime(QDate(2026, 7, 7), QTime(0, 0))}) == 1;
}

void BM_AnniversaryTwoWay(benchmark::State& state) {
    bench::RunTwoWay(state, {"Anniversaries Database", "Anniversary", &addPcRow, &handheldRecord,
                             &SyncAnniversaryTwoWay});
}

// 5,000 and 10,000 are the scaling goal's sizes; at the cradle's pace they
// take minutes, and peak memory wants a process each: run them one size per
// process (--benchmark_filter=/5000).
BENCHMARK(BM_AnniversaryTwoWay)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(5000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

KAVRI_BENCH_QT_MAIN
