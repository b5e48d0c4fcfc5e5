// The to-do record in both directions: the due-date text, every rule of the
// writer, the exact bytes of the packer, and the writer, category writer,
// packer and row mover against databases made from the templates.

#include "RecordFixture.h"
#include "sync/conduits/ToDo.h"
#include "sync/link/PdaText.h"
#include "sync/link/SyncCounter.h"
#include "sync/records/DateTextHelpers.h"
#include "sync/session/SessionState.h"

#include <QDateTime>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using platform::db::Database;
using recordfixture::body;
using recordfixture::bytes;
using recordfixture::date;
using recordfixture::text;

// As a signed number this is -2147483645. The databases are queried by the signed form, so a
// handheld id is cast to qint32 before it is bound or looked up, as row() does.
constexpr quint32 kCategory3 = 0x80000003;

// A to-do with a spoken alarm; each case replaces one field.
std::vector<QByteArray> defaultFields() {
    // The position in this list is the field number used by the cases below: completed 0, alarm
    // status 1, priority 2, content 3, due date 4, alarm date 5, voice id 6. The voice id goes low
    // byte first, so 78 56 34 12 reads as 0x12345678.
    return {bytes({0}),
            bytes({2}),
            bytes({3}),
            text("Call the plumber"),
            text("2026/06/15"),
            text("2026/06/14"),
            bytes({0x78, 0x56, 0x34, 0x12})};
}

// A month or day that is missing, cut short or out of range falls back to 1, so 2001/13/40 gives 1
// January 2001. A day up to 31 that its month lacks is another matter: 2026/04/31 gives no date.
// The last row states its length of 15, since a plain C string would end at the zero byte after
// the date.
TEST(ToDoDateText, HandheldTextsBecomeDatesOrNoDate) {
    const struct {
        QByteArray field;
        std::optional<QDate> expected;
    } cases[] = {
        {text("2026/06/15"), QDate(2026, 6, 15)},
        {text("    "), std::nullopt},
        {text("    /06/15"), std::nullopt},
        {text("0"), std::nullopt},
        {text("200"), std::nullopt},
        {QByteArray(), std::nullopt},
        {text("2001/13/40"), QDate(2001, 1, 1)},
        {text("2001/00/00"), QDate(2001, 1, 1)},
        {text("2001"), QDate(2001, 1, 1)},
        {text("2001/07"), QDate(2001, 7, 1)},
        {text("2001/07/3"), QDate(2001, 7, 1)}, // no day without two characters
        {text("2026/04/31"), std::nullopt},     // no such day
        {text("abcd/01/01"), std::nullopt},     // no year
        {QByteArray("2026/06/15\0junk", 15), QDate(2026, 6, 15)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field.toHex(' ').toStdString());
        EXPECT_EQ(ParseToDoDate(c.field), c.expected);
    }
}

// One field is replaced per case. The voice id cases rely on the default status 2, which keeps the
// id: the 0 expected for three bytes therefore comes from the short field and not from a silent
// alarm. Numbers out of range become 0 and not the nearest bound, as priority 6 shows.
TEST(ToDoWriter, EachFieldFollowsItsRule) {
    const struct {
        int field;
        QByteArray value;
        const char* column;
        QVariant expected;
    } cases[] = {
        {0, bytes({1}), "Completed", true},
        {0, bytes({2}), "Completed", false},
        {0, QByteArray(), "Completed", false},
        {1, bytes({3}), "AlarmStatus", 3},
        {1, bytes({4}), "AlarmStatus", 0},
        {1, bytes({0xFF}), "AlarmStatus", 0},
        {1, QByteArray(), "AlarmStatus", 0},
        {2, bytes({1}), "Priority", 1},
        {2, bytes({5}), "Priority", 5},
        {2, bytes({0}), "Priority", 0},
        {2, bytes({6}), "Priority", 0},
        {2, QByteArray(), "Priority", 0},
        {3, text("a\rb"), "Content", QStringLiteral("a\r\nb")},
        {4, text("2001/13/40"), "ToDoDate", date(2001, 1, 1)},
        {4, text("0"), "ToDoDate", QVariant()},
        {5, text("    "), "AlarmDate", QVariant()},
        {5, QByteArray(), "AlarmDate", QVariant()},
        {6, bytes({0xFF, 0xFF, 0xFF, 0xFF}), "VoiceID", -1},
        {6, bytes({1, 2, 3}), "VoiceID", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " from " + c.value.toHex(' ').toStdString());
        std::vector<QByteArray> fields = defaultFields();
        fields[static_cast<std::size_t>(c.field)] = c.value;
        const QVariant actual =
            ToDoColumnsFromBody(body(fields)).value(QString::fromLatin1(c.column));
        // Null is compared on its own because a null variant and an empty text both turn into an
        // empty string.
        EXPECT_EQ(actual.isNull(), c.expected.isNull());
        if (!c.expected.isNull()) {
            EXPECT_EQ(actual.toString().toStdString(), c.expected.toString().toStdString());
        }
    }
}

// The voice id names an attachment only while the alarm speaks.
TEST(ToDoWriter, TheVoiceIdIsKeptOnlyForASpeakingAlarm) {
    const struct {
        int status;
        int voiceId;
    } cases[] = {{0, 0}, {1, 0}, {2, 0x12345678}, {3, 0x12345678}, {4, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        std::vector<QByteArray> fields = defaultFields();
        fields[1] = bytes({c.status});
        EXPECT_EQ(ToDoColumnsFromBody(body(fields)).value("VoiceID").toInt(), c.voiceId);
    }
}

TEST(ToDoPacker, ACategoryRowIsNeverPackedAsATodo) {
    // The row holds the id as a signed number, so the packer has to recognise the category range
    // in a negative RecordID. The row with 0x7FFFFFFF has no other column, so missing columns
    // alone are no reason to refuse.
    for (const quint32 id : {0x80000000u, kCategory3, 0x800000FEu}) {
        const QVariantMap row = {{"RecordID", static_cast<qint32>(id)},
                                 {"Content", QStringLiteral("Family")}};
        EXPECT_FALSE(ToDoFieldsFromRow(row)) << std::hex << id;
    }
    // A record id next to the range is an ordinary row.
    EXPECT_TRUE(ToDoFieldsFromRow({{"RecordID", 0x7FFFFFFF}}));
}

// The writer's rule about silent alarms has no counterpart in the packer: with status 1 the voice
// id 0x01020304 still goes out, as the bytes 4 3 2 1.
TEST(ToDoPacker, NoDateGoesAsZeroAndLinesEndInCr) {
    const QVariantMap row = {{"RecordID", 5},
                             {"Completed", true},
                             {"AlarmStatus", 1},
                             {"Priority", 5},
                             {"Content", "a\r\nb"},
                             {"ToDoDate", QVariant()},
                             {"AlarmDate", date(2026, 2, 3)},
                             {"VoiceID", 0x01020304}};
    const std::optional<std::vector<QByteArray>> fields = ToDoFieldsFromRow(row);
    ASSERT_TRUE(fields);
    const std::vector<QByteArray> expected = {bytes({1}),         bytes({1}), bytes({5}),
                                              text("a\rb"),       text("0"),  text("2026/02/03"),
                                              bytes({4, 3, 2, 1})};
    EXPECT_EQ(*fields, expected);
}

// A user's three record databases from the templates.
class ToDoDbTest : public recordfixture::RecordDbTest {
protected:
    void SetUp() override {
        RecordDbTest::SetUp();
        // The category writer stores into the session's Current.mdb.
        g_pCurrentDb = std::make_unique<Database>(
            platform::db::openDatabase(m_dir.filePath(QStringLiteral("Current.mdb"))));
        // The counters are global and the tests expect exact totals, so a count left by an earlier
        // test would fail them.
        SyncCounter(SyncCounterOp::Reset);
    }
    void TearDown() override { g_pCurrentDb.reset(); }

    static std::optional<QVariantMap> row(Database* db, quint32 id) {
        return rowOf(db, "ToDo", static_cast<qint32>(id));
    }

    static PdaRecordHeader header(quint32 id, quint8 category = 4, quint8 flags = kPdaFlagSecret) {
        PdaRecordHeader h;
        h.recordId = id;
        h.modifyDate =
            PackPdaDateTime(OleDateToPdaDateTime(QDateTime(QDate(2026, 6, 1), QTime(12, 0, 8))));
        h.fieldCount = kToDoFieldCount;
        h.category = category;
        h.flags = flags;
        return h;
    }
};

// The trip covers the values whose form differs between the two sides: a CR becomes CR LF and one
// CR again, and the due date "0" becomes null and "0" again. The alarm status has to stay 2, or
// the writer would drop the voice id and the bodies would differ.
TEST_F(ToDoDbTest, HandheldToPcToHandheldGivesTheSameRecord) {
    std::vector<QByteArray> fields = defaultFields();
    fields[3] = text("first line\rsecond line");
    fields[4] = text("0"); // no due date
    const QByteArray original = body(fields);
    ASSERT_EQ(StoreToDoRecord(current(), 1001, header(1001), original), 0);
    EXPECT_EQ(g_nStoredOnPcCount, 1);
    const std::optional<QVariantMap> stored = row(current(), 1001);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->value("ToDoDate").isNull());
    EXPECT_EQ(stored->value("AlarmDate").toDateTime(), date(2026, 6, 14).toDateTime());
    EXPECT_EQ(stored->value("Content").toString(), QStringLiteral("first line\r\nsecond line"));
    EXPECT_TRUE(stored->value("Secret").toBool());
    EXPECT_FALSE(stored->value("Lock").toBool());

    const std::optional<PackedRecord> back = PackConduitRow(ToDoConduit(), *stored);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->body.toHex(' ').toStdString(), original.toHex(' ').toStdString());
    EXPECT_EQ(back->header.modifyDate, header(1001).modifyDate);
    EXPECT_EQ(back->header.flags, kPdaFlagSecret);
    EXPECT_EQ(back->header.category, 4);
    EXPECT_EQ(back->header.fieldCount, kToDoFieldCount);
    // The announced length is the size of the body rounded up to a multiple of 4: 61 bytes would
    // be announced as 64, and 64 as 64.
    EXPECT_EQ(back->header.bodyLength % 4, 0u);
    EXPECT_GE(back->header.bodyLength, static_cast<quint32>(original.size()));
    EXPECT_LT(back->header.bodyLength, static_cast<quint32>(original.size()) + 4);
}

TEST_F(ToDoDbTest, ACategoryRecordIsANamedRowOfCurrentAndIsNotCounted) {
    const QByteArray categoryBody = body({text("Errands")});
    // The target passed in is the archive, yet the writer puts a category into Current.mdb, which
    // it reaches through g_pCurrentDb. The body holds the name alone, although header() announces
    // a to-do's field count.
    ASSERT_EQ(StoreToDoRecord(archive(), kCategory3, header(kCategory3, 3, 0), categoryBody), 0);
    EXPECT_EQ(g_nStoredOnPcCount, 0);
    EXPECT_FALSE(row(archive(), kCategory3)) << "categories live in Current.mdb";
    const std::optional<QVariantMap> stored = row(current(), kCategory3);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->value("Content").toString(), QStringLiteral("Errands"));
    EXPECT_EQ(stored->value("Category").toInt(), 3);
    EXPECT_EQ(stored->value("Priority").toInt(), 0);
}

TEST_F(ToDoDbTest, TheSenderRefusesCategoriesAndCountsAMissingRow) {
    // The category row exists, so the result 1 below comes from its id: a row that is not there
    // gives 0 and is counted, as the second call shows.
    current()->execute("insert into ToDo (RecordID, Category, Content) values (?, 3, 'Errands')",
                       {static_cast<qint32>(kCategory3)});
    // Neither needs the handheld: nothing is written.
    EXPECT_EQ(SendToDoRecord(current(), 1, kCategory3), 1);
    EXPECT_EQ(g_nSentToPdaCount, 0);
    EXPECT_EQ(SendToDoRecord(current(), 1, 4242), 0);
    EXPECT_EQ(g_nSentToPdaCount, 1);
}

TEST_F(ToDoDbTest, TheRowMoverMovesEveryColumnNullDatesIncluded) {
    current()->execute(
        "insert into ToDo (RecordID, ModifyDate, Category, Secret, Lock, Completed, AlarmStatus, "
        "Priority, Content, ToDoDate, AlarmDate, VoiceID) values (1001, '2026-06-01 12:00:04', "
        "3, 1, 0, 1, 2, 4, 'x', NULL, '2026-03-04 00:00:00', 42)");
    // With the whole row kept, one comparison covers all its columns, the null due date among
    // them. The target is then given a row of the same id, which the move has to replace.
    const std::optional<QVariantMap> before = row(current(), 1001);
    recycle()->execute("insert into ToDo (RecordID, Content) values (1001, 'older')");
    ASSERT_EQ(MoveToDoRow(current(), recycle(), 1001), 0);
    EXPECT_FALSE(row(current(), 1001));
    EXPECT_EQ(row(recycle(), 1001), before);
    // A second move finds no source row and leaves the target as it is, so the mover may not
    // delete the target's row before it knows that the source has one.
    EXPECT_EQ(MoveToDoRow(current(), recycle(), 1001), 1) << "nothing left to move";
    EXPECT_EQ(row(recycle(), 1001), before);
}

TEST_F(ToDoDbTest, TheCategoryMoverMovesOnlyTheHeaderAndTheName) {
    // The priority of 5 makes the difference from the to-do mover visible: it does not arrive, and
    // the moved row reads 0.
    current()->execute("insert into ToDo (RecordID, Category, Content, Priority) values "
                       "(?, 3, 'Errands', 5)",
                       {static_cast<qint32>(kCategory3)});
    ASSERT_EQ(MoveToDoCategoryRow(current(), archive(), kCategory3), 0);
    const std::optional<QVariantMap> moved = row(archive(), kCategory3);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->value("Content").toString(), QStringLiteral("Errands"));
    EXPECT_EQ(moved->value("Priority").toInt(), 0);
    EXPECT_FALSE(row(current(), kCategory3));
}

} // namespace
