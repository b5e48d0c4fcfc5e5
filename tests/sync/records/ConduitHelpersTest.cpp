// The helpers the conduits share: deleting on either side, naming categories
// on either side (the handheld's through the simulator), and testing files.

#include "sync/records/ConduitHelpers.h"

#include "tests/sync/profiles/ProfileFixture.h"
#include "sync/link/PdaProtocol.h"
#include "tests/sync/link/RecordCommandsFixture.h"

#include <QFile>

using namespace recordtest;
using sim::Command;
using sim::Fault;
using sim::FaultPoint;

namespace {

// Checks the helpers for deleting records and naming categories on both sides of the link, and the
// file test. The handheld's side works on a simulated phone book and is judged by its records, the
// flags and the command log; the PC's side works on a small Phonebook table in g_pCurrentDb. Both
// sides keep the name of a category in an ordinary record whose id is 0x80000000 plus the category
// number, so category 2 is record 0x80000002.
constexpr quint32 kHandle = 0x12345678;
const std::string kPhonebook = "Phonebook Database";

sim::Bytes bytes(const QByteArray& data) {
    return sim::Bytes(data.begin(), data.end());
}

sim::SimRecord simRecord(std::uint32_t id, std::vector<sim::Bytes> fields) {
    sim::SimRecord record;
    record.id = id;
    record.date = 0x36DF0800;
    record.fields = std::move(fields);
    return record;
}

sim::SimDatabase phonebook() {
    sim::SimDatabase database;
    database.name = kPhonebook;
    // A fixed handle lets the tests pass kHandle to the helpers without opening the database
    // first.
    database.handle = kHandle;
    database.info.assign(24, 0);
    // The length 5 for "Café" is given because a QByteArray made from a plain C string stops at
    // the first zero byte and would drop the terminator. The byte E9 is é in Latin-1.
    database.records = {
        simRecord(0x10, {bytes("Ann\0")}), simRecord(0x11, {bytes("Bob\0")}),
        simRecord(0x80000002, {bytes(QByteArray("Caf\xE9\0", 5)), bytes("x")}),
        simRecord(0x80000003, {}), // a category record without a name field
    };
    return database;
}

class HandheldHelpersTest : public RecordCommandsTest {
protected:
    // Fetches the database anew on each call, so it sees the effect of a delete just made. A
    // missing database counts as not holding the record.
    bool holds(std::uint32_t id) {
        const std::optional<sim::SimDatabase> db = m_handheld.database(kPhonebook);
        return db && std::any_of(db->records.begin(), db->records.end(),
                                 [id](const sim::SimRecord& r) { return r.id == id; });
    }
};

TEST_F(HandheldHelpersTest, PdaDeleteRecordFoldsEveryFailureIntoOne) {
    m_handheld.addDatabase(phonebook());
    // The deletes below are made only once the handheld has accepted the start of writing.
    ASSERT_EQ(PdaCmdBeginWrite(), 0);
    EXPECT_EQ(PdaDeleteRecord(kHandle, 0x10), 0);
    EXPECT_FALSE(holds(0x10));
    EXPECT_EQ(PdaDeleteRecord(kHandle, 0x10), 1) << "no such record";
    nextCase();

    m_handheld.injectFault(Command::DeleteRecord, Fault::refuse(0x08));
    EXPECT_EQ(PdaDeleteRecord(kHandle, 0x11), 1);
    // A refused delete must leave the record in place; the result of 1 alone would not show that.
    EXPECT_TRUE(holds(0x11));
    nextCase();

    expectSilences();
    m_handheld.injectFault(Command::DeleteRecord, Fault::silence(FaultPoint::Result));
    // The result is the same 1 as for a missing or refused record, so it cannot tell a caller that
    // the link has gone quiet.
    EXPECT_EQ(PdaDeleteRecord(kHandle, 0x11), 1);
    EXPECT_EQ(g_bStopRequested, 1) << "the caller learns of the silence from the flags";
}

TEST_F(HandheldHelpersTest, CategoryNames) {
    m_handheld.addDatabase(phonebook());
    // Category 0 is never asked for; only the low 8 bits count.
    EXPECT_EQ(GetPdaCategoryName(kHandle, 0), QStringLiteral("Unfiled"));
    EXPECT_EQ(GetPdaCategoryName(kHandle, 0x100), QStringLiteral("Unfiled"));
    QString name = QStringLiteral("kept");
    EXPECT_FALSE(ReadPdaCategoryName(kHandle, 0x200, name));
    EXPECT_EQ(name, QStringLiteral("kept"));
    // This has to come before the first lookup of a real category, as it proves that the calls so
    // far sent nothing. 0x100 and 0x200 both have low bits of 0 and so count as category 0.
    EXPECT_TRUE(m_handheld.commandLog().empty()) << m_handheld.formatCommandLog();

    // 0x102 is cut to 2, which leads to record 0x80000002. Only its first field makes the name;
    // the second, "x", does not appear.
    EXPECT_EQ(GetPdaCategoryName(kHandle, 0x102), QStringLiteral("Café"));
    EXPECT_TRUE(ReadPdaCategoryName(kHandle, 2, name));
    EXPECT_EQ(name, QStringLiteral("Café"));
    EXPECT_TRUE(ReadPdaCategoryName(kHandle, 3, name));
    // `name` still held "Café" before this call, so an empty text proves that it was overwritten.
    EXPECT_EQ(name, QString()) << "a record without a name field reads as empty";
    EXPECT_EQ(GetPdaCategoryName(kHandle, 7), QStringLiteral("Unknown"));
    EXPECT_FALSE(ReadPdaCategoryName(kHandle, 7, name));
}

// Gives each test a fresh Phonebook table with two category rows and three ordinary ones, so the
// rows one test deletes are there again for the next.
class DesktopHelpersTest : public profiletest::ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        openUser();
        // In place of the templates' own table: only the columns read here.
        g_pCurrentDb->execute(QStringLiteral("drop table if exists Phonebook"));
        g_pCurrentDb->execute(QStringLiteral(
            "create table Phonebook (RecordID INTEGER, ModifyDate DATETIME TEXT, Category "
            "INTEGER, Secret YESNO INTEGER, Lock YESNO INTEGER, Name1st TEXT)"));
        // Ids with the top bit set are stored as negative numbers: 0x80000002 becomes -2147483646.
        // Id 1000 is there twice for the test that deletes every row of an id.
        const std::pair<qint32, const char*> rows[] = {
            {static_cast<qint32>(0x80000002u), "Friends"},
            {static_cast<qint32>(0x80000000u), "Unfiled here"},
            {1000, "Ann"},
            {1000, "Ann again"},
            {1001, "Bob"},
        };
        for (const auto& [id, name] : rows)
            g_pCurrentDb->execute(
                QStringLiteral("insert into Phonebook (RecordID, Name1st) values (?, ?)"),
                {id, QString::fromUtf8(name)});
    }
    qint64 count(qint32 id) {
        const platform::db::Recordset rows = g_pCurrentDb->openRecordset(
            platform::db::RecordsetType::Snapshot,
            QStringLiteral("select count(*) from Phonebook where RecordID = ?"), {id});
        // A count gives one row even when nothing matches, so there is no need to test for the end
        // of the rows first.
        return rows.value(0).toLongLong();
    }
};

TEST_F(DesktopHelpersTest, PcCategoryNames) {
    platform::db::Database* db = g_pCurrentDb.get();
    const QString table = QStringLiteral("Phonebook");
    const QString column = QStringLiteral("Name1st");
    EXPECT_EQ(GetPcCategoryName(db, table, 2, column), QStringLiteral("Friends"));
    EXPECT_EQ(GetPcCategoryName(db, table, 0x102, column), QStringLiteral("Friends"));
    // Unlike on the handheld, category 0 is looked up here: the name comes from row 0x80000000 and
    // is not the fixed "Unfiled".
    EXPECT_EQ(GetPcCategoryName(db, table, 0, column), QStringLiteral("Unfiled here"));
    EXPECT_EQ(GetPcCategoryName(db, table, 5, column), QStringLiteral("Unknown"));
    EXPECT_EQ(GetPcCategoryName(db, table, 2, QStringLiteral("NoSuchColumn")),
              QStringLiteral("Unknown"));
    // Put into a query as it stands, this text could still parse, with "--" cutting off what
    // follows. The result shows that it is treated as a column name, and no column has it.
    EXPECT_EQ(GetPcCategoryName(db, table, 2, QStringLiteral("Name1st from Phonebook --")),
              QStringLiteral("Unknown"));
    EXPECT_EQ(GetPcCategoryName(db, QStringLiteral("Memo"), 2, column), QStringLiteral("Unknown"));
    EXPECT_EQ(GetPcCategoryName(nullptr, table, 2, column), QStringLiteral("Unknown"));
}

TEST_F(DesktopHelpersTest, DeletePcRecordRemovesEveryRowOfTheId) {
    DeletePcRecord(g_pCurrentDb.get(), QStringLiteral("Phonebook"), 1000);
    EXPECT_EQ(count(1000), 0);
    EXPECT_EQ(count(1001), 1);
    // The id is passed unsigned but must match the row stored as a negative number.
    DeletePcRecord(g_pCurrentDb.get(), QStringLiteral("Phonebook"), 0x80000002u);
    EXPECT_EQ(count(static_cast<qint32>(0x80000002u)), 0);
    // Nothing happens for an unknown table, a table this database lacks or no database.
    DeletePcRecord(g_pCurrentDb.get(), QStringLiteral("Phonebook where 1=1 or RecordID"), 1001);
    DeletePcRecord(g_pCurrentDb.get(), QStringLiteral("Memo"), 1001);
    DeletePcRecord(nullptr, QStringLiteral("Phonebook"), 1001);
    // All three calls above name id 1001, so one count after them covers them all.
    EXPECT_EQ(count(1001), 1);
}

TEST_F(DesktopHelpersTest, FileExists) {
    QFile file(userFile(QStringLiteral("Vox/1020.sup")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_TRUE(FileExists(userFile(QStringLiteral("Vox/1020.sup"))));
    // Folder and file name both differ in case from what was created, so the lookup must ignore
    // case even where the file system does not.
    EXPECT_TRUE(FileExists(userFile(QStringLiteral("VOX/1020.SUP"))));
    EXPECT_FALSE(FileExists(userFile(QStringLiteral("Vox/1021.sup"))));
    EXPECT_FALSE(FileExists(userFile(QStringLiteral("Vox")))) << "a folder is no file";
    EXPECT_FALSE(FileExists(QString()));
}

} // namespace

// The serial watcher needs an event loop's thread.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
