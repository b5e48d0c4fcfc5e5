// The two exports as the Memo and Sketch programs call them: the dialog runs
// modally in the current folder and its values come back through the
// caller's variables.

#include "libraries/inkpane/Inkpane.h"
#include "libraries/inkpane/NoteDlg.h"
#include "platform/ui/ScriptedPrompter.h"
#include "sync/records/picture/PictureFiles.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using platform::ui::Button;
using platform::ui::ScriptedPrompter;

namespace {

// Runs `act` on the modal dialog once it is shown.
void whenShown(std::function<void(QDialog*)> act) {
    // The exports block until their dialog closes, so this must be called before them: the zero
    // timer fires later, inside the dialog's own event loop. The function is captured by copy
    // because the parameter is gone by then.
    QTimer::singleShot(0, [act] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        act(dialog);
    });
}

// Gives each test an empty temporary folder as the current one, since the exports read and write
// pictures there. The exports take no prompter argument, so the scripted one is installed around
// them for the life of the fixture.
class Exports : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // Has to be read before the folder is changed, or TearDown would have nothing to return
        // to.
        m_previous = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
    }
    // Runs before the members are destroyed, so the process has left the temporary folder when
    // QTemporaryDir removes it.
    void TearDown() override { QDir::setCurrent(m_previous); }

    ScriptedPrompter prompter{[](const QString& m) { ADD_FAILURE() << m.toStdString(); }};
    // Declared after the prompter it refers to, so it is destroyed first.
    platform::ui::ScopedPrompter installed{prompter};

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

TEST_F(Exports, SketchSavedAsANewBitmapInTheCurrentFolder) {
    // The text given with this answer comes back below as the title.
    prompter.expect(QStringLiteral("dialog-4039"), {Button::Ok, -1, "Harbour"});
    whenShown([](QDialog* dialog) { dialog->accept(); });
    // The variables start with values other than the expected ones, so the checks pass only if the
    // export writes them: note goes from 1 to 0, exists from 0 to 1, and the note text is emptied.
    int note = 1, exists = 0;
    QString noteText = QStringLiteral("dropped"), name, title;
    EXPECT_EQ(ShowSketchDlg(0, &note, &noteText, &exists, 1, &name, &title), 1);
    EXPECT_EQ(exists, 1);
    EXPECT_EQ(note, 0);
    EXPECT_TRUE(noteText.isEmpty());
    EXPECT_EQ(name, QStringLiteral("Bitmap1.bmp"));
    EXPECT_EQ(title, QStringLiteral("Harbour"));
    // Nothing was drawn before accepting, so the saved file must load as a blank sketch.
    EXPECT_EQ(picture::LoadPictureFile(QStringLiteral("Bitmap1.bmp")),
              picture::Picture::blankSketch());
}

TEST_F(Exports, SketchCancelledLeavesTheTitle) {
    whenShown([](QDialog* dialog) { dialog->reject(); });
    // The caller claims that the file exists, but the folder is empty; exists must come back as 0.
    int note = 0, exists = 1;
    QString noteText, name = QStringLiteral("missing.skt"), title = QStringLiteral("Kept");
    prompter.answer(Button::Ok); // the load error
    EXPECT_EQ(ShowSketchDlg(0, &note, &noteText, &exists, 1, &name, &title), 0);
    EXPECT_EQ(exists, 0);
    EXPECT_EQ(name, QStringLiteral("missing.skt"));
    EXPECT_EQ(title, QStringLiteral("Kept"));
    // Cancelling must not leave a file behind.
    EXPECT_TRUE(QDir::current().entryList(QDir::Files).isEmpty());
}

TEST_F(Exports, NoteSavedWithTheEditedText) {
    prompter.answer(Button::Yes);
    whenShown([](QDialog* dialog) {
        auto* note = qobject_cast<inkpane::NoteDlg*>(dialog);
        ASSERT_NE(note, nullptr);
        EXPECT_EQ(note->editor()->toPlainText(), QStringLiteral("first"));
        // Edits the text while the dialog is open, so the result can only come from the editor and
        // not from the text passed in.
        note->editor()->setPlainText(QStringLiteral("second"));
        dialog->accept();
    });
    int note = 1;
    QString text = QStringLiteral("first");
    EXPECT_EQ(ShowNoteDlg(&note, &text), 1);
    EXPECT_EQ(note, 1);
    EXPECT_EQ(text, QStringLiteral("second"));
}

// Each dialog opens over the window that calls it (the application's active
// window, a viewer's main window or its memo dialog): the dialog placer then
// puts it over that window, not in the middle of the screen.
TEST_F(Exports, BothDialogsOpenOverTheWindowThatCalls) {
    QWidget window;
    window.setWindowTitle(QStringLiteral("Kavri Desktop - Sketch"));
    window.show();
    const struct {
        const char* name;
        // Wraps the two exports, which take different arguments, in one callable type so that one
        // loop covers both.
        std::function<void()> open;
    } exports[] = {
        {"ShowSketchDlg",
         [] {
             int note = 0, exists = 0;
             QString noteText, name, title;
             ShowSketchDlg(0, &note, &noteText, &exists, 1, &name, &title);
         }},
        {"ShowNoteDlg",
         [] {
             int note = 0;
             QString text;
             ShowNoteDlg(&note, &text);
         }},
    };
    for (const auto& e : exports) {
        SCOPED_TRACE(e.name);
        window.activateWindow();
        // A window may become active only after some events have been handled. The loop gives it
        // up to 100 rounds of at most 10 ms, about one second.
        for (int i = 0; i < 100 && QApplication::activeWindow() != &window; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_EQ(QApplication::activeWindow(), &window);
        QWidget* parent = nullptr;
        // The reference to parent stays valid because open returns only after the dialog has
        // closed.
        whenShown([&parent](QDialog* dialog) {
            parent = dialog->parentWidget();
            // Ends the modal loop directly, without going through accept or reject.
            dialog->done(QDialog::Rejected);
        });
        e.open();
        EXPECT_EQ(parent, &window);
    }
}

} // namespace

// The platform variable must be set before QApplication is built, as that is when Qt picks its
// platform plugin. A value already set by the caller is kept; otherwise the tests run without a
// display.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
