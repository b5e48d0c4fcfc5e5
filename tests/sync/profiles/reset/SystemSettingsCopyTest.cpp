// The handheld's setup records copied into SystemSetting: every value rule of
// the blocks, the records that are never read, and records or templates that
// do not hold what a block expects.

#include "sync/profiles/SystemSettingsCopy.h"

#include "ResetFixture.h"

#include <QCoreApplication>

namespace resettest {
namespace {

// Checks how CopySystemSettings turns the handheld's setup records into rows of SystemSetting. The
// tests put records with chosen bytes on the simulated handheld, call the function once per case
// and compare its result, g_bSessionAlive, the stored rows and the ReadRecord requests. Record ids
// select the block: 1000 is CLOCK, 1003 COUNTRY, 1006 and 1007 the first two e-mail accounts, 1010
// KEY_MAPPING. Where rows must stay untouched, a copy of the whole table is taken before the call
// and compared with the table afterwards.
const char* const kSetup = "SySetupDatabase";

sim::SimRecord record(quint32 id, std::vector<sim::Bytes> fields) {
    sim::SimRecord r;
    r.id = id;
    r.fields = std::move(fields);
    return r;
}

// An e-mail account record: three flag bytes, then the texts of fields 2 to 22.
sim::SimRecord emailRecord(quint32 id, sim::Bytes flags, const std::vector<std::string>& texts) {
    // Field 0 is a filler byte and field 1 holds the flags, so texts[0] lands in field 2 and the
    // 21 texts of a full account end at field 22.
    std::vector<sim::Bytes> fields{sim::Bytes{0}, std::move(flags)};
    for (const std::string& t : texts)
        fields.push_back(text(t));
    return record(id, std::move(fields));
}

// The last twelve texts are three addresses of four parts each: 10, 0, 0, 1 for the primary DNS,
// 10, 0, 0, 2 for the secondary and 192, 168, 0, 5 for the IP address.
const std::vector<std::string> kFullAccount = {"MyISP", "5550100",  "ann@example.org",
                                               "",      "secret12", "pop.example.org",
                                               "ann",   "pw",       "smtp.example.org",
                                               "10",    "0",        "0",
                                               "1",     "10",       "0",
                                               "0",     "2",        "192",
                                               "168",   "0",        "5"};

class SystemSettingsCopyTest : public ResetPassTest {
protected:
    void addSetupDatabase(std::vector<sim::SimRecord> records) {
        sim::SimDatabase setup;
        setup.name = kSetup;
        setup.records = std::move(records);
        m_handheld.addDatabase(setup);
    }

    // A missing row and a Null value give different markers, since a block that lost a row and a
    // value stored as Null are different outcomes here.
    QString value(const char* item, const char* subItem) {
        Recordset rows = g_pAppDb->openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral("select SystemValue from SystemSetting where SystemSettingItem = ? and "
                           "SystemSettingSubItem = ?"),
            {QString::fromLatin1(item), QString::fromLatin1(subItem)});
        if (rows.isEof())
            return QStringLiteral("<no row>");
        return rows.isNull(0) ? QStringLiteral("<null>") : rows.value(0).toString();
    }

    std::vector<QString> allValues() {
        // The coalesce is needed because joining a Null with || makes the whole text Null, which
        // would lose the names of the item as well. The texts keep the order in which the query
        // gives the rows, and the tests compare them position by position.
        return column(g_pAppDb.get(),
                      QStringLiteral("select SystemSettingItem || '/' || SystemSettingSubItem || "
                                     "'=' || coalesce(SystemValue, '<null>') from SystemSetting"));
    }
};

// The bytes are read as signed: 0xFF is stored as -1, 0x80 as -128 and 0xF0 as -16, while 0x7F
// stays 127. The two accounts share their texts but have opposite flags, so each difference
// between EMAIL1 and EMAIL2 comes from a flag: the first gives an IPADDRESS of 0, the second turns
// APOP on, the third DELETEMAIL. Passwords are stored as one star per character, so "secret12"
// becomes eight stars and "pw" two.
TEST_F(SystemSettingsCopyTest, CopiesEveryBlockByItsRules) {
    addSetupDatabase({
        record(1000, {sim::Bytes{0}, sim::Bytes{0x05, 0xFF, 0x02, 0x80, 0x7F}}),
        record(1003, {sim::Bytes{0}, sim::Bytes{0x01, 0x00, 0x00, 0x06, 0x02, 0x09}}),
        emailRecord(1006, sim::Bytes{0x00, 0x01, 0x00}, kFullAccount),
        emailRecord(1007, sim::Bytes{0x01, 0x00, 0x01}, kFullAccount),
        record(1010, {sim::Bytes{0}, sim::Bytes{0x10, 0x11, 0x12, 0x13, 0xF0}}),
    });

    EXPECT_EQ(CopySystemSettings(), 0);
    EXPECT_EQ(g_bSessionAlive, 1);

    const struct {
        const char* item;
        const char* subItem;
        const char* expected;
    } cases[] = {
        {"CLOCK", "AUTOTIMEOFF", "5"},
        {"CLOCK", "COUNTRYA", "-1"},
        {"CLOCK", "COUNTRYB", "2"},
        {"CLOCK", "DSTA", "-128"},
        {"CLOCK", "DSTB", "127"},
        {"COUNTRY", "REGIONALSETTING", "1"},
        {"COUNTRY", "DATEFORMAT", "0"},
        {"COUNTRY", "TIMEFORMAT", "0"},
        {"COUNTRY", "STARTOFWEEK", "6"},
        {"COUNTRY", "NUMBERS", "2"},
        {"COUNTRY", "RESERVED", "9"},
        {"EMAIL1", "ISPNAME", "MyISP"},
        {"EMAIL1", "DIALUPNUMBER", "5550100"},
        {"EMAIL1", "EMAILADDRESS", "ann@example.org"},
        {"EMAIL1", "LOGIN", "<null>"},
        {"EMAIL1", "PASSWORD", "********"},
        {"EMAIL1", "POP3", "pop.example.org"},
        {"EMAIL1", "POP3USERNAME", "ann"},
        {"EMAIL1", "POP3PASSWORD", "**"},
        {"EMAIL1", "SMTP", "smtp.example.org"},
        {"EMAIL1", "PRIMARYDNS", "10 - 0 - 0 - 1"},
        {"EMAIL1", "SECONDARYDNS", "10 - 0 - 0 - 2"},
        {"EMAIL1", "IPADDRESS", "192 - 168 - 0 - 5"},
        {"EMAIL1", "APOP", "On"},
        {"EMAIL1", "DELETEMAIL", "Off"},
        // Assigned automatically: the address fields do not count.
        {"EMAIL2", "IPADDRESS", "0"},
        {"EMAIL2", "APOP", "Off"},
        {"EMAIL2", "DELETEMAIL", "On"},
        {"KEY_MAPPING", "BUTTON1", "16"},
        {"KEY_MAPPING", "BUTTON5", "-16"},
        // No record for these accounts: the template's values stay.
        {"EMAIL3", "IPADDRESS", "0"},
        {"EMAIL3", "ISPNAME", "<null>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(value(c.item, c.subItem).toStdString(), c.expected) << c.item << "/" << c.subItem;
}

TEST_F(SystemSettingsCopyTest, SkippedRecordsAreNeverReadAndOthersAreReadButNotStored) {
    std::vector<sim::SimRecord> records;
    for (quint32 id : {1001u, 1002u, 1004u, 1005u, 1011u, 1012u, 1020u, 1021u})
        records.push_back(
            record(id, {sim::Bytes{0}, sim::Bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06}}));
    addSetupDatabase(records);
    // Taken before the call, so that the comparison at the end also catches a value written to a
    // block no record here belongs to.
    const std::vector<QString> before = allValues();

    EXPECT_EQ(CopySystemSettings(), 0);

    const quint32 handle = *m_handheld.databaseHandle(kSetup);
    // The log names a record by database handle and id, so the handle is looked up first.
    // Comparing the whole list proves that 1021 was read once and that none of the other seven ids
    // was asked for.
    EXPECT_EQ(requestsNamed("ReadRecord"),
              std::vector<std::string>{hex32(handle) + ", " + hex32(1021)});
    EXPECT_EQ(allValues(), before);
}

// A value the record lacks is written as Null and does not leave the old one standing. The clock
// record has two bytes, so AUTOTIMEOFF and COUNTRYA are filled and DSTB becomes Null. The account
// has one flag byte, so APOP and DELETEMAIL are Null, and its flag of 0 asks for an IP address
// whose fields are not there.
TEST_F(SystemSettingsCopyTest, ShortRecordsStoreNullForWhatTheyLack) {
    addSetupDatabase({
        record(1000, {sim::Bytes{0}, sim::Bytes{0x07, 0x01}}),
        // Only the name and the dial-up number; one flag byte.
        record(1006, {sim::Bytes{0}, sim::Bytes{0x00}, text("Short"), text("123")}),
        record(1010, {sim::Bytes{0}}),
    });
    const std::vector<QString> before = allValues();

    EXPECT_EQ(CopySystemSettings(), 0);

    EXPECT_EQ(value("CLOCK", "AUTOTIMEOFF"), QStringLiteral("7"));
    EXPECT_EQ(value("CLOCK", "COUNTRYA"), QStringLiteral("1"));
    EXPECT_EQ(value("CLOCK", "DSTB"), QStringLiteral("<null>"));
    EXPECT_EQ(value("EMAIL1", "ISPNAME"), QStringLiteral("Short"));
    EXPECT_EQ(value("EMAIL1", "DIALUPNUMBER"), QStringLiteral("123"));
    for (const char* sub : {"SMTP", "PRIMARYDNS", "IPADDRESS", "APOP", "DELETEMAIL"})
        EXPECT_EQ(value("EMAIL1", sub), QStringLiteral("<null>")) << sub;
    EXPECT_EQ(value("KEY_MAPPING", "BUTTON1"), QStringLiteral("<null>"));
    // Every other block as it was.
    const std::vector<QString> after = allValues();
    // The loop uses one index for both lists, so they must be equally long before it starts.
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        // Only the three blocks that had a record are left out. COUNTRY is still compared, as no
        // record 1003 was added.
        if (!after[i].startsWith(QLatin1String("CLOCK/")) &&
            !after[i].startsWith(QLatin1String("EMAIL1/")) &&
            !after[i].startsWith(QLatin1String("KEY_MAPPING/"))) {
            EXPECT_EQ(after[i], before[i]);
        }
    }
}

TEST_F(SystemSettingsCopyTest, BlockWithoutItsFirstRowOrRowsIsNotWrittenOverItsNeighbours) {
    // The clock block has lost its first row, the country block its last two.
    g_pAppDb->execute(QStringLiteral("delete from SystemSetting where SystemSettingItem = 'CLOCK' "
                                     "and SystemSettingSubItem = 'AUTOTIMEOFF'"));
    g_pAppDb->execute(QStringLiteral("delete from SystemSetting where SystemSettingItem = "
                                     "'COUNTRY' and SystemSettingSubItem in ('NUMBERS', "
                                     "'RESERVED')"));
    addSetupDatabase({
        record(1000, {sim::Bytes{0}, sim::Bytes{0x05, 0x05, 0x05, 0x05, 0x05}}),
        record(1003, {sim::Bytes{0}, sim::Bytes{0x01, 0x01, 0x01, 0x01, 0x01, 0x01}}),
    });
    const std::vector<QString> before = allValues();

    // The two damaged blocks end differently. Without its first row the clock block is not written
    // at all, though four of its rows remain. The country block fills the four rows it still has,
    // and its last two bytes are dropped instead of running on into the next block.
    EXPECT_EQ(CopySystemSettings(), 0);

    std::vector<QString> expected = before;
    for (QString& row : expected) {
        // Keeps the text up to and including "=" and puts 1 behind it, which fits every country
        // row because all six bytes of the record are 1. The CLOCK rows stay as they were in
        // `before`.
        if (row.startsWith(QLatin1String("COUNTRY/")))
            row = row.left(row.indexOf(QLatin1Char('=')) + 1) + QStringLiteral("1");
    }
    EXPECT_EQ(allValues(), expected);
}

TEST_F(SystemSettingsCopyTest, FailuresOfTheHandheldFailTheStep) {
    // No setup database at all.
    EXPECT_EQ(CopySystemSettings(), 1);
    // A missing database fails the step but not the session; only the silent link below ends that.
    EXPECT_EQ(g_bSessionAlive, 1);
    nextCase();

    // The link goes quiet while a record is read: the session ends.
    addSetupDatabase({record(1000, {sim::Bytes{0}, sim::Bytes{1, 2, 3, 4, 5}}),
                      record(1003, {sim::Bytes{0}, sim::Bytes{1, 2, 3, 4, 5, 6}})});
    expectNoAnswer();
    m_handheld.injectFault(sim::Command::ReadRecord, sim::Fault::silence());
    EXPECT_EQ(CopySystemSettings(), 1);
    EXPECT_EQ(g_bSessionAlive, 0);
    // A single request shows that the step stopped at the record that went unanswered and did not
    // try the other one.
    EXPECT_EQ(countOf("ReadRecord"), 1u);
}

TEST_F(SystemSettingsCopyTest, WithoutTheTableTheRecordsAreStillRead) {
    g_pAppDb->execute(QStringLiteral("drop table SystemSetting"));
    addSetupDatabase({record(1000, {sim::Bytes{0}, sim::Bytes{1, 2, 3, 4, 5}})});
    // Having nowhere to store the values is no failure: the result is still 0.
    EXPECT_EQ(CopySystemSettings(), 0);
    EXPECT_EQ(countOf("ReadRecord"), 1u);
}

} // namespace
} // namespace resettest

int main(int argc, char** argv) {
    // Made before the tests run and alive until they have finished, since it is local to main.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
