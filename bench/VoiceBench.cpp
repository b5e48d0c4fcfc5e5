// What a two-way voice memo synchronisation costs the PC: 200 one-minute
// memos (240,000 bytes of sample each), half new on the simulated handheld and
// half new on the desktop, so each crosses the link once and each crossing
// reads or writes its sample file. The handheld replies as fast as the
// pseudo-terminal takes it (paced at the cradle's 57,600 baud the run would
// take over two hours); the wire time is what the bytes exchanged would take
// at that rate. It keeps no transcript.
//
// Reported as TwoWayConduitBench.h says: the PC's CPU time per memo against
// that memo's time on the wire, and the PC process's peak memory growth (the
// handheld is a child process): the routines must hold one sample at a time,
// not all of them, so 50 and 200 memos should grow alike.

#include "bench/TwoWayConduitBench.h"
#include "platform/db/Transaction.h"
#include "sim/SimHandheld.h"
#include "sync/conduits/Voice.h"
#include "sync/host/SessionState.h"
#include "sync/link/ComPort.h"
#include "sync/link/PdaText.h"
#include "sync/profiles/VoiceRenumber.h"
#include "sync/session/ui/SessionDlg.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <string>

namespace {

constexpr char kDatabase[] = "VoxMemoDatabase";
constexpr int kMinuteBytes = 60 * 4000;
const QDateTime kWhen(QDate(2026, 6, 1), QTime(12, 0, 0));

QByteArray minuteOfSound(int seed) {
    QByteArray bytes(kMinuteBytes, '\0');
    quint32 x = 2463534242u + static_cast<quint32>(seed);
    for (char& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<char>(x & 0xFF);
    }
    return bytes;
}

sim::SimRecord handheldMemo(std::uint32_t id) {
    sim::SimRecord r;
    r.id = id;
    r.date = PackPdaDateTime(OleDateToPdaDateTime(kWhen));
    const QByteArray date("\x7e\x06\x01\x0c\x00\x00", 6);
    for (const QByteArray& f : {date, minuteOfSound(static_cast<int>(id)), QByteArray(),
                                TextToPda(QStringLiteral("Handheld memo %1").arg(id))})
        r.fields.emplace_back(f.begin(), f.end());
    return r;
}

bool addPcRow(platform::db::Database& current, qint32 id, int i) {
    const auto fileId = static_cast<quint32>(id);
    return WriteVoiceSampleFile(fileId, minuteOfSound(i)) &&
           current.execute(QStringLiteral("insert into Voice (RecordID, ModifyDate, Category, "
                                          "RecDate, Filename, Notes) values (?, ?, 0, ?, ?, ?)"),
                           {id, kWhen, kWhen, MakeVoiceFileName(fileId),
                            QStringLiteral("Desktop memo %1").arg(i)}) == 1;
}

// Unpaced: a minute of sound a memo, paced, would take hours.
void BM_VoiceTwoWay(benchmark::State& state) {
    bench::TwoWayConduit conduit{kDatabase, "Voice", &addPcRow, &handheldMemo, &SyncVoiceTwoWay};
    conduit.fileFolder = "Vox";
    conduit.pace = std::nullopt;
    bench::RunTwoWay(state, conduit);
}

// 50 and 200 memos: a routine that holds one sample at a time grows the same
// for both.
BENCHMARK(BM_VoiceTwoWay)
    ->Arg(50)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

KAVRI_BENCH_QT_MAIN
