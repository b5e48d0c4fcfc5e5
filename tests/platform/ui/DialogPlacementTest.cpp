// Dialogs open where Qt puts them (over their window, else in the middle of
// the screen) and whole on their screen, title bar included, however large.

#include "platform/ui/DialogPlacement.h"

#include "tests/X11Desktop.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

using platform::ui::placedOnScreen;

namespace {

TEST(DialogPlacementTest, AFrameIsMovedAndCutToTheFreeArea) {
    const QRect screen(0, 0, 800, 600);
    const struct {
        const char* name;
        QRect frame;
        QRect placed;
    } cases[] = {
        {"inside stays", {100, 100, 300, 200}, {100, 100, 300, 200}},
        {"title bar above the screen", {100, -20, 300, 200}, {100, 0, 300, 200}},
        {"past the right and bottom", {700, 500, 300, 200}, {500, 400, 300, 200}},
        {"left of the screen", {-50, 100, 300, 200}, {0, 100, 300, 200}},
        {"taller than the screen", {100, -40, 300, 700}, {100, 0, 300, 600}},
        {"wider and taller", {-10, -10, 900, 700}, {0, 0, 800, 600}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(placedOnScreen(c.frame, screen), c.placed);
    }
    // A free area that does not start at the corner (a panel above).
    EXPECT_EQ(placedOnScreen({10, 0, 300, 200}, {0, 30, 800, 570}), QRect(10, 30, 300, 200));
}

// Any dialog the program shows is placed by the watch every program with
// windows has from its start, without asking for it.
TEST(DialogPlacementTest, ADialogShownAboveTheScreenOpensWholeOnIt) {
    QDialog dialog;
    dialog.resize(400, 560);
    dialog.move(50, -120);
    dialog.show();
    QCoreApplication::processEvents();
    const QRect free = dialog.screen()->availableGeometry();
    EXPECT_TRUE(free.contains(dialog.frameGeometry()))
        << dialog.frameGeometry().top() << " " << dialog.frameGeometry().bottom();
    EXPECT_EQ(dialog.height(), 560) << "it fits: nothing is cut";
}

// A dialog the screen made narrower (and so moved) is placed afresh at its
// next opening: over its window where that window is then.
TEST(DialogPlacementTest, ADialogOpenedAgainOpensOverItsWindowWhereItIsNow) {
    // Offscreen, frames are known before a window shows: Qt centres a dialog
    // to the pixel, give or take rounding.
    const int slack = 10;
    QWidget window;
    const QRect free = window.screen()->availableGeometry();
    window.setGeometry(free.left() + 100, free.top() + 60, 400, 200);
    window.show();
    QDialog dialog(&window);
    dialog.resize(free.width() + 100, 150);
    dialog.show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(free.contains(dialog.frameGeometry()));
    EXPECT_LE(std::abs(dialog.frameGeometry().center().y() - window.frameGeometry().center().y()),
              slack);

    dialog.hide();
    window.move(window.x(), free.bottom() - 300);
    dialog.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(free.contains(dialog.frameGeometry()));
    EXPECT_LE(std::abs(dialog.frameGeometry().center().y() - window.frameGeometry().center().y()),
              slack)
        << "the dialog at " << dialog.frameGeometry().y() << ", its window at " << window.y();
}

// The dialogs a user meets, opened by a program of their own on a screen of
// each size, without a window manager and with one: each opens over the
// window it belongs to, in the middle of the screen without one, and whole.
struct Desktop {
    const char* name;
    QSize screen;
    enum { Offscreen, X11, X11WithWindowManager } kind;
};

void PrintTo(const Desktop& desktop, std::ostream* out) {
    *out << desktop.name;
}

enum class Opens {
    OverItsWindow,
    // Over its window, which it is larger than: centred on it as far as the
    // free area lets it be.
    CentredOnItsWindow,
    InTheMiddle,
    Whole,
};

struct ProbeCase {
    const char* name;
    Opens opens;
};

const ProbeCase kProbeCases[] = {
    {"message-box-over-its-window", Opens::OverItsWindow},
    // Wider than its window on every screen.
    {"long-message-box-over-its-window", Opens::CentredOnItsWindow},
    {"dialog-over-its-window", Opens::OverItsWindow},
    {"sketch-dialog-over-its-window", Opens::CentredOnItsWindow},
    {"dialog-without-a-window", Opens::InTheMiddle},
    // Pivane's settings from its own menu: as tall as the screen allows.
    {"dialog-settling-as-it-shows", Opens::InTheMiddle},
    {"dialog-larger-than-the-free-area", Opens::Whole},
};

// Qt centres a dialog by a frame it guesses (up to 10 pixels to the left of
// where it would be and 40 above) before the window manager adds the real
// title bar.
constexpr int kCentringSlack = 64;

QRect rectAt(const QStringList& words, int first) {
    return QRect(words.value(first).toInt(), words.value(first + 1).toInt(),
                 words.value(first + 2).toInt(), words.value(first + 3).toInt());
}

void expectCentredOn(const QRect& frame, const QRect& on) {
    const QPoint off = frame.center() - on.center();
    EXPECT_LE(std::abs(off.x()), kCentringSlack) << "its middle is " << off.x() << " px aside";
    EXPECT_LE(std::abs(off.y()), kCentringSlack) << "its middle is " << off.y() << " px off";
}

class DialogsOnADesktop : public ::testing::TestWithParam<Desktop> {};

TEST_P(DialogsOnADesktop, OpenOverTheirWindowOrInTheMiddleAndWhole) {
    const Desktop& desktop = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess probe;
    QStringList arguments;
    kavritest::X11Desktop x11;
    if (desktop.kind == Desktop::Offscreen) {
        QFile config(dir.filePath(QStringLiteral("screen.json")));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(
            QStringLiteral(R"({"screens": [{"name": "probe", "width": %1, "height": %2}]})")
                .arg(desktop.screen.width())
                .arg(desktop.screen.height())
                .toUtf8());
        config.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"),
                   QStringLiteral("offscreen:configfile=") + config.fileName());
        probe.setProcessEnvironment(env);
    } else {
        const bool managed = desktop.kind == Desktop::X11WithWindowManager;
        const QString problem = x11.start(desktop.screen, managed);
        if (!problem.isEmpty())
            GTEST_SKIP() << "no X server could start (" << problem.toStdString() << ")";
        probe.setProcessEnvironment(x11.environment());
        if (managed)
            arguments << QStringLiteral("--framed");
    }
    probe.start(QStringLiteral(KAVRI_DIALOG_PROBE), arguments);
    ASSERT_TRUE(probe.waitForFinished(240000));
    const QString said = QString::fromLocal8Bit(probe.readAllStandardOutput());
    ASSERT_EQ(probe.exitCode(), 0)
        << said.toStdString() << probe.readAllStandardError().toStdString();

    QRect free;
    QMap<QString, QStringList> opened;
    QMap<QString, QStringList> texts;
    for (const QString& line : said.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList words = line.split(QLatin1Char(' '));
        if (words.value(0) == QLatin1String("FREE"))
            free = rectAt(words, 1);
        else if (words.value(0) == QLatin1String("CASE"))
            opened.insert(words.value(1), words.mid(2));
        else if (words.value(0) == QLatin1String("TEXT"))
            texts.insert(words.value(1), words.mid(2));
    }
    ASSERT_EQ(free.size(), desktop.screen) << said.toStdString();
    for (const ProbeCase& c : kProbeCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(opened.contains(QLatin1String(c.name))) << said.toStdString();
        const QStringList words = opened.value(QLatin1String(c.name));
        const QRect dialog = rectAt(words, 0);
        const QRect window = words.value(4) == QLatin1String("OVER") ? rectAt(words, 5) : QRect();
        EXPECT_TRUE(free.contains(dialog)) << words.join(QLatin1Char(' ')).toStdString();
        switch (c.opens) {
        case Opens::OverItsWindow:
            EXPECT_TRUE(window.contains(dialog)) << words.join(QLatin1Char(' ')).toStdString();
            expectCentredOn(dialog, window);
            break;
        case Opens::CentredOnItsWindow: {
            QRect centred(QPoint(), dialog.size());
            centred.moveCenter(window.center());
            expectCentredOn(dialog, placedOnScreen(centred, free));
            break;
        }
        case Opens::InTheMiddle:
            expectCentredOn(dialog, free);
            break;
        case Opens::Whole:
            break;
        }
        // A prompt's text lies whole inside the box, as tall as it needs at
        // its width: no line cut at the side, none lost below.
        if (texts.contains(QLatin1String(c.name))) {
            const QStringList text = texts.value(QLatin1String(c.name));
            const QRect inside(QPoint(), QSize(text.value(0).toInt(), text.value(1).toInt()));
            const QRect label = rectAt(text, 2);
            EXPECT_TRUE(inside.contains(label)) << text.join(QLatin1Char(' ')).toStdString();
            EXPECT_LE(text.value(6).toInt(), label.height())
                << text.join(QLatin1Char(' ')).toStdString();
        }
    }
    ASSERT_TRUE(texts.contains(QStringLiteral("long-message-box-over-its-window")))
        << said.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, DialogsOnADesktop,
    ::testing::Values(Desktop{"Offscreen1280x800", {1280, 800}, Desktop::Offscreen},
                      Desktop{"Offscreen800x600", {800, 600}, Desktop::Offscreen},
                      Desktop{"X11_1280x800", {1280, 800}, Desktop::X11},
                      Desktop{"X11_800x600", {800, 600}, Desktop::X11},
                      Desktop{"Openbox1280x800", {1280, 800}, Desktop::X11WithWindowManager},
                      Desktop{"Openbox800x600", {800, 600}, Desktop::X11WithWindowManager}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
