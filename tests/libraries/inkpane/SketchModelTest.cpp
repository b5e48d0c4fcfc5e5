// The canvas model: each tool's pixels, undo, and the selection operations.

#include "libraries/inkpane/SketchModel.h"

#include "SketchTestSupport.h"

#include <QGuiApplication>
#include <functional>
#include <gtest/gtest.h>

using namespace inkpane;
using namespace inkpane::test;
using picture::kBlack;
using picture::kWhite;
using picture::Picture;

namespace {

using Art = std::vector<std::string>;

// Eight columns by six rows, all white. It serves both as a start picture and as the expected
// result where a tool must draw nothing.
const Art kBlank8x6 = {"........", "........", "........", "........", "........", "........"};

// One use of a tool from press to release. The path needs at least one point.
struct Stroke {
    Tool tool;
    std::vector<QPoint> path; // press, drags, release
    bool releasedInside = true;
};

// The last point is both dragged to and released at, as with a real mouse. A path of one point is
// a click: a press and a release with no drag between them.
void run(SketchModel& model, const Stroke& s) {
    model.setTool(s.tool);
    model.press(s.path.front());
    for (size_t i = 1; i < s.path.size(); ++i)
        model.drag(s.path[i]);
    model.release(s.path.back(), s.releasedInside);
}

// The cases share one rule: the end point of a stroke or shape is left out. Pen segments can then
// join without drawing the shared pixel twice, and a click, whose start is also its end, draws
// nothing.
TEST(SketchModelTools, EachToolDrawsItsPixels) {
    struct Case {
        const char* name;
        Art start;
        Stroke stroke;
        Art expected;
    };
    // The pen from (1, 1) to (4, 1) fills x 1 to 3, and the next segment starts at (4, 1) and
    // stops before (4, 4). The eraser covers one pixel before the point and two after it, in both
    // directions: at x 2 and 3 it clears columns 1 to 5, and x 4 is left out as the end point.
    // Paint spreads sideways and up or down, not diagonally, and only through the colour that was
    // pressed.
    const Case cases[] = {
        {"pen leaves out the last pixel, strokes join",
         kBlank8x6,
         {Tool::Pen, {{1, 1}, {4, 1}, {4, 4}}},
         {"........", ".####...", "....#...", "....#...", "........", "........"}},
        {"pen click draws nothing", kBlank8x6, {Tool::Pen, {{3, 3}}}, kBlank8x6},
        {"line without its last pixel",
         kBlank8x6,
         {Tool::Line, {{0, 0}, {5, 5}, {3, 3}}},
         {"#.......", ".#......", "..#.....", "........", "........", "........"}},
        {"line up and to the left",
         kBlank8x6,
         {Tool::Line, {{6, 4}, {2, 0}}},
         {"........", "...#....", "....#...", ".....#..", "......#.", "........"}},
        {"line released outside draws nothing",
         kBlank8x6,
         {Tool::Line, {{0, 0}, {5, 5}}, false},
         kBlank8x6},
        {"block frames the rectangle, far corner excluded",
         kBlank8x6,
         {Tool::Block, {{1, 1}, {6, 5}}},
         {"........", ".#####..", ".#...#..", ".#...#..", ".#####..", "........"}},
        {"block dragged up-left draws nothing",
         kBlank8x6,
         {Tool::Block, {{6, 5}, {1, 1}}},
         kBlank8x6},
        {"block dragged along one axis draws nothing",
         kBlank8x6,
         {Tool::Block, {{1, 1}, {6, 1}}},
         kBlank8x6},
        {"eraser is four pixels wide",
         {"########", "########", "########", "########", "########", "########"},
         {Tool::Eraser, {{2, 2}, {4, 2}}},
         {"########", "#.....##", "#.....##", "#.....##", "#.....##", "########"}},
        {"eraser click erases nothing",
         {"########", "########", "########", "########", "########", "########"},
         {Tool::Eraser, {{2, 2}}},
         {"########", "########", "########", "########", "########", "########"}},
        {"paint fills the white area bounded by black",
         {"..####..", "..#..#..", "..#..#..", "..####..", "........", "........"},
         {Tool::Paint, {{3, 1}}},
         {"..####..", "..####..", "..####..", "..####..", "........", "........"}},
        {"paint does not leak through corners",
         {"#.......", ".#......", "..#.....", "...#....", "....#...", ".....#.."},
         {Tool::Paint, {{5, 0}}},
         {"########", ".#######", "..######", "...#####", "....####", ".....###"}},
        {"paint fills the pressed colour only",
         {"abab....", "abab....", "........", "........", "........", "........"},
         {Tool::Paint, {{0, 0}}},
         {"#bab....", "#bab....", "........", "........", "........", "........"}},
        {"paint on black changes nothing",
         {"..####..", "........", "........", "........", "........", "........"},
         {Tool::Paint, {{3, 0}}},
         {"..####..", "........", "........", "........", "........", "........"}},
    };
    for (const Case& c : cases) {
        // A new model for every case, so neither pixels nor an undo picture carry over from the
        // one before.
        SketchModel model(fromArt(c.start));
        run(model, c.stroke);
        EXPECT_EQ(toArt(model.picture()), c.expected) << c.name;
    }
}

TEST(SketchModelTools, EllipseLiesInItsRectangleTouchingEverySide) {
    // An ordinary box, a large one starting at the corner, one only two pixels wide and one a
    // single pixel high. The thin ones test that the outline still reaches all four sides when
    // there is no room for a curve.
    for (const QRect box :
         {QRect(10, 10, 30, 20), QRect(0, 0, 153, 122), QRect(5, 5, 2, 9), QRect(3, 4, 11, 1)}) {
        SketchModel model;
        // The release point lies one past the box, because the far corner is excluded. For the
        // first box the drag goes from (10, 10) to (40, 30), while its last column and row are 39
        // and 29.
        run(model,
            {Tool::Circle, {box.topLeft(), box.topLeft() + QPoint(box.width(), box.height())}});
        const Picture& p = model.picture();
        // The starting values lie outside the picture, so the first black pixel replaces all four.
        // If none were drawn they would stay as they are, and the comparison with the box would
        // fail.
        int left = 1000, right = -1, top = 1000, bottom = -1;
        for (int y = 0; y < p.height(); ++y) {
            for (int x = 0; x < p.width(); ++x) {
                if (p.pixel(x, y) != kBlack)
                    continue;
                EXPECT_TRUE(box.contains(x, y)) << x << "," << y << " outside " << box.width();
                // Symmetric about both axes of the rectangle.
                EXPECT_EQ(p.pixel(box.left() + box.right() - x, y), kBlack);
                // The mirror of y is top plus bottom minus y. In the first box, rows 10 to 29,
                // that is 39 - y, so row 10 pairs with row 29.
                EXPECT_EQ(p.pixel(x, box.top() + box.bottom() - y), kBlack);
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        }
        // A QRect made from two points includes both of them, so the extremes found can be
        // compared with the box directly.
        EXPECT_EQ(QRect(QPoint(left, top), QPoint(right, bottom)), box);
        // Very thin boxes are skipped, since their outline may cover the centre.
        if (box.width() > 4 && box.height() > 4) { // an outline, not filled
            EXPECT_EQ(p.pixel(box.center()), kWhite);
        }
    }
}

// Like the block, the circle is not turned round when dragged up and to the left. The selection
// marquee is, so the two must not share that handling.
TEST(SketchModelTools, CircleDraggedUpLeftDrawsNothing) {
    SketchModel model;
    run(model, {Tool::Circle, {{40, 40}, {10, 10}}});
    EXPECT_EQ(model.picture(), Picture::blankSketch());
}

// While the button is down, a shape exists only as a rubber band with its two ends, and the
// picture stays untouched. This is what lets each drag replace the last one, and a release outside
// drop the shape without repair.
TEST(SketchModelTools, ShapesShowAsRubberBandUntilReleased) {
    SketchModel model;
    model.setTool(Tool::Block);
    model.press({5, 5});
    model.drag({20, 15});
    ASSERT_TRUE(model.rubberBand().has_value());
    EXPECT_EQ(model.rubberBand()->to, QPoint(20, 15));
    EXPECT_EQ(model.picture(), Picture::blankSketch());
    model.release({20, 15}, true);
    EXPECT_FALSE(model.rubberBand().has_value());
    EXPECT_EQ(model.picture().pixel(5, 5), kBlack);
}

// Pressing with the text tool only records where the text should go. The caller takes that
// request, gets the text from the user and then stamps it, so the model never has to ask anything
// itself.
TEST(SketchModelText, StampsBlackTextClippedAtTheEdges) {
    SketchModel model;
    model.setTool(Tool::Text);
    model.press({20, 30});
    const std::optional<QPoint> at = model.takeTextRequest();
    ASSERT_EQ(at, QPoint(20, 30));
    // Taking the request also clears it, so one press cannot lead to two questions.
    EXPECT_FALSE(model.takeTextRequest().has_value());
    model.stampText(*at, QStringLiteral("Kavri"));

    const Picture& p = model.picture();
    // Counting the black pixels guards against a pass with nothing drawn, for example if no font
    // were found: the checks inside the loop would then never run.
    int black = 0;
    for (int y = 0; y < p.height(); ++y) {
        for (int x = 0; x < p.width(); ++x) {
            const picture::Rgb rgb = p.pixel(x, y);
            // Smoothed glyph edges would bring in greys, which this check rules out.
            ASSERT_TRUE(rgb == kBlack || rgb == kWhite) << "only black and white";
            if (rgb == kBlack) {
                ++black;
                // The given point is the top-left corner of the text, not its baseline: no glyph
                // pixel may lie to the left of it or above it.
                EXPECT_GE(x, 20);
                EXPECT_GE(y, 30);
            }
        }
    }
    EXPECT_GT(black, 10);

    // Near the corner only what fits is drawn; nothing wraps or fails.
    SketchModel corner;
    // Both texts start at row 118 or lower, so all the rows above must stay white. Text that
    // wrapped to another line or was shifted to fit would show there.
    corner.stampText({150, 118}, QStringLiteral("WWWW"));
    corner.stampText({153, 122}, QStringLiteral("W"));
    for (int y = 0; y < 118; ++y)
        for (int x = 0; x < 153; ++x)
            ASSERT_EQ(corner.picture().pixel(x, y), kWhite);

    // Fourteen characters at most.
    SketchModel longer, fourteen;
    // The longer text must come out exactly like the one with 14 letters, so what lies beyond the
    // limit is ignored, not refused.
    longer.stampText({0, 0}, QStringLiteral("MMMMMMMMMMMMMMMMMMMM"));
    fourteen.stampText({0, 0}, QStringLiteral("MMMMMMMMMMMMMM"));
    EXPECT_EQ(longer.picture(), fourteen.picture());
}

// There is one undo picture, taken at each press. Clearing does not take one, so the undo after it
// skips back over both the clear and the second line.
TEST(SketchModelUndo, RestoresThePictureBeforeTheLatestPress) {
    SketchModel model(fromArt(kBlank8x6));
    // Returns false when there is no press to go back to, and leaves the picture alone.
    EXPECT_FALSE(model.undo()); // nothing pressed yet
    EXPECT_EQ(toArt(model.picture()), kBlank8x6);

    run(model, {Tool::Line, {{0, 0}, {4, 0}}});
    const Picture afterFirst = model.picture();
    run(model, {Tool::Line, {{0, 2}, {4, 2}}});
    model.clear();
    ASSERT_TRUE(model.undo());
    EXPECT_EQ(model.picture(), afterFirst);
    // A second undo succeeds and gives the same picture again: the stored picture is kept after
    // use, and there is no older one behind it.
    ASSERT_TRUE(model.undo());
    EXPECT_EQ(model.picture(), afterFirst);
}

// Selection steps on a 10 by 8 picture; "shown" is the picture with any
// floating pixels where they float, as the user sees it.
struct Step {
    // The point matters for Press, Drag and Release only, and the tool for ChooseTool only. The
    // other kinds act on whatever is selected at that moment.
    enum Kind { Press, Drag, Release, Copy, Cut, Paste, Delete, ChooseTool } kind;
    QPoint at{};
    Tool tool = Tool::Select;
};
// These small makers keep the step lists in the table short enough to read as a sequence of mouse
// actions.
Step press(int x, int y) {
    return {Step::Press, {x, y}};
}
Step drag(int x, int y) {
    return {Step::Drag, {x, y}};
}
Step release(int x, int y) {
    return {Step::Release, {x, y}};
}
Step op(Step::Kind kind) {
    return {kind};
}
Step choose(Tool tool) {
    return {Step::ChooseTool, {}, tool};
}

// Works on a copy, so looking at the result does not drop the floating pixels into the model's own
// picture.
Picture shown(const SketchModel& model) {
    Picture p = model.picture();
    if (model.isFloating())
        p.paste(model.floatingImage(), model.selection().topLeft());
    return p;
}

// Four different letters, so a selection that is shifted, mirrored or only partly moved cannot
// pass for the right one. The pattern covers (1, 1) to (2, 2).
const Art kPattern = {"..........", ".ab.......", ".cd.......", "..........",
                      "..........", "..........", "..........", ".........."};

// Each case plays its steps on a new model and then compares two things, the picture as shown and
// the clipboard. The rule behind them is that every operation works on the rectangle where it is
// seen now, not where it was first marked.
TEST(SketchModelSelection, OperationsAddressTheRectangleShown) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        Art shown;
        std::optional<Art> clipboard; // nullopt: untouched
        // The fields with defaults come last, so most cases can leave out both the start picture
        // and the earlier clipboard contents.
        Art start = kPattern;
        std::optional<Art> held = std::nullopt; // clipboard before
    };
    // Marks the 2 by 2 pattern at (1, 1).
    const std::vector<Step> mark = {choose(Tool::Select), press(1, 1), drag(3, 3), release(3, 3)};
    // Copies the marking steps and puts the case's own steps after them. The marquee ends at (3,
    // 3), which like other far corners is excluded, leaving the 2 by 2 pattern.
    auto with = [&](std::vector<Step> more) {
        std::vector<Step> all = mark;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    // A drag moves the selection by the distance from the press: pressing at (1, 1) and dragging
    // to (5, 3) moves it by (4, 2), to (5, 3). A paste starts at (0, 0), so pressing at (1, 0) and
    // dragging to (4, 4) puts it at (3, 4). Changing to the pen keeps floating pixels until the
    // next press drops them, but choosing Select again discards them, and the white left by the
    // lift remains. A paste of 14 by 12 is cut to 10 by 8.
    const Case cases[] = {
        {"lift and drop in place", with({press(2, 2), release(2, 2), press(8, 7)}), kPattern,
         std::nullopt},
        {"lift, drag and drop",
         with({press(1, 1), drag(4, 2), drag(5, 3), release(5, 3), press(9, 0)}),
         {"..........", "..........", "..........", ".....ab...", ".....cd...", "..........",
          "..........", ".........."},
         std::nullopt},
        {"a floating selection drops when another tool presses",
         with({press(1, 1), drag(3, 1), choose(Tool::Pen), press(9, 7)}),
         {"..........", "...ab.....", "...cd.....", "..........", "..........", "..........",
          "..........", ".........."},
         std::nullopt},
        {"a move that would leave the picture is not made",
         with({press(1, 1), drag(0, 1), drag(-3, 1), drag(20, 1), release(20, 1)}),
         {"..........", "ab........", "cd........", "..........", "..........", "..........",
          "..........", ".........."},
         std::nullopt},
        {"choosing Select again discards what floats",
         with({press(1, 1), drag(5, 3), choose(Tool::Select), press(9, 7)}),
         {"..........", "..........", "..........", "..........", "..........", "..........",
          "..........", ".........."},
         std::nullopt},
        {"marquee dragged up and to the left",
         {choose(Tool::Select), press(3, 3), drag(1, 1), op(Step::Copy)},
         kPattern,
         Art{"ab", "cd"}},
        {"copy of a marked selection", with({op(Step::Copy)}), kPattern, Art{"ab", "cd"}},
        {"cut of a marked selection",
         with({op(Step::Cut)}),
         {"..........", "..........", "..........", "..........", "..........", "..........",
          "..........", ".........."},
         Art{"ab", "cd"}},
        {"delete of a marked selection",
         with({op(Step::Delete)}),
         {"..........", "..........", "..........", "..........", "..........", "..........",
          "..........", ".........."},
         std::nullopt},
        {"copy of a moved floating selection",
         with({press(1, 1), drag(6, 5), op(Step::Copy)}),
         {"..........", "..........", "..........", "..........", "..........", "......ab..",
          "......cd..", ".........."},
         Art{"ab", "cd"}},
        {"cut of a floating selection leaves white where it floats",
         with({press(1, 1), drag(6, 5), op(Step::Cut), press(0, 0)}),
         {"..........", "..........", "..........", "..........", "..........", "..........",
          "..........", ".........."},
         Art{"ab", "cd"}},
        {"paste floats at the top-left corner",
         with({op(Step::Paste), press(1, 0), drag(4, 4), press(0, 7)}),
         {"..........", ".ab.......", ".cd.......", "..........", "...##.....", "...#e.....",
          "..........", ".........."},
         Art{"##", "#e"},
         kPattern,
         Art{"##", "#e"}},
        {"paste larger than the picture is cut to it",
         with({op(Step::Paste), press(9, 7)}),
         {"##########", "##########", "##########", "##########", "##########", "##########",
          "##########", "##########"},
         Art(12, std::string(14, '#')),
         kPattern,
         Art(12, std::string(14, '#'))},
        {"paste without a marked selection does nothing",
         {choose(Tool::Select), op(Step::Paste)},
         kPattern,
         Art{"##"},
         kPattern,
         Art{"##"}},
        {"paste with another tool does nothing",
         {choose(Tool::Pen), op(Step::Paste)},
         kPattern,
         Art{"##"},
         kPattern,
         Art{"##"}},
        {"copy without a selection leaves the clipboard",
         {choose(Tool::Select), op(Step::Copy)},
         kPattern,
         Art{"##"},
         kPattern,
         Art{"##"}},
    };
    for (const Case& c : cases) {
        SketchModel model(fromArt(c.start));
        // Starts empty, unless the case fills it below. An operation that should leave the
        // clipboard alone can then be told from one that stores a picture.
        FakeClipboard clipboard;
        if (c.held)
            clipboard.held = fromArt(*c.held);
        for (const Step& s : c.steps) {
            switch (s.kind) {
            case Step::Press:
                model.press(s.at);
                break;
            case Step::Drag:
                if (model.picture().contains(s.at)) // the widget passes moves over the picture only
                    model.drag(s.at);
                break;
            case Step::Release:
                // A release is passed on even outside the picture, with the flag saying so, unlike
                // the drags. The model must hear of it to end the move.
                model.release(s.at, model.picture().contains(s.at));
                break;
            case Step::Copy:
                model.copy(clipboard);
                break;
            case Step::Cut:
                model.cut(clipboard);
                break;
            case Step::Paste:
                model.paste(clipboard);
                break;
            case Step::Delete:
                model.deleteSelection();
                break;
            case Step::ChooseTool:
                model.setTool(s.tool);
                break;
            }
        }
        // Compares what the user would see, so a case may end with the selection still floating or
        // already dropped.
        EXPECT_EQ(toArt(shown(model)), c.shown) << c.name;
        const std::optional<Art> held =
            clipboard.held ? std::optional<Art>(toArt(*clipboard.held)) : std::nullopt;
        // Where a case names no clipboard result, the contents from before the steps are expected,
        // and those may be none at all.
        EXPECT_EQ(held, c.clipboard ? c.clipboard : c.held) << c.name;
    }
}

// The latest press is the one that lifted the selection, so undo returns to the picture with the
// pattern still in place. The floating copy has to go as well, or the pattern would be seen twice,
// at (1, 1) and at (5, 5).
TEST(SketchModelSelection, UndoAfterALiftBringsBackThePictureWithoutFloatingPixels) {
    SketchModel model(fromArt(kPattern));
    model.setTool(Tool::Select);
    model.press({1, 1});
    model.drag({3, 3});
    model.release({3, 3}, true);
    model.press({1, 1}); // lift
    model.drag({5, 5});
    ASSERT_TRUE(model.isFloating());
    model.undo();
    EXPECT_FALSE(model.isFloating());
    EXPECT_EQ(toArt(model.picture()), kPattern);
}

} // namespace

int main(int argc, char** argv) {
    // Text is drawn with the desktop's fonts; no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Must exist before any text is stamped, since Qt needs the application object for its fonts.
    // It also has to outlive the tests, which is why it is a local of main().
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
