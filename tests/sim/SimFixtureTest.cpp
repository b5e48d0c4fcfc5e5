// The fixture file: what a good one gives the handheld, and how a bad line is
// reported without changing anything.

#include "sim/SimFixture.h"

#include "sim/SimHandheld.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

using testing::ElementsAre;
using testing::HasSubstr;

namespace {

using sim::Bytes;

// The raw string keeps the backslashes, so \xE9, \r and \0 reach the parser as typed characters
// and decoding them is its work. The two memo records give the same date as a calendar time and as
// a packed number, ids come in hex and decimal, and the last record is indented and ends with an
// empty hex field.
const char* const kGood = R"(# A handheld after a reset, with two databases.
owner "Ann\xE9" "Lee"
state reset

database "Memo Database" info=hex:0102030405060708
record id=0x00000010 date=1999-07-31T01:00:00 category=2 flags=0x10 "Line one\rLine two\0"
record id=17 date=0x36DF0800 archived=yes hex:00ff "q\"\\\t\n\0"

database "Scheduler Database"
  record id=0x80000001 key=0x3A430000 "Dentist\0" hex:
)";

// Uses the parser alone, without a handheld, so values left out of the text must come back as its
// defaults: flags and date 0, no key, not archived.
TEST(SimFixture, ParsesOwnerStateDatabasesAndRecords) {
    std::string error;
    const auto fixture = sim::parseFixture(kGood, &error);
    ASSERT_TRUE(fixture.has_value()) << error;
    // In this ordinary literal the compiler makes \xE9 one byte, so a match means the parser
    // turned its four characters into that byte.
    EXPECT_EQ(fixture->ownerFirstName, std::string("Ann\xE9"));
    EXPECT_EQ(fixture->ownerLastName, std::string("Lee"));
    EXPECT_EQ(fixture->state, sim::PdaState::Reset);
    ASSERT_EQ(fixture->databases.size(), 2u);

    const sim::SimDatabase& memo = fixture->databases[0];
    EXPECT_EQ(memo.name, "Memo Database");
    EXPECT_THAT(memo.info, ElementsAre(1, 2, 3, 4, 5, 6, 7, 8));
    ASSERT_EQ(memo.records.size(), 2u);
    const sim::SimRecord& first = memo.records[0];
    EXPECT_EQ(first.id, 0x10u);
    // 1999-07-31 01:00 packs as 27 << 25 | 6 << 21 | 31 << 16 | 1 << 11.
    EXPECT_EQ(first.date, 0x36DF0800u);
    EXPECT_EQ(first.category, 2);
    EXPECT_EQ(first.flags, sim::kFlagSecret);
    EXPECT_FALSE(first.archived);
    EXPECT_FALSE(first.key.has_value());
    // Built from a C string, which would end at the first zero byte, so the closing zero that the
    // fixture spells as \0 is appended by hand.
    const std::string text = "Line one\rLine two";
    Bytes expectedText(text.begin(), text.end());
    expectedText.push_back(0);
    EXPECT_THAT(first.fields, ElementsAre(expectedText));
    const sim::SimRecord& second = memo.records[1];
    EXPECT_EQ(second.id, 17u);
    EXPECT_EQ(second.date, first.date);
    EXPECT_TRUE(second.archived);
    EXPECT_EQ(second.flags, 0);
    // Hex and quoted fields may be mixed on one line and keep the order in which they stand.
    EXPECT_THAT(second.fields,
                ElementsAre(Bytes{0x00, 0xFF}, Bytes{'q', '"', '\\', '\t', '\n', 0x00}));

    const sim::SimDatabase& scheduler = fixture->databases[1];
    ASSERT_EQ(scheduler.records.size(), 1u);
    EXPECT_EQ(scheduler.records[0].id, 0x80000001u);
    EXPECT_EQ(scheduler.records[0].key, 0x3A430000u);
    EXPECT_EQ(scheduler.records[0].date, 0u);
    ASSERT_EQ(scheduler.records[0].fields.size(), 2u);
    // "hex:" with no digits is a field of zero bytes, not a missing field, hence the count of two.
    EXPECT_TRUE(scheduler.records[0].fields[1].empty());
}

// Parsing and applying are checked as two steps, because handles are settled only in the second: a
// database without handle= leaves the parser with 0, and applyFixture gives it a real one.
TEST(SimFixture, MemoryApplicationsAndDatabaseOptions) {
    const char* const text = R"(memory 65536
application-limit 3
application "Chess" info=0x0102 size=100
application "Clock"
database "Memo Database" handle=0x44332211 next-id=2001 categories=plain
database "Plain"
record id=1 "x\0"
)";
    std::string error;
    const auto fixture = sim::parseFixture(text, &error);
    ASSERT_TRUE(fixture.has_value()) << error;
    EXPECT_EQ(fixture->memoryCapacity, 65536u);
    EXPECT_EQ(fixture->applicationLimit, 3u);
    ASSERT_EQ(fixture->applications.size(), 2u);
    EXPECT_EQ(fixture->applications[0].name, "Chess");
    EXPECT_EQ(fixture->applications[0].info, 0x0102);
    EXPECT_EQ(fixture->applications[0].image.size(), 100u);
    EXPECT_TRUE(fixture->applications[1].image.empty());
    const sim::SimDatabase& memo = fixture->databases[0];
    EXPECT_EQ(memo.handle, 0x44332211u);
    EXPECT_EQ(memo.nextId, 2001u);
    EXPECT_TRUE(memo.categoriesInPlainListing);
    EXPECT_EQ(fixture->databases[1].handle, 0u) << "chosen when applied";
    EXPECT_FALSE(fixture->databases[1].categoriesInPlainListing);

    // Applied: handles are given out, the others keep theirs, memory counts
    // databases, records and applications.
    sim::SimHandheld handheld;
    handheld.applyFixture(*fixture);
    EXPECT_EQ(handheld.databaseHandle("Memo Database"), 0x44332211u);
    // The test fixes no number for this handle, only that it is neither 0 nor the one Memo
    // Database names. It is kept for the check on replacing "Plain" below.
    const auto plain = handheld.databaseHandle("Plain");
    ASSERT_TRUE(plain.has_value());
    EXPECT_NE(*plain, 0u);
    EXPECT_NE(*plain, 0x44332211u);
    // "Clock" counts as an application although it has no image, and so adds nothing to the total
    // of 167 below.
    EXPECT_EQ(handheld.applications().size(), 2u);
    // Two databases (24 each), one record of 16 + 3, the 100-byte image.
    EXPECT_EQ(handheld.memoryUsed(), 24u + 24u + 19u + 100u);

    // A handle the fixture names is never given to another of its databases,
    // whichever comes first.
    sim::SimHandheld fresh;
    // "Auto" stands first, so handing out handles in a single pass could give it 0x00A10010 before
    // "Named" is reached. Handles written in the text have to be set aside beforehand.
    const auto clash =
        sim::parseFixture("database \"Auto\"\ndatabase \"Named\" handle=0x00A10010\n", &error);
    ASSERT_TRUE(clash.has_value()) << error;
    fresh.applyFixture(*clash);
    EXPECT_EQ(fresh.databaseHandle("Named"), 0x00A10010u);
    EXPECT_NE(fresh.databaseHandle("Auto"), 0x00A10010u);

    // Replacing a database keeps its handle unless the new one names its own.
    handheld.addDatabase({"Plain", {}, {}});
    EXPECT_EQ(handheld.databaseHandle("Plain"), plain);
    EXPECT_FALSE(handheld.databaseHandle("Nope").has_value());
}

// The carriage return must go before a line is judged, or the "empty" second line would hold text.
// The field is exactly 'x': no stray return, and no closing zero, since the parser adds none by
// itself.
TEST(SimFixture, CrLfLinesAndCommentsAreAccepted) {
    std::string error;
    const auto fixture =
        sim::parseFixture("# c\r\n\r\ndatabase \"A\"\r\nrecord id=1 \"x\"\r\n", &error);
    ASSERT_TRUE(fixture.has_value()) << error;
    EXPECT_THAT(fixture->databases[0].records[0].fields, ElementsAre(Bytes{'x'}));
}

TEST(SimFixture, BadLinesAreNamedWithTheirNumber) {
    // Several rows sit just past a limit: 4294967296 is 2^32, one more than a 32-bit id holds;
    // category 256 is one above 255; the application name has 20 letters where 19 fit. Ids and
    // handles are compared as numbers, so 1 clashes with 0x1 and 5 with 0x5.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"database \"A\"\nrecrod id=1\n", "line 2: unknown keyword 'recrod'"},
        {"record id=1 \"x\"\n", "line 1: record before any database line"},
        {"database \"A\"\nrecord \"x\"\n", "line 2: record without id="},
        {"database \"A\"\nrecord id=1\nrecord id=0x1\n",
         "line 3: record id 0x00000001 already in database 'A'"},
        {"database \"A\"\ndatabase \"A\"\n", "line 2: database 'A' given twice"},
        {"database \"A\"\nrecord id=1 \"open\n", "line 2: unterminated string"},
        {"database \"A\"\nrecord id=1 \"\\q\"\n", "line 2: unknown escape \\q"},
        {"database \"A\"\nrecord id=1 \"\\x4\"\n", "line 2: \\x needs two hex digits"},
        {"database \"A\"\nrecord id=1 hex:abc\n", "line 2: field has an odd number of hex digits"},
        {"database \"A\"\nrecord id=1 hex:zz\n", "line 2: field is not hex"},
        {"database \"A\"\nrecord id=4294967296\n", "line 2: bad id '4294967296'"},
        {"database \"A\"\nrecord id=-1\n", "line 2: bad id '-1'"},
        {"database \"A\"\nrecord id=1 category=256\n", "line 2: bad category '256' (0..255)"},
        {"database \"A\"\nrecord id=1 date=1971-01-01T00:00:00\n", "line 2: date out of range"},
        {"database \"A\"\nrecord id=1 date=2001-13-01T00:00:00\n", "line 2: date out of range"},
        {"database \"A\"\nrecord id=1 date=yesterday\n", "line 2: bad date 'yesterday'"},
        {"database \"A\"\nrecord id=1 colour=red\n", "line 2: unknown record key 'colour'"},
        {"database \"A\"\nrecord id=1 id=2\n", "line 2: 'id' given twice"},
        {"database \"A\"\nrecord id=1 \"x\" flags=1\n", "line 2: 'flags' after the fields"},
        {"database \"A\"\nrecord id=1 bare\n", "line 2: expected key=value"},
        {"database \"A\"\nrecord id=1 archived=1\n", "line 2: archived is yes or no"},
        {"state asleep\n", "line 1: unknown state 'asleep'"},
        {"state\n", "line 1: state needs one of normal, reset, failed"},
        {"owner \"A\"\n", "line 1: owner needs two quoted names"},
        {"owner \"A\\0B\" \"C\"\n", "line 1: an owner name holds a zero byte"},
        {"owner \"A\" \"B\"\nowner \"A\" \"B\"\n", "line 2: owner given twice"},
        {"database Memo\n", "line 1: database needs a quoted name"},
        {"database \"A\" info=0102\n", "line 1: expected info=hex:"},
        {"\n\n# fine\n\"text\"\n", "line 4: a line starts with a keyword"},
        {"database \"A\"x\n", "line 1: text after a closing quote"},
        {"database \"A\" handle=0\n", "line 1: handle 0 names no database"},
        {"database \"A\" handle=5\ndatabase \"B\" handle=0x5\n",
         "line 2: handle 5 already used by database 'A'"},
        {"database \"A\" colour=red\n", "line 1: unknown database key 'colour'"},
        {"database \"A\" next-id=1 next-id=2\n", "line 1: 'next-id' given twice"},
        {"database \"A\" categories=some\n", "line 1: categories is plain or archived"},
        {"memory lots\n", "line 1: bad memory 'lots'"},
        {"memory 1\nmemory 2\n", "line 2: memory given twice"},
        {"application-limit\n", "line 1: application-limit needs a count"},
        {"application \"ABCDEFGHIJKLMNOPQRST\"\n",
         "line 1: application name must have 1 to 19 bytes"},
        {"application \"A\"\napplication \"A\"\n", "line 2: application 'A' given twice"},
        {"application \"A\" size=x\n", "line 1: bad size 'x'"},
        {"application \"A\" colour=red\n", "line 1: unknown application key 'colour'"},
    };
    for (const auto& c : cases) {
        // A new string for each row keeps an earlier message from satisfying this row's check.
        std::string error;
        EXPECT_FALSE(sim::parseFixture(c.text, &error).has_value()) << c.text;
        EXPECT_THAT(error, HasSubstr(c.error)) << c.text;
    }
    // Owner names so long that the reply would exceed what the PC accepts.
    std::string error;
    // The reply carries the first name's length twice: 2 * 70 + 67 + 14 = 221, while 220 is the
    // most allowed. One letter less in the last name would pass.
    const std::string longOwner =
        "owner \"" + std::string(70, 'a') + "\" \"" + std::string(67, 'b') + "\"\n";
    EXPECT_FALSE(sim::parseFixture(longOwner, &error).has_value());
    EXPECT_THAT(error, HasSubstr("line 1: owner names too long"));
}

// Puts the given content in a uniquely named file that lasts as long as the object, because
// loadFixture takes a path and not text. The file must outlive the load, so tests keep the object
// in a named variable.
class TempFile {
public:
    explicit TempFile(const std::string& content) {
        // A writable array, since mkstemp replaces the six X's in place; the name is valid for
        // m_path only after that call.
        char name[] = "/tmp/simfixtureXXXXXX";
        const int fd = mkstemp(name);
        m_path = name;
        ::close(fd);
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // it, so the content is complete before a test reads the file.
        std::ofstream(m_path, std::ios::binary) << content;
    }
    ~TempFile() { std::filesystem::remove(m_path); }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// A load takes effect as a whole or not at all. The second file has a good owner, state and
// database before its bad fifth line, so applying lines as they are read would show up as owner
// "Y", state normal or a database "Other".
TEST(SimFixture, FailedLoadLeavesTheHandheldAsItWas) {
    sim::SimHandheld handheld;
    TempFile good(kGood);
    std::string error;
    ASSERT_TRUE(handheld.loadFixture(good.path(), &error)) << error;
    EXPECT_THAT(handheld.databaseNames(), ElementsAre("Memo Database", "Scheduler Database"));
    EXPECT_EQ(handheld.state(), sim::PdaState::Reset);
    EXPECT_EQ(handheld.ownerLastName(), "Lee");

    // The bad line comes after a database that would replace the others.
    TempFile bad("owner \"X\" \"Y\"\nstate normal\ndatabase \"Other\"\nrecord id=1\nrecord id=1\n");
    EXPECT_FALSE(handheld.loadFixture(bad.path(), &error));
    // loadFixture puts the path in front of the parser's own "line N:" message.
    EXPECT_THAT(error, HasSubstr(bad.path() +
                                 ": line 5: record id 0x00000001 already in database 'Other'"));
    EXPECT_THAT(handheld.databaseNames(), ElementsAre("Memo Database", "Scheduler Database"));
    EXPECT_EQ(handheld.database("Memo Database")->records.size(), 2u);
    EXPECT_EQ(handheld.state(), sim::PdaState::Reset);
    EXPECT_EQ(handheld.ownerLastName(), "Lee");

    // Here the file cannot even be read, so the message names the path but no line.
    EXPECT_FALSE(handheld.loadFixture("/nonexistent/fixture.txt", &error));
    EXPECT_THAT(error, HasSubstr("cannot read fixture /nonexistent/fixture.txt"));
}

// addRecord reports refusal through its result and changes nothing: the repeated id leaves one
// record, and the unknown name does not bring a new database into being.
TEST(SimFixture, RecordsCanBeAddedFromCode) {
    sim::SimHandheld handheld;
    handheld.addDatabase({"Memo Database", {}, {}});
    sim::SimRecord record;
    record.id = 5;
    EXPECT_TRUE(handheld.addRecord("Memo Database", record));
    EXPECT_FALSE(handheld.addRecord("Memo Database", record)) << "ids are unique within a database";
    EXPECT_FALSE(handheld.addRecord("No Such Database", record));
    ASSERT_TRUE(handheld.database("Memo Database").has_value());
    EXPECT_EQ(handheld.database("Memo Database")->records.size(), 1u);
    EXPECT_FALSE(handheld.database("No Such Database").has_value());
}

// A handheld written out as fixture lines reads back as the same databases:
// the benches give a child simulator its records this way.
TEST(SimFixture, FormattedDatabasesReadBackTheSame) {
    // The name holds a quote, a backslash and a byte outside ASCII, so it survives only if the
    // formatter escapes what the parser would otherwise take as syntax.
    sim::SimDatabase plain{"Memo \"Q\\\xE9\"", {1, 2, 3}, {}};
    plain.handle = 0x00A20000;
    plain.nextId = 2001;
    plain.categoriesInPlainListing = true;
    sim::SimRecord text;
    // This id and the 0 of the second record are the two ends of the 32-bit range; 0 is a valid
    // record id, unlike a handle of 0.
    text.id = 0xFFFFFFFF;
    text.date = 0x36DF0800;
    text.category = 255;
    text.flags = sim::kFlagSecret | sim::kFlagArchive;
    // The empty field in the middle must not vanish or shift the next one. The last field holds a
    // zero byte as well as 0x22 and 0x5C, the codes of the quote and the backslash.
    text.fields = {Bytes{'H', 'i', 0}, Bytes{}, Bytes{0x00, 0xFF, 0x22, 0x5C}};
    sim::SimRecord archived;
    archived.id = 0;
    archived.archived = true;
    archived.key = 0x3A430000;
    plain.records = {text, archived};
    const sim::SimDatabase empty{"Empty", {}, {}};

    std::string error;
    // The two outputs are simply joined, so the first must end with a line break for the second
    // database line to be recognised.
    const auto fixture = sim::parseFixture(
        sim::formatFixtureDatabase(plain) + sim::formatFixtureDatabase(empty), &error);
    ASSERT_TRUE(fixture.has_value()) << error;
    ASSERT_EQ(fixture->databases.size(), 2u);
    const sim::SimDatabase& back = fixture->databases[0];
    EXPECT_EQ(back.name, plain.name);
    EXPECT_EQ(back.info, plain.info);
    EXPECT_EQ(back.handle, plain.handle);
    EXPECT_EQ(back.nextId, plain.nextId);
    EXPECT_TRUE(back.categoriesInPlainListing);
    ASSERT_EQ(back.records.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const sim::SimRecord& want = plain.records[i];
        const sim::SimRecord& got = back.records[i];
        EXPECT_EQ(got.id, want.id);
        EXPECT_EQ(got.date, want.date);
        EXPECT_EQ(got.category, want.category);
        EXPECT_EQ(got.flags, want.flags);
        EXPECT_EQ(got.archived, want.archived);
        EXPECT_EQ(got.key, want.key);
        EXPECT_EQ(got.fields, want.fields);
    }
    const sim::SimDatabase& none = fixture->databases[1];
    EXPECT_EQ(none.name, "Empty");
    EXPECT_TRUE(none.records.empty());
    // Unset options must be left out of the formatted text. Writing handle=0, for one, would make
    // the parser reject the line, as 0 names no database.
    EXPECT_EQ(none.handle, 0u);
    EXPECT_FALSE(none.nextId.has_value());
    EXPECT_FALSE(none.categoriesInPlainListing);
}

} // namespace
