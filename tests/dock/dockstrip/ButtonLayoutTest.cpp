// Which programs get a button, where the controls go and how cycling moves
// through a long list.

#include "dock/dockstrip/ButtonLayout.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace dockstrip;

namespace {

// A fixed 6 pixels per character stands in for a real font, so the expected positions and widths
// come out the same on each machine: "Ann" measures 18.
int sixPerCharacter(const QString& text) {
    return 6 * static_cast<int>(text.size());
}

// The window's left edge is put at half the screen width, and 126 is only the width before the
// layout, which the result's own windowWidth replaces. `firstRow` counts from 1, and a test may
// pass one beyond the list's end to see it pulled back.
ButtonLayout::Input input(Edge edge, int programs, int width, int firstRow = 1) {
    ButtonLayout::Input in;
    in.edge = edge;
    in.screenWidth = width;
    in.window = QRect(width / 2, 0, 126, 37);
    in.userName = QStringLiteral("Ann"); // the label ends at 72
    in.programCount = programs;
    in.firstRow = firstRow;
    return in;
}

// These rows count from 0 while `firstRow` counts from 1, so a result whose `firstRow` is 2 begins
// here with row 1.
std::vector<int> rows(const ButtonLayout::Result& result) {
    std::vector<int> out;
    for (const ButtonLayout::Place& place : result.programs)
        out.push_back(place.row);
    return out;
}

// Both ends are included: range(1, 8) is eight rows. A `last` below `first` gives an empty list.
std::vector<int> range(int first, int last) {
    std::vector<int> out;
    for (int row = first; row <= last; ++row)
        out.push_back(row);
    return out;
}

TEST(ButtonLayoutTest, ProgramsTimesScreenWidthTimesFirstRowGiveTheButtonsAndCycleButtons) {
    const struct {
        Edge edge;
        int programs, width, firstRow;
        // The first row after the layout has limited the one asked for. With nine programs and
        // eight buttons the highest possible is 9 - 8 + 1 = 2, so asking for 5 gives 2.
        int resultFirstRow;
        std::vector<int> rows;
        // One flag covers both cycle buttons, since they appear and vanish together, even when the
        // list already stands at one of its ends.
        bool cycles;
    } cases[] = {
        // Floating: at most eight, and only as many as half the screen holds.
        {Edge::Floating, 9, 1920, 1, 1, range(0, 7), true},
        {Edge::Floating, 9, 1920, 2, 2, range(1, 8), true},
        {Edge::Floating, 9, 1920, 5, 2, range(1, 8),
         true}, // the last program stays on the last button
        {Edge::Floating, 6, 1024, 1, 1, range(0, 5), false},
        {Edge::Floating, 6, 800, 1, 1, range(0, 2), true},
        {Edge::Floating, 6, 640, 1, 1, range(0, 1), true}, // narrow: the rest by cycling
        {Edge::Floating, 6, 640, 3, 3, range(2, 3), true},
        {Edge::Floating, 2, 640, 1, 1, range(0, 1), false},
        {Edge::Floating, 0, 1024, 1, 1, {}, false},
        // Docked: at most fifteen across the screen, from the first program.
        {Edge::Top, 9, 1920, 4, 1, range(0, 8), false},
        {Edge::Bottom, 16, 1920, 1, 1, range(0, 14), true},
        {Edge::Top, 12, 800, 1, 1, range(0, 11), false},
        // With programs left over, the cycle buttons still end before About.
        {Edge::Top, 14, 800, 1, 1, range(0, 11), true},
        {Edge::Bottom, 12, 640, 1, 1, range(0, 7), true},
        {Edge::Top, 0, 640, 1, 1, {}, false},
    };
    const ButtonLayout layout;
    for (const auto& c : cases) {
        const ButtonLayout::Result r =
            layout.layout(input(c.edge, c.programs, c.width, c.firstRow), sixPerCharacter);
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.edge) << " n=" << c.programs
                                          << " w=" << c.width << " first=" << c.firstRow);
        EXPECT_EQ(r.firstRow, c.resultFirstRow);
        EXPECT_EQ(rows(r), c.rows);
        EXPECT_EQ(r.shownCount, static_cast<int>(c.rows.size()));
        EXPECT_EQ(r.cycleLeftX.has_value(), c.cycles);
        EXPECT_EQ(r.cycleRightX.has_value(), c.cycles);
        EXPECT_EQ(r.aboutX.has_value(), isDocked(c.edge));
    }
}

TEST(ButtonLayoutTest, ControlsFollowTheLabelLeftToRightAndDockedAboutAndCloseEndTheStrip) {
    const ButtonLayout layout;
    const ButtonLayout::Result floating =
        layout.layout(input(Edge::Floating, 6, 640), sixPerCharacter);
    ASSERT_EQ(floating.programs.size(), 2u);
    EXPECT_EQ(floating.labelText, QStringLiteral("Ann"));
    EXPECT_EQ(floating.labelWidth, 22); // four fifths of the name and 10
    // The label ends at 72 and the first button starts 5 further on. From there each control is 43
    // after the one before: 77, 120, 163, 206, and Close at 249.
    EXPECT_EQ(floating.programs[0].x, 77);
    EXPECT_EQ(floating.programs[1].x, 120);
    EXPECT_EQ(floating.cycleLeftX, 163);
    EXPECT_EQ(floating.cycleRightX, 206);
    EXPECT_EQ(floating.closeX, 249);
    EXPECT_EQ(floating.windowWidth, 294);
    // The saved rectangle keeps the window's left edge, 640 / 2 = 320, but takes the newly
    // computed width of 294, not the 126 passed in.
    EXPECT_EQ(floating.savedPosition, QRect(320, 0, 294, 16));

    const ButtonLayout::Result docked = layout.layout(input(Edge::Top, 3, 1024), sixPerCharacter);
    // When docked, About and Close are placed from the right end of the screen, at 929 and 974, so
    // their places do not depend on how many program buttons come before them.
    EXPECT_EQ(docked.aboutX, 1024 - 15 - 40 - 40);
    EXPECT_EQ(docked.closeX, 1024 - 10 - 40);
    EXPECT_EQ(docked.dockSizes, (std::array<int, 4>{40, 39, 40, 39}));

    ButtonLayout::Input framed = input(Edge::Top, 3, 1024);
    // The frame is added on both sides of each size: 40 + 2 + 2 = 44 across and 39 + 3 + 3 = 45
    // down.
    framed.dockFrame = QMargins(2, 3, 2, 3);
    EXPECT_EQ(layout.layout(framed, sixPerCharacter).dockSizes,
              (std::array<int, 4>{44, 45, 44, 45}));

    // No programs: Close right after the label.
    const ButtonLayout::Result empty =
        layout.layout(input(Edge::Floating, 0, 1024), sixPerCharacter);
    EXPECT_EQ(empty.closeX, 78);
    EXPECT_EQ(empty.windowWidth, 123);
}

TEST(ButtonLayoutTest, NoControlLiesUnderAnotherOrOffTheBarWhateverTheListAndCycling) {
    // The layout gets the same metrics that the spans below are built from, so the widths checked
    // are the widths it placed.
    const ButtonMetrics m;
    const ButtonLayout layout(m);
    for (const int width : {640, 800, 1024, 1280}) {
        for (const Edge edge : {Edge::Floating, Edge::Top, Edge::Bottom}) {
            // The counts lie on both sides of the two caps, eight buttons floating and fifteen
            // docked, and include the empty list.
            for (const int programs : {0, 1, 5, 8, 9, 12, 14, 15, 16, 20, 40}) {
                for (const char* user : {"Ann", "Maximilian Alexander Fitzgerald-Montgomery"}) {
                    SCOPED_TRACE(::testing::Message() << width << " " << static_cast<int>(edge)
                                                      << " n=" << programs << " " << user);
                    ButtonLayout::Input in = input(edge, programs, width);
                    in.userName = QString::fromLatin1(user);
                    ButtonLayout::Result r = layout.layout(in, sixPerCharacter);
                    // Taken once, before any cycling: a shifted bar has to fit the width of the
                    // first layout, because cycling must not resize the window.
                    const int right = isDocked(edge) ? width : r.windowWidth;
                    // Cycling right to the end, every place on the way.
                    for (;;) {
                        // The right end is exclusive, so two controls may touch without counting
                        // as an overlap.
                        std::vector<std::pair<int, int>> spans; // [left, right)
                        spans.push_back({m.labelLeft, m.labelLeft + r.labelWidth});
                        for (const ButtonLayout::Place& p : r.programs)
                            spans.push_back({p.x, p.x + m.programWidth});
                        if (r.cycleLeftX)
                            spans.push_back({*r.cycleLeftX, *r.cycleLeftX + m.cycleWidth});
                        if (r.cycleRightX)
                            spans.push_back({*r.cycleRightX, *r.cycleRightX + m.cycleWidth});
                        if (r.aboutX)
                            spans.push_back({*r.aboutX, *r.aboutX + m.aboutWidth});
                        spans.push_back({r.closeX, r.closeX + m.closeWidth});
                        // Sorted by left edge, it is enough to compare neighbours: if each span
                        // ends before the next begins, no two spans overlap, and the first and
                        // last alone show whether the strip stays on the bar.
                        std::sort(spans.begin(), spans.end());
                        for (std::size_t i = 0; i + 1 < spans.size(); ++i)
                            EXPECT_LE(spans[i].second, spans[i + 1].first)
                                << "control at " << spans[i].first << " under the next at "
                                << spans[i + 1].first;
                        EXPECT_GE(spans.front().first, 0);
                        EXPECT_LE(spans.back().second, right);
                        // Every program is reachable: on a button, or by cycling.
                        EXPECT_EQ(r.cycleRightX.has_value(), r.shownCount < programs);
                        if (programs > 0) {
                            EXPECT_GT(r.shownCount, 0);
                        }
                        // No value means the last program already has a button, and that is the
                        // loop's only way out, so the row returned has to keep advancing.
                        const std::optional<int> next =
                            ButtonLayout::cycleRight(r.firstRow, r.shownCount, programs);
                        if (!next)
                            break;
                        in.firstRow = *next;
                        // Each shift starts from the previous result rather than a new layout, so
                        // an error in the carried positions would show up in later rounds.
                        r = layout.shift(in, r);
                    }
                    // The last row shown, counted from 1, must be the last program. For an empty
                    // list this is 1 + 0 - 1 = 0.
                    EXPECT_EQ(r.firstRow + r.shownCount - 1, programs > 0 ? programs : 0);
                }
            }
        }
    }
}

TEST(ButtonLayoutTest, ALongUserNameIsShortenedToTheLimitOfTheMode) {
    const ButtonLayout layout;
    ButtonLayout::Input in = input(Edge::Floating, 3, 1920);
    in.userName = QStringLiteral("Annabelle Longname-Wetherby"); // 162 pixels
    ButtonLayout::Result r = layout.layout(in, sixPerCharacter);
    // Fifteen characters, 90 pixels, are kept before the dots.
    EXPECT_EQ(r.labelText, QStringLiteral("Annabelle Longn..."));
    EXPECT_EQ(r.labelWidth, 80);

    // The same 162 pixels fit whole here, because a docked bar allows a longer label than a
    // floating one.
    in.edge = Edge::Bottom;
    r = layout.layout(in, sixPerCharacter);
    EXPECT_EQ(r.labelText, in.userName);
    EXPECT_EQ(r.labelWidth, 137);

    // 40 characters measure 240 pixels, too long even for a docked bar.
    in.userName = QString(40, QLatin1Char('x'));
    r = layout.layout(in, sixPerCharacter);
    EXPECT_EQ(r.labelWidth, 160);
    EXPECT_TRUE(r.labelText.endsWith(QStringLiteral("...")));
    // The limit applies to the part kept from the name, so the three dots are cut off before
    // measuring.
    EXPECT_LE(sixPerCharacter(r.labelText.chopped(3)), 200);

    // The third argument is the text's own width under the same measure, here 3 * 6 = 18.
    EXPECT_EQ(ButtonLayout::fitText("abc", 100, 18, sixPerCharacter), "abc");
    // A limit of 5 is less than one character's 6, so only the dots are left.
    EXPECT_EQ(ButtonLayout::fitText("abcdef", 5, 36, sixPerCharacter), "...");
}

TEST(ButtonLayoutTest, CyclingWalksTheListUntilTheLastProgramHasAButton) {
    const ButtonLayout layout;
    const ButtonLayout::Result first =
        layout.layout(input(Edge::Floating, 9, 1920), sixPerCharacter);
    ASSERT_EQ(first.shownCount, 8);
    EXPECT_EQ(ButtonLayout::cycleLeft(1), std::nullopt);
    // Rows 1 to 8 of nine are showing, so one step to row 2 reaches the end: 2 + 8 - 1 = 9, and
    // cycling right from there gives nothing.
    const std::optional<int> second = ButtonLayout::cycleRight(1, first.shownCount, 9);
    ASSERT_EQ(second, 2);
    const ButtonLayout::Result shifted =
        layout.shift(input(Edge::Floating, 9, 1920, *second), first);
    EXPECT_EQ(rows(shifted), range(1, 8));
    // Nothing else moves, and the buttons sit where the layout put them.
    EXPECT_EQ(shifted.closeX, first.closeX);
    EXPECT_EQ(shifted.cycleRightX, first.cycleRightX);
    EXPECT_EQ(shifted.programs[0].x, first.programs[0].x);
    EXPECT_EQ(ButtonLayout::cycleRight(2, shifted.shownCount, 9), std::nullopt);
    EXPECT_EQ(ButtonLayout::cycleLeft(2), 1);

    // Docking a bar that was cycled while floating starts again at the first program.
    EXPECT_EQ(rows(layout.layout(input(Edge::Top, 9, 1920, 2), sixPerCharacter)), range(0, 8));
}

TEST(ButtonLayoutTest, AListThatShrankUnderACycledBarShowsItsLastRowsAndHidesTheRest) {
    const ButtonLayout layout;
    // Nine programs on a narrow floating bar, cycled to rows five and six.
    const ButtonLayout::Result cycled =
        layout.layout(input(Edge::Floating, 9, 640, 5), sixPerCharacter);
    ASSERT_EQ(rows(cycled), range(4, 5));

    // Three rows are left: neither a layout nor a shift reads past the last.
    for (const ButtonLayout::Result& r :
         {layout.layout(input(Edge::Floating, 3, 640, 5), sixPerCharacter),
          layout.shift(input(Edge::Floating, 3, 640, 5), cycled)}) {
        // Two buttons and three programs put the highest first row at 3 - 2 + 1 = 2, although 5
        // was asked for.
        EXPECT_EQ(r.firstRow, 2);
        EXPECT_EQ(rows(r), range(1, 2));
    }
    // A wide bar that showed eight of nine: three buttons, the others hidden.
    const ButtonLayout::Result wide =
        layout.layout(input(Edge::Floating, 9, 1920, 2), sixPerCharacter);
    // Here the previous bar had more buttons than there are programs left. 3 - 8 + 1 is below 1,
    // so the first row has to stop at 1 and only three buttons keep a program.
    const ButtonLayout::Result fewer = layout.shift(input(Edge::Floating, 3, 1920, 2), wide);
    EXPECT_EQ(rows(fewer), range(0, 2));
    EXPECT_EQ(ButtonLayout::cycleRight(fewer.firstRow, fewer.shownCount, 3), std::nullopt);
    // An empty list shows none.
    EXPECT_TRUE(layout.shift(input(Edge::Floating, 0, 1920, 2), wide).programs.empty());
}

} // namespace
