// The mail folder counters against the simulated handheld: the shift of each
// folder's newer desktop messages, the write-back, and that bad input or a failure
// half-way changes nothing twice.

#include "sync/conduits/EmailFolderCounters.h"

#include "ConduitFixture.h"
#include "sync/records/MailStore.h"

#include <QtEndian>
#include <array>
#include <map>

namespace conduittest {
namespace {

// Checks how mail order numbers given separately by the desktop and the handheld are joined into
// one sequence. The fixture seeds mail rows in Current and Archive, a counter pair per folder in
// ApplicationDB and one counter record on the simulated handheld. A test may then alter these or
// inject a fault, runs SyncEmailFolderCounters and reads the three places back. The sum behind the
// expected values is k = handheld number - last agreed number: when k is above 0, desktop mail
// above the agreed number moves up by k, and both desktop counters become the desktop's given
// number + k.
const std::string kMailDb = "Email Message Database";

// Builds one counter field with the most significant byte first, whatever the host's byte order: 5
// gives 00 00 00 05.
sim::Bytes be32(qint32 value) {
    sim::Bytes out(4);
    qToBigEndian<qint32>(value, out.data());
    return out;
}

// (RecordID, Category, TimeIndex) of every row, by RecordID.
using MailRows = std::map<qint64, std::pair<qint64, qint64>>;

// The counters in ApplicationDB: the last agreed and the last given number
// of sent, outbox and draft.
struct DesktopCounters {
    // Element 0 holds the EmailLastSync column and element 1 the EmailNewPC column. {10, 15} means
    // that the desktop has given 11 to 15 since the two sides last agreed.
    qint64 sent[2];
    qint64 outbox[2];
    qint64 draft[2];
    // Compares by element, since == on two built-in arrays would compare their addresses.
    bool operator==(const DesktopCounters& o) const {
        return std::equal(sent, sent + 2, o.sent) && std::equal(outbox, outbox + 2, o.outbox) &&
               std::equal(draft, draft + 2, o.draft);
    }
};

// Starts each test with one folder that needs a shift: sent is 12 on the handheld against an
// agreed 10, so k is 2. The helpers reach the databases directly and not through the routine under
// test, so the expected values don't depend on it.
class EmailFolderCountersTest : public ConduitTest {
protected:
    void SetUp() override {
        ConduitTest::SetUp();
        // A fatal assertion in the base SetUp leaves that function alone, so without this check
        // the seeding would go on with a half-built fixture.
        if (HasFatalFailure())
            return;
        // Must come before setPdaFields, which dereferences the database it looks up.
        addEmptyPdaDatabase(kMailDb);
        // The worked example in the sent folder; outbox and draft have no
        // new handheld numbers, though the desktop gave some in the outbox.
        setDesktop({{{10, 15}, {5, 9}, {7, 7}}});
        // The handheld's order is received, outbox, sent, draft, while setDesktop takes sent,
        // outbox, draft. The 12 here therefore belongs with the {10, 15} above.
        setPdaFields({be32(0x01020304), be32(5), be32(12), be32(7)});
        // Rows 109 to 115 lie on both sides of the agreed 10: 9 and 10 have to stay, 11 to 15 have
        // to move.
        for (qint64 t = 9; t <= 15; ++t)
            addMail(g_pCurrentDb.get(), 100 + t, 3, t);
        addMail(g_pCurrentDb.get(), 200, 2, 8);  // outbox, above its L but k is 0
        addMail(g_pCurrentDb.get(), 201, 1, 14); // received: never shifted
        addMail(g_pArchiveDb.get(), 300, 3, 14);
        // Sits exactly on the agreed number, so it shows that the shift begins above 10 and not at
        // it.
        addMail(g_pArchiveDb.get(), 301, 3, 10);
    }

    // Dereferences without a check, so the mailbox must already be on the simulated handheld.
    quint32 handle() const { return *m_handheld.databaseHandle(kMailDb); }

    void setPdaFields(const std::vector<sim::Bytes>& fields) {
        sim::SimRecord record;
        record.id = kMailFolderCounterRecordId;
        record.date = packed(at(-100));
        record.fields = fields;
        // This is a copy of the database. The new record takes effect when addDatabase hands the
        // copy back.
        std::optional<sim::SimDatabase> db = m_handheld.database(kMailDb);
        db->put(record);
        m_handheld.addDatabase(*db);
    }
    // Returns the record by value, because the pointer from find leads into the local copy, which
    // is gone after the return. Empty when the handheld has no counter record.
    std::optional<sim::SimRecord> pdaCounterRecord() const {
        const std::optional<sim::SimDatabase> db = m_handheld.database(kMailDb);
        const sim::SimRecord* record = db->find(kMailFolderCounterRecordId);
        return record ? std::optional(*record) : std::nullopt;
    }

    // Each pair is {last agreed, last given}, in the order sent, outbox, draft.
    static void setDesktop(const std::array<std::array<qint64, 2>, 3>& values) {
        g_pAppDb->execute(
            QStringLiteral("update ApplicationDB set EmailLastSyncSent = ?, EmailNewPCSent = ?, "
                           "EmailLastSyncOutbox = ?, EmailNewPCOutbox = ?, EmailLastSyncDraft = "
                           "?, EmailNewPCDraft = ? where DatabaseName = 'EmailMessage'"),
            {values[0][0], values[0][1], values[1][0], values[1][1], values[2][0], values[2][1]});
    }
    static DesktopCounters desktop() {
        auto row = g_pAppDb->openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral("select EmailLastSyncSent, EmailNewPCSent, EmailLastSyncOutbox, "
                           "EmailNewPCOutbox, EmailLastSyncDraft, EmailNewPCDraft from "
                           "ApplicationDB where DatabaseName = 'EmailMessage'"));
        // Without an EmailMessage row the result is all zeros, so a snapshot can still be taken in
        // the case that hides the row.
        if (row.isEof())
            return {};
        auto v = [&](int i) { return row.value(i).toLongLong(); };
        return {{v(0), v(1)}, {v(2), v(3)}, {v(4), v(5)}};
    }

    static void addMail(Database* db, qint32 id, int folder, qint64 timeIndex) {
        db->execute(QStringLiteral("insert into EmailMessage (RecordID, ModifyDate, Category, "
                                   "TimeIndex) values (?, ?, ?, ?)"),
                    {id, at(-50), folder, timeIndex});
    }
    // Keying by RecordID makes the result independent of the order in which the query returns the
    // rows, as it has no order by.
    static MailRows rows(Database* db) {
        MailRows out;
        auto set = db->openRecordset(RecordsetType::Snapshot,
                                     QStringLiteral("select RecordID, Category, TimeIndex from "
                                                    "EmailMessage"));
        for (; !set.isEof(); set.moveNext())
            out[set.value(0).toLongLong()] = {set.value(1).toLongLong(), set.value(2).toLongLong()};
        return out;
    }

    // Current's and Archive's rows, the desktop counters and the handheld's
    // record, to show that nothing changed.
    struct Everything {
        MailRows current, archive;
        DesktopCounters counters;
        // Empty means no record at all, which differs from a record without fields.
        std::optional<std::vector<sim::Bytes>> pda;
        bool operator==(const Everything&) const = default;
    };
    Everything everything() const {
        const std::optional<sim::SimRecord> record = pdaCounterRecord();
        return {rows(g_pCurrentDb.get()), rows(g_pArchiveDb.get()), desktop(),
                record ? std::optional(record->fields) : std::nullopt};
    }
};

TEST(MailFolderCounterBodyTest, CountersAreBigEndianFourByteFields) {
    // The values cover byte order, a negative number, a small number and zero; 17 has to appear as
    // 00000011.
    const MailFolderCounters counters{0x01020304, -1, 17, 0};
    const QByteArray body = MailFolderCounterBody(counters);
    EXPECT_EQ(body.toHex(), QByteArray("0901020304"
                                       "09ffffffff"
                                       "0900000011"
                                       "0900000000"));
    // Reading the body back must keep the sign: ffffffff has to return as -1, not as a large
    // positive number.
    EXPECT_EQ(MailFolderCountersFromBody(body), counters);
}

TEST_F(EmailFolderCountersTest, NewHandheldNumbersMoveTheDesktopsNewerMailUp) {
    nextCase();
    ASSERT_EQ(SyncEmailFolderCounters(handle()), 0) << m_handheld.formatCommandLog();

    const MailRows current = rows(g_pCurrentDb.get());
    // k is 12 - 10 = 2, so 11 becomes 13 and 15 becomes 17. This leaves 11 and 12 free for the
    // handheld's two new mails.
    for (qint64 t = 9; t <= 15; ++t)
        EXPECT_EQ(current.at(100 + t).second, t <= 10 ? t : t + 2) << "sent mail " << t;
    EXPECT_EQ(current.at(200).second, 8);  // outbox: the handheld gave nothing new
    EXPECT_EQ(current.at(201).second, 14); // received
    const MailRows archive = rows(g_pArchiveDb.get());
    EXPECT_EQ(archive.at(300).second, 16);
    EXPECT_EQ(archive.at(301).second, 10);
    // Sent becomes 15 + 2 = 17 in both columns. The outbox keeps {5, 9} because the handheld still
    // has 5, so its k is 0.
    EXPECT_EQ(desktop(), (DesktopCounters{{17, 17}, {5, 9}, {7, 7}}));

    // Received and outbox go back as they were read, sent takes the shifted
    // counter.
    const std::optional<sim::SimRecord> record = pdaCounterRecord();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->fields,
              (std::vector<sim::Bytes>{be32(0x01020304), be32(5), be32(17), be32(7)}));
    // Four fields, each one leading byte and four value bytes, make 4 * 5 = 20.
    EXPECT_EQ(record->announcedBodyLength, 20u);
    EXPECT_EQ(record->announcedFieldCount, 4u);

    // Agreed now: a second run changes nothing but writes the record again.
    nextCase();
    // Both sides now hold 17 for sent, so k is 0 and the rows must not move again.
    const Everything after = everything();
    ASSERT_EQ(SyncEmailFolderCounters(handle()), 0);
    EXPECT_EQ(everything(), after);
}

// Each counted folder shifts on its own counter alone: its mail above the
// last agreed number moves up, in Current.mdb and Archive.mdb, its two
// counters become the shifted one, and the other folders, the received mail
// and the scheduler's counters in the same columns of its own row stay.
TEST_F(EmailFolderCountersTest, EachFolderShiftsOnlyItsOwnMailAndCounters) {
    const struct {
        const char* name;
        MailFolder folder;
    } cases[] = {
        {"outbox", MailFolder::Outbox}, {"sent", MailFolder::Sent}, {"draft", MailFolder::Draft}};
    constexpr qint64 kAgreed = 7;
    constexpr qint64 kGiven = 9;
    constexpr qint32 kHandheld = 10; // three new numbers on the handheld
    // 9 + (10 - 7) = 12, the number both sides must hold for the shifted folder.
    constexpr qint64 kShifted = kGiven + (kHandheld - kAgreed);
    // Reads the given number first and the agreed one second, which is the order of the pair {123,
    // 456} checked below.
    const auto draftColumnsOf = [](const char* row) {
        auto set = g_pAppDb->openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral("select EmailNewPCDraft, EmailLastSyncDraft from ApplicationDB where "
                           "DatabaseName = ?"),
            {QString::fromLatin1(row)});
        return std::pair(set.value(0).toLongLong(), set.value(1).toLongLong());
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (Database* db : {g_pCurrentDb.get(), g_pArchiveDb.get()})
            db->execute(QStringLiteral("delete from EmailMessage"));
        // The desktop has given new numbers in all three folders, so a shift applied to the wrong
        // folder would show in its rows.
        setDesktop({{{kAgreed, kGiven}, {kAgreed, kGiven}, {kAgreed, kGiven}}});
        // The Scheduler row uses the same two columns for its own numbers. Values found nowhere
        // else in the test reveal an update that reaches beyond the EmailMessage row.
        g_pAppDb->execute(QStringLiteral("update ApplicationDB set EmailNewPCDraft = 123, "
                                         "EmailLastSyncDraft = 456 where DatabaseName = "
                                         "'Scheduler'"));
        std::vector<sim::Bytes> fields{be32(0x01020304), be32(kAgreed), be32(kAgreed),
                                       be32(kAgreed)};
        // The record has no field for a folder 0, so folder n is at index n - 1: the outbox,
        // folder 2, is field 1.
        const auto index = static_cast<std::size_t>(c.folder) - 1;
        fields[index] = be32(kHandheld);
        setPdaFields(fields);
        // Row id: folder * 100 + TimeIndex.
        for (int folder = kFirstMailFolder; folder <= kLastMailFolder; ++folder) {
            // One mail at the agreed number, one just above it and one at the last given number:
            // 7, 8 and 9.
            for (const qint64 t : {kAgreed, kAgreed + 1, kGiven}) {
                addMail(g_pCurrentDb.get(), static_cast<qint32>(folder * 100 + t), folder, t);
                addMail(g_pArchiveDb.get(), static_cast<qint32>(folder * 100 + t), folder, t);
            }
        }
        nextCase();

        ASSERT_EQ(SyncEmailFolderCounters(handle()), 0) << m_handheld.formatCommandLog();
        for (Database* db : {g_pCurrentDb.get(), g_pArchiveDb.get()}) {
            for (const auto& [id, mail] : rows(db)) {
                // The row id still carries the TimeIndex from before the run: 208 % 100 gives 8.
                // This holds while the seeded numbers stay below 100.
                const qint64 before = id % 100;
                const bool moves = mail.first == static_cast<int>(c.folder) && before > kAgreed;
                // In the shifted folder 8 becomes 11 and 9 becomes 12, while 7 stays.
                EXPECT_EQ(mail.second, moves ? before + kHandheld - kAgreed : before)
                    << db->path().toStdString() << " row " << id;
            }
        }
        std::array<std::array<qint64, 2>, 3> counters{};
        // Looks up the folder of each entry in kMailFolderCounterColumns, whose order has to match
        // the sent, outbox, draft order of DesktopCounters.
        for (std::size_t j = 0; j < counters.size(); ++j)
            counters[j] = kMailFolderCounterColumns[j].folder == c.folder
                              ? std::array<qint64, 2>{kShifted, kShifted}
                              : std::array<qint64, 2>{kAgreed, kGiven};
        EXPECT_EQ(desktop(), (DesktopCounters{{counters[0][0], counters[0][1]},
                                              {counters[1][0], counters[1][1]},
                                              {counters[2][0], counters[2][1]}}));
        EXPECT_EQ(draftColumnsOf("Scheduler"), std::pair(qint64{123}, qint64{456}));
        // Just this field differs from what was seeded; the others must go back with the values
        // they had.
        fields[index] = be32(static_cast<qint32>(kShifted));
        const std::optional<sim::SimRecord> record = pdaCounterRecord();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->fields, fields);
    }
}

TEST_F(EmailFolderCountersTest, BadInputChangesNothingOnEitherSide) {
    // Well-formed fields for the last case, so that the missing ApplicationDB row is the one
    // reason left to fail. The malformed records carry 9 for the outbox against an agreed 5, so a
    // routine that shifted before checking every field would move mail 200 from 8 to 12.
    const std::vector<sim::Bytes> good{be32(0x01020304), be32(5), be32(12), be32(7)};
    const struct {
        const char* name;
        std::optional<std::vector<sim::Bytes>> fields; // nullopt: no counter record
        bool appDbRow;
    } cases[] = {
        {"a field of 3 bytes", {{be32(1), be32(9), sim::Bytes{0, 0, 12}, be32(7)}}, true},
        {"a field of 5 bytes", {{be32(1), be32(9), sim::Bytes{0, 0, 0, 0, 12}, be32(7)}}, true},
        {"three fields", {{be32(1), be32(9), be32(12)}}, true},
        {"no counter record", std::nullopt, true},
        {"no ApplicationDB row", good, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fields) {
            setPdaFields(*c.fields);
        } else {
            std::optional<sim::SimDatabase> db = m_handheld.database(kMailDb);
            db->remove(kMailFolderCounterRecordId);
            m_handheld.addDatabase(*db);
        }
        // Renaming hides the row but keeps its counters, so the end of the loop can bring it back
        // unchanged.
        if (!c.appDbRow)
            g_pAppDb->execute(QStringLiteral("update ApplicationDB set DatabaseName = 'Gone' "
                                             "where DatabaseName = 'EmailMessage'"));
        nextCase();
        // Taken after the input has been spoilt, so it holds the state the routine is given.
        const Everything before = everything();
        EXPECT_EQ(SyncEmailFolderCounters(handle()), 1);
        EXPECT_EQ(everything(), before);
        // Comparing the contents alone would miss a record that was deleted and written again with
        // the same fields, so the commands are counted too.
        EXPECT_EQ(countOf("WriteRecord"), 0u);
        EXPECT_EQ(countOf("DeleteRecord"), 0u);
        g_pAppDb->execute(QStringLiteral(
            "update ApplicationDB set DatabaseName = 'EmailMessage' where DatabaseName = 'Gone'"));
    }
}

TEST_F(EmailFolderCountersTest, ASecondFolderThatFailsLeavesTheFirstShiftedOnce) {
    // New numbers in sent and outbox; the outbox's counters cannot be stored.
    setPdaFields({be32(0), be32(8), be32(12), be32(7)});
    // The trigger fires when the outbox's given number changes, here from 9 to 12. Storing the
    // sent counters leaves that column alone and so succeeds.
    g_pAppDb->execute(QStringLiteral(
        "create trigger FailOutbox before update on ApplicationDB when new.EmailNewPCOutbox <> "
        "old.EmailNewPCOutbox begin select raise(abort, 'injected'); end"));
    nextCase();
    EXPECT_EQ(SyncEmailFolderCounters(handle()), 1);
    // Sent is finished and stays: its rows and counters are stored together before the outbox
    // fails, and the later failure must not undo them.
    EXPECT_EQ(rows(g_pCurrentDb.get()).at(115).second, 17);
    EXPECT_EQ(rows(g_pCurrentDb.get()).at(200).second, 8) << "the outbox's shift went back";
    EXPECT_EQ(desktop(), (DesktopCounters{{17, 17}, {5, 9}, {7, 7}}));
    // The handheld's record is not touched until every folder has succeeded.
    EXPECT_EQ(countOf("WriteRecord"), 0u);

    g_pAppDb->execute(QStringLiteral("drop trigger FailOutbox"));
    nextCase();
    // Sent now compares the handheld's 12 with an agreed 17. The difference of -5 counts as
    // nothing new, so mail 115 stays at 17.
    ASSERT_EQ(SyncEmailFolderCounters(handle()), 0);
    const MailRows current = rows(g_pCurrentDb.get());
    EXPECT_EQ(current.at(115).second, 17) << "sent is not shifted a second time";
    // The outbox gets its shift now: mail 200 goes from 8 to 8 + 3 = 11, and the counters become 9
    // + 3 = 12.
    EXPECT_EQ(current.at(200).second, 11);
    EXPECT_EQ(desktop(), (DesktopCounters{{17, 17}, {12, 12}, {7, 7}}));
    EXPECT_EQ(pdaCounterRecord()->fields,
              (std::vector<sim::Bytes>{be32(0), be32(12), be32(12), be32(7)}));
}

TEST_F(EmailFolderCountersTest, AFailureAfterTheShiftLeavesEveryRowAsItWas) {
    // Refuses any update of the EmailMessage row, so even the first folder's counters can't be
    // stored. It has to be created after SetUp, whose setDesktop updates that same row.
    g_pAppDb->execute(QStringLiteral(
        "create trigger FailAll before update on ApplicationDB when new.DatabaseName = "
        "'EmailMessage' begin select raise(abort, 'injected'); end"));
    nextCase();
    const Everything before = everything();
    EXPECT_EQ(SyncEmailFolderCounters(handle()), 1);
    // The shifts in Current and Archive must be undone along with the refused counters. Otherwise
    // the next run would find the old agreed number and move the same mail twice.
    EXPECT_EQ(everything(), before);

    g_pAppDb->execute(QStringLiteral("drop trigger FailAll"));
    nextCase();
    ASSERT_EQ(SyncEmailFolderCounters(handle()), 0);
    // Moved once, from 15 to 17, and the archived mail from 14 to 16; a leftover of the failed run
    // would give 19 and 18.
    EXPECT_EQ(rows(g_pCurrentDb.get()).at(115).second, 17);
    EXPECT_EQ(rows(g_pArchiveDb.get()).at(300).second, 16);
}

// The handheld deletes its copy before it takes the new one: a refused write
// must not leave it without the record every later mail routine reads.
TEST_F(EmailFolderCountersTest, ARefusedWriteLeavesTheHandheldItsCounterRecord) {
    const std::vector<sim::Bytes> old = pdaCounterRecord()->fields;
    struct Case {
        const char* what;
        // How many writes of the counter record are refused in a row. After two refusals the third
        // write goes through, and that one has to carry the old fields.
        int refusals;
        int result;
        std::vector<sim::Bytes> fields;
    } const cases[] = {
        {"refused once: written on the second try",
         1,
         0,
         {be32(0x01020304), be32(5), be32(17), be32(7)}},
        {"refused twice: the old record goes back", 2, 1, old},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts back the record that the case before may have changed.
        setPdaFields(old);
        nextCase();
        // Limited to the counter record's id, so writes of other records are not refused.
        m_handheld.injectFault(sim::Command::WriteRecord,
                               sim::Fault::refuse(0x08, sim::FaultPoint::Lengths)
                                   .forRecord(kMailFolderCounterRecordId),
                               c.refusals);
        EXPECT_EQ(SyncEmailFolderCounters(handle()), c.result) << m_handheld.formatCommandLog();
        const std::optional<sim::SimRecord> record = pdaCounterRecord();
        // Stops here if the record is gone, since the next line dereferences it.
        ASSERT_TRUE(record) << m_handheld.formatCommandLog();
        EXPECT_EQ(record->fields, c.fields);
    }
}

} // namespace
} // namespace conduittest

CONDUIT_TEST_MAIN
