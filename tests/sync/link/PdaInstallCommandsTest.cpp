// Creating databases, filling them and installing applications, against the
// simulated handheld over a real pseudo-terminal.

#include "sync/link/PdaInstallCommands.h"

#include "RecordCommandsFixture.h"
#include "sync/link/PdaProtocol.h"
#include "sync/link/PdaRecordCommands.h"

#include <gtest/gtest.h>
#include <thread>

using namespace recordtest;
using sim::Bytes;
using sim::Command;
using sim::Fault;
using sim::FaultPoint;

namespace {

constexpr char kNewDatabase[] = "Travel Database";

Bytes bytesOf(QByteArrayView bytes) {
    return Bytes(bytes.begin(), bytes.end());
}

// A range past the end gives an empty result, so a transcript shorter than expected fails the
// comparison instead of being read out of bounds.
Bytes slice(const Bytes& bytes, std::size_t from, std::size_t count) {
    if (from + count > bytes.size()) {
        return {};
    }
    return Bytes(bytes.begin() + static_cast<long>(from),
                 bytes.begin() + static_cast<long>(from + count));
}

class InstallCommandsTest : public RecordCommandsTest {
protected:
    // A database made on the handheld and opened, as the database install
    // leaves it before its records go over.
    quint32 createAndOpen() {
        // EXPECT rather than ASSERT, as gtest's fatal checks cannot be used in a function that
        // returns a value.
        EXPECT_EQ(PdaCmdBeginWrite(), 0);
        EXPECT_EQ(PdaCmdCreateDatabase(kNewDatabase, 0x0102, "Trips"), 0);
        quint32 handle = 0;
        QByteArray info;
        EXPECT_EQ(PdaCmdOpenDatabase(kNewDatabase, &handle, &info), 0);
        EXPECT_EQ(PdaCmdBeginWrite(), 0);
        // The four set-up commands are dropped from the transcript, so tests count requests and
        // bytes from their own first command.
        m_handheld.clearTranscript();
        return handle;
    }
};

// bodyLength need not match the body sent with it: the add tests set it larger to steer how much
// the handheld asks for.
PdaRecordHeader headerFor(quint32 id, quint32 bodyLength, quint16 fields) {
    PdaRecordHeader header;
    header.bodyLength = bodyLength;
    header.recordId = id;
    header.modifyDate = 0x36DF0800;
    header.fieldCount = fields;
    header.category = 1;
    return header;
}

// An application package's parts, the image's header values chosen so that
// each one shows in the request.
struct Package {
    QByteArray nameBlock;
    QByteArray block;
    QByteArray rest;
    QByteArray image;
};

// imageSize must be at least 28, as the last header value is written at bytes 24 to 27. The name
// is padded or cut to its fixed block size. The patterns i * 3 and 0x40 + i % 50 make a shifted or
// swapped piece of data show up when the stored application is compared.
Package package(const char* name, int imageSize) {
    Package p;
    p.nameBlock = QByteArray(name).leftJustified(kPdaAppNameBlockSize, '\0', true);
    p.block = QByteArray(kPdaAppBlockSize, '\0');
    for (int i = 0; i < kPdaAppBlockSize; ++i) {
        p.block[i] = static_cast<char>(i * 3);
    }
    p.rest = QByteArray("rest of the header");
    p.image = QByteArray(imageSize, '\0');
    for (int i = 0; i < imageSize; ++i) {
        p.image[i] = static_cast<char>(0x40 + i % 50);
    }
    auto put = [&](int offset, quint32 value) {
        for (int i = 0; i < 4; ++i) {
            p.image[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        }
    };
    put(4, 0x11111111);
    put(8, 0x00000100);
    // The request carries the difference between this value and the one at 8: 0x340 - 0x100 =
    // 0x240.
    put(20, 0x00000340);
    put(24, 0x22222222);
    return p;
}

// The default's third byte, 03, must not reach the handheld, which is expected to store 0x0201.
int install(const Package& p, int info = 0x00030201) {
    return PdaCmdInstallApplication(p.nameBlock, info, p.block, p.rest, p.image);
}

} // namespace

// ---------------------------------------------------------------------------
// Create

TEST_F(InstallCommandsTest, CreateDatabase) {
    ASSERT_EQ(PdaCmdBeginWrite(), 0);
    m_handheld.clearTranscript();
    // The 7F lies above the two bytes that are sent, so it must be missing from the request.
    ASSERT_EQ(PdaCmdCreateDatabase(kNewDatabase, 0x7F0102, "Trips"), 0);
    const std::optional<sim::SimDatabase> created = m_handheld.database(kNewDatabase);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->text, "Trips");
    EXPECT_TRUE(created->records.empty());
    awaitCommands(1);
    // The length counts both texts and 6 more bytes; its own checksum first.
    const Bytes fromPc = m_handheld.bytesFromPc();
    // 15 letters of name, 5 of text and 6 more make 26, which is also the number of bytes after
    // this part: the 24 compared below and the 2 that follow them. The length goes out low byte
    // first in four bytes, and their XOR is 26 again.
    EXPECT_EQ(slice(fromPc, 0, 8), (Bytes{0x2D, 0x2F, 26, 0, 0, 0, 26, 0}));
    // Name, terminator, the low two bytes of the info value, text, terminator.
    Bytes rest = bytesOf("Travel Database");
    rest.insert(rest.end(), {0x00, 0x02, 0x01, 'T', 'r', 'i', 'p', 's', 0x00});
    EXPECT_EQ(slice(fromPc, 8, rest.size()), rest);
    EXPECT_EQ(fromPc.size(), 8 + rest.size() + 2);
}

TEST_F(InstallCommandsTest, CreateResultCodes) {
    struct Case {
        const char* name;
        std::optional<Fault> fault;
        bool existing;
        int result;
        bool stops;
    };
    // Refusals set no stop, while each silence gives 2 and a stop request. A name that is already
    // there gives 15 whether the handheld finds it itself or is made to answer 0xBD.
    const Case cases[] = {
        {"already there", std::nullopt, true, 15, false},
        {"refused", Fault::refuse(0x30), false, 1, false},
        {"not enough space", Fault::refuse(0xBC), false, 12, false},
        {"told it is already there", Fault::refuse(0xBD), false, 15, false},
        {"no acknowledge", Fault::silence(FaultPoint::Acknowledge), false, 2, true},
        {"no answer to the length", Fault::silence(FaultPoint::Lengths), false, 2, true},
        {"no result", Fault::silence(FaultPoint::Result), false, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A database left over from the case before would turn the next create into result 15.
        m_handheld.clearDatabases();
        if (c.existing) {
            addEmptyPdaDatabase(kNewDatabase);
        }
        ASSERT_EQ(PdaCmdBeginWrite(), 0);
        if (c.fault) {
            m_handheld.injectFault(Command::CreateDatabase, *c.fault);
        }
        if (c.stops) {
            expectNoAnswer();
        }
        EXPECT_EQ(PdaCmdCreateDatabase(kNewDatabase, 0x0102, "Trips"), c.result);
        EXPECT_EQ(g_bStopRequested, c.stops ? 1 : 0);
        // Code 15 is left out because the first case puts the database there itself.
        if (!c.stops && c.result != 15) {
            EXPECT_FALSE(m_handheld.database(kNewDatabase));
        }
        nextCase();
    }
}

TEST_F(InstallCommandsTest, CreateWithoutRoomIsNotEnoughSpace) {
    // Four bytes of room are fewer than the name alone takes.
    m_handheld.setMemoryCapacity(m_handheld.memoryUsed() + 4);
    ASSERT_EQ(PdaCmdBeginWrite(), 0);
    EXPECT_EQ(PdaCmdCreateDatabase(kNewDatabase, 0x0102, "Trips"), 12);
    EXPECT_FALSE(m_handheld.database(kNewDatabase));
}

// ---------------------------------------------------------------------------
// Add records

TEST_F(InstallCommandsTest, AddedRecordsArriveWithTheirPadding) {
    const quint32 handle = createAndOpen();
    QByteArray body;
    ASSERT_TRUE(AppendRecordField(body, "Lisbon"));
    ASSERT_TRUE(AppendRecordField(body, QByteArray("\x01\x02", 2)));
    // Each field takes one byte besides its contents: 1 + 6 for Lisbon and 1 + 2 for the two
    // bytes.
    ASSERT_EQ(body.size(), 10);

    // The padded length is 12, so the handheld asks for two bytes more than the body holds and
    // gets zeros. The second header asks for exactly 10, and its record has no padding.
    PdaRecordHeader header = headerFor(0x7FFFFF10, PaddedBodyLength(body.size()), 2);
    ASSERT_EQ(PdaCmdAddDatabaseRecords(handle, &header, body), 0);
    PdaRecordHeader exact = headerFor(0x7FFFFF11, 10, 2);
    ASSERT_EQ(PdaCmdAddDatabaseRecords(handle, &exact, body), 0);

    const std::optional<sim::SimDatabase> database = m_handheld.database(kNewDatabase);
    ASSERT_TRUE(database);
    ASSERT_EQ(database->records.size(), 2u);
    const std::vector<Bytes> fields{bytesOf("Lisbon"), Bytes{1, 2}};
    EXPECT_EQ(database->records[0].fields, fields);
    EXPECT_EQ(database->records[0].padding, (Bytes{0, 0}));
    EXPECT_EQ(database->records[1].fields, fields);
    EXPECT_TRUE(database->records[1].padding.empty());
    EXPECT_EQ(header.recordId, 0x7FFFFF10u) << "the handheld's header comes back";
    EXPECT_EQ(g_RxBuffer.GetLength(), 0);
}

// The handheld's header decides how much body it gets, and it waits for all of
// it: the PC finishes the exchange with zeros for what the body lacks, so the
// handheld is never left inside it.
TEST_F(InstallCommandsTest, AddFinishesTheExchangeWhenAskedForMoreThanTheBody) {
    const quint32 handle = createAndOpen();
    const QByteArray body("\x0D"
                          "Lisbon",
                          7);
    std::size_t stored = 0;
    // 9 needs just two bytes of filler, 5000 needs far more than the body has, and the cap itself
    // must still be served; the next test goes beyond it.
    for (const quint32 asked : {9u, 100u, 5000u, kPdaAddBodyCap}) {
        SCOPED_TRACE(asked);
        PdaRecordHeader header = headerFor(0x7FFF0000 + quint32(stored), asked, 1);
        EXPECT_EQ(PdaCmdAddDatabaseRecords(handle, &header, body), 0);
        EXPECT_EQ(g_bStopRequested, 0);
        awaitCommands(1);
        // 0xC2, then 0xC4 with the handle, the header and their checksum, the
        // asked-for body and its checksum.
        const Bytes sent = m_handheld.bytesFromPc();
        // The parts before the body take 24 bytes, so the seven body bytes start at 24 and the
        // filler at 31. For 9 asked bytes the total is 24 + 9 + 2 = 35.
        ASSERT_EQ(sent.size(), 1u + 1 + 20 + 2 + asked + 2);
        EXPECT_EQ(slice(sent, 24, 7), bytesOf(body));
        EXPECT_EQ(slice(sent, 31, asked - 7), Bytes(asked - 7, 0));
        const std::optional<sim::SimDatabase> database = m_handheld.database(kNewDatabase);
        // Counts up inside the check, which evaluates it once; the new value also gives the next
        // header its own record id.
        ASSERT_EQ(database->records.size(), ++stored);
        EXPECT_EQ(database->records.back().fields, std::vector<Bytes>{bytesOf("Lisbon")});
        // The link is in step: the next command is answered at once.
        nextCase();
        EXPECT_EQ(PdaCmdPing(), 0);
        nextCase();
    }
}

// Beyond the cap the handheld is out of step: nothing of the body is sent and
// the session ends as over a lost link.
TEST_F(InstallCommandsTest, AddAskedForMoreThanTheCapEndsTheSession) {
    const quint32 handle = createAndOpen();
    const QByteArray body("\x0D"
                          "Lisbon",
                          7);
    m_handheld.setRequestTimeout(100ms);
    PdaRecordHeader header = headerFor(0x7FFFFF10, kPdaAddBodyCap + 4, 1);
    EXPECT_EQ(PdaCmdAddDatabaseRecords(handle, &header, body), 2);
    EXPECT_EQ(g_bStopRequested, 1);
    awaitCommands(1);
    // These 24 bytes end with the header's checksum; a longer transcript would mean that some of
    // the body went out.
    EXPECT_EQ(m_handheld.bytesFromPc().size(), 1u + 1 + 20 + 2);
    EXPECT_TRUE(m_handheld.database(kNewDatabase)->records.empty());
    EXPECT_EQ(g_RxBuffer.GetLength(), 0);
}

TEST_F(InstallCommandsTest, AddResultCodes) {
    struct Case {
        const char* name;
        Fault fault;
        int result;
        bool stops;
    };
    // The same 0xC5 gives 3 after the header and 1 after the body, so the code tells how far the
    // exchange came. The silent cases stand last: with no result the handheld may have stored the
    // record, and the check for an empty database in a later refusal would then fail.
    const Case cases[] = {
        {"refused after the header", Fault::refuse(0xC5, FaultPoint::Header), 3, false},
        {"memory full", Fault::refuse(0xC7, FaultPoint::Header), 5, false},
        {"refused after the body", Fault::refuse(0xC5, FaultPoint::Result), 1, false},
        {"no acknowledge", Fault::silence(FaultPoint::Acknowledge), 2, true},
        {"no answer to the header", Fault::silence(FaultPoint::Header), 2, true},
        {"no result", Fault::silence(FaultPoint::Result), 2, true},
    };
    const quint32 handle = createAndOpen();
    const QByteArray body("\x0D"
                          "Lisbon",
                          7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_handheld.injectFault(Command::AddDatabaseRecords, c.fault);
        if (c.stops) {
            expectNoAnswer();
        }
        PdaRecordHeader header = headerFor(0x7FFFFF10, 8, 1);
        EXPECT_EQ(PdaCmdAddDatabaseRecords(handle, &header, body), c.result);
        EXPECT_EQ(g_bStopRequested, c.stops ? 1 : 0);
        if (!c.stops) {
            EXPECT_TRUE(m_handheld.database(kNewDatabase)->records.empty());
        }
        m_feedback.messages.clear();
        nextCase();
    }
}

TEST_F(InstallCommandsTest, AddIntoAFullMemoryIsToldOnce) {
    const quint32 handle = createAndOpen();
    m_handheld.setMemoryCapacity(m_handheld.memoryUsed() + 8);
    const QByteArray body(40, 'x');
    // A body of 40 bytes cannot fit into 8. Both attempts give 5, yet the message and the closing
    // of the control window are counted once for the two.
    for (int attempt = 0; attempt < 2; ++attempt) {
        PdaRecordHeader header = headerFor(0x7FFFFF10 + attempt, 40, 1);
        EXPECT_EQ(PdaCmdAddDatabaseRecords(handle, &header, body), 5);
    }
    EXPECT_EQ(g_bPdaMemoryFull, 1);
    EXPECT_EQ(m_feedback.messages.size(), 1u);
    EXPECT_EQ(m_feedback.controlWindowClosed, 1);
}

// ---------------------------------------------------------------------------
// Install an application

TEST_F(InstallCommandsTest, InstallApplication) {
    ASSERT_EQ(PdaCmdBeginInstall(), 0);
    m_handheld.clearTranscript();
    // 4196 bytes make two full blocks and a remainder of 100, so both the answered and the
    // unanswered kind of block occur.
    const Package p = package("Calculator", 4096 + 100);
    ASSERT_EQ(install(p), 0);

    const std::vector<sim::SimApplication> apps = m_handheld.applications();
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].name, "Calculator");
    EXPECT_EQ(apps[0].info, 0x0201);
    EXPECT_EQ(apps[0].block, bytesOf(p.block));
    EXPECT_EQ(apps[0].rest, bytesOf(p.rest));
    EXPECT_EQ(apps[0].image, bytesOf(p.image));

    awaitCommands(1);
    const Bytes fromPc = m_handheld.bytesFromPc();
    // After 0x31 and the name block with its checksum: the image size, its
    // values at 4 and 24, the one at 20 less the one at 8, the rest's size,
    // the info value's low two bytes.
    const Bytes sizes{0x64, 0x10, 0x00, 0x00, 0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x22,
                      0x22, 0x40, 0x02, 0x00, 0x00, 18,   0x00, 0x00, 0x00, 0x01, 0x02};
    // The offset skips the command byte, the 20-byte name block and its 2-byte checksum. Among the
    // sizes, 4196 is 0x1064 and goes out as 64 10 00 00, and 18 is the length of the text used for
    // the rest.
    EXPECT_EQ(slice(fromPc, 1 + 20 + 2, sizes.size()), sizes);
    // Each full image block is answered; the last short one is not.
    const Bytes toPc{0xA1, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05};
    // After 0xA1 the six 0x05 answer the name, the sizes, the blocks, the two full image blocks
    // and the image checksum.
    EXPECT_EQ(m_handheld.bytesToPc(), toPc);

    EXPECT_EQ(m_feedback.shows, 1);
    EXPECT_FALSE(m_feedback.visible);
    // Whole percents of the image, rounded down: 2048 of 4196 bytes give 48, 4096 give 97, and the
    // end gives 100.
    EXPECT_EQ(m_feedback.positions, (std::vector<int>{0, 48, 97, 100}));
}

TEST_F(InstallCommandsTest, InstallResultCodes) {
    struct Case {
        const char* name;
        std::optional<Fault> fault;
        int result;
        bool stops;
    };
    // Each refusal has its own code from 10 to 14. Silence gives 1 and a stop, except after the
    // image checksum, where 14 comes together with the stop. Blocks count from 0, and 5000 bytes
    // hold two full ones, so block 1 exists and is a block that gets an answer.
    const Case cases[] = {
        {"application limit", Fault::refuse(0x28, FaultPoint::Acknowledge), 10, false},
        {"already there", Fault::refuse(0x08, FaultPoint::Name), 11, false},
        {"not enough space", Fault::refuse(0x08, FaultPoint::Lengths), 12, false},
        {"refused after the blocks", Fault::refuse(0x08, FaultPoint::Data), 13, false},
        {"refused during the image", Fault::refuse(0x08, FaultPoint::Block).onBlock(1), 14, false},
        {"no answer to the image checksum", Fault::silence(FaultPoint::Result), 14, true},
        {"no acknowledge", Fault::silence(FaultPoint::Acknowledge), 1, true},
        {"no answer to the name", Fault::silence(FaultPoint::Name), 1, true},
        {"no answer to the sizes", Fault::silence(FaultPoint::Lengths), 1, true},
        {"no answer to the blocks", Fault::silence(FaultPoint::Data), 1, true},
        {"no answer to an image block", Fault::silence(FaultPoint::Block).onBlock(0), 1, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A handheld that lost only its answer may have installed the
        // application; each case brings its own.
        const std::string name = "App " + std::to_string(++n);
        const Package p = package(name.c_str(), 5000);
        ASSERT_EQ(PdaCmdBeginInstall(), 0);
        if (c.fault) {
            m_handheld.injectFault(Command::InstallApplication, *c.fault);
        }
        if (c.stops) {
            expectNoAnswer();
        }
        EXPECT_EQ(install(p), c.result);
        EXPECT_EQ(g_bStopRequested, c.stops ? 1 : 0);
        EXPECT_FALSE(m_feedback.visible);
        if (!c.stops) {
            for (const sim::SimApplication& app : m_handheld.applications()) {
                EXPECT_NE(app.name, name);
            }
        }
        nextCase();
    }
}

TEST_F(InstallCommandsTest, InstallRefusedByTheHandheldItself) {
    ASSERT_EQ(PdaCmdBeginInstall(), 0);
    ASSERT_EQ(install(package("Calculator", 300)), 0);
    // The name is taken now, so the handheld refuses without an injected fault.
    EXPECT_EQ(install(package("Calculator", 300)), 11);

    m_handheld.setApplicationLimit(1);
    EXPECT_EQ(install(package("Chess", 300)), 10);

    // Lifted before the memory check, because the limit is answered at the first step and would
    // give 10 in place of 12.
    m_handheld.setApplicationLimit(std::nullopt);
    m_handheld.setMemoryCapacity(m_handheld.memoryUsed() + 100);
    EXPECT_EQ(install(package("Chess", 3000)), 12);
    EXPECT_EQ(m_handheld.applications().size(), 1u);
}

// A damaged package never reaches the handheld.
TEST_F(InstallCommandsTest, DamagedPackageSendsNothing) {
    const Package good = package("Calculator", 300);
    struct Case {
        const char* name;
        QByteArray nameBlock;
        QByteArray block;
        QByteArray image;
    };
    // Each part is cut short of its full size: the 27 bytes of image end inside the header value
    // that starts at 24.
    const Case cases[] = {
        {"short name block", good.nameBlock.left(19), good.block, good.image},
        {"short block", good.nameBlock, good.block.left(407), good.image},
        {"image without its header", good.nameBlock, good.block, good.image.left(27)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PdaCmdInstallApplication(c.nameBlock, 1, c.block, good.rest, c.image), 13);
    }
    // Code 13 alone is not enough, as a refusal by the handheld after the blocks gives it too; the
    // empty transcript shows that the package was turned down before anything was sent.
    EXPECT_TRUE(m_handheld.bytesFromPc().empty());
}

int main(int argc, char** argv) {
    // The link is served from Qt's event loop, so the application object must exist before the
    // first test.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
