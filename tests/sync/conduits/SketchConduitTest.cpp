// The sketch conduit against the simulated handheld: the writer and its
// picture files, a desktop sketch without its picture, the categories the
// handheld brings at every session, the archive pass, the remaining-record
// line, and pictures that cross both ways unchanged.

#include "PictureConduitFixture.h"
#include "sync/profiles/SyncMarks.h"
#include "sync/session/ConduitDispatch.h"
#include "sync/session/ui/ConflictDlg.h"

namespace conduittest {
namespace {

const QString kSketch = QStringLiteral("Sketch");
constexpr quint32 kWorkCategory = 0x80000003;
// Made on this PC since the last session: inside the unsynchronised zone.
constexpr quint32 kPcMade = 0x7FFFFEF0;

using SketchConduitTest = PictureConduitTest;

// --- The writer ------------------------------------------------------------------

TEST_F(SketchConduitTest, TheWriterWritesThePictureFileAndKeepsTheViewersNote) {
    addPdaSketch(1001, at(5), "full", handheldPicture(1));
    addPdaSketch(1002, at(5), "five bytes", QByteArray(5, '\x55'));
    // A desktop row the viewer gave a note: the handheld's version replaces
    // the row, and the note, which no handheld record carries, stays with it.
    addPcSketch(g_pCurrentDb.get(), 1001, at(-100), "old title", "");

    ASSERT_EQ(SyncSketchPdaToPc(dialog()), 0) << m_handheld.formatCommandLog();
    const std::optional<QVariantMap> full = pcRow(g_pCurrentDb.get(), kSketch, 1001);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->value("Notes").toString(), "full");
    EXPECT_EQ(full->value("Filename").toString(), QStringLiteral("000003E9.skt"));
    EXPECT_EQ(full->value("bNote").toInt(), 1);
    EXPECT_EQ(full->value("NoteContent").toString(), "a note");
    EXPECT_EQ(QFileInfo(picturePath("Sketch", 1001)).size(), picture::kBareSketchFileSize);
    EXPECT_EQ(filePicture("Sketch", 1001), handheldPicture(1));

    const std::optional<QVariantMap> empty = pcRow(g_pCurrentDb.get(), kSketch, 1002);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->value("Filename").toString(), QString());
    EXPECT_EQ(empty->value("bNote").toInt(), 0);
    EXPECT_TRUE(empty->value("NoteContent").isNull());
    EXPECT_FALSE(QFileInfo::exists(picturePath("Sketch", 1002)));
}

// The PC archived the handheld's sketch and gave it a note of its own, which
// no handheld record carries. The handheld overriding stores its sketch: the
// archived copy holds the same fields, so it is the same entry and goes, and
// its note goes with the entry into Current.mdb. Only where the live row
// keeps a note of its own that differs does the copy stay beside it, said.
TEST_F(SketchConduitTest, AnArchivedCopysNoteGoesWithTheEntry) {
    struct Case {
        const char* name;
        const char* copyNote;    // nullptr: the copy has none
        const char* currentNote; // the live row's, where it has one before
        bool copyStays;
        const char* noteAfter; // the live row's afterwards (nullptr: none)
    };
    const Case cases[] = {
        {"the copy's note, the live row none", "a note", nullptr, false, "a note"},
        {"no note anywhere", nullptr, nullptr, false, nullptr},
        {"the same note on both", "a note", "a note", false, "a note"},
        {"another note on the live row", "a note", "the PC's other note", true,
         "the PC's other note"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        addPdaSketch(1001, at(5), "the sketch", handheldPicture(1));
        addPcSketch(g_pArchiveDb.get(), 1001, at(-100), "the sketch",
                    picture::SketchPictureFileName(1001));
        g_pArchiveDb->execute(
            QStringLiteral("update Sketch set bNote = ?, NoteContent = ?"),
            {c.copyNote != nullptr, c.copyNote ? QVariant(c.copyNote) : QVariant()});
        if (c.currentNote) {
            addPcSketch(g_pCurrentDb.get(), 1001, at(-100), "older title",
                        picture::SketchPictureFileName(1001));
            g_pCurrentDb->execute(QStringLiteral("update Sketch set NoteContent = ?"),
                                  {QString::fromLatin1(c.currentNote)});
        }
        ASSERT_TRUE(picture::WriteSketchPicture(g_strUserFolder, 1001, handheldPicture(1)));
        dialog().ClearLog();

        ASSERT_EQ(SyncSketchPdaToPc(dialog()), 0) << m_handheld.formatCommandLog();
        const std::optional<QVariantMap> live = pcRow(g_pCurrentDb.get(), kSketch, 1001);
        ASSERT_TRUE(live);
        EXPECT_EQ(live->value("Notes").toString(), "the sketch");
        if (c.noteAfter)
            EXPECT_EQ(live->value("NoteContent").toString(), c.noteAfter);
        else
            EXPECT_TRUE(live->value("NoteContent").toString().isEmpty());
        const std::optional<QVariantMap> archived = pcRow(g_pArchiveDb.get(), kSketch, 1001);
        const QString said = QStringLiteral("is kept in Current.mdb beside another entry of the "
                                            "same id in Archive.mdb");
        EXPECT_EQ(archived.has_value(), c.copyStays);
        EXPECT_EQ(dialog().LogText().count(said), c.copyStays ? 1 : 0)
            << dialog().LogText().toStdString();
        for (Database* db : {g_pCurrentDb.get(), g_pArchiveDb.get(), g_pRecycleDb.get()})
            db->execute(QStringLiteral("delete from Sketch"));
        addEmptyPdaDatabase(kSketchDb);
    }
}

// --- A desktop sketch without its picture ------------------------------------------

struct NoPicture {
    const char* what;
    int (*routine)(SessionHost&);
    bool onHandheld; // the handheld has an older version of the sketch
};

class SketchWithoutPicture : public SketchConduitTest,
                             public ::testing::WithParamInterface<NoPicture> {};

// Neither sent nor deleted on the handheld; the log names it; the row stays.
TEST_P(SketchWithoutPicture, IsNotSentAndTheHandheldsCopyStays) {
    const NoPicture& c = GetParam();
    setMarksOf(kSketch, 1000, 0x7FFFFF00);
    const quint32 id = c.onHandheld ? 900 : kPcMade;
    if (c.onHandheld)
        addPdaSketch(id, at(-100), "handheld version", handheldPicture(1));
    addPcSketch(g_pCurrentDb.get(), static_cast<qint32>(id), at(50), "desktop version",
                picture::SketchPictureFileName(id));

    ASSERT_EQ(c.routine(dialog()), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(countOf("WriteRecord"), 0u);
    EXPECT_EQ(countOf("DeleteRecord"), 0u) << m_handheld.formatCommandLog();
    if (c.onHandheld)
        EXPECT_EQ(pdaField(kSketchDb, id, 0), TextToPda(u"handheld version"));
    else
        EXPECT_TRUE(pdaIdsOf(kSketchDb).empty());
    EXPECT_EQ(pcRow(g_pCurrentDb.get(), kSketch, id)->value("Notes").toString(), "desktop version");
    EXPECT_TRUE(dialog().LogText().contains(
        QStringLiteral("Sketch record %1 has no readable picture file").arg(id)))
        << dialog().LogText().toStdString();
    EXPECT_EQ(ReadPendingRecords(kSketch), (PendingRecords{{id, PendingSide::ToPda}}));

    // The marks moved past the row. Once its picture is back, the next
    // session sends it: the row was owed to the handheld, not deleted there.
    SetLastSyncDate(kSketch);
    nextCase();
    ASSERT_TRUE(picture::SavePictureFile(picturePath("Sketch", id),
                                         picture::HandheldToPicture(handheldPicture(2))));
    ASSERT_EQ(c.routine(dialog()), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(pcRow(g_pCurrentDb.get(), kSketch, id)->value("Notes").toString(), "desktop version");
    EXPECT_EQ(pdaField(kSketchDb, id, 0), TextToPda(u"desktop version"))
        << m_handheld.formatCommandLog();
    EXPECT_TRUE(ReadPendingRecords(kSketch).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Routines, SketchWithoutPicture,
    ::testing::Values(NoPicture{"DesktopOverridesChanged", &SyncSketchPcToPda, true},
                      NoPicture{"DesktopOverridesNew", &SyncSketchPcToPda, false},
                      NoPicture{"TwoWayChanged", &SyncSketchTwoWay, true},
                      NoPicture{"TwoWayNew", &SyncSketchTwoWay, false}),
    [](const auto& info) { return std::string(info.param.what); });

// A picture file that is there but no picture: the log names the file and why,
// so the user knows what to mend.
TEST_F(SketchConduitTest, ADamagedPictureFileIsNamedWithTheReason) {
    const struct {
        const char* what;
        QByteArray bytes; // empty: a folder of the file's name instead
        const char* why;
    } cases[] = {
        {"too short", QByteArray(10, 'x'), "too short for a picture"},
        {"not a picture", QByteArray(3000, 'x'), "not a picture"},
        {"a folder", QByteArray(), "a folder, not a file"},
    };
    setMarksOf(kSketch, 1000, 0x7FFFFF00);
    qint32 id = static_cast<qint32>(kPcMade);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = picture::SketchPictureFileName(static_cast<quint32>(id));
        addPcSketch(g_pCurrentDb.get(), id, at(50), "desktop version", name);
        const QString path = picturePath("Sketch", static_cast<quint32>(id));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        if (c.bytes.isEmpty())
            ASSERT_TRUE(QDir().mkpath(path));
        else
            ASSERT_TRUE(platform::files::writeFile(path, c.bytes));
        --id;
    }
    ASSERT_EQ(SyncSketchPcToPda(dialog()), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(countOf("WriteRecord"), 0u);
    id = static_cast<qint32>(kPcMade);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto recordId = static_cast<quint32>(id--);
        EXPECT_TRUE(dialog().LogText().contains(
            QStringLiteral("Sketch record %1 has no readable picture file; not sent: %2: %3")
                .arg(QString::number(recordId), picturePath("Sketch", recordId),
                     QString::fromLatin1(c.why))))
            << dialog().LogText().toStdString();
    }
}

// --- Categories and the archive pass -------------------------------------------------

// The handheld's categories come with its archived listing; every session
// writes them into Current.mdb again, never into Archive.mdb.
TEST_F(SketchConduitTest, CategoriesAreRefreshedFromTheHandheldEachSession) {
    addPdaRecord(kSketchDb, {kWorkCategory, at(5), {TextToPda(u"Work")}, 0, true});
    ASSERT_EQ(SyncSketchTwoWay(dialog()), 0) << m_handheld.formatCommandLog();
    ASSERT_TRUE(pcRow(g_pCurrentDb.get(), kSketch, kWorkCategory));
    EXPECT_EQ(pcRow(g_pCurrentDb.get(), kSketch, kWorkCategory)->value("Notes").toString(), "Work");

    struct Edit {
        const char* what;
        const char* sql;
        int (*routine)(SessionHost&);
    } const edits[] = {
        {"deleted on the desktop", "delete from Sketch where RecordID < 0", &SyncSketchPcToPda},
        {"renamed on the desktop", "update Sketch set Notes = 'Play' where RecordID < 0",
         &SyncSketchPdaToPc},
        {"deleted, two-way", "delete from Sketch where RecordID < 0", &SyncSketchTwoWay},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.what);
        g_pCurrentDb->execute(QString::fromLatin1(e.sql));
        nextCase();
        ASSERT_EQ(e.routine(dialog()), 0) << m_handheld.formatCommandLog();
        const std::optional<QVariantMap> row = pcRow(g_pCurrentDb.get(), kSketch, kWorkCategory);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->value("Notes").toString(), "Work");
    }
    EXPECT_TRUE(pcIdsOf(g_pArchiveDb.get(), kSketch).empty());
    EXPECT_EQ(countOf("WriteCategory"), 0u) << "no category goes to the handheld";
}

TEST_F(SketchConduitTest, TheArchivePassMovesMarkedSketchesAndLeavesSpecialRecords) {
    addPdaRecord(kSketchDb,
                 {700, at(5), sketchFields("archived", handheldPicture(7)), sim::kFlagArchive});
    addPdaRecord(kSketchDb,
                 {0x80000200, at(5), sketchFields("special", handheldPicture(8)), 0, true});
    addPdaSketch(701, at(5), "stays", handheldPicture(9));
    addPcSketch(g_pCurrentDb.get(), 700, at(0), "current copy", "");
    addPcSketch(g_pRecycleDb.get(), 700, at(0), "recycled copy", "");

    ASSERT_EQ(ArchiveSketchRecords(*m_handheld.databaseHandle(kSketchDb)), 0);
    ASSERT_TRUE(pcRow(g_pArchiveDb.get(), kSketch, 700));
    EXPECT_EQ(pcRow(g_pArchiveDb.get(), kSketch, 700)->value("Notes").toString(), "archived");
    EXPECT_FALSE(pcRow(g_pCurrentDb.get(), kSketch, 700));
    EXPECT_FALSE(pcRow(g_pRecycleDb.get(), kSketch, 700));
    EXPECT_EQ(filePicture("Sketch", 700), handheldPicture(7));
    EXPECT_EQ(pdaIdsOf(kSketchDb), (std::set<quint32>{0x80000200, 701}));
    EXPECT_EQ(pcIdsOf(g_pArchiveDb.get(), kSketch), (std::set<qint64>{700}));
    EXPECT_TRUE(pcIdsOf(g_pCurrentDb.get(), kSketch).empty());
}

// --- The conflict question ------------------------------------------------------------

TEST_F(SketchConduitTest, TheConflictShowsDateAndNote) {
    setMarksOf(kSketch, 1000, 0x7FFFFF00);
    addPdaSketch(800, at(20), "pda title", handheldPicture(1));
    addPcSketch(g_pCurrentDb.get(), 800, at(10), "pc title", picture::SketchPictureFileName(800));
    ASSERT_TRUE(picture::WriteSketchPicture(g_strUserFolder, 800, handheldPicture(2)));
    ScriptedConflictPrompter prompter(
        [](const QString& message) { ADD_FAILURE() << message.toStdString(); });
    prompter.answer(ConflictAnswer::Choice::PcOverrides);
    const ScopedConflictPrompter scoped(prompter);

    ASSERT_EQ(SyncSketchTwoWay(dialog()), 0) << m_handheld.formatCommandLog();
    ASSERT_EQ(prompter.asked().size(), 1u);
    const ConflictView& view = prompter.asked().front();
    EXPECT_EQ(view.rowHeightTwips, (std::vector<int>{280, 280}));
    EXPECT_EQ(view.pcCells,
              (std::vector<std::vector<QString>>{{"Modify Date", FormatSyncDateTime(at(10))},
                                                 {"Note", "pc title"}}));
    EXPECT_EQ(view.pdaCells.at(1), (std::vector<QString>{"Note", "pda title"}));
    EXPECT_EQ(pdaField(kSketchDb, 800, 0), TextToPda(u"pc title"));
    EXPECT_EQ(pdaField(kSketchDb, 800, 1), handheldPicture(2));
}

// --- The remaining-record line ---------------------------------------------------------

struct Countdown {
    const char* what;
    int (*routine)(SessionHost&);
    std::vector<int> shown; // every count the line showed, in order
};

// Marked for archiving on the handheld, each on the desktop too: with the
// handheld's 0x04 (gone from its plain listing) and without it (still listed,
// changed there since the last session).
constexpr quint32 kArchivedAndDeleted = 700;
constexpr quint32 kArchivedAndKept = 710;

class SketchCountdown : public SketchConduitTest, public ::testing::WithParamInterface<Countdown> {
protected:
    // Work of every kind for each routine; deletions are not counted.
    void fill() {
        setMarksOf(kSketch, 1000, 0x7FFFFF00);
        addPdaRecord(kSketchDb, {kWorkCategory, at(5), {TextToPda(u"Work")}, 0, true});
        addPdaSketch(1001, at(5), "new on the handheld", handheldPicture(1));
        addPdaSketch(900, at(-100), "deleted on the desktop", handheldPicture(2));
        addPdaSketch(960, at(-100), "unchanged", handheldPicture(3));
        addPcSketch(g_pCurrentDb.get(), 960, at(-100), "unchanged", "");
        addPdaSketch(970, at(30), "changed on the handheld", handheldPicture(4));
        addPcSketch(g_pCurrentDb.get(), 970, at(-100), "old", "");
        // Changed on both sides within 2 s: looked at, nothing asked.
        addPdaSketch(980, at(30), "both", handheldPicture(5));
        addPcSketch(g_pCurrentDb.get(), 980, at(31), "both", "");
        addPcSketch(g_pCurrentDb.get(), 950, at(-100), "deleted on the handheld", "");
        addPcSketch(g_pCurrentDb.get(), static_cast<qint32>(kPcMade), at(10), "new on the PC", "");
        addPdaRecord(kSketchDb, {kArchivedAndDeleted, at(-100),
                                 sketchFields("archived", handheldPicture(7)), sim::kFlagArchive});
        addPcSketch(g_pCurrentDb.get(), kArchivedAndDeleted, at(-100), "archived", "");
        addPdaRecord(kSketchDb, {kArchivedAndKept, at(30),
                                 sketchFields("archived, kept", handheldPicture(8)), 0, true});
        addPcSketch(g_pCurrentDb.get(), kArchivedAndKept, at(-100), "old", "");
        for (const quint32 id : {960u, 970u, 980u, 950u, kPcMade, kArchivedAndDeleted})
            ASSERT_TRUE(picture::WriteSketchPicture(g_strUserFolder, id, handheldPicture(6)));
    }
};

// One total for the routine, announced once: the archived entries (the
// category and two sketches) and the records, each counted down to 0. The
// sketches the archive pass moved are not taken up again by the record
// passes: neither back into Current.mdb nor deleted or resent on the handheld.
TEST_P(SketchCountdown, AnnouncesTheWorkOnceAndCountsItDownToZero) {
    const Countdown& c = GetParam();
    fill();
    ASSERT_EQ(c.routine(dialog()), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(m_remaining->shown, c.shown);
    EXPECT_EQ(dialog().m_nRemaining, 0);

    EXPECT_EQ(pcIdsOf(g_pArchiveDb.get(), kSketch),
              (std::set<qint64>{kArchivedAndDeleted, kArchivedAndKept}));
    for (const quint32 id : {kArchivedAndDeleted, kArchivedAndKept}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(pcRow(g_pCurrentDb.get(), kSketch, id));
        EXPECT_FALSE(pcRow(g_pRecycleDb.get(), kSketch, id));
    }
    EXPECT_FALSE(pdaIdsOf(kSketchDb).contains(kArchivedAndDeleted));
    EXPECT_EQ(pdaField(kSketchDb, kArchivedAndKept, 0), TextToPda(u"archived, kept"));
    EXPECT_TRUE(ReadPendingRecords(kSketch).empty()) << dialog().LogText().toStdString();
    EXPECT_FALSE(dialog().LogText().contains(QStringLiteral("not read")))
        << dialog().LogText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Routines, SketchCountdown,
    ::testing::Values(
        // 3 archived; 1001, 900, 970 read; 960 and 980 (1 s apart)
        // unchanged. The pass runs once more at the end, unannounced.
        Countdown{"HandheldOverrides", &SyncSketchPdaToPc, {6, 5, 4, 3, 2, 1, 0}},
        // 3 archived; 970 sent over the handheld's; 950 and kPcMade sent;
        // 1001, 900 deleted.
        Countdown{"DesktopOverrides", &SyncSketchPcToPda, {6, 5, 4, 3, 2, 1, 0}},
        // 3 archived; 1001 stored, kPcMade sent, 970 read, 980 looked at; 900
        // and 950 deleted.
        Countdown{"TwoWay", &SyncSketchTwoWay, {7, 6, 5, 4, 3, 2, 1, 0}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(SketchConduitTest, NothingToDoShowsNoCountAndTheDispatcherEmptiesTheLine) {
    for (int (*routine)(SessionHost&) :
         {&SyncSketchPdaToPc, &SyncSketchPcToPda, &SyncSketchTwoWay}) {
        nextCase();
        ASSERT_EQ(routine(dialog()), 0) << m_handheld.formatCommandLog();
    }
    EXPECT_TRUE(m_remaining->shown.empty());

    // More countdowns than were announced stay at 0.
    dialog().m_nRemaining = 1;
    dialog().CountDownRemaining();
    dialog().CountDownRemaining();
    EXPECT_EQ(m_remaining->shown, (std::vector<int>{0, 0}));

    m_remaining->shown.clear();
    nextCase();
    g_pAppDb->execute(
        QStringLiteral("update ApplicationDB set SyncOption = 3 where DatabaseName = 'Sketch'"));
    ASSERT_EQ(RunConduitDispatch(dialog(), ConduitId::Sketch), 0);
    EXPECT_EQ(m_remaining->shown, (std::vector<int>{-1}));
}

// --- Pictures across both ways ---------------------------------------------------------

// Handheld -> PC -> handheld: every picture comes back bit for bit, memos
// without a picture come back without one.
TEST_F(SketchConduitTest, PicturesComeBackBitForBitAfterARoundTrip) {
    setMarksOf(kSketch, 1000, 0x7FFFFF00);
    setMarksOf(QStringLiteral("Memo"), 1000, 0x7FFFFF00);
    addPdaSketch(1001, at(5), "sketch", handheldPicture(1));
    addPdaSketch(1002, at(5), "corners", handheldPicture(2));
    addPdaMemo(1003, at(5), "memo with picture", handheldPicture(3));
    addPdaMemo(1004, at(5), "memo without", QByteArray(1, '\0'));
    const sim::SimDatabase sketches = *m_handheld.database(kSketchDb);
    const sim::SimDatabase memos = *m_handheld.database(kMemoDb);
    ASSERT_EQ(SyncSketchTwoWay(dialog()), 0) << m_handheld.formatCommandLog();
    ASSERT_EQ(SyncMemoTwoWay(dialog()), 0) << m_handheld.formatCommandLog();

    // The handheld is emptied; the PC restores it.
    for (const std::string& name : {kSketchDb, kMemoDb}) {
        sim::SimDatabase empty;
        empty.name = name;
        m_handheld.addDatabase(empty);
    }
    nextCase();
    ASSERT_EQ(SyncSketchPcToPda(dialog()), 0) << m_handheld.formatCommandLog();
    ASSERT_EQ(SyncMemoPcToPda(dialog()), 0) << m_handheld.formatCommandLog();
    for (const auto& [name, before] : {std::pair{kSketchDb, sketches}, std::pair{kMemoDb, memos}}) {
        for (const sim::SimRecord& record : before.records) {
            SCOPED_TRACE(record.id);
            const std::optional<sim::SimRecord> after = pdaRecord(name, record.id);
            ASSERT_TRUE(after);
            EXPECT_EQ(after->fields, record.fields);
        }
    }
}

// PC -> handheld -> PC: a picture the viewers saved (with their trailer) reaches
// the handheld and comes back as the same pixels.
TEST_F(SketchConduitTest, APictureMadeOnThePcComesBackTheSame) {
    setMarksOf(kSketch, 1000, 0x7FFFFF00);
    picture::Picture drawn = picture::HandheldToPicture(handheldPicture(5));
    ASSERT_TRUE(picture::SavePictureFile(picturePath("Sketch", kPcMade), drawn));
    addPcSketch(g_pCurrentDb.get(), static_cast<qint32>(kPcMade), at(10), "drawn on the PC",
                picture::SketchPictureFileName(kPcMade));
    ASSERT_EQ(SyncSketchTwoWay(dialog()), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(pdaField(kSketchDb, kPcMade, 1), handheldPicture(5));

    g_pCurrentDb->execute(QStringLiteral("delete from Sketch"));
    ASSERT_TRUE(QFile::remove(picturePath("Sketch", kPcMade)));
    nextCase();
    ASSERT_EQ(SyncSketchPdaToPc(dialog()), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(picture::LoadPictureFile(picturePath("Sketch", kPcMade)), drawn);
}

} // namespace
} // namespace conduittest

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
