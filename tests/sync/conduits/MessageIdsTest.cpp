// The exchange of fetched mail ids against the simulated handheld: which ids
// the PC gives its records, which entries cross, and that the reference time
// moves only when everything crossed.

#include "sync/conduits/MessageIds.h"

#include "ConduitFixture.h"

namespace conduittest {
namespace {

const std::string kIdDb = kMessageIdDatabase;

// The expected start is two below the lowest listed id of the station's range, or the top of that
// range when none is listed. With 0x7FFFFF00 and 0x7FFFFEFE listed, station 1 starts at 0x7FFFFEFE
// - 2 = 0x7FFFFEFC. For 0x60000001 the same step gives 0x5FFFFFFF, which already lies in station
// 2's range. Station 0 is expected to behave as station 1.
TEST(MessageIdStartIdTest, StartsBelowEveryListedIdOfTheStationsOwnRange) {
    auto listing = [](std::initializer_list<quint32> ids) {
        std::vector<PdaRecordHeader> out;
        for (const quint32 id : ids)
            out.push_back(PdaRecordHeader{0, id, 0, 1, 0, 0});
        return out;
    };
    const struct {
        int station;
        std::vector<PdaRecordHeader> listing;
        qint64 start;
    } cases[] = {
        {1, {}, 0x7FFFFFFF},
        {0, {}, 0x7FFFFFFF},
        {2, {}, 0x5FFFFFFF},
        {1, listing({0x7FFFFF00}), 0x7FFFFEFE},
        {1, listing({0x7FFFFFFF}), 0x7FFFFFFD},
        // Whatever the order, below the lowest.
        {1, listing({0x7FFFFF00, 0x7FFFFEFE}), 0x7FFFFEFC},
        // The other station's ids, the handheld's and categories do not count.
        {1, listing({0x5FFFFFF0, 0x40000000, 0x20, 0x80000001}), 0x7FFFFFFF},
        {2, listing({0x7FFFFFF0, 0x60000000, 0x3FFFFFFE}), 0x5FFFFFFF},
        {2, listing({0x7FFFFFF0, 0x5FFFFF00}), 0x5FFFFEFE},
        // A used-up range: below the floor, where nothing is written.
        {1, listing({0x60000001}), 0x5FFFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "station " << c.station << ", " << c.listing.size() << " listed");
        EXPECT_EQ(MessageIdStartId(c.station, c.listing), c.start);
    }
}

// A test seeds three things: entries on the handheld, rows in EMailMessageID and the reference
// time that decides what counts as new. It then runs the exchange and reads the same three back.
class MessageIdsTest : public ConduitTest {
protected:
    void SetUp() override {
        ConduitTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be asked
        // for here before the handheld and the databases are used.
        if (HasFatalFailure())
            return;
        addEmptyPdaDatabase(kIdDb);
        setReference(kLastSync);
    }

    static void setReference(const QDateTime& when) {
        // The reference time is the LastDate of the 'Install' row. This is an update, so that row
        // must already exist; without it nothing would be set.
        g_pAppDb->execute(QStringLiteral("update ApplicationDB set LastDate = ? where "
                                         "DatabaseName = 'Install'"),
                          {when});
    }
    static QDateTime reference() {
        auto row = g_pAppDb->openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral("select LastDate from ApplicationDB where DatabaseName = 'Install'"));
        return row.value(0).toDateTime();
    }

    void addPdaId(quint32 id, const QDateTime& date, const QByteArray& text) {
        sim::SimRecord record;
        record.id = id;
        record.date = packed(date);
        record.fields.push_back(toSim(text));
        // A failed ASSERT leaves only this helper; the calling test goes on without the record.
        ASSERT_TRUE(m_handheld.addRecord(kIdDb, record));
    }
    // The handheld's records: id and text.
    std::vector<std::pair<quint32, std::string>> pdaIds() const {
        std::vector<std::pair<quint32, std::string>> out;
        const std::optional<sim::SimDatabase> db = m_handheld.database(kIdDb);
        // The text is copied byte for byte, so a NUL terminator would show in a comparison.
        // Expecting plain "a@x" therefore also checks that the PC sends its ids without one. A
        // record without fields reads as an empty text.
        for (const sim::SimRecord& r : db->records)
            out.emplace_back(r.id, r.fields.empty()
                                       ? std::string()
                                       : std::string(r.fields[0].begin(), r.fields[0].end()));
        return out;
    }

    static void addPcId(const QDateTime& date, const QString& id) {
        g_pCurrentDb->execute(
            QStringLiteral("insert into EMailMessageID (ModifyDate, MessageID) values (?, ?)"),
            {date, id});
    }
    // The desktop's ids and dates, in table order.
    static std::vector<std::pair<QString, QDateTime>> pcIds() {
        std::vector<std::pair<QString, QDateTime>> out;
        auto rows = g_pCurrentDb->openRecordset(RecordsetType::Snapshot,
                                                QStringLiteral("select MessageID, ModifyDate from "
                                                               "EMailMessageID"));
        for (; !rows.isEof(); rows.moveNext())
            out.emplace_back(rows.value(0).toString(), rows.value(1).toDateTime());
        return out;
    }

    void exchange() {
        nextCase();
        SyncMessageIds();
    }
};

using Ids = std::vector<std::pair<quint32, std::string>>;

TEST_F(MessageIdsTest, NewDesktopIdsGoToTheHandheldBelowTheStationsListedIds) {
    for (const int station : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "station " << station);
        g_nStation = station;
        // The first station's pass leaves rows, handheld records and a later reference time
        // behind, so all three are set back before the next station.
        g_pCurrentDb->execute(QStringLiteral("delete from EMailMessageID"));
        addEmptyPdaDatabase(kIdDb);
        setReference(kLastSync);
        // Another station's id, a handheld-made one, and (on station 2) one
        // of its own; all older than the last exchange.
        addPdaId(station == 1 ? 0x5FFFFFF0 : 0x7FFFFFF0, at(-100), "other");
        addPdaId(0x20, at(-100), "handheld");
        if (station == 2)
            addPdaId(0x5FFFFF00, at(-100), "own");
        // Older than the reference time, so it must not be sent and must not use up an id.
        addPcId(at(-10), QStringLiteral("old@x"));
        addPcId(at(10), QStringLiteral("a@x"));
        addPcId(at(20), QString());
        addPcId(at(30), QStringLiteral("b@x"));

        exchange();

        // Station 1 has no id of its own listed and starts at the top of its range. Station 2 has
        // 0x5FFFFF00, so its first new id is 0x5FFFFEFE and the second 0x5FFFFEFD.
        const quint32 first = station == 1 ? 0x7FFFFFFF : 0x5FFFFEFE;
        Ids expected = pdaIds();
        // Cut back to the seeded records, two or three, then extended by the two expected ones.
        // This checks the number, order and content of the new entries, but not the seeded ones,
        // which are compared with themselves.
        expected.resize(station == 1 ? 2 : 3);
        expected.emplace_back(first, "a@x");
        expected.emplace_back(first - 1, "b@x"); // the empty id used none
        EXPECT_EQ(pdaIds(), expected) << m_handheld.formatCommandLog();
        EXPECT_GT(reference(), kLastSync);
    }
}

TEST_F(MessageIdsTest, OnlyHandheldEntriesMoreThanTwoSecondsNewerCross) {
    setReference(at(-1)); // an odd second: packed dates hold only even ones
    const PdaDateTime last = OleDateToPdaDateTime(at(-1));
    // Makes sure the two entries lie on either side of the limit, at 2 and 3 seconds; otherwise
    // the result below would prove nothing.
    ASSERT_EQ(DateDiffSeconds(UnpackPdaDateTime(packed(at(1))), last), 2);
    ASSERT_EQ(DateDiffSeconds(UnpackPdaDateTime(packed(at(2))), last), 3);
    // The length is given so that the terminator is part of the field: five characters and the NUL
    // make 6. The desktop row is expected without it.
    addPdaId(0x21, at(1), QByteArray("two@x\0", 6));
    addPdaId(0x22, at(2), QByteArray("three@x\0", 8));
    addPdaId(0x23, at(60), QByteArray("\0", 1)); // an empty id adds nothing

    exchange();

    const auto rows = pcIds();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].first, QStringLiteral("three@x"));
    // It is new on the desktop, so it goes back as one of the PC's records.
    EXPECT_EQ(pdaIds().back(), (std::pair<quint32, std::string>(0x7FFFFFFF, "three@x")));

    // An entry read again (an exchange that did not finish) adds no second row.
    setReference(at(-1));
    exchange();
    EXPECT_EQ(pcIds().size(), 1u);
}

TEST_F(MessageIdsTest, AFutureDatedRowIsSentOnceAndComesBackToThePresent) {
    addPcId(QDateTime::currentDateTime().addDays(1), QStringLiteral("future@x"));
    addPcId(at(60), QStringLiteral("now@x"));

    exchange();
    const Ids afterFirst = pdaIds();
    EXPECT_EQ(afterFirst, (Ids{{0x7FFFFFFF, "future@x"}, {0x7FFFFFFE, "now@x"}}));
    const auto rows = pcIds();
    ASSERT_EQ(rows.size(), 2u);
    // Left in the future, the date would stay newer than the reference time and the row would go
    // out again in each exchange until that day came.
    EXPECT_LE(rows[0].second, reference()) << "the future date was clamped";

    exchange();
    // The whole list is compared, so a second copy under a fresh id would show as well.
    EXPECT_EQ(pdaIds(), afterFirst) << m_handheld.formatCommandLog();
}

TEST_F(MessageIdsTest, AnExchangeThatDoesNotFinishLeavesTheReferenceTime) {
    const struct {
        const char* name;
        sim::Command command;
        sim::Fault fault;
        bool silent;
    } cases[] = {
        {"a refused write", sim::Command::WriteRecord, sim::Fault::refuse(), false},
        {"a silent write", sim::Command::WriteRecord, sim::Fault::silence(), true},
        {"no id database", sim::Command::OpenDatabase, sim::Fault::refuse(), false},
        {"a refused listing", sim::Command::ListRecords, sim::Fault::refuse(), false},
    };
    // One pending id serves all cases: as long as the reference time stays put, it is still due in
    // the next case and in the final exchange.
    addPcId(at(60), QStringLiteral("a@x"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nextCase();
        // Set after nextCase() and directly before the call, which is why this loop does not use
        // exchange(): that would run nextCase() between the fault and the synchronisation.
        m_handheld.injectFault(c.command, c.fault);
        if (c.silent)
            expectSilences();
        SyncMessageIds();
        EXPECT_EQ(reference(), kLastSync);
    }
    // The next exchange carries the id again.
    exchange();
    EXPECT_GT(reference(), kLastSync);
    EXPECT_EQ(pdaIds().back().second, "a@x");
}

TEST_F(MessageIdsTest, AnEmptyMessageIdAddsNoRow) {
    const PdaRecordHeader header{0, 0x30, 0, 1, 0, 0};
    QByteArray body;
    AppendRecordField(body, QByteArray(1, '\0'));
    // Two forms of empty are tried: a field holding only the terminator, and a body with no field
    // at all. Both return 1 and leave the table empty.
    EXPECT_EQ(AddMessageId(0x30, header, body), 1);
    EXPECT_EQ(AddMessageId(0x30, header, QByteArray()), 1);
    EXPECT_TRUE(pcIds().empty());
}

} // namespace
} // namespace conduittest

CONDUIT_TEST_MAIN
