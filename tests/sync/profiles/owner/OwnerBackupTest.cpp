// The handheld's setup records saved to the user's Vox folder and written
// back, over the simulated handheld.

#include "sync/profiles/OwnerBackup.h"

#include "OwnerFixture.h"

#include <QFile>
#include <map>

namespace ownertest {
namespace {

// Checks that setup records are saved as one .sup file per id and come back unchanged. SetUp gives
// the handheld ten records and keeps their bytes in m_original, the expected content both of the
// files after BackupOwnerRecord and of the records RestoreOwnerRecord writes from them. In
// between, changeHandheld gives the records other content, so a restore that wrote nothing would
// fail. Record 1002 is not saved at all; 1005, 1011 and 1020 are saved but left alone by the
// restore; 1004 is rebuilt from the user's row.
const QString kAnn = QStringLiteral("Ann Lee");

// The size is passed because records contain zero bytes, at which a conversion from a plain C
// string would stop.
QByteArray toQt(const Bytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

QByteArray savedForm(const sim::SimRecord& record) {
    return toQt(record.header()) + toQt(record.body());
}

Bytes filled(std::size_t size, std::uint8_t value) {
    return Bytes(size, value);
}

class OwnerBackupTest : public OwnerTest {
protected:
    // OwnerTest::SetUp has to come first: it adds the SySetupDatabase that putSetup copies,
    // changes and puts back.
    void SetUp() override {
        OwnerTest::SetUp();
        openUser();
        // Field 0 of each record is its id minus 1000, for example 40 in 1040. Record 1030 has a
        // 300-byte field and an empty last one; 1040 has field 0 alone.
        const std::vector<sim::SimRecord> records = {
            setupRecord(1000, {Bytes{0}, Bytes{1, 2, 3, 4, 5}}),
            setupRecord(1002, {Bytes{2}, bytesOf("never saved")}),
            setupRecord(1003, {Bytes{3}, Bytes{7}, bytesOf("x")}),
            ownerRecord("Ann", "Lee", "555-0100", "Acme"),
            setupRecord(1005, {Bytes{5}, bytesOf("five")}),
            setupRecord(1011, {Bytes{11}, bytesOf("eleven")}),
            textRecord(1020, "ABCDEFGHIJKLMNOPQRST"),
            textRecord(1021, "12"),
            setupRecord(1030, {Bytes{30}, filled(300, 0xA5), Bytes{}}),
            setupRecord(1040, {Bytes{40}}),
        };
        for (const sim::SimRecord& record : records) {
            putSetup(record);
            m_original[record.id] = savedForm(record);
        }
    }

    QString supFile(std::uint32_t id) { return userFile(QStringLiteral("Vox/%1.sup").arg(id)); }
    // The marker keeps a missing file apart from an empty one, which reads as an empty array.
    QByteArray supContent(std::uint32_t id) {
        QFile file(supFile(id));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // A failed ASSERT leaves only this helper; the calling test goes on.
    void writeSup(std::uint32_t id, const QByteArray& content) {
        QFile file(supFile(id));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    QByteArray onHandheld(std::uint32_t id) {
        const sim::SimRecord* record = setupRecordOf(id);
        return record ? savedForm(*record) : QByteArray("<none>");
    }
    // Every record the handheld holds gets other content.
    void changeHandheld() {
        // Goes through m_original, so a test that adds records must enter them there too. The date
        // changes along with the fields, which makes the header differ as well as the body.
        for (const auto& [id, content] : m_original) {
            Q_UNUSED(content);
            putSetup(setupRecord(
                id, {Bytes{static_cast<std::uint8_t>(id - 1000)}, bytesOf("changed")}, 0x0BADDA7E));
        }
    }

    std::map<std::uint32_t, QByteArray> m_original;
};

TEST_F(OwnerBackupTest, SavesEveryRecordButOneByteForByte) {
    writeSup(1003, QByteArray(40, 'z')); // an older save is replaced whole
    ASSERT_EQ(BackupOwnerRecord(kAnn), 0);

    for (const auto& [id, content] : m_original) {
        SCOPED_TRACE(id);
        if (id == 1002) {
            EXPECT_FALSE(QFile::exists(supFile(id)));
        } else {
            EXPECT_EQ(supContent(id), content);
        }
    }
    // Ten records less 1002; the older 1003.sup was replaced and adds none.
    EXPECT_EQ(CountSupFiles(), 9);
    EXPECT_EQ(userColumn(kAnn, QStringLiteral("Tel")), QStringLiteral("555-0100"));
    EXPECT_EQ(userColumn(kAnn, QStringLiteral("Company")), QStringLiteral("Acme"));
}

TEST_F(OwnerBackupTest, RestoreGivesBackWhatWasSavedAndSkipsTheOwnIds) {
    ASSERT_EQ(BackupOwnerRecord(kAnn), 0);
    changeHandheld();
    // A record the handheld no longer has is not brought back.
    sim::SimDatabase setup = *m_handheld.database(kSetup);
    // Only the record goes; 1040.sup stays on disk, so the restore meets a file without a record.
    setup.remove(1040);
    m_handheld.addDatabase(setup);
    setUserColumn(kAnn, QStringLiteral("Tel"), QStringLiteral("999"));
    const std::map<std::uint32_t, QByteArray> changed = {{1002, onHandheld(1002)},
                                                         {1005, onHandheld(1005)},
                                                         {1011, onHandheld(1011)},
                                                         {1020, onHandheld(1020)}};

    ASSERT_EQ(RestoreOwnerRecord(kAnn), 0) << m_handheld.formatCommandLog();

    for (std::uint32_t id : {1000u, 1003u, 1021u, 1030u}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(onHandheld(id), m_original[id]);
    }
    for (const auto& [id, content] : changed) {
        SCOPED_TRACE(id);
        EXPECT_EQ(onHandheld(id), content) << "skipped";
    }
    EXPECT_EQ(onHandheld(1040), QByteArray("<none>"));
    // The 999 expected below comes from the user's row, edited after the backup; 1004.sup still
    // holds 555-0100. The pointer is good until the next setupRecordOf call, which replaces the
    // copy it points into.
    const sim::SimRecord* owner = setupRecordOf(1004);
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner->fields,
              (std::vector<Bytes>{Bytes{4}, bytesOf("Ann", true), bytesOf("Lee", true),
                                  bytesOf("999", true), bytesOf("Acme", true)}));
}

// A damaged file is skipped before anything is deleted: the handheld keeps
// the record it has.
TEST_F(OwnerBackupTest, DamagedFilesAreSkippedAndTheirRecordsKept) {
    ASSERT_EQ(BackupOwnerRecord(kAnn), 0);
    changeHandheld();
    QByteArray fieldsPastBody = m_original[1003];
    fieldsPastBody[12] = 9; // the header announces nine fields; the body holds three
    QByteArray tooLong = m_original[1000];
    tooLong.append(QByteArray(2100, 0));
    const struct {
        std::uint32_t id;
        QByteArray content;
    } damaged[] = {
        {1000, tooLong},
        {1003, fieldsPastBody},
        {1021, m_original[1021].left(10)}, // shorter than a header
        {1040, QByteArray()},              // the empty file older saves left
    };
    // Holds the content changeHandheld wrote, which differs from the saved original and from the
    // damaged file, so both a deletion and a write would show.
    std::map<std::uint32_t, QByteArray> before;
    for (const auto& file : damaged) {
        writeSup(file.id, file.content);
        before[file.id] = onHandheld(file.id);
    }

    ASSERT_EQ(RestoreOwnerRecord(kAnn), 0);

    for (const auto& file : damaged) {
        SCOPED_TRACE(file.id);
        EXPECT_EQ(onHandheld(file.id), before[file.id]);
    }
    EXPECT_EQ(onHandheld(1030), m_original[1030]) << "intact files are still restored";
}

// A record whose saved form is the header and at most one byte is saved whole,
// not as an empty file: an empty file could only be skipped at the restore,
// while the whole record comes back as it was.
TEST_F(OwnerBackupTest, ShortRecordsAreSavedWholeAndComeBack) {
    const std::vector<sim::SimRecord> shortOnes = {
        setupRecord(1050, {}),        // 16 bytes: no field at all
        setupRecord(1051, {Bytes{}}), // 17 bytes: one empty field
    };
    for (const sim::SimRecord& record : shortOnes) {
        putSetup(record);
        // Entered so that changeHandheld covers these records as well. For 1051 the body is 1 byte
        // while setupRecord announces (1 + 3) / 4 * 4 = 4 in the header, so the file is shorter
        // than its header says and must still be restored.
        m_original[record.id] = savedForm(record);
        ASSERT_LE(m_original[record.id].size(), 17);
    }
    ASSERT_EQ(BackupOwnerRecord(kAnn), 0);
    for (const sim::SimRecord& record : shortOnes)
        EXPECT_EQ(supContent(record.id), m_original[record.id]) << record.id;

    changeHandheld();
    ASSERT_EQ(RestoreOwnerRecord(kAnn), 0) << m_handheld.formatCommandLog();
    for (const sim::SimRecord& record : shortOnes)
        EXPECT_EQ(onHandheld(record.id), m_original[record.id]) << record.id;
}

TEST_F(OwnerBackupTest, NothingSavedMeansNothingWritten) {
    ASSERT_EQ(CountSupFiles(), 0);
    ASSERT_EQ(RestoreOwnerRecord(kAnn), 0);
    // With no file saved, even owner record 1004 is left alone. The settled log is needed because
    // a write still missing from the log would let the test pass.
    for (const sim::CommandLogEntry& entry : settledLog()) {
        EXPECT_NE(entry.name, "WriteRecord");
        EXPECT_NE(entry.name, "DeleteRecord");
    }
}

TEST_F(OwnerBackupTest, StoppedSessionFailsTheBackup) {
    // With a stop requested the backup returns 1, marks the session as ended and leaves no file.
    // TearDown clears both flags for the next test.
    g_bStopRequested = 1;
    EXPECT_EQ(BackupOwnerRecord(kAnn), 1);
    EXPECT_EQ(g_bSessionAlive, 0);
    EXPECT_EQ(CountSupFiles(), 0);
}

TEST(SupFileNameTest, DecimalIdWithoutLeadingZeros) {
    EXPECT_EQ(SupFileName(1004), QStringLiteral("1004.sup"));
    EXPECT_EQ(SupFileName(7), QStringLiteral("7.sup"));
}

} // namespace
} // namespace ownertest

int main(int argc, char** argv) {
    return ownertest::runTests(argc, argv);
}
