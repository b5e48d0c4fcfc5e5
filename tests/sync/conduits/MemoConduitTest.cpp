// The memo conduit against the simulated handheld: what the writer makes of a
// handheld memo and its picture, what the packer sends for a desktop row and
// its picture file, the archive pass, the conflict question and the dates
// that only differ below the handheld's precision.

#include "PictureConduitFixture.h"
#include "platform/db/Transaction.h"
#include "sync/conduits/Memo.h"
#include "sync/profiles/SyncMarks.h"
#include "sync/session/ui/ConflictDlg.h"

#include <QFile>

namespace conduittest {
namespace {

const QString kMemo = QStringLiteral("Memo");

using MemoConduitTest = PictureConduitTest;

// --- The writer ----------------------------------------------------------------

struct StoredMemo {
    const char* what;
    quint32 id;
    QByteArray picture; // field 3 as the handheld sends it
    const char* date;   // field 2
    bool hasFile;
    const char* storedDate;
};

// Every handheld memo of the table crosses in one handheld-overrides run.
TEST_F(MemoConduitTest, TheWriterStoresTextDateAndPictureFile) {
    QByteArray shortPicture = handheldPicture(3).left(100);
    const StoredMemo cases[] = {
        {"full picture", 1001, handheldPicture(1), "2026/06/01", true, "2026/06/01"},
        {"single NUL: no picture", 1002, QByteArray(1, '\0'), "2026/06/02", false, "2026/06/02"},
        {"five bytes: no picture", 1003, QByteArray(5, '\x7F'), "2026/06/03", false, "2026/06/03"},
        {"short picture padded white", 1004, shortPicture, "2026/06/04", true, "2026/06/04"},
        {"date of 11 characters cut to 10", 1005, QByteArray(1, '\0'), "2026/06/05X", false,
         "2026/06/05"},
    };
    for (const StoredMemo& c : cases)
        addPdaRecord(kMemoDb, {c.id, at(5),
                               memoFields(QString::fromLatin1(c.what), c.picture,
                                          QString::fromLatin1(c.date))});

    ASSERT_EQ(SyncMemoPdaToPc(dialog()), 0) << m_handheld.formatCommandLog();
    for (const StoredMemo& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<QVariantMap> row = pcRow(g_pCurrentDb.get(), kMemo, c.id);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->value("Content").toString(), QString::fromLatin1(c.what));
        EXPECT_EQ(row->value("MemoDate").toString(), QString::fromLatin1(c.storedDate));
        const QString path = picturePath("Memo", c.id);
        EXPECT_EQ(QFileInfo::exists(path), c.hasFile);
        EXPECT_EQ(row->value("Filename").toString(),
                  c.hasFile ? picture::MemoPictureFileName(c.id) : QString());
        if (c.hasFile) {
            EXPECT_EQ(QFileInfo(path).size(), picture::kBareSketchFileSize);
            QByteArray expected = c.picture;
            expected.append(QByteArray(picture::kHandheldPictureSize - expected.size(), '\0'));
            EXPECT_EQ(filePicture("Memo", c.id), expected);
        }
    }
}

TEST_F(MemoConduitTest, HandheldCategoryBecomesARowNamedInFilename) {
    addPdaRecord(kMemoDb, {0x80000002, at(5), {TextToPda(u"Shopping")}, 0, true});
    ASSERT_EQ(SyncMemoTwoWay(dialog()), 0) << m_handheld.formatCommandLog();
    const std::optional<QVariantMap> row = pcRow(g_pCurrentDb.get(), kMemo, 0x80000002);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->value("Filename").toString(), QStringLiteral("Shopping"));
}

// A picture that cannot be written leaves no row naming it: the store fails,
// the handheld keeps the memo, and the next session carries it.
TEST_F(MemoConduitTest, APictureThatCannotBeWrittenFailsTheStore) {
    setMarksOf(kMemo, 1000, 0x7FFFFF00);
    addPdaMemo(1001, at(5), "with picture", handheldPicture(1));
    ASSERT_TRUE(QDir(g_strUserFolder + QStringLiteral("Memo")).removeRecursively());

    ASSERT_EQ(SyncMemoTwoWay(dialog()), 0) << m_handheld.formatCommandLog();
    EXPECT_FALSE(pcRow(g_pCurrentDb.get(), kMemo, 1001));
    EXPECT_EQ(pdaIdsOf(kMemoDb), (std::set<quint32>{1001}));
    EXPECT_EQ(ReadPendingRecords(kMemo), (PendingRecords{{1001, PendingSide::ToPc}}));

    ASSERT_TRUE(QDir(g_strUserFolder).mkpath(QStringLiteral("Memo")));
    nextCase();
    ASSERT_EQ(SyncMemoTwoWay(dialog()), 0) << m_handheld.formatCommandLog();
    ASSERT_TRUE(pcRow(g_pCurrentDb.get(), kMemo, 1001));
    EXPECT_EQ(filePicture("Memo", 1001), handheldPicture(1));
}

// --- The packer ------------------------------------------------------------------

struct SentMemo {
    const char* what;
    qint32 id;
    const char* fileName;
    bool writeFile;
    bool sendsPicture;
};

TEST_F(MemoConduitTest, ThePackerSendsThePictureOnlyWhenTheRowNamesAReadableFile) {
    const SentMemo cases[] = {
        {"named, file present", 0x7FFFFFF0, "7FFFFFF0.skt", true, true},
        {"named, file deleted by hand", 0x7FFFFFF1, "7FFFFFF1.skt", false, false},
        {"name of 3 characters with a file", 0x7FFFFFF2, "abc", true, false},
        {"no name with a file", 0x7FFFFFF3, "", true, false},
        {"named in lower case", 0x7FFFFFF4, "7ffffff4.skt", true, true},
    };
    for (const SentMemo& c : cases) {
        addPcMemo(g_pCurrentDb.get(), c.id, at(-50), QString::fromLatin1(c.what),
                  QString::fromLatin1(c.fileName));
        if (c.writeFile) {
            ASSERT_TRUE(picture::WriteMemoPicture(g_strUserFolder, static_cast<quint32>(c.id),
                                                  handheldPicture(c.id & 0xF)));
        }
    }

    ASSERT_EQ(SyncMemoPcToPda(dialog()), 0) << m_handheld.formatCommandLog();
    for (const SentMemo& c : cases) {
        SCOPED_TRACE(c.what);
        const auto id = static_cast<quint32>(c.id);
        ASSERT_TRUE(pdaRecord(kMemoDb, id));
        EXPECT_EQ(pdaField(kMemoDb, id, 0), QByteArray(1, c.sendsPicture ? 1 : 0));
        EXPECT_EQ(pdaField(kMemoDb, id, 1), TextToPda(QString::fromLatin1(c.what)));
        EXPECT_EQ(pdaField(kMemoDb, id, 2), TextToPda(u"2026/05/01"));
        EXPECT_EQ(pdaField(kMemoDb, id, 3),
                  c.sendsPicture ? handheldPicture(c.id & 0xF) : QByteArray(1, '\0'));
    }
    // Memos go in acknowledged blocks, whatever their size.
    EXPECT_EQ(countOf("WriteRecord"), 0u);
}

// --- The archive pass ------------------------------------------------------------

// The first time a memo is archived its current row stays; a pass that finds
// it already archived removes the current and recycled rows.
TEST_F(MemoConduitTest, TheCurrentRowGoesOnlyOnceTheMemoWasArchivedBefore) {
    addPdaRecord(kMemoDb, {500, at(5), memoFields("archived", handheldPicture(2)), 0, true});
    addPcMemo(g_pCurrentDb.get(), 500, at(0), "current copy", "");
    addPcMemo(g_pRecycleDb.get(), 500, at(0), "recycled copy", "");
    const quint32 handle = *m_handheld.databaseHandle(kMemoDb);

    ASSERT_EQ(ArchiveMemoRecords(handle, 3), 0);
    ASSERT_TRUE(pcRow(g_pArchiveDb.get(), kMemo, 500));
    EXPECT_EQ(pcRow(g_pArchiveDb.get(), kMemo, 500)->value("Content").toString(), "archived");
    EXPECT_TRUE(pcRow(g_pCurrentDb.get(), kMemo, 500));
    EXPECT_TRUE(pcRow(g_pRecycleDb.get(), kMemo, 500));

    ASSERT_EQ(ArchiveMemoRecords(handle, 3), 0);
    EXPECT_TRUE(pcRow(g_pArchiveDb.get(), kMemo, 500));
    EXPECT_FALSE(pcRow(g_pCurrentDb.get(), kMemo, 500));
    EXPECT_FALSE(pcRow(g_pRecycleDb.get(), kMemo, 500));
    EXPECT_EQ(filePicture("Memo", 500), handheldPicture(2));
    // Without 0x04 the handheld keeps it.
    EXPECT_EQ(pdaIdsOf(kMemoDb), (std::set<quint32>{500}));
}

// A memo new on the handheld under an id the PC keeps for an archived memo
// (the bookkeeping was set back) comes to Current.mdb beside it: both stay,
// and the log says so, naming both, as for a memo the handheld gave back.
TEST_F(MemoConduitTest, ANewMemoBesideAnArchivedOneIsSaid) {
    setMarksOf(kMemo, 0, 0x7FFFFF00);
    addPdaRecord(kMemoDb, {500, at(10), memoFields("the new memo", QByteArray(1, '\0'),
                                                   "2026/05/01")});
    addPcMemo(g_pArchiveDb.get(), 500, at(-500), "an archived memo", "");

    ASSERT_EQ(SyncMemoTwoWay(dialog()), 0) << m_handheld.formatCommandLog();
    ASSERT_TRUE(pcRow(g_pCurrentDb.get(), kMemo, 500));
    EXPECT_EQ(pcRow(g_pCurrentDb.get(), kMemo, 500)->value("Content").toString(), "the new memo");
    ASSERT_TRUE(pcRow(g_pArchiveDb.get(), kMemo, 500));
    EXPECT_EQ(pcRow(g_pArchiveDb.get(), kMemo, 500)->value("Content").toString(),
              "an archived memo");
    EXPECT_EQ(dialog().LogText().count(QStringLiteral(
                  "Memo record 500 \"the new memo\" is kept in Current.mdb beside another entry "
                  "of the same id in Archive.mdb (record 500 \"an archived memo\"); both stay")),
              1)
        << dialog().LogText().toStdString();
}

// A memo the PC archived comes back from the handheld, changed there since
// the last synchronisation: it is the record again, and its archived copy
// goes where it is the same record. Another entry of the same id in
// Archive.mdb stays, and the log says both are kept.
TEST_F(MemoConduitTest, ABackFromTheHandheldDropsOnlyTheSameRecordsArchivedCopy) {
    for (const bool same : {true, false}) {
        SCOPED_TRACE(same ? "the same memo" : "another memo");
        setMarksOf(kMemo, 1000, 0x7FFFFF00);
        addPdaRecord(kMemoDb,
                     {500, at(10), memoFields("the memo", QByteArray(1, '\0'), "2026/05/01")});
        addPcMemo(g_pArchiveDb.get(), 500, at(-500), same ? "the memo" : "an older memo", "");

        ASSERT_EQ(SyncMemoTwoWay(dialog()), 0) << m_handheld.formatCommandLog();
        ASSERT_TRUE(pcRow(g_pCurrentDb.get(), kMemo, 500));
        EXPECT_EQ(pcRow(g_pCurrentDb.get(), kMemo, 500)->value("Content").toString(), "the memo");
        EXPECT_EQ(pdaIdsOf(kMemoDb), (std::set<quint32>{500}));
        const QString said =
            QStringLiteral("Memo record 500 \"the memo\" is kept in Current.mdb beside another "
                           "entry of the same id in Archive.mdb (record 500 \"an older memo\")");
        if (same) {
            EXPECT_FALSE(pcRow(g_pArchiveDb.get(), kMemo, 500));
            EXPECT_FALSE(dialog().LogText().contains(said));
        } else {
            ASSERT_TRUE(pcRow(g_pArchiveDb.get(), kMemo, 500));
            EXPECT_EQ(pcRow(g_pArchiveDb.get(), kMemo, 500)->value("Content").toString(),
                      "an older memo");
            EXPECT_EQ(dialog().LogText().count(said), 1) << dialog().LogText().toStdString();
        }
        for (Database* db : {g_pCurrentDb.get(), g_pArchiveDb.get()})
            db->execute(QStringLiteral("delete from Memo"));
        addEmptyPdaDatabase(kMemoDb);
        nextCase();
    }
}

TEST_F(MemoConduitTest, SpecialRecordsAreNeitherArchivedNorStored) {
    addPdaRecord(kMemoDb, {0x800000FF, at(5), memoFields("special", QByteArray(1, 0)), 0, true});
    addPdaRecord(kMemoDb, {0x80001000, at(5), memoFields("special", QByteArray(1, 0))});
    ASSERT_EQ(SyncMemoPdaToPc(dialog()), 0) << m_handheld.formatCommandLog();
    EXPECT_TRUE(pcIdsOf(g_pCurrentDb.get(), kMemo).empty());
    EXPECT_TRUE(pcIdsOf(g_pArchiveDb.get(), kMemo).empty());
    EXPECT_EQ(pdaIdsOf(kMemoDb), (std::set<quint32>{0x800000FF, 0x80001000}));
}

// --- The conflict question ------------------------------------------------------

using Choice = ConflictAnswer::Choice;

TEST_F(MemoConduitTest, TheConflictShowsDateContentAndWhetherEachSideHasAPicture) {
    setMarksOf(kMemo, 1000, 0x7FFFFF00);
    addPdaMemo(800, at(20), "pda text", QByteArray(1, '\0'));
    addPcMemo(g_pCurrentDb.get(), 800, at(10), "pc text", picture::MemoPictureFileName(800));
    ASSERT_TRUE(picture::WriteMemoPicture(g_strUserFolder, 800, handheldPicture(4)));
    ScriptedConflictPrompter prompter(
        [](const QString& message) { ADD_FAILURE() << message.toStdString(); });
    prompter.answer(Choice::PdaOverrides);
    const ScopedConflictPrompter scoped(prompter);

    ASSERT_EQ(SyncMemoTwoWay(dialog()), 0) << m_handheld.formatCommandLog();
    ASSERT_EQ(prompter.asked().size(), 1u);
    const ConflictView& view = prompter.asked().front();
    EXPECT_EQ(view.rowHeightTwips, (std::vector<int>{280, 1118, 280}));
    const std::vector<std::vector<QString>> pc = {
        {"Modify Date", FormatSyncDateTime(at(10))}, {"Content", "pc text"}, {"Sketch", "Yes"}};
    EXPECT_EQ(view.pcCells, pc);
    ASSERT_EQ(view.pdaCells.size(), 3u);
    EXPECT_EQ(view.pdaCells[0][0], QStringLiteral("Modify Date"));
    EXPECT_FALSE(view.pdaCells[0][1].contains(QLatin1Char('#')));
    EXPECT_EQ(view.pdaCells[1], (std::vector<QString>{"Content", "pda text"}));
    EXPECT_EQ(view.pdaCells[2], (std::vector<QString>{"Sketch", "No"}));

    // The handheld's version won: no picture any more; the file stays.
    const std::optional<QVariantMap> row = pcRow(g_pCurrentDb.get(), kMemo, 800);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->value("Content").toString(), "pda text");
    EXPECT_EQ(row->value("Filename").toString(), QString());
    EXPECT_TRUE(QFileInfo::exists(picturePath("Memo", 800)));
}

// --- Dates below the handheld's precision ------------------------------------------

// The handheld keeps dates to two seconds: a desktop row written at an odd
// second is the same record, not one to read or send again every session.
TEST_F(MemoConduitTest, ADateOffByLessThanTheHandheldsPrecisionIsUnchanged) {
    struct Case {
        const char* what;
        int (*routine)(SessionHost&);
    } const cases[] = {{"handheld overrides", &SyncMemoPdaToPc},
                       {"desktop overrides", &SyncMemoPcToPda}};
    addPdaMemo(1001, at(10), "same", handheldPicture(1));
    addPcMemo(g_pCurrentDb.get(), 1001, at(11), "same", picture::MemoPictureFileName(1001));
    ASSERT_TRUE(picture::WriteMemoPicture(g_strUserFolder, 1001, handheldPicture(1)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nextCase();
        ASSERT_EQ(c.routine(dialog()), 0) << m_handheld.formatCommandLog();
        EXPECT_EQ(countOf("ReadRecord"), 0u) << m_handheld.formatCommandLog();
        EXPECT_EQ(countOf("WriteLargeRecord"), 0u);
        EXPECT_EQ(countOf("DeleteRecord"), 0u);
    }
}

// Both ways takes at most 1000 handheld memos: with 1000 it runs, with one
// more it ends at once and touches nothing on either side.
TEST_F(MemoConduitTest, BothWaysRunsWithAThousandMemosAndRefusesOneMore) {
    setMarksOf(kMemo, 1000, 0x7FFFFF00);
    {
        // 999 memos nobody changed, on both sides.
        platform::db::Transaction transaction(*g_pCurrentDb);
        for (quint32 id = 1; id <= 999; ++id) {
            addPdaMemo(id, at(-1000), QStringLiteral("old"), QByteArray(1, '\0'));
            addPcMemo(g_pCurrentDb.get(), static_cast<qint32>(id), at(-1000), QStringLiteral("old"),
                      QString());
        }
        transaction.commit();
    }
    addPdaMemo(1001, at(5), QStringLiteral("the thousandth"), QByteArray(1, '\0'));
    ASSERT_EQ(SyncMemoTwoWay(dialog()), 0) << dialog().LogText().toStdString();
    EXPECT_TRUE(pcRow(g_pCurrentDb.get(), kMemo, 1001));

    nextCase();
    setMarksOf(kMemo, 1000, 0x7FFFFF00);
    addPdaMemo(1002, at(5), QStringLiteral("one too many"), QByteArray(1, '\0'));
    g_pCurrentDb->execute(QStringLiteral("delete from Memo where RecordID = 1"));
    EXPECT_EQ(SyncMemoTwoWay(dialog()), 1);
    EXPECT_FALSE(pcRow(g_pCurrentDb.get(), kMemo, 1002));
    EXPECT_TRUE(pdaRecord(kMemoDb, 1)) << "the desktop's deletion waits";
    EXPECT_EQ(countOf("ReadRecord"), 0u);
    EXPECT_EQ(countOf("WriteRecord") + countOf("DeleteRecord"), 0u);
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
