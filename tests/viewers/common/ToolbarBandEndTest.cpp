// The toolbar's width bands with the 50-pixel band ending where a program
// says: at 1023 pixels of screen (the default) or at exactly 800.

#include "viewers/common/RecordProgram.h"

#include <gtest/gtest.h>

namespace {

TEST(ToolbarBandEnd, TheMiddleBandEndsWhereTheProgramSays) {
    const struct {
        int screen;
        int byDefault;
        int endingAt800;
    } cases[] = {{640, 40, 40},  {799, 40, 40},  {800, 50, 50},  {801, 50, 70},
                 {1000, 50, 70}, {1023, 50, 70}, {1024, 70, 70}, {1920, 70, 70}};
    const viewer::ProgramDescriptor usual;
    viewer::ProgramDescriptor talknoteLike;
    talknoteLike.toolbarMiddleBandEnd = 800;
    for (const auto& c : cases) {
        EXPECT_EQ(viewer::toolbarButtonWidth(c.screen, usual.toolbarMiddleBandEnd), c.byDefault)
            << c.screen;
        EXPECT_EQ(viewer::toolbarButtonWidth(c.screen, talknoteLike.toolbarMiddleBandEnd),
                  c.endingAt800)
            << c.screen;
        EXPECT_EQ(viewer::toolbarButtonWidth(c.screen), c.byDefault) << c.screen;
    }
}

} // namespace
