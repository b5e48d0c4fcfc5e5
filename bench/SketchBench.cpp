// What a two-way sketch synchronisation costs the PC: half of the sketches are
// new on the simulated handheld and half new on the desktop, so each crosses
// the link once with its 2,440-byte picture, and each crossing converts a
// picture and reads or writes its 56 KB picture file. The handheld's replies
// are paced at 57,600 baud, as from the cradle, and it keeps no transcript.
//
// Reported: the PC's CPU time per sketch (the user-interface thread's:
// commands, picture conversion, files and database) and as a share of that
// sketch's time on the wire (all bytes both ways, 10 bits a byte).

#include "bench/BenchSupport.h"
#include "bench/PacedHandheld.h"
#include "bench/TemplateDatabases.h"
#include "platform/db/Transaction.h"
#include "sim/SimHandheld.h"
#include "sync/conduits/Sketch.h"
#include "sync/link/ComPort.h"
#include "sync/link/PdaText.h"
#include "sync/records/picture/HandheldPicture.h"
#include "sync/records/picture/PictureFiles.h"
#include "sync/session/SessionState.h"
#include "sync/session/ui/SessionDlg.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>
#include <string>

namespace {

constexpr int kPort = 9;
constexpr char kDatabase[] = "Sketch Database";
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

class Setup {
public:
    Setup() {
        platform::settings::setRootFolder(m_settings.path());
        m_ok = bench::connectPacedHandheld(m_handheld, m_port, kPort);
        g_nStation = 1;
        g_nSessionDirection = 0;
    }
    ~Setup() {
        bench::closeTemplateDatabases();
        g_strUserFolder.clear();
        m_port.Close();
        g_pComPort = nullptr;
        m_handheld.stop();
        platform::settings::setRootFolder(QString());
    }
    bool ok() const { return m_ok; }

    // `count` sketches, half on each side, none known to the other.
    bool fill(int count) {
        bench::closeTemplateDatabases();
        m_folder = std::make_unique<QTemporaryDir>();
        if (!bench::openTemplateDatabases(m_folder->path()) ||
            !QDir(m_folder->path()).mkpath(QStringLiteral("Sketch")))
            return false;
        g_strUserFolder = m_folder->path() + QLatin1Char('/');
        const int onPc = count / 2;
        {
            platform::db::Transaction transaction(*g_pCurrentDb);
            for (int i = 0; i < onPc; ++i) {
                const auto id = static_cast<quint32>(0x7FFFFFFE - i);
                if (!picture::WriteSketchPicture(g_strUserFolder, id, picture(i)))
                    return false;
                g_pCurrentDb->execute(
                    QStringLiteral("insert into Sketch (RecordID, ModifyDate, Category, Notes, "
                                   "Filename) values (?, ?, 0, ?, ?)"),
                    {static_cast<qint32>(id), kWhen, QStringLiteral("Desktop sketch %1").arg(i),
                     picture::SketchPictureFileName(id)});
            }
            transaction.commit();
        }
        g_pAppDb->execute(QStringLiteral("update ApplicationDB set NewPC = ? where DatabaseName "
                                         "= 'Sketch'"),
                          {0x7FFFFFFE - onPc});
        m_handheld.clearDatabases();
        sim::SimDatabase database;
        database.name = kDatabase;
        for (int i = 0; i < count - onPc; ++i)
            database.records.push_back(handheldSketch(1001 + static_cast<std::uint32_t>(i)));
        m_handheld.addDatabase(database);
        m_handheld.clearTranscript();
        g_bSessionAlive = 1;
        g_bStopRequested = 0;
        g_bShowConnectionLoss = 0;
        return true;
    }

    sim::SimHandheld::ByteCounts wireBytes() const { return m_handheld.byteCounts(); }
    std::size_t handheldCount() const {
        const auto db = m_handheld.database(kDatabase);
        return db ? db->records.size() : 0;
    }

private:
    QTemporaryDir m_settings;
    std::unique_ptr<QTemporaryDir> m_folder;
    sim::SimHandheld m_handheld;
    CComPort m_port;
    bool m_ok = false;
};

void BM_SketchTwoWay(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Setup setup;
    if (!setup.ok()) {
        state.SkipWithError("no link to the simulated handheld");
        return;
    }
    CSessionDlg dialog;
    double cpu = 0;
    double wire = 0;
    std::int64_t records = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!setup.fill(count)) {
            state.SkipWithError("templates not found");
            return;
        }
        state.ResumeTiming();
        const double start = bench::threadCpuSeconds();
        if (SyncSketchTwoWay(dialog) != 0 ||
            setup.handheldCount() != static_cast<std::size_t>(count)) {
            state.SkipWithError("synchronisation failed");
            return;
        }
        cpu += bench::threadCpuSeconds() - start;
        const auto bytes = setup.wireBytes();
        wire += bench::wireSeconds(static_cast<double>(bytes.fromPc + bytes.toPc),
                                   sim::SimHandheld::kDefaultBaudRate);
        records += count;
    }
    const double perRecord = records > 0 ? cpu / static_cast<double>(records) : 0.0;
    const double wirePerRecord = records > 0 ? wire / static_cast<double>(records) : 0.0;
    state.counters["records"] = static_cast<double>(count);
    state.counters["pc_cpu_us_per_record"] = perRecord * 1e6;
    state.counters["wire_us_per_record"] = wirePerRecord * 1e6;
    state.counters["pc_cpu_pct_of_wire"] = wirePerRecord > 0 ? 100 * perRecord / wirePerRecord : 0;
}

BENCHMARK(BM_SketchTwoWay)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
