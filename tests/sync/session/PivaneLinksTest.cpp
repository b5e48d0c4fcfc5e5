// "Pivane /S" against the simulated handheld, with links planted in the
// user's folder that lead out of the program folder: at the session log, at
// the pictures and voice samples the handheld brings, as the folders those
// go into, at a second spelling of the bookkeeping database and at the
// recycle bin. Nothing outside the program folder changes: a link at a
// file's name gives way to the file, a folder that leads out takes nothing
// and the session's log says so, and a database that leads out is not
// opened.

#include "PivaneProgram.h"
#include "sync/host/SessionOutcome.h"
#include "sync/link/PdaDate.h"
#include "sync/link/PdaText.h"
#include "sync/profiles/VoiceRenumber.h"
#include "sync/records/picture/HandheldPicture.h"
#include "sync/records/picture/Picture.h"
#include "sync/records/picture/PictureFiles.h"
#include "tests/FolderContent.h"
#include "tests/platform/voxcodec/CodecSamples.h"

#include <QFileInfo>
#include <functional>
#include <ostream>
#include <sys/stat.h>

namespace sessiontest {
namespace {

constexpr quint32 kRecord = 0x10;
constexpr quint32 kSchVoice = 0x500;
constexpr quint32 kToDoVoice = 0x70;

sim::Bytes simBytes(const QByteArray& bytes) {
    return sim::Bytes(bytes.begin(), bytes.end());
}

// The folders the handheld's pictures and samples go into, with the file
// each gets in this session.
struct Arrival {
    const char* folder;
    QString file;
};

std::vector<Arrival> arrivals() {
    return {{"Sketch", picture::SketchPictureFileName(kRecord)},
            {"Memo", picture::MemoPictureFileName(kRecord)},
            {"Vox", MakeVoiceFileName(kRecord)},
            {"SchVox", MakeVoiceFileName(kSchVoice)},
            {"ToDoVox", MakeVoiceFileName(kToDoVoice)}};
}

class PivaneLinksTest : public PivaneProgramTest {
protected:
    void SetUp() override {
        PivaneProgramTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_outside.isValid());
        onAppDb(QStringLiteral("update ApplicationDB set SyncOption = 2 where DatabaseName in "
                               "('Sketch', 'Memo', 'Voice', 'Scheduler', 'ToDo')"));
        const quint32 date =
            PackPdaDateTime(OleDateToPdaDateTime(QDateTime::currentDateTime().addDays(-1)));
        const QByteArray drawing = picture::PictureToHandheld(picture::Picture::blankSketch());
        const auto database = [&](const char* name, std::vector<sim::Bytes> fields,
                                  quint32 id = kRecord) {
            sim::SimDatabase db;
            db.name = name;
            if (!fields.empty()) {
                sim::SimRecord record;
                record.id = id;
                record.date = date;
                record.fields = std::move(fields);
                db.records.push_back(record);
            }
            m_handheld.addDatabase(db);
        };
        database("Sketch Database", {simBytes(TextToPda(u"A sketch")), simBytes(drawing)});
        database("Memo Database", {{1},
                                   simBytes(TextToPda(u"A memo")),
                                   simBytes(TextToPda(u"2026/06/01")),
                                   simBytes(drawing)});
        database("VoxMemoDatabase", {{126, 5, 4, 9, 30, 15},
                                     simBytes(voxtest::codecSample("a voice memo")),
                                     {},
                                     simBytes(TextToPda(u"A voice memo"))});
        for (const char* name : {"Scheduler Appointment Database", "Scheduler Repeat Database",
                                 "Scheduler Exception Database", "To Do List Database"})
            database(name, {});
        database("Scheduler Voice Database",
                 {simBytes(voxtest::codecSample("an alarm")), {}, {1, 0, 0, 0}}, kSchVoice);
        database("To Do Sound Database", {simBytes(voxtest::codecSample("a to-do")), {}},
                 kToDoVoice);
        for (const Arrival& a : arrivals())
            ASSERT_TRUE(QDir(userFolder()).mkpath(QLatin1String(a.folder)));
        put(m_outside.filePath(QStringLiteral("precious")), "precious");
        plantAtName(QStringLiteral("sync.log"));
        // The viewers' spelling beside the session's.
        plantAtName(QStringLiteral("Appdb.mdb"));
    }

    static void put(const QString& path, const QByteArray& data) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(data.size(), f.write(data));
    }
    void plantAtName(const QString& rel) {
        QFile::remove(userFile(rel));
        ASSERT_TRUE(QFile::link(m_outside.filePath(QStringLiteral("precious")), userFile(rel)));
    }
    QStringList outsideState() const { return kavritest::folderContent(m_outside.path()); }

    QTemporaryDir m_outside;
};

TEST_F(PivaneLinksTest, LinksAtTheFilesNamesGiveWayToTheFiles) {
    for (const Arrival& a : arrivals())
        plantAtName(QLatin1String(a.folder) + QLatin1Char('/') + a.file);
    const QStringList before = outsideState();

    EXPECT_EQ(runPivane(), 0) << m_stderr.toStdString() << commandLog();

    EXPECT_EQ(outsideState(), before);
    for (const Arrival& a : arrivals()) {
        const QFileInfo file(userFile(QLatin1String(a.folder) + QLatin1Char('/') + a.file));
        EXPECT_TRUE(file.isFile() && !file.isSymLink()) << file.filePath().toStdString();
    }
    const QFileInfo log(userFile(QStringLiteral("sync.log")));
    EXPECT_FALSE(log.isSymLink());
    EXPECT_TRUE(newestLog(userFolder()).startsWith(QStringLiteral("Pi-Vane  ")));
    EXPECT_TRUE(QFileInfo(userFile(QStringLiteral("Appdb.mdb"))).isSymLink());
}

TEST_F(PivaneLinksTest, FoldersThatLeadOutTakeNothingAndTheLogSaysWhy) {
    for (const Arrival& a : arrivals()) {
        const QString folder = userFile(QLatin1String(a.folder));
        ASSERT_TRUE(QDir(folder).removeRecursively());
        ASSERT_TRUE(QDir(m_outside.path()).mkdir(QLatin1String(a.folder)));
        ASSERT_TRUE(QFile::link(m_outside.filePath(QLatin1String(a.folder)), folder));
    }
    const QStringList before = outsideState();

    EXPECT_NE(runPivane(), 99) << m_stderr.toStdString() << commandLog();

    EXPECT_EQ(outsideState(), before);
    const QString log = newestLog(userFolder());
    for (const Arrival& a : arrivals()) {
        const QString folder = userFile(QLatin1String(a.folder));
        const QString refused = QStringLiteral("Refused: %1/").arg(folder);
        EXPECT_TRUE(log.contains(refused)) << refused.toStdString() << "\n" << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral(" through a link, outside the program folder; "
                                                "nothing is written there")));
    }
    // The records stay on the handheld for a session that can store them.
    EXPECT_EQ(m_handheld.database("Sketch Database")->records.size(), 1u);
}

// What stands at sync.log and is no file of the folder's own: a FIFO, a
// link to one inside or outside, a link to a file outside. The session
// neither waits on it nor takes its bytes in: it is kept aside, as a log
// that cannot be read is, and the new log holds this session.
TEST_F(PivaneLinksTest, ASessionLogThatIsNoFileIsNeitherWaitedOnNorCopiedIn) {
    const QString log = userFile(QStringLiteral("sync.log"));
    // A FIFO of its own outside: reading the folder the precious file is in
    // must not wait on it either.
    QTemporaryDir pipes;
    ASSERT_TRUE(pipes.isValid());
    const QString outsidePipe = pipes.filePath(QStringLiteral("pipe"));
    const auto fifo = [](const QString& path) {
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0) << path.toStdString();
    };
    const struct {
        const char* name;
        std::function<void()> plant;
    } cases[] = {
        {"a FIFO", [&] { fifo(log); }},
        {"a link to a FIFO outside",
         [&] {
             fifo(outsidePipe);
             ASSERT_TRUE(QFile::link(outsidePipe, log));
         }},
        {"a link to a FIFO beside it",
         [&] {
             fifo(userFile(QStringLiteral("pipe")));
             ASSERT_TRUE(QFile::link(userFile(QStringLiteral("pipe")), log));
         }},
        {"a link to a file outside",
         [&] { ASSERT_TRUE(QFile::link(m_outside.filePath(QStringLiteral("precious")), log)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"sync.log", "sync.bak", "pipe"})
            QFile::remove(userFile(QString::fromLatin1(name)));
        QFile::remove(outsidePipe);
        c.plant();
        const QStringList before = outsideState();

        EXPECT_EQ(runPivane(), 0) << m_stderr.toStdString() << commandLog();

        EXPECT_EQ(outsideState(), before);
        const QFileInfo written(log);
        EXPECT_TRUE(written.isFile() && !written.isSymLink());
        EXPECT_TRUE(newestLog(userFolder()).startsWith(QStringLiteral("Pi-Vane  ")));
        for (const char* name : {"sync.log", "sync.bak"}) {
            QFile file(userFile(QString::fromLatin1(name)));
            const QFileInfo info(file.fileName());
            if (info.isFile() && !info.isSymLink() && file.open(QIODevice::ReadOnly)) {
                EXPECT_FALSE(file.readAll().contains("precious")) << name;
            }
        }
    }
}

TEST_F(PivaneLinksTest, ARecycleBinThatLeadsOutIsNotOpened) {
    const QString away = m_outside.filePath(QStringLiteral("Recycle.mdb"));
    ASSERT_TRUE(QFile::rename(userFile(QStringLiteral("Recycle.mdb")), away));
    ASSERT_TRUE(QFile::link(away, userFile(QStringLiteral("Recycle.mdb"))));
    const QStringList before = outsideState();

    EXPECT_EQ(runPivane(), static_cast<int>(SessionStatus::DatabaseNotOpened))
        << m_stderr.toStdString();

    EXPECT_EQ(outsideState(), before);
    const QString why =
        QStringLiteral("%1: it leads to %2 through a link, outside the program "
                       "folder %3; it is not opened")
            .arg(userFile(QStringLiteral("Recycle.mdb")), away, m_programDir.path());
    EXPECT_TRUE(m_stderr.contains(why)) << m_stderr.toStdString();
    // No user's folder was opened: the log is the program folder's.
    const QString log = newestLog(m_programDir.path());
    EXPECT_TRUE(log.contains(why)) << log.toStdString();
    EXPECT_EQ(countCommand("WriteRecord") + countCommand("DeleteRecord"), 0) << commandLog();
}

} // namespace
} // namespace sessiontest

PIVANE_SESSION_TEST_MAIN
