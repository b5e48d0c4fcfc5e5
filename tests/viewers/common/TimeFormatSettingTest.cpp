// The handheld's clock setting as every viewer's document reads it: the
// number the session copied, read again at each call, 0 (12 hours) when the
// row is missing or holds no number.

#include "../ViewerFixture.h"
#include "ChoresProgram.h"

using namespace viewertest;

namespace {

class TimeFormatSettingTest : public ViewerTest {};

TEST_F(TimeFormatSettingTest, EachDocumentReadsTheClockSettingAsItIsNow) {
    ChoresProgram chores{ChoresProgram::Files::Pictures};
    viewer::RecordDoc choresDoc(chores, m_prompter);
    ASSERT_TRUE(choresDoc.open(root(), QStringLiteral("Ann Lee")));
    viewer::RecordDoc& anniversaries = openDoc();
    const struct {
        const char* stored;
        int read;
    } cases[] = {{"0", 0}, {"1", 1}, {" 2", 2}, {"", 0}, {"x", 0}};
    for (const auto& c : cases) {
        setSetting("TIMEFORMAT", c.stored);
        EXPECT_EQ(anniversaries.readTimeFormat(), c.read) << c.stored;
        EXPECT_EQ(choresDoc.readTimeFormat(), c.read) << c.stored;
    }
    execOn(file("1/AppDB.mdb"),
           QStringLiteral("delete from SystemSetting where SystemSettingSubItem = 'TIMEFORMAT'"));
    EXPECT_EQ(choresDoc.readTimeFormat(), 0);
}

} // namespace
