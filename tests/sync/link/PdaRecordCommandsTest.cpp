// The record commands against the simulated handheld over a real
// pseudo-terminal: what goes over the line, what comes back, and what the PC
// makes of it. The simulator checks every checksum the PC sends (TearDown).

#include "sync/link/PdaRecordCommands.h"

#include "RecordCommandsFixture.h"
#include "sync/link/PdaProtocol.h"

#include <QTimer>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>

using namespace recordtest;
using sim::Bytes;
using sim::Command;
using sim::Fault;
using sim::FaultPoint;

namespace {

// The four bytes all differ, so a handle sent in the wrong byte order shows in the transcripts. On
// the line it goes low byte first, as 0x78 0x56 0x34 0x12, and those bytes XOR to 0x08, the value
// the request checksums below start from.
constexpr quint32 kHandle = 0x12345678;
constexpr char kMemo[] = "Memo Database";

// Turns what the PC code hands out into the simulator's byte type, so that the two sides can be
// compared directly. The conversion keeps zero bytes and bytes above 0x7F as they are.
Bytes bytesOf(const QByteArray& bytes) {
    return Bytes(bytes.begin(), bytes.end());
}

QByteArray toQt(const Bytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

// Gives a predictable pattern: filled(3, 1) is 1, 8, 15. The sum is cut to 8 bits, and since 7 is
// odd the pattern runs through all 256 values before it repeats, so a lost or shifted byte shows
// up in a comparison.
Bytes filled(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    }
    return bytes;
}

// Date and category are fixed, so the records of a test differ only in id, flags and fields. The
// key is not set here; the keyed listing test fills it in itself.
sim::SimRecord simRecord(std::uint32_t id, std::vector<Bytes> fields, std::uint8_t flags = 0) {
    sim::SimRecord record;
    record.id = id;
    record.date = 0x36DF0800;
    record.category = 2;
    record.flags = flags;
    record.fields = std::move(fields);
    return record;
}

// Databases built here share kHandle, which lets the tests pass that handle to a command without
// opening the database first. Several tests add a database of the same name again in a loop and
// count on getting its fresh contents.
sim::SimDatabase simDatabase(std::string name, std::vector<sim::SimRecord> records = {}) {
    sim::SimDatabase database;
    database.name = std::move(name);
    database.handle = kHandle;
    // The information block becomes 24 bytes running from 0xA0 to 0xB7, so a block that is cut
    // short or shifted compares unequal.
    for (std::uint8_t i = 0; i < 24; ++i) {
        database.info.push_back(static_cast<std::uint8_t>(0xA0 + i));
    }
    database.records = std::move(records);
    return database;
}

// Builds the expected header by running the simulator's own header bytes through the PC's parser.
// The result is dereferenced unchecked, so it works only for records whose header bytes the parser
// accepts.
PdaRecordHeader headerOf(const sim::SimRecord& record) {
    return *PdaRecordHeader::fromBytes(toQt(record.header()));
}

// A record the PC builds: fields encoded, the header's length padded.
struct PcRecord {
    // Its bodyLength is the padded size, which can be larger than the body held below.
    PdaRecordHeader header;
    // The plain field sizes without their prefixes: a field of 200 bytes is 200 here, although it
    // takes 202 bytes in the body.
    std::vector<quint32> lengths;
    // The encoded fields one after another, each with its length prefix in front, and without
    // padding.
    QByteArray body;
};

// Builds the arguments that the write commands take. Lengths and body are filled in the same loop,
// so they describe the same fields in the same order; a test that wants them to disagree changes
// one of them afterwards.
PcRecord pcRecord(quint32 id, const std::vector<QByteArray>& fields) {
    PcRecord record;
    for (const QByteArray& field : fields) {
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and so cannot be
        // used in a function that returns a record.
        EXPECT_TRUE(AppendRecordField(record.body, field));
        record.lengths.push_back(static_cast<quint32>(field.size()));
    }
    // The header announces the padded length while the body stays unpadded. That is why the test
    // that reads a record back compares only the first body.size() bytes.
    record.header.bodyLength = PaddedBodyLength(record.body.size());
    record.header.recordId = id;
    record.header.modifyDate = 0x36DF0800;
    record.header.fieldCount = static_cast<quint16>(fields.size());
    record.header.category = 3;
    record.header.flags = kPdaFlagSecret;
    return record;
}

int countOf(const Bytes& bytes, std::uint8_t value) {
    return static_cast<int>(std::count(bytes.begin(), bytes.end(), value));
}

} // namespace

// ---------------------------------------------------------------------------
// Open

TEST_F(RecordCommandsTest, OpenGivesHandleAndInformationBlock) {
    m_handheld.addDatabase(simDatabase(kMemo));
    quint32 handle = 0;
    QByteArray info;
    ASSERT_EQ(PdaCmdOpenDatabase(kMemo, &handle, &info), 0);
    EXPECT_EQ(handle, kHandle);
    EXPECT_EQ(bytesOf(info), m_handheld.database(kMemo)->info);
    // The transcript is compared only after this wait, since the PC's call may return before the
    // other end of the pseudo-terminal has read the last bytes.
    awaitCommands(1);
    // The name's checksum: its bytes XORed, none with bit 7 set.
    const Bytes request{0x11, 0x13, 'M', 'e', 'm', 'o', ' ',  'D',  'a',
                        't',  'a',  'b', 'a', 's', 'e', 0x00, 0x2F, 0x00};
    EXPECT_EQ(m_handheld.bytesFromPc(), request);
    // The reply must have been taken whole. A byte left in the receive buffer would be read as the
    // start of the answer to the next command.
    EXPECT_EQ(g_RxBuffer.GetLength(), 0);
}

// Result 1 stands for a refusal or an unusable reply and leaves the session running; 2 stands for
// silence and sets g_bStopRequested. In both cases the caller's handle and information block must
// keep the values they had.
TEST_F(RecordCommandsTest, OpenRefusals) {
    m_handheld.addDatabase(simDatabase(kMemo));
    struct Case {
        const char* name;
        const char* database;
        // With no value the simulator answers normally, so the refusal comes from the database
        // name alone.
        std::optional<Fault> fault;
        int result;
        bool stops;
    };
    const Case cases[] = {
        {"no such database", "Nothing Here", std::nullopt, 1, false},
        {"a negative length", kMemo, Fault::badLength(-1), 1, false},
        // Too short to hold the handle: nothing may be read past the reply.
        {"a length too short for the handle", kMemo, Fault::badLength(2), 1, false},
        {"a length of nothing", kMemo, Fault::badLength(0), 1, false},
        {"no acknowledge", kMemo, Fault::silence(FaultPoint::Acknowledge), 2, true},
        {"no reply", kMemo, Fault::silence(FaultPoint::Result), 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fault) {
            m_handheld.injectFault(Command::OpenDatabase, *c.fault);
        }
        if (c.stops) {
            expectNoAnswer();
        }
        // Values that no reply in this test would give, so a failed open that writes to its
        // outputs is noticed.
        quint32 handle = 7;
        QByteArray info = "keep";
        EXPECT_EQ(PdaCmdOpenDatabase(c.database, &handle, &info), c.result);
        EXPECT_EQ(handle, 7u);
        EXPECT_EQ(info, "keep");
        EXPECT_EQ(g_bStopRequested, c.stops ? 1 : 0);
        // Has to leave a live session behind even after the cases that stopped it, because the
        // ping that follows must succeed.
        nextCase();
        // Nothing of the unusable reply is taken for the next answer.
        EXPECT_EQ(PdaCmdPing(), 0);
        nextCase();
    }
}

// ---------------------------------------------------------------------------
// Listings

TEST_F(RecordCommandsTest, ListingGivesEveryHeader) {
    // The flags and ids are chosen to stay in the plain listing: secret and locked records belong
    // to it, and 0x7FFFFFF0 still has its top bit clear. With the top bit set it would count as a
    // category record, as 0x80000001 does in the archived listing test.
    std::vector<sim::SimRecord> records;
    records.push_back(simRecord(0x10, {filled(3, 1), filled(200, 2)}));
    records.push_back(simRecord(0x11, {filled(1, 3)}, kPdaFlagSecret));
    records.push_back(simRecord(0x7FFFFFF0, {filled(40, 4)}, kPdaFlagLocked));
    m_handheld.addDatabase(simDatabase(kMemo, records));

    int count = -1;
    std::vector<PdaRecordHeader> list;
    ASSERT_EQ(PdaCmdListRecords(kHandle, &count, &list), 0);
    ASSERT_EQ(count, 3);
    ASSERT_EQ(list.size(), 3u);
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(list[i], headerOf(records[i])) << "entry " << i;
    }
    awaitCommands(1);
    // The handle's checksum is 0x78 ^ 0x56 ^ 0x34 ^ 0x12.
    EXPECT_EQ(m_handheld.bytesFromPc(), (Bytes{0x15, 0x17, 0x78, 0x56, 0x34, 0x12, 0x08, 0x00}));
    EXPECT_EQ(g_RxBuffer.GetLength(), 0);
}

// Covers both sides of the limit of 5000 entries. A count of 5000 is listed in full, while 5001
// and negative counts give result 1 and a count of 0. An empty database also gives a count of 0,
// but as a success.
TEST_F(RecordCommandsTest, ListingCounts) {
    struct Case {
        const char* name;
        int records;
        // A count the simulator announces in place of the true one; without a value it announces
        // the real number of records.
        std::optional<qint32> announced;
        int result;
        int count;
    };
    const Case cases[] = {
        {"an empty database", 0, std::nullopt, 0, 0},
        {"the most a listing holds", 5000, std::nullopt, 0, 5000},
        {"one more than that", 3, 5001, 1, 0},
        {"a negative count", 3, -1, 1, 0},
        {"the lowest count there is", 3, INT_MIN, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimDatabase database = simDatabase(kMemo);
        // The seed wraps after 256 records, so bodies repeat in the long listing. The ids do not,
        // and they are what the checks below go by.
        for (int i = 0; i < c.records; ++i) {
            database.records.push_back(simRecord(static_cast<std::uint32_t>(0x100 + i),
                                                 {filled(2, static_cast<std::uint8_t>(i))}));
        }
        m_handheld.addDatabase(database);
        if (c.announced) {
            m_handheld.injectFault(Command::ListRecords, Fault::badLength(*c.announced));
        }
        // One recognisable entry. It must survive the calls that hand out nothing and be gone
        // after a listing that succeeds with entries.
        const PdaRecordHeader sentinel{1, 2, 3, 4, 5, 6};
        std::vector<PdaRecordHeader> list{sentinel};
        int count = -1;
        EXPECT_EQ(PdaCmdListRecords(kHandle, &count, &list), c.result);
        EXPECT_EQ(count, c.count);
        // Goes by the count and not by the result, because the empty database succeeds and yet
        // must leave the list alone, just as the refused counts do.
        if (c.count == 0) {
            // Nothing handed out: the caller's list is as it was.
            EXPECT_EQ(list, std::vector<PdaRecordHeader>{sentinel});
        } else {
            // ASSERT, since front() and back() must not be called on a list that came out empty.
            // With 5000 records the last id is 0x100 + 4999, that is 0x1487.
            ASSERT_EQ(list.size(), static_cast<size_t>(c.count));
            EXPECT_EQ(list.front().recordId, 0x100u);
            EXPECT_EQ(list.back().recordId, static_cast<quint32>(0x100 + c.count - 1));
        }
        EXPECT_EQ(g_RxBuffer.GetLength(), 0) << "the reply was not taken whole";
        EXPECT_EQ(g_bStopRequested, 0);
        // A refused count must also leave the line usable: the next command gets its own answer
        // and not the rest of the listing.
        EXPECT_EQ(PdaCmdPing(), 0);
        nextCase();
    }
}

TEST_F(RecordCommandsTest, ArchivedListingGivesMarkedAndCategoryRecords) {
    // Two records belong to the archived listing for different reasons: 0x11 carries the archive
    // flag, and 0x80000001 carries no flag but has the top bit of its id set. The other two have
    // neither and belong to the plain listing.
    std::vector<sim::SimRecord> records;
    records.push_back(simRecord(0x10, {filled(3, 1)}));
    records.push_back(simRecord(0x11, {filled(4, 2)}, kPdaFlagArchive));
    records.push_back(simRecord(0x80000001, {filled(6, 3)}));
    records.push_back(simRecord(0x12, {filled(5, 4)}));
    m_handheld.addDatabase(simDatabase(kMemo, records));

    int count = 0;
    std::vector<PdaRecordHeader> list;
    ASSERT_EQ(PdaCmdListArchived(kHandle, &count, &list), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(list[0], headerOf(records[1]));
    EXPECT_EQ(list[1], headerOf(records[2]));

    // The list still holds the two archived entries. The new listing must replace them and not
    // append, or list[0] would still be record 0x11.
    ASSERT_EQ(PdaCmdListRecords(kHandle, &count, &list), 0);
    ASSERT_EQ(count, 2) << "the plain listing leaves out marked and category records";
    EXPECT_EQ(list[0].recordId, 0x10u);
    EXPECT_EQ(list[1].recordId, 0x12u);

    // The count is 2 from the call before, so the 0 expected below shows that a refusal resets it.
    m_handheld.injectFault(Command::ListArchived, Fault::refuse(0x08));
    EXPECT_EQ(PdaCmdListArchived(kHandle, &count, &list), 1);
    EXPECT_EQ(count, 0);
    // The limit of 5000 entries holds for this listing as well, and the refused reply must still
    // be cleared from the buffer.
    m_handheld.injectFault(Command::ListArchived, Fault::badLength(5001));
    EXPECT_EQ(PdaCmdListArchived(kHandle, &count, &list), 1);
    EXPECT_EQ(g_RxBuffer.GetLength(), 0);
}

TEST_F(RecordCommandsTest, KeyedListingPairsEachHeaderWithItsKey) {
    std::vector<sim::SimRecord> records;
    for (std::uint32_t i = 0; i < 4; ++i) {
        // Field lengths run from 8 to 11 and the ids differ as well, so an entry paired with the
        // wrong header cannot compare equal.
        sim::SimRecord record = simRecord(0x20 + i, {filled(8 + i, static_cast<std::uint8_t>(i))});
        // Each step changes all four bytes of the key: the first is 0x3A430000, the second
        // 0x3B440101. Swapped bytes or a key taken from the neighbouring entry would show.
        record.key = 0x3A430000 + i * 0x01010101;
        records.push_back(record);
    }
    m_handheld.addDatabase(simDatabase("Scheduler Appointment Database", records));

    int count = 0;
    std::vector<PdaKeyedEntry> entries;
    ASSERT_EQ(PdaCmdListRecordsWithKey(kHandle, &count, &entries), 0);
    ASSERT_EQ(count, 4);
    ASSERT_EQ(entries.size(), 4u);
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(entries[i].header, headerOf(records[i])) << "entry " << i;
        EXPECT_EQ(entries[i].key, *records[i].key) << "entry " << i;
    }
    EXPECT_EQ(g_RxBuffer.GetLength(), 0);
}

TEST_F(RecordCommandsTest, KeyedListingEdgeCases) {
    m_handheld.addDatabase(simDatabase("Scheduler Appointment Database"));
    int count = -1;
    // Starts with one default entry, which shows that an empty listing succeeds without clearing
    // the caller's array.
    std::vector<PdaKeyedEntry> entries(1);
    ASSERT_EQ(PdaCmdListRecordsWithKey(kHandle, &count, &entries), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(entries.size(), 1u);
    // Nothing of the empty reply may stand in for the next answer.
    EXPECT_EQ(PdaCmdPing(), 0);
    EXPECT_EQ(g_RxBuffer.GetLength(), 0);
    nextCase();

    m_handheld.injectFault(Command::ListRecordsWithKey, Fault::badLength(5001));
    EXPECT_EQ(PdaCmdListRecordsWithKey(kHandle, &count, &entries), 1);
    EXPECT_EQ(g_RxBuffer.GetLength(), 0);
    // Also needed for the last check: the transcript must start empty, or the bytes of the refused
    // listing would be found there.
    nextCase();

    // Without an array there is nowhere to put the reply: nothing is asked.
    EXPECT_EQ(PdaCmdListRecordsWithKey(kHandle, &count, nullptr), 1);
    EXPECT_TRUE(m_handheld.bytesFromPc().empty());
}

// ---------------------------------------------------------------------------
// Reads

TEST_F(RecordCommandsTest, ReadBlocksAreEachAcknowledged) {
    struct Case {
        const char* name;
        std::size_t field; // one field; its prefix takes 2 bytes
        int blocks;
    };
    // Record sizes with the 16-byte header: 2048, 2049, 4096, 50.
    const Case cases[] = {
        {"exactly one block", 2030, 1},
        {"one byte into a second block", 2031, 2},
        {"exactly two blocks", 4078, 2},
        {"a small record", 32, 1},
    };
    for (const bool large : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (large ? ", large read" : ", plain read"));
            const sim::SimRecord record = simRecord(0x10, {filled(c.field, 9)});
            m_handheld.addDatabase(simDatabase(kMemo, {record}));
            PdaRecordHeader header;
            // Old contents must be replaced, not added to.
            QByteArray body = "old";
            const int result = large ? PdaCmdReadLargeRecord(kHandle, 0x10, &header, &body)
                                     : PdaCmdReadRecord(kHandle, 0x10, &header, &body);
            ASSERT_EQ(result, 0);
            EXPECT_EQ(header, headerOf(record));
            EXPECT_EQ(bytesOf(body), record.body());
            awaitCommands(1);
            // The request's checksum: the handle's 0x08 XOR the id's 0x10.
            Bytes request{0x1B, 0x3E, 0x78, 0x56, 0x34, 0x12, 0x10,
                          0x00, 0x00, 0x00, 0x18, 0x00, 0x3F};
            // One 0x05 per block: a record of 2049 bytes needs two, although the second block
            // carries a single byte.
            request.insert(request.end(), static_cast<std::size_t>(c.blocks), 0x05);
            EXPECT_EQ(m_handheld.bytesFromPc(), request);
            EXPECT_EQ(g_RxBuffer.GetLength(), 0);
            // The flag must be 1 after a completed read, so that a later loss of the connection is
            // still shown to the user.
            EXPECT_EQ(g_bShowConnectionLoss, 1);
            nextCase();
        }
    }
    // The largest record above is 4096 bytes, so neither kind of read may have touched the
    // progress bar in the whole loop.
    EXPECT_EQ(m_feedback.shows, 0) << "no progress bar for records of 8192 bytes or less";
}

TEST_F(RecordCommandsTest, LargeReadShowsProgressAboveEightKilobytes) {
    // With its header and prefixes the record takes a little over 10300 bytes. Five full blocks
    // carry 10240, so a short sixth one is needed.
    const sim::SimRecord record = simRecord(0x10, {filled(10000, 1), filled(300, 2)});
    m_handheld.addDatabase(simDatabase(kMemo, {record}));
    PdaRecordHeader header;
    QByteArray body;
    ASSERT_EQ(PdaCmdReadLargeRecord(kHandle, 0x10, &header, &body), 0);
    EXPECT_EQ(bytesOf(body), record.body());
    EXPECT_EQ(m_feedback.shows, 6) << "shown for each of the six blocks";
    EXPECT_FALSE(m_feedback.visible);
    // Before each block the share already in, then back to 0 at the end.
    const std::vector<int> positions{0, 19, 39, 59, 79, 99, 0};
    EXPECT_EQ(m_feedback.positions, positions);
}

// Two ways to get no record: the handheld says there is none, which is result 1 and lets the
// session go on, or it stays silent, which is result 2 and stops the session.
TEST_F(RecordCommandsTest, ReadOfAMissingRecord) {
    m_handheld.addDatabase(simDatabase(kMemo));
    PdaRecordHeader header{1, 2, 3, 4, 5, 6};
    QByteArray body = "keep";
    EXPECT_EQ(PdaCmdReadRecord(kHandle, 0x99, &header, &body), 1);
    EXPECT_EQ(header, (PdaRecordHeader{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(body, "keep");
    EXPECT_EQ(g_bStopRequested, 0);

    expectNoAnswer();
    m_handheld.injectFault(Command::ReadRecord, Fault::silence(FaultPoint::Result));
    EXPECT_EQ(PdaCmdReadRecord(kHandle, 0x99, &header, &body), 2);
    EXPECT_EQ(g_bStopRequested, 1);
}

// A length that cannot be a record is turned away before anything is
// reserved or waited for.
TEST_F(RecordCommandsTest, ReadRefusesLengthsThatCannotBeARecord) {
    const sim::SimRecord record = simRecord(0x10, {filled(30, 1)});
    m_handheld.addDatabase(simDatabase(kMemo, {record}));
    // 0 and 15 are too short for the 16-byte header, 15 by a single byte. kPdaMaxRecordTransfer +
    // 1 is the first length above the limit, and the extremes catch arithmetic that overflows
    // before the check.
    const qint32 lengths[] = {-1, INT_MIN, 0, 15, kPdaMaxRecordTransfer + 1, INT_MAX};
    for (const bool large : {false, true}) {
        for (const qint32 length : lengths) {
            SCOPED_TRACE(std::to_string(length) + (large ? ", large read" : ", plain read"));
            // The fault is set on ReadRecord for both variants, because the large read sends the
            // same command over the line.
            m_handheld.injectFault(Command::ReadRecord, Fault::badLength(length));
            PdaRecordHeader header{1, 2, 3, 4, 5, 6};
            QByteArray body = "keep";
            const int result = large ? PdaCmdReadLargeRecord(kHandle, 0x10, &header, &body)
                                     : PdaCmdReadRecord(kHandle, 0x10, &header, &body);
            EXPECT_EQ(result, 1);
            EXPECT_EQ(header, (PdaRecordHeader{1, 2, 3, 4, 5, 6}));
            EXPECT_EQ(body, "keep");
            EXPECT_EQ(g_bStopRequested, 0);
            awaitCommands(1);
            const Bytes fromPc = m_handheld.bytesFromPc();
            // Ends the test before back() is called on an empty transcript, which would be
            // undefined.
            ASSERT_FALSE(fromPc.empty());
            EXPECT_EQ(fromPc.back(), 0x1D) << "the handheld is told the transfer is off";
            // Counting is enough here, as no byte of the request itself is 0x3F: its handle, id
            // and checksum bytes are 0x78 0x56 0x34 0x12, 0x10 and 0x18 with zeros between.
            EXPECT_EQ(countOf(fromPc, 0x3F), 0) << "the transfer must not start";
            nextCase();
            EXPECT_EQ(PdaCmdPing(), 0);
            nextCase();
        }
    }
}

TEST_F(RecordCommandsTest, DroppedBlockIsAskedForAgain) {
    // 16 header bytes, a 2-byte prefix and 5000 bytes make 5018, which is three blocks. The one
    // dropped below is the middle one, so there are good blocks before and after it.
    const sim::SimRecord record = simRecord(0x10, {filled(5000, 3)});
    m_handheld.addDatabase(simDatabase(kMemo, {record}));
    // The block wait gives up after a fraction of a second; the handheld
    // answers 0x1D at once.
    expectNoAnswer(10);
    // Blocks count from 0, so this drops the second block, and does so once.
    m_handheld.injectFault(Command::ReadRecord, Fault::dropBlock(1, 1));
    PdaRecordHeader header;
    QByteArray body;
    ASSERT_EQ(PdaCmdReadRecord(kHandle, 0x10, &header, &body), 0);
    EXPECT_EQ(header, headerOf(record));
    EXPECT_EQ(bytesOf(body), record.body());
    awaitCommands(1);
    // The start byte, 0x05 for the first block, 0x1D to ask for the second again, then 0x05 for
    // the repeated block and for the third.
    Bytes tail{0x3F, 0x05, 0x1D, 0x05, 0x05};
    const Bytes fromPc = m_handheld.bytesFromPc();
    ASSERT_GE(fromPc.size(), tail.size());
    EXPECT_EQ(Bytes(fromPc.end() - 5, fromPc.end()), tail);
    // One repeated block is an ordinary event: the session stays alive, nothing is shown to the
    // user, and the connection-loss notice remains switched on.
    EXPECT_EQ(g_bStopRequested, 0);
    EXPECT_EQ(g_bSessionAlive, 1);
    EXPECT_EQ(m_connectionLossShown, 0);
    EXPECT_EQ(g_bShowConnectionLoss, 1);
}

TEST_F(RecordCommandsTest, BlockDroppedTwiceEndsTheTransfer) {
    const sim::SimRecord record = simRecord(0x10, {filled(5000, 3)});
    m_handheld.addDatabase(simDatabase(kMemo, {record}));
    expectNoAnswer(10);
    // The same block is lost on the repeat too. A block is asked for again only once, so this ends
    // the transfer.
    m_handheld.injectFault(Command::ReadRecord, Fault::dropBlock(1, 2));
    PdaRecordHeader header;
    QByteArray body;
    // An abandoned transfer is no refusal: the session flags tell the caller.
    EXPECT_EQ(PdaCmdReadRecord(kHandle, 0x10, &header, &body), 0);
    // With result 0 these flags are the only sign that the body is incomplete. A caller must look
    // at them before it uses what was read.
    EXPECT_EQ(g_bStopRequested, 1);
    EXPECT_EQ(g_bSessionAlive, 0);
    EXPECT_EQ(m_connectionLossShown, 1);
    // Only the first block came through: 2048 bytes less the 16 of the header leave at most 2032
    // bytes of body.
    EXPECT_LE(body.size(), 2048 - 16);
    awaitCommands(1);
    const Bytes fromPc = m_handheld.bytesFromPc();
    // After the start byte come the acknowledgement of the first block, the one request for a
    // repeat, and 0x08, which breaks off the transfer.
    EXPECT_EQ(Bytes(fromPc.end() - 4, fromPc.end()), (Bytes{0x3F, 0x05, 0x1D, 0x08}));
}

TEST_F(RecordCommandsTest, StopDuringATransfer) {
    // 12018 bytes with header and prefix, so six blocks. The stop falls early enough that most of
    // the record is still to come.
    const sim::SimRecord record = simRecord(0x10, {filled(12000, 3)});
    m_handheld.addDatabase(simDatabase(kMemo, {record}));
    // The user stops while the second block comes in; the third never does.
    m_handheld.injectFault(Command::ReadRecord, Fault::dropBlock(2, 1));
    // The first position is 0, before any block is in, and is let through. The next one, 17 per
    // cent, comes while the second block is still due, so Stop is pressed there. The reset to 0 at
    // the end does not press it again.
    m_feedback.onPosition = [](int percent) {
        if (percent > 0) {
            PressStop();
        }
    };
    PdaRecordHeader header;
    QByteArray body;
    EXPECT_EQ(PdaCmdReadLargeRecord(kHandle, 0x10, &header, &body), 0);
    EXPECT_EQ(header, headerOf(record));
    // The second block is still taken after Stop: 4096 bytes less the 16-byte header make 4080.
    EXPECT_EQ(body.size(), 2 * 2048 - 16) << "the blocks that came are kept, nothing more";
    EXPECT_FALSE(m_feedback.visible);
    EXPECT_EQ(g_bShowConnectionLoss, 0) << "a stopped session shows no connection loss";
    EXPECT_EQ(m_connectionLossShown, 0);
    EXPECT_EQ(g_bSessionAlive, 0);
    awaitCommands(1);
    const Bytes fromPc = m_handheld.bytesFromPc();
    EXPECT_EQ(countOf(fromPc, 0x1D), 0) << "no block is asked for again after Stop";
    // Both blocks that came are acknowledged, and then 0x08 ends the transfer. After Stop the
    // missing third block gets no 0x1D, unlike in the dropped-block tests above.
    EXPECT_EQ(Bytes(fromPc.end() - 4, fromPc.end()), (Bytes{0x3F, 0x05, 0x05, 0x08}));
}

TEST_F(RecordCommandsTest, ReadField) {
    // Three fields of different lengths, so a wrong index cannot pass unnoticed. The last one ends
    // in a zero byte, which must come back as part of the value and not be taken for a string end.
    const sim::SimRecord record =
        simRecord(0x10, {filled(3, 1), filled(200, 2), Bytes{'N', 'o', 't', 'e', 0}});
    m_handheld.addDatabase(simDatabase("VoxMemoDatabase", {record}));
    for (int field = 0; field < 3; ++field) {
        SCOPED_TRACE(field);
        QByteArray value = "old";
        ASSERT_EQ(PdaCmdReadField(kHandle, 0x10, field, &value), 0);
        EXPECT_EQ(bytesOf(value), record.fields[static_cast<std::size_t>(field)]);
        EXPECT_EQ(g_RxBuffer.GetLength(), 0);
    }
    awaitCommands(3);
    // The field index rides outside the checksum.
    const Bytes last{0x9B, 0x78, 0x56, 0x34, 0x12, 0x10, 0x00, 0x00, 0x00, 0x02, 0x00, 0x18, 0x00};
    const Bytes fromPc = m_handheld.bytesFromPc();
    EXPECT_EQ(Bytes(fromPc.end() - static_cast<long>(last.size()), fromPc.end()), last);
}

// All of these count as refusals, so the session goes on. Unlike the record reads, which leave the
// caller's body alone, a refused field read empties the value.
TEST_F(RecordCommandsTest, ReadFieldRefusals) {
    m_handheld.addDatabase(simDatabase("VoxMemoDatabase", {simRecord(0x10, {filled(9, 1)})}));
    struct Case {
        const char* name;
        quint32 id;
        std::optional<qint32> announced;
        int result;
    };
    const Case cases[] = {
        {"no such record", 0x99, std::nullopt, 1},
        {"a negative length", 0x10, -1, 1},
        // Shorter than the reply's own length bytes and its two last bytes.
        {"a length of 3", 0x10, 3, 1},
        {"a length of 5", 0x10, 5, 1},
        {"a length of nothing", 0x10, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.announced) {
            m_handheld.injectFault(Command::ReadField, Fault::badLength(*c.announced));
        }
        QByteArray value = "old";
        EXPECT_EQ(PdaCmdReadField(kHandle, c.id, 0, &value), c.result);
        // "old" must be gone: a caller that ignores the result finds an empty value and not the
        // field it read before.
        EXPECT_TRUE(value.isEmpty());
        EXPECT_EQ(g_bStopRequested, 0);
        nextCase();
        EXPECT_EQ(PdaCmdPing(), 0);
        nextCase();
    }
}

// When the handheld's answers pile up, the first-named one counts.
TEST(RecordCommandPreference, DeletedWinsOverNoSuchRecord) {
    // This test runs without the fixture, so it sets up the session flags and the receive buffer
    // itself and clears them again at the end for the tests that follow.
    g_bSessionAlive = 1;
    g_bStopRequested = 0;
    ClearReceived();
    // The acknowledge, then both answers; no port, so nothing goes out.
    const quint8 answers[] = {0x23, 0x1D, 0x23};
    // The answers wait in the buffer before the command starts, so this works only as long as the
    // delete does not empty the buffer first. 0x1D arrives ahead of the second 0x23, yet the
    // result must be 0 for deleted and not 4 for no such record.
    DeliverReceivedBytes(answers, 3);
    EXPECT_EQ(PdaCmdDeleteRecord(kHandle, 0x10), 0);
    EXPECT_EQ(g_bStopRequested, 0);
    ClearReceived();
    g_bSessionAlive = 0;
}

// ---------------------------------------------------------------------------
// Writes

TEST_F(RecordCommandsTest, WriteThenReadBackGivesTheSameRecord) {
    using Write = int (*)(quint32, quint32, const std::vector<quint32>&, const PdaRecordHeader&,
                          QByteArrayView);
    // The write command is a function pointer in the table, so the three variants go through the
    // same steps and are held to the same result.
    struct Case {
        const char* name;
        Write write;
        quint32 id;
        std::vector<QByteArray> fields;
    };
    // The contents are picked to be awkward: a carriage return, a field that is a single zero
    // byte, a length that needs a two-byte prefix, and a category name whose closing zero belongs
    // to the field. The category id has its top bit set.
    const Case cases[] = {
        {"plain", PdaCmdWriteRecord, 0x7FFFFF00, {"Line one\rLine two", QByteArray(1, '\0'), "x"}},
        {"a field of 200 bytes", PdaCmdWriteRecord, 0x7FFFFF01, {QByteArray(200, 'a')}},
        {"category", PdaCmdWriteCategory, 0x80000003, {QByteArray("Business\0", 9)}},
        {"large", PdaCmdWriteLargeRecord, 0x7FFFFF02, {QByteArray(9000, 'm'), "tail"}},
    };
    m_handheld.addDatabase(simDatabase(kMemo));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The write and read phases are announced to the handheld before the commands that belong
        // to them, so each round switches to writing and then back to reading.
        ASSERT_EQ(PdaCmdBeginWrite(), 0);
        const PcRecord record = pcRecord(c.id, c.fields);
        ASSERT_EQ(c.write(kHandle, c.id, record.lengths, record.header, record.body), 0);
        ASSERT_EQ(PdaCmdBeginRead(), 0);
        PdaRecordHeader header;
        QByteArray body;
        ASSERT_EQ(PdaCmdReadLargeRecord(kHandle, c.id, &header, &body), 0);
        EXPECT_EQ(header, record.header);
        // Only the part that was written is compared, because the header announces the padded
        // length and the body read back may be longer.
        EXPECT_EQ(body.left(record.body.size()), record.body);
        EXPECT_EQ(g_RxBuffer.GetLength(), 0);
        nextCase();
    }
    EXPECT_FALSE(m_feedback.visible);
}

// A request goes out in one write() however it is composed (opcode, payload
// pieces, 32-bit fields, checksum): one per turn of the exchange, which is
// as few as the handheld's answers between them allow.
TEST_F(RecordCommandsTest, EachRequestGoesOutInOneWrite) {
    struct Case {
        const char* name;
        std::function<int()> command;
        // The comments in the table name the turns. A second block costs one more acknowledgement,
        // which is why the two reads differ by exactly one write.
        qint64 writes; // the PC's turns
    };
    const sim::SimRecord small = simRecord(0x10, {filled(32, 3)});
    // One byte over the block size: 16 + 2 + 2031 is 2049, so a second acknowledgement is needed.
    const sim::SimRecord twoBlocks = simRecord(0x11, {filled(2031, 4)});
    m_handheld.addDatabase(simDatabase(kMemo, {small, twoBlocks}));
    const PcRecord written = pcRecord(0x7FFFFF00, {"Line one", QByteArray(300, 'w')});
    PdaRecordHeader header;
    QByteArray body;
    // The order matters: the last case deletes record 0x10, which the first one reads.
    const Case cases[] = {
        // opcode; request; go; one acknowledgement per block
        {"read of one block", [&] { return PdaCmdReadRecord(kHandle, 0x10, &header, &body); }, 4},
        {"read of two blocks", [&] { return PdaCmdReadRecord(kHandle, 0x11, &header, &body); }, 5},
        // opcode; start of the request; lengths; header; body and its sum
        {"write",
         [&] {
             return PdaCmdWriteRecord(kHandle, written.header.recordId, written.lengths,
                                      written.header, written.body);
         },
         5},
        // opcode; handle and id
        {"delete", [&] { return PdaCmdDeleteRecord(kHandle, 0x10); }, 2},
    };
    // One call serves the whole table; the reads run in the write phase as well.
    ASSERT_EQ(PdaCmdBeginWrite(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter runs on from case to case, so only the difference belongs to this command.
        const qint64 before = m_port.WriteCalls();
        ASSERT_EQ(c.command(), 0) << m_handheld.formatCommandLog();
        EXPECT_EQ(m_port.WriteCalls() - before, c.writes);
        // Nothing may be left behind in the port's queue, or it would go out with the next request
        // and the count would be wrong for both.
        EXPECT_FALSE(m_port.HasQueued());
    }
}

TEST_F(RecordCommandsTest, WriteSendsOnlyTheEncodedBody) {
    m_handheld.addDatabase(simDatabase(kMemo));
    ASSERT_EQ(PdaCmdBeginWrite(), 0);
    // Drops the bytes of BeginWrite, so that the size and the offsets below count from the opcode
    // of the write.
    m_handheld.clearTranscript();
    // One field of 200 bytes takes a two-byte length; the body holds more
    // bytes than the fields, which must stay home.
    PcRecord record = pcRecord(0x7FFFFF00, {QByteArray(200, 'a')});
    ASSERT_EQ(record.body.size(), 202);
    record.body.append("NOT SENT");
    ASSERT_EQ(PdaCmdWriteRecord(kHandle, 0x7FFFFF00, record.lengths, record.header, record.body),
              0);
    awaitCommands(1);
    const Bytes fromPc = m_handheld.bytesFromPc();
    // opcode, 0x41 and 10 bytes, 4 length bytes and checksum, 0x29, 16 header
    // bytes and checksum, then the body and its checksum.
    EXPECT_EQ(fromPc.size(), 1u + 11 + 6 + 19 + 202 + 2);
    // The opcode and the 11 bytes after it put the first length at offset 12. It is the plain
    // field size, 200 in four bytes with the low byte first, and not the 202 bytes the field takes
    // in the body.
    EXPECT_EQ(Bytes(fromPc.begin() + 12, fromPc.begin() + 16), (Bytes{200, 0, 0, 0}));
    // Held in a local for as long as the pointer from find is used, since the pointer leads into
    // this object.
    const std::optional<sim::SimDatabase> database = m_handheld.database(kMemo);
    const sim::SimRecord* stored = database->find(0x7FFFFF00);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->fields, (std::vector<Bytes>{Bytes(200, 'a')}));
}

// The handheld answers each full block of 2048 bytes with 0x05, while a shorter rest gets no
// answer of its own. A body of 4000 bytes therefore has one block answer and one of 4096 has two.
// A PC that waited for an answer to the rest would hang until its timeout.
TEST_F(RecordCommandsTest, LargeWriteBlocksAreEachAnswered) {
    struct Case {
        std::size_t field; // its prefix takes 2 bytes
        int blockAnswers;
    };
    // Body sizes 2048, 2049, 4000, 4096.
    const Case cases[] = {{2046, 1}, {2047, 1}, {3998, 1}, {4094, 2}};
    m_handheld.addDatabase(simDatabase(kMemo));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field + 2);
        ASSERT_EQ(PdaCmdBeginWrite(), 0);
        m_handheld.clearTranscript();
        const PcRecord record = pcRecord(0x7FFFFF00, {QByteArray(static_cast<int>(c.field), 'z')});
        ASSERT_EQ(
            PdaCmdWriteLargeRecord(kHandle, 0x7FFFFF00, record.lengths, record.header, record.body),
            0);
        awaitCommands(1);
        // The four answers that come before any of the body. The block answers follow, and a last
        // 0x3F confirms the record as a whole.
        Bytes toPc{0x26, 0x05, 0x26, 0x3F};
        toPc.insert(toPc.end(), static_cast<std::size_t>(c.blockAnswers), 0x05);
        toPc.push_back(0x3F);
        EXPECT_EQ(m_handheld.bytesToPc(), toPc);
        const std::optional<sim::SimDatabase> database = m_handheld.database(kMemo);
        const sim::SimRecord* stored = database->find(0x7FFFFF00);
        ASSERT_NE(stored, nullptr);
        // The cases write the same id into the same database, so this also shows that a second
        // write replaces the record and leaves nothing of the shorter one before it.
        EXPECT_EQ(stored->fields, (std::vector<Bytes>{Bytes(c.field, 'z')}));
        nextCase();
    }
}

// The codes tell how far a write got: 0 written, 1 refused during or after the body, 2 no answer,
// 3 refused after the lengths or the header, 4 no such record, 5 memory full. Only 2 stops the
// session.
TEST_F(RecordCommandsTest, WriteResultCodes) {
    struct Case {
        const char* name;
        Command command;
        std::optional<Fault> fault;
        int result;
        bool stored;
        bool stops;
    };
    const Case cases[] = {
        {"written", Command::WriteRecord, std::nullopt, 0, true, false},
        {"refused after the lengths", Command::WriteRecord,
         Fault::refuse(0x08, FaultPoint::Lengths), 3, false, false},
        {"no such record", Command::WriteRecord, Fault::refuse(0x1D, FaultPoint::Lengths), 4, false,
         false},
        {"memory full", Command::WriteRecord, Fault::refuse(0x28, FaultPoint::Lengths), 5, false,
         false},
        {"refused after the header", Command::WriteRecord, Fault::refuse(0x08, FaultPoint::Header),
         3, false, false},
        {"refused after the body", Command::WriteRecord, Fault::refuse(0x08, FaultPoint::Result), 1,
         false, false},
        {"no acknowledge", Command::WriteRecord, Fault::silence(FaultPoint::Acknowledge), 2, false,
         true},
        {"no answer to the lengths", Command::WriteRecord, Fault::silence(FaultPoint::Lengths), 2,
         false, true},
        {"no answer to the body", Command::WriteRecord, Fault::silence(FaultPoint::Result), 2,
         false, true},
        {"category refused", Command::WriteCategory, Fault::refuse(0x08, FaultPoint::Lengths), 3,
         false, false},
        {"large refused after the body", Command::WriteLargeRecord,
         Fault::refuse(0x08, FaultPoint::Result), 1, false, false},
        {"large stopped during the body", Command::WriteLargeRecord,
         Fault::refuse(0x08, FaultPoint::Block).onBlock(0), 1, false, false},
    };
    m_handheld.addDatabase(simDatabase(kMemo));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(PdaCmdBeginWrite(), 0);
        if (c.fault) {
            m_handheld.injectFault(c.command, *c.fault);
        }
        if (c.stops) {
            expectNoAnswer();
        }
        // The encoded body takes 3002 bytes, more than one block, so the case that is stopped at
        // block 0 has a full block to be stopped at.
        const PcRecord record = pcRecord(0x7FFFFF00, {QByteArray(3000, 'q')});
        int result = -1;
        switch (c.command) {
        case Command::WriteCategory:
            result = PdaCmdWriteCategory(kHandle, 0x7FFFFF00, record.lengths, record.header,
                                         record.body);
            break;
        case Command::WriteLargeRecord:
            result = PdaCmdWriteLargeRecord(kHandle, 0x7FFFFF00, record.lengths, record.header,
                                            record.body);
            break;
        default:
            result =
                PdaCmdWriteRecord(kHandle, 0x7FFFFF00, record.lengths, record.header, record.body);
        }
        EXPECT_EQ(result, c.result);
        // Not looked at after a silence: with no answer to the body the PC cannot know whether the
        // handheld kept the record.
        if (!c.stops) {
            EXPECT_EQ(m_handheld.database(kMemo)->find(0x7FFFFF00) != nullptr, c.stored);
        }
        EXPECT_EQ(g_bStopRequested, c.stops ? 1 : 0);
        EXPECT_FALSE(m_feedback.visible);
        // An empty database again, or the record from the first case would make the later ones
        // look stored.
        m_handheld.addDatabase(simDatabase(kMemo));
        nextCase();
    }
}

// Lengths and body are checked against each other before the first byte goes out. Otherwise the
// handheld would be promised more bytes than the PC has. BeginWrite is left out here so that the
// transcript can be checked for being empty.
TEST_F(RecordCommandsTest, WriteOfABodyShorterThanItsFieldsSendsNothing) {
    const PcRecord record = pcRecord(0x7FFFFF00, {QByteArray(10, 'a')});
    const QByteArray shortBody = record.body.left(5);
    EXPECT_EQ(PdaCmdWriteRecord(kHandle, 0x7FFFFF00, record.lengths, record.header, shortBody), 3);
    // The body is intact this time, but the length claims 7340033 bytes where the body holds one
    // field of 10.
    EXPECT_EQ(PdaCmdWriteRecord(kHandle, 0x7FFFFF00, {0x700001}, record.header, record.body), 3);
    EXPECT_TRUE(m_handheld.bytesFromPc().empty());
}

TEST_F(RecordCommandsTest, MemoryFullIsToldOncePerSession) {
    m_handheld.addDatabase(simDatabase(kMemo));
    // Measured after the database is added, so exactly 100 bytes are left, too few for the field
    // of 400.
    m_handheld.setMemoryCapacity(m_handheld.memoryUsed() + 100);
    ASSERT_EQ(PdaCmdBeginWrite(), 0);
    const PcRecord record = pcRecord(0x7FFFFF00, {QByteArray(400, 'm')});
    // The second attempt must fail with the same code but add no second message: both counts below
    // stay at 1.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_EQ(
            PdaCmdWriteRecord(kHandle, 0x7FFFFF00, record.lengths, record.header, record.body), 5);
        EXPECT_EQ(g_bPdaMemoryFull, 1);
        EXPECT_EQ(m_feedback.controlWindowClosed, 1);
        ASSERT_EQ(m_feedback.messages.size(), 1u);
        EXPECT_EQ(m_feedback.messages[0], QStringLiteral("Not enough memory on PDA for all data, "
                                                         "only a part of data is synchronized."));
    }
    // Full memory is no reason to stop the session; what still fits, or needs no room, can go on.
    EXPECT_EQ(g_bStopRequested, 0);
    EXPECT_EQ(m_handheld.database(kMemo)->find(0x7FFFFF00), nullptr);

    // A new session tells the user again.
    startSession();
    // The large write takes the same path to the message. The list of messages runs on across
    // sessions, so the second one makes it 2.
    EXPECT_EQ(
        PdaCmdWriteLargeRecord(kHandle, 0x7FFFFF00, record.lengths, record.header, record.body), 5);
    EXPECT_EQ(m_feedback.messages.size(), 2u);
}

// ---------------------------------------------------------------------------
// Delete

TEST_F(RecordCommandsTest, DeleteResultCodes) {
    struct Case {
        const char* name;
        quint32 id;
        std::optional<Fault> fault;
        int result;
        bool gone;
        bool stops;
    };
    const Case cases[] = {
        {"deleted", 0x10, std::nullopt, 0, true, false},
        {"no such record", 0x99, std::nullopt, 4, false, false},
        {"refused", 0x10, Fault::refuse(0x08), 3, false, false},
        {"told there is no such record", 0x10, Fault::refuse(0x1D), 4, false, false},
        {"no acknowledge", 0x10, Fault::silence(FaultPoint::Acknowledge), 2, false, true},
        {"no answer", 0x10, Fault::silence(FaultPoint::Result), 2, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Added afresh for each case, because the first one deletes the record the others start
        // from.
        m_handheld.addDatabase(simDatabase(kMemo, {simRecord(0x10, {filled(4, 1)})}));
        ASSERT_EQ(PdaCmdBeginWrite(), 0);
        m_handheld.clearTranscript();
        if (c.fault) {
            m_handheld.injectFault(Command::DeleteRecord, *c.fault);
        }
        if (c.stops) {
            expectNoAnswer();
        }
        EXPECT_EQ(PdaCmdDeleteRecord(kHandle, c.id), c.result);
        if (!c.stops) {
            // In the case with id 0x99 this also shows that record 0x10 was not deleted in its
            // place.
            EXPECT_EQ(m_handheld.database(kMemo)->find(0x10) == nullptr, c.gone);
        }
        EXPECT_EQ(g_bStopRequested, c.stops ? 1 : 0);
        // The bytes are compared for the successful delete: opcode, handle, id, and the checksum
        // 0x18 0x00, the same as in a read of this record.
        if (c.result == 0) {
            awaitCommands(1);
            EXPECT_EQ(m_handheld.bytesFromPc(),
                      (Bytes{0x22, 0x78, 0x56, 0x34, 0x12, 0x10, 0x00, 0x00, 0x00, 0x18, 0x00}));
        }
        nextCase();
    }
}

// ---------------------------------------------------------------------------
// Record-id counters

TEST_F(RecordCommandsTest, SetNextRecordId) {
    m_handheld.addDatabase(simDatabase("jotmacrodb"));
    ASSERT_EQ(PdaCmdBeginWrite(), 0);
    EXPECT_EQ(PdaCmdSetNextRecordId(kHandle, 0x1234), 0);
    EXPECT_EQ(m_handheld.database("jotmacrodb")->nextId, 0x1234u);

    // Whichever answer comes, the command is done.
    m_handheld.injectFault(Command::SetNextRecordId, Fault::refuse(0x1D));
    // Result 0 here does not prove that the number was accepted; only silence is reported as a
    // failure, with 2.
    EXPECT_EQ(PdaCmdSetNextRecordId(kHandle, 0x1235), 0);
    EXPECT_EQ(g_bStopRequested, 0);

    expectNoAnswer();
    m_handheld.injectFault(Command::SetNextRecordId, Fault::silence(FaultPoint::Result));
    EXPECT_EQ(PdaCmdSetNextRecordId(kHandle, 0x1236), 2);
    EXPECT_EQ(g_bStopRequested, 1);
}

TEST_F(RecordCommandsTest, SetIdRangeWaitsThroughKeepAlives) {
    m_handheld.addDatabase(simDatabase(kMemo));
    ASSERT_EQ(PdaCmdBeginWrite(), 0);
    // A keep-alive every two (fast) seconds for a minute, then the result.
    expectNoAnswer();
    // Thirty keep-alives 40 ms apart take about 1.2 seconds of real time. Each must start the wait
    // anew, and none may be taken for the result.
    m_handheld.injectFault(Command::SetIdRange, Fault::keepAlive(30, 40ms));
    EXPECT_EQ(PdaCmdSetIdRange(kHandle, 0x40000000, 0x5FFFFFFF), 0);
    const sim::SimIdRange expected{0x40000000, 0x5FFFFFFF};
    EXPECT_EQ(m_handheld.database(kMemo)->idRange, expected);
    EXPECT_EQ(g_bStopRequested, 0);
    // The command must leave the notice switched on, so that a real loss later in the session is
    // shown.
    EXPECT_EQ(g_bShowConnectionLoss, 1);
    EXPECT_EQ(m_connectionLossShown, 0);
    // All keep-alives have been consumed along with the result; one left over would answer the
    // next command.
    EXPECT_EQ(g_RxBuffer.GetLength(), 0);
}

TEST_F(RecordCommandsTest, SetIdRangeGivesUpAfterTheFourthSilence) {
    m_handheld.addDatabase(simDatabase(kMemo));
    ASSERT_EQ(PdaCmdBeginWrite(), 0);
    expectNoAnswer();
    m_handheld.injectFault(Command::SetIdRange, Fault::silence(FaultPoint::Result));
    EXPECT_EQ(PdaCmdSetIdRange(kHandle, 0x40000000, 0x5FFFFFFF), 2);
    EXPECT_EQ(g_bStopRequested, 1);
    // After giving up the flag must be 1 again, even though no notice was shown for this wait.
    EXPECT_EQ(g_bShowConnectionLoss, 1);
    EXPECT_EQ(m_connectionLossShown, 0) << "the silences are the handheld at work";
}

TEST_F(RecordCommandsTest, SetIdRangeDoesNotWaitOnAfterStop) {
    m_handheld.addDatabase(simDatabase(kMemo));
    ASSERT_EQ(PdaCmdBeginWrite(), 0);
    expectNoAnswer();
    m_handheld.injectFault(Command::SetIdRange, Fault::silence(FaultPoint::Result));
    // The user stops while the handheld is still silent.
    QTimer::singleShot(20, [] { PressStop(); });
    EXPECT_EQ(PdaCmdSetIdRange(kHandle, 0x40000000, 0x5FFFFFFF), 2);
    EXPECT_EQ(g_bSessionAlive, 0) << "the stopped session came back to life";
    EXPECT_EQ(g_bStopRequested, 1);
    // The counterpart to the test above: Stop switches the notice off, and the command must not
    // switch it back on when it returns.
    EXPECT_EQ(g_bShowConnectionLoss, 0);
    EXPECT_EQ(m_connectionLossShown, 0);
}

// ---------------------------------------------------------------------------
// The daylight-saving record

namespace {

constexpr char kSetup[] = "SySetupDatabase";

// Field 1's fourth byte is byte 6 of the body: the daylight-saving switch.
sim::SimRecord clockRecord(std::uint8_t dst) {
    // Both fields have a one-byte prefix, so the body is prefix, 0x01, prefix, 0x10, 0x20, 0x30,
    // dst, 0x50, which puts the switch at offset 6 counted from 0.
    return simRecord(1000, {Bytes{0x01}, Bytes{0x10, 0x20, 0x30, dst, 0x50}});
}

} // namespace

TEST_F(RecordCommandsTest, ClockRecordCarriesDaylightSaving) {
    struct Case {
        const char* name;
        QDate day;
        std::uint8_t before;
        std::uint8_t after;
    };
    // Each case starts from the opposite setting, so a record that was never written back fails
    // the test. In the zone set in main, 1 July falls in summer time and 15 January does not.
    const Case cases[] = {
        {"summer", QDate(2024, 7, 1), 0, 1},
        {"winter", QDate(2024, 1, 15), 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Record 1020 comes first in the database, so the clock record has to be found by its id
        // and not by its place.
        m_handheld.addDatabase(
            simDatabase(kSetup, {simRecord(1020, {filled(21, 1)}), clockRecord(c.before)}));
        EXPECT_EQ(SyncClockRecord(c.day), 0);
        const std::optional<sim::SimDatabase> database = m_handheld.database(kSetup);
        const sim::SimRecord* stored = database->find(1000);
        ASSERT_NE(stored, nullptr);
        // Only the switch may change; the bytes around it belong to other settings and must go
        // back as they were read.
        EXPECT_EQ(stored->fields[1], (Bytes{0x10, 0x20, 0x30, c.after, 0x50}));
        EXPECT_EQ(stored->fields[0], Bytes{0x01});
        // A successful run leaves the handheld in the write phase, so a caller can go on with
        // writes.
        EXPECT_EQ(m_handheld.phase(), sim::Phase::Write);
        nextCase();
    }
}

// Only a record read whole is written back: anything else would replace the
// handheld's setting with bytes it never held.
TEST_F(RecordCommandsTest, ClockRecordThatCannotBeReadIsLeftAlone) {
    struct Case {
        const char* name;
        std::vector<sim::SimRecord> records;
        std::optional<Fault> readFault;
    };
    // The shape that is accepted is two fields of 1 and 5 bytes. The case with 2 and 4 bytes has
    // the same body size of 8, so the size alone cannot decide; the field lengths have to be
    // checked.
    const Case cases[] = {
        {"no record 1000", {simRecord(1020, {filled(21, 1)})}, std::nullopt},
        {"an empty database", {}, std::nullopt},
        {"three fields", {simRecord(1000, {Bytes{1}, filled(5, 2), Bytes{3}})}, std::nullopt},
        {"fields of other lengths", {simRecord(1000, {Bytes{1, 2}, filled(4, 2)})}, std::nullopt},
        {"one field", {simRecord(1000, {filled(6, 2)})}, std::nullopt},
        {"a refused read", {clockRecord(0)}, Fault::refuse(0x1D)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_handheld.addDatabase(simDatabase(kSetup, c.records));
        if (c.readFault) {
            m_handheld.injectFault(Command::ReadRecord, *c.readFault);
        }
        // A record that cannot be used is skipped and still gives 0; it is no reason to report the
        // step as failed.
        EXPECT_EQ(SyncClockRecord(QDate(2024, 7, 1)), 0);
        const std::optional<sim::SimDatabase> after = m_handheld.database(kSetup);
        ASSERT_TRUE(after);
        ASSERT_EQ(after->records.size(), c.records.size());
        for (std::size_t i = 0; i < c.records.size(); ++i) {
            EXPECT_EQ(after->records[i].fields, c.records[i].fields);
        }
        // Equal contents alone would not do, as a record deleted and written back unchanged looks
        // the same. The log shows that neither command was sent.
        for (const sim::CommandLogEntry& entry : m_handheld.commandLog()) {
            EXPECT_NE(entry.name, "DeleteRecord");
            EXPECT_NE(entry.name, "WriteRecord");
        }
        nextCase();
    }
}

// Here the step itself fails and returns 1, in contrast to an unusable record. The ping and the
// change to the write phase are part of SyncClockRecord, so silence there fails it too and ends
// the session.
TEST_F(RecordCommandsTest, ClockRecordFailures) {
    struct Case {
        const char* name;
        Command command;
        Fault fault;
        bool stops;
    };
    const Case cases[] = {
        {"no such database", Command::OpenDatabase, Fault::refuse(0x08), false},
        {"listing refused", Command::ListRecords, Fault::refuse(0x08), false},
        {"no answer to the ping", Command::Ping, Fault::silence(), true},
        {"no answer to the write phase", Command::BeginWrite, Fault::silence(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_handheld.addDatabase(simDatabase(kSetup, {clockRecord(0)}));
        if (c.stops) {
            expectNoAnswer();
        }
        m_handheld.injectFault(c.command, c.fault);
        EXPECT_EQ(SyncClockRecord(QDate(2024, 7, 1)), 1);
        // The day is in summer time, so a completed run would have set this byte to 1. Still 0
        // means the failure came before anything was written.
        EXPECT_EQ(m_handheld.database(kSetup)->find(1000)->fields[1][3], 0);
        if (c.stops) {
            EXPECT_EQ(g_bSessionAlive, 0);
        }
        nextCase();
    }
}

int main(int argc, char** argv) {
    // Daylight saving must be known for the days the tests name.
    setenv("TZ", "Europe/Berlin", 1);
    // Makes the C library take up the new zone; changing the variable alone need not reach
    // conversions such as localtime_r.
    tzset();
    // Must exist before the tests run, since the timers and the event loop used while waiting for
    // answers depend on it.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
