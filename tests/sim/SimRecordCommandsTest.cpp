// The simulated handheld's open, listing, read, field-read, delete and id
// commands, driven byte by byte by a peer that writes the PC's side.

#include "SimLinkFixture.h"

#include <optional>

using testing::ElementsAre;
using testing::HasSubstr;

namespace simtest {
namespace {

// Checks a simulated handheld's record commands byte by byte: a test writes an opcode, expects the
// acknowledge, sends the checksummed request and compares the exact answer. The fixture fills one
// database with four kinds of record, and the expected headers and listings follow from them.
// Tests then look at the simulator itself: its log, its checksum error count, its stored records.
// The closing ping shows that no stray byte followed, and it takes a log line too, so expected log
// numbers count it. The last test queries a database directly, without a link.
constexpr std::uint32_t kMemo = 0x44332211; // bytes 11 22 33 44 on the line
// Has to spell kMemo with its least significant byte first. The database is registered under the
// number while requests carry these bytes, so the two change together.
const Bytes kMemoHandle = {0x11, 0x22, 0x33, 0x44};

class SimRecordCommandsTest : public SimLinkFixture {
protected:
    // Each of the four records stands for one path through the listings: 0x10 is plain, with a
    // category, a flag and a key; 0x11 carries the archive flag; 0x80000001 is a category;
    // 0x80001000 is a special record with two fields. Tests repeat these values in their expected
    // headers, so a change here has to be carried through to them.
    void SetUp() override {
        SimLinkFixture::SetUp();
        sim::SimDatabase memo;
        memo.name = "Memo Database";
        memo.handle = kMemo;
        // Three bytes give the open reply a short block whose end can be worked out by hand.
        memo.info = {0xA0, 0xA1, 0xA2};
        sim::SimRecord first = makeRecord(0x10, {Bytes{'H', 'i', 0x00}});
        first.category = 2;
        first.flags = sim::kFlagSecret;
        // No other record here gets a key, so the keyed listing has to show this value for 0x10
        // and zero for the special record.
        first.key = 0x3A430000;
        memo.records = {first, makeRecord(0x11, {Bytes{'o', 'l', 'd', 0x00}}, sim::kFlagArchive),
                        makeRecord(0x80000001, {Bytes{'W', 'o', 'r', 'k', 0x00}}),
                        makeRecord(0x80001000, {Bytes{0x00}, Bytes{0x00}})};
        sim.addDatabase(memo);
    }

    // Read request for `id` of the memo database, after the acknowledge.
    static Bytes readRequest(std::uint32_t id) {
        // The checksum covers the eight bytes of handle and id and leaves out the leading 0x3E.
        // For id 0x10 the line carries 3E, 11 22 33 44, 10 00 00 00 and then two checksum bytes.
        return cat({{0x3E}, summed(cat({kMemoHandle, le32(id)}))});
    }
};

// The PC takes the handle from bytes 4-7 of what follows 0x14 (counting the
// length as bytes 0-3) and the information block from bytes 8 up to and
// including length - 3, and removes length + 4 bytes.
TEST_F(SimRecordCommandsTest, OpenGivesHandleAndInfoWhereThePcReadsThem) {
    EXPECT_THAT(exchange({0x11}, 1), ElementsAre(0x12));
    const std::string name = "Memo Database";
    const Bytes nameBytes(name.begin(), name.end());
    // The terminating zero travels between the name and its checksum but is not covered by it.
    peer->send(cat({{0x13}, nameBytes, {0x00}, sumOf(nameBytes)}));
    const Bytes head = peer->read(5);
    ASSERT_EQ(head.size(), 5u);
    EXPECT_EQ(head[0], 0x14);
    // With three information bytes the length is 13: they sit at bytes 8 to 10, and 10 is length -
    // 3. The reply without its 0x14 is then 17 bytes, 13 + 4, which is why another full `length`
    // bytes are read after the length word.
    const std::uint32_t length = readLe32(head, 1);
    const Bytes reply = cat({Bytes(head.begin() + 1, head.end()), peer->read(length)});
    ASSERT_EQ(reply.size(), length + 4);
    EXPECT_THAT(Bytes(reply.begin() + 4, reply.begin() + 8), ElementsAre(0x11, 0x22, 0x33, 0x44));
    EXPECT_THAT(Bytes(reply.begin() + 8, reply.begin() + length - 2),
                ElementsAre(0xA0, 0xA1, 0xA2));
    expectNothingThenPing();
    EXPECT_EQ(logLine(1),
              "OpenDatabase(\"Memo Database\") -> 0x14 handle 0x44332211, info 3 bytes");
    EXPECT_EQ(sim.checksumErrors(), 0);
}

TEST_F(SimRecordCommandsTest, OpenRefusesUnknownNamesAndBadChecksums) {
    const struct {
        const char* what;
        std::string name;
        bool goodSum;
        // A running total since the simulator started, not a count per case, so the order of the
        // table matters: the unknown name has a good checksum and leaves it at 0, the second case
        // raises it to 1.
        int checksumErrors;
    } cases[] = {
        {"no such database", "Nope Database", true, 0},
        {"checksum mismatch", "Memo Database", false, 1},
    };
    std::size_t commands = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes nameBytes(c.name.begin(), c.name.end());
        Bytes sum = sumOf(nameBytes);
        if (!c.goodSum) {
            // Flipping one bit guarantees a checksum different from the right one, whatever the
            // name.
            sum[0] ^= 0x01;
        }
        EXPECT_THAT(exchange({0x11}, 1), ElementsAre(0x12));
        EXPECT_THAT(exchange(cat({{0x13}, nameBytes, {0x00}, sum}), 1), ElementsAre(0x08));
        // Both refusals are the same 0x08 on the line, so only the log tells the causes apart;
        // `what` doubles as the text looked for there. No ping runs between the cases, hence one
        // log line per case.
        EXPECT_THAT(logLine(++commands), HasSubstr(c.what));
        EXPECT_EQ(sim.checksumErrors(), c.checksumErrors);
    }
    expectNothingThenPing();
}

TEST_F(SimRecordCommandsTest, ListingsSeparatePlainArchivedAndCategoryRecords) {
    // Plain 0x15, keyed 0xB0 (both sub-command 0x17, answer 0x18) and
    // archived 0x51 (sub-command 0x53, answer 0x54).
    const Bytes first = headerOf(4, 0x10, 0x36DF0800, 1, 2, 0x10);
    // Two fields of one byte, each with a one-byte prefix, make the body length 4. In the same way
    // "old" with its zero gives 5 and "Work" with its zero gives 6 in the next two headers.
    const Bytes special = headerOf(4, 0x80001000, 0x36DF0800, 2, 0, 0);
    const Bytes marked = headerOf(5, 0x11, 0x36DF0800, 1, 0, 0x04);
    const Bytes category = headerOf(6, 0x80000001, 0x36DF0800, 1, 0, 0);
    // Keys follow in the order of the headers, one word each.
    const Bytes keys = cat({le32(0x3A430000), le32(0)});

    EXPECT_THAT(exchange({0x15}, 1), ElementsAre(0x16));
    const Bytes plain = cat({first, special});
    // The size asked for is the answer byte, a four-byte count, two 16-byte headers and a
    // checksum. That checksum covers the headers but not the count.
    EXPECT_EQ(exchange(cat({{0x17}, summed(kMemoHandle)}), 1 + 4 + 32 + 2),
              cat({{0x18}, le32(2), plain, sumOf(plain)}));

    EXPECT_THAT(exchange({0xB0}, 1), ElementsAre(0xB1));
    // The keyed form adds four bytes per record in a second block with a checksum of its own: 2 x
    // 16 + 2 x 4 = 40 bytes of data and 4 of checksums.
    EXPECT_EQ(exchange(cat({{0x17}, summed(kMemoHandle)}), 1 + 4 + 40 + 4),
              cat({{0x18}, le32(2), plain, sumOf(plain), keys, sumOf(keys)}));

    EXPECT_THAT(exchange({0x51}, 1), ElementsAre(0x52));
    // By default a category record is listed here and not among the plain ones, even though it has
    // no archive flag. Entries keep the order in which the database holds them.
    const Bytes archived = cat({marked, category});
    EXPECT_EQ(exchange(cat({{0x53}, summed(kMemoHandle)}), 1 + 4 + 32 + 2),
              cat({{0x54}, le32(2), archived, sumOf(archived)}));
    expectNothingThenPing();
    EXPECT_EQ(logLine(3), "ListArchived(0x44332211) -> 0x54 2 entries");

    // A handheld that lists category records with the others.
    auto db = *sim.database("Memo Database");
    // This changes a copy; the simulator sees it only once the database is added again under the
    // same name, which replaces the earlier one.
    db.categoriesInPlainListing = true;
    sim.addDatabase(db);
    EXPECT_THAT(exchange({0x15}, 1), ElementsAre(0x16));
    const Bytes withCategory = exchange(cat({{0x17}, summed(kMemoHandle)}), 1 + 4 + 48 + 2);
    EXPECT_EQ(readLe32(withCategory, 1), 3u);
    // The category is the second entry, between 0x10 and 0x80001000, so its header starts 16 bytes
    // after the first one at offset 5. The count of 3 shows that 0x11 is still left out.
    EXPECT_EQ(Bytes(withCategory.begin() + 5 + 16, withCategory.begin() + 5 + 32), category);
}

// Archived without flag 0x04: the PC archives it and the handheld keeps it,
// so it lists both as archived and as a working record.
TEST_F(SimRecordCommandsTest, ARecordArchivedWithout04ListsBothWays) {
    auto db = *sim.database("Memo Database");
    // Sets the archived state while the flags stay as they were, without 0x04. The two are
    // separate on purpose of this test: the archived listing goes by the state, the plain listing
    // still takes the record.
    db.find(0x10)->archived = true;
    sim.addDatabase(db);
    const Bytes first = headerOf(4, 0x10, 0x36DF0800, 1, 2, 0x10);
    const Bytes marked = headerOf(5, 0x11, 0x36DF0800, 1, 0, 0x04);
    const Bytes category = headerOf(6, 0x80000001, 0x36DF0800, 1, 0, 0);

    EXPECT_THAT(exchange({0x51}, 1), ElementsAre(0x52));
    const Bytes archived = cat({first, marked, category});
    EXPECT_EQ(exchange(cat({{0x53}, summed(kMemoHandle)}), 1 + 4 + 48 + 2),
              cat({{0x54}, le32(3), archived, sumOf(archived)}));

    EXPECT_THAT(exchange({0x15}, 1), ElementsAre(0x16));
    const Bytes plain = exchange(cat({{0x17}, summed(kMemoHandle)}), 1 + 4 + 32 + 2);
    // The size is asserted before the iterators below are formed, since a short reply would put
    // them past its end.
    ASSERT_EQ(plain.size(), 1u + 4 + 32 + 2);
    EXPECT_EQ(readLe32(plain, 1), 2u);
    EXPECT_EQ(Bytes(plain.begin() + 5, plain.begin() + 5 + 16), first)
        << "the header carries no mark of its own";
    expectNothingThenPing();
}

TEST_F(SimRecordCommandsTest, ListingCountsAtAndAroundTheLimit) {
    // The handheld lists all three sizes in full, 5001 included, so it applies no limit of its
    // own. A count of zero still brings a complete 7-byte answer: the answer byte, the count and
    // the checksum of nothing.
    for (const std::uint32_t count : {0u, 5000u, 5001u}) {
        SCOPED_TRACE(count);
        sim::SimDatabase big;
        big.name = "Big";
        big.handle = 0x0B16;
        for (std::uint32_t i = 0; i < count; ++i) {
            // Ids run from 1 without gaps, so the id of the last entry equals the count and can be
            // checked without a second list.
            big.records.push_back(makeRecord(i + 1, {}));
        }
        // Adding "Big" again under the same name and handle replaces the database of the round
        // before.
        sim.addDatabase(big);
        const Bytes handle = le32(0x0B16);
        EXPECT_THAT(exchange({0x15}, 1), ElementsAre(0x16));
        // For 5000 records this is 1 + 4 + 80000 + 2 = 80007 bytes; the keyed answer below takes
        // 20 bytes per record and comes to 100009.
        const Bytes plain = exchange(cat({{0x17}, summed(handle)}), 1 + 4 + count * 16 + 2);
        ASSERT_EQ(plain.size(), 1 + 4 + count * 16 + 2);
        EXPECT_EQ(readLe32(plain, 1), count);
        // With no records `count - 1` would wrap around, as it is unsigned. For 5000 the word read
        // is at 5 + 4999 x 16 + 4 = 79993, because the id is the second word of a header.
        if (count > 0) {
            EXPECT_EQ(readLe32(plain, 5 + (count - 1) * 16 + 4), count) << "last entry's id";
        }
        // The keyed listing: headers, 2 bytes, keys, 2 bytes.
        EXPECT_THAT(exchange({0xB0}, 1), ElementsAre(0xB1));
        const Bytes keyed = exchange(cat({{0x17}, summed(handle)}), 1 + 4 + count * 20 + 4);
        ASSERT_EQ(keyed.size(), 1 + 4 + count * 20 + 4);
        EXPECT_EQ(readLe32(keyed, 1), count);
        expectNothingThenPing();
    }
}

TEST_F(SimRecordCommandsTest, InjectedCountsAboveTheLimitOrNegative) {
    // The fault changes the announced count and nothing else, so a reader that trusts it would
    // wait for entries that do not come. -1 goes out as 0xFFFFFFFF. It is injected in each round
    // because one listing uses it up.
    for (const std::int32_t count : {5001, -1}) {
        SCOPED_TRACE(count);
        sim.injectFault(sim::Command::ListRecords, sim::Fault::badLength(count));
        EXPECT_THAT(exchange({0x15}, 1), ElementsAre(0x16));
        // The announced count, then the two true entries and their checksum.
        const Bytes reply = exchange(cat({{0x17}, summed(kMemoHandle)}), 1 + 4 + 32 + 2);
        ASSERT_EQ(reply.size(), 39u);
        EXPECT_EQ(readLe32(reply, 1), static_cast<std::uint32_t>(count));
        expectNothingThenPing();
    }
}

TEST_F(SimRecordCommandsTest, ListingOfAnUnknownHandleOrMalformedRequestIsRefused) {
    EXPECT_THAT(exchange({0x15}, 1), ElementsAre(0x16));
    // The checksum is right here and the handle is the problem, so the error count checked below
    // stays at 1, from the archived request alone.
    EXPECT_THAT(exchange(cat({{0x17}, summed(le32(0x0BAD))}), 1), ElementsAre(0x08));
    EXPECT_THAT(exchange({0x51}, 1), ElementsAre(0x52));
    EXPECT_THAT(exchange(cat({{0x53}, kMemoHandle, {0x00, 0x00}}), 1), ElementsAre(0x08));
    EXPECT_EQ(sim.checksumErrors(), 1);
    // A wrong sub-command: the byte starts the next request instead (0x3A, a ping).
    EXPECT_THAT(exchange({0x15}, 1), ElementsAre(0x16));
    // The failed listing does not swallow 0x3A: the same byte is served as a ping. The listing is
    // the third log line and the ping the fourth.
    EXPECT_THAT(exchange({0x3A}, 1), ElementsAre(0x3B));
    EXPECT_THAT(logLine(3), HasSubstr("malformed request: sub-command 0x3A where 0x17 belongs"));
}

// --- reads ------------------------------------------------------------------

struct BlockCase {
    std::uint32_t fieldLength; // one field; prefix of two bytes
    // Expected sizes in order of sending. They add up to 16 header bytes, 2 prefix bytes and
    // fieldLength.
    std::vector<std::size_t> blocks;
};

TEST_F(SimRecordCommandsTest, ReadSendsHeaderAndBodyInAcknowledgedBlocks) {
    const BlockCase cases[] = {
        {2030, {2048}},       // 16 + 2 + 2030: exactly one block
        {2031, {2048, 1}},    // one byte more: a second block of 1
        {4078, {2048, 2048}}, // exactly two blocks
    };
    // Raised before each use, so the cases get 0x101, 0x102 and 0x103, clear of the ids the
    // fixture has stored.
    std::uint32_t id = 0x100;
    std::size_t commands = 0;
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.fieldLength);
        Bytes field(c.fieldLength);
        for (std::size_t i = 0; i < field.size(); ++i) {
            // As 7 is odd, the pattern repeats only after 256 bytes, so a lost, doubled or shifted
            // byte shows up in the comparison.
            field[i] = static_cast<std::uint8_t>(i * 7);
        }
        ASSERT_TRUE(sim.addRecord("Memo Database", makeRecord(++id, {field})));
        const std::uint32_t total = 16 + 2 + c.fieldLength;

        EXPECT_THAT(exchange({0x1B}, 1), ElementsAre(0x1C));
        // The announced length counts the record header as well as the body: 2048 for the first
        // case, not 2032.
        EXPECT_EQ(exchange(readRequest(id), 5), cat({{0x1E}, le32(total)}));
        peer->send({0x3F});
        Bytes received;
        // The PC acknowledges every block, the last one included; the handheld counts the read as
        // finished only when that 0x05 has come.
        for (const std::size_t size : c.blocks) {
            const Bytes block = peer->read(size);
            ASSERT_EQ(block.size(), size);
            received = cat({received, block});
            peer->send({0x05});
        }
        EXPECT_EQ(received, cat({headerOf(2 + c.fieldLength, id, 0x36DF0800, 1, 0, 0),
                                 prefixOf(c.fieldLength), field}));
        expectNothingThenPing();
        commands += 2;
        EXPECT_THAT(logLine(commands - 1),
                    HasSubstr("-> 0x1E " + std::to_string(total) + " bytes sent in " +
                              std::to_string(c.blocks.size()) +
                              (c.blocks.size() == 1 ? " block" : " blocks")));
    }
}

// Once the handheld has served what the PC sent, its log holds every
// exchange the PC's bytes finished, however soon the look comes after the
// PC's last write: a read whose last step is the PC's acknowledgement, and a
// request written whole whose answer the PC has not read yet. Many rounds:
// the kernel hands bytes from one end of the line to the other at a moment
// of its own.
TEST_F(SimRecordCommandsTest, TheLogHoldsWhatThePcFinishedOnceItIsServed) {
    for (std::size_t round = 1; round <= 200; ++round) {
        SCOPED_TRACE(round);
        // These checks stop the test at once, because the log sizes below are exact and a step
        // that failed would upset every later round.
        ASSERT_THAT(exchange({0x1B}, 1), ElementsAre(0x1C));
        const Bytes length = exchange(readRequest(0x10), 5);
        ASSERT_EQ(length.size(), 5u);
        ASSERT_EQ(length[0], 0x1E);
        ASSERT_EQ(exchange({0x3F}, readLe32(length, 1)).size(), readLe32(length, 1));
        peer->send({0x05});
        // The last 0x05 brings no answer, so nothing on the line tells the PC when the handheld
        // has taken it; the test has to wait on the simulator instead.
        ASSERT_TRUE(sim.waitUntilServed(10s));
        std::vector<sim::CommandLogEntry> log = sim.commandLog();
        // Two commands per round, of which this round's ping has not been sent: 1 in the first
        // round, 3 in the second.
        ASSERT_EQ(log.size(), 2 * round - 1);
        EXPECT_EQ(log.back().name, "ReadRecord");

        peer->send({0x3A});
        // The answer to the ping is still unread at this point, which is what the second half is
        // about: the entry has to be there before the PC looks at the answer.
        ASSERT_TRUE(sim.waitUntilIdle(10s));
        log = sim.commandLog();
        ASSERT_EQ(log.size(), 2 * round);
        EXPECT_EQ(log.back().name, "Ping");
        // Takes the ping's answer off the line, or it would stand in front of the next round's
        // 0x1C.
        ASSERT_THAT(peer->read(1), ElementsAre(0x3B));
    }
}

TEST_F(SimRecordCommandsTest, ReadOfAMissingRecordOrBadRequest) {
    EXPECT_THAT(exchange({0x1B}, 1), ElementsAre(0x1C));
    EXPECT_THAT(exchange(readRequest(0x999), 1), ElementsAre(0x1D));
    EXPECT_THAT(exchange({0x1B}, 1), ElementsAre(0x1C));
    // A bad checksum in a read is answered with 0x1D, the same byte as for a missing record,
    // unlike the 0x08 of open and the listings. The error count tells the two apart.
    EXPECT_THAT(exchange(cat({{0x3E}, kMemoHandle, le32(0x10), {0x00, 0x00}}), 1),
                ElementsAre(0x1D));
    EXPECT_EQ(sim.checksumErrors(), 1);
    expectNothingThenPing();
    EXPECT_EQ(logLine(1), "ReadRecord(0x44332211, 0x00000999) -> 0x1D no such record");
}

// A fault aimed at one record waits for a request that names it; the reads
// of other records on the way neither take it nor are touched by it.
TEST_F(SimRecordCommandsTest, AFaultForOneRecordWaitsForThatRecord) {
    sim.injectFault(sim::Command::ReadRecord, sim::Fault::refuse(0x08).forRecord(0x11));
    EXPECT_THAT(exchange({0x1B}, 1), ElementsAre(0x1C));
    const Bytes first = exchange(readRequest(0x10), 5);
    ASSERT_EQ(first.size(), 5u);
    EXPECT_EQ(first[0], 0x1E);
    peer->send({0x08}); // declined: the fault is still armed
    EXPECT_THAT(exchange({0x1B}, 1), ElementsAre(0x1C));
    EXPECT_THAT(exchange(readRequest(0x11), 1), ElementsAre(0x08));
    // Taken once: the same record reads again.
    EXPECT_THAT(exchange({0x1B}, 1), ElementsAre(0x1C));
    // The checked access makes an empty answer fail the test instead of reading past the end.
    EXPECT_EQ(exchange(readRequest(0x11), 5).at(0), 0x1E);
    peer->send({0x08});
    expectNothingThenPing();
    // The raw log counts from 0 while logLine counts from 1, so this is the second read, the one
    // that named 0x11.
    EXPECT_THAT(sim.commandLog().at(1).line(), HasSubstr("refused 0x08 (fault)"));
}

TEST_F(SimRecordCommandsTest, DroppedBlockIsSentAgainAfter0x1D) {
    // 16 + 2 + 4078 = 4096 bytes, two full blocks numbered 0 and 1.
    ASSERT_TRUE(sim.addRecord("Memo Database", makeRecord(0x200, {Bytes(4078, 0x5A)})));
    // Dropped once: the PC asks again and gets it. Dropped twice: the PC's
    // second wait fails too and it sends 8.
    for (const int times : {1, 2}) {
        SCOPED_TRACE(times);
        // Without this the byte count and the log line numbers at the end of the round would
        // include the round before.
        sim.clearTranscript();
        sim.injectFault(sim::Command::ReadRecord, sim::Fault::dropBlock(1, times));
        EXPECT_THAT(exchange({0x1B}, 1), ElementsAre(0x1C));
        EXPECT_EQ(exchange(readRequest(0x200), 5), cat({{0x1E}, le32(4096)}));
        EXPECT_EQ(exchange({0x3F}, 2048).size(), 2048u);
        peer->send({0x05});
        if (times == 1) {
            // Nothing of block 1 came; ask for it again.
            EXPECT_EQ(exchange({0x1D}, 2048), Bytes(2048, 0x5A));
            peer->send({0x05});
            expectNothingThenPing();
            EXPECT_THAT(logLine(1),
                        HasSubstr("block 1 dropped (fault) block 1 asked again sent in 2 "
                                  "blocks, 1 sent again"));
        } else {
            // The second sending is dropped too, so there is nothing to wait for between the
            // repeat request and the 8 that gives up; both can go in one write.
            peer->send({0x1D, 0x08});
            expectNothingThenPing();
            EXPECT_THAT(logLine(1), HasSubstr("block 1 dropped (fault) block 1 asked again "
                                              "block 1 dropped (fault) stopped by the PC "
                                              "after block 1"));
        }
        // Each block went exactly once more than it was dropped.
        EXPECT_EQ(sim.bytesToPc().size(), 1 + 5 + 2048 + (times == 1 ? 2048 : 0) + 1);
        // The ping is logged after its answer: let it land before the log is cleared.
        ASSERT_TRUE(sim.waitForCommands(2, 5s));
    }
}

TEST_F(SimRecordCommandsTest, StopDuringATransfer) {
    ASSERT_TRUE(sim.addRecord("Memo Database", makeRecord(0x200, {Bytes(4078, 0x5A)})));
    EXPECT_THAT(exchange({0x1B}, 1), ElementsAre(0x1C));
    EXPECT_EQ(exchange(readRequest(0x200), 5), cat({{0x1E}, le32(4096)}));
    EXPECT_EQ(exchange({0x3F}, 2048).size(), 2048u);
    // 0x08 in place of the 0x05 ends the read. The ping check after it shows that block 1 is not
    // sent.
    peer->send({0x08});
    expectNothingThenPing();
    EXPECT_THAT(logLine(1), HasSubstr("stopped by the PC after block 0"));
}

TEST_F(SimRecordCommandsTest, TransferIsGivenUpWhenThePcFallsSilent) {
    // Kept short because the test has to sit out the whole wait.
    sim.setTransferTimeout(100ms);
    ASSERT_TRUE(sim.addRecord("Memo Database", makeRecord(0x200, {Bytes(4078, 0x5A)})));
    EXPECT_THAT(exchange({0x1B}, 1), ElementsAre(0x1C));
    EXPECT_EQ(exchange(readRequest(0x200), 5), cat({{0x1E}, le32(4096)}));
    EXPECT_EQ(exchange({0x3F}, 2048).size(), 2048u);
    // The entry appears only after the 100 ms have run out, so it is looked up before the ping. A
    // ping sent earlier would itself be an answer from the PC and end the silence.
    EXPECT_EQ(logLine(1), "ReadRecord(0x44332211, 0x00000200) -> 0x1E 4096 bytes no answer from "
                          "the PC after block 0, transfer given up");
    expectNothingThenPing();
}

TEST_F(SimRecordCommandsTest, AnnouncedLengthFaults) {
    // The record is 16 + 4 bytes long.
    const struct {
        std::int32_t announced;
        std::uint8_t pcAnswer;
        // Zero where the PC declines. Where it accepts 10, the handheld sends just the first 10
        // bytes of the true record, which do not even complete its 16-byte header.
        std::size_t bytesAfter; // data the handheld then sends
        const char* logPart;
    } cases[] = {
        {-1, 0x1D, 0, "declined by the PC with 0x1D"},
        {10, 0x1D, 0, "declined by the PC with 0x1D"},
        {10, 0x3F, 10, "sent in 1 block"},
    };
    std::size_t commands = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.announced);
        sim.injectFault(sim::Command::ReadRecord, sim::Fault::badLength(c.announced));
        EXPECT_THAT(exchange({0x1B}, 1), ElementsAre(0x1C));
        EXPECT_EQ(exchange(readRequest(0x10), 5),
                  cat({{0x1E}, le32(static_cast<std::uint32_t>(c.announced))}));
        peer->send({c.pcAnswer});
        if (c.bytesAfter > 0) {
            const Bytes header = headerOf(4, 0x10, 0x36DF0800, 1, 2, 0x10);
            EXPECT_EQ(peer->read(c.bytesAfter), Bytes(header.begin(), header.begin() + 10));
            // The shortened data still counts as a block and needs its acknowledgement.
            peer->send({0x05});
        }
        expectNothingThenPing();
        commands += 2;
        EXPECT_THAT(logLine(commands - 1), HasSubstr(c.logPart));
    }
}

TEST_F(SimRecordCommandsTest, FieldReadGivesTheFieldWhereThePcReadsIt) {
    ASSERT_TRUE(
        sim.addRecord("Memo Database",
                      makeRecord(0x300, {Bytes{'a', 0x00}, Bytes{'n', 'o', 't', 'e', 's', 0x00}})));
    // Field 7 does not exist in this two-field record. It is answered with 0x9D and an empty
    // value, not refused, so a reader cannot tell it from an empty field.
    const struct {
        std::uint16_t field;
        Bytes value;
    } cases[] = {{1, {'n', 'o', 't', 'e', 's', 0x00}}, {0, {'a', 0x00}}, {7, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_THAT(exchange({0x9B}, 1), ElementsAre(0x9C));
        // The field index travels between the checksummed bytes and their sum.
        const Bytes covered = cat({kMemoHandle, le32(0x300)});
        const Bytes head = exchange(cat({covered, le16(c.field), sumOf(covered)}), 5);
        ASSERT_EQ(head.size(), 5u);
        EXPECT_EQ(head[0], 0x9D);
        // For the six bytes of "notes" and its zero the length is 12: the value fills bytes 4 to
        // 9, and the reply is 16 bytes with its length word. For the empty value the length is 6
        // and the range checked below starts and ends at byte 4.
        const std::uint32_t length = readLe32(head, 1);
        const Bytes reply = cat({Bytes(head.begin() + 1, head.end()), peer->read(length)});
        ASSERT_EQ(reply.size(), length + 4);
        // Bytes 4 up to and including length - 3.
        EXPECT_EQ(Bytes(reply.begin() + 4, reply.begin() + length - 2), c.value);
    }
    // No such record; a checksum that wrongly covers the index.
    const Bytes missing = cat({kMemoHandle, le32(0x999)});
    EXPECT_THAT(exchange({0x9B}, 1), ElementsAre(0x9C));
    EXPECT_THAT(exchange(cat({missing, le16(0), sumOf(missing)}), 1), ElementsAre(0x1D));
    const Bytes withIndex = cat({kMemoHandle, le32(0x300), le16(1)});
    EXPECT_THAT(exchange({0x9B}, 1), ElementsAre(0x9C));
    // Summing the index as well gives a checksum the handheld does not accept. This is the one
    // error counted; the missing record before it had a correct one.
    EXPECT_THAT(exchange(summed(withIndex), 1), ElementsAre(0x1D));
    EXPECT_EQ(sim.checksumErrors(), 1);
    expectNothingThenPing();
    EXPECT_EQ(logLine(4), "ReadField(0x44332211, 0x00000999, field 0) -> 0x1D no such record");
}

// --- delete and the id commands -------------------------------------------------

TEST_F(SimRecordCommandsTest, DeleteResultTable) {
    // The cases share one database and run in order. All those before "deleted" have to leave
    // record 0x10 in place, and the last one needs it gone to get 0x1D. Success repeats the
    // acknowledge byte 0x23, so the second reply has to be judged by its place in the exchange.
    const struct {
        const char* what;
        bool writePhase;
        Bytes handle;
        std::uint32_t id;
        bool goodSum;
        // A refusal with no point named strikes at the final answer, after the usual acknowledge,
        // and the record then stays even if the answer is 0x1D.
        std::optional<sim::Fault> fault;
        std::uint8_t reply;
        bool stillThere;
    } cases[] = {
        {"outside the write phase", false, kMemoHandle, 0x10, true, {}, 0x08, true},
        {"bad checksum", true, kMemoHandle, 0x10, false, {}, 0x08, true},
        {"unknown handle", true, le32(0x0BAD), 0x10, true, {}, 0x08, true},
        {"injected refusal", true, kMemoHandle, 0x10, true, sim::Fault::refuse(0x08), 0x08, true},
        {"injected no-such-record", true, kMemoHandle, 0x10, true, sim::Fault::refuse(0x1D), 0x1D,
         true},
        {"deleted", true, kMemoHandle, 0x10, true, {}, 0x23, false},
        {"no such record", true, kMemoHandle, 0x10, true, {}, 0x1D, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.writePhase) {
            toWritePhase();
        } else {
            toReadPhase();
        }
        if (c.fault) {
            sim.injectFault(sim::Command::DeleteRecord, *c.fault);
        }
        Bytes request = summed(cat({c.handle, le32(c.id)}));
        if (!c.goodSum) {
            request.back() ^= 0xFF;
        }
        EXPECT_THAT(exchange({0x22}, 1), ElementsAre(0x23));
        EXPECT_THAT(exchange(request, 1), ElementsAre(c.reply));
        expectNothingThenPing();
        // Looks in the memo database in every case, also where the request named another handle,
        // to show that nothing else was deleted.
        EXPECT_EQ(sim.database("Memo Database")->find(c.id) != nullptr, c.stillThere);
    }
}

TEST_F(SimRecordCommandsTest, NextRecordIdIsKeptInTheWritePhaseOnly) {
    const Bytes request = summed(cat({kMemoHandle, le32(2001)}));
    toReadPhase();
    EXPECT_THAT(exchange({0xB2}, 1), ElementsAre(0xB3));
    EXPECT_THAT(exchange(request, 1), ElementsAre(0x1D));
    // The refused request has changed nothing: 1001 is still the next id, whatever ids the four
    // stored records have.
    EXPECT_EQ(sim.database("Memo Database")->nextRecordId(), 1001u);

    toWritePhase();
    EXPECT_THAT(exchange({0xB2}, 1), ElementsAre(0xB3));
    EXPECT_THAT(exchange(request, 1), ElementsAre(0x1E));
    EXPECT_EQ(sim.database("Memo Database")->nextId, 2001u);
    EXPECT_THAT(exchange({0xB2}, 1), ElementsAre(0xB3));
    EXPECT_THAT(exchange(summed(cat({le32(0x0BAD), le32(7)})), 1), ElementsAre(0x1D));
    // The request with the unknown handle carried 7; the value still being 2001 shows that it did
    // not land in the memo database.
    EXPECT_EQ(sim.database("Memo Database")->nextId, 2001u);
}

TEST_F(SimRecordCommandsTest, IdRangeKeepsTheLinkAliveThenAnswers) {
    toWritePhase();
    const Bytes request = summed(cat({kMemoHandle, le32(1), le32(0x40000000)}));
    // By default one keep-alive; injected, as many as asked, spaced out.
    EXPECT_THAT(exchange({0xB4}, 1), ElementsAre(0xB5));
    // 0x3F comes from the handheld here, as a sign of life before the result, while in a read the
    // PC sends it to start the data.
    EXPECT_THAT(exchange(request, 2), ElementsAre(0x3F, 0x1E));
    ASSERT_TRUE(sim.database("Memo Database")->idRange.has_value());
    EXPECT_EQ(*sim.database("Memo Database")->idRange, (sim::SimIdRange{1, 0x40000000}));

    // Six keep-alives and the result make the seven bytes read below. The pause lies between them,
    // so the whole answer takes longer than an ordinary one.
    sim.injectFault(sim::Command::SetIdRange, sim::Fault::keepAlive(6, 20ms));
    EXPECT_THAT(exchange({0xB4}, 1), ElementsAre(0xB5));
    EXPECT_THAT(exchange(summed(cat({kMemoHandle, le32(1001), le32(5)})), 7),
                ElementsAre(0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x1E));
    EXPECT_EQ(sim.database("Memo Database")->idRange->firstId, 1001u);

    // The keep-alives come, the answer never does.
    sim.injectFault(sim::Command::SetIdRange, sim::Fault::silence(sim::FaultPoint::Result));
    EXPECT_THAT(exchange({0xB4}, 1), ElementsAre(0xB5));
    EXPECT_THAT(exchange(request, 1), ElementsAre(0x3F));
    expectNothingThenPing();
    EXPECT_THAT(logLine(4), HasSubstr("silence (fault)"));
}

// --- faults common to every command ---------------------------------------------

TEST_F(SimRecordCommandsTest, EveryRecordCommandCanBeSilencedOrRefusedAtItsAcknowledge) {
    const struct {
        std::uint8_t opcode;
        sim::Command command;
        // Not derivable from the opcode: the large write answers 0x26 like the plain one, and the
        // install answers 0xA1.
        std::uint8_t ack;
    } commands[] = {
        {0x11, sim::Command::OpenDatabase, 0x12},
        {0x15, sim::Command::ListRecords, 0x16},
        {0xB0, sim::Command::ListRecordsWithKey, 0xB1},
        {0x51, sim::Command::ListArchived, 0x52},
        {0x1B, sim::Command::ReadRecord, 0x1C},
        {0x9B, sim::Command::ReadField, 0x9C},
        {0x22, sim::Command::DeleteRecord, 0x23},
        {0x25, sim::Command::WriteRecord, 0x26},
        {0xAA, sim::Command::WriteCategory, 0xAB},
        {0xAC, sim::Command::WriteLargeRecord, 0x26},
        {0xB2, sim::Command::SetNextRecordId, 0xB3},
        {0xB4, sim::Command::SetIdRange, 0xB5},
        {0x2D, sim::Command::CreateDatabase, 0x2E},
        {0xC2, sim::Command::AddDatabaseRecords, 0xC3},
        {0x31, sim::Command::InstallApplication, 0xA1},
    };
    // A short request time-out: after a silent or refused acknowledge the
    // handheld expects nothing more, and the ping must be answered at once.
    sim.setRequestTimeout(200ms);
    std::size_t count = 0;
    for (const auto& c : commands) {
        SCOPED_TRACE(std::string(sim::commandName(c.command)));
        // With no point named, silence takes effect at the acknowledge, whereas a refusal needs
        // the point spelled out to strike there.
        sim.injectFault(c.command, sim::Fault::silence());
        peer->send({c.opcode});
        expectNothingThenPing();
        EXPECT_EQ(logLine(count + 1),
                  std::string(sim::commandName(c.command)) + " -> silence (fault)");
        sim.injectFault(c.command, sim::Fault::refuse(0x08, sim::FaultPoint::Acknowledge));
        EXPECT_THAT(exchange({c.opcode}, 1), ElementsAre(0x08));
        expectNothingThenPing();
        count += 4;
        EXPECT_THAT(logLine(count - 1), HasSubstr("refused 0x08 (fault)"));
        // Unfaulted, the acknowledge is the table's; the request then lapses.
        EXPECT_THAT(exchange({c.opcode}, 1), ElementsAre(c.ack));
        // This line exists only after the request time-out, so looking for it also keeps the next
        // opcode from reaching the handheld while a request is still open.
        EXPECT_THAT(logLine(++count), HasSubstr("incomplete request"));
    }
}

// The mailbox's folder counter record is read by its id only; the same id in
// another database lists like any special record.
TEST(SimListings, TheMailboxFolderCounterRecordIsInNoListing) {
    const Bytes counter = {0x00, 0x00, 0x00, 0x01};
    for (const char* name : {"Email Message Database", "ExpenseDatabase"}) {
        SCOPED_TRACE(name);
        sim::SimDatabase db;
        db.name = name;
        db.records = {makeRecord(0x80001001, {counter, counter, counter, counter}),
                      makeRecord(0xA0, {Bytes{0x00}})};
        const bool mailbox = db.name == sim::kMailboxDatabase;
        std::vector<std::uint32_t> listed;
        for (const sim::SimRecord* r : db.plainListing())
            listed.push_back(r->id);
        // Outside the mailbox the listing keeps the stored order, with the special record first.
        const std::vector<std::uint32_t> expected =
            mailbox ? std::vector<std::uint32_t>{0xA0}
                    : std::vector<std::uint32_t>{0x80001001, 0xA0};
        EXPECT_EQ(listed, expected);
        EXPECT_TRUE(db.archivedListing().empty());
        // Being left out of a listing does not hide the record from a lookup by id.
        EXPECT_NE(db.find(0x80001001), nullptr);
    }
}

} // namespace
} // namespace simtest
