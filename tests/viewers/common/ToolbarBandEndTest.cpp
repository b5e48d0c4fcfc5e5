// The toolbar's width bands with the 50-pixel band ending where a program
// says: at 1023 pixels of screen (the default) or at exactly 800.

#include "viewers/anniversaries/AnniversariesProgram.h"
#include "viewers/chorebook/ChorebookProgram.h"
#include "viewers/common/RecordProgram.h"
#include "viewers/expense/ExpenseProgram.h"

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

// The three programs of the to-do, expense and anniversary records take the
// widths of one table: the least and the most width of a button by screen.
TEST(ToolbarBandEnd, TheProgramsTakeTheirWidthsByScreen) {
    const CAnniversariesProgram anniversaries;
    const expense::ExpenseProgram expenses;
    const chorebook::ChorebookProgram toDos;
    using W = viewer::ButtonWidths;
    const struct {
        int screen;
        W anniversaries;
        W expense;
        W chorebook;
    } cases[] = {
        {640, {40, 40}, {40, 40}, {40, 40}},   {799, {40, 40}, {40, 40}, {40, 40}},
        {800, {50, 50}, {50, 50}, {50, 50}},   {801, {50, 50}, {50, 50}, {70, 70}},
        {1023, {50, 50}, {50, 50}, {70, 70}},  {1024, {70, 70}, {70, 150}, {70, 70}},
        {1920, {70, 70}, {70, 150}, {70, 70}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen);
        for (const auto& [program, widths] :
             {std::pair{&anniversaries.descriptor(), c.anniversaries},
              std::pair{&expenses.descriptor(), c.expense},
              std::pair{&toDos.descriptor(), c.chorebook}}) {
            EXPECT_TRUE(program->toolbarWidthBands) << program->word.toStdString();
            EXPECT_EQ(viewer::toolbarButtonWidths(c.screen, *program), widths)
                << program->word.toStdString();
        }
    }
}

} // namespace
