// The expense conduit against the simulated handheld: the writer, the folder
// and currency passes, the held record over several sessions, and the points
// where the mode routines differ from the pattern.

#include "ConduitFixture.h"
#include "sync/conduits/Expense.h"
#include "sync/profiles/CategorySync.h"
#include "sync/records/ConduitHelpers.h"
#include "tests/FolderLengths.h"

#include <QtEndian>
#include <cstring>
#include <functional>
#include <map>

namespace conduittest {
namespace {

const std::string kExpenseDb = "ExpenseDatabase";
const QString kExpense = QStringLiteral("Expense");

// Copies the value as the host keeps it in memory, and pdaAmount reads it back the same way. le32
// fixes the byte order instead.
QByteArray doubleBytes(double value) {
    QByteArray out(8, '\0');
    std::memcpy(out.data(), &value, 8);
    return out;
}

QByteArray le32(quint32 value) {
    QByteArray out(4, '\0');
    qToLittleEndian<quint32>(value, out.data());
    return out;
}

// Keeps only the low eight bits, so a negative value cannot mean a missing currency here.
// setPdaCurrencies turns negatives into an empty field before it gets this far.
sim::Bytes oneByte(int value) {
    return sim::Bytes{static_cast<std::uint8_t>(value)};
}

// The tests that loop over this table run several sessions on one fixture. Each pass must
// therefore put back the marks, rows and records the previous pass may have changed.
const NamedRoutine kRoutines[] = {{"handheld overrides", SyncExpensePdaToPc},
                                  {"desktop overrides", SyncExpensePcToPda},
                                  {"both ways", SyncExpenseTwoWay}};

// Filled by position in pcExpense, so the order of the members must match the aggregate built
// there from the select's columns.
struct PcExpense {
    qint64 category = 0;
    qint64 type = 0;
    double amount = 0;
    QString folderName;
    qint64 currencies = 0;
    QDateTime date;
};

class ExpenseTest : public ConduitTest {
protected:
    // An ASSERT that fails inside the base SetUp only returns from that function. The check for a
    // fatal failure keeps this one from going on with a half-built fixture.
    void SetUp() override {
        ConduitTest::SetUp();
        if (HasFatalFailure())
            return;
        addEmptyPdaDatabase(kExpenseDb);
        // The ids in the tests are chosen around these two marks. 1001 is just above the
        // handheld's mark, and 0x7FFFFEFF is just below the desktop's, because ids made on the
        // desktop count downwards.
        setExpenseMarks(1000, 0x7FFFFF00);
    }
    void TearDown() override {
        // Whatever the runs wrote (items, folder rows, records held aside and
        // released), the viewer's kept number of items in each folder is the
        // folder's count.
        if (g_pCurrentDb) {
            // Checked for every test of the fixture, and ahead of the base TearDown because it
            // still needs the current database.
            const kavritest::FolderLengths lengths = kavritest::folderLengths(*g_pCurrentDb);
            EXPECT_EQ(lengths.kept, lengths.counted);
        }
        ConduitTest::TearDown();
    }

    // --- the handheld ---------------------------------------------------------

    void addPdaRecord(quint32 id, const QDateTime& date, const std::vector<QByteArray>& fields,
                      quint8 category = 0) {
        // The fields go in exactly as given and in order, which lets tests build records that are
        // not expenses, such as folders or a held record with too few fields.
        sim::SimRecord record;
        record.id = id;
        record.date = packed(date);
        record.category = category;
        for (const QByteArray& f : fields)
            record.fields.push_back(toSim(f));
        // A failure here ends only this helper. The test is marked as failed but carries on after
        // the call.
        ASSERT_TRUE(m_handheld.addRecord(kExpenseDb, record));
    }
    // Lays out an expense as three fields: six bytes of date, four of type and eight of amount.
    // pdaAmount relies on the amount being the third field with exactly eight bytes.
    void addPdaExpense(quint32 id, const QDateTime& date, quint8 folder, quint32 type,
                       double amount) {
        // The first byte counts years from 1900: 0x7E is 126, which gives 2026. The month is
        // stored from 1, not from 0.
        const QByteArray day("\x7E\x03\x04\x05\x06\x07", 6); // 2026-03-04 05:06:07
        addPdaRecord(id, date, {day, le32(type), doubleBytes(amount)}, folder);
    }
    // On the handheld a folder is a record of the same database, with its number added to
    // kCategoryRecordBase as the id and its name as the only field. The date lies before the last
    // session, so the folder does not look newly changed.
    void addFolder(quint8 n, const char* name) {
        QByteArray text(name);
        // The constructor stops at the terminator and does not count it, so the zero byte that
        // ends the name in the record has to be added by hand.
        text.append('\0');
        addPdaRecord(kCategoryRecordBase + n, at(-100), {text});
    }
    // Replaces the currency record, so there is never more than one. The position of a field is
    // the folder's number, and a shorter vector gives a record without the last folders: 48 values
    // leave out folders 48 and 49. A negative value becomes an empty field.
    void setPdaCurrencies(const std::vector<int>& values) {
        editPda([&](sim::SimDatabase& db) {
            std::erase_if(db.records,
                          [](const sim::SimRecord& r) { return r.id == kExpenseCurrencyRecordId; });
            sim::SimRecord record;
            record.id = kExpenseCurrencyRecordId;
            record.date = packed(at(-100));
            for (const int v : values)
                record.fields.push_back(v < 0 ? sim::Bytes{} : oneByte(v));
            db.records.push_back(record);
        });
    }
    // Replaces the held record. The id sits in the ninth field, after eight one-byte fillers, and
    // that is where ReadExpenseHeldId has to find it.
    void setPdaHeld(quint32 heldId) {
        editPda([&](sim::SimDatabase& db) {
            std::erase_if(db.records,
                          [](const sim::SimRecord& r) { return r.id == kExpenseHeldRecordId; });
            sim::SimRecord record;
            record.id = kExpenseHeldRecordId;
            record.date = packed(at(-100));
            record.fields.resize(8, oneByte(1));
            record.fields.push_back(toSim(le32(heldId)));
            db.records.push_back(record);
        });
    }
    // The change works on a copy of the database. Nothing reaches the simulated handheld until the
    // copy is handed back at the end, so the callback may erase and append records freely.
    void editPda(const std::function<void(sim::SimDatabase&)>& change) {
        std::optional<sim::SimDatabase> db = m_handheld.database(kExpenseDb);
        ASSERT_TRUE(db);
        change(*db);
        m_handheld.addDatabase(*db);
    }
    // Returns a copy, so a record fetched before a session does not follow later changes. It
    // relies on the expense database that SetUp adds.
    std::optional<sim::SimRecord> pdaRecord(quint32 id) const {
        const std::optional<sim::SimDatabase> db = m_handheld.database(kExpenseDb);
        for (const sim::SimRecord& r : db->records) {
            if (r.id == id)
                return r;
        }
        return std::nullopt;
    }
    // No currency record gives an empty vector, and a field that is not exactly one byte long
    // gives -1. A comparison with the expected vector thus catches a wrong number of fields as
    // well as a wrong value.
    std::vector<int> pdaCurrencies() const {
        std::vector<int> values;
        const std::optional<sim::SimRecord> record = pdaRecord(kExpenseCurrencyRecordId);
        if (!record)
            return values;
        for (const sim::Bytes& f : record->fields)
            values.push_back(f.size() == 1 ? f[0] : -1);
        return values;
    }
    // Returns -1 when the record is missing, has fewer than three fields or has an amount that is
    // not eight bytes long. A test that expects an amount should therefore not use -1 as its
    // value.
    double pdaAmount(quint32 id) const {
        const std::optional<sim::SimRecord> record = pdaRecord(id);
        if (!record || record->fields.size() < 3 || record->fields[2].size() != 8)
            return -1;
        double value = 0;
        std::memcpy(&value, record->fields[2].data(), 8);
        return value;
    }

    // --- the desktop ------------------------------------------------------------

    static void addPcExpense(qint32 id, const QDateTime& date, int folder, qint32 type,
                             double amount, const QString& folderName = QString()) {
        // The expense date, 2026-02-03 04:05:06, differs from the one addPdaExpense uses, so a
        // date shows which side a record came from. Currencies starts at 25, no currency, so any
        // other number there was written by the run.
        g_pCurrentDb->execute(
            QStringLiteral("insert into Expense (RecordID, ModifyDate, Category, ExpenseDate, "
                           "Type, Amt, CategoryName, Currencies) values (?, ?, ?, ?, ?, ?, ?, 25)"),
            {id, date, folder, QDateTime(QDate(2026, 2, 3), QTime(4, 5, 6)), type, amount,
             folderName});
    }
    // Folder rows share the Expense table with the records and are told apart only by their id.
    // The cast is needed because ids with the top bit set are stored as negative numbers:
    // 0x80001001 becomes -2147479551.
    static void addPcFolder(int n, const QString& name) {
        g_pCurrentDb->execute(QStringLiteral("insert into Expense (RecordID, ModifyDate, "
                                             "Category, CategoryName) values (?, ?, ?, ?)"),
                              {static_cast<qint32>(kCategoryRecordBase + n), at(-100), n, name});
    }
    static std::optional<PcExpense> pcExpense(quint32 id) {
        auto rows = g_pCurrentDb->openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral("select Category, Type, Amt, CategoryName, Currencies, ExpenseDate "
                           "from Expense where RecordID = ?"),
            {static_cast<qint32>(id)});
        if (rows.isEof())
            return std::nullopt;
        // The values are read by column position, so a change to the select above must be made
        // here as well.
        return PcExpense{rows.value(0).toLongLong(), rows.value(1).toLongLong(),
                         rows.value(2).toDouble(),   rows.value(3).toString(),
                         rows.value(4).toLongLong(), rows.value(5).toDateTime()};
    }
    // The cast back to unsigned undoes the signed storage, so -2147479551 is 0x80001001 again. Two
    // rows with the same id show up as one in the set; count is the helper that tells them apart.
    static std::set<quint32> pcExpenseIds() {
        std::set<quint32> ids;
        auto rows = g_pCurrentDb->openRecordset(RecordsetType::Snapshot,
                                                QStringLiteral("select RecordID from Expense"));
        for (; !rows.isEof(); rows.moveNext())
            ids.insert(static_cast<quint32>(rows.value(0).toLongLong()));
        return ids;
    }
    // How many rows of `id` the database's Expense table holds.
    static qint64 count(Database* db, quint32 id) {
        return db
            ->openRecordset(RecordsetType::Snapshot,
                            QStringLiteral("select count(*) from Expense where RecordID = ?"),
                            {signedId(id)})
            .value(0)
            .toLongLong();
    }
    // A column of the desktop row `id`, as stored.
    static QVariant scalarOf(const QString& column, quint32 id) {
        // A column name cannot be bound as a parameter, so it is put into the text, while the id
        // is bound as usual.
        return g_pCurrentDb
            ->openRecordset(RecordsetType::Snapshot,
                            QStringLiteral("select %1 from Expense where RecordID = ?").arg(column),
                            {signedId(id)})
            .value(0);
    }
    // The desktop changes folder `n`'s currency at `date`.
    static void setPcCurrency(int n, int currency, const QDateTime& date) {
        // Only updates. The folder must already have its row in ExpenseCurrency, otherwise nothing
        // changes and no error is raised here.
        g_pCurrentDb->execute(QStringLiteral("update ExpenseCurrency set CurNum = ?, ModifyDate = "
                                             "? where CatNum = ?"),
                              {currency, date, n});
    }
    // ExpenseCurrency as (CatNum, Category, CurNum, RecordID), in table order.
    static std::vector<std::array<qint64, 4>> currencyRows() {
        // ModifyDate is not among the columns, so a comparison of two results says nothing about
        // the dates.
        std::vector<std::array<qint64, 4>> out;
        auto rows = g_pCurrentDb->openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral("select CatNum, Category, CurNum, RecordID from ExpenseCurrency"));
        for (; !rows.isEof(); rows.moveNext())
            out.push_back({rows.value(0).toLongLong(), rows.value(1).toLongLong(),
                           rows.value(2).toLongLong(), rows.value(3).toLongLong()});
        return out;
    }
    static void setExpenseMarks(quint32 lastPda, quint32 lastPc,
                                const QDateTime& lastDate = kLastSync) {
        setMarksOf({QStringLiteral("Expense")}, lastPda, lastPc, lastDate);
    }

    // One session's run of a routine, then what the dispatcher does after it.
    int runSession(Routine routine) {
        // Only a run that returns 0 gets the follow-up work and a new last sync date. After a
        // failed run the date stays, so the next session measures changes from the older session.
        nextCase();
        const int rc = routine(dialog());
        if (rc == 0) {
            ExpenseConduit().afterSuccess(dialog());
            SetLastSyncDate(kExpense);
        }
        return rc;
    }
};

// --- the writer -----------------------------------------------------------------

TEST_F(ExpenseTest, TheWriterFilesARecordUnderItsFolderAndCurrency) {
    addPcFolder(2, QStringLiteral("Travel"));
    setPcCurrency(2, 7, at(-200));
    PdaRecordHeader header;
    header.modifyDate = packed(at(5));
    header.category = 2;
    // The lock flag must not keep the record from being stored.
    header.flags = kPdaFlagLocked;
    QByteArray body;
    AppendRecordField(body, QByteArray("\x7E\x03\x04\x05\x06\x07", 6));
    // 300 does not fit in one byte. A writer that kept only the low byte would store 44, so the
    // check on the type below proves that the wider value is read.
    AppendRecordField(body, le32(300));
    AppendRecordField(body, doubleBytes(12.5));

    EXPECT_EQ(StoreExpenseRecord(g_pCurrentDb.get(), 1001, header, body), 0);
    const std::optional<PcExpense> row = pcExpense(1001);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->category, 2);
    EXPECT_EQ(row->type, 300);
    EXPECT_EQ(row->amount, 12.5);
    EXPECT_EQ(row->folderName, "Travel");
    EXPECT_EQ(row->currencies, 7);
    EXPECT_EQ(row->date, QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
    EXPECT_EQ(g_nStoredOnPcCount, 1);

    header.category = 9; // no such folder row, no currency row
    // The row is deleted so that the lookup really finds nothing. The writer then falls back to
    // the name Unfiled and to 25, no currency, but still stores the record and returns 0.
    g_pCurrentDb->execute(QStringLiteral("delete from ExpenseCurrency where CatNum = 9"));
    EXPECT_EQ(StoreExpenseRecord(g_pCurrentDb.get(), 1002, header, body), 0);
    EXPECT_EQ(pcExpense(1002)->folderName, "Unfiled");
    EXPECT_EQ(pcExpense(1002)->currencies, 25);
}

TEST_F(ExpenseTest, TheWriterLeavesSkippedTypesAndSpecialRecordsAlone) {
    // This row is the target of the first two cases. Its amount of 1.0 would turn into 2.0 if
    // either of them were stored.
    addPcExpense(1001, at(-100), 0, 5, 1.0);
    const struct {
        quint32 id;
        quint32 type;
        int result;
    } cases[] = {
        {1001, 100, 1},                   // the skipped type: the old row stays
        {1001, 356, 1},                   // any type whose low byte is 100
        {kExpenseCurrencyRecordId, 7, 0}, // the handheld's own records
        {kExpenseHeldRecordId, 7, 0},
        {0x80001001, 7, 0},
        {kFirstSpecialRecordId, 7, 0},
        {kCategoryRecordBase + 3, 7, 0}, // folders travel through their own pass
    };
    // The two results differ on purpose: 1 reports a record that was left out for its type, while
    // 0 means that a special id was passed over without complaint. For the type only the low byte
    // counts: 356 is 256 + 100, so it is skipped like 100.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        QByteArray body;
        AppendRecordField(body, QByteArray("\x7E\x03\x04\x05\x06\x07", 6));
        AppendRecordField(body, le32(c.type));
        AppendRecordField(body, doubleBytes(2.0));
        PdaRecordHeader header;
        header.modifyDate = packed(at(5));
        EXPECT_EQ(StoreExpenseRecord(g_pCurrentDb.get(), c.id, header, body), c.result);
    }
    // The user's Unfiled folder and the one record, untouched.
    EXPECT_EQ(pcExpenseIds(), (std::set<quint32>{kUnfiledCategoryId, 1001}));
    EXPECT_EQ(pcExpense(1001)->amount, 1.0);
    EXPECT_EQ(g_nStoredOnPcCount, 0);
}

// --- currencies -------------------------------------------------------------------

// The handheld's record has 48 fields: folder 1 holds 30, folders 48 and 49
// are missing. On the desktop folder 2 changed to 7 and folder 3 to none
// after the last session, folder 4 to 9 before it.
TEST_F(ExpenseTest, DesktopCurrencyChangesWinInEveryModeAndNoneDoesNotTravel) {
    for (const NamedRoutine& r : kRoutines) {
        SCOPED_TRACE(r.name);
        // Four rules meet in this vector. Folder 1's 30 is not accepted and becomes 25. Folder 2
        // takes the desktop's later 7. Folder 3 keeps the handheld's 4, since a desktop change to
        // none does not travel. Folder 4 keeps 5, since the desktop's 9 is older than the last
        // session.
        std::vector<int> handheld(48, 1);
        handheld[1] = 30;
        handheld[3] = 4;
        handheld[4] = 5;
        setPdaCurrencies(handheld);
        setExpenseMarks(1000, 0x7FFFFF00);
        // Earlier passes of the loop left their own currencies and dates in the table. Dating
        // every row well before the last session makes the next three calls the only possible
        // desktop changes.
        g_pCurrentDb->execute(QStringLiteral("update ExpenseCurrency set CurNum = 25, "
                                             "ModifyDate = ?"),
                              {at(-1000)});
        setPcCurrency(2, 7, at(60));
        setPcCurrency(3, 25, at(60));
        setPcCurrency(4, 9, at(-60));

        ASSERT_EQ(runSession(r.routine), 0) << m_handheld.formatCommandLog();
        std::vector<int> expected(50, 1);
        expected[1] = 25;
        expected[2] = 7;
        expected[3] = 4;
        expected[4] = 5;
        // The two folders the handheld's record lacked are filled in with no currency, so the
        // record that goes back has all 50 fields.
        expected[48] = expected[49] = 25;
        EXPECT_EQ(pdaCurrencies(), expected);
        const std::vector<std::array<qint64, 4>> rows = currencyRows();
        ASSERT_EQ(rows.size(), 50u);
        // The desktop must end with the same currencies as the handheld, one row for each folder
        // in folder order, whichever side a value came from.
        for (int j = 0; j < 50; ++j)
            EXPECT_EQ(rows[static_cast<std::size_t>(j)],
                      (std::array<qint64, 4>{j, j, expected[static_cast<std::size_t>(j)], 0}));
    }
}

TEST_F(ExpenseTest, WithoutACurrencyRecordEveryFolderStartsWithNone) {
    setPcCurrency(6, 3, at(60));
    ASSERT_EQ(runSession(SyncExpenseTwoWay), 0);
    std::vector<int> expected(50, 25);
    expected[6] = 3;
    EXPECT_EQ(pdaCurrencies(), expected);
    // 50 fields at two bytes each, of which one is the currency itself.
    EXPECT_EQ(pdaRecord(kExpenseCurrencyRecordId)->announcedBodyLength, 100u);
    EXPECT_EQ(currencyRows().size(), 50u);
}

// A session that fails after the currency pass leaves LastDate where it was;
// the currencies the handheld gave must still not pass for desktop changes
// in the next one.
TEST_F(ExpenseTest, AHandheldCurrencyChangeSurvivesTheNextSession) {
    for (const bool firstSucceeds : {true, false}) {
        SCOPED_TRACE(firstSucceeds ? "after a good session" : "after a failed session");
        // The marks and dates go back to the start for the second pass, because the good session
        // of the first has moved the last sync date.
        setExpenseMarks(1000, 0x7FFFFF00);
        g_pCurrentDb->execute(QStringLiteral("update ExpenseCurrency set CurNum = 25, "
                                             "ModifyDate = ?"),
                              {at(-1000)});
        std::vector<int> handheld(50, 2);
        setPdaCurrencies(handheld);
        if (firstSucceeds) {
            ASSERT_EQ(runSession(SyncExpenseTwoWay), 0);
        } else {
            nextCase();
            // Runs the currency pass alone, without the steps that follow a success. The table now
            // holds the handheld's values while the last sync date is still the old one, as after
            // a session that broke off later.
            ASSERT_EQ(SyncExpenseCurrencies(*m_handheld.databaseHandle(kExpenseDb)), 0);
        }
        // Confirms that the first session really stored the handheld's 2. Without that the rest of
        // the test would prove nothing.
        ASSERT_EQ(currencyRows()[5][2], 2) << m_handheld.formatCommandLog();
        // Only folder 5 changes. If the 2 stored by the first session counted as a desktop change,
        // it would win over this 11 and be written back to the handheld.
        handheld[5] = 11;
        setPdaCurrencies(handheld);
        ASSERT_EQ(runSession(SyncExpenseTwoWay), 0);
        EXPECT_EQ(pdaCurrencies(), handheld);
        EXPECT_EQ(currencyRows()[5][2], 11);
    }
}

TEST_F(ExpenseTest, ARefusedCurrencyWriteLeavesTheTableAsItWas) {
    setPdaCurrencies(std::vector<int>(50, 3));
    // Gives the desktop a change that the handheld lacks, so the pass has something to write and
    // runs into the refusal.
    setPcCurrency(1, 8, at(60));
    const auto before = currencyRows();
    nextCase();
    m_handheld.injectFault(sim::Command::WriteRecord, sim::Fault::refuse());
    EXPECT_EQ(SyncExpenseCurrencies(*m_handheld.databaseHandle(kExpenseDb)), 1);
    // Neither the handheld's 3s nor any part of the merge may stay in the table when the record
    // could not be written.
    EXPECT_EQ(currencyRows(), before);
}

TEST_F(ExpenseTest, EveryRowOfAFolderTakesItsCurrencyAfterASuccessfulRun) {
    addFolder(1, "Travel");
    addPdaExpense(1001, at(10), 1, 5, 3.0);
    addPcFolder(1, QStringLiteral("Travel"));
    // One below the desktop's mark, so this is a new desktop record that has to be sent. It starts
    // with currency 25 and must end with the folder's 4, just like the record received from the
    // handheld.
    addPcExpense(0x7FFFFEFF, at(10), 1, 5, 4.0, QStringLiteral("Travel"));
    std::vector<int> handheld(50, 25);
    handheld[1] = 4;
    setPdaCurrencies(handheld);
    ASSERT_EQ(runSession(SyncExpenseTwoWay), 0) << m_handheld.formatCommandLog();
    // The u suffixes matter: a braced list in a range-based for needs a single element type, and a
    // plain 0x7FFFFEFF would be an int.
    for (const quint32 id : {kCategoryRecordBase + 1, 1001u, 0x7FFFFEFFu}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(pcExpense(id));
        EXPECT_EQ(pcExpense(id)->currencies, 4);
        EXPECT_EQ(pcExpense(id)->category, 1);
    }
    EXPECT_EQ(pcExpense(1001)->folderName, "Travel");
}

// --- folders ------------------------------------------------------------------------

TEST_F(ExpenseTest, HandheldFoldersBecomeFolderRowsWithTheirNumbers) {
    addFolder(3, "Hotels");
    addPdaExpense(1001, at(10), 3, 5, 80.0);
    // Folder 7 has no counterpart on the handheld either, so its row must be missing from the set
    // of ids below.
    addPcFolder(7, QString()); // a nameless folder row goes
    ASSERT_EQ(runSession(SyncExpensePdaToPc), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(pcExpenseIds(),
              (std::set<quint32>{kUnfiledCategoryId, kCategoryRecordBase + 3, 1001}));
    EXPECT_EQ(pcExpense(kCategoryRecordBase + 3)->folderName, "Hotels");
    EXPECT_EQ(pcExpense(kCategoryRecordBase + 3)->category, 3);
    EXPECT_EQ(pcExpense(1001)->folderName, "Hotels");
}

// Every user starts with folder 0, Unfiled, on the desktop. It is the
// handheld's category 0, which never travels: no routine sends, stores,
// deletes or moves the row, whatever the handheld holds as its category 0,
// and its items are filed under it. Two sessions, so that nothing makes a
// second row the next time either.
TEST_F(ExpenseTest, TheUnfiledFolderRowStaysOnTheDesktopAsTheUserGotIt) {
    // The desktop overrides routine appears twice because the session direction changes what it
    // does: with direction 1 the handheld's item ends up on the desktop, with 0 the test makes no
    // claim about it.
    const struct {
        const char* name;
        Routine routine;
        int direction;
        bool takesHandheldItems;
    } routines[] = {{"handheld overrides", SyncExpensePdaToPc, 0, true},
                    {"desktop overrides", SyncExpensePcToPda, 0, false},
                    {"restoring a reset handheld", SyncExpensePcToPda, 1, true},
                    {"both ways", SyncExpenseTwoWay, 0, true}};
    for (const auto& r : routines) {
        for (const bool handheldListsCategory0 : {true, false}) {
            SCOPED_TRACE(std::string(r.name) +
                         (handheldListsCategory0 ? ", category 0 listed" : ", no category 0"));
            g_nSessionDirection = r.direction;
            // All eight combinations share one fixture, so both sides are emptied first. Only the
            // Unfiled row is left in place, since its survival is what is being tested.
            editPda([](sim::SimDatabase& db) { db.records.clear(); });
            g_pCurrentDb->execute(QStringLiteral("delete from Expense where RecordID <> ?"),
                                  {signedId(kUnfiledCategoryId)});
            setExpenseMarks(1000, 0x7FFFFF00);
            if (handheldListsCategory0) {
                // Category 0 gets another name and a date after the last session. If any routine
                // copied it, the desktop's row would no longer be called Unfiled.
                QByteArray misc("Misc");
                misc.append('\0');
                addPdaRecord(kUnfiledCategoryId, at(10), {misc});
            }
            addFolder(3, "Hotels");
            addPdaExpense(1001, at(10), 0, 5, 8.0);
            std::vector<int> handheld(50, 25);
            // The currency is the one column of the Unfiled row that is expected to change.
            handheld[0] = 4;
            setPdaCurrencies(handheld);

            // Nothing is reset between the two sessions, so the second starts from the marks and
            // rows the first one left.
            for (int session = 1; session <= 2; ++session) {
                SCOPED_TRACE(session);
                ASSERT_EQ(runSession(r.routine), 0) << m_handheld.formatCommandLog();
                EXPECT_EQ(count(g_pCurrentDb.get(), kUnfiledCategoryId), 1);
                const std::optional<PcExpense> unfiled = pcExpense(kUnfiledCategoryId);
                ASSERT_TRUE(unfiled);
                EXPECT_EQ(unfiled->category, 0);
                EXPECT_EQ(unfiled->folderName, "Unfiled");
                EXPECT_EQ(unfiled->currencies, 4) << "the folder's currency, as every folder row";
                // Setting the folder's currency must not touch the date, or the row would look
                // like a desktop change in later sessions.
                EXPECT_EQ(scalarOf(QStringLiteral("ModifyDate"), kUnfiledCategoryId).toDateTime(),
                          QDateTime(QDate(1900, 1, 1), QTime(0, 0)));
                // A row that was deleted and made again could pass the checks above, but a copy in
                // the archive or the recycle database would give it away.
                EXPECT_EQ(count(g_pArchiveDb.get(), kUnfiledCategoryId), 0);
                EXPECT_EQ(count(g_pRecycleDb.get(), kUnfiledCategoryId), 0);
                for (const char* command : {"WriteRecord", "WriteCategory", "DeleteRecord"}) {
                    for (const std::string& request : requestsNamed(command))
                        EXPECT_EQ(request.find("0x80000000"), std::string::npos)
                            << command << " " << request;
                }
                EXPECT_EQ(pdaRecord(kUnfiledCategoryId).has_value(), handheldListsCategory0);
                if (r.takesHandheldItems) {
                    ASSERT_TRUE(pcExpense(1001));
                    EXPECT_EQ(pcExpense(1001)->folderName, "Unfiled");
                    EXPECT_EQ(pcExpense(1001)->category, 0);
                }
            }
        }
    }
}

// --- special records ----------------------------------------------------------------

TEST_F(ExpenseTest, TheHandheldsOwnRecordsAreNeverStoredDeletedOrSent) {
    for (const NamedRoutine& r : kRoutines) {
        SCOPED_TRACE(r.name);
        setPdaHeld(kExpenseNothingHeld);
        // The previous pass of the loop left this record on the handheld. It is removed so that
        // the one added next is the only one with its id.
        editPda([](sim::SimDatabase& db) {
            std::erase_if(db.records,
                          [](const sim::SimRecord& rec) { return rec.id == 0x80001001; });
        });
        addPdaRecord(0x80001001, at(10), {QByteArray(1, 5)});
        ASSERT_EQ(runSession(r.routine), 0) << m_handheld.formatCommandLog();
        EXPECT_TRUE(pdaRecord(kExpenseHeldRecordId));
        EXPECT_TRUE(pdaRecord(0x80001001));
        EXPECT_TRUE(pdaRecord(kExpenseCurrencyRecordId));
        // Besides the records, the desktop keeps only the user's Unfiled folder.
        std::set<quint32> notRecords;
        // The range from kCategoryRecordBase upwards holds folders, held rows and the handheld's
        // special records. Ordinary expenses lie below it and are not of interest here.
        for (const quint32 id : pcExpenseIds()) {
            if (id >= kCategoryRecordBase)
                notRecords.insert(id);
        }
        EXPECT_EQ(notRecords, (std::set<quint32>{kUnfiledCategoryId}));
        // The currency pass accounts for the single delete, so a second one would mean that a
        // routine had removed one of the handheld's own records.
        EXPECT_EQ(requestsNamed("DeleteRecord").size(), 1u) << "only the currency record's";
    }
}

// --- the held record ---------------------------------------------------------------

class ExpenseHeldTest : public ExpenseTest {
protected:
    // A held record is kept on the desktop under its id plus kCategoryRecordBase, which takes it
    // out of the range of ordinary records until it is released.
    static constexpr quint32 heldRow = kCategoryRecordBase + 5000;

    // Both sides have the same dates and amounts, so no copy counts as the newer one. In the
    // two-way test 6000 is never held and serves as the control that must come through untouched.
    void bothSidesHold5000And6000() {
        addPdaExpense(5000, at(-100), 0, 5, 50.0);
        addPcExpense(5000, at(-100), 0, 5, 50.0);
        addPdaExpense(6000, at(-100), 0, 5, 60.0);
        addPcExpense(6000, at(-100), 0, 5, 60.0);
    }
};

TEST_F(ExpenseHeldTest, IsSetAsideAndComesBackWhenReleased) {
    bothSidesHold5000And6000();

    // Session 1: the handheld holds 5000.
    setPdaHeld(5000);
    ASSERT_EQ(runSession(SyncExpenseTwoWay), 0) << m_handheld.formatCommandLog();
    EXPECT_FALSE(pcExpense(5000));
    ASSERT_TRUE(pcExpense(heldRow));
    // The held row is shown under a folder name of its own. After the release in session 3 that
    // name must be gone, while the amount is still the 50.0 from before.
    EXPECT_EQ(pcExpense(heldRow)->folderName, "Undel");

    // Session 2: still held; no pass takes the handheld's 5000 for a record
    // the desktop deleted.
    ASSERT_EQ(runSession(SyncExpenseTwoWay), 0) << m_handheld.formatCommandLog();
    EXPECT_TRUE(pdaRecord(5000));
    EXPECT_TRUE(pcExpense(heldRow));
    EXPECT_FALSE(pcExpense(5000));

    // Session 3: nothing held; 5000 is a record again.
    setPdaHeld(kExpenseNothingHeld);
    ASSERT_EQ(runSession(SyncExpenseTwoWay), 0) << m_handheld.formatCommandLog();
    ASSERT_TRUE(pcExpense(5000));
    EXPECT_EQ(pcExpense(5000)->folderName, "");
    EXPECT_EQ(pcExpense(5000)->amount, 50.0);
    EXPECT_FALSE(pcExpense(heldRow));
    EXPECT_TRUE(pdaRecord(5000));
    EXPECT_TRUE(pcExpense(6000));
}

TEST_F(ExpenseHeldTest, AReleasedRecordTheHandheldNoLongerListsGoes) {
    bothSidesHold5000And6000();
    setPdaHeld(5000);
    ASSERT_EQ(runSession(SyncExpensePdaToPc), 0);
    ASSERT_TRUE(pcExpense(heldRow));

    // The handheld drops 5000 in the same step in which 6000 becomes the held record. The row set
    // aside for 5000 must then go rather than return as a record, and 6000 takes its turn under
    // its own shifted id.
    editPda([](sim::SimDatabase& db) {
        std::erase_if(db.records, [](const sim::SimRecord& r) { return r.id == 5000; });
    });
    setPdaHeld(6000);
    ASSERT_EQ(runSession(SyncExpensePdaToPc), 0) << m_handheld.formatCommandLog();
    EXPECT_FALSE(pcExpense(heldRow));
    EXPECT_FALSE(pcExpense(5000));
    EXPECT_TRUE(pcExpense(kCategoryRecordBase + 6000));
    EXPECT_FALSE(pcExpense(6000));
}

// The three-byte case shows why the length has to be checked: 5000 is stored as 88 13 00 00 in
// hex, so the first three bytes would still read as 5000 if padded with zero. The last case has
// the right bytes in the first field instead of the ninth. Both must give 0.
TEST_F(ExpenseHeldTest, IdIsReadOnlyFromAFourByteField) {
    const struct {
        std::vector<QByteArray> fields;
        quint32 expected;
    } cases[] = {
        {{QByteArray(), QByteArray(), QByteArray(), QByteArray(), QByteArray(), QByteArray(),
          QByteArray(), QByteArray(), le32(5000)},
         5000},
        {{QByteArray(), QByteArray(), QByteArray(), QByteArray(), QByteArray(), QByteArray(),
          QByteArray(), QByteArray(), le32(5000).left(3)},
         0},
        {{le32(5000)}, 0},
    };
    for (const auto& c : cases) {
        editPda([](sim::SimDatabase& db) {
            std::erase_if(db.records,
                          [](const sim::SimRecord& r) { return r.id == kExpenseHeldRecordId; });
        });
        addPdaRecord(kExpenseHeldRecordId, at(0), c.fields);
        nextCase();
        EXPECT_EQ(ReadExpenseHeldId(*m_handheld.databaseHandle(kExpenseDb)), c.expected);
    }
}

// --- where the routines differ from the pattern -------------------------------------

TEST_F(ExpenseTest, BothWaysATieGoesToTheHandheldAndLastPcCountsAsNew) {
    setExpenseMarks(1000, 0x7FFFFF00);
    // Both copies of 1500 carry the same date and differ only in the amount, so the 1.5 expected
    // on both sides shows that the handheld's copy won.
    addPdaExpense(1500, at(30), 0, 5, 1.5);
    addPcExpense(1500, at(30), 0, 5, 2.5);
    // The date is older than the last session, so only the id can make this record new. It is
    // equal to the desktop's mark, which fixes the comparison as including the mark itself.
    addPcExpense(0x7FFFFF00, at(-100), 0, 5, 3.5); // id == LastPC
    // This row and the next sit on either side of a small allowance after the last session. A
    // change at 2 still counts as unchanged, so the handheld's deletion wins, while one at 3
    // counts as a desktop change and the record is sent again.
    addPcExpense(600, at(2), 0, 5, 4.5);           // deleted on the handheld
    addPcExpense(700, at(3), 0, 5, 5.5);           // deleted there, changed here

    ASSERT_EQ(runSession(SyncExpenseTwoWay), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(pcExpense(1500)->amount, 1.5);
    EXPECT_EQ(pdaAmount(1500), 1.5);
    EXPECT_EQ(pdaAmount(0x7FFFFF00), 3.5);
    EXPECT_FALSE(pcExpense(600));
    // The row of 600 is deleted outright, without a copy in the recycle database.
    EXPECT_TRUE(pcIds(g_pRecycleDb.get()).empty());
    EXPECT_EQ(pdaAmount(700), 5.5);
}

TEST_F(ExpenseTest, ASkippedTypeNeverReplacesOrDeletesTheDesktopRow) {
    // The handheld's copy is the newer one and would normally win over the desktop's row; only its
    // type holds it back.
    addPdaExpense(1500, at(30), 0, 100, 9.0);
    addPcExpense(1500, at(20), 0, 5, 2.5);
    ASSERT_EQ(runSession(SyncExpenseTwoWay), 0) << m_handheld.formatCommandLog();
    ASSERT_TRUE(pcExpense(1500));
    EXPECT_EQ(pcExpense(1500)->amount, 2.5);
    EXPECT_EQ(g_nStoredOnPcCount, 0);
}

// A handheld expense of the type the desktop never keeps is made on the
// handheld, read and left out. Older in the next sessions and without a
// desktop row, it looks deleted on the desktop: no routine may delete it.
TEST_F(ExpenseTest, ASkippedTypeStaysOnTheHandheldInEveryLaterSession) {
    addPdaExpense(1500, at(30), 0, 100, 9.0);
    ASSERT_EQ(runSession(SyncExpenseTwoWay), 0) << m_handheld.formatCommandLog();
    EXPECT_FALSE(pcExpense(1500));
    EXPECT_TRUE(dialog().LogText().contains(QStringLiteral("Expense record 1500 is not kept")))
        << dialog().LogText().toStdString();
    // Each routine runs against what the session before it left behind. The two-way routine comes
    // round again at the end, after both one-way routines have moved the marks.
    for (const auto routine :
         {&SyncExpenseTwoWay, &SyncExpensePcToPda, &SyncExpensePdaToPc, &SyncExpenseTwoWay}) {
        ASSERT_EQ(runSession(routine), 0) << m_handheld.formatCommandLog();
        EXPECT_EQ(pdaAmount(1500), 9.0) << m_handheld.formatCommandLog();
        // Requests name ids in hexadecimal, and 0x5DC is 1500. Other deletes, such as that of the
        // currency record, are allowed.
        for (const std::string& deleted : requestsNamed("DeleteRecord"))
            EXPECT_EQ(deleted.find("0x000005DC"), std::string::npos) << deleted;
        EXPECT_FALSE(pcExpense(1500));
    }
}

// Desktop overrides lowers LastPC after each record it sends over a listed
// one, never after a desktop-only row.
TEST_F(ExpenseTest, OnlyRecordsSentOverListedOnesLowerLastPc) {
    // This id is on both sides and newer on the desktop, so it is sent over a listed record.
    // 0x7FFFFD00 exists only on the desktop and is lower still, so if it moved the mark, its value
    // would turn up in the list.
    addPdaExpense(0x7FFFFE00, at(-100), 0, 5, 1.0);
    addPcExpense(0x7FFFFE00, at(50), 0, 5, 2.0);
    addPcExpense(0x7FFFFD00, at(50), 0, 5, 3.0);
    // The final LastPC does not show the steps on the way, so a trigger notes every value it is
    // set to. Temporary objects belong to one connection: they disappear with it, and the trigger
    // sees only updates made through g_pAppDb.
    g_pAppDb->execute(QStringLiteral("create temp table Lowered (Value INTEGER)"));
    g_pAppDb->execute(QStringLiteral(
        "create temp trigger LastPcMoves after update of LastPC on main.ApplicationDB when "
        "new.DatabaseName = 'Expense' begin insert into Lowered values (new.LastPC); end"));

    ASSERT_EQ(runSession(SyncExpensePcToPda), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(pdaAmount(0x7FFFFE00), 2.0);
    EXPECT_EQ(pdaAmount(0x7FFFFD00), 3.0);
    // The test asks only whether a value was ever set, so repeats may collapse and the order is
    // not kept.
    std::set<qint64> lowered;
    for (auto rows = g_pAppDb->openRecordset(RecordsetType::Snapshot,
                                             QStringLiteral("select Value from Lowered"));
         !rows.isEof(); rows.moveNext())
        lowered.insert(rows.value(0).toLongLong());
    EXPECT_TRUE(lowered.count(0x7FFFFE00));
    EXPECT_FALSE(lowered.count(0x7FFFFD00));
}

TEST_F(ExpenseTest, AnAmountCrossesBothWaysUnchanged) {
    addPdaExpense(1001, at(10), 0, 5, 12.5);
    // 0.05 has no exact binary form. The comparison for equality below therefore holds only if the
    // amount crosses bit for bit, without rounding or a detour through text.
    addPdaExpense(1002, at(10), 0, 5, 0.05);
    addPcExpense(0x7FFFFEFF, at(10), 0, 5, -3.0);
    ASSERT_EQ(runSession(SyncExpenseTwoWay), 0);
    EXPECT_EQ(pcExpense(1001)->amount, 12.5);
    EXPECT_EQ(pcExpense(1002)->amount, 0.05);
    EXPECT_EQ(pdaAmount(0x7FFFFEFF), -3.0);
    const std::optional<sim::SimRecord> sent = pdaRecord(0x7FFFFEFF);
    ASSERT_TRUE(sent);
    // This is addPcExpense's date of 2026-02-03 04:05:06 in the handheld's form, with the year as
    // 2026 - 1900 = 126.
    EXPECT_EQ(sent->fields[0], (sim::Bytes{126, 2, 3, 4, 5, 6}));
}

} // namespace
} // namespace conduittest

CONDUIT_TEST_MAIN
