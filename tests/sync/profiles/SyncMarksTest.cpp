// The bookkeeping marks through their life: read, committed, moved and reset,
// on a copy of the generated AppDB.mdb.

#include "sync/profiles/SyncMarks.h"

#include "ProfileFixture.h"

using namespace profiletest;

namespace {

// Runs the mark functions against a real AppDB copy. The mark tests put one ApplicationDB row into
// a known state with setMarks, call a function and read the whole row back with marksOf, so a mark
// that must stay is checked along with the one that moves. Ids decide the outcome: 0x3FFFFFFF to
// 0x7FFFFFFF count as PC-made, lower positive ones as handheld-made. The tests share the globals
// g_pAppDb, g_pCurrentDb and g_nStation, which are usable only after SetUp has opened the user.
constexpr qint32 kTop1 = 0x7FFFFFFF;
// Where LastPC and NewPC start for station 2; stations 0, 1 and 3 start at kTop1.
constexpr qint32 kTop2 = 0x5FFFFFFF;

// QVariant keeps a null column apart from a stored 0, which SetLastPcMark treats differently.
struct Marks {
    QVariant lastPc, lastPda, newPc;
    friend bool operator==(const Marks&, const Marks&) = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Marks.
// A null mark prints as empty text.
void PrintTo(const Marks& m, std::ostream* os) {
    *os << "LastPC " << m.lastPc.toString().toStdString() << ", LastPDA "
        << m.lastPda.toString().toStdString() << ", NewPC " << m.newPc.toString().toStdString();
}

class SyncMarksTest : public ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        openUser();
        // A table of the test's own, whatever the templates carry by now;
        // Sketch stands for a record table the database lacks.
        g_pCurrentDb->execute(QStringLiteral("drop table if exists Memo"));
        g_pCurrentDb->execute(QStringLiteral("drop table if exists Sketch"));
        g_pCurrentDb->execute(QStringLiteral(
            "create table Memo (RecordID INTEGER, ModifyDate DATETIME TEXT, Category INTEGER, "
            "Secret YESNO INTEGER, Lock YESNO INTEGER, Content TEXT)"));
    }

    // A table without a row gives three invalid variants, which differ from a row of zeros.
    Marks marksOf(const QString& table) {
        const platform::db::Recordset rows = g_pAppDb->openRecordset(
            platform::db::RecordsetType::Snapshot,
            QStringLiteral(
                "select LastPC, LastPDA, NewPC from ApplicationDB where DatabaseName = ?"),
            {table});
        if (rows.isEof())
            return {};
        return {rows.value(0), rows.value(1), rows.value(2)};
    }
    // Updates only: for a table without a row in ApplicationDB this changes nothing and reports
    // nothing.
    void setMarks(const QString& table, const QVariant& lastPc, const QVariant& lastPda,
                  const QVariant& newPc) {
        g_pAppDb->execute(QStringLiteral("update ApplicationDB set LastPC = ?, LastPDA = ?, "
                                         "NewPC = ? where DatabaseName = ?"),
                          {lastPc, lastPda, newPc, table});
    }
    // Ids must fit 32 signed bits. A category id such as 0x80000001 is therefore passed as
    // -2147483647.
    void addMemos(const std::vector<qint64>& ids) {
        for (const qint64 id : ids)
            g_pCurrentDb->execute(QStringLiteral("insert into Memo (RecordID) values (?)"),
                                  {static_cast<qint32>(id)});
    }
    // A count query yields one row even for an empty table, so no isEof check is needed.
    qint64 rowCount() {
        const platform::db::Recordset rows =
            g_pAppDb->openRecordset(platform::db::RecordsetType::Snapshot,
                                    QStringLiteral("select count(*) from ApplicationDB"));
        return rows.value(0).toLongLong();
    }
};

const QString kMemo = QStringLiteral("Memo");
const QString kNoRow = QStringLiteral("Nothing");

// The caller's three reserved fields (11, 12, 13) must survive every read; only the date and time
// between them are filled. The month counts from 0, so day 1 with month 0 is 1 January.
TEST_F(SyncMarksTest, LastSyncDate) {
    PdaDateTime out;
    out.reserved0 = 11;
    out.reserved1 = 12;
    out.reserved2 = 13;
    GetLastSyncDate(kMemo, out);
    // The template's never-synchronised date, 1 January 1900.
    EXPECT_EQ(out, (PdaDateTime{11, 0, 0, 0, 1, 0, 1900, 12, 13}));

    // Without a row: 1 January of year 0, older than anything.
    out = PdaDateTime{11, 5, 5, 5, 5, 5, 2005, 12, 13};
    GetLastSyncDate(kNoRow, out);
    EXPECT_EQ(out, (PdaDateTime{11, 0, 0, 0, 1, 0, 0, 12, 13}));

    // PdaDateTime holds whole seconds. A time stored at 10:00:00.7 reads back as 10:00:00, earlier
    // than the moment before the call, hence a second of slack on both sides.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    SetLastSyncDate(kMemo);
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    GetLastSyncDate(kMemo, out);
    const QDateTime stored = PdaDateTimeToDateTime(out);
    EXPECT_LE(before, stored);
    EXPECT_GE(after, stored);
    SetLastSyncDate(kNoRow);
    EXPECT_EQ(rowCount(), 17) << "a missing row is not made";

    // Without the database the caller's value stands.
    CloseDaoDatabase(g_pAppDb);
    const PdaDateTime kept{1, 2, 3, 4, 5, 6, 2007, 8, 9};
    out = kept;
    GetLastSyncDate(kMemo, out);
    EXPECT_EQ(out, kept);
}

TEST_F(SyncMarksTest, CommitSyncMarks) {
    // The table is named per case because Sketch has a row in ApplicationDB but no table in the
    // current database, which makes the id query fail while the marks can still be written.
    struct Case {
        const char* name;
        std::vector<qint64> memos;
        const char* table;
        qint32 fallback;
        QVariant lastPda;
    };
    const Case cases[] = {
        {"no rows: 0, not the fallback", {}, "Memo", 1000, 0},
        {"highest handheld-made id",
         {5, 17, 0x3FFFFFFE, 0x3FFFFFFF, 0x7FFFFFF0, -5, 0},
         "Memo",
         1000,
         0x3FFFFFFE},
        {"only PC-made and category rows", {0x7FFFFFF0, -2147483647LL}, "Memo", 1000, 0},
        {"query fails: the fallback", {17}, "Sketch", 1000, 1000},
        {"query fails, two-way fallback", {17}, "Sketch", 1234, 1234},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows would otherwise pile up, and the highest id of an earlier case would decide a later
        // one.
        g_pCurrentDb->execute(QStringLiteral("delete from Memo"));
        addMemos(c.memos);
        const QString table = QString::fromLatin1(c.table);
        // The start values differ from the expected ones: 77 is no case's LastPDA and LastPC
        // differs from NewPC, so a mark left unwritten shows. Committing copies NewPC to LastPC
        // and leaves NewPC alone.
        setMarks(table, 0x7FFFFFF0, 77, 0x7FFFFF00);
        CommitSyncMarks(table, c.fallback);
        EXPECT_EQ(marksOf(table), (Marks{0x7FFFFF00, c.lastPda, 0x7FFFFF00}));
    }
    // Without the current database nothing can be counted.
    CloseDaoDatabase(g_pCurrentDb);
    // The last Memo case left LastPDA at 0, so 1000 proves that the fallback was written and not
    // merely left over.
    CommitSyncMarks(kMemo, 1000);
    EXPECT_EQ(marksOf(kMemo).lastPda, QVariant(1000));
    CommitSyncMarks(kNoRow, 1000);
    EXPECT_EQ(rowCount(), 17);
}

// LastPC only moves down, and only for ids from 0x3FFFFFFF to 0x7FFFFFFF. With 0x7FFFFF00 stored,
// 0x7FFFFFF0 is higher and ignored, and 500 is lower but handheld-made and ignored too. The id is
// unsigned, so category id 0x80000001 lies above the range.
TEST_F(SyncMarksTest, SetLastPcMark) {
    struct Case {
        const char* name;
        QVariant stored;
        quint32 id;
        QVariant expected;
    };
    const Case cases[] = {
        {"lower PC-made id moves it", 0x7FFFFFFF, 0x7FFFFF00, 0x7FFFFF00},
        {"higher PC-made id leaves it", 0x7FFFFF00, 0x7FFFFFF0, 0x7FFFFF00},
        {"handheld-made id changes nothing", 0x7FFFFF00, 500, 0x7FFFFF00},
        {"lowest PC-made id", 0x7FFFFF00, 0x3FFFFFFF, 0x3FFFFFFF},
        {"just below it changes nothing", 0x7FFFFF00, 0x3FFFFFFE, 0x7FFFFF00},
        {"category id changes nothing", 0x7FFFFF00, 0x80000001, 0x7FFFFF00},
        {"station 2 id", kTop2, 0x5FFFFF00, 0x5FFFFF00},
        {"no stored value: the id", QVariant(), 0x7FFFFF00, 0x7FFFFF00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setMarks(kMemo, c.stored, 5, kTop1);
        SetLastPcMark(kMemo, c.id);
        EXPECT_EQ(marksOf(kMemo), (Marks{c.expected, 5, kTop1}));
    }
    SetLastPcMark(kNoRow, 0x7FFFFF00);
    EXPECT_EQ(rowCount(), 17);
}

TEST_F(SyncMarksTest, ReadSyncMarksDefaultsPerStation) {
    for (const int station : {0, 1, 2, 3}) {
        SCOPED_TRACE(station);
        g_nStation = station;
        const qint32 top = station == 2 ? kTop2 : kTop1;
        // No valid result is -1, so an output the function failed to fill is noticed.
        qint32 lastPda = -1, lastPc = -1, newPc = -1;
        EXPECT_EQ(ReadSyncMarks(kNoRow, &lastPda, &lastPc, &newPc), 1);
        EXPECT_EQ(lastPda, 0);
        EXPECT_EQ(lastPc, top);
        EXPECT_EQ(newPc, top);
        lastPda = lastPc = newPc = -1;
        CloseDaoDatabase(g_pAppDb);
        EXPECT_EQ(GetSyncMarks(kMemo, &lastPda, &lastPc, &newPc), 1) << "no database";
        EXPECT_EQ(lastPda, 0);
        EXPECT_EQ(lastPc, top);
        EXPECT_EQ(newPc, top);
        // AppDB was closed above; the next station needs it open again.
        closeSession();
        reopenUser();
    }
    setMarks(kMemo, 0x7FFFFF00, 42, 0x7FFFFE00);
    qint32 lastPda = -1, lastPc = -1, newPc = -1;
    EXPECT_EQ(GetSyncMarks(kMemo, &lastPda, &lastPc, &newPc), 1);
    EXPECT_EQ(lastPda, 42);
    EXPECT_EQ(lastPc, 0x7FFFFF00);
    EXPECT_EQ(newPc, 0x7FFFFE00);
    newPc = -1;
    // Each output pointer may be null on its own; the others are still filled.
    EXPECT_EQ(ReadSyncMarks(kMemo, nullptr, nullptr, &newPc), 1);
    EXPECT_EQ(newPc, 0x7FFFFE00);
    EXPECT_EQ(ReadSyncMarks(kMemo, nullptr, nullptr, nullptr), 1);
}

// ResetPcMarks puts LastPC at the station's top and NewPC at the given id, leaving LastPDA (42)
// alone. SetLastPdaMark then changes LastPDA only.
TEST_F(SyncMarksTest, ResetPcMarksAndSetLastPdaMark) {
    setMarks(kMemo, 0x7FFFFF00, 42, 0x7FFFFE00);
    g_nStation = 2;
    ResetPcMarks(kMemo, 0x5FFFFF00);
    EXPECT_EQ(marksOf(kMemo), (Marks{kTop2, 42, 0x5FFFFF00}));
    g_nStation = 1;
    ResetPcMarks(kMemo, 0x7FFFFFF0);
    SetLastPdaMark(kMemo, 0);
    EXPECT_EQ(marksOf(kMemo), (Marks{kTop1, 0, 0x7FFFFFF0}));
    // Other rows stay as they were.
    EXPECT_EQ(marksOf(QStringLiteral("Sketch")), (Marks{kTop1, 0, kTop1}));
}

} // namespace

// The records still to cross: kept per table, replaced whole, and made on
// first use in an AppDB.mdb older than their table.
TEST_F(SyncMarksTest, PendingRecordsPerTable) {
    EXPECT_TRUE(ReadPendingRecords(QStringLiteral("Memo")).empty());
    ASSERT_TRUE(WritePendingRecords(QStringLiteral("Memo"),
                                    {{7, PendingSide::ToPc}, {0x7FFFFFF0, PendingSide::ToPda}}));
    // Record 7 is pending in both tables with opposite sides, so the table name has to be part of
    // the key.
    ASSERT_TRUE(WritePendingRecords(QStringLiteral("Sketch"), {{7, PendingSide::ToPda}}));
    EXPECT_EQ(ReadPendingRecords(QStringLiteral("Memo")),
              (PendingRecords{{7, PendingSide::ToPc}, {0x7FFFFFF0, PendingSide::ToPda}}));
    ASSERT_TRUE(WritePendingRecords(QStringLiteral("Memo"), {}));
    EXPECT_TRUE(ReadPendingRecords(QStringLiteral("Memo")).empty());
    EXPECT_EQ(ReadPendingRecords(QStringLiteral("Sketch")),
              (PendingRecords{{7, PendingSide::ToPda}}));

    // Without the table a read gives an empty list instead of failing, and the next write creates
    // it.
    g_pAppDb->execute(QStringLiteral("drop table SyncRetry"));
    EXPECT_TRUE(ReadPendingRecords(QStringLiteral("Sketch")).empty());
    ASSERT_TRUE(WritePendingRecords(QStringLiteral("Sketch"), {{9, PendingSide::ToPc}}));
    EXPECT_EQ(ReadPendingRecords(QStringLiteral("Sketch")),
              (PendingRecords{{9, PendingSide::ToPc}}));
}
