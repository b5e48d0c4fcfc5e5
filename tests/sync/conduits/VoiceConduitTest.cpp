// The voice memo conduit: the recording date, the packer's size rule, the
// writer's title read and sample files, the one-way routines and their
// countdown, the two-way decisions with the conflict question, and a long
// memo's sample crossing both ways unchanged.

#include "PictureConduitFixture.h"
#include "sync/conduits/Voice.h"
#include "sync/profiles/SyncMarks.h"
#include "sync/profiles/VoiceRenumber.h"
#include "sync/session/ConduitDispatch.h"
#include "sync/session/ui/ConflictDlg.h"
#include "tests/platform/voxcodec/CodecSamples.h"

#include <QDir>
#include <QFile>
#include <cerrno>

namespace conduittest {
namespace {

inline const std::string kVoxDb = "VoxMemoDatabase";
// This lies 16 below 0x7FFFFF00, the second mark the two-way tests set. With those marks they
// expect a memo of this id to count as new from the desktop and to be sent.
constexpr quint32 kPcMade = 0x7FFFFEF0;
// As a signed RecordID this is -2147483646, which is why the SQL further down can pick out
// category rows with RecordID < 0.
constexpr quint32 kVoiceCategory = 0x80000002;

// The same seed and size must give the same bytes, as the tests build a sample again to compare
// with instead of keeping the first one.
QByteArray sample(int seed, int size = 64) {
    return voxtest::codecSample(static_cast<quint32>(seed), size);
}

// Six bytes, with the year counted from 1900: 2024 becomes 124 and 2100 becomes 200. The second no
// longer fits a signed char, so whoever reads the byte back has to take it as unsigned.
QByteArray dateBytes(int year, int month, int day, int hour, int minute, int second) {
    QByteArray bytes;
    for (const int part : {year - 1900, month, day, hour, minute, second})
        bytes.append(static_cast<char>(part));
    return bytes;
}

// A memo on the desktop is a row in Voice plus a sample file named after its id, and on the
// handheld a single record holding both. The helpers seed these parts separately, so a test can
// leave one out. The times from at() are seconds around the last session: at(-100) passes for
// unchanged since then, at(5) for changed.
class VoiceConduitTest : public PictureConduitTest {
protected:
    void SetUp() override {
        PictureConduitTest::SetUp();
        // A failed ASSERT in the base set-up returns from that function alone, so the failure has
        // to be asked for before the handheld is used.
        if (HasFatalFailure())
            return;
        addEmptyPdaDatabase(kVoxDb);
    }

    static std::vector<QByteArray> voiceFields(const QString& title, const QByteArray& bytes) {
        // The order is recording date, sample, an empty field, title. The tests read the fields
        // back by number, 1 for the sample and 3 for the title.
        return {dateBytes(2026, 5, 4, 9, 30, 15), bytes, QByteArray(), TextToPda(title)};
    }
    void addPdaVoice(quint32 id, const QDateTime& date, const QString& title,
                     const QByteArray& bytes, quint8 flags = 0, bool archived = false) {
        addPdaRecord(kVoxDb, {id, date, voiceFields(title, bytes), flags, archived});
    }
    // A desktop memo and, unless `bytes` is empty, its sample file.
    static void addPcVoice(Database* db, qint32 id, const QDateTime& date, const QString& title,
                           const QByteArray& bytes = {}, bool locked = false) {
        // The row names its file whether or not one is written, so a call without bytes gives a
        // row that points at a missing sample.
        const QString name = MakeVoiceFileName(static_cast<quint32>(id));
        db->execute(
            QStringLiteral("insert into Voice (RecordID, ModifyDate, Category, Secret, "
                           "Lock, RecDate, Filename, Silent, Notes) values (?, ?, 0, 0, "
                           "?, ?, ?, '', ?)"),
            {id, date, locked, QDateTime(QDate(2026, 5, 4), QTime(9, 30, 15)), name, title});
        if (!bytes.isEmpty()) {
            ASSERT_TRUE(WriteVoiceSampleFile(static_cast<quint32>(id), bytes));
        }
    }
    static std::optional<QByteArray> sampleFile(quint32 id) {
        return platform::files::readFile(GetVoiceFolder() + MakeVoiceFileName(id));
    }
    static QString title(Database* db, quint32 id) {
        const std::optional<QVariantMap> row = pcRow(db, kVoiceTable, id);
        return row ? row->value("Notes").toString() : QStringLiteral("<none>");
    }
    quint32 handle() { return *m_handheld.databaseHandle(kVoxDb); }
};

// --- Records ---------------------------------------------------------------------------

TEST(VoiceDate, ClampsEachPartAndReadsTheYearUnsigned) {
    // Month, day, hour and minute go to the nearest bound, so hour 24 becomes 23. Seconds are the
    // exception: 60 becomes 0 and the minute stays. The upper bound of the day depends on month
    // and year, so 31 February 2023 becomes the 28th. Five bytes are too few for a date and give
    // today at midnight.
    struct Case {
        const char* what;
        QByteArray bytes;
        QDateTime expected;
    } const cases[] = {
        {"in range", dateBytes(2024, 2, 29, 23, 59, 59),
         QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59))},
        {"month 0", dateBytes(2024, 0, 5, 1, 2, 3), QDateTime(QDate(2024, 1, 5), QTime(1, 2, 3))},
        {"month 13", dateBytes(2024, 13, 5, 1, 2, 3),
         QDateTime(QDate(2024, 12, 5), QTime(1, 2, 3))},
        {"day 0", dateBytes(2024, 3, 0, 1, 2, 3), QDateTime(QDate(2024, 3, 1), QTime(1, 2, 3))},
        {"hour 24", dateBytes(2024, 3, 5, 24, 2, 3), QDateTime(QDate(2024, 3, 5), QTime(23, 2, 3))},
        {"minute 60", dateBytes(2024, 3, 5, 1, 60, 3),
         QDateTime(QDate(2024, 3, 5), QTime(1, 59, 3))},
        {"second 60 wraps to 0", dateBytes(2024, 3, 5, 1, 2, 60),
         QDateTime(QDate(2024, 3, 5), QTime(1, 2, 0))},
        {"year byte 200", dateBytes(2100, 1, 1, 0, 0, 0),
         QDateTime(QDate(2100, 1, 1), QTime(0, 0))},
        {"day 31 of February", dateBytes(2023, 2, 31, 8, 0, 0),
         QDateTime(QDate(2023, 2, 28), QTime(8, 0))},
        {"short field", QByteArray(5, '\x01'), QDateTime(QDate::currentDate(), QTime(0, 0))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ClampVoiceDate(c.bytes), c.expected);
    }
    // The cases above depend on dateBytes(), so its year is checked too: 2024 - 1900 = 124.
    EXPECT_EQ(static_cast<quint8>(dateBytes(2024, 1, 1, 0, 0, 0)[0]), 124);
    EXPECT_EQ(EncodeVoiceDate(QDateTime(QDate(2024, 7, 8), QTime(13, 14, 15))),
              dateBytes(2024, 7, 8, 13, 14, 15));
    EXPECT_EQ(EncodeVoiceDate(QDateTime(QDate(1999, 12, 31), QTime(0, 0))).at(0), 99);
}

// Body length 12 + the sample for an empty title.
TEST_F(VoiceConduitTest, ThePackerAnnouncesLargeBodiesAs4096WithFlag0x20) {
    // Up to 4080 the announced length is the body rounded up to a multiple of 4: 4077 gives 4080
    // and 1001 gives 1004. A body of 4081 is past that limit and is announced as 4096 with the
    // flag 0x20, not as 4084.
    struct Case {
        int bodyLength;
        quint32 announced;
        quint8 flags;
    } const cases[] = {{4077, 4080, 0}, {4080, 4080, 0}, {4081, 4096, 0x20}, {1001, 1004, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bodyLength);
        const quint32 id = 500;
        // The row below carries no file name, so the packer has to find the sample by the record
        // id, and the file must be there before the row is packed.
        ASSERT_TRUE(WriteVoiceSampleFile(id, sample(1, c.bodyLength - 12)));
        // Secret and locked on the desktop: neither flag goes to the handheld.
        const QVariantMap row{{"RecordID", id},    {"ModifyDate", at(0)}, {"Category", 3},
                              {"Secret", true},    {"Lock", true},        {"RecDate", at(0)},
                              {"Notes", QString()}};
        const std::optional<PackedRecord> packed = PackConduitRow(VoiceConduit(), row);
        ASSERT_TRUE(packed);
        EXPECT_EQ(packed->body.size(), c.bodyLength) << "the body goes unpadded";
        EXPECT_EQ(packed->header.bodyLength, c.announced);
        EXPECT_EQ(packed->header.flags, c.flags);
        // In the first case the sample has 4077 - 12 = 4065 bytes. The empty title still counts
        // one byte, while the third field counts none.
        EXPECT_EQ(packed->fieldLengths,
                  (std::vector<quint32>{6, static_cast<quint32>(c.bodyLength - 12), 0, 1}));
    }
}

TEST_F(VoiceConduitTest, TheWriterTakesTheTitleFromTheFieldReadAndWritesTheSample) {
    addPdaVoice(1001, at(5), "handheld title", sample(1), sim::kFlagSecret | sim::kFlagLocked);
    const std::optional<sim::SimRecord> record = pdaRecord(kVoxDb, 1001);
    PdaRecordHeader header;
    header.recordId = 1001;
    header.modifyDate = record->date;
    header.flags = record->flags;
    QByteArray body;
    // The title in this body differs from the one in the handheld's record, so the stored title
    // shows which of the two the writer used.
    for (const QByteArray& f : voiceFields("a body title", sample(1)))
        AppendRecordField(body, f);

    ASSERT_EQ(StoreVoiceRecord(g_pCurrentDb.get(), handle(), 1001, header, body), 0)
        << m_handheld.formatCommandLog();
    const std::optional<QVariantMap> row = pcRow(g_pCurrentDb.get(), kVoiceTable, 1001);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->value("Notes").toString(), "handheld title");
    // 1001 is 0x3E9, written as eight hex digits.
    EXPECT_EQ(row->value("Filename").toString(), "000003e9.alp");
    EXPECT_EQ(row->value("RecDate").toDateTime(), QDateTime(QDate(2026, 5, 4), QTime(9, 30, 15)));
    EXPECT_TRUE(row->value("Secret").toBool());
    EXPECT_TRUE(row->value("Lock").toBool());
    EXPECT_EQ(sampleFile(1001), sample(1));

    // Neither an empty body nor a category record becomes a memo.
    EXPECT_EQ(StoreVoiceRecord(g_pCurrentDb.get(), handle(), 1002, header, QByteArray()), 0);
    // This body made a memo under 1001 above, so here it is the category id that turns it away.
    // The result is still 0, since skipping a record is no failure; the set of ids below shows
    // that neither call left a row.
    EXPECT_EQ(StoreVoiceRecord(g_pCurrentDb.get(), handle(), kVoiceCategory, header, body), 0);
    EXPECT_EQ(pcIdsOf(g_pCurrentDb.get(), kVoiceTable), (std::set<qint64>{1001}));
}

TEST_F(VoiceConduitTest, ASampleThatCannotBeWrittenFailsTheStoreAndKeepsTheOldMemo) {
    addPdaVoice(1001, at(5), "new version", sample(2));
    addPcVoice(g_pCurrentDb.get(), 1001, at(-100), "old version", sample(1));
    // The Vox folder is a file now: no sample can be written.
    ASSERT_TRUE(QFile::rename(GetVoiceFolder() + "000003e9.alp", g_strUserFolder + "kept.alp"));
    // rmdir removes a folder only when it is empty, so the sample had to be moved out first. With
    // a plain file named Vox in its place, no file can be created below that path.
    ASSERT_TRUE(QDir(g_strUserFolder).rmdir("Vox"));
    ASSERT_TRUE(platform::files::writeFile(g_strUserFolder + "Vox", "not a folder"));

    // The routine still returns 0: a memo that cannot be stored is logged and does not fail the
    // whole conduit.
    ASSERT_EQ(SyncVoicePdaToPc(dialog()), 0) << m_handheld.formatCommandLog();
    // The old row is neither replaced nor moved to Recycle. For that the new sample has to be
    // written before the row is touched.
    EXPECT_EQ(title(g_pCurrentDb.get(), 1001), "old version");
    EXPECT_FALSE(pcRow(g_pRecycleDb.get(), kVoiceTable, 1001));
    EXPECT_TRUE(dialog().LogText().contains("Voice record 1001 not stored on the PC"))
        << dialog().LogText().toStdString();
}

TEST_F(VoiceConduitTest, DeletingARowTakesItsSampleButACategorysNameIsNoSample) {
    // 700 is 0x2BC, so its sample is 000002bc.alp, the very name the category row is given below.
    addPcVoice(g_pCurrentDb.get(), 700, at(0), "memo", sample(1));
    addPcVoice(g_pCurrentDb.get(), static_cast<qint32>(kVoiceCategory), at(0), "Work");
    // A category row naming the file of a memo must not take it.
    g_pCurrentDb->execute("update Voice set Filename = '000002bc.alp' where RecordID < 0");
    // The category is deleted first, while the memo's file still exists, so a sample deleted by
    // mistake would show in the next check.
    EXPECT_EQ(DeleteVoiceRow(g_pCurrentDb.get(), kVoiceCategory), 0);
    EXPECT_TRUE(sampleFile(700));
    EXPECT_EQ(DeleteVoiceRow(g_pCurrentDb.get(), 700), 0);
    EXPECT_FALSE(sampleFile(700));
    EXPECT_TRUE(pcIdsOf(g_pCurrentDb.get(), kVoiceTable).empty());
}

// --- One way ---------------------------------------------------------------------------

TEST_F(VoiceConduitTest, HandheldOverridesRecyclesTheOldVersionAndReplacesTheSample) {
    // One run covers four cases. 1001 has different dates and is replaced, 1002 has equal dates
    // and is not read, and 950 is missing on the handheld and goes to Recycle. The category row -5
    // is no longer in Voice afterwards.
    addPdaVoice(1001, at(30), "changed on the handheld", sample(2));
    addPcVoice(g_pCurrentDb.get(), 1001, at(-100), "old", sample(1), true);
    addPdaVoice(1002, at(-100), "same", sample(3));
    addPcVoice(g_pCurrentDb.get(), 1002, at(-100), "same", sample(3), true);
    addPcVoice(g_pCurrentDb.get(), 950, at(-100), "gone from the handheld", sample(4));
    addPcVoice(g_pCurrentDb.get(), -5, at(-100), "a category row");

    ASSERT_EQ(SyncVoicePdaToPc(dialog()), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(title(g_pCurrentDb.get(), 1001), "changed on the handheld");
    EXPECT_EQ(title(g_pRecycleDb.get(), 1001), "old");
    EXPECT_EQ(sampleFile(1001), sample(2));
    EXPECT_EQ(countOf("ReadRecord"), 1u) << "the unchanged memo is not read";
    EXPECT_EQ(title(g_pRecycleDb.get(), 950), "gone from the handheld");
    EXPECT_EQ(sampleFile(950), sample(4)) << "the recycled row keeps its sample";
    EXPECT_EQ(pcIdsOf(g_pCurrentDb.get(), kVoiceTable), (std::set<qint64>{1001, 1002}));
    // The lock goes even from the memo that was not read, so the routine has to write to unchanged
    // rows as well.
    EXPECT_FALSE(pcRow(g_pCurrentDb.get(), kVoiceTable, 1002)->value("Lock").toBool());
}

struct HandheldOnly {
    const char* what;
    int direction;
    bool keptOnHandheld;
};

class VoiceHandheldOnly : public VoiceConduitTest,
                          public ::testing::WithParamInterface<HandheldOnly> {};

TEST_P(VoiceHandheldOnly, DesktopOverridesDeletesItUnlessRestoring) {
    // The direction is a global, so it has to be set before the routine runs. With 0 the desktop
    // wins and the handheld's memo is deleted; with 1 the memo is kept and fetched to the desktop
    // together with its sample.
    g_nSessionDirection = GetParam().direction;
    addPdaVoice(1001, at(5), "only on the handheld", sample(1));
    ASSERT_EQ(SyncVoicePcToPda(dialog()), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(pdaIdsOf(kVoxDb).count(1001), GetParam().keptOnHandheld ? 1u : 0u);
    EXPECT_EQ(pcRow(g_pCurrentDb.get(), kVoiceTable, 1001).has_value(), GetParam().keptOnHandheld);
    if (GetParam().keptOnHandheld) {
        EXPECT_EQ(sampleFile(1001), sample(1));
    }
}

// The string becomes part of the test's name, so it may hold letters, digits and underscores only
// and must differ from case to case. The same goes for the other suites below.
INSTANTIATE_TEST_SUITE_P(Directions, VoiceHandheldOnly,
                         ::testing::Values(HandheldOnly{"Overriding", 0, false},
                                           HandheldOnly{"Restoring", 1, true}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(VoiceConduitTest, DesktopOverridesSendsDesktopOnlyMemosHighestIdFirst) {
    // The rows go in as 300, 900, 600, neither rising nor falling, so the expected order 900, 600,
    // 300 cannot come from the order of insertion.
    for (const qint32 id : {300, 900, 600})
        addPcVoice(g_pCurrentDb.get(), id, at(0), QStringLiteral("memo %1").arg(id), sample(id));
    addPcVoice(g_pCurrentDb.get(), -5, at(0), "a category row");
    ASSERT_EQ(SyncVoicePcToPda(dialog()), 0) << m_handheld.formatCommandLog();
    std::vector<quint32> order;
    for (const sim::CommandLogEntry& entry : servedLog()) {
        // This collects running numbers and not ids: the size of the vector says how many large
        // writes were served. The order of the ids is taken from the handheld's records below.
        if (entry.name == "WriteLargeRecord")
            order.push_back(static_cast<quint32>(order.size()));
    }
    ASSERT_EQ(order.size(), 3u);
    const sim::SimDatabase db = *m_handheld.database(kVoxDb);
    std::vector<quint32> ids;
    for (const sim::SimRecord& r : db.records)
        ids.push_back(r.id);
    EXPECT_EQ(ids, (std::vector<quint32>{900, 600, 300}));
    EXPECT_EQ(pdaField(kVoxDb, 900, 1), sample(900));
    EXPECT_EQ(pdaField(kVoxDb, 900, 3), TextToPda(u"memo 900"));
    EXPECT_TRUE(pcIdsOf(g_pCurrentDb.get(), kVoiceTable).count(-5) == 0);
}

// --- A desktop memo without its sample ---------------------------------------------------

struct NoSample {
    const char* what;
    // With a pointer to the routine, one test body runs against both the one-way and the two-way
    // code, which have to treat a missing sample alike.
    int (*routine)(SessionHost&);
    bool onHandheld;
};

class VoiceWithoutSample : public VoiceConduitTest,
                           public ::testing::WithParamInterface<NoSample> {};

TEST_P(VoiceWithoutSample, IsNotSentAndTheHandheldsCopyStays) {
    const NoSample& c = GetParam();
    setMarksOf(kVoiceTable, 1000, 0x7FFFFF00);
    // 900 lies below the mark of 1000 and has a copy on the handheld, while kPcMade exists on the
    // desktop alone. In the first case the desktop's at(50) is later than the handheld's at(-100),
    // so the memo would be due for sending if it had a sample.
    const quint32 id = c.onHandheld ? 900 : kPcMade;
    if (c.onHandheld)
        addPdaVoice(id, at(-100), "handheld version", sample(1));
    addPcVoice(g_pCurrentDb.get(), static_cast<qint32>(id), at(50), "desktop version");

    ASSERT_EQ(c.routine(dialog()), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(countOf("WriteLargeRecord"), 0u);
    // Checking for deletions matters as much as for writes: the handheld's copy may not be removed
    // before the new sample has proved readable.
    EXPECT_EQ(countOf("DeleteRecord"), 0u) << m_handheld.formatCommandLog();
    if (c.onHandheld) {
        EXPECT_EQ(pdaField(kVoxDb, id, 1), sample(1));
    } else {
        EXPECT_TRUE(pdaIdsOf(kVoxDb).empty());
    }
    EXPECT_EQ(title(g_pCurrentDb.get(), id), "desktop version");
    EXPECT_TRUE(dialog().LogText().contains(
        QStringLiteral("Voice record %1 has no readable sample file").arg(id)))
        << dialog().LogText().toStdString();
    EXPECT_EQ(m_remaining->shown.back(), 0) << "still counted down";
}

INSTANTIATE_TEST_SUITE_P(
    Routines, VoiceWithoutSample,
    ::testing::Values(NoSample{"DesktopOverridesChanged", &SyncVoicePcToPda, true},
                      NoSample{"DesktopOverridesNew", &SyncVoicePcToPda, false},
                      NoSample{"TwoWayChanged", &SyncVoiceTwoWay, true},
                      NoSample{"TwoWayNew", &SyncVoiceTwoWay, false}),
    [](const auto& info) { return std::string(info.param.what); });

// A desktop sample file newer than the handheld's but damaged (cut short,
// emptied, overwritten, a folder): never sent over the handheld's good copy;
// the log names the file and why.
struct DamagedSample {
    const char* what;
    QByteArray bytes; // with `folder`: a folder of the file's name instead
    bool folder;
    const char* why;
};

class VoiceDamagedSample : public VoiceConduitTest,
                           public ::testing::WithParamInterface<DamagedSample> {};

TEST_P(VoiceDamagedSample, IsNotSentOverTheHandheldsCopy) {
    const DamagedSample& c = GetParam();
    setMarksOf(kVoiceTable, 1000, 0x7FFFFF00);
    addPdaVoice(900, at(-100), "handheld version", sample(1));
    // No bytes are passed, so no file is written here. The damaged file, or the folder in its
    // place, is put at that path next.
    addPcVoice(g_pCurrentDb.get(), 900, at(50), "desktop version");
    const QString path = GetVoiceFolder() + MakeVoiceFileName(900);
    if (c.folder)
        ASSERT_TRUE(QDir().mkpath(path));
    else
        ASSERT_TRUE(platform::files::writeFile(path, c.bytes));

    ASSERT_EQ(SyncVoiceTwoWay(dialog()), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(countOf("WriteLargeRecord"), 0u);
    EXPECT_EQ(countOf("DeleteRecord"), 0u) << m_handheld.formatCommandLog();
    EXPECT_EQ(pdaField(kVoxDb, 900, 1), sample(1));
    // The reason follows the path in the message, so each case proves which check refused the file
    // and not merely that one did.
    EXPECT_TRUE(dialog().LogText().contains(
        QStringLiteral("Voice record 900 has no readable sample file; not sent, the handheld "
                       "keeps its copy: ") +
        path + QStringLiteral(": ") + QString::fromLatin1(c.why)))
        << dialog().LogText().toStdString();
}

QByteArray withBadStepIndex(QByteArray bytes) {
    bytes[2] = static_cast<char>(200);
    return bytes;
}

// Three of the files come from seed 3 and differ in length or in one byte: 64 bytes cut to 3, 258
// bytes that end inside a later block header, and 64 bytes with the step index overwritten.
INSTANTIATE_TEST_SUITE_P(
    Files, VoiceDamagedSample,
    ::testing::Values(DamagedSample{"Empty", QByteArray(), false, "empty"},
                      DamagedSample{"CutInTheFirstHeader", sample(3).left(3), false,
                                    "shorter than the smallest sample (3 bytes)"},
                      DamagedSample{"CutInALaterHeader", sample(3, 258), false,
                                    "the voice sample ends inside a block header"},
                      DamagedSample{"NotASample", withBadStepIndex(sample(3)), false,
                                    "the voice sample holds a bad step index"},
                      DamagedSample{"AFolder", QByteArray(), true, "a folder, not a file"}),
    [](const auto& info) { return std::string(info.param.what); });

// A full disk fails the store even for a sample of a few hundred bytes: no
// row names a file that is not there, and the next session with room
// stores the memo.
TEST_F(VoiceConduitTest, AFullDiskKeepsTheMemoForTheNextSession) {
    addPdaVoice(1001, at(5), "memo", sample(1, 300));
    {
        // The fault lasts for the inner block only. After it writes succeed again, and the second
        // run gets the memo with nothing else changed.
        platform::files::ScopedWriteFault full([](const QString&) { return ENOSPC; });
        ASSERT_EQ(SyncVoicePdaToPc(dialog()), 0) << m_handheld.formatCommandLog();
    }
    // A row stored without its sample would give the second run equal dates on both sides, and an
    // unchanged memo is not read. So no row may be left behind when the sample fails.
    EXPECT_EQ(title(g_pCurrentDb.get(), 1001), "<none>");
    EXPECT_FALSE(sampleFile(1001));
    EXPECT_TRUE(dialog().LogText().contains("Voice record 1001 not stored on the PC"))
        << dialog().LogText().toStdString();

    ASSERT_EQ(SyncVoicePdaToPc(dialog()), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(title(g_pCurrentDb.get(), 1001), "memo");
    EXPECT_EQ(sampleFile(1001), sample(1, 300));
}

// After a handheld lost its memory and a restore was accepted, voice memos
// still run both ways, their marks reset. A new recording under an id the PC
// keeps for another one (in any of its files) takes an id of the PC's own on
// both sides with its own sample; the older one keeps its id and its sample.
// The first time the disk is full: the recording stays on the handheld, and
// the line names it by the handheld's id, which is all it has yet.
TEST_F(VoiceConduitTest, ANewRecordingUnderThePcsIdKeepsItsOwnSample) {
    for (Database* pcFile : {g_pCurrentDb.get(), g_pArchiveDb.get(), g_pRecycleDb.get()}) {
        SCOPED_TRACE(QFileInfo(pcFile->path()).fileName().toStdString());
        nextCase();
        g_bPdaLostStation = 1;
        setMarksOf(kVoiceTable, 0, 0x7FFFFFFF);
        // The two memos differ in title, date and sample length, 300 against 200 bytes, so a
        // mix-up between them shows in the checks below.
        addPcVoice(pcFile, 1001, at(-5000), "the garden", sample(2, 300));
        addPdaVoice(1001, at(5), "the kitchen", sample(3, 200));

        {
            platform::files::ScopedWriteFault full([](const QString&) { return ENOSPC; });
            ASSERT_EQ(SyncVoiceTwoWay(dialog()), 0) << m_handheld.formatCommandLog();
        }
        EXPECT_TRUE(dialog().LogText().contains(
            QStringLiteral("Voice record 1001 of the handheld, another entry than the PC's of "
                           "that id, not stored on the PC under an id of its own; kept for the "
                           "next session")))
            << dialog().LogText().toStdString();
        EXPECT_EQ(title(pcFile, 1001), "the garden");
        EXPECT_EQ(sampleFile(1001), sample(2, 300));
        // The session keeps its decision, and the next one restores again.
        EXPECT_EQ(g_bDecisionStillOwed, 1);
        g_bDecisionStillOwed = 0;
        // The marks are put back by hand to the values the first run began with, so the second run
        // meets the state of a new restore.
        setMarksOf(kVoiceTable, 0, 0x7FFFFFFF);

        ASSERT_EQ(SyncVoiceTwoWay(dialog()), 0) << m_handheld.formatCommandLog();
        g_bPdaLostStation = 0;
        EXPECT_EQ(title(pcFile, 1001), "the garden");
        EXPECT_EQ(sampleFile(1001), sample(2, 300));
        // Ids from 0x60000000 up are taken as the PC's own. That leaves out 1001, which is also in
        // Current.mdb on one of the three passes. Exactly one such id is expected, so the failed
        // first run may not have left an entry of its own.
        std::set<quint32> own;
        for (const qint64 id : pcIdsOf(g_pCurrentDb.get(), kVoiceTable))
            if (static_cast<quint32>(id) >= 0x60000000u)
                own.insert(static_cast<quint32>(id));
        ASSERT_EQ(own.size(), 1u) << dialog().LogText().toStdString();
        const quint32 ownId = *own.begin();
        EXPECT_EQ(title(g_pCurrentDb.get(), ownId), "the kitchen");
        EXPECT_EQ(sampleFile(ownId), sample(3, 200));
        // The handheld's record has to carry the new id as well, with its sample unchanged, so
        // that both sides name the recording alike.
        EXPECT_TRUE(pdaIdsOf(kVoxDb).count(ownId));
        EXPECT_EQ(pdaField(kVoxDb, ownId, 1), sample(3, 200));
        // The three databases live on into the next pass, so their memos and the list of
        // renumbered ids are cleared here. Adding the handheld's database again leaves it empty.
        for (Database* db : {g_pCurrentDb.get(), g_pArchiveDb.get(), g_pRecycleDb.get()})
            db->execute(QStringLiteral("delete from Voice"));
        g_pCurrentDb->execute(QStringLiteral("delete from Renumbered"));
        addEmptyPdaDatabase(kVoxDb);
    }
}

// --- Categories --------------------------------------------------------------------------

TEST_F(VoiceConduitTest, CategoryRecordsAreNeverStoredArchivedOrDeleted) {
    // The last value marks the record as archived, so the archive pass comes across it too and has
    // to leave it alone.
    addPdaRecord(kVoxDb, {kVoiceCategory, at(5), {TextToPda(u"Work")}, 0, true});
    // The same record serves all three routines in turn, so one that deleted it would fail its own
    // check at once.
    for (int (*routine)(SessionHost&) : {&SyncVoicePdaToPc, &SyncVoicePcToPda, &SyncVoiceTwoWay}) {
        nextCase();
        ASSERT_EQ(routine(dialog()), 0) << m_handheld.formatCommandLog();
        EXPECT_EQ(pdaIdsOf(kVoxDb), (std::set<quint32>{kVoiceCategory}));
        for (Database* db : {g_pCurrentDb.get(), g_pArchiveDb.get(), g_pRecycleDb.get()})
            EXPECT_TRUE(pcIdsOf(db, kVoiceTable).empty());
    }
}

TEST_F(VoiceConduitTest, TheArchivePassDeletesAVersionTheDesktopHoldsEvenWithoutTheFlag) {
    // Handheld dates count in steps of 2 seconds: an odd second is no match.
    addPdaVoice(700, at(6), "same version", sample(7), 0, true);
    addPcVoice(g_pCurrentDb.get(), 700, at(6), "same version", sample(7));
    addPdaVoice(701, at(9), "other version", sample(8), 0, true);
    addPcVoice(g_pCurrentDb.get(), 701, at(5), "older", sample(1));

    // For 700 both sides have at(6), the same version, so the handheld's copy is deleted. For 701
    // the dates are at(9) and at(5) and the archive flag is not set, so the record stays on the
    // handheld although a copy is archived.
    ASSERT_EQ(ArchiveVoiceRecords(handle()), 0);
    EXPECT_EQ(pdaIdsOf(kVoxDb), (std::set<quint32>{701})) << m_handheld.formatCommandLog();
    EXPECT_EQ(pcIdsOf(g_pArchiveDb.get(), kVoiceTable), (std::set<qint64>{700, 701}));
    EXPECT_TRUE(pcIdsOf(g_pCurrentDb.get(), kVoiceTable).empty());
    // Both versions of 701 use the same file name, and the handheld's sample(8) has replaced the
    // desktop's sample(1) there.
    EXPECT_EQ(sampleFile(701), sample(8));
}

struct ArchivedCountdown {
    const char* what;
    int (*routine)(SessionHost&);
    // The whole sequence is compared, so a memo counted twice or left out shows even if the
    // countdown still ends at 0.
    std::vector<int> shown;
};

class VoiceArchivedCountdown : public VoiceConduitTest,
                               public ::testing::WithParamInterface<ArchivedCountdown> {};

// The archived memos count into the routine's one total. The pass deletes
// both on the handheld (one by its 0x04, one as a version the desktop holds,
// still in the plain listing when it was taken); the record passes then
// neither read them nor take them for records the handheld lost.
TEST_P(VoiceArchivedCountdown, ArchivedMemosCountIntoTheOneTotal) {
    const ArchivedCountdown& c = GetParam();
    setMarksOf(kVoiceTable, 1000, 0x7FFFFF00);
    addPdaVoice(720, at(6), "same version", sample(7), 0, true);
    addPcVoice(g_pCurrentDb.get(), 720, at(6), "same version", sample(7));
    addPdaVoice(721, at(-100), "archived", sample(8), sim::kFlagArchive);
    addPcVoice(g_pCurrentDb.get(), 721, at(-100), "archived", sample(8));
    addPdaVoice(1001, at(5), "new on the handheld", sample(1));
    addPcVoice(g_pCurrentDb.get(), static_cast<qint32>(kPcMade), at(10), "new on the PC",
               sample(2));

    ASSERT_EQ(c.routine(dialog()), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(m_remaining->shown, c.shown);
    EXPECT_EQ(pcIdsOf(g_pArchiveDb.get(), kVoiceTable), (std::set<qint64>{720, 721}));
    for (const quint32 id : {720u, 721u}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(title(g_pCurrentDb.get(), id), "<none>");
        EXPECT_FALSE(pdaIdsOf(kVoxDb).contains(id));
    }
    EXPECT_TRUE(ReadPendingRecords(kVoiceTable).empty()) << dialog().LogText().toStdString();
    EXPECT_FALSE(dialog().LogText().contains(QStringLiteral("not read")))
        << dialog().LogText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Routines, VoiceArchivedCountdown,
                         ::testing::Values(
                             // 2 archived; 1001 read; kPcMade recycled, not counted.
                             ArchivedCountdown{
                                 "HandheldOverrides", &SyncVoicePdaToPc, {3, 2, 1, 0}},
                             // 2 archived; kPcMade sent; 1001 deleted, not counted.
                             ArchivedCountdown{"DesktopOverrides", &SyncVoicePcToPda, {3, 2, 1, 0}},
                             // 2 archived; 1001 stored, kPcMade sent.
                             ArchivedCountdown{"TwoWay", &SyncVoiceTwoWay, {4, 3, 2, 1, 0}}),
                         [](const auto& info) { return std::string(info.param.what); });

// --- The listing cap ---------------------------------------------------------------------

// Both ways, as it matches the listing against the desktop rows in one pass;
// the cap is the listing command's own and the same for every routine.
TEST_F(VoiceConduitTest, FiveThousandMemosAreListedAndOneMoreFailsTheConduit) {
    struct Case {
        int count;
        int result;
    } const cases[] = {{5000, 0}, {5001, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        nextCase();
        // The mark of 6000 lies above all the ids used here, and both sides have the date
        // at(-100). So when the listing succeeds there is nothing to read, write or delete.
        setMarksOf(kVoiceTable, 6000, 0x7FFFFF00);
        sim::SimDatabase db;
        db.name = kVoxDb;
        g_pCurrentDb->execute("delete from Voice");
        // One transaction holds all the inserts, which would otherwise be committed one by one,
        // thousands of times.
        g_pCurrentDb->beginTrans();
        for (int i = 1; i <= c.count; ++i) {
            sim::SimRecord r;
            r.id = static_cast<quint32>(i);
            r.date = packed(at(-100));
            r.fields = {toSim(dateBytes(2026, 1, 1, 0, 0, 0)), {1}, {}, {0}};
            db.records.push_back(r);
            g_pCurrentDb->execute("insert into Voice (RecordID, ModifyDate, Category) "
                                  "values (?, ?, 0)",
                                  {i, at(-100)});
        }
        g_pCurrentDb->commitTrans();
        m_handheld.addDatabase(db);
        EXPECT_EQ(SyncVoiceTwoWay(dialog()), c.result) << m_handheld.formatCommandLog();
        EXPECT_EQ(m_handheld.database(kVoxDb)->records.size(), static_cast<std::size_t>(c.count));
        // With one memo too many the listing fails, and neither side may lose a record over it.
        // Rows without a match in a failed listing must not be taken for memos deleted on the
        // handheld.
        EXPECT_EQ(pcIdsOf(g_pCurrentDb.get(), kVoiceTable).size(),
                  static_cast<std::size_t>(c.count));
        EXPECT_EQ(countOf("DeleteRecord") + countOf("ReadRecord"), 0u);
    }
}

// --- Both ways ---------------------------------------------------------------------------

TEST_F(VoiceConduitTest, TwoWayDecidesByDatesAndLeavesUnchangedLockedMemos) {
    // Marks and dates decide together. 1001 is above the mark of 1000 and so new. 900 is below it
    // and unchanged, so its absence on the desktop means a deletion, while 901 has changed and
    // comes back to the desktop. For desktop rows the edge lies after two seconds: 950 at at(2)
    // still counts as unchanged and is recycled, 951 at at(3) is sent.
    setMarksOf(kVoiceTable, 1000, 0x7FFFFF00);
    addPdaVoice(1001, at(5), "new on the handheld", sample(1));
    addPcVoice(g_pCurrentDb.get(), static_cast<qint32>(kPcMade), at(10), "new on the PC",
               sample(2));
    addPdaVoice(900, at(-100), "deleted on the desktop", sample(3));
    addPdaVoice(901, at(1), "deleted on the desktop, changed here", sample(4));
    addPcVoice(g_pCurrentDb.get(), 950, at(2), "deleted on the handheld", sample(5));
    addPcVoice(g_pCurrentDb.get(), 951, at(3), "deleted on the handheld, changed here", sample(6));
    addPcVoice(g_pCurrentDb.get(), 960, at(-100), "locked, unchanged", sample(7), true);
    addPcVoice(g_pCurrentDb.get(), 961, at(30), "locked, changed", sample(8), true);
    addPdaVoice(970, at(30), "changed on the handheld", sample(9));
    addPcVoice(g_pCurrentDb.get(), 970, at(-100), "old", sample(10));
    addPdaVoice(971, at(-100), "old", sample(11));
    addPcVoice(g_pCurrentDb.get(), 971, at(30), "changed on the desktop", sample(12));

    // No memo here has changed on both sides, so the prompter is given no answers. It is declared
    // before the guard that installs it, and so outlives it.
    ScriptedConflictPrompter prompter(
        [](const QString& message) { ADD_FAILURE() << message.toStdString(); });
    const ScopedConflictPrompter scoped(prompter);
    ASSERT_EQ(SyncVoiceTwoWay(dialog()), 0) << m_handheld.formatCommandLog();

    EXPECT_EQ(title(g_pCurrentDb.get(), 1001), "new on the handheld");
    EXPECT_EQ(sampleFile(1001), sample(1));
    EXPECT_EQ(pdaField(kVoxDb, kPcMade, 1), sample(2));
    EXPECT_EQ(title(g_pCurrentDb.get(), 901), "deleted on the desktop, changed here");
    EXPECT_EQ(title(g_pRecycleDb.get(), 950), "deleted on the handheld");
    EXPECT_EQ(pdaField(kVoxDb, 951, 1), sample(6));
    EXPECT_FALSE(pdaRecord(kVoxDb, 960)) << "a locked, unchanged memo is not sent";
    EXPECT_TRUE(pcRow(g_pCurrentDb.get(), kVoiceTable, 960)) << "nor recycled";
    EXPECT_EQ(pdaField(kVoxDb, 961, 1), sample(8));
    // Sending a locked memo turns its lock into Secret on the desktop: the row was seeded with
    // Secret 0 and now reads Lock false and Secret true.
    const std::optional<QVariantMap> unlocked = pcRow(g_pCurrentDb.get(), kVoiceTable, 961);
    EXPECT_FALSE(unlocked->value("Lock").toBool());
    EXPECT_TRUE(unlocked->value("Secret").toBool());
    EXPECT_EQ(title(g_pCurrentDb.get(), 970), "changed on the handheld");
    EXPECT_EQ(title(g_pRecycleDb.get(), 970), "old");
    EXPECT_EQ(pdaField(kVoxDb, 971, 3), TextToPda(u"changed on the desktop"));
    // Three ids are absent: 900 was deleted as the desktop had done, and 950 and 960 were never
    // sent.
    EXPECT_EQ(pdaIdsOf(kVoxDb), (std::set<quint32>{1001, kPcMade, 901, 951, 961, 970, 971}));
    EXPECT_TRUE(prompter.asked().empty());
}

struct Conflicts {
    const char* what;
    std::vector<ConflictAnswer> answers;
    std::size_t dialogs;
    const char* winner; // "pc", "pda" or "both"
};

class VoiceConflicts : public VoiceConduitTest, public ::testing::WithParamInterface<Conflicts> {};

// Three memos changed on both sides more than 2 s apart, one within 2 s: the
// last is never asked about; every memo counts down once.
TEST_P(VoiceConflicts, TheAnswerSettlesAndApplyToAllAsksOnce) {
    const Conflicts& c = GetParam();
    setMarksOf(kVoiceTable, 1000, 0x7FFFFF00);
    // The desktop's sample uses a seed one higher than the handheld's, so the two versions of a
    // memo never share a sample: 800 has seed 800 on the handheld and 801 on the PC.
    for (const quint32 id : {800u, 801u, 802u}) {
        addPdaVoice(id, at(20), "pda title", sample(static_cast<int>(id)));
        addPcVoice(g_pCurrentDb.get(), static_cast<qint32>(id), at(10), "pc title",
                   sample(static_cast<int>(id) + 1));
    }
    // at(20) and at(22) are exactly two seconds apart, which still counts as the same change, so
    // no question is asked.
    addPdaVoice(803, at(20), "same change", sample(1));
    addPcVoice(g_pCurrentDb.get(), 803, at(22), "same change", sample(1));
    ScriptedConflictPrompter prompter(
        [](const QString& message) { ADD_FAILURE() << message.toStdString(); });
    for (const ConflictAnswer& a : c.answers)
        prompter.answer(a.choice, a.applyToAll);
    const ScopedConflictPrompter scoped(prompter);

    ASSERT_EQ(SyncVoiceTwoWay(dialog()), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(prompter.asked().size(), c.dialogs);
    // Four memos count, 803 included. The number of questions makes no difference to the
    // countdown.
    EXPECT_EQ(m_remaining->shown, (std::vector<int>{4, 3, 2, 1, 0}));
    const std::string winner = c.winner;
    for (const quint32 id : {800u, 801u, 802u}) {
        SCOPED_TRACE(id);
        const QByteArray pdaSample = sample(static_cast<int>(id));
        const QByteArray pcSample = sample(static_cast<int>(id) + 1);
        // For "both" these two are false, so the checks below expect the PC to keep its title and
        // sample and the handheld to keep its own sample.
        const bool pdaWins = winner == "pda";
        const bool pcWins = winner == "pc";
        EXPECT_EQ(title(g_pCurrentDb.get(), id), pdaWins ? "pda title" : "pc title");
        EXPECT_EQ(sampleFile(id), pdaWins ? pdaSample : pcSample);
        EXPECT_EQ(pdaField(kVoxDb, id, 1), pcWins ? pcSample : pdaSample);
        // A desktop row is replaced only if the handheld wins, so only then does its old version
        // go to Recycle.
        EXPECT_EQ(pcRow(g_pRecycleDb.get(), kVoiceTable, id).has_value(), pdaWins);
    }
    if (!prompter.asked().empty()) {
        const ConflictView& view = prompter.asked().front();
        EXPECT_EQ(view.pcCells,
                  (std::vector<std::vector<QString>>{{"Modify Date", FormatSyncDateTime(at(10))},
                                                     {"Note", "pc title"}}));
        // The Note cell of the handheld's side is empty although its memo has a title, so the
        // question does not show that title.
        EXPECT_EQ(view.pdaCells.at(1), (std::vector<QString>{"Note", ""}));
    }
}

using Choice = ConflictAnswer::Choice;
// The Dismissed answers have apply-to-all set, and still three questions are expected: closing the
// dialog settles one memo only. DoNotSync with the same setting is asked once.
INSTANTIATE_TEST_SUITE_P(
    Answers, VoiceConflicts,
    ::testing::Values(
        Conflicts{"PcForAll", {{Choice::PcOverrides, true}}, 1, "pc"},
        Conflicts{"PdaForAll", {{Choice::PdaOverrides, true}}, 1, "pda"},
        Conflicts{"PcEachTime",
                  {{Choice::PcOverrides, false},
                   {Choice::PcOverrides, false},
                   {Choice::PcOverrides, false}},
                  3,
                  "pc"},
        Conflicts{"DoNotSyncForAll", {{Choice::DoNotSync, true}}, 1, "both"},
        Conflicts{"ClosedWithoutAButton",
                  {{Choice::Dismissed, true}, {Choice::Dismissed, true}, {Choice::Dismissed, true}},
                  3,
                  "both"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(VoiceConduitTest, TheDispatcherRunsTheConduitAndEmptiesTheLine) {
    addPdaVoice(1001, at(5), "memo", sample(1));
    ASSERT_EQ(RunConduitDispatch(dialog(), ConduitId::Voice), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(title(g_pCurrentDb.get(), 1001), "memo");
    // The routines end their countdown at 0, as the tests above show. Run through the dispatcher,
    // the last value is -1, which empties the line.
    EXPECT_EQ(m_remaining->shown.back(), -1);
}

// --- A long memo both ways ---------------------------------------------------------------

TEST_F(VoiceConduitTest, ASixtySecondMemoCrossesBothWaysByteForByte) {
    // About a minute of the handheld's sound at 4 bits and 8000 samples a second.
    const QByteArray minute = sample(60, 60 * 4000);
    // The sample has 60 * 4000 = 240000 bytes, far more than 4080, so on its way back to the
    // handheld it goes as a large body.
    setMarksOf(kVoiceTable, 1000, 0x7FFFFF00);
    addPdaVoice(1001, at(5), "a minute", minute);
    ASSERT_EQ(SyncVoiceTwoWay(dialog()), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(sampleFile(1001), minute);

    // The fields are saved before the handheld's database is replaced by an empty one. After that
    // the memo exists on the desktop alone, and the one-way run has to send it.
    const std::vector<sim::Bytes> before = pdaRecord(kVoxDb, 1001)->fields;
    sim::SimDatabase empty;
    empty.name = kVoxDb;
    m_handheld.addDatabase(empty);
    nextCase();
    ASSERT_EQ(SyncVoicePcToPda(dialog()), 0) << m_handheld.formatCommandLog();
    const std::optional<sim::SimRecord> after = pdaRecord(kVoxDb, 1001);
    ASSERT_TRUE(after);
    // All fields are compared, so the recording date and the title have to survive the database as
    // well as the sample.
    EXPECT_EQ(after->fields, before);
}

} // namespace
} // namespace conduittest

int main(int argc, char** argv) {
    // Qt picks its platform plugin when the application object is built, so the variable has to be
    // set before that. A value that is already there is kept, so the tests can be run with another
    // platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
