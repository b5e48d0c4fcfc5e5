/*
 * Drives the real dialog through its widgets, found by object name, with a fake sound device and
 * codec behind it, and checks the returned result, the sample file and the labels. Since
 * runSoundpane blocks until the dialog closes, the clicks are queued beforehand and run inside the
 * dialog's own event loop. A last test checks how the entry function is exported and what it
 * returns without variables to fill.
 */
#include "SoundpaneFakes.h"
#include "libraries/soundpane/Soundpane.h"
#include "libraries/soundpane/VoiceEngine.h"
#include "platform/ui/ScriptedPrompter.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <dlfcn.h>
#include <functional>
#include <gtest/gtest.h>

using namespace soundpane;
using namespace soundpane::testing;

namespace {

// Runs the steps on the dialog once it is up, while runSoundpane waits in it.
int runAndDo(const SoundpaneRequest& request, const Folders& folders, FakeMediaDevice& media,
             QString* sample, QString* title, std::function<void(QDialog*)> steps) {
    // Queued before runSoundpane is called, but delivered once an event loop runs, which here is
    // the one of the modal dialog. Called directly, the steps would find no dialog.
    QTimer::singleShot(0, [steps] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "no dialog came up";
            return;
        }
        steps(dialog);
        // A dialog left open would keep runSoundpane waiting forever; rejecting it turns a hang
        // into a plain test failure.
        if (dialog->isVisible()) {
            ADD_FAILURE() << "the dialog is still open";
            dialog->reject();
        }
    });
    FakeCodec codec;
    // No answers are scripted for the dialog tests, so a message passed to this handler counts as
    // a failure.
    platform::ui::ScriptedPrompter prompter(
        [](const QString& m) { ADD_FAILURE() << m.toStdString(); });
    return runSoundpane(request, folders.work.path(), media, codec, prompter, sample, title);
}

template <typename T> T* child(QDialog* dialog, const char* name) {
    T* widget = dialog->findChild<T*>(QString::fromLatin1(name));
    if (!widget)
        ADD_FAILURE() << "no " << name;
    return widget;
}

TEST(VoiceEngineDlg, RecordStopSaveWritesTheSample) {
    Folders folders;
    FakeMediaDevice media;
    QString sample = QStringLiteral("0000002a.alp");
    QString title;
    const int result = runAndDo(
        SoundpaneRequest{1, folders.program.path(), sample, QString(), false}, folders, media,
        &sample, &title, [&](QDialog* dialog) {
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Voice Engine"));
            EXPECT_EQ(child<QLabel>(dialog, "title")->text(), QStringLiteral("Untitled"));
            EXPECT_FALSE(child<QLabel>(dialog, "deviceNotice")->isVisibleTo(dialog));
            child<QToolButton>(dialog, "record")->click();
            // Save stays disabled while the recording runs; stop has to come first.
            EXPECT_FALSE(child<QPushButton>(dialog, "save")->isEnabled());
            media.advance(1200);
            child<QToolButton>(dialog, "stop")->click();
            // The label cuts to whole seconds: 1200 ms reads as one second, while the file check
            // below still sees all 1200.
            EXPECT_EQ(child<QLabel>(dialog, "remaining")->text(), QStringLiteral("00:00:01"));
            child<QPushButton>(dialog, "save")->click();
        });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(sample, QStringLiteral("0000002a.alp"));
    EXPECT_EQ(folders.sampleMs("0000002a.alp"), 1200);
    EXPECT_FALSE(folders.exists("KavriX.wav"));
}

TEST(VoiceEngineDlg, WithoutSoundDevicesItSaysSoAndCancelKeepsTheSample) {
    Folders folders;
    const QByteArray old = folders.putSample("0000002a.alp", 800);
    FakeMediaDevice media;
    media.input = media.output = false;
    QString sample = QStringLiteral("0000002a.alp");
    QString title = QStringLiteral("Groceries");
    const int result = runAndDo(
        SoundpaneRequest{2, folders.program.path(), sample, title, false}, folders, media, &sample,
        &title, [&](QDialog* dialog) {
            QApplication::processEvents(); // the existing sample is decoded once shown
            EXPECT_EQ(child<QLabel>(dialog, "title")->text(), QStringLiteral("Groceries"));
            // The 800 ms sample reads as zero seconds because the fraction is cut, not because
            // nothing was decoded.
            EXPECT_EQ(child<QLabel>(dialog, "remaining")->text(), QStringLiteral("00:00:00"));
            EXPECT_TRUE(child<QLabel>(dialog, "deviceNotice")->isVisibleTo(dialog));
            EXPECT_FALSE(child<QToolButton>(dialog, "record")->isEnabled());
            EXPECT_FALSE(child<QToolButton>(dialog, "play")->isEnabled());
            // Export needs the decoded wave but no sound device, so it stays available when play
            // and record are not.
            EXPECT_TRUE(child<QPushButton>(dialog, "export")->isEnabled());
            dialog->reject();
        });
    EXPECT_EQ(result, 2);
    EXPECT_EQ(readAll(folders.file("0000002a.alp")), old);
}

// A caller that looks the entry up in the library by its plain name finds
// it, and it is the C++ entry's: without variables to fill, no dialog and 0.
TEST(SoundpaneExport, TheEntryIsFoundByItsPlainName) {
    using Entry = int (*)(int, QString, QString*, QString*, int);
    // dlsym looks for the exact symbol name among those the process exports; a C++ mangled name
    // would not match.
    const auto entry = reinterpret_cast<Entry>(dlsym(RTLD_DEFAULT, "ShowSoundpane"));
    ASSERT_NE(entry, nullptr) << "not exported with C linkage";
    // Equal addresses show that the name leads to this very function and not to another symbol of
    // the same name.
    EXPECT_EQ(entry, &::ShowSoundpane);
    QString title;
    EXPECT_EQ(entry(1, QString(), nullptr, &title, 0), 0);
    EXPECT_EQ(soundpane::ShowSoundpane(1, QString(), nullptr, &title, 0), 0);
}

} // namespace

int main(int argc, char** argv) {
    // Has to happen before QApplication is constructed, since that is when Qt picks its platform
    // plugin. A value already set in the environment wins, so the tests can also be run on a real
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
