// The simulated handheld's writes, database creation, record adds and
// application installs, driven step by step by a peer that plays the PC.

#include "SimLinkFixture.h"

#include <optional>

using testing::ElementsAre;
using testing::HasSubstr;

namespace simtest {
namespace {

// Plays the PC in the handheld's multi-step uploads (record writes, database creation, record
// adds, installs) and compares the sequence of answer bytes. The helpers collect the answers, and
// the write and install helpers stop where the PC would, so an expected array reads as a trace and
// a short one marks an early refusal. Write and create tests start in the write phase with an
// empty memo database, install tests in the install phase. The tables set memory, phase and faults
// before each case, because the simulator carries its state from one to the next.
constexpr std::uint32_t kMemo = 0x44332211;
const Bytes kMemoHandle = {0x11, 0x22, 0x33, 0x44};
constexpr std::uint32_t kDate = 0x3A4370A4; // 3 March 2001 14:05:08

// One write, complete by default, so that a case names its fields and the one thing it bends. The
// spoil switches alter a checksum after it has been computed over the true bytes; the data itself
// stays right, and the refusal can only come from the sum.
struct WriteRequest {
    std::uint8_t opcode = 0x25;
    Bytes handle = kMemoHandle;
    // The top bit is clear, which makes it an ordinary record id; a category write needs an id
    // such as 0x80000003.
    std::uint32_t id = 0x7FFFFFF0;
    std::vector<Bytes> fields;
    std::optional<Bytes> header; // default: the PC's header for the fields
    bool spoilLengthsSum = false;
    bool spoilHeaderSum = false;
    bool spoilBodySum = false;
    std::optional<Bytes> body; // default: the fields' encoding
};

class SimWriteCommandsTest : public SimLinkFixture {
protected:
    void SetUp() override {
        SimLinkFixture::SetUp();
        sim::SimDatabase memo;
        memo.name = "Memo Database";
        memo.handle = kMemo;
        sim.addDatabase(memo);
        toWritePhase();
    }

    // The header can announce more than is sent: for a 10-byte body it says 12, (10 + 3) / 4 x 4,
    // while a 12-byte body stays at 12. Category 3 and flag 0x10 are fixed here and looked for in
    // the stored record later.
    static Bytes pcHeader(const WriteRequest& w) {
        const Bytes body = bodyOf(w.fields);
        // The PC rounds the header's body length up to a multiple of 4.
        const auto rounded = static_cast<std::uint32_t>((body.size() + 3) / 4 * 4);
        return headerOf(rounded, w.id, kDate, static_cast<std::uint16_t>(w.fields.size()), 3, 0x10);
    }

    // Plays the PC's side of a write and returns every byte the handheld
    // answered, in order. Stops where the PC would.
    Bytes write(const WriteRequest& w) {
        // The large form alone gets an answer after each full block; the other two opcodes stream
        // the body up to its checksum.
        const bool large = w.opcode == 0xAC;
        Bytes replies = exchange({w.opcode}, 1);
        // Only a missing acknowledge stops here. Its value is left to the caller to compare, as it
        // differs between the opcodes.
        if (replies.size() != 1) {
            return replies;
        }
        const Bytes first =
            cat({w.handle, le32(w.id), le16(static_cast<std::uint16_t>(w.fields.size()))});
        // The leading 0x41 is not part of `first` and so stays out of the checksum. The answer is
        // recorded but does not steer anything, and the write goes on even after a refusal at this
        // point.
        replies = cat({replies, exchange(cat({{0x41}, first}), 1)});
        Bytes lengths;
        for (const Bytes& f : w.fields) {
            lengths = cat({lengths, le32(static_cast<std::uint32_t>(f.size()))});
        }
        // One checksum for two messages: it covers the handle, id and field count already sent as
        // well as the lengths that go with it.
        Bytes sum = sumOf(cat({first, lengths}));
        if (w.spoilLengthsSum) {
            sum[0] ^= 0x01;
        }
        const Bytes verdict = exchange(cat({lengths, sum}), 1);
        replies = cat({replies, verdict});
        // The verdict on handle, phase, id and memory arrives here, before any header or body is
        // sent. It is 0x26 for the category write too, although that one is acknowledged with
        // 0xAB. An empty answer ends the write as well.
        if (verdict != Bytes{0x26}) {
            return replies;
        }
        // A header given by the case is sent with a correct checksum, so a mismatch in its content
        // is tested apart from a broken sum.
        const Bytes header = w.header.value_or(pcHeader(w));
        sum = sumOf(header);
        if (w.spoilHeaderSum) {
            sum[1] ^= 0xFF;
        }
        const Bytes go = exchange(cat({{0x29}, header, sum}), 1);
        replies = cat({replies, go});
        if (go != Bytes{0x3F}) {
            return replies;
        }
        const Bytes body = w.body.value_or(bodyOf(w.fields));
        Bytes sent;
        for (std::size_t at = 0; at < body.size(); at += 2048) {
            const std::size_t n = std::min<std::size_t>(2048, body.size() - at);
            const Bytes block(body.begin() + static_cast<std::ptrdiff_t>(at),
                              body.begin() + static_cast<std::ptrdiff_t>(at + n));
            peer->send(block);
            // Keeps what has really gone out, since the closing checksum covers that and not the
            // whole body.
            sent = cat({sent, block});
            // A last block shorter than 2048 gets no answer of its own. A 4000-byte body goes as
            // 2048 and 1952 and is answered once before the checksum; one of exactly 2048 is also
            // answered once.
            if (large && n == 2048) {
                const Bytes answer = peer->read(1);
                replies = cat({replies, answer});
                if (answer != Bytes{0x05}) {
                    // Leaves the loop and not the function: after a refused block the PC still
                    // sends the checksum of what went out and reads a final answer. That is why a
                    // stopped large write ends in two 0x08.
                    break;
                }
            }
        }
        sum = sumOf(sent);
        if (w.spoilBodySum) {
            sum[0] ^= 0x01;
        }
        return cat({replies, exchange(sum, 1)});
    }

    // `total` is the record header plus the unpadded body, and the handheld has to announce
    // exactly that. Each block of up to 2048 bytes is acknowledged, the last one too, so the line
    // is free for the next command when this returns.
    Bytes readBack(std::uint32_t id, std::size_t total) {
        EXPECT_EQ(exchange({0x1B}, 1), Bytes{0x1C});
        EXPECT_EQ(exchange(cat({{0x3E}, summed(cat({kMemoHandle, le32(id)}))}), 5),
                  cat({{0x1E}, le32(static_cast<std::uint32_t>(total))}));
        peer->send({0x3F});
        Bytes data;
        for (std::size_t at = 0; at < total; at += 2048) {
            data = cat({data, peer->read(std::min<std::size_t>(2048, total - at))});
            peer->send({0x05});
        }
        return data;
    }
};

TEST_F(SimWriteCommandsTest, WriteThenReadBackGivesTheSameHeaderAndBody) {
    for (const std::uint8_t opcode : {0x25, 0xAC}) {
        SCOPED_TRACE(opcode);
        WriteRequest w;
        w.opcode = opcode;
        // Gives each pass an id of its own, 0x7FFFFFCB for 0x25, so the second write does not
        // replace the first.
        w.id = 0x7FFFFFF0 - opcode;
        // A 10-byte body: its header says 12, the body travels unpadded.
        w.fields = {Bytes{'o', 'n', 'e', 0x00}, Bytes{'t', 'w', 'o', 0x00}};
        const std::uint8_t ack = 0x26;
        // The five answers belong to the opcode, the handle with id and count, the lengths, the
        // header and the body. The last two are both 0x3F and differ only in place.
        EXPECT_THAT(write(w), ElementsAre(ack, 0x05, 0x26, 0x3F, 0x3F));
        const Bytes header = pcHeader(w);
        EXPECT_EQ(header[0], 12);
        // 26 bytes come back under a header that still says 12: the header is kept as the PC sent
        // it, and the transfer length is taken from the real body.
        EXPECT_EQ(readBack(w.id, 16 + 10), cat({header, bodyOf(w.fields)}));
        expectNothingThenPing();
    }
    EXPECT_EQ(sim.checksumErrors(), 0);
    const auto memo = sim.database("Memo Database");
    // Looks at the record of the first pass, the plain write.
    const auto* record = memo->find(0x7FFFFFF0 - 0x25);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->category, 3);
    EXPECT_EQ(record->flags, sim::kFlagSecret);
    EXPECT_EQ(record->fields.size(), 2u);
}

TEST_F(SimWriteCommandsTest, A200ByteFieldTravelsAsA202ByteBody) {
    WriteRequest w;
    w.fields = {Bytes(200, 'x')};
    EXPECT_THAT(write(w), ElementsAre(0x26, 0x05, 0x26, 0x3F, 0x3F));
    EXPECT_THAT(logLine(2), HasSubstr("written, 202-byte body"));
    // Has to be taken before anything else is sent, since the positions below count back from the
    // end: 2 prefix bytes, 200 of the field and 2 of checksum make 204.
    const Bytes fromPc = sim.bytesFromPc();
    // The body: prefix 0x90 0x03 and the 200 bytes, right before its checksum.
    EXPECT_EQ(Bytes(fromPc.end() - 204, fromPc.end() - 200), (Bytes{0x90, 0x03, 'x', 'x'}));
}

TEST_F(SimWriteCommandsTest, LargeWriteAnswersEachFullBlock) {
    const struct {
        std::uint32_t fieldLength; // plus a two-byte prefix
        // The number of 0x05 after the first 0x3F is the number of full blocks.
        Bytes replies;
    } cases[] = {
        {4094, {0x26, 0x05, 0x26, 0x3F, 0x05, 0x05, 0x3F}}, // 4096 bytes: two full blocks
        {3998, {0x26, 0x05, 0x26, 0x3F, 0x05, 0x3F}},       // 4000 bytes: one
        {2046, {0x26, 0x05, 0x26, 0x3F, 0x05, 0x3F}},       // 2048 bytes: one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fieldLength);
        WriteRequest w;
        w.opcode = 0xAC;
        w.fields = {Bytes(c.fieldLength, 0x3F)}; // payload bytes look like answers
        EXPECT_EQ(write(w), c.replies);
        expectNothingThenPing();
        // All three cases write the same id, so the length found also shows that a later write
        // replaces the earlier record.
        EXPECT_EQ(sim.database("Memo Database")->find(w.id)->fields[0].size(), c.fieldLength);
    }
}

TEST_F(SimWriteCommandsTest, WriteResultTable) {
    struct Case {
        const char* what;
        WriteRequest request;
        std::optional<sim::Fault> fault;
        // Set for each case, since the phase stays as the case before left it.
        bool writePhase = true;
        // Left empty, it sets no limit on memory.
        std::optional<std::size_t> memory;
        Bytes replies;
        bool stored;
    };
    WriteRequest plain;
    plain.fields = {Bytes{'a', 0x00}};
    WriteRequest otherHandle = plain;
    otherHandle.handle = le32(0x0BAD);
    WriteRequest lengthsSum = plain;
    lengthsSum.spoilLengthsSum = true;
    WriteRequest headerSum = plain;
    headerSum.spoilHeaderSum = true;
    WriteRequest headerId = plain;
    // The id in this header disagrees with the one sent in the first message, and its checksum is
    // right.
    headerId.header = headerOf(4, 0x1234, kDate, 1, 0, 0);
    WriteRequest bodySum = plain;
    bodySum.spoilBodySum = true;
    WriteRequest wrongBody = plain;
    wrongBody.body = Bytes{0x07, 'a', 0x00}; // the prefix says 3, the lengths 2
    WriteRequest categoryPlain = plain;
    // A category write with an ordinary record id, which is refused with 0x08 at the lengths.
    categoryPlain.opcode = 0xAA;
    WriteRequest category = plain;
    category.opcode = 0xAA;
    category.id = 0x80000003;
    WriteRequest largeStopped;
    largeStopped.opcode = 0xAC;
    // With its two-byte prefix the body is 4096 bytes, so there is a block 0 and a block 1 to be
    // refused at.
    largeStopped.fields = {Bytes(4094, 'L')};

    // The two memory cases sit on either side of the edge. The empty database counts 24 bytes, the
    // record 16 of header and 3 of body, one prefix byte and two of field, which makes 43; a
    // capacity of 42 is answered 0x28 and 43 is enough. A fault at the first message shows as 0x28
    // in second place, and the record is stored all the same.
    const Case cases[] = {
        {"written", plain, {}, true, {}, {0x26, 0x05, 0x26, 0x3F, 0x3F}, true},
        {"outside the write phase", plain, {}, false, {}, {0x26, 0x05, 0x08}, false},
        {"unknown handle", otherHandle, {}, true, {}, {0x26, 0x05, 0x1D}, false},
        {"memory full", plain, {}, true, 24 + 16 + 2, {0x26, 0x05, 0x28}, false},
        {"just fits", plain, {}, true, 24 + 16 + 3, {0x26, 0x05, 0x26, 0x3F, 0x3F}, true},
        {"lengths checksum", lengthsSum, {}, true, {}, {0x26, 0x05, 0x08}, false},
        {"header checksum", headerSum, {}, true, {}, {0x26, 0x05, 0x26, 0x08}, false},
        {"header names another id", headerId, {}, true, {}, {0x26, 0x05, 0x26, 0x08}, false},
        {"body checksum", bodySum, {}, true, {}, {0x26, 0x05, 0x26, 0x3F, 0x08}, false},
        {"body against the lengths",
         wrongBody,
         {},
         true,
         {},
         {0x26, 0x05, 0x26, 0x3F, 0x08},
         false},
        {"category write of a record id", categoryPlain, {}, true, {}, {0xAB, 0x05, 0x08}, false},
        {"category write", category, {}, true, {}, {0xAB, 0x05, 0x26, 0x3F, 0x3F}, true},
        {"injected memory full",
         plain,
         sim::Fault::refuse(0x28, sim::FaultPoint::Lengths),
         true,
         {},
         {0x26, 0x05, 0x28},
         false},
        {"injected 0x1D after the lengths",
         plain,
         sim::Fault::refuse(0x1D, sim::FaultPoint::Lengths),
         true,
         {},
         {0x26, 0x05, 0x1D},
         false},
        {"first answer not looked at",
         plain,
         sim::Fault::refuse(0x28, sim::FaultPoint::Prefix),
         true,
         {},
         {0x26, 0x28, 0x26, 0x3F, 0x3F},
         true},
        {"injected refusal after the header",
         plain,
         sim::Fault::refuse(0x08, sim::FaultPoint::Header),
         true,
         {},
         {0x26, 0x05, 0x26, 0x08},
         false},
        {"injected refusal after the body",
         plain,
         sim::Fault::refuse(0x08),
         true,
         {},
         {0x26, 0x05, 0x26, 0x3F, 0x08},
         false},
        {"large write stopped after block 0",
         largeStopped,
         sim::Fault::refuse(0x08, sim::FaultPoint::Block).onBlock(0),
         true,
         {},
         {0x26, 0x05, 0x26, 0x3F, 0x08, 0x08},
         false},
        {"large write stopped after block 1",
         largeStopped,
         sim::Fault::refuse(0x08, sim::FaultPoint::Block).onBlock(1),
         true,
         {},
         {0x26, 0x05, 0x26, 0x3F, 0x05, 0x08, 0x08},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto memo = *sim.database("Memo Database");
        // Empties the database first, or a record stored by an earlier case would make a refused
        // write look stored and would count against the memory limit.
        memo.records.clear();
        sim.addDatabase(memo);
        sim.setMemoryCapacity(c.memory);
        if (c.writePhase) {
            toWritePhase();
        } else {
            toReadPhase();
        }
        if (c.fault) {
            // The opcode in the request decides which command meets the fault, so it is armed for
            // all three. The two not used are removed after the write, before they can hit a later
            // case.
            sim.injectFault(sim::Command::WriteRecord, *c.fault);
            sim.injectFault(sim::Command::WriteCategory, *c.fault);
            sim.injectFault(sim::Command::WriteLargeRecord, *c.fault);
        }
        EXPECT_EQ(write(c.request), c.replies);
        sim.clearFaults();
        expectNothingThenPing();
        EXPECT_EQ(sim.database("Memo Database")->find(c.request.id) != nullptr, c.stored);
    }
}

TEST_F(SimWriteCommandsTest, MemoryFullComesOnceTheBudgetIsSpent) {
    // Room for the database and one 1-field record of 2 body bytes.
    sim.setMemoryCapacity(24 + 18);
    WriteRequest w;
    w.fields = {Bytes{'a'}};
    EXPECT_THAT(write(w), ElementsAre(0x26, 0x05, 0x26, 0x3F, 0x3F));
    // 24 for the database, 16 for the header and 2 for the body. The rewrite that follows fits
    // because the old copy of the record is not counted beside the new one.
    EXPECT_EQ(sim.memoryUsed(), 24u + 18u);
    // Rewriting the same record fits; a second record does not, twice over.
    EXPECT_THAT(write(w), ElementsAre(0x26, 0x05, 0x26, 0x3F, 0x3F));
    w.id -= 1;
    EXPECT_THAT(write(w), ElementsAre(0x26, 0x05, 0x28));
    EXPECT_THAT(write(w), ElementsAre(0x26, 0x05, 0x28));
    expectNothingThenPing();
    EXPECT_THAT(logLine(5), HasSubstr("0x28 memory full"));
}

TEST_F(SimWriteCommandsTest, InfoBlockHandleNamesTheSameDatabase) {
    // Bytes 4-7 of the information block are a second handle for writes.
    sim::SimDatabase notes;
    notes.name = "Notes";
    notes.handle = 0x0C0C0C0C;
    // The second handle differs from the database's own, so a write that finds it can only have
    // gone through the information block.
    notes.info = cat({le32(0), le32(0x0D0D0D0D), Bytes(16, 0)});
    sim.addDatabase(notes);
    WriteRequest w;
    w.handle = le32(0x0D0D0D0D);
    w.fields = {Bytes{'n', 0x00}};
    EXPECT_THAT(write(w), ElementsAre(0x26, 0x05, 0x26, 0x3F, 0x3F));
    EXPECT_NE(sim.database("Notes")->find(w.id), nullptr);
    // Shows that the write did not fall back on the other database.
    EXPECT_EQ(sim.database("Memo Database")->find(w.id), nullptr);
    // A zero handle names nothing, even where an information block holds zeros.
    notes.info = Bytes(24, 0);
    sim.addDatabase(notes);
    w.handle = le32(0);
    EXPECT_THAT(write(w), ElementsAre(0x26, 0x05, 0x1D));
}

// --- create and add ---------------------------------------------------------------

class SimCreateTest : public SimWriteCommandsTest {
protected:
    // Plays the PC's create; returns the handheld's answers.
    Bytes create(const std::string& name, const std::string& text, bool spoilSum = false,
                 int lengthSlip = 0) {
        const Bytes nameBytes(name.begin(), name.end());
        const Bytes textBytes(text.begin(), text.end());
        const Bytes info = {0x34, 0x12};
        // The 6 stands for what follows besides the two texts: two terminating zeros, two bytes of
        // info and two of checksum. "Recipes" with "kavri" gives 7 + 5 + 6 = 18. A slip goes into
        // the number before its own checksum is made, so this message is still accepted and the
        // error shows only at the next one.
        const Bytes length =
            le32(static_cast<std::uint32_t>(name.size() + text.size() + 6 + lengthSlip));
        Bytes replies = exchange({0x2D}, 1);
        replies = cat({replies, exchange(cat({{0x2F}, summed(length)}), 1)});
        // Runs over the length as well as the names and info, but leaves out both terminating
        // zeros that are sent with them.
        Bytes sum = sumOf(cat({length, nameBytes, info, textBytes}));
        if (spoilSum) {
            sum = sumOf(cat({nameBytes, info, textBytes})); // forgot the length bytes
        }
        return cat({replies, exchange(cat({nameBytes, {0x00}, info, textBytes, {0x00}, sum}), 1)});
    }
};

TEST_F(SimCreateTest, CreateResultTable) {
    sim::SimDatabase there;
    there.name = "Taken";
    sim.addDatabase(there);
    const struct {
        const char* what;
        std::string name;
        bool spoilSum;
        int lengthSlip;
        bool writePhase;
        std::optional<std::size_t> memory;
        // The answers before it are the same in all cases, so a refusal shows only here. Success
        // repeats the acknowledge 0x2E.
        std::uint8_t result;
    } cases[] = {
        {"created", "Recipes", false, 0, true, {}, 0x2E},
        {"already there", "Taken", false, 0, true, {}, 0xBD},
        {"not enough space", "Big", false, 0, true, 48, 0xBC},
        {"checksum without the length", "Other", true, 0, true, {}, 0x30},
        {"length one short", "Other", false, -1, true, {}, 0x30},
        {"outside the write phase", "Other", false, 0, false, {}, 0x30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim.setMemoryCapacity(c.memory);
        if (c.writePhase) {
            toWritePhase();
        } else {
            toReadPhase();
        }
        EXPECT_THAT(create(c.name, "kavri", c.spoilSum, c.lengthSlip),
                    ElementsAre(0x2E, 0x05, c.result));
        expectNothingThenPing();
    }
    // The names come back sorted and not in the order they were added, as "Taken" was there before
    // "Recipes". No refused name appears.
    EXPECT_THAT(sim.databaseNames(), ElementsAre("Memo Database", "Recipes", "Taken"));
    const auto recipes = sim.database("Recipes");
    EXPECT_EQ(recipes->text, "kavri");
    // The information block carries the write handle at 4-7 and the info
    // value at 8-9.
    ASSERT_EQ(recipes->info.size(), 24u);
    EXPECT_EQ(readLe32(recipes->info, 4), recipes->handle);
    EXPECT_THAT(Bytes(recipes->info.begin() + 8, recipes->info.begin() + 10),
                ElementsAre(0x34, 0x12));
}

TEST_F(SimCreateTest, AddRecordsNumbersThemAndStoresThePaddedBody) {
    ASSERT_THAT(create("Recipes", ""), ElementsAre(0x2E, 0x05, 0x2E));
    const auto db = *sim.database("Recipes");
    // Records are added under the handle in the information block, which the PC has from opening
    // the database.
    const Bytes writeHandle(db.info.begin() + 4, db.info.begin() + 8);
    // A 10-byte body under a header that says 12; id 0: the handheld numbers it.
    const std::vector<Bytes> fields = {Bytes{'s', 'o', 'u', 'p', 0x00}, Bytes{'x', 'y', 0x00}};
    // The fields encode to 6 + 4 = 10 bytes, and two zeros fill them up to the 12 the header says.
    // Unlike in a plain write, the padding travels here.
    const Bytes body = cat({bodyOf(fields), {0x00, 0x00}});
    ASSERT_EQ(body.size(), 12u);
    for (const std::uint32_t expectedId : {1001u, 1002u}) {
        SCOPED_TRACE(expectedId);
        const Bytes header = headerOf(12, 0, kDate, 2, 1, 0);
        EXPECT_THAT(exchange({0xC2}, 1), ElementsAre(0xC3));
        const Bytes first = cat({writeHandle, header});
        // 17 bytes: the answer and the 16-byte header sent back with the id filled in. The PC
        // learns the new id from this and from nowhere else in the exchange.
        EXPECT_EQ(exchange(cat({{0xC4}, summed(first)}), 17),
                  cat({{0xC3}, headerOf(12, expectedId, kDate, 2, 1, 0)}));
        // The checksum runs on over the body.
        EXPECT_THAT(exchange(cat({body, sumOf(cat({first, body}))}), 1), ElementsAre(0xC3));
        const auto recipes = sim.database("Recipes");
        const auto* record = recipes->find(expectedId);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->fields, fields);
        // The stored body keeps its two padding bytes even though the fields decode without them.
        EXPECT_EQ(record->body(), body);
    }
    expectNothingThenPing();
    EXPECT_EQ(sim.checksumErrors(), 0);
}

TEST_F(SimCreateTest, AddRecordsResultTable) {
    ASSERT_THAT(create("Recipes", ""), ElementsAre(0x2E, 0x05, 0x2E));
    const auto db = *sim.database("Recipes");
    const Bytes handle = le32(db.handle);
    // One prefix byte, two bytes of field and one of padding, matching the 4 in the header.
    const Bytes body = cat({bodyOf({Bytes{'a', 'b'}}), {0x00}});
    const Bytes header = headerOf(4, 0, kDate, 1, 0, 0);
    // The ids show when a number is used up. The bad body was offered 1001 but stored nothing, so
    // the 0xC6 case is offered 1001 again; that one stores its record, and the next case gets
    // 1002.
    const struct {
        const char* what;
        Bytes handle;
        std::optional<sim::Fault> fault;
        // A capacity equal to the size of the empty database leaves no room for a record.
        std::optional<std::size_t> memory;
        bool spoilBody;
        Bytes afterHeader; // the handheld's answer to the header
        // Empty where no final answer comes, either because the header was refused or because the
        // handheld goes on waiting for more body.
        std::optional<std::uint8_t> result;
    } cases[] = {
        {"unknown handle", le32(0x0BAD), {}, {}, false, {0xC5}, {}},
        {"memory full", handle, {}, db.storageSize(), false, {0xC7}, {}},
        {"body checksum",
         handle,
         {},
         {},
         true,
         cat({{0xC3}, headerOf(4, 1001, kDate, 1, 0, 0)}),
         0xC5},
        {"go on with 0xC6",
         handle,
         sim::Fault::refuse(0xC6, sim::FaultPoint::Header),
         {},
         false,
         cat({{0xC6}, headerOf(4, 1001, kDate, 1, 0, 0)}),
         0xC3},
        {"asks for more than the body",
         handle,
         sim::Fault::badLength(64, sim::FaultPoint::Header),
         {},
         false,
         cat({{0xC3}, headerOf(64, 1002, kDate, 1, 0, 0)}),
         {}},
        {"injected refusal after the header",
         handle,
         sim::Fault::refuse(0xC5, sim::FaultPoint::Header),
         {},
         false,
         {0xC5},
         {}},
    };
    // One case leaves the handheld waiting for 58 bytes that do not come, and the test has to sit
    // out this time-out.
    sim.setRequestTimeout(300ms);
    std::size_t logged = 2; // the write phase and the create
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim.setMemoryCapacity(c.memory);
        if (c.fault) {
            sim.injectFault(sim::Command::AddDatabaseRecords, *c.fault);
        }
        const Bytes first = cat({c.handle, header});
        EXPECT_THAT(exchange({0xC2}, 1), ElementsAre(0xC3));
        EXPECT_EQ(exchange(cat({{0xC4}, summed(first)}), c.afterHeader.size()), c.afterHeader);
        if (c.result) {
            Bytes sum = sumOf(cat({first, body}));
            if (c.spoilBody) {
                sum[0] ^= 0x01;
            }
            EXPECT_THAT(exchange(cat({body, sum}), 1), ElementsAre(*c.result));
        } else if (c.afterHeader.size() > 1) {
            // The PC will not send more than the record's body: the handheld
            // waits, gives the request up and stores nothing.
            peer->send(cat({body, sumOf(cat({first, body}))}));
            // The four body bytes and the two of checksum all count as body, hence 6 of 64.
            EXPECT_THAT(logLine(logged + 1), HasSubstr("incomplete request: body (6 of 64 bytes)"));
        }
        expectNothingThenPing();
        logged += 2;
    }
    // Only the 0xC6 case stored a record.
    ASSERT_EQ(sim.database("Recipes")->records.size(), 1u);
    EXPECT_EQ(sim.database("Recipes")->records[0].id, 1001u);
}

// --- installs ---------------------------------------------------------------------

struct Package {
    // Fixed at 20 bytes, the unused end filled with zeros; the constructor copies into it without
    // a length check, so a name has to fit.
    Bytes name = Bytes(20, 0);
    std::uint16_t info = 0x0102;
    Bytes block = Bytes(408, 0xB4);
    Bytes rest = Bytes(10, 0xE5);
    Bytes image;

    // An image needs at least 28 bytes, since `sizes` reads a word at offset 24.
    explicit Package(const std::string& n, std::size_t imageSize = 4096) {
        std::copy(n.begin(), n.end(), name.begin());
        image.resize(imageSize);
        for (std::size_t i = 0; i < imageSize; ++i) {
            image[i] = static_cast<std::uint8_t>(i * 13 + 1);
        }
    }
    // The four image words the sizes step forwards.
    Bytes sizes(bool spoilWords = false) const {
        // The subtraction is unsigned and may wrap. With the pattern from the constructor the
        // words are 0x2C1F1205 and 0x90837669, and the span becomes 0x9B9B9B9C.
        const std::uint32_t span = readLe32(image, 20) - readLe32(image, 8);
        // Five words and the two bytes of info, 22 in all. Spoiling adds one to the word from
        // offset 24 while the image keeps its own, so the two can be compared only after the image
        // has arrived.
        return cat({le32(static_cast<std::uint32_t>(image.size())), le32(readLe32(image, 4)),
                    le32(readLe32(image, 24) + (spoilWords ? 1 : 0)), le32(span),
                    le32(static_cast<std::uint32_t>(rest.size())), le16(info)});
    }
};

class SimInstallTest : public SimLinkFixture {
protected:
    void SetUp() override {
        SimLinkFixture::SetUp();
        toInstallPhase();
    }

    // Plays the PC's install; returns every answer, stopping where the PC would.
    Bytes install(const Package& p, bool spoilWords = false) {
        Bytes replies = exchange({0x31}, 1);
        // A full handheld answers 0x28 here, and nothing more is sent.
        if (replies != Bytes{0xA1}) {
            return replies;
        }
        // Sends one checksummed message, records the answer and says whether the install may go
        // on.
        const auto step = [&](const Bytes& payload) {
            const Bytes answer = exchange(summed(payload), 1);
            replies = cat({replies, answer});
            return answer == Bytes{0x05};
        };
        // The order of the operands is the order on the line, and the first refusal keeps the
        // later messages from being sent. `block` and `rest` share one message and one checksum.
        if (!step(p.name) || !step(p.sizes(spoilWords)) || !step(cat({p.block, p.rest}))) {
            return replies;
        }
        for (std::size_t at = 0; at < p.image.size(); at += 2048) {
            const std::size_t n = std::min<std::size_t>(2048, p.image.size() - at);
            peer->send(Bytes(p.image.begin() + static_cast<std::ptrdiff_t>(at),
                             p.image.begin() + static_cast<std::ptrdiff_t>(at + n)));
            if (n == 2048) {
                const Bytes answer = peer->read(1);
                replies = cat({replies, answer});
                if (answer != Bytes{0x05}) {
                    // Ends the install at once. Unlike a large record write, no checksum follows a
                    // refused block.
                    return replies;
                }
            }
        }
        return cat({replies, exchange(sumOf(p.image), 1)});
    }
};

TEST_F(SimInstallTest, InstallsAnApplicationBlockByBlock) {
    const Package chess("Chess", 4096);
    // The acknowledge, three messages, two full blocks and the closing checksum make seven
    // answers. The 4000-byte image below has one full block and gets six.
    EXPECT_THAT(install(chess), ElementsAre(0xA1, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05));
    const Package small("Clock", 4000);
    EXPECT_THAT(install(small), ElementsAre(0xA1, 0x05, 0x05, 0x05, 0x05, 0x05));
    expectNothingThenPing();
    const auto apps = sim.applications();
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps[0].name, "Chess");
    EXPECT_EQ(apps[0].info, 0x0102);
    EXPECT_EQ(apps[0].image, chess.image);
    EXPECT_EQ(apps[0].rest, chess.rest);
    EXPECT_EQ(sim.checksumErrors(), 0);
    EXPECT_EQ(logLine(2), "InstallApplication(\"Chess\") -> 0x05 installed, 4096-byte image");
}

TEST_F(SimInstallTest, InstallResultTable) {
    sim::SimApplication there;
    there.name = "Taken";
    // Counts towards the limit, so a limit of 1 is already reached, and 2 leaves room for the one
    // install that succeeds at the end.
    sim.addApplication(there);
    const struct {
        const char* what;
        std::string name;
        std::optional<std::size_t> limit;
        // 4000 is less than the 4096-byte image, and the handheld says so as soon as it has the
        // sizes, before the data is sent.
        std::optional<std::size_t> memory;
        bool installPhase;
        bool spoilWords;
        std::optional<sim::Fault> fault;
        // A wrong phase or a name already there shows at the name message, after the usual
        // acknowledge; the limit shows in place of the acknowledge.
        Bytes replies;
    } cases[] = {
        {"limit reached", "New", 1, {}, true, false, {}, {0x28}},
        {"already on the handheld", "Taken", {}, {}, true, false, {}, {0xA1, 0x08}},
        {"outside the install phase", "New", {}, {}, false, false, {}, {0xA1, 0x08}},
        {"not enough space", "New", {}, 4000, true, false, {}, {0xA1, 0x05, 0x08}},
        {"announced words differ",
         "New",
         {},
         {},
         true,
         true,
         {},
         {0xA1, 0x05, 0x05, 0x05, 0x05, 0x05, 0x08}},
        {"refused after the data",
         "New",
         {},
         {},
         true,
         false,
         sim::Fault::refuse(0x08, sim::FaultPoint::Data),
         {0xA1, 0x05, 0x05, 0x08}},
        {"refused after an image block",
         "New",
         {},
         {},
         true,
         false,
         sim::Fault::refuse(0x08, sim::FaultPoint::Block).onBlock(1),
         {0xA1, 0x05, 0x05, 0x05, 0x05, 0x08}},
        {"injected limit",
         "New",
         {},
         {},
         true,
         false,
         sim::Fault::refuse(0x28, sim::FaultPoint::Acknowledge),
         {0x28}},
        {"installed", "New", 2, {}, true, false, {}, {0xA1, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim.setApplicationLimit(c.limit);
        sim.setMemoryCapacity(c.memory);
        if (c.installPhase) {
            toInstallPhase();
        } else {
            toWritePhase();
        }
        if (c.fault) {
            sim.injectFault(sim::Command::InstallApplication, *c.fault);
        }
        EXPECT_EQ(install(Package(c.name), c.spoilWords), c.replies);
        expectNothingThenPing();
        const auto apps = sim.applications();
        // The label picks the expected count, so renaming that case would break the check. It has
        // to stay last, since its application remains for any case after it.
        EXPECT_EQ(apps.size(), std::string(c.what) == "installed" ? 2u : 1u);
    }
}

} // namespace
} // namespace simtest
