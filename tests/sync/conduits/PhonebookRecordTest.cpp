// The phone book record in both directions on its own: the display digits,
// the default line, the two sort texts the packer fills in, and a whole
// record from the handheld and back.

#include "sync/conduits/Phonebook.h"
#include "sync/link/PdaText.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Each int is narrowed to one byte, so values such as 0xFE or 0xFF can be written plainly and
// zeros are kept as data, not as an end.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (const int v : values)
        out.append(static_cast<char>(v));
    return out;
}

// Arrays are compared as spaced hex text, so that a failed check prints readable bytes, zeros
// included.
std::string hex(const QByteArray& value) {
    return value.toHex(' ').toStdString();
}

TEST(PhonebookDisplay, HandheldBytesBecomeSevenDigits) {
    // A short field is filled up with '0' on the right: {4, 4, 4} gives "4440000". A byte above 9
    // becomes '0' in its own place, so the digits after it don't shift.
    const struct {
        QByteArray field;
        const char* display;
    } rows[] = {
        {bytes({0, 1, 2, 0, 1, 2, 3}), "0120123"},
        {bytes({4, 4, 4}), "4440000"},
        {QByteArray(), "0000000"},
        {bytes({1, 2, 3, 4, 0, 1, 2, 3, 4}), "1234012"}, // bytes after the seventh
        {bytes({9, 10, 0xFF, 3}), "9003000"},            // no digit stands for 10 or 255
    };
    for (const auto& r : rows)
        EXPECT_EQ(PhonebookDisplayFromPda(r.field), QString::fromLatin1(r.display)) << hex(r.field);
}

TEST(PhonebookDisplay, DigitsBecomeSevenHandheldValues) {
    // Writing is narrower than reading. The 5 in "5 3" and the 9 in "9a" go out as 0, although a 9
    // from the handheld is shown as a digit; 4 is the highest value kept here. The blank also
    // takes a place as 0, so the 3 stays third.
    const struct {
        const char* display;
        QByteArray field;
    } rows[] = {
        {"0120123", bytes({0, 1, 2, 0, 1, 2, 3})},
        {"9a", QByteArray(7, '\0')},
        {"", QByteArray(7, '\0')},
        {"44444449", bytes({4, 4, 4, 4, 4, 4, 4})},
        {"5 3", bytes({0, 0, 3, 0, 0, 0, 0})},
    };
    for (const auto& r : rows)
        EXPECT_EQ(hex(PhonebookDisplayToPda(QString::fromLatin1(r.display))), hex(r.field))
            << r.display;
}

TEST(PhonebookDefaultShow, BothHandheldFormsAreReadAndOnlyZeroToEightKept) {
    // The number form has its low byte first: {5, 0} is 5, while {2, 1} is 0x0102 = 258, past 8
    // and so 0. A single byte is taken as well, and an empty field gives 0.
    const struct {
        QByteArray field;
        int value;
    } rows[] = {
        {bytes({5, 0}), 5},    {bytes({8, 0}), 8},       {bytes({9, 0}), 0},
        {bytes({3}), 3},       {bytes({0xFF, 0xFF}), 0}, {bytes({2, 1}), 0},
        {TextToPda(u"5"), 5},  {TextToPda(u"8"), 8},     {TextToPda(u"9"), 0},
        {TextToPda(u"12"), 0}, {TextToPda(u"-1"), 0},    {QByteArray(), 0},
    };
    for (const auto& r : rows)
        EXPECT_EQ(PhonebookDefaultShowFromPda(r.field), r.value) << hex(r.field);
}

TEST(PhonebookDefaultShow, GoesAsASignedByteWidenedToSixteenBits) {
    // Only the low byte counts, and its top bit fills the second byte: 0x17F becomes 0x7F and goes
    // as 7F 00, 200 is 0xC8 and goes as C8 FF. The range 0 to 8 is not applied in this direction.
    const struct {
        qint64 value;
        QByteArray field;
    } rows[] = {
        {5, bytes({5, 0})},         {0, bytes({0, 0})},        {-1, bytes({0xFF, 0xFF})},
        {255, bytes({0xFF, 0xFF})}, {0x17F, bytes({0x7F, 0})}, {200, bytes({0xC8, 0xFF})},
    };
    for (const auto& r : rows)
        EXPECT_EQ(hex(PhonebookDefaultShowToPda(r.value)), hex(r.field)) << r.value;
}

// Fields 29 and 30: a row with neither Company nor Name2nd sorts by Name1st,
// one with neither name by Company; Null counts as empty.
TEST(PhonebookSortTexts, ThePackerFillsThemForNameOnlyAndCompanyOnlyEntries) {
    // A column can hold SQL Null or an empty text, so the single-name rows come in both forms and
    // must give the same result.
    const QVariant null;
    const struct {
        QVariant name1st, name2nd, company;
        const char* field29;
        const char* field30;
    } rows[] = {
        {"Ann", "", "", "Ann", "First Last"},
        {"Ann", null, null, "Ann", "First Last"},
        {"", "", "Acme", "Company Last", "Acme"},
        {null, null, "Acme", "Company Last", "Acme"},
        {"Ann", "Lee", "Acme", "Company Last", "First Last"},
        {"", "Lee", "", "Company Last", "First Last"},
        {"", "", "", "", ""},
        {"Ann", "", "Acme", "Company Last", "First Last"},
    };
    for (const auto& r : rows) {
        // The stored sort texts differ from every name in the rows, so the result shows whether a
        // text was kept or filled in. With only "Lee" as Name2nd neither rule applies and both
        // stay; with all three empty both are overwritten by an empty text.
        const QVariantMap row = {
            {QStringLiteral("Name1st"), r.name1st},
            {QStringLiteral("Name2nd"), r.name2nd},
            {QStringLiteral("Company"), r.company},
            {QStringLiteral("CompanyLastName"), QStringLiteral("Company Last")},
            {QStringLiteral("FirstNameLastName"), QStringLiteral("First Last")},
        };
        const std::vector<QByteArray> fields = PhonebookFieldsFromRow(row);
        // This has to stop the test, since indexes 29 and 30 would lie past the end of a shorter
        // vector.
        ASSERT_EQ(fields.size(), kPhonebookFieldCount);
        SCOPED_TRACE(r.name1st.toString().toStdString() + "/" + r.name2nd.toString().toStdString() +
                     "/" + r.company.toString().toStdString());
        EXPECT_EQ(fields[29], TextToPda(QString::fromLatin1(r.field29)));
        EXPECT_EQ(fields[30], TextToPda(QString::fromLatin1(r.field30)));
    }
}

// 31 fields as a handheld keeps them.
std::vector<QByteArray> handheldFields() {
    std::vector<QByteArray> fields;
    // Texts 4, 9, 14, 19 and 24 are empty, so that empty and filled columns alternate and a shift
    // by one field shows up.
    for (int i = 0; i < kPhonebookTextFields; ++i)
        fields.push_back(i % 5 == 4 ? TextToPda(u"") : TextToPda(QStringLiteral("text %1").arg(i)));
    // Index 25 is the Notes column; its line break must survive as CR LF.
    fields[25] = TextToPda(u"line one\r\nline two");
    // From here the order is fixed: mail category, display digits, default line, then the two sort
    // texts. 0xFE is a signed byte and reads as -2.
    fields.push_back(bytes({0xFE}));
    fields.push_back(bytes({0, 1, 2, 3, 4, 0, 1}));
    fields.push_back(bytes({6, 0}));
    fields.push_back(TextToPda(u"Lee, Ann"));
    fields.push_back(TextToPda(u""));
    return fields;
}

// EXPECT_TRUE is used because gtest's ASSERT macros need a function returning void. A field that
// can't be appended fails the test, but the body is still returned.
QByteArray bodyOf(const std::vector<QByteArray>& fields) {
    QByteArray body;
    for (const QByteArray& f : fields)
        EXPECT_TRUE(AppendRecordField(body, f));
    return body;
}

TEST(PhonebookRecord, EmptyTextsAreNullAndTheRestAsTheHandheldHasThem) {
    const QVariantMap columns = PhonebookColumnsFromBody(bodyOf(handheldFields()));
    const QStringList& names = PhonebookTextColumns();
    // The loop below indexes names, so a wrong count must end the test here.
    ASSERT_EQ(names.size(), kPhonebookTextFields);
    for (int i = 0; i < 25; ++i) {
        SCOPED_TRACE(names[i].toStdString());
        if (i % 5 == 4)
            EXPECT_TRUE(columns.value(names[i]).isNull());
        else
            EXPECT_EQ(columns.value(names[i]).toString(), QStringLiteral("text %1").arg(i));
    }
    EXPECT_EQ(columns.value(QStringLiteral("Notes")).toString(), u"line one\r\nline two");
    EXPECT_EQ(columns.value(QStringLiteral("MailCategory")).toInt(), -2);
    EXPECT_EQ(columns.value(QStringLiteral("Display")).toString(), u"0123401");
    EXPECT_EQ(columns.value(QStringLiteral("DefaultShow")).toInt(), 6);
    EXPECT_EQ(columns.value(QStringLiteral("CompanyLastName")).toString(), u"Lee, Ann");
    // An empty sort text follows the same rule as the other texts and is stored as null.
    EXPECT_TRUE(columns.value(QStringLiteral("FirstNameLastName")).isNull());
}

// What the handheld sent comes back byte for byte (the entry has names, so
// the packer keeps its sort texts).
TEST(PhonebookRecord, ARecordFromTheHandheldGoesBackUnchanged) {
    const std::vector<QByteArray> fields = handheldFields();
    // The way back has to undo each conversion: null becomes an empty text again, -2 becomes 0xFE,
    // and 6 becomes 06 00.
    const std::vector<QByteArray> back =
        PhonebookFieldsFromRow(PhonebookColumnsFromBody(bodyOf(fields)));
    ASSERT_EQ(back.size(), fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i)
        EXPECT_EQ(hex(back[i]), hex(fields[i])) << "field " << i;
}

// A short body (an older handheld, a damaged record) gives defaults, not a
// crash or garbage.
TEST(PhonebookRecord, AShortBodyGivesDefaults) {
    // The body ends after its first field. Missing texts come out null, the display still has its
    // seven digits, and the numbers are 0.
    const QVariantMap columns = PhonebookColumnsFromBody(bodyOf({TextToPda(u"Ann")}));
    EXPECT_EQ(columns.value(QStringLiteral("Name1st")).toString(), u"Ann");
    EXPECT_TRUE(columns.value(QStringLiteral("Name2nd")).isNull());
    EXPECT_EQ(columns.value(QStringLiteral("MailCategory")).toInt(), 0);
    EXPECT_EQ(columns.value(QStringLiteral("Display")).toString(), u"0000000");
    EXPECT_EQ(columns.value(QStringLiteral("DefaultShow")).toInt(), 0);
}

} // namespace
