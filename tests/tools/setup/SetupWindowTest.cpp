// Setup's windows offscreen: the background modes as pixels, the menu's
// layout and clicks, and the options dialog's markers and programs.

#include "platform/process/Process.h"
#include "platform/ui/ScriptedPrompter.h"
#include "tests/ScopedDesktop.h"
#include "tools/setup/SetupMarkers.h"
#include "tools/setup/ui/BackdropDialog.h"
#include "tools/setup/ui/HoverImage.h"
#include "tools/setup/ui/IconPushButton.h"
#include "tools/setup/ui/OptionDlg.h"
#include "tools/setup/ui/SetupMainDlg.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace setup;

namespace {

// QApplication keeps a reference to argc and goes on using argv while it lives, so both have
// static storage instead of being locals of SetUpTestSuite.
int argc = 1;
char name[] = "SetupWindowTest";
char* argv[] = {name, nullptr};

// Gives each test its own config and disc folders and a prompter whose callback turns what it
// reports into a test failure. A test that expects a message queues an answer first and then reads
// the message back from asked().
class SetupWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Qt allows one application object per process, so an existing one is reused. The one made
        // here is left alive until the process ends, because later tests need it too.
        if (!QApplication::instance())
            new QApplication(argc, argv);
    }
    void SetUp() override {
        ASSERT_TRUE(config.isValid());
        // Set before the test body builds a window, so that whatever looks up its folder through
        // this variable lands in the temporary one. The variable is not put back afterwards; the
        // next SetUp overwrites it.
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    }
    platform::ui::ScriptedPrompter prompter{
        [](const QString& m) { ADD_FAILURE() << m.toStdString(); }};
    // Declared after prompter, so it is built once prompter exists and destroyed before it.
    platform::ui::ScopedPrompter scoped{prompter};
    QTemporaryDir config;
    QTemporaryDir disc;
};

// Four quarters of distinct colours, so any misplacement shows.
QImage quarters(int side) {
    QImage image(side, side, QImage::Format_RGB32);
    QPainter p(&image);
    // A new QImage holds undefined pixels, so the four rectangles must cover it. The second half
    // takes side - h instead of h, which keeps an odd side covered: 5 splits into 2 and 3.
    const int h = side / 2;
    p.fillRect(0, 0, h, h, QColor(255, 0, 0));
    p.fillRect(h, 0, side - h, h, QColor(0, 255, 0));
    p.fillRect(0, h, h, side - h, QColor(0, 0, 255));
    p.fillRect(h, h, side - h, side - h, QColor(255, 255, 0));
    return image;
}

// Hands the event straight to the widget and returns once it has been handled, so the real pointer
// plays no part and the caller can check the effect at once.
void sendMouse(QWidget* widget, QEvent::Type type, QPoint at) {
    // Follows Qt's convention: button is the one that caused the event, so a move has none, while
    // held is the state after the event, so a release already has none.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Sends what a real pointer would, in its order: it arrives over the button, presses and releases,
// with all three events at the centre so that they fall inside the button.
void click(HoverImage* button) {
    const QPoint mid = button->rect().center();
    sendMouse(button, QEvent::MouseMove, mid);
    sendMouse(button, QEvent::MouseButtonPress, mid);
    sendMouse(button, QEvent::MouseButtonRelease, mid);
}

} // namespace

TEST_F(SetupWindow, BackgroundModesOnA440Window) {
    const QString picturePath = disc.filePath("picture.png");
    struct Case {
        const char* name;
        // side is the picture's edge in pixels, and mode is the number handed to SetBitmap: 0
        // tiles, 1 stretches and 2 centres.
        int side, mode;
        // window point -> picture point, or none for the plain background
        std::vector<std::pair<QPoint, std::optional<QPoint>>> points;
    };
    // Stretching 220 to 440 halves a window point, so (300, 100) shows picture point (150, 50).
    // Tiles of 100 repeat, so (160, 70) shows (60, 70). A centred picture of 200 starts at (440 -
    // 200) / 2 = 120, so (130, 130) shows (10, 10), and (5, 5) lies outside it.
    const Case cases[] = {
        {"stretch, pixel for pixel",
         440,
         1,
         {{{10, 10}, QPoint(10, 10)},
          {{300, 100}, QPoint(300, 100)},
          {{439, 439}, QPoint(439, 439)}}},
        {"stretch, doubled",
         220,
         1,
         {{{10, 10}, QPoint(5, 5)}, {{300, 100}, QPoint(150, 50)}, {{430, 430}, QPoint(215, 215)}}},
        {"tile",
         100,
         0,
         {{{10, 10}, QPoint(10, 10)}, {{160, 70}, QPoint(60, 70)}, {{430, 430}, QPoint(30, 30)}}},
        {"centre",
         200,
         2,
         {{{130, 130}, QPoint(10, 10)}, {{310, 310}, QPoint(190, 190)}, {{5, 5}, std::nullopt}}},
    };
    for (const Case& c : cases) {
        const QImage picture = quarters(c.side);
        // Each case overwrites the same file. PNG is lossless, so the colours can be compared
        // exactly.
        ASSERT_TRUE(picture.save(picturePath));
        BackdropDialog dialog;
        dialog.setFixedSize(440, 440);
        ASSERT_TRUE(dialog.SetBitmap(picturePath, c.mode)) << c.name;
        // grab() renders the dialog without showing it. Window points serve as pixel positions
        // here, which holds at a device pixel ratio of 1.
        const QImage shot = dialog.grab().toImage();
        for (const auto& [at, source] : c.points) {
            const QColor expected =
                source ? picture.pixelColor(*source) : dialog.palette().window().color();
            EXPECT_EQ(shot.pixelColor(at), expected) << c.name << " at " << at.x() << "," << at.y();
        }
    }
}

TEST_F(SetupWindow, AnUnreadablePictureLeavesThePlainBackground) {
    QFile bad(disc.filePath("bad.bmp"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // Begins with the letters of a bitmap's signature but has no usable header after them, so
    // loading has to fail on the content and not on a missing file.
    bad.write("BM this is no picture");
    bad.close();
    BackdropDialog dialog;
    dialog.setFixedSize(100, 100);
    EXPECT_FALSE(dialog.SetBitmap(bad.fileName(), 1));
    EXPECT_EQ(dialog.grab().toImage().pixelColor(50, 50), dialog.palette().window().color());
}

TEST_F(SetupWindow, TheMenuTakesItsPicturesSizeAndPlacesItsButtons) {
    SetupMainDlg menu(disc.path());
    EXPECT_EQ(menu.size(), QSize(440, 440));
    EXPECT_EQ(menu.windowTitle(), "Setup");
    // The background has to stay a palette image of one byte per pixel; converting it to true
    // colour on loading would fail here.
    EXPECT_EQ(menu.background().bitsPerPixel(), 8);
    // The three buttons share their left edge and size and stand 138 pixels apart: 60, 198, 336.
    // Their right edge is 266 + 165 = 431, which leaves 9 of the 440 pixels free.
    EXPECT_EQ(menu.pictureButton(SetupAction::Options)->geometry(), QRect(266, 60, 165, 45));
    EXPECT_EQ(menu.pictureButton(SetupAction::Readme)->geometry(), QRect(266, 198, 165, 45));
    EXPECT_EQ(menu.pictureButton(SetupAction::Exit)->geometry(), QRect(266, 336, 165, 45));
}

TEST_F(SetupWindow, HoverShowsTheHoverPictureAndExitEndsTheMenu) {
    SetupMainDlg menu(disc.path());
    // The checks after click() run without an event loop in between, so the action has to be
    // complete by the time the release event returns.
    menu.setClickPause(0);
    HoverImage* exitButton = menu.pictureButton(SetupAction::Exit);
    // Taken before the mouse move, as the picture to compare the hovered one with.
    const QImage normal = exitButton->pixmap().toImage();
    sendMouse(exitButton, QEvent::MouseMove, exitButton->rect().center());
    // Exit has index 2 in the hover group, the same number that actionChosen carries below.
    EXPECT_EQ(menu.hoverGroup().picture(2), HoverPicture::Hover);
    EXPECT_NE(exitButton->pixmap().toImage(), normal);

    QSignalSpy chosen(&menu, &SetupMainDlg::actionChosen);
    menu.show();
    click(exitButton);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toInt(), 2);
    EXPECT_FALSE(menu.isVisible());
}

TEST_F(SetupWindow, OptionsWriteTheFolderMarkerAndEndTheMenuHoweverLeft) {
    // The trailing slash is deliberate: the marker is expected to hold the folder without it.
    SetupMainDlg menu(disc.path() + "/");
    menu.setClickPause(0);
    menu.show();
    // The options dialog is modal: leave it with Escape once it shows.
    QTimer::singleShot(0, [] {
        // Runs inside the options dialog's own event loop. The timer has to be set before the
        // click, because the click does not return until the dialog is closed. A failed ASSERT
        // here leaves the lambda, not the test.
        QWidget* options = QApplication::activeModalWidget();
        ASSERT_NE(options, nullptr);
        EXPECT_EQ(options->windowTitle(), "Choose An Option");
        QTest::keyClick(options, Qt::Key_Escape);
    });
    click(menu.pictureButton(SetupAction::Options));
    EXPECT_FALSE(menu.isVisible());
    QFile ini(markerFolder() + "/Kavri.ini");
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    // The marker holds the folder in UTF-8 followed by one zero byte. The byte is appended as a
    // char, since appending it as a string literal would add nothing.
    QByteArray expected = disc.path().toUtf8();
    expected.append('\0');
    EXPECT_EQ(ini.readAll(), expected);
    // Opening the options and leaving them must not create the start marker; that belongs to
    // installing the suite.
    EXPECT_FALSE(QFile::exists(markerFolder() + "/Kavri.dat"));
}

TEST_F(SetupWindow, InstallingTheSuiteLeavesTheStartMarkerAndStartsIt) {
    QFile installer(disc.filePath("Kavri"));
    ASSERT_TRUE(installer.open(QIODevice::WriteOnly));
    // Touches a file in its working directory. The test looks for that file in the disc folder, so
    // it also proves that the program is started from there.
    installer.write("#!/bin/sh\ntouch \"$PWD/installer-ran\"\n");
    // Closed before it is run: the content must be on disk, and Linux refuses to execute a file
    // that is still open for writing.
    installer.close();
    installer.setPermissions(installer.permissions() | QFileDevice::ExeOwner);

    OptionDlg options(disc.path());
    QSignalSpy finished(&options, &QDialog::finished);
    options.show();
    options.button(OptionDlg::InstallSuite)->click();
    // wait() counts emissions from this point on, so the dialog has to finish from the event loop
    // after click() has returned, not within the click.
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_TRUE(QFile::exists(markerFolder() + "/Kavri.dat"));
    // The marker counts by its presence; it has no content.
    EXPECT_EQ(QFileInfo(markerFolder() + "/Kavri.dat").size(), 0);
    // The installer runs as a separate process that may outlast the dialog, so its trace is polled
    // for: at most 500 rounds of 20 ms, about 10 seconds, ending as soon as the file appears.
    for (int i = 0; i < 500 && !QFile::exists(disc.filePath("installer-ran")); ++i)
        QTest::qWait(20);
    EXPECT_TRUE(QFile::exists(disc.filePath("installer-ran")));
}

TEST_F(SetupWindow, AMissingProgramIsNamedAndTheDialogStaysOpen) {
    OptionDlg options(disc.path());
    options.show();
    // One answer for each of the two clicks below; asked() then lists the messages in click order.
    prompter.answer(platform::ui::Button::Ok).answer(platform::ui::Button::Ok);
    options.button(OptionDlg::InstallReader)->click();
    options.button(OptionDlg::InstallCompanion)->click();
    ASSERT_EQ(prompter.asked().size(), 2u);
    EXPECT_TRUE(prompter.asked()[0].text.contains("acrobat.exe"));
    EXPECT_TRUE(prompter.asked()[1].text.contains("Bridgepost.exe"));
    EXPECT_EQ(prompter.asked()[0].caption, "Error");
    // Checked ahead of the two hidden buttons, because a child of a hidden dialog reports itself
    // invisible too and their checks would then prove nothing.
    EXPECT_TRUE(options.isVisible());
    EXPECT_FALSE(options.button(OptionDlg::ConvertDatabase)->isVisible());
    EXPECT_FALSE(options.button(OptionDlg::UpdateHandheld)->isVisible());
}

TEST_F(SetupWindow, TheFlatButtonLightsUpUnderTheMouse) {
    OptionDlg options(disc.path());
    options.show();
    IconPushButton* button = options.button(OptionDlg::ExitMenu);
    EXPECT_FALSE(button->buttonState().mouseOver);
    sendMouse(button, QEvent::MouseMove, button->rect().center());
    EXPECT_TRUE(button->buttonState().mouseOver);
    // For a person to look at: the dialog with one button lit, in the test's output folder.
    options.grab().save(QDir::current().filePath("setup-options.png"));
    // The enter and move events are synthetic, so no real Leave will follow; it has to be sent by
    // hand.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_FALSE(button->buttonState().mouseOver);
}

// The readme that cannot be opened is named with what is missing, and what
// to install for it: the file itself, a program for text files on this
// desktop, the desktop's opener, or both.
TEST_F(SetupWindow, AReadmeThatCannotBeOpenedIsNamedWithWhatIsMissing) {
    SetupMainDlg menu(disc.path());
    prompter.answer(platform::ui::Button::Ok);
    menu.OpenReadme();
    ASSERT_EQ(prompter.asked().size(), 1u);
    EXPECT_EQ(prompter.asked()[0].caption, "Error");
    EXPECT_EQ(prompter.asked()[0].text,
              QStringLiteral("Cannot open readme.txt: the folder %1 holds no such file.")
                  .arg(disc.path()));

    // Written in capitals although the message above says readme.txt: the menu must find the file
    // in either spelling, and later messages name it as it is on disk.
    QFile readme(disc.filePath("README.TXT"));
    ASSERT_TRUE(readme.open(QIODevice::WriteOnly));
    readme.write("Read me.\n");
    readme.close();
    // The desktop's opener, alone on the PATH where there is one.
    QTemporaryDir bin;
    // Copies the old PATH now and puts it back on any way out of the test, a failed ASSERT
    // included. Being declared after bin, it runs before that folder is removed.
    const auto restorePath = qScopeGuard([path = qgetenv("PATH")] { qputenv("PATH", path); });
    qputenv("PATH", bin.path().toLocal8Bit());
    const QString noTextProgram =
        QStringLiteral("no program that shows files of its type (plain text document, "
                       "text/plain) is installed on this desktop");
    const QString textViewer = QStringLiteral("a text viewer (a text editor will do)");
    const QString xdgUtils = QStringLiteral("xdg-utils (the desktop's opener, xdg-open)");
    const struct {
        const char* name;
        // textProgram decides whether the desktop lists a program for text/plain, and opener
        // whether an xdg-open can be found on the PATH. why and install are the two parts of the
        // message expected for that combination.
        bool textProgram;
        bool opener;
        QString why;
        QString install;
    } cases[] = {
        {"no program for text files", false, true, noTextProgram, textViewer},
        {"no opener", true, false,
         QStringLiteral("the desktop has no opener to hand it to its program: xdg-open is not "
                        "installed"),
         xdgUtils},
        {"neither", false, false,
         noTextProgram + QStringLiteral(", nor the opener xdg-open that hands files to one"),
         xdgUtils + QStringLiteral(" and ") + textViewer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const kavritest::ScopedDesktop desktop(
            c.textProgram ? std::vector<std::pair<const char*, QString>>{{
                                "system/applications/vim.desktop",
                                kavritest::ScopedDesktop::entry("text/plain"),
                            }}
                          : std::vector<std::pair<const char*, QString>>{});
        QFile opener(bin.filePath("xdg-open"));
        if (c.opener) {
            ASSERT_TRUE(opener.open(QIODevice::WriteOnly | QIODevice::Truncate));
            opener.write("#!/bin/sh\nexit 0\n");
            opener.close();
            opener.setPermissions(opener.permissions() | QFileDevice::ExeOwner);
        } else {
            // Clears away the opener that the first case left in the shared folder. In the last
            // case it is already gone, and the failed removal does no harm.
            opener.remove();
        }
        // asked() keeps growing over the test and already holds the message about the missing
        // file, so each case checks for exactly one more.
        const std::size_t before = prompter.asked().size();
        prompter.answer(platform::ui::Button::Ok);
        menu.OpenReadme();
        ASSERT_EQ(prompter.asked().size(), before + 1);
        EXPECT_EQ(prompter.asked().back().text,
                  QStringLiteral("Cannot open %1: %2.\n\nInstall %3, then choose Readme again.")
                      .arg(QDir::toNativeSeparators(readme.fileName()), c.why, c.install));
    }
}

// The desktop names a program for text files, but the opener cannot start it
// (it wants a terminal this desktop lacks) and says so in its own words as
// it ends: the user hears that a text viewer is missing, for which file, and
// what to do, not only what the opener said.
TEST_F(SetupWindow, AReadmeWithoutATextViewerThatRunsSaysSo) {
    QFile readme(disc.filePath("readme.txt"));
    ASSERT_TRUE(readme.open(QIODevice::WriteOnly));
    readme.write("Read me.\n");
    readme.close();
    const kavritest::ScopedDesktop desktop(
        {{"system/applications/vim.desktop",
          kavritest::ScopedDesktop::entry("text/plain", "Terminal=true\n")}});
    QTemporaryDir bin;
    const auto restorePath = qScopeGuard([path = qgetenv("PATH")] { qputenv("PATH", path); });
    qputenv("PATH", bin.path().toLocal8Bit());
    // Both exit statuses must lead to the same message.
    for (const int status : {3, 4}) {
        SCOPED_TRACE(status);
        QFile opener(bin.filePath("xdg-open"));
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly | QIODevice::Truncate));
        opener.write(
            QStringLiteral("#!/bin/sh\n"
                           "echo \"/usr/bin/xdg-open: 882: x-terminal-emulator: not found\" >&2\n"
                           "exit %1\n")
                .arg(status)
                .toUtf8());
        opener.close();
        opener.setPermissions(opener.permissions() | QFileDevice::ExeOwner);

        SetupMainDlg menu(disc.path());
        const std::size_t before = prompter.asked().size();
        prompter.answer(platform::ui::Button::Ok);
        menu.OpenReadme();
        const QDeadlineTimer deadline(60000);
        // OpenReadme can return while the opener still runs, and the message comes through the
        // event loop. The loop waits for both the opener's end and the message, so no process is
        // carried into the next round; the deadline of 60 seconds keeps a failure from hanging the
        // test.
        while ((platform::process::openersRunning() || prompter.asked().size() == before) &&
               !deadline.hasExpired())
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_EQ(prompter.asked().size(), before + 1);
        const QString text = prompter.asked()[before].text;
        EXPECT_EQ(prompter.asked()[before].caption, "Error");
        EXPECT_TRUE(text.startsWith(
            QStringLiteral("Cannot open %1: no text viewer could be started to show it.")
                .arg(QDir::toNativeSeparators(readme.fileName()))))
            << text.toStdString();
        // The opener's own error output has to be passed on, between the plain explanation at the
        // start and the advice at the end.
        EXPECT_TRUE(text.contains(QStringLiteral("x-terminal-emulator: not found")))
            << text.toStdString();
        EXPECT_TRUE(text.endsWith(
            QStringLiteral("Install a text viewer (a text editor will do), then choose Readme "
                           "again.")))
            << text.toStdString();
    }
}
