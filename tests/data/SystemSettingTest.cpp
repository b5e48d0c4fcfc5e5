// The handheld settings rows of a new user's AppDB.mdb. The session copies a
// handheld record into a block by finding the block's first row and writing
// the rows that follow it in table order, so the order is what matters here.

#include "tests/data/RawDb.h"

#include <QStringList>
#include <algorithm>
#include <gtest/gtest.h>
#include <set>

namespace kavri::test {
namespace {

struct Block {
    QString item;
    QStringList subItems; // first row first, in the handheld record's order
};

const QStringList kEmailRows = {
    QStringLiteral("ISPNAME"),      QStringLiteral("DIALUPNUMBER"), QStringLiteral("EMAILADDRESS"),
    QStringLiteral("LOGIN"),        QStringLiteral("PASSWORD"),     QStringLiteral("POP3"),
    QStringLiteral("POP3USERNAME"), QStringLiteral("POP3PASSWORD"), QStringLiteral("SMTP"),
    QStringLiteral("PRIMARYDNS"),   QStringLiteral("SECONDARYDNS"), QStringLiteral("IPADDRESS"),
    QStringLiteral("APOP"),         QStringLiteral("DELETEMAIL")};

const std::vector<Block> kBlocks = {
    {QStringLiteral("CLOCK"),
     {QStringLiteral("AUTOTIMEOFF"), QStringLiteral("COUNTRYA"), QStringLiteral("COUNTRYB"),
      QStringLiteral("DSTA"), QStringLiteral("DSTB")}},
    {QStringLiteral("COUNTRY"),
     {QStringLiteral("REGIONALSETTING"), QStringLiteral("DATEFORMAT"), QStringLiteral("TIMEFORMAT"),
      QStringLiteral("STARTOFWEEK"), QStringLiteral("NUMBERS"), QStringLiteral("RESERVED")}},
    {QStringLiteral("EMAIL1"), kEmailRows},
    {QStringLiteral("EMAIL2"), kEmailRows},
    {QStringLiteral("EMAIL3"), kEmailRows},
    {QStringLiteral("EMAIL4"), kEmailRows},
    {QStringLiteral("KEY_MAPPING"),
     {QStringLiteral("BUTTON1"), QStringLiteral("BUTTON2"), QStringLiteral("BUTTON3"),
      QStringLiteral("BUTTON4"), QStringLiteral("BUTTON5")}},
};

std::vector<Row> allRows() {
    // Unsorted on purpose: this is how the copy walks the table.
    return RawDb(templatePath(QStringLiteral("AppDB.def")))
        .rows(QStringLiteral("Select * from SystemSetting"));
}

TEST(SystemSettingTemplate, EachBlockFollowsItsFirstRowInOrder) {
    const std::vector<Row> rows = allRows();
    std::size_t total = 0;
    for (const Block& block : kBlocks) {
        SCOPED_TRACE(block.item.toStdString());
        total += block.subItems.size();
        const auto first = std::find_if(rows.begin(), rows.end(), [&](const Row& row) {
            return row.at(1).toString() == block.item &&
                   row.at(2).toString() == block.subItems.front();
        });
        ASSERT_NE(first, rows.end());
        ASSERT_GE(qsizetype(std::distance(first, rows.end())), block.subItems.size());
        for (qsizetype i = 0; i < block.subItems.size(); ++i) {
            const Row& row = *(first + i);
            EXPECT_EQ(row.at(1).toString(), block.item) << "row " << i;
            EXPECT_EQ(row.at(2).toString(), block.subItems.at(i)) << "row " << i;
        }
    }
    EXPECT_EQ(rows.size(), total) << "no rows outside the blocks";
}

// Readers find a row by the pair; a second row with the same pair would never
// be written and could be read instead of the first.
TEST(SystemSettingTemplate, EveryItemAndSubItemPairIsUnique) {
    std::set<std::pair<QString, QString>> seen;
    for (const Row& row : allRows()) {
        const auto pair =
            std::make_pair(row.at(1).toString().toUpper(), row.at(2).toString().toUpper());
        EXPECT_TRUE(seen.insert(pair).second)
            << pair.first.toStdString() << "/" << pair.second.toStdString();
    }
}

TEST(SystemSettingTemplate, StartingValuesAreTheReadersDefaults) {
    struct Value {
        const char* item;
        const char* subItem;
        QVariant value; // invalid = Null
    };
    const std::vector<Value> values = {
        {"COUNTRY", "DATEFORMAT", QStringLiteral("1")},
        {"COUNTRY", "TIMEFORMAT", QStringLiteral("1")},
        {"COUNTRY", "STARTOFWEEK", QStringLiteral("0")},
        {"COUNTRY", "NUMBERS", QStringLiteral("0")},
        {"CLOCK", "AUTOTIMEOFF", QStringLiteral("3")},
        {"CLOCK", "DSTA", QStringLiteral("0")},
        {"EMAIL1", "IPADDRESS", QStringLiteral("0")},
        {"EMAIL4", "IPADDRESS", QStringLiteral("0")},
        {"EMAIL2", "APOP", QStringLiteral("Off")},
        {"EMAIL3", "DELETEMAIL", QStringLiteral("Off")},
        {"EMAIL1", "PASSWORD", QVariant()},
        {"EMAIL4", "ISPNAME", QVariant()},
        {"KEY_MAPPING", "BUTTON5", QStringLiteral("0")},
    };
    const RawDb db(templatePath(QStringLiteral("AppDB.def")));
    for (const Value& expected : values) {
        SCOPED_TRACE(std::string(expected.item) + "/" + expected.subItem);
        const std::vector<Row> rows =
            db.rows(QStringLiteral("SELECT SystemValue FROM SystemSetting WHERE "
                                   "SystemSettingItem = ? AND SystemSettingSubItem = ?"),
                    {QString::fromLatin1(expected.item), QString::fromLatin1(expected.subItem)});
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][0], expected.value);
    }
}

// Every reader takes the value as text and converts it itself.
TEST(SystemSettingTemplate, ValuesAreTextOrNull) {
    EXPECT_EQ(RawDb(templatePath(QStringLiteral("AppDB.def")))
                  .scalar(QStringLiteral("SELECT count(*) FROM SystemSetting WHERE "
                                         "typeof(SystemValue) NOT IN ('text', 'null')"))
                  .toInt(),
              0);
}

} // namespace
} // namespace kavri::test
