// The handwriting data kept as files in the user's Vox folder: backup from
// and restore to the simulated handheld over a real pseudo-terminal.

#include "sync/profiles/JotData.h"

#include "InstallFixture.h"

#include <gtest/gtest.h>

using namespace installtest;

namespace {

// Checks that a backup turns the records it can read from jotmacrodb and jottrainerdb into one
// file per record, named by id with .mac or .tra, and that a restore sends such files back under
// the same ids. The fixture tests fill the simulated handheld and the Vox folder, run one
// direction, then compare file bytes, record ids and the next id. The two kinds differ: a backup
// removes macro files without a record but keeps such trainer files, and a restore goes ahead only
// when macro files exist.
const QByteArray kMacro1 = "\x10macro one";
const QByteArray kMacro2 = "text";

class JotDataTest : public InstallTest {
protected:
    void addJotDatabase(const char* name, std::vector<SimRecord> records) {
        SimDatabase db;
        db.name = name;
        db.records = std::move(records);
        m_handheld.addDatabase(std::move(db));
    }
    // An empty list can mean a database without records or no database at all.
    std::vector<quint32> idsOn(const char* name) const {
        std::vector<quint32> ids;
        const std::optional<SimDatabase> db = m_handheld.database(name);
        if (!db)
            return ids;
        for (const SimRecord& record : db->records)
            ids.push_back(record.id);
        return ids;
    }
};

TEST_F(JotDataTest, BackupWritesListedRecordsDropsStaleMacrosKeepsOldTrainerFiles) {
    const std::vector<QByteArray> first = {kMacro1, kMacro2};
    const std::vector<QByteArray> second = {"a", pattern(40, 3)};
    addJotDatabase("jotmacrodb", {simRecord(1000, first), simRecord(999, second)});
    const std::vector<QByteArray> trainer = {"x", "yy", pattern(20, 1)};
    addJotDatabase("jottrainerdb", {simRecord(1001, trainer)});
    writeBytes(voxFile("5.mac"), "stale");
    writeBytes(voxFile("7.tra"), "old trainer");

    EXPECT_EQ(BackupJotDatabases(*m_dialog), 0) << m_handheld.formatCommandLog();

    EXPECT_EQ(readBytes(voxFile("999.mac")), encodeFields(second));
    EXPECT_EQ(readBytes(voxFile("1000.mac")), encodeFields(first));
    EXPECT_EQ(readBytes(voxFile("1001.tra")), encodeFields(trainer));
    // No record 5 is listed, so its macro file goes; 7.tra below has no record either but stays,
    // which lets a later restore bring it back.
    EXPECT_FALSE(exists(voxFile("5.mac")));
    EXPECT_EQ(readBytes(voxFile("7.tra")), "old trainer");
}

TEST_F(JotDataTest, BackupKeepsTheOldFileOfARecordThatCouldNotBeRead) {
    addJotDatabase("jotmacrodb", {simRecord(1001, {"new", "one"}), simRecord(1002, {"b", "c"})});
    addJotDatabase("jottrainerdb", {});
    writeBytes(voxFile("1001.mac"), "good old backup");
    // The refusal hits the first read, that of 1001, and 1002 is read normally. Since 1001 is
    // still listed, its file is neither stale nor overwritten, and the backup still returns 0.
    m_handheld.injectFault(Command::ReadRecord, sim::Fault::refuse(0x1D));

    EXPECT_EQ(BackupJotDatabases(*m_dialog), 0);

    EXPECT_EQ(readBytes(voxFile("1001.mac")), "good old backup");
    EXPECT_EQ(readBytes(voxFile("1002.mac")), encodeFields({"b", "c"}));
}

// Neither database exists here. A missing macro database must not pass for an empty one: with no
// ids listed, 5.mac would count as stale and be deleted.
TEST_F(JotDataTest, BackupWithoutTheMacroDatabaseFailsAndTouchesNoFile) {
    writeBytes(voxFile("5.mac"), "kept");
    EXPECT_EQ(BackupJotDatabases(*m_dialog), 1);
    EXPECT_EQ(readBytes(voxFile("5.mac")), "kept");
}

struct RestoreCase {
    const char* what;
    std::vector<quint32> macroFiles;
    std::vector<quint32> expectedIds;
    // The larger of 1001 and the highest file id plus one: files 1001 and 1200 give 1201, while
    // file 5 would give 6 and is lifted to 1001.
    quint32 expectedNextId;
};

void PrintTo(const RestoreCase& c, std::ostream* out) {
    *out << c.what;
}

class JotRestoreTest : public JotDataTest, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(JotRestoreTest, SendsEveryMacroFileAndNumbersAboveThem) {
    const RestoreCase& c = GetParam();
    // Record 1005 has no file in any case of the table, so it must be gone after the restore.
    addJotDatabase("jotmacrodb", {simRecord(1005, {"gone", "soon"})});
    addJotDatabase("jottrainerdb", {});
    // The first field repeats the file's id, so content sent under the wrong id fails the field
    // check below.
    for (quint32 id : c.macroFiles)
        writeBytes(voxFile(QString::number(id) + QStringLiteral(".mac")),
                   encodeFields({QByteArray::number(id), "body"}));

    EXPECT_EQ(RestoreJotDatabases(*m_dialog), 0) << m_handheld.formatCommandLog();

    const std::optional<SimDatabase> macros = m_handheld.database("jotmacrodb");
    ASSERT_TRUE(macros);
    std::vector<quint32> ids;
    for (const SimRecord& record : macros->records) {
        ids.push_back(record.id);
        ASSERT_EQ(record.fields.size(), 2u);
        EXPECT_EQ(qbytes(record.fields[0]), QByteArray::number(record.id));
        EXPECT_EQ(qbytes(record.fields[1]), "body");
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, c.expectedIds) << c.what;
    EXPECT_EQ(macros->nextId, std::optional<std::uint32_t>(c.expectedNextId)) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    NextId, JotRestoreTest,
    ::testing::Values(RestoreCase{"AboveTheFiles", {1001, 1200}, {1001, 1200}, 1201},
                      RestoreCase{"NeverBelow1001", {5}, {5}, 1001},
                      RestoreCase{"From1000", {1000}, {1000}, 1001}),
    [](const ::testing::TestParamInfo<RestoreCase>& info) { return std::string(info.param.what); });

// A restore replaces and does not merge: 1003 and 1400 have no file and disappear, 1010 and 1300
// arrive from theirs. The trainer numbering goes on above the file, 1300 + 1 = 1301.
TEST_F(JotDataTest, RestoreEmptiesBothDatabasesAndWritesBackTrainerFilesOfVanishedRecords) {
    addJotDatabase("jotmacrodb", {simRecord(1003, {"m", "n"})});
    addJotDatabase("jottrainerdb", {simRecord(1400, {"t", "u", "v"})});
    writeBytes(voxFile("1010.mac"), encodeFields({"k", "l"}));
    const QByteArray trainerFile = encodeFields({"p", "q", pattern(30, 9)});
    writeBytes(voxFile("1300.tra"), trainerFile);

    EXPECT_EQ(RestoreJotDatabases(*m_dialog), 0) << m_handheld.formatCommandLog();

    EXPECT_EQ(idsOn("jotmacrodb"), std::vector<quint32>{1010});
    EXPECT_EQ(idsOn("jottrainerdb"), std::vector<quint32>{1300});
    const SimRecord trainer = m_handheld.database("jottrainerdb")->records.front();
    EXPECT_EQ(qbytes(trainer.body()).left(trainerFile.size()), trainerFile);
    EXPECT_EQ(m_handheld.database("jottrainerdb")->nextId, std::optional<std::uint32_t>(1301));
}

// A trainer file alone does not start a restore. Deleting first and then finding no macro to send
// would empty jotmacrodb, hence the checks that no delete or write went out.
TEST_F(JotDataTest, RestoreWithoutMacroFilesLeavesTheHandheldAlone) {
    addJotDatabase("jotmacrodb", {simRecord(1003, {"m", "n"})});
    addJotDatabase("jottrainerdb", {simRecord(1400, {"t", "u", "v"})});
    writeBytes(voxFile("1300.tra"), encodeFields({"p", "q", "r"}));

    EXPECT_EQ(RestoreJotDatabases(*m_dialog), 0);

    EXPECT_EQ(idsOn("jotmacrodb"), std::vector<quint32>{1003});
    EXPECT_EQ(idsOn("jottrainerdb"), std::vector<quint32>{1400});
    EXPECT_EQ(countCommands("DeleteRecord"), 0);
    EXPECT_EQ(countCommands("WriteRecord"), 0);
}

TEST_F(JotDataTest, ALongRecordRoundTripsWhole) {
    const std::vector<QByteArray> fields = {pattern(3000, 5), pattern(1500, 11)};
    addJotDatabase("jotmacrodb", {simRecord(1001, fields)});
    addJotDatabase("jottrainerdb", {});
    ASSERT_EQ(BackupJotDatabases(*m_dialog), 0);
    ASSERT_EQ(readBytes(voxFile("1001.mac")), encodeFields(fields));

    nextCase();
    // The handheld starts over with empty databases, so what is found at the end can only have
    // come from the file.
    m_handheld.clearDatabases();
    addJotDatabase("jotmacrodb", {});
    addJotDatabase("jottrainerdb", {});
    ASSERT_EQ(RestoreJotDatabases(*m_dialog), 0) << m_handheld.formatCommandLog();

    const std::optional<SimDatabase> macros = m_handheld.database("jotmacrodb");
    const SimRecord* restored = macros->find(1001);
    ASSERT_NE(restored, nullptr);
    ASSERT_EQ(restored->fields.size(), 2u);
    EXPECT_EQ(qbytes(restored->fields[0]), fields[0]);
    EXPECT_EQ(qbytes(restored->fields[1]), fields[1]);
}

TEST_F(JotDataTest, ADamagedFileIsSkippedAndTheOthersStillGo) {
    addJotDatabase("jotmacrodb", {});
    addJotDatabase("jottrainerdb", {});
    // One whole field, then a length of 500 with only 5 bytes behind it. 1003.mac is skipped for
    // another reason: it holds one field where the accepted macro has two. The next id is still
    // 1003 + 1 = 1004; counting only the sent 1002 would give 1003.
    QByteArray damaged = encodeFields({"a"});
    damaged += EncodeFieldLength(500) + QByteArray("short");
    writeBytes(voxFile("1001.mac"), damaged);
    writeBytes(voxFile("1002.mac"), encodeFields({"b", "c"}));
    writeBytes(voxFile("1003.mac"), encodeFields({"only one field"}));

    EXPECT_EQ(RestoreJotDatabases(*m_dialog), 0);

    EXPECT_EQ(idsOn("jotmacrodb"), std::vector<quint32>{1002});
    // The skipped files still count for the numbering.
    EXPECT_EQ(m_handheld.database("jotmacrodb")->nextId, std::optional<std::uint32_t>(1004));
}

TEST(JotFileNames, IdsAndNames) {
    EXPECT_EQ(JotFileName(JotKind::Macro, 1200), QStringLiteral("1200.mac"));
    EXPECT_EQ(JotFileName(JotKind::Trainer, 0x80000001u), QStringLiteral("-2147483647.tra"));
    // The id is read from the leading number, 0 when there is none, and kept to 32 bits:
    // 99999999999 - 23 * 4294967296 = 1215752191. Names show the id as a signed number, so
    // 0x80000001 becomes 2147483649 - 4294967296 = -2147483647 and must read back as the same id.
    const struct {
        const char* name;
        quint32 id;
    } cases[] = {{"1200.mac", 1200},
                 {"abc.mac", 0},
                 {"12ab.mac", 12},
                 {".mac", 0},
                 {"-2147483647.tra", 0x80000001u},
                 {"99999999999.mac", 1215752191u}};
    for (const auto& c : cases)
        EXPECT_EQ(JotFileRecordId(QString::fromLatin1(c.name)), c.id) << c.name;
}

} // namespace

int main(int argc, char** argv) {
    return RunAllTests(argc, argv);
}
