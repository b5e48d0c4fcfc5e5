// The start menu's rules without a window: the picture buttons' states, where
// a background lands, the flat button's look, the marker files and finding
// the disc's programs.

#include "tools/setup/BackdropLayout.h"
#include "tools/setup/HoverGroup.h"
#include "tools/setup/IconButtonLook.h"
#include "tools/setup/SetupMarkers.h"
#include "tools/setup/SetupPrograms.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace setup;

namespace {

// Feeds the start menu's rules with plain values and compares what comes back; only the program
// search test starts something real, a small script. Mouse input goes through play, which sends
// each Step to a HoverGroup and gathers sounds and actions in an Outcome. The group belongs to the
// test and keeps its state between calls, so the order of steps matters and its pictures can be
// checked between two plays. Layouts and looks are tables run through one loop, and the marker and
// program tests work in temporary folders.
HoverGroup menuGroup() {
    return HoverGroup({SetupAction::Options, SetupAction::Readme, SetupAction::Exit});
}

// A move, press or release on one button, as the window reports them.
struct Step {
    char what; // 'm' move inside, 'o' move outside, 'p' press, 'r' release
    // Index in menuGroup's order: 0 Options, 1 Readme, 2 Exit.
    int button;
};

struct Outcome {
    int sounds = 0;
    std::vector<SetupAction> actions;
};

Outcome play(HoverGroup& group, const std::vector<Step>& steps) {
    Outcome outcome;
    for (const Step& step : steps) {
        // A new one for each step: press returns nothing, so after 'p' the default, silent and
        // without an action, is what gets added up.
        HoverEffects effects;
        switch (step.what) {
        case 'm':
            effects = group.mouseMove(step.button, true);
            break;
        case 'o':
            effects = group.mouseMove(step.button, false);
            break;
        case 'p':
            group.press(step.button);
            break;
        case 'r':
            effects = group.release(step.button);
            break;
        }
        outcome.sounds += effects.playSound ? 1 : 0;
        if (effects.action)
            outcome.actions.push_back(*effects.action);
    }
    return outcome;
}

} // namespace

TEST(HoverGroup, AClickOnEachButtonGivesItsActionCode) {
    for (int button = 0; button < 3; ++button) {
        HoverGroup group = menuGroup();
        const Outcome outcome =
            play(group, {{'m', button}, {'m', button}, {'p', button}, {'r', button}});
        EXPECT_EQ(outcome.sounds, 1) << button;
        ASSERT_EQ(outcome.actions.size(), 1u) << button;
        // The action's number equals the button's index, so the enum values of Options, Readme and
        // Exit must stay 0, 1 and 2.
        EXPECT_EQ(static_cast<int>(outcome.actions[0]), button);
    }
}

TEST(HoverGroup, PicturesFollowTheMouse) {
    HoverGroup group = menuGroup();
    play(group, {{'m', 0}});
    EXPECT_EQ(group.picture(0), HoverPicture::Hover);
    EXPECT_TRUE(group.holdsMouse(0));
    group.press(0);
    EXPECT_EQ(group.picture(0), HoverPicture::Pressed);

    // Straight from one button onto another: the first is reset, the second
    // lights up, and the sound plays once for it.
    const Outcome outcome = play(group, {{'m', 1}});
    EXPECT_EQ(outcome.sounds, 1);
    EXPECT_EQ(group.picture(0), HoverPicture::Normal);
    // Button 0 was still pressed when the mouse went to button 1. Its press must not survive the
    // move, or coming back could show it pressed.
    EXPECT_FALSE(group.pressed(0));
    EXPECT_EQ(group.picture(1), HoverPicture::Hover);
}

TEST(HoverGroup, APressDraggedOffAndReleasedOutsideDoesNothing) {
    HoverGroup group = menuGroup();
    const Outcome outcome = play(group, {{'m', 2}, {'p', 2}, {'o', 2}, {'r', 2}});
    EXPECT_TRUE(outcome.actions.empty());
    EXPECT_EQ(group.picture(2), HoverPicture::Normal);
    EXPECT_FALSE(group.holdsMouse(2));
}

TEST(HoverGroup, AReleaseWithoutAPressOnTheButtonDoesNothing) {
    HoverGroup group = menuGroup();
    EXPECT_TRUE(play(group, {{'m', 0}, {'r', 0}}).actions.empty());
}

TEST(HoverGroup, AfterTheReadmeClickLeavingPlaysNoSound) {
    HoverGroup group = menuGroup();
    play(group, {{'m', 1}, {'p', 1}, {'r', 1}});
    EXPECT_EQ(group.picture(1), HoverPicture::Normal);
    EXPECT_EQ(play(group, {{'o', 1}}).sounds, 0);
    EXPECT_FALSE(group.holdsMouse(1));
    // Coming back lights it up again.
    EXPECT_EQ(play(group, {{'m', 1}}).sounds, 1);
}

TEST(BackdropLayout, EachModePlacesThePicture) {
    struct Case {
        const char* name;
        // 0 tiles, 1 stretches and 2 centres; another number, such as the 7 below, falls back to
        // tiling.
        int mode;
        QSize client, picture;
        bool eraseFirst;
        std::vector<QRect> places;
    };
    // Centring halves the difference on each axis: (440 - 200) / 2 = 120 and (440 - 100) / 2 =
    // 170, or (300 - 440) / 2 = -70 and (200 - 440) / 2 = -120 for the larger picture. Tiles go
    // row by row and keep their full size past the edge: a width of 1000 needs starts at 0, 440
    // and 880, a height of 500 needs 0 and 440.
    const Case cases[] = {
        {"stretch, same size", 1, {440, 440}, {440, 440}, false, {QRect(0, 0, 440, 440)}},
        {"stretch, scaled", 1, {300, 200}, {440, 440}, false, {QRect(0, 0, 300, 200)}},
        {"centre, smaller", 2, {440, 440}, {200, 100}, true, {QRect(120, 170, 200, 100)}},
        {"centre, larger: cut on all sides",
         2,
         {300, 200},
         {440, 440},
         true,
         {QRect(-70, -120, 440, 440)}},
        {"tile 3 x 2",
         0,
         {1000, 500},
         {440, 440},
         false,
         {QRect(0, 0, 440, 440), QRect(440, 0, 440, 440), QRect(880, 0, 440, 440),
          QRect(0, 440, 440, 440), QRect(440, 440, 440, 440), QRect(880, 440, 440, 440)}},
        {"an unknown mode tiles", 7, {440, 440}, {440, 440}, false, {QRect(0, 0, 440, 440)}},
        {"no picture", 1, {440, 440}, {0, 0}, false, {}},
    };
    for (const Case& c : cases) {
        const BackdropPlan plan = planBackdrop(backdropModeFrom(c.mode), c.client, c.picture);
        EXPECT_EQ(plan.eraseFirst, c.eraseFirst) << c.name;
        EXPECT_EQ(plan.places, c.places) << c.name;
    }
}

TEST(IconButtonLook, EdgesColoursAndPlacesFollowTheState) {
    const QSize button(280, 45), icon(32, 32);
    struct Case {
        const char* name;
        IconButtonState state;
        ButtonEdge edge;
        bool active;
        bool hoverIcon;
        QPoint iconAt;
    };
    // The default state is flat, draws its border and is neither pressed nor under the mouse. The
    // others are copied from one another, so noBorder keeps mouseOver and raisedPressed stays not
    // flat.
    IconButtonState flat;
    IconButtonState over = flat;
    over.mouseOver = true;
    IconButtonState pressed = flat;
    pressed.pressed = true;
    IconButtonState raised = flat;
    raised.flat = false;
    IconButtonState raisedPressed = raised;
    raisedPressed.pressed = true;
    IconButtonState noBorder = over;
    noBorder.drawBorder = false;
    // The icon sits 3 from the left and (45 - 32) / 2 = 6 from the top, rounded down; pressing
    // moves it by one both ways, to 4 and 7.
    const Case cases[] = {
        {"flat, mouse away", flat, ButtonEdge::None, false, false, {3, 6}},
        {"flat, mouse over", over, ButtonEdge::RaisedSingle, true, true, {3, 6}},
        {"flat, pressed", pressed, ButtonEdge::Sunken, true, true, {4, 7}},
        {"flat, mouse over, no border", noBorder, ButtonEdge::None, true, true, {3, 6}},
        {"not flat", raised, ButtonEdge::Raised3D, false, false, {3, 6}},
        {"not flat, pressed", raisedPressed, ButtonEdge::ShadowFrame, true, true, {4, 7}},
    };
    for (const Case& c : cases) {
        const IconButtonLook look = lookOf(c.state, button, icon, true);
        EXPECT_EQ(look.edge, c.edge) << c.name;
        EXPECT_EQ(look.activeColours, c.active) << c.name;
        EXPECT_EQ(look.hoverIcon, c.hoverIcon) << c.name;
        EXPECT_EQ(look.iconRect.topLeft(), c.iconAt) << c.name;
    }

    // The caption starts after the icon; without a caption the icon is centred;
    // above the text, the caption starts below the icon.
    EXPECT_EQ(lookOf(flat, button, icon, true).captionRect.left(), 35);
    // Without a caption the icon is centred across the button, (280 - 32) / 2 = 124. With one, the
    // caption starts at 3 + 32 = 35.
    EXPECT_EQ(lookOf(flat, button, icon, false).iconRect.topLeft(), QPoint(124, 6));
    IconButtonState above = flat;
    above.alignment = IconAlignment::AboveText;
    EXPECT_EQ(lookOf(above, button, icon, true).captionRect.top(), 32);

    // A focused button that is not flat is framed and draws its focus rectangle inside.
    IconButtonState focused = raised;
    focused.focused = true;
    const IconButtonLook look = lookOf(focused, button, icon, true);
    EXPECT_TRUE(look.blackFrame);
    EXPECT_TRUE(look.focusRect);
    // 4 in from each side: 280 - 8 = 272 wide and 45 - 8 = 37 high.
    EXPECT_EQ(look.focusRectangle, QRect(4, 4, 272, 37));
    IconButtonState flatFocused = flat;
    flatFocused.focused = true;
    EXPECT_FALSE(lookOf(flatFocused, button, icon, true).focusRect);
}

TEST(FlatHover, EnteredWithTheButtonHeldShowsNoHoverUntilReleasedAndMoved) {
    FlatHover hover;
    // The arguments are whether the mouse button is held and whether the mouse is inside; the
    // result is true when the look changed and must be painted again.
    EXPECT_FALSE(hover.mouseMove(true, true));
    EXPECT_FALSE(hover.mouseOver());
    EXPECT_TRUE(hover.mouseMove(false, true)); // released over it, then a move
    EXPECT_TRUE(hover.mouseOver());
    EXPECT_FALSE(hover.mouseMove(false, true)); // nothing new to paint
    EXPECT_TRUE(hover.mouseMove(false, false)); // left
    EXPECT_FALSE(hover.mouseOver());
    EXPECT_TRUE(hover.mouseMove(false, true));
    // Losing the focus ends the hover without a mouse move, and asks for painting because the
    // button was lit.
    EXPECT_TRUE(hover.focusLost());
    EXPECT_FALSE(hover.mouseOver());
}

TEST(SetupMarkers, TheFolderMarkerHoldsTheFolderAndANul) {
    struct Case {
        QString folder;
        QByteArray bytes;
    };
    // The lengths are given because a plain C string would end before the NUL: /media/cdrom is 12
    // bytes and the NUL makes 13. The ä takes two bytes in UTF-8, which gives 18 + 1 = 19. A
    // closing slash is dropped, except for the root, which would be left empty.
    const Case cases[] = {
        {"/media/cdrom", QByteArray("/media/cdrom\0", 13)},
        {"/media/cdrom/", QByteArray("/media/cdrom\0", 13)},
        {"/", QByteArray("/\0", 2)},
        {QString::fromUtf8("/media/Kävri disc"), QByteArray("/media/K\xc3\xa4vri disc\0", 19)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(iniMarkerBytes(c.folder), c.bytes) << c.folder.toStdString();
}

TEST(SetupMarkers, BothFilesAreWrittenWholeAndEmptiedFirst) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("config/kavri");
    ASSERT_TRUE(writeIniMarker(folder, "/media/cdrom/").ok);
    QFile ini(folder + "/Kavri.ini");
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_EQ(ini.readAll(), QByteArray("/media/cdrom\0", 13));

    QFile dat(folder + "/Kavri.dat");
    ASSERT_TRUE(dat.open(QIODevice::WriteOnly));
    dat.write("left over");
    // Closing writes the buffered bytes out; left open, they could reach the file after
    // writeDatMarker had emptied it.
    dat.close();
    ASSERT_TRUE(writeDatMarker(folder).ok);
    EXPECT_EQ(QFileInfo(folder + "/Kavri.dat").size(), 0);
}

TEST(SetupMarkers, AFailureNamesTheFile) {
    QTemporaryDir dir;
    QFile blocker(dir.filePath("kavri"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    const MarkerResult result = writeIniMarker(dir.filePath("kavri"), "/media/cdrom");
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.error.contains("Kavri.ini")) << result.error.toStdString();
}

TEST(SetupPrograms, TheDiscsProgramsAreFoundByNameWithoutRegardToCase) {
    QTemporaryDir dir;
    auto make = [&](const QString& name, bool executable) {
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        // The script leaves a file named after itself in its working folder, so it shows both that
        // it ran and where.
        file.write("#!/bin/sh\ntouch \"$PWD/started-$(basename \"$0\")\"\n");
        file.close();
        if (executable)
            file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    };
    make("kavri", true);
    make("acrobat.exe", false);
    make("Bridgepost.EXE", true);

    // kavri has neither the capital nor the .exe, so the search must also accept the name without
    // its ending. The path returned is the one on the disc, not the one asked for.
    EXPECT_EQ(findProgram(dir.path(), "Kavri.exe"), dir.filePath("kavri"));
    EXPECT_EQ(findProgram(dir.path(), "Bridgepost.exe"), dir.filePath("Bridgepost.EXE"));
    EXPECT_FALSE(findProgram(dir.path(), "acrobat.exe")) << "not executable";
    EXPECT_FALSE(findProgram(dir.path(), "Missing.exe"));

    const StartOutcome missing = startProgram(dir.path(), "Missing.exe");
    EXPECT_FALSE(missing.started);
    EXPECT_TRUE(missing.message.contains("Missing.exe")) << missing.message.toStdString();
    EXPECT_TRUE(missing.message.contains(dir.path())) << missing.message.toStdString();
    const StartOutcome refused = startProgram(dir.path(), "acrobat.exe");
    EXPECT_FALSE(refused.started);
    EXPECT_TRUE(refused.message.contains("acrobat.exe"));

    // started means launched, not finished, so the script's file may appear later; the loop allows
    // it up to 500 x 20 ms = 10 seconds.
    ASSERT_TRUE(startProgram(dir.path(), "Kavri.exe").started);
    // It runs in the disc's folder; wait for it to show it did.
    for (int i = 0; i < 500 && !QFile::exists(dir.filePath("started-kavri")); ++i)
        QThread::msleep(20);
    EXPECT_TRUE(QFile::exists(dir.filePath("started-kavri")));
}

TEST(SetupPrograms, TheReadmeIsFoundWithoutRegardToCase) {
    QTemporaryDir dir;
    EXPECT_FALSE(findReadme(dir.path()));
    QFile file(dir.filePath("README.TXT"));
    file.open(QIODevice::WriteOnly);
    file.close();
    // The result keeps the letter case found on the disc.
    EXPECT_EQ(findReadme(dir.path()), dir.filePath("README.TXT"));
}
