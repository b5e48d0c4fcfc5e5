// Database install files: checked before anything is sent, installed onto
// the simulated handheld record by record, and kept with the handheld's
// answers (.kvo) or set aside (.kvx).

#include "sync/profiles/DbInstall.h"

#include "InstallFixture.h"
#include "sync/link/PdaProtocol.h"

#include <QtEndian>
#include <gtest/gtest.h>

using namespace installtest;
using sim::Fault;
using sim::FaultPoint;

namespace {

constexpr char kTravel[] = "Travel Database";

// The id decides the command: a record with id 0 is new and goes by AddDatabaseRecords, one that
// has an id, here 5, by WriteRecord. The 300-byte field is too long for a one-byte length, since
// (300 << 1) | 1 does not fit in 8 bits, and the last record has an empty field between two
// others.
const std::vector<KvbRecord> kThreeRecords = {
    {0, {"ninebytes"}, 1, 0}, // a body of 10 bytes
    {0, {"Paris", pattern(300, 4)}, 2, 0x10},
    {5, {"Rome", "", "three"}, 0, 0},
};

class DbInstallTest : public InstallTest {
protected:
    // A second, well-formed file after the one under test, to show the queue goes on.
    void queueFollower() {
        // z.kvb sorts after a.kvb. The file under test has to be taken first, because a fault
        // armed for its command would otherwise strike this one.
        writeBytes(accFile(QStringLiteral("z.kvb")), makeKvb("Later Database", {{0, {"x"}}}));
    }
    // Looks at both ends, the handheld and the PC folder. A test that loops must remove z.kvo
    // after each case, or a file left by an earlier case would satisfy the second check.
    void expectFollowerInstalled() {
        EXPECT_TRUE(m_handheld.database("Later Database").has_value());
        EXPECT_TRUE(exists(accFile(QStringLiteral("z.kvo"))));
    }
};

TEST_F(DbInstallTest, RecordsGoOverAndTheFileKeepsTheHandheldsAnswers) {
    const QByteArray original = makeKvb(kTravel, kThreeRecords);
    writeBytes(accFile(QStringLiteral("Travel.kvb")), original);

    EXPECT_EQ(InstallDatabases(*m_dialog), 0) << m_handheld.formatCommandLog();

    EXPECT_EQ(countCommands("AddDatabaseRecords"), 2);
    EXPECT_EQ(countCommands("WriteRecord"), 1);
    const std::optional<SimDatabase> db = m_handheld.database(kTravel);
    ASSERT_TRUE(db);
    EXPECT_EQ(db->text, "Trips");
    ASSERT_EQ(db->records.size(), 3u);
    // The first body has 10 bytes, one for the length and nine for the text, yet 12 are announced,
    // so the announced length is not the bare byte count.
    EXPECT_EQ(db->records[0].announcedBodyLength, std::optional<std::uint32_t>(12));
    EXPECT_EQ(qbytes(db->records[1].fields[1]), pattern(300, 4));
    EXPECT_EQ(db->records[1].flags, 0x10);
    EXPECT_EQ(db->records[2].id, 5u);

    EXPECT_FALSE(exists(accFile(QStringLiteral("Travel.kvb"))));
    const QByteArray kept = readBytes(accFile(QStringLiteral("Travel.kvo")));
    ASSERT_EQ(kept.size(), original.size());
    // Each index entry keeps its body offset at byte 0, while the id at 4, the date at 8 and the
    // category at 14 must now equal what the handheld holds.
    for (int i = 0; i < 3; ++i) {
        const int at = kKvbHeaderSize + i * kKvbIndexEntrySize;
        const SimRecord& listed = db->records[static_cast<std::size_t>(i)];
        EXPECT_EQ(get<quint32>(kept, at), get<quint32>(original, at)) << "offset " << i;
        EXPECT_EQ(get<quint32>(kept, at + 4), listed.id) << i;
        EXPECT_EQ(get<quint32>(kept, at + 8), listed.date) << i;
        EXPECT_EQ(static_cast<quint8>(kept[at + 14]), listed.category) << i;
    }
    // The first record went out with id 0, so a non-zero value proves that the handheld's id was
    // written back; the loop above would also pass if both sides were 0.
    EXPECT_NE(get<quint32>(kept, kKvbHeaderSize + 4), 0u);
    const QByteArray info = qbytes(db->info);
    ASSERT_GE(info.size(), kPdaInfoBlockSize);
    // makeKvb stored 0x55660102 little-endian, so bytes 64 and 65 held 0x0102 and the next two
    // 0x5566. Just the low half is replaced, by the 16 bits at offset 8 of the information block.
    EXPECT_EQ(get<quint16>(kept, 64), get<quint16>(info, 8));
    EXPECT_EQ(get<quint16>(kept, 66), 0x5566); // the high half of the info value stays
    EXPECT_EQ(get<quint32>(kept, 68), 0x11223344u);
    EXPECT_EQ(get<quint32>(kept, 72), get<quint32>(info, 16));
    EXPECT_EQ(get<quint32>(kept, 76), get<quint32>(info, 20));
    EXPECT_EQ(get<quint32>(kept, 80), get<quint32>(info, 4));
    EXPECT_EQ(get<quint16>(kept, 84), get<quint16>(info, 10));
    EXPECT_EQ(get<quint16>(kept, 86), 0x7788);
    // The bodies begin right after the three index entries. Writing the answers back may change
    // the header and the index but not the record data.
    const int bodies = kKvbHeaderSize + 3 * kKvbIndexEntrySize;
    EXPECT_EQ(kept.mid(bodies), original.mid(bodies));

    EXPECT_EQ(logLines(), QStringList({QStringLiteral("Create database Travel Database succeeded"),
                                       QStringLiteral("Install database Travel Database OK ")}));
}

// A taken name, result 0xBC and another refusal each have their own log line, but the outcome is
// the same: the file is renamed with its bytes unchanged and the queue returns 0, whereas a silent
// handheld makes it return 1.
TEST_F(DbInstallTest, ARefusedCreateSetsTheFileAsideAndTheQueueGoesOn) {
    const struct {
        const char* what;
        std::function<void(sim::SimHandheld&)> arrange;
        const char* line;
    } cases[] = {
        {"already there",
         [](sim::SimHandheld& h) {
             SimDatabase db;
             db.name = kTravel;
             h.addDatabase(db);
         },
         "Create database Travel Database fail - Database already in PDA"},
        {"no space",
         [](sim::SimHandheld& h) { h.injectFault(Command::CreateDatabase, Fault::refuse(0xBC)); },
         "Create database Travel Database fail - Not enough space in PDA"},
        {"refused",
         [](sim::SimHandheld& h) { h.injectFault(Command::CreateDatabase, Fault::refuse(0x30)); },
         "Create database Travel Database fail"},
    };
    // The cases share one folder, handheld and dialog. Databases are cleared before the case is
    // arranged, since clearing afterwards would remove the clashing database again.
    for (const auto& c : cases) {
        nextCase();
        m_handheld.clearDatabases();
        m_dialog->ClearLog();
        c.arrange(m_handheld);
        const QByteArray file = makeKvb(kTravel, kThreeRecords);
        writeBytes(accFile(QStringLiteral("a.kvb")), file);
        queueFollower();

        EXPECT_EQ(InstallDatabases(*m_dialog), 0) << c.what;

        EXPECT_EQ(logLines().value(0), QString::fromLatin1(c.line)) << c.what;
        EXPECT_EQ(readBytes(accFile(QStringLiteral("a.kvx"))), file) << c.what;
        EXPECT_FALSE(exists(accFile(QStringLiteral("a.kvb")))) << c.what;
        expectFollowerInstalled();
        // A leftover a.kvx would hold the same bytes as the next case's file and pass the check
        // even if that case set nothing aside.
        platform::files::removeFile(accFile(QStringLiteral("z.kvo")));
        platform::files::removeFile(accFile(QStringLiteral("a.kvx")));
    }
}

QByteArray withInt32(QByteArray bytes, int at, qint32 value) {
    put<qint32>(bytes, at, value);
    return bytes;
}

struct MalformedCase {
    const char* what;
    QByteArray bytes;
    const char* line;
};

std::vector<MalformedCase> malformedCases() {
    const QByteArray good = makeKvb(kTravel, kThreeRecords);
    const int index = kKvbHeaderSize;
    const char* damaged = "Create database Travel Database fail - Damaged database file";
    QByteArray longName = good;
    longName.replace(0, kKvbNameSize, QByteArray(kKvbNameSize, 'N'));
    QByteArray longText = good;
    longText.replace(kKvbTextOffset, kKvbNameSize, QByteArray(kKvbNameSize, 'T'));
    QByteArray fieldPastBody = makeKvb(kTravel, {{0, {"abc"}}, {0, {"def"}}});
    // This is the length byte in front of "abc", at the start of the first body and right behind
    // two index entries. (40 << 1) | 1 = 81 announces 40 bytes where only 3 follow in that body.
    fieldPastBody[kKvbHeaderSize + 2 * kKvbIndexEntrySize] = static_cast<char>((40 << 1) | 1);
    // The file has a few hundred bytes, while a count of 1000 asks for at least 16000 bytes of
    // index. An offset equal to kKvbHeaderSize points at the index itself. With 16-byte entries
    // the second body starts 48 + 10 = 58 bytes past the header, so a third offset of 53 lies
    // after the index but before the second body.
    return {
        {"shorter than the header", good.left(60), damaged},
        {"no name", makeKvb("", kThreeRecords), "Create database  fail - No database name"},
        {"name without terminator", longName,
         "Create database NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN fail - Damaged database file"},
        {"text without terminator", longText, damaged},
        {"negative count", withInt32(good, kKvbCountOffset, -1), damaged},
        {"index past the end", withInt32(good, kKvbCountOffset, 1000), damaged},
        {"offsets going back", withInt32(good, index + 2 * kKvbIndexEntrySize, kKvbHeaderSize + 53),
         damaged},
        {"body inside the index", withInt32(good, index, kKvbHeaderSize), damaged},
        {"offset past the end", withInt32(good, index + 2 * kKvbIndexEntrySize, good.size() + 1),
         damaged},
        {"field past its body", fieldPastBody, damaged},
    };
}

// Not even the create may go out for a malformed file: a database created before the damage was
// noticed would stay on the handheld without its records.
TEST_F(DbInstallTest, AMalformedFileSendsNothingAndTheNextFileInstalls) {
    for (const MalformedCase& c : malformedCases()) {
        nextCase();
        m_handheld.clearDatabases();
        m_dialog->ClearLog();
        writeBytes(accFile(QStringLiteral("a.kvb")), c.bytes);
        queueFollower();

        EXPECT_EQ(InstallDatabases(*m_dialog), 0) << c.what;

        EXPECT_EQ(logLines().value(0), QString::fromLatin1(c.line)) << c.what;
        EXPECT_EQ(readBytes(accFile(QStringLiteral("a.kvx"))), c.bytes) << c.what;
        EXPECT_EQ(countCommands("CreateDatabase"), 1) << c.what; // the follower's only
        EXPECT_FALSE(m_handheld.database(kTravel).has_value()) << c.what;
        expectFollowerInstalled();
        platform::files::removeFile(accFile(QStringLiteral("z.kvo")));
        platform::files::removeFile(accFile(QStringLiteral("a.kvx")));
    }
}

TEST_F(DbInstallTest, ADatabaseThatCannotBeOpenedAfterCreationIsSetAside) {
    writeBytes(accFile(QStringLiteral("a.kvb")), makeKvb(kTravel, kThreeRecords));
    m_handheld.injectFault(Command::OpenDatabase, Fault::refuse(0x08));
    // InstallDatabaseFile is called directly here, so the test begins the write itself; the tests
    // that go through InstallDatabases do not make this call.
    ASSERT_EQ(PdaCmdBeginWrite(), 0);

    EXPECT_NE(InstallDatabaseFile(*m_dialog, accFile(QStringLiteral("a.kvb"))), 0);

    EXPECT_EQ(logLines(),
              QStringList({QStringLiteral("Create database Travel Database succeeded"),
                           QStringLiteral("Install database Travel Database fail - Error updating "
                                          "DB info")}));
    EXPECT_TRUE(exists(accFile(QStringLiteral("a.kvx"))));
    EXPECT_EQ(countCommands("AddDatabaseRecords") + countCommands("WriteRecord"), 0);
}

// Of the three records just the one with id 5 goes by WriteRecord, so the fault strikes that one.
// A database that was created but lacks a record still counts as failed.
TEST_F(DbInstallTest, ARefusedRecordEndsTheFileAndTheQueueGoesOn) {
    writeBytes(accFile(QStringLiteral("a.kvb")), makeKvb(kTravel, kThreeRecords));
    queueFollower();
    m_handheld.injectFault(Command::WriteRecord, Fault::refuse(0x08, FaultPoint::Header));

    EXPECT_EQ(InstallDatabases(*m_dialog), 0);

    EXPECT_TRUE(logLines().contains(QStringLiteral("Error adding record")));
    EXPECT_TRUE(exists(accFile(QStringLiteral("a.kvx"))));
    expectFollowerInstalled();
}

// Silence is handled differently from a refusal: the result is 1, the queue stops, and both files
// keep the .kvb name, so that a later run can take them up again.
TEST_F(DbInstallTest, ASilentHandheldLeavesTheFileQueued) {
    writeBytes(accFile(QStringLiteral("a.kvb")), makeKvb(kTravel, kThreeRecords));
    queueFollower();
    expectNoAnswer();
    m_handheld.injectFault(Command::CreateDatabase, Fault::silence(FaultPoint::Result));

    EXPECT_EQ(InstallDatabases(*m_dialog), 1);

    EXPECT_TRUE(exists(accFile(QStringLiteral("a.kvb"))));
    EXPECT_TRUE(exists(accFile(QStringLiteral("z.kvb"))));
    EXPECT_FALSE(exists(accFile(QStringLiteral("a.kvx"))));
}

// The handheld asks for more of an added record than the file holds: the PC
// finishes the exchange with zeros, so the handheld is not left inside it and
// the database queued behind installs as well.
TEST_F(DbInstallTest, AnAddAskedForMoreBodyIsFinishedAndTheNextDatabaseInstalls) {
    writeBytes(accFile(QStringLiteral("a.kvb")), makeKvb(kTravel, {{0, {"ninebytes"}, 1, 0}}));
    queueFollower();
    // The file holds 10 bytes of body and the handheld asks for 40, which leaves 30 to be made up.
    m_handheld.injectFault(Command::AddDatabaseRecords, Fault::badLength(40, FaultPoint::Header));

    EXPECT_EQ(InstallDatabases(*m_dialog), 0) << m_handheld.formatCommandLog();

    const std::optional<SimDatabase> db = m_handheld.database(kTravel);
    ASSERT_TRUE(db);
    ASSERT_EQ(db->records.size(), 1u);
    EXPECT_EQ(qbytes(db->records[0].fields[0]), QByteArray("ninebytes"));
    EXPECT_TRUE(exists(accFile(QStringLiteral("a.kvo"))));
    expectFollowerInstalled();
    EXPECT_EQ(g_bStopRequested, 0);
    EXPECT_TRUE(logLines().contains(QStringLiteral("Install database Travel Database OK ")));
    EXPECT_TRUE(logLines().contains(QStringLiteral("Install database Later Database OK ")));
}

// A new database the handheld will not open cannot be filled: without its
// information block there is no handle to write the records to. The file is
// set aside as failed, as a failed record sets it aside, and the queue goes on.
TEST_F(DbInstallTest, ARefusedOpenOfTheNewDatabaseSetsTheFileAsideAndTheQueueGoesOn) {
    writeBytes(accFile(QStringLiteral("a.kvb")), makeKvb(kTravel, kThreeRecords));
    queueFollower();
    m_handheld.injectFault(Command::OpenDatabase, Fault::refuse(0x08));

    EXPECT_EQ(InstallDatabases(*m_dialog), 0);

    EXPECT_TRUE(logLines().contains(
        QStringLiteral("Install database Travel Database fail - Error updating DB info")));
    EXPECT_TRUE(exists(accFile(QStringLiteral("a.kvx"))));
    EXPECT_FALSE(exists(accFile(QStringLiteral("a.kvb"))));
    // The create is not undone: the database remains on the handheld without records.
    EXPECT_TRUE(m_handheld.database(kTravel)->records.empty());
    expectFollowerInstalled();
}

// The index has one entry and the listing two. A second entry would land right behind the index,
// on the body of "a", so the surplus header has to be ignored and the file must keep its size.
TEST(KvbFile, ListingBeyondTheIndexIsDropped) {
    std::optional<KvbFile> file = ParseKvbFile(makeKvb(kTravel, {{0, {"a"}}}));
    ASSERT_TRUE(file);
    PdaRecordHeader first;
    first.recordId = 1001;
    first.fieldCount = 1;
    PdaRecordHeader extra;
    extra.recordId = 1002;
    const qsizetype size = file->bytes.size();
    StoreInstalledValues(*file, QByteArray(kPdaInfoBlockSize, '\x01'), {first, extra});
    EXPECT_EQ(file->bytes.size(), size);
    EXPECT_EQ(get<quint32>(file->bytes, kKvbHeaderSize + 4), 1001u);
}

} // namespace

int main(int argc, char** argv) {
    return RunAllTests(argc, argv);
}
