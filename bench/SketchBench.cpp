// What a two-way sketch synchronisation costs the PC: half of the sketches are
// new on the simulated handheld and half new on the desktop, so each crosses
// the link once with its 2,440-byte picture, and each crossing converts a
// picture and reads or writes its 56 KB picture file. The handheld's replies
// are paced at 57,600 baud, as from the cradle, and it keeps no transcript.
//
// Reported as TwoWayConduitBench.h says; the CPU includes the picture
// conversion and the files.

#include "bench/TwoWayConduitBench.h"
#include "platform/db/Transaction.h"
#include "sim/SimHandheld.h"
#include "sync/conduits/Sketch.h"
#include "sync/host/SessionState.h"
#include "sync/link/ComPort.h"
#include "sync/link/PdaText.h"
#include "sync/records/picture/HandheldPicture.h"
#include "sync/records/picture/PictureFiles.h"
#include "sync/session/ui/SessionDlg.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>
#include <string>

namespace {

const QDateTime kWhen(QDate(2026, 6, 1), QTime(12, 0, 0));

// A picture with a few strokes of its own, as drawn sketches have.
QByteArray picture(int seed) {
    picture::Picture p = picture::Picture::blankSketch();
    for (int x = 0; x < picture::kSketchWidth; ++x) {
        p.setPixel(x, (x * seed) % picture::kSketchHeight, picture::kBlack);
        p.setPixel(x, (x + seed) % picture::kSketchHeight, picture::kBlack);
    }
    return picture::PictureToHandheld(p);
}

sim::SimRecord handheldSketch(std::uint32_t id) {
    sim::SimRecord r;
    r.id = id;
    r.date = PackPdaDateTime(OleDateToPdaDateTime(kWhen));
    for (const QByteArray& f :
         {TextToPda(QStringLiteral("Handheld sketch %1").arg(id)), picture(static_cast<int>(id))})
        r.fields.emplace_back(f.begin(), f.end());
    return r;
}

bool addPcRow(platform::db::Database& current, qint32 id, int i) {
    const auto fileId = static_cast<quint32>(id);
    return picture::WriteSketchPicture(g_strUserFolder, fileId, picture(i)) &&
           current.execute(QStringLiteral("insert into Sketch (RecordID, ModifyDate, Category, "
                                          "Notes, Filename) values (?, ?, 0, ?, ?)"),
                           {id, kWhen, QStringLiteral("Desktop sketch %1").arg(i),
                            picture::SketchPictureFileName(fileId)}) == 1;
}

void BM_SketchTwoWay(benchmark::State& state) {
    bench::TwoWayConduit conduit{"Sketch Database", "Sketch", &addPcRow, &handheldSketch,
                                 &SyncSketchTwoWay};
    conduit.fileFolder = "Sketch";
    bench::RunTwoWay(state, conduit);
}

BENCHMARK(BM_SketchTwoWay)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

KAVRI_BENCH_QT_MAIN
