// The sketch and note dialogs' rules without a window: what is loaded, how
// a picture is named and written, and what goes back to the caller.

#include "libraries/inkpane/SketchDlgController.h"

#include "SketchTestSupport.h"
#include "libraries/inkpane/NoteDlgController.h"
#include "platform/files/Files.h"
#include "platform/ui/ScriptedPrompter.h"
#include "sync/records/picture/Bmp.h"
#include "sync/records/picture/PictureFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cerrno>
#include <gtest/gtest.h>

using namespace inkpane;
using Outcome = SketchDlgController::Outcome;
using picture::Picture;
using platform::ui::Button;
using platform::ui::ScriptedPrompter;

namespace {

// The result tells whether the write worked, so tests assert on it: a setup file that never
// reached the folder would make the later checks meaningless.
bool writeRaw(const QString& path, const QByteArray& bytes) {
    return platform::files::writeFile(path, bytes);
}

// A file that is missing or cannot be read gives the same empty array as an empty file.
// Comparisons with known contents still catch a lost file, because the expected bytes are not
// empty.
QByteArray readRaw(const QString& path) {
    return platform::files::readFile(path).value_or(QByteArray());
}

// Gives each test its own temporary folder and prompter. The controller gets both from outside, so
// a test can prepare files first, script the answers, and then look at what was asked and written.
class SketchDialog : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so no test goes on with an empty
        // folder path.
        ASSERT_TRUE(m_dir.isValid());
        folder = m_dir.path();
    }
    QString path(const QString& name) const { return folder + QLatin1Char('/') + name; }
    // Plain files only, sorted by name. Subfolders are left out, so the list can be compared
    // exactly even where a test makes a folder.
    QStringList files() const { return QDir(folder).entryList(QDir::Files, QDir::Name); }

    QString folder;
    // Whatever the prompter complains about becomes a failure of the running test. Answers must
    // therefore be queued before the call that asks, in the order the questions come.
    ScriptedPrompter prompter{[](const QString& m) { ADD_FAILURE() << m.toStdString(); }};

private:
    // Removes the folder and its contents when the fixture is destroyed, so numbering such as
    // Bitmap1.bmp starts afresh in the next test.
    QTemporaryDir m_dir;
};

// Leaves every field but askTitle at its default. No file name is given, so the controller has to
// choose one itself.
SketchArgs newSketch(bool askTitle) {
    SketchArgs args;
    args.askTitle = askTitle;
    return args;
}

// Names count as taken whatever their case: Bitmap1.bmp and BITMAP2.BMP are both there, so the new
// picture becomes Bitmap3.bmp. No answer is queued, since without a title to ask for, saving has
// no question.
TEST_F(SketchDialog, NewPictureTakesTheNextFreeBitmapNumber) {
    ASSERT_TRUE(writeRaw(path("Bitmap1.bmp"), "x"));
    ASSERT_TRUE(writeRaw(path("BITMAP2.BMP"), "x")); // another program's spelling
    SketchDlgController dialog(newSketch(false), folder, prompter);
    dialog.open();
    dialog.model().press({0, 0});
    dialog.model().drag({3, 0});
    dialog.model().release({3, 0}, true);

    ASSERT_EQ(dialog.save(), Outcome::Saved);
    // A second set of arguments, separate from the one the controller was built with, shows that
    // finish() fills in whatever it is handed. The title set here has to be overwritten.
    SketchArgs caller = newSketch(false);
    caller.title = QStringLiteral("kept?");
    EXPECT_EQ(dialog.finish(caller), 1);
    EXPECT_TRUE(caller.fileExists);
    EXPECT_EQ(caller.fileName, QStringLiteral("Bitmap3.bmp"));
    EXPECT_EQ(caller.title, QString()); // no title asked: empty
    EXPECT_EQ(readRaw(path("Bitmap3.bmp")).size(), 56294);
    // Reading the file back and comparing it with the model covers encoding and decoding together,
    // where the size alone would not show wrong pixels.
    EXPECT_EQ(picture::LoadPictureFile(path("Bitmap3.bmp")), dialog.model().picture());
    EXPECT_EQ(readRaw(path("Bitmap1.bmp")), QByteArray("x"));
}

// The title passes through three places: the caller's old one is offered as the initial text, the
// answer is cut by the time it comes back, and finish() stores it in the same arguments.
TEST_F(SketchDialog, TitleIsAskedOnSaveAndCutTo14Characters) {
    SketchArgs args = newSketch(true);
    args.title = QStringLiteral("Old title");
    prompter.expect(QStringLiteral("dialog-4039"), {Button::Ok, -1, "A title far too long"});
    SketchDlgController dialog(args, folder, prompter);
    dialog.open();
    ASSERT_EQ(dialog.save(), Outcome::Saved);
    EXPECT_EQ(prompter.asked().front().initialText, QStringLiteral("Old title"));
    EXPECT_EQ(prompter.asked().front().text, QStringLiteral("Enter title of the sketch."));
    EXPECT_EQ(prompter.asked().front().maxLength, 14) << "the field takes 14 as typed";
    EXPECT_EQ(dialog.finish(args), 1);
    // The answer has 20 characters. The first 14, counting spaces, end after the "to" of "too".
    EXPECT_EQ(args.title, QStringLiteral("A title far to"));
    EXPECT_EQ(args.fileName, QStringLiteral("Bitmap1.bmp"));
}

// Two cancels are queued because save() and rename() each ask for the title. The question comes
// before the write, so backing out leaves no file behind.
TEST_F(SketchDialog, CancellingTheTitleKeepsTheDialogOpenAndWritesNothing) {
    prompter.expect(QStringLiteral("dialog-4039"), Button::Cancel);
    prompter.expect(QStringLiteral("dialog-4039"), Button::Cancel);
    SketchDlgController dialog(newSketch(true), folder, prompter);
    dialog.open();
    EXPECT_EQ(dialog.save(), Outcome::Stay);
    EXPECT_EQ(dialog.rename(), Outcome::Stay);
    EXPECT_TRUE(files().isEmpty());
}

// The file on disk and the name in the arguments differ only in case. The picture must be found,
// written back over the same file, and reported to the caller in the caller's own spelling.
TEST_F(SketchDialog, ExistingPictureIsLoadedAndWrittenBackUnderItsName) {
    Picture stored = Picture::blankSketch();
    // One black pixel tells the stored picture from a blank sketch, which is what the model would
    // hold if loading had failed.
    stored.setPixel(10, 10, picture::kBlack);
    ASSERT_TRUE(writeRaw(path("000003e8.skt"), picture::EncodeBmp(stored, picture::BmpForm::Bare)));
    SketchArgs args;
    args.fileExists = true;
    args.askTitle = true;
    args.fileName = QStringLiteral("000003E8.skt"); // found in any spelling
    args.title = QStringLiteral("Sketch");
    SketchDlgController dialog(args, folder, prompter);
    dialog.open();
    EXPECT_EQ(dialog.model().picture(), stored);

    // The stroke is not released before the save, so rename() has to write the picture as it
    // stands in the middle of a stroke.
    dialog.model().press({20, 20});
    dialog.model().drag({30, 20});
    prompter.expect(QStringLiteral("dialog-4039"), {Button::Ok, -1, "Renamed"});
    ASSERT_EQ(dialog.rename(), Outcome::Saved);
    EXPECT_EQ(dialog.finish(args), 1);
    EXPECT_EQ(args.fileName, QStringLiteral("000003E8.skt"));
    EXPECT_EQ(args.title, QStringLiteral("Renamed"));
    // Exactly one file, still in its old spelling. On a file system that tells case apart, writing
    // under the caller's spelling would have left a second file here.
    EXPECT_EQ(files(), QStringList{QStringLiteral("000003e8.skt")});
    EXPECT_EQ(picture::LoadPictureFile(path("000003e8.skt")), dialog.model().picture());
}

// After a cancel, finish() returns 0 and clears the note flag and note text, but leaves the file
// name and title as the caller passed them. Callers must not expect their note arguments to
// survive.
TEST_F(SketchDialog, CancelHandsBackNothing) {
    SketchArgs args;
    args.noteEnabled = true;
    args.note = true;
    args.noteText = QStringLiteral("note");
    args.fileName = QStringLiteral("given.skt");
    args.title = QStringLiteral("title");
    SketchDlgController dialog(args, folder, prompter);
    dialog.open();
    EXPECT_EQ(dialog.cancel(), Outcome::Cancelled);
    EXPECT_EQ(dialog.finish(args), 0);
    EXPECT_FALSE(args.fileExists);
    EXPECT_FALSE(args.note);
    EXPECT_TRUE(args.noteText.isEmpty());
    EXPECT_EQ(args.fileName, QStringLiteral("given.skt"));
    EXPECT_EQ(args.title, QStringLiteral("title"));
    EXPECT_TRUE(files().isEmpty());
}

// With notes disabled, finish() clears the flag and text even though the save succeeded and the
// caller had passed both in.
TEST_F(SketchDialog, NoteComesBackOnlyWhenEnabled) {
    // Both rounds use the same folder, so the second save finds the first round's picture already
    // there and still has to succeed.
    for (const bool enabled : {false, true}) {
        SketchArgs args;
        args.noteEnabled = enabled;
        args.note = true;
        args.noteText = QStringLiteral("remember");
        SketchDlgController dialog(args, folder, prompter);
        dialog.open();
        ASSERT_EQ(dialog.save(), Outcome::Saved);
        dialog.finish(args);
        EXPECT_EQ(args.note, enabled);
        EXPECT_EQ(args.noteText, enabled ? QStringLiteral("remember") : QString());
    }
}

// A write that fails says so and keeps the drawing in the open dialog; the
// caller is never told of a picture that is not there.
TEST_F(SketchDialog, FailedWriteKeepsTheDialogOpen) {
    // This folder is never made, so each write fails for a real reason and no fault has to be
    // injected.
    const QString missing = path("no such folder");
    SketchArgs args = newSketch(true);
    // Each attempt asks twice, first for the title and then to show the error. That puts the
    // errors at positions 1 and 3 of asked() and the titles at 0 and 2.
    prompter.expect(QStringLiteral("dialog-4039"), {Button::Ok, -1, "First"});
    prompter.answer(Button::Ok); // the error
    prompter.expect(QStringLiteral("dialog-4039"), {Button::Ok, -1, "Second"});
    prompter.answer(Button::Ok);
    SketchDlgController dialog(args, missing, prompter);
    dialog.open();
    dialog.model().press({1, 1});
    dialog.model().drag({5, 1});
    // A copy, not a reference, so the later comparison would notice if a failed save changed the
    // model.
    const Picture drawn = dialog.model().picture();

    // Each says which file could not be written and why.
    const QString why = QStringLiteral("\n\n") +
                        QDir::toNativeSeparators(missing + QStringLiteral("/Bitmap1.bmp")) +
                        QStringLiteral(": no such file or directory.");
    // save() and rename() share the part naming the file and the reason, but open differently:
    // "ERROR: Save error." here and "Save error" for the rename.
    EXPECT_EQ(dialog.save(), Outcome::Stay);
    EXPECT_EQ(prompter.asked()[1].text, QStringLiteral("ERROR: Save error.") + why);
    EXPECT_EQ(prompter.asked()[1].caption, QStringLiteral("Error"));
    EXPECT_EQ(dialog.rename(), Outcome::Stay);
    EXPECT_EQ(prompter.asked()[3].text, QStringLiteral("Save error") + why);
    EXPECT_EQ(dialog.model().picture(), drawn);

    // The title entered for the failed rename is offered again.
    prompter.expect(QStringLiteral("dialog-4039"), Button::Cancel);
    EXPECT_EQ(dialog.save(), Outcome::Stay);
    // Position 4 is the fifth question, after two titles and two errors. A failed write keeps the
    // title already typed, so the user need not enter it again.
    EXPECT_EQ(prompter.asked()[4].initialText, QStringLiteral("Second"));

    EXPECT_EQ(dialog.cancel(), Outcome::Cancelled);
    // The name Bitmap1.bmp was chosen for the failed attempts, yet it must not reach the caller,
    // whose file name stays empty.
    EXPECT_EQ(dialog.finish(args), 0);
    EXPECT_FALSE(args.fileExists);
    EXPECT_TRUE(args.fileName.isEmpty());
}

// A file that exists but cannot be decoded may still matter to the user, so save() asks before
// overwriting it. No leaves its bytes as they were and the dialog open; Yes replaces it.
TEST_F(SketchDialog, PictureThatFailedToLoadIsOnlyReplacedWhenTheUserAgrees) {
    const QByteArray unreadable("BM but not a picture this reader knows");
    ASSERT_TRUE(writeRaw(path("00000001.skt"), unreadable));
    SketchArgs args;
    args.fileExists = true;
    args.fileName = QStringLiteral("00000001.skt");
    // The answers are used up in order: one by open(), which reports the load error, then one by
    // each of the two save() calls.
    prompter.answer(Button::Ok); // load error
    prompter.answer(Button::No);
    prompter.answer(Button::Yes);
    SketchDlgController dialog(args, folder, prompter);
    dialog.open();
    EXPECT_EQ(prompter.asked()[0].text, QStringLiteral("ERROR: Load error.\n\n") +
                                            QDir::toNativeSeparators(path("00000001.skt")) +
                                            QStringLiteral(": too short for a picture."));
    // After a failed load the dialog starts from a blank sketch instead of refusing to open. That
    // is why a careless save could destroy the old file.
    EXPECT_EQ(dialog.model().picture(), Picture::blankSketch());

    EXPECT_EQ(dialog.save(), Outcome::Stay);
    EXPECT_EQ(readRaw(path("00000001.skt")), unreadable);
    EXPECT_EQ(dialog.save(), Outcome::Saved);
    EXPECT_EQ(readRaw(path("00000001.skt")).size(), 56294);
}

// A full disk while the picture is written: the old picture stays whole,
// the drawing stays in the dialog, and the message names the file and the
// reason.
TEST_F(SketchDialog, AFullDiskIsToldWithTheFileAndKeepsTheOldPicture) {
    // The old picture is written before the fault is installed, because the fault would stop this
    // write too.
    ASSERT_TRUE(picture::SavePictureFile(path("00000003.skt"), Picture::blankSketch()));
    const QByteArray old = readRaw(path("00000003.skt"));
    SketchArgs args;
    args.fileExists = true;
    args.fileName = QStringLiteral("00000003.skt");
    prompter.answer(Button::Ok);
    SketchDlgController dialog(args, folder, prompter);
    dialog.open();
    dialog.model().press({1, 1});
    dialog.model().drag({9, 1});
    {
        // The fault answers every path with ENOSPC and ends with this block, so only the save
        // inside it is affected.
        const platform::files::ScopedWriteFault full([](const QString&) { return ENOSPC; });
        EXPECT_EQ(dialog.save(), Outcome::Stay);
    }
    // Only the save error was shown. The old picture loaded without trouble, so there was no load
    // error and no question about replacing it.
    ASSERT_EQ(prompter.asked().size(), 1u);
    EXPECT_EQ(prompter.asked()[0].text, QStringLiteral("ERROR: Save error.\n\n") +
                                            QDir::toNativeSeparators(path("00000003.skt")) +
                                            QStringLiteral(": disk full."));
    EXPECT_EQ(readRaw(path("00000003.skt")), old);
    // A failed save must not leave a partly written or temporary file beside the old picture.
    EXPECT_EQ(files(), QStringList{QStringLiteral("00000003.skt")});
}

// A picture name that is a link to a file elsewhere: the saved picture
// replaces the link, and the file it pointed to is untouched.
TEST_F(SketchDialog, SavingOverALinkReplacesTheLink) {
    // A second temporary folder, so the link's target lies outside the one the dialog works in.
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath(QStringLiteral("theirs.skt"));
    ASSERT_TRUE(picture::SavePictureFile(outside, Picture::blankSketch()));
    const QByteArray theirs = readRaw(outside);
    ASSERT_TRUE(QFile::link(outside, path("00000004.skt")));
    SketchArgs args;
    args.fileExists = true;
    args.fileName = QStringLiteral("00000004.skt");
    SketchDlgController dialog(args, folder, prompter);
    dialog.open();
    dialog.model().press({1, 1});
    dialog.model().drag({9, 1});
    EXPECT_EQ(dialog.save(), Outcome::Saved);
    // Had the save followed the link, these bytes would be the new picture. The two checks after
    // this one show that a regular file now stands in the link's place and holds the drawing.
    EXPECT_EQ(readRaw(outside), theirs);
    EXPECT_FALSE(QFileInfo(path("00000004.skt")).isSymLink());
    EXPECT_EQ(picture::LoadPictureFile(path("00000004.skt")), dialog.model().picture());
}

// The arguments claim a picture that is not on disk. open() reports the load error, but save() has
// nothing to overwrite and so asks nothing: the single queued answer is for the load.
TEST_F(SketchDialog, MissingPictureIsWrittenWithoutAsking) {
    SketchArgs args;
    args.fileExists = true;
    args.fileName = QStringLiteral("00000002.skt");
    prompter.answer(Button::Ok); // load error
    SketchDlgController dialog(args, folder, prompter);
    dialog.open();
    EXPECT_EQ(dialog.save(), Outcome::Saved);
    EXPECT_EQ(files(), QStringList{QStringLiteral("00000002.skt")});
}

TEST_F(SketchDialog, NamesLeadingOutOfTheFolderAreNeitherReadNorWritten) {
    // The dialog works in a subfolder, so one step up from it is the fixture's folder. A file
    // escaping through ".." would land there, where files() can see it.
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("inner")));
    const QString inner = path("inner");
    SketchArgs args;
    args.fileExists = true;
    args.fileName = QStringLiteral("..\\outside.skt");
    prompter.answer(Button::Ok); // load error
    prompter.answer(Button::Ok); // save error
    SketchDlgController dialog(args, inner, prompter);
    dialog.open();
    // The name is refused for writing as well as for reading. Each refusal shows its own error,
    // which uses up the two queued answers.
    EXPECT_EQ(dialog.save(), Outcome::Stay);
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(SketchDialog, ClearAndUndoAskFirst) {
    // The first clear is refused, the second accepted, and the undo accepted. The positions in
    // asked() follow the same order, which puts the undo question at 2.
    prompter.answer(Button::No).answer(Button::Yes).answer(Button::Yes);
    SketchDlgController dialog(newSketch(false), folder, prompter);
    dialog.open();
    dialog.model().press({0, 0});
    dialog.model().drag({5, 0});
    const Picture drawn = dialog.model().picture();
    dialog.clear();
    EXPECT_EQ(dialog.model().picture(), drawn);
    EXPECT_EQ(prompter.asked()[0].text, QStringLiteral("Clear screen?"));
    dialog.clear();
    EXPECT_EQ(dialog.model().picture(), Picture::blankSketch());
    // Clearing is not an undo step of its own. The undo goes back to the moment before the press
    // at (0, 0), when the canvas was blank, and so does not bring the drawn stroke back.
    dialog.undo();
    EXPECT_EQ(prompter.asked()[2].text, QStringLiteral("Undo?"));
    EXPECT_EQ(dialog.model().picture(), Picture::blankSketch()); // before the latest press
}

// Lifted pixels are kept apart from the picture until they are dropped. Saving while they float
// must still write them at the place where the user sees them.
TEST_F(SketchDialog, FloatingSelectionIsSavedWhereItIsShown) {
    SketchDlgController dialog(newSketch(false), folder, prompter);
    dialog.open();
    SketchModel& model = dialog.model();
    // The line leaves out its end point, so it blackens x 0 to 3 in row 0. The marquee from (0, 0)
    // to (4, 2) then covers exactly those four pixels and the row below.
    model.setTool(Tool::Line);
    model.press({0, 0});
    model.release({4, 0}, true);
    model.setTool(Tool::Select);
    model.press({0, 0});
    model.drag({4, 2});
    model.release({4, 2}, true);
    model.press({1, 0}); // lift
    // The drag from (1, 0) to (11, 10) moves the selection by ten each way, so the line now runs
    // from (10, 10) to (13, 10). Its old place at (0, 0) is left white.
    model.drag({11, 10});
    ASSERT_EQ(dialog.save(), Outcome::Saved);
    const std::optional<Picture> saved = picture::LoadPictureFile(path("Bitmap1.bmp"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->pixel(0, 0), picture::kWhite);
    EXPECT_EQ(saved->pixel(10, 10), picture::kBlack);
    EXPECT_EQ(saved->pixel(13, 10), picture::kBlack);
}

// The note dialog writes no files, so this fixture needs only a prompter.
class NoteDialog : public testing::Test {
protected:
    ScriptedPrompter prompter{[](const QString& m) { ADD_FAILURE() << m.toStdString(); }};
};

// Each case queues its answers and then makes its calls in the order save, cancel, detach. A
// refused question gives Stay, so a later call has to end the dialog. finish() returns 1 after a
// save, 0 after a cancel and 2 after a detach.
TEST_F(NoteDialog, SaveAndCancelAskDetachDoesNot) {
    struct Case {
        const char* name;
        std::vector<Button> answers;
        int saves, cancels, detaches;
        int result;
        bool note;
        QString text;
    };
    const Case cases[] = {
        {"save answered yes", {Button::Yes}, 1, 0, 0, 1, true, "edited"},
        {"save answered no, then cancel", {Button::No, Button::Yes}, 1, 1, 0, 0, false, ""},
        {"cancel answered no, then detach", {Button::No}, 0, 1, 1, 2, false, ""},
    };
    for (const Case& c : cases) {
        // Only save() and cancel() use up an answer. The last case queues one for its cancel and
        // none for its detach, which therefore must not ask.
        for (const Button b : c.answers)
            prompter.answer(b);
        NoteDlgController dialog(true, QStringLiteral("original"), prompter);
        EXPECT_EQ(dialog.initialText(), QStringLiteral("original"));
        NoteDlgController::Outcome last = NoteDlgController::Outcome::Stay;
        for (int i = 0; i < c.saves; ++i)
            last = dialog.save(QStringLiteral("edited"));
        for (int i = 0; i < c.cancels; ++i)
            last = dialog.cancel();
        for (int i = 0; i < c.detaches; ++i)
            last = dialog.detach();
        EXPECT_NE(last, NoteDlgController::Outcome::Stay) << c.name;
        // Both outputs start with wrong values, the opposite flag and a stale text, so finish()
        // has to write them in every case, also when there is no note to return.
        bool note = !c.note;
        QString text = QStringLiteral("stale");
        EXPECT_EQ(dialog.finish(note, text), c.result) << c.name;
        EXPECT_EQ(note, c.note) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
    }
    // The prompter is shared by all cases, so the positions run on: 0 and 1 are the save questions
    // of the first two cases, and 2 is the cancel question of the second.
    const auto& asked = prompter.asked();
    EXPECT_EQ(asked[0].text, QStringLiteral("Save the note?"));
    EXPECT_EQ(asked[0].caption, QStringLiteral("Save"));
    EXPECT_EQ(asked[2].text, QStringLiteral("Discard all changes?"));
    EXPECT_EQ(asked[2].caption, QStringLiteral("Cancel"));
}

// The flag decides, not the text: what is passed along with a false flag is not shown.
TEST_F(NoteDialog, WithoutANoteTheFieldStartsEmpty) {
    NoteDlgController dialog(false, QStringLiteral("left over"), prompter);
    EXPECT_TRUE(dialog.initialText().isEmpty());
}

} // namespace

int main(int argc, char** argv) {
    // The platform is chosen when the application object is constructed, so the variable must be
    // set before that. A value already in the environment is kept, which lets the tests run on a
    // real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
