// The bookkeeping passes around a handheld reset: the marks reset, the id
// ranges of a restore in their order, the Scheduler's numbers and counter
// record, and the NewPC marks of a new user and of every session.

#include "sync/profiles/IdRangeReset.h"

#include "ResetFixture.h"
#include "platform/instance/FolderLock.h"
#include "sync/profiles/MailTurn.h"
#include "sync/profiles/SchedulerServices.h"
#include "sync/records/FailedSteps.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QtEndian>

namespace resettest {
namespace {

// Lowest byte first, whatever the byte order of the machine: 1410 is 0x582 and becomes 82 05 00
// 00.
sim::Bytes le32(quint32 value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// Tests put ids and numbers into the desktop tables and records on the simulated handheld, run one
// of the passes and compare the tables, the marks and the requests served. Numbers from 1000 up
// to, but not including, 0x3FFFFFFF count as handheld-made. The passes tell the sides apart by
// these ranges.
class IdRangeResetTest : public ResetPassTest {
protected:
    void SetUp() override {
        ResetPassTest::SetUp();
        if (HasFatalFailure())
            return;
        // The recycle file gets no tables here, so most tests also run with a file that lacks
        // them.
        for (Database* db : {g_pCurrentDb.get(), g_pArchiveDb.get()}) {
            // Building from the table the code itself uses gives each entry of it a desktop table
            // to search.
            for (const IdRangeEntry& entry : IdRangeTable()) {
                const QString table = QString::fromLatin1(entry.table);
                // Only the three Scheduler tables need more than the common columns: the numbers
                // that are moved, and those by which their rows refer to each other.
                QString extra;
                if (table == QLatin1String("Scheduler"))
                    extra = QStringLiteral("AlarmNumber INTEGER, Key INTEGER");
                else if (table == QLatin1String("SchRepeat"))
                    extra = QStringLiteral("AlarmNumber INTEGER, RepeatNumber INTEGER");
                else if (table == QLatin1String("SchException"))
                    extra = QStringLiteral("RepeatNumber INTEGER, ExceptionDate DATETIME TEXT");
                makeRecordTable(*db, table, extra);
            }
        }
    }

    // Without records the database exists and can be opened but is empty, which is enough to be
    // sent a range.
    void addDatabase(const std::string& name, std::vector<sim::SimRecord> records = {}) {
        sim::SimDatabase db;
        db.name = name;
        db.records = std::move(records);
        m_handheld.addDatabase(db);
    }

    // A record that is only its id.
    static sim::SimRecord idRecord(quint32 id) {
        sim::SimRecord r;
        r.id = id;
        r.fields = {text("x")};
        return r;
    }

    // The three numbers follow two one-byte fields, so they are fields 2 to 4. counterOnHandheld
    // reads them from the same places.
    static sim::SimRecord counterRecord(quint32 alarm, quint32 key, quint32 repeat) {
        sim::SimRecord r;
        r.id = kSchedulerCounterRecordId;
        r.fields = {sim::Bytes{0}, sim::Bytes{0}, le32(alarm), le32(key), le32(repeat)};
        return r;
    }

    // The order by RecordID fixes which row each expected value belongs to, whatever order the
    // rows were changed in.
    std::vector<qint64> schedulerColumn(const char* table, const char* name) {
        std::vector<qint64> values;
        for (const QString& v :
             column(g_pCurrentDb.get(), QStringLiteral("select %1 from %2 order by RecordID")
                                            .arg(QLatin1String(name), QLatin1String(table))))
            values.push_back(v.toLongLong());
        return values;
    }

    // The counter record's three numbers as the handheld holds it now.
    std::vector<quint32> counterOnHandheld() {
        const std::optional<sim::SimDatabase> db =
            m_handheld.database("Scheduler Appointment Database");
        const sim::SimRecord* r = db ? db->find(kSchedulerCounterRecordId) : nullptr;
        // A missing record or a wrong number of fields gives an empty list, which cannot equal the
        // three numbers a test expects.
        if (!r || r->fields.size() != 5)
            return {};
        std::vector<quint32> numbers;
        for (int i = 2; i < 5; ++i) {
            // The conversion below reads four bytes, so the length must be checked first.
            if (r->fields[i].size() != 4)
                return {};
            numbers.push_back(qFromLittleEndian<quint32>(r->fields[i].data()));
        }
        return numbers;
    }
};

TEST_F(IdRangeResetTest, RestoreSendsEveryDatabaseItsRangeInOrder) {
    // Direction 1 is the one in which the ranges are sent. With direction 2 the same call only
    // resets the marks and ends the reset.
    g_nSessionDirection = 1;
    // Memo: the highest handheld-made id lies in the archive; Phonebook: a
    // PC-made id and the limit itself do not count.
    g_pCurrentDb->execute(
        QStringLiteral("insert into Memo (RecordID) values (5000), (-2147483647)"));
    // The range starts one above the highest id, counted from 1000: 7000 - 1000 + 1 = 6001. Had
    // only the current file been searched, 5000 would have given 4001.
    g_pArchiveDb->execute(QStringLiteral("insert into Memo (RecordID) values (7000)"));
    // Only 1200 counts, which gives 201. 2147483632 is 0x7FFFFFF0, from the desktop's part of the
    // numbers, and 1073741823 is 0x3FFFFFFF.
    g_pCurrentDb->execute(QStringLiteral(
        "insert into Phonebook (RecordID) values (1200), (2147483632), (1073741823)"));
    g_pCurrentDb->execute(QStringLiteral("insert into ToDo (RecordID) values (999)"));
    for (const IdRangeEntry& entry : IdRangeTable()) {
        // The sketches cannot be opened: skipped without a word.
        if (qstrcmp(entry.pdaDatabase, "Sketch Database") != 0)
            addDatabase(entry.pdaDatabase);
    }
    // The handheld's keep-alives outlast the reply wait.
    expectNoAnswer();
    m_handheld.injectFault(sim::Command::SetIdRange,
                           sim::Fault::keepAlive(4, std::chrono::milliseconds(60)));

    ResetAllSyncMarks();

    EXPECT_EQ(g_bSessionAlive, 1) << m_handheld.formatCommandLog();
    // Built in the order of the table and compared as a whole, so a range sent too early, twice or
    // not at all fails the test.
    std::vector<std::string> expected;
    for (const IdRangeEntry& entry : IdRangeTable()) {
        const std::optional<quint32> handle = m_handheld.databaseHandle(entry.pdaDatabase);
        // The sketches were not added to the handheld and have no handle, so no request is
        // expected for them.
        if (!handle)
            continue;
        quint32 first = 1;
        if (qstrcmp(entry.table, "Memo") == 0)
            first = 6001;
        else if (qstrcmp(entry.table, "Phonebook") == 0)
            first = 201;
        // Ten characters and the closing zero fit into the 16 bytes.
        char value[16];
        std::snprintf(value, sizeof value, "0x%08X", entry.value);
        expected.push_back(hex32(*handle) + ", first " + std::to_string(first) + ", " + value);
    }
    EXPECT_EQ(requestsNamed("SetIdRange"), expected);
    ASSERT_FALSE(servedLog().empty());
    // The end of the reset has to follow the last range, with no command after it.
    EXPECT_EQ(servedLog().back().name, "EndIdReset");

    // Every mark starts again, the ranges notwithstanding.
    Recordset marks = g_pAppDb->openRecordset(
        RecordsetType::Snapshot,
        QStringLiteral("select LastPC, LastPDA, LastDate from ApplicationDB"));
    // The rows are counted because an empty table would pass the checks in the loop without any of
    // them being run.
    int rows = 0;
    for (; !marks.isEof(); marks.moveNext(), ++rows) {
        // The same value RecomputeNewPcMarks gives station 1 when it finds no id of its own: the
        // upper end of that station's numbers.
        EXPECT_EQ(marks.value(0).toLongLong(), 0x7FFFFFFF);
        EXPECT_EQ(marks.value(1).toLongLong(), 0);
        EXPECT_EQ(marks.value(2).toDateTime(), QDateTime(QDate(1999, 7, 31), QTime(1, 0)));
    }
    EXPECT_GT(rows, 0);
}

// An id a record in any of the three files holds is never handed out
// again: given out anew, it would name two entries. A file that lacks the
// table (an older one) holds none, and that fails no step.
TEST_F(IdRangeResetTest, EveryFileTheIdsStandInRaisesTheRange) {
    g_nSessionDirection = 1;
    // With one database on the handheld each round sends a single range.
    addDatabase("Phonebook Database");
    const struct {
        const char* file;
        Database* db;
    } files[] = {{"Current", g_pCurrentDb.get()},
                 {"Archive", g_pArchiveDb.get()},
                 {"Recycle", g_pRecycleDb.get()}};
    // Each round puts the id into one file only, so that file alone can raise the range.
    for (const auto& holding : files) {
        SCOPED_TRACE(holding.file);
        for (const auto& other : files)
            makeRecordTable(*other.db, QStringLiteral("Phonebook"));
        // In the first two rounds the recycle file lacks the table. In the third it keeps it,
        // since the id itself is there.
        if (holding.db != g_pRecycleDb.get())
            g_pRecycleDb->execute(QStringLiteral("drop table Phonebook"));
        // The highest id 5000 makes the range start at 5000 - 1000 + 1 = 4001, whichever file
        // holds it.
        holding.db->execute(QStringLiteral("insert into Phonebook (RecordID) values (5000)"));
        nextCase();
        // Compared before and after, so steps that failed earlier do not matter.
        const int failedBefore = FailedStepCount();

        ResetAllSyncMarks();

        const std::optional<quint32> handle = m_handheld.databaseHandle("Phonebook Database");
        ASSERT_TRUE(handle);
        EXPECT_EQ(requestsNamed("SetIdRange"),
                  std::vector<std::string>{hex32(*handle) + ", first 4001, 0x000003EA"});
        EXPECT_EQ(FailedStepCount(), failedBefore);
    }
}

TEST_F(IdRangeResetTest, SchedulerNumbersMoveAboveTheHighestAndTheCounterRecordIsRewritten) {
    g_nSessionDirection = 1;
    // Row 1 and row 4 hold handheld-made numbers and move. 500 and 999 are too low, 2147483392 is
    // 0x7FFFFF00 and so not handheld-made, and -2147482112 is a key that already carries the top
    // bit.
    g_pCurrentDb->execute(QStringLiteral(
        "insert into Scheduler (RecordID, AlarmNumber, Key) values "
        "(1, 1200, 1300), (2, 500, -2147482112), (3, 2147483392, 999), (4, 1000, 1000)"));
    // The archive holds the highest alarm; the marked key 0x80000600 counts as 0x600.
    g_pArchiveDb->execute(
        QStringLiteral("insert into Scheduler (RecordID, AlarmNumber, Key) values (9, 1400, 2)"));
    // Only the repeat number 1100 matters for the repeat counter. It is the highest in use and is
    // added to the handheld's 30.
    g_pCurrentDb->execute(QStringLiteral(
        "insert into SchRepeat (RecordID, AlarmNumber, RepeatNumber) values (1, 1250, 1100)"));
    addDatabase("Scheduler Appointment Database", {counterRecord(10, 20, 30)});

    ResetAllSyncMarks();

    ASSERT_EQ(g_bSessionAlive, 1) << m_handheld.formatCommandLog();
    // Row 1 after its move: 1200 - 1000 + 1410 = 1610. The number is asked for after the pass, so
    // the old 1200 would mean that nothing had moved.
    EXPECT_EQ(MaxPdaAlarmNumber(), 1610);
    // alarm 1400 + 10, key 0x600 + 20, repeat 1100 + 30.
    EXPECT_EQ(counterOnHandheld(), (std::vector<quint32>{1410, 1556, 1130}));
    // Handheld-made alarms move by 1410 - 1000 = 410, and the other two rows keep theirs.
    EXPECT_EQ(schedulerColumn("Scheduler", "AlarmNumber"),
              (std::vector<qint64>{1200 + 410, 500, 2147483392, 1000 + 410}));
    // A moved key also gets the top bit: 1300 becomes 1856 and 1000 becomes 1556, both with
    // 0x80000000 added. The bit marks it as moved, so row 2 stays as it is.
    EXPECT_EQ(schedulerColumn("Scheduler", "Key"),
              (std::vector<qint64>{static_cast<qint32>(0x80000000u + 1300 - 1000 + 1556),
                                   -2147482112, 999, static_cast<qint32>(0x80000000u + 1556)}));
    // 1100 - 1000 + 1130 = 1230.
    EXPECT_EQ(schedulerColumn("SchRepeat", "RepeatNumber"), (std::vector<qint64>{1230}));
    const std::optional<sim::SimDatabase> scheduler =
        m_handheld.database("Scheduler Appointment Database");
    // The pointer fetched next points into this copy, so the copy is checked first and kept until
    // the end of the test.
    ASSERT_TRUE(scheduler.has_value());
    const sim::SimRecord* counter = scheduler->find(kSchedulerCounterRecordId);
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->announcedBodyLength, std::optional<std::uint32_t>(20));
    // The numbers stand in the body with the low byte first: 82 05 is 1410, 14 06 is 1556 and 6A
    // 04 is 1130.
    const sim::Bytes expectedBody = {0x03, 0x00, 0x03, 0x00, 0x09, 0x82, 0x05, 0, 0, 0x09,
                                     0x14, 0x06, 0,    0,    0x09, 0x6A, 0x04, 0, 0};
    EXPECT_EQ(counter->body(), expectedBody);
    // The record is replaced by deleting the old one once and writing a new one under the same id.
    EXPECT_EQ(requestsNamed("DeleteRecord").size(), 1u);
}

TEST_F(IdRangeResetTest, CounterValuesThatCannotBeCountsAreLeftOut) {
    g_nSessionDirection = 1;
    // A negative counter, one that would leave the handheld's range, and a
    // field too short to hold a number.
    sim::SimRecord damaged = counterRecord(0xFFFFFFF0, 0x3FFFFF00, 0);
    // One byte in place of four. The other two values fail by size: 0xFFFFFFF0 is -16 when read as
    // signed, and 0x3FFFFF00 + 1000 would pass 0x3FFFFFFF.
    damaged.fields[4] = sim::Bytes{0x07};
    addDatabase("Scheduler Appointment Database", {damaged});

    ResetAllSyncMarks();

    // The tables are empty, so each number starts from 1000, and the damaged counters add nothing
    // to it.
    EXPECT_EQ(counterOnHandheld(), (std::vector<quint32>{1000, 1000, 1000}));
}

TEST_F(IdRangeResetTest, WithoutTheSchedulerDatabaseNothingOfItsNumbersMoves) {
    g_nSessionDirection = 1;
    // Both numbers lie in the range that would move if the handheld had a Scheduler database.
    g_pCurrentDb->execute(QStringLiteral(
        "insert into Scheduler (RecordID, AlarmNumber, Key) values (1, 1200, 1300)"));
    addDatabase("Memo Database");

    ResetAllSyncMarks();

    // The desktop's numbers and the handheld's counter have to change together. Without a counter
    // record to rewrite, the rows stay.
    EXPECT_EQ(schedulerColumn("Scheduler", "AlarmNumber"), std::vector<qint64>{1200});
    EXPECT_EQ(schedulerColumn("Scheduler", "Key"), std::vector<qint64>{1300});
    EXPECT_EQ(countOf("WriteRecord") + countOf("DeleteRecord") + countOf("ReadRecord"), 0u);
    // The missing Scheduler does not hold up the rest: the memos get their range and the reset is
    // ended.
    EXPECT_EQ(countOf("SetIdRange"), 1u);
    EXPECT_EQ(countOf("EndIdReset"), 1u);
}

TEST_F(IdRangeResetTest, WithoutRestoreOnlyTheMarksAreResetAndTheResetEnded) {
    g_nStation = 2;
    // Direction 2 runs the pass without the restore part.
    g_nSessionDirection = 2;
    g_pCurrentDb->execute(QStringLiteral(
        "insert into Scheduler (RecordID, AlarmNumber, Key) values (1, 1200, 1300)"));
    addDatabase("Memo Database");
    // The Scheduler database and its counter are there, so it is the direction, not a missing
    // database, that keeps the numbers from moving.
    addDatabase("Scheduler Appointment Database", {counterRecord(1, 1, 1)});

    ResetAllSyncMarks();

    // The full list of requests: no database is even opened.
    EXPECT_EQ(requests(), (std::vector<std::string>{"Ping()", "EndIdReset()"}));
    // A single distinct value shows that each row got the same mark. 1610612735 is 0x5FFFFFFF, the
    // upper end of station 2's numbers.
    EXPECT_EQ(column(g_pAppDb.get(), QStringLiteral("select distinct LastPC from ApplicationDB")),
              std::vector<QString>{QStringLiteral("1610612735")});
    EXPECT_EQ(schedulerColumn("Scheduler", "Key"), std::vector<qint64>{1300});
}

TEST_F(IdRangeResetTest, ALostLinkEndsThePassWithoutFurtherCommands) {
    g_nSessionDirection = 1;
    // With each database on the handheld there would be plenty left to do after the first range.
    for (const IdRangeEntry& entry : IdRangeTable())
        addDatabase(entry.pdaDatabase);
    expectNoAnswer();
    m_handheld.injectFault(sim::Command::SetIdRange, sim::Fault::silence());

    ResetAllSyncMarks();

    EXPECT_EQ(g_bSessionAlive, 0);
    // The first database is opened and its range goes unanswered. After that neither the next
    // database nor the end of the reset is tried.
    EXPECT_EQ(countOf("OpenDatabase"), 1u);
    EXPECT_EQ(countOf("SetIdRange"), 1u);
    EXPECT_EQ(countOf("EndIdReset"), 0u);
}

TEST_F(IdRangeResetTest, RecomputedNewPcIsTheLowestIdOfThisStationOnTheHandheld) {
    // Handheld-made, station 1's and station 2's ids side by side.
    addDatabase("Memo Database",
                {idRecord(1500), idRecord(0x7FFFFFF0), idRecord(0x7FFFFF00), idRecord(0x5FFFFFF0),
                 idRecord(0x5FFFF000), idRecord(0x3FFFFFFF)});
    // Only a handheld-made id, so no station finds one of its own here and the mark falls back to
    // the upper end of its range.
    addDatabase("Phonebook Database", {idRecord(1200)});
    // A value no pass would compute, so a row that still has it was left alone.
    g_pAppDb->execute(QStringLiteral("update ApplicationDB set NewPC = 12345"));

    const struct {
        int station;
        // The lowest id of the station among the records: 0x7FFFFF00 for station 1 and 0x5FFFF000
        // for station 2. The limit 0x3FFFFFFF belongs to neither.
        const char* memo;
        const char* phonebook;
    } cases[] = {
        {1, "2147483392", "2147483647"},
        {2, "1610608640", "1610612735"},
    };
    for (const auto& c : cases) {
        g_nStation = c.station;
        // The records stay the same in both rounds, and only the station number changes which of
        // them count.
        RecomputeNewPcMarks();
        EXPECT_EQ(g_bSessionAlive, 1);
        // A missing row makes at(0) throw, which fails the test instead of comparing nothing.
        auto newPc = [](const char* table) {
            return column(
                       g_pAppDb.get(),
                       QStringLiteral("select NewPC from ApplicationDB where DatabaseName = '%1'")
                           .arg(QLatin1String(table)))
                .at(0)
                .toStdString();
        };
        EXPECT_EQ(newPc("Memo"), c.memo) << "station " << c.station;
        EXPECT_EQ(newPc("Phonebook"), c.phonebook) << "station " << c.station;
        // No such database on the handheld: nothing changes.
        EXPECT_EQ(newPc("Sketch"), "12345");
    }
}

// The mailbox's next id is the mailer's too: while the mailer keeps the
// user's mail lock it is left as the mailer has it, the others are set, and
// the log says who has the mail.
TEST_F(IdRangeResetTest, TheMailboxsNewPcIsSetOnlyInTheMailsTurn) {
    addDatabase("Memo Database", {idRecord(0x7FFFFF00)});
    // 0x7FFFFF10 is 2147483408, the mark expected once the mail lock is free.
    addDatabase("Email Message Database", {idRecord(0x7FFFFF10)});
    auto newPc = [](const char* table) {
        return column(g_pAppDb.get(),
                      QStringLiteral("select NewPC from ApplicationDB where DatabaseName = '%1'")
                          .arg(QLatin1String(table)))
            .at(0)
            .toStdString();
    };
    g_nStation = 1;
    for (const bool mailerRuns : {true, false}) {
        SCOPED_TRACE(mailerRuns ? "the mailer runs" : "the mail lock is free");
        // Puts the starting value back, so the second round cannot pass with what the first one
        // left.
        g_pAppDb->execute(QStringLiteral("update ApplicationDB set NewPC = 12345"));
        // Made inside the loop, so a lock taken in the first round ends with it and is not held in
        // the second.
        platform::instance::FolderLock mailer(platform::instance::kMailLock,
                                              QStringLiteral("Mailrune"));
        if (mailerRuns) {
            ASSERT_TRUE(mailer.tryTake(QDir::cleanPath(g_strUserFolder)));
        }
        ResetMailTurns();
        RecomputeNewPcMarks();
        EXPECT_EQ(g_bSessionAlive, 1);
        // The memos get their mark in both rounds, because the lock concerns the mailbox alone.
        EXPECT_EQ(newPc("Memo"), "2147483392");
        EXPECT_EQ(newPc("EmailMessage"), mailerRuns ? "12345" : "2147483408");
    }
}

TEST_F(IdRangeResetTest, RenumberingMovesOnlyHandheldMadeNumbers) {
    // The rows sit on the borders: 1000 is the lowest number that moves, 999 and 1073741823 lie
    // just outside, and 2147483000 and -5 are far from the range.
    g_pCurrentDb->execute(QStringLiteral(
        "insert into Scheduler (RecordID, AlarmNumber, Key) values (1, 1000, 1000), "
        "(2, 1001, 1001), (3, 999, 999), (4, 1073741823, 1073741823), (5, 2147483000, -5)"));
    // Without SchRepeat the repeat numbers cannot move; the rest still does.
    g_pCurrentDb->execute(QStringLiteral("drop table SchRepeat"));

    // The new starting numbers for alarms, keys and repeats, in this order. A number keeps its
    // distance from 1000: alarm 1001 becomes 5001.
    RenumberSchedulerPdaIds(5000, 7000, 9000);

    EXPECT_EQ(schedulerColumn("Scheduler", "AlarmNumber"),
              (std::vector<qint64>{5000, 5001, 999, 1073741823, 2147483000}));
    // Keys that move get the top bit as well, while those outside the range keep their value and
    // get no bit.
    EXPECT_EQ(schedulerColumn("Scheduler", "Key"),
              (std::vector<qint64>{static_cast<qint32>(0x80000000u + 7000),
                                   static_cast<qint32>(0x80000000u + 7001), 999, 1073741823, -5}));
}

// An exception names its repeat by number: the two move together, and where
// the exceptions cannot move the repeats stay too.
TEST_F(IdRangeResetTest, RepeatNumbersMoveWithTheirExceptionsOrNotAtAll) {
    for (const bool exceptionsMovable : {true, false}) {
        SCOPED_TRACE(exceptionsMovable ? "both tables" : "exceptions refused");
        g_pCurrentDb->execute(QStringLiteral("delete from SchRepeat"));
        g_pCurrentDb->execute(QStringLiteral("delete from SchException"));
        // One number that moves and one below the range, the same pair in both tables, so a repeat
        // and its exception can be compared.
        g_pCurrentDb->execute(QStringLiteral(
            "insert into SchRepeat (RecordID, RepeatNumber) values (1, 1005), (2, 999)"));
        g_pCurrentDb->execute(QStringLiteral(
            "insert into SchException (RecordID, RepeatNumber) values (3, 1005), (4, 999)"));
        // The trigger makes SQLite refuse each update of an exception. It is not removed again, so
        // this round has to come last.
        if (!exceptionsMovable)
            g_pCurrentDb->execute(
                QStringLiteral("create trigger refuse before update on SchException "
                               "begin select raise(abort, 'refused'); end"));

        RenumberSchedulerPdaIds(5000, 7000, 9000);

        // 1005 - 1000 + 9000 = 9005 when both tables can change. Otherwise the repeat must still
        // show 1005, or its exception would name a repeat that is gone.
        const qint64 moved = exceptionsMovable ? 9005 : 1005;
        EXPECT_EQ(schedulerColumn("SchRepeat", "RepeatNumber"), (std::vector<qint64>{moved, 999}));
        EXPECT_EQ(schedulerColumn("SchException", "RepeatNumber"),
                  (std::vector<qint64>{moved, 999}));
    }
}

TEST_F(IdRangeResetTest, CounterRecordLayout) {
    // The first number shows the byte order, 0x01020304 as 04 03 02 01, and -1 fills all four
    // bytes.
    EXPECT_EQ(SchedulerCounterBody(0x01020304, 5, -1),
              QByteArray::fromHex("030003000904030201090500000009ffffffff"));
    // Four bytes at the front and three times five for the numbers make 19, however small the
    // values are.
    EXPECT_EQ(SchedulerCounterBody(1, 2, 3).size(), 19);
}

TEST_F(IdRangeResetTest, PromotionOnlyRaisesLastPc) {
    // The memos' LastPC lies below NewPC and has to rise to 200. The phone book's 300 is already
    // higher and must not fall.
    g_pAppDb->execute(QStringLiteral("update ApplicationDB set LastPC = 100, NewPC = 200 where "
                                     "DatabaseName = 'Memo'"));
    g_pAppDb->execute(QStringLiteral("update ApplicationDB set LastPC = 300, NewPC = 200 where "
                                     "DatabaseName = 'Phonebook'"));
    PromoteNewPcMarks();
    // Sorted by name, so the memos' value comes first.
    EXPECT_EQ(column(g_pAppDb.get(), QStringLiteral("select LastPC from ApplicationDB where "
                                                    "DatabaseName in ('Memo', 'Phonebook') "
                                                    "order by DatabaseName")),
              (std::vector<QString>{QStringLiteral("200"), QStringLiteral("300")}));
}

} // namespace
} // namespace resettest

int main(int argc, char** argv) {
    // The application object must exist before the tests use Qt's databases, and it lives until
    // they have finished.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // The result becomes the exit code, so a failed test is seen by whatever started the program.
    return RUN_ALL_TESTS();
}
