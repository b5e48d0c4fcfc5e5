// Values no record should hold, met by the writers (from the handheld) and the
// packer (from the desktop): each is clamped or refused, and logged with its
// table and record id, never stored or sent silently.

#include "ConduitFixture.h"
#include "sync/conduits/EmailFolderCounters.h"
#include "sync/conduits/EmailMessage.h"
#include "sync/conduits/Expense.h"
#include "sync/records/RecordRows.h"
#include "sync/scheduling/RepeatConduits.h"

#include <QtEndian>
#include <cstring>
#include <limits>

namespace conduittest {
namespace {

QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v));
    return out;
}

QByteArray le32(qint32 value) {
    QByteArray out(4, '\0');
    qToLittleEndian<qint32>(value, out.data());
    return out;
}

QByteArray doubleBytes(double value) {
    QByteArray out(8, '\0');
    std::memcpy(out.data(), &value, 8); // the build machines are little-endian
    return out;
}

const QByteArray kGoodDay = bytes({126, 3, 4, 5, 6, 7}); // 2026-03-04 05:06:07

std::vector<QByteArray> expense(const QByteArray& day, double amount) {
    return {day, le32(300), doubleBytes(amount)};
}

std::vector<QByteArray> mail() {
    return {TextToPda(u"2026/03/04 05:06"), le32(0),           TextToPda(u"a@b.example"),
            TextToPda(u"c@d.example"),      TextToPda(u""),    TextToPda(u""),
            TextToPda(u"subject"),          TextToPda(u"body")};
}

// A weekly repeat from the given start bytes, 9:00 to 10:00.
std::vector<QByteArray> repeat(const QByteArray& startDay) {
    return {le32(7),
            bytes({0}),
            startDay + bytes({9, 0, 60, 0}),
            bytes({0xFF, 0xFF, 0xFF, 10, 0, 0xFF, 0xFF}),
            bytes({1, 0, 0x82, 0}),
            bytes({0}),
            bytes({0, 0, 0, 0, 0, 0}),
            le32(0),
            TextToPda(u"weekly"),
            bytes({0xFF, 0xFF, 0xFF})};
}

class ImpossibleValues : public ConduitTest {
protected:
    void SetUp() override {
        ConduitTest::SetUp();
        if (HasFatalFailure())
            return;
        // The session driver names its host for the whole session.
        g_pSessionHost = &dialog();
    }
    void TearDown() override {
        g_pSessionHost = nullptr;
        ConduitTest::TearDown();
    }

    static std::optional<QVariantMap> pcRow(const QString& table, quint32 id) {
        auto rows = g_pCurrentDb->openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral("select * from %1 where RecordID = ?").arg(table), {idValue(id)});
        if (rows.isEof())
            return std::nullopt;
        return rowValues(rows);
    }
};

// --- from the handheld --------------------------------------------------------------

TEST_F(ImpossibleValues, TheWriterClampsOrRefusesAndLogsTheRecord) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct Case {
        const char* name;
        const ConduitDesc& (*desc)();
        quint8 category;
        std::vector<QByteArray> fields;
        StoreResult result;
        const char* column; // checked when stored
        QVariant value;
        const char* logged; // after "<table> record <id>: "; empty: no line
    } cases[] = {
        {"a sound expense", &ExpenseConduit, 0, expense(kGoodDay, 12.5), StoreResult::Stored, "Amt",
         12.5, ""},
        {"month 13", &ExpenseConduit, 0, expense(bytes({126, 13, 4, 5, 6, 7}), 1),
         StoreResult::Stored, "ExpenseDate", QDateTime(QDate(2026, 12, 4), QTime(5, 6, 7)),
         "impossible date 2026-13-4 5:6:7 stored as 2026-12-04 05:06:07"},
        {"day 40, hour 30, second 75", &ExpenseConduit, 0,
         expense(bytes({126, 4, 40, 30, 6, 75}), 1), StoreResult::Stored, "ExpenseDate",
         QDateTime(QDate(2026, 4, 30), QTime(23, 6, 0)),
         "impossible date 2026-4-40 30:6:75 stored as 2026-04-30 23:06:00"},
        {"month 0", &ExpenseConduit, 0, expense(bytes({126, 0, 4, 5, 6, 7}), 1),
         StoreResult::Stored, "ExpenseDate", QDateTime(QDate(2026, 1, 4), QTime(5, 6, 7)),
         "impossible date 2026-0-4 5:6:7 stored as 2026-01-04 05:06:07"},
        {"amount NaN", &ExpenseConduit, 0, expense(kGoodDay, nan), StoreResult::Stored, "Amt", 0.0,
         "amount 00 00 00 00 00 00 f8 7f is not a number; stored as 0"},
        {"amount infinite", &ExpenseConduit, 0, expense(kGoodDay, -inf), StoreResult::Stored, "Amt",
         0.0, "amount 00 00 00 00 00 00 f0 ff is not a number; stored as 0"},
        {"mail in folder 7",
         &EmailMessageConduit,
         7,
         mail(),
         StoreResult::Skipped,
         nullptr,
         {},
         "folder 7 is not one of the mail folders 1 to 4; not stored"},
        {"mail in folder 0",
         &EmailMessageConduit,
         0,
         mail(),
         StoreResult::Skipped,
         nullptr,
         {},
         "folder 0 is not one of the mail folders 1 to 4; not stored"},
        {"mail in the inbox", &EmailMessageConduit, 1, mail(), StoreResult::Stored, "Subject",
         QStringLiteral("subject"), ""},
        {"repeat without a start",
         &SchRepeatConduit,
         0,
         repeat(bytes({0xFF, 0xFF, 0xFF})),
         StoreResult::Skipped,
         nullptr,
         {},
         "a repeat without a start date; not stored"},
        {"repeat from 31 April",
         &SchRepeatConduit,
         0,
         repeat(bytes({127, 4, 31})),
         StoreResult::Skipped,
         nullptr,
         {},
         "a repeat without a start date; not stored"},
        {"repeat from 1 March", &SchRepeatConduit, 0, repeat(bytes({127, 3, 1})),
         StoreResult::Stored, "Content", QStringLiteral("weekly"), ""},
    };
    quint32 id = 2001;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        const ConduitDesc& desc = c.desc();
        QByteArray body;
        for (const QByteArray& f : c.fields)
            ASSERT_TRUE(AppendRecordField(body, f));
        PdaRecordHeader header;
        header.recordId = id;
        header.modifyDate = packed(at(-100));
        header.category = c.category;
        header.fieldCount = static_cast<quint16>(c.fields.size());
        dialog().ClearLog();

        EXPECT_EQ(StoreConduitRecord(desc, g_pCurrentDb.get(), id, header, body), c.result);

        const std::optional<QVariantMap> row = pcRow(desc.table, id);
        if (c.result == StoreResult::Stored) {
            ASSERT_TRUE(row);
            EXPECT_EQ(row->value(QString::fromLatin1(c.column)), c.value) << c.column;
        } else {
            EXPECT_FALSE(row) << "a refused record leaves no row";
        }
        const QString log = dialog().LogText();
        const QString prefix = QStringLiteral("%1 record %2: ").arg(desc.table).arg(id);
        if (*c.logged) {
            EXPECT_TRUE(log.contains(prefix + QString::fromLatin1(c.logged))) << log.toStdString();
        } else {
            EXPECT_FALSE(log.contains(prefix)) << log.toStdString();
        }
    }
}

// A mail no folder shows is left on the handheld by every routine, session after
// session, while the desktop has no row of it.
TEST_F(ImpossibleValues, ARefusedMailStaysOnTheHandheld) {
    const std::string mailDb = EmailMessageConduit().pdaDatabase.toStdString();
    addEmptyPdaDatabase(mailDb);
    sim::SimRecord record;
    record.id = 1500;
    record.date = packed(at(-1000));
    record.category = 9;
    for (const QByteArray& f : mail())
        record.fields.push_back(toSim(f));
    ASSERT_TRUE(m_handheld.addRecord(mailDb, record));
    // The folder counters, without which only both ways would go on.
    sim::SimRecord counters;
    counters.id = kMailFolderCounterRecordId;
    counters.date = packed(at(-500));
    counters.fields.assign(4, sim::Bytes(4, 0));
    ASSERT_TRUE(m_handheld.addRecord(mailDb, counters));
    const NamedRoutine routines[] = {{"PdaToPc", &SyncEmailMessagePdaToPc},
                                     {"TwoWay", &SyncEmailMessageTwoWay},
                                     {"PcToPda", &SyncEmailMessagePcToPda},
                                     {"TwoWay again", &SyncEmailMessageTwoWay}};
    for (const NamedRoutine& routine : routines) {
        SCOPED_TRACE(routine.name);
        setMarksOf({QStringLiteral("EmailMessage")}, 2000, 0x7FFFFF00);
        routine.routine(dialog());
        const std::optional<sim::SimDatabase> db = m_handheld.database(mailDb);
        ASSERT_TRUE(db);
        EXPECT_TRUE(std::any_of(db->records.begin(), db->records.end(),
                                [](const sim::SimRecord& r) { return r.id == 1500; }))
            << m_handheld.formatCommandLog();
        EXPECT_FALSE(pcRow(QStringLiteral("EmailMessage"), 1500));
        SetLastSyncDate(QStringLiteral("EmailMessage"));
        nextCase();
    }
}

// --- from the desktop -----------------------------------------------------------------

// A year the handheld's fields cannot hold would wrap in its byte (2300 as
// 2044) or in the packed date: it goes as the nearest it can hold, logged.
TEST_F(ImpossibleValues, AYearTheHandheldCannotHoldIsSentAsTheNearestAndLogged) {
    const std::string expenseDb = ExpenseConduit().pdaDatabase.toStdString();
    addEmptyPdaDatabase(expenseDb);
    setMarksOf({QStringLiteral("Expense")}, 1000, 0x7FFFFF00);
    const struct {
        qint32 id;
        QDateTime modified;
        QDateTime expenseDate;
        QByteArray sentDay;
        std::vector<const char*> logged;
    } cases[] = {
        {0x7FFFFE01,
         at(100),
         QDateTime(QDate(2300, 5, 6), QTime(7, 8, 9)),
         bytes({255, 12, 31, 23, 59, 59}),
         {"year 2300 is outside 1900 to 2155; sent as 2155-12-31 23:59:59"}},
        {0x7FFFFE02,
         QDateTime(QDate(2150, 1, 1), QTime(0, 0)),
         QDateTime(QDate(1850, 5, 6), QTime(7, 8, 9)),
         bytes({0, 1, 1, 0, 0, 0}),
         {"year 1850 is outside 1900 to 2155; sent as 1900-01-01 00:00:00",
          "ModifyDate year 2150 is outside the handheld's 1972 to 2099"}},
        {0x7FFFFE03,
         at(100),
         QDateTime(QDate(2030, 5, 6), QTime(7, 8, 9)),
         bytes({130, 5, 6, 7, 8, 9}),
         {}},
    };
    for (const auto& c : cases)
        g_pCurrentDb->execute(
            QStringLiteral("insert into Expense (RecordID, ModifyDate, Category, ExpenseDate, "
                           "Type, Amt, Currencies) values (?, ?, 1, ?, 300, '1.00', 25)"),
            {c.id, c.modified, c.expenseDate});

    ASSERT_EQ(SyncExpensePcToPda(dialog()), 0) << dialog().LogText().toStdString();

    const std::optional<sim::SimDatabase> db = m_handheld.database(expenseDb);
    ASSERT_TRUE(db);
    const QString log = dialog().LogText();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const auto sent = std::find_if(db->records.begin(), db->records.end(), [&](const auto& r) {
            return r.id == static_cast<quint32>(c.id);
        });
        ASSERT_NE(sent, db->records.end());
        ASSERT_FALSE(sent->fields.empty());
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(sent->fields[0].data()),
                             static_cast<qsizetype>(sent->fields[0].size())),
                  c.sentDay);
        const QString prefix = QStringLiteral("Expense record %1: ").arg(c.id);
        for (const char* line : c.logged)
            EXPECT_TRUE(log.contains(prefix + QString::fromLatin1(line))) << log.toStdString();
        if (c.logged.empty()) {
            EXPECT_FALSE(log.contains(prefix)) << log.toStdString();
        }
    }
    const auto late = std::find_if(db->records.begin(), db->records.end(),
                                   [](const auto& r) { return r.id == 0x7FFFFE02u; });
    ASSERT_NE(late, db->records.end());
    EXPECT_EQ(UnpackPdaDateTime(late->date).year, kPackedDateLastYear);
}

} // namespace
} // namespace conduittest

CONDUIT_TEST_MAIN
