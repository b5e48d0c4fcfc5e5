// The memo edit dialog's rules: a new memo with and without a picture, the
// picture drawn on a working copy that replaces the memo's own only on OK,
// Cancel leaving memo and picture as they were, Delete Sketch, and an add or
// a change that fails keeping what the user typed and drew.

#include "viewers/memo/MemoEdit.h"

#include "MemoFixture.h"
#include "sync/records/picture/Bmp.h"

#include <QDir>

using namespace viewertest;
namespace ui = platform::ui;
namespace texts = viewer::texts;

namespace {

class MemoEditTest : public MemoTest {
protected:
    // The sketch dialog: it saves `bytes` into the file it opened, or into a
    // new "Bitmap" file, in the current directory; it records what it was
    // given. Null bytes: the user cancels.
    SketchDrawer drawer(const char* bytes) {
        return [this, bytes](QString& name, bool exists) {
            m_drawnIn = QDir::currentPath();
            m_opened = exists ? name : QString();
            m_openedBytes.clear();
            if (exists) {
                QFile in(name);
                if (in.open(QIODevice::ReadOnly))
                    m_openedBytes = in.readAll();
            }
            if (!bytes)
                return false;
            if (!exists)
                name = QStringLiteral("Bitmap1.bmp");
            QFile out(name);
            EXPECT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(bytes);
            return true;
        };
    }
    // A memo's picture as the sketch dialog opens it.
    static QByteArray oldPicture() {
        return picture::EncodeBmp(picture::Picture::blankSketch(), picture::BmpForm::Padded);
    }
    QStringList folderFiles() const {
        return QDir(m_dir.filePath(QStringLiteral("1/Memo"))).entryList(QDir::Files, QDir::Name);
    }

    QString m_drawnIn;
    QString m_opened;
    QByteArray m_openedBytes;
};

TEST_F(MemoEditTest, NewMemoWithAndWithoutPicture) {
    addCategory(3, QStringLiteral("Work"));
    addCategory(7, QStringLiteral("Home"));
    setMemoBookkeeping("CurrCat", -1);
    viewer::RecordDoc& doc = openMemo();
    const QString before = QDir::currentPath();
    {
        MemoEdit edit(doc, m_memo, 0);
        EXPECT_EQ(edit.text(), QStringLiteral("Enter the content of the Memo here."));
        ASSERT_EQ(edit.categories().size(), 2u);
        EXPECT_EQ(edit.categories()[0].name, QStringLiteral("Home"));
        EXPECT_EQ(edit.categoryIndex(), 0);
        EXPECT_FALSE(edit.hasPicture());
        ASSERT_TRUE(edit.accept(QStringLiteral("plain"), 3));
        EXPECT_EQ(edit.id(), 4999);
    }
    EXPECT_EQ(memo(4999, "Filename").toString(), QString());
    EXPECT_EQ(memo(4999, "Category").toInt(), 3);
    EXPECT_EQ(memo(4999, "MemoDate").toString(),
              MemoProgram::memoDate(QDateTime::currentDateTime()));
    // "All" shows the new memo: it stays on show.
    EXPECT_EQ(doc.currCat(), -1);
    // With a category on show, the main window follows the memo into its own.
    doc.setCurrCat(3);
    {
        MemoEdit edit(doc, m_memo, 0);
        edit.editSketch(drawer("BM-drawn"));
        EXPECT_EQ(QDir(m_drawnIn).canonicalPath(),
                  QDir(m_dir.filePath(QStringLiteral("1/Memo"))).canonicalPath());
        EXPECT_EQ(QDir::currentPath(), before);
        EXPECT_TRUE(edit.hasPicture());
        ASSERT_TRUE(edit.accept(QStringLiteral("drawn"), 7));
    }
    EXPECT_EQ(doc.currCat(), 7);
    EXPECT_EQ(memo(4998, "Filename").toString(), QStringLiteral("00001386.skt"));
    EXPECT_EQ(pictureBytes(QStringLiteral("00001386.skt")), QByteArray("BM-drawn"));
    // The sketch dialog's own file is gone.
    EXPECT_EQ(folderFiles(), QStringList{QStringLiteral("00001386.skt")});
}

// The id a new memo gets is taken by a memo restored with its picture: the
// new memo steps past it, and the other memo's picture and row stay as they
// were; the user's drawing is the new memo's.
TEST_F(MemoEditTest, ANewMemoNeverTakesAnotherMemosPicture) {
    addMemo(4999, QStringLiteral("theirs"), 0, QStringLiteral("00001387.skt"));
    writePicture(QStringLiteral("00001387.skt"), "BM-theirs");
    viewer::RecordDoc& doc = openMemo();
    MemoEdit edit(doc, m_memo, 0);
    edit.editSketch(drawer("BM-mine"));
    ASSERT_TRUE(edit.accept(QStringLiteral("mine"), -1));
    EXPECT_EQ(edit.id(), 4998);
    EXPECT_EQ(pictureBytes(QStringLiteral("00001387.skt")), QByteArray("BM-theirs"));
    EXPECT_EQ(memo(4999, "Content").toString(), QStringLiteral("theirs"));
    EXPECT_EQ(pictureBytes(QStringLiteral("00001386.skt")), QByteArray("BM-mine"));
    // Nothing chosen while "All" is on show: the memo is unfiled.
    EXPECT_EQ(memo(4998, "Category").toInt(), 0);
}

// An add that fails touches no file and keeps the dialog open: the drawing
// is still there to be stored once the database takes the memo.
TEST_F(MemoEditTest, AFailedAddKeepsTextAndDrawing) {
    viewer::RecordDoc& doc = openMemo();
    MemoEdit edit(doc, m_memo, 0);
    edit.editSketch(drawer("BM-mine"));
    execOn(file("1/Current.mdb"), QStringLiteral("alter table Memo rename to MemoGone"));
    m_prompter.answer(ui::Button::Ok);
    EXPECT_FALSE(edit.accept(QStringLiteral("typed"), -1));
    // The program's text first, then which file failed.
    EXPECT_EQ(m_prompter.asked().back().text.section(QStringLiteral("\n\n"), 0, 0),
              texts::kCannotAdd);
    EXPECT_TRUE(m_prompter.asked().back().text.contains(QStringLiteral("Current.mdb: ")));
    EXPECT_EQ(folderFiles(), QStringList{QStringLiteral("Bitmap1.bmp")});
    EXPECT_EQ(memoBookkeeping("NewPC"), 5000);
    execOn(file("1/Current.mdb"), QStringLiteral("alter table MemoGone rename to Memo"));
    ASSERT_TRUE(edit.accept(QStringLiteral("typed"), -1));
    EXPECT_EQ(pictureBytes(QStringLiteral("00001387.skt")), QByteArray("BM-mine"));
}

// Edit Sketch on a memo with a picture opens a copy of it; the memo's file
// changes only on OK, and Cancel leaves file, row and folder as they were.
TEST_F(MemoEditTest, EditSketchWorksOnACopy) {
    addMemo(12, QStringLiteral("pictured"), 0, QStringLiteral("0000000c.skt"));
    writePicture(QStringLiteral("0000000c.skt"), oldPicture());
    viewer::RecordDoc& doc = openMemo();
    const QVariant modified = memo(12, "ModifyDate");
    {
        MemoEdit edit(doc, m_memo, 12);
        EXPECT_EQ(edit.text(), QStringLiteral("pictured"));
        edit.editSketch(drawer("BM-new"));
        EXPECT_EQ(m_openedBytes, oldPicture());
        EXPECT_NE(m_opened, QStringLiteral("0000000c.skt"));
        EXPECT_EQ(pictureBytes(QStringLiteral("0000000c.skt")), oldPicture());
        edit.cancel();
    }
    EXPECT_EQ(pictureBytes(QStringLiteral("0000000c.skt")), oldPicture());
    EXPECT_EQ(memo(12, "ModifyDate"), modified);
    EXPECT_EQ(folderFiles(), QStringList{QStringLiteral("0000000c.skt")});
    {
        MemoEdit edit(doc, m_memo, 12);
        edit.editSketch(drawer(nullptr)); // the sketch dialog cancelled
        EXPECT_EQ(folderFiles(), QStringList{QStringLiteral("0000000c.skt")});
        edit.editSketch(drawer("BM-new"));
        edit.editSketch(drawer("BM-newer")); // drawn on the working copy again
        EXPECT_EQ(m_openedBytes, QByteArray("BM-new"));
        ASSERT_TRUE(edit.accept(QStringLiteral("changed"), -1));
    }
    EXPECT_EQ(pictureBytes(QStringLiteral("0000000c.skt")), QByteArray("BM-newer"));
    EXPECT_EQ(memo(12, "Filename").toString(), QStringLiteral("0000000c.skt"));
    EXPECT_EQ(memo(12, "Content").toString(), QStringLiteral("changed"));
    EXPECT_EQ(folderFiles(), QStringList{QStringLiteral("0000000c.skt")});
}

// A change that fails keeps the memo's picture as it was and the dialog open.
TEST_F(MemoEditTest, AFailedChangeKeepsThePicture) {
    addMemo(12, QStringLiteral("pictured"), 0, QStringLiteral("0000000c.skt"));
    writePicture(QStringLiteral("0000000c.skt"), oldPicture());
    viewer::RecordDoc& doc = openMemo();
    MemoEdit edit(doc, m_memo, 12);
    edit.editSketch(drawer("BM-new"));
    execOn(file("1/Current.mdb"),
           QStringLiteral("create trigger refuse before update on Memo begin "
                          "select raise(abort, 'refused'); end"));
    m_prompter.answer(ui::Button::Ok);
    EXPECT_FALSE(edit.accept(QStringLiteral("changed"), -1));
    EXPECT_EQ(m_prompter.asked().back().text.section(QStringLiteral("\n\n"), 0, 0),
              texts::kCannotEdit);
    EXPECT_TRUE(m_prompter.asked().back().text.contains(QStringLiteral("Current.mdb: ")));
    EXPECT_EQ(pictureBytes(QStringLiteral("0000000c.skt")), oldPicture());
    EXPECT_EQ(memo(12, "Content").toString(), QStringLiteral("pictured"));
}

// Delete Sketch takes the picture from a stored memo at once (its stored
// text and its category stay, also when the dialog is cancelled later); on
// a new memo it drops the drawing. No keeps everything.
TEST_F(MemoEditTest, DeleteSketch) {
    addMemo(12, QStringLiteral("stored text"), 6, QStringLiteral("0000000c.skt"));
    writePicture(QStringLiteral("0000000c.skt"), "BM-old");
    setMemoBookkeeping("CurrCat", -1);
    viewer::RecordDoc& doc = openMemo();
    {
        MemoEdit edit(doc, m_memo, 12);
        m_prompter.answer(ui::Button::No);
        EXPECT_FALSE(edit.deleteSketch());
        EXPECT_TRUE(edit.hasPicture());
        m_prompter.answer(ui::Button::Yes);
        EXPECT_TRUE(edit.deleteSketch());
        EXPECT_FALSE(edit.hasPicture());
        EXPECT_EQ(m_prompter.asked().back().text,
                  QStringLiteral("Delete sketch attached in the memo?"));
        edit.cancel();
    }
    EXPECT_EQ(memo(12, "Filename").toString(), QString());
    EXPECT_EQ(memo(12, "Content").toString(), QStringLiteral("stored text"));
    EXPECT_EQ(memo(12, "Category").toInt(), 6);
    EXPECT_EQ(memo(12, "MemoDate").toString(), MemoProgram::memoDate(QDateTime::currentDateTime()));
    EXPECT_TRUE(folderFiles().isEmpty());
    {
        MemoEdit edit(doc, m_memo, 0);
        edit.editSketch(drawer("BM-drawn"));
        m_prompter.answer(ui::Button::Yes);
        EXPECT_TRUE(edit.deleteSketch());
        EXPECT_TRUE(folderFiles().isEmpty());
        ASSERT_TRUE(edit.accept(QStringLiteral("no picture"), -1));
        EXPECT_EQ(memo(edit.id(), "Filename").toString(), QString());
    }
}

// A memo of a category no longer listed opens with none chosen; Cancel of a
// new memo leaves no drawing behind.
TEST_F(MemoEditTest, MissingCategoryAndCancelledNewMemo) {
    addCategory(3, QStringLiteral("Work"));
    addMemo(12, QStringLiteral("filed away"), 9);
    viewer::RecordDoc& doc = openMemo();
    EXPECT_EQ(MemoEdit(doc, m_memo, 12).categoryIndex(), -1);
    {
        MemoEdit edit(doc, m_memo, 0);
        edit.editSketch(drawer("BM-drawn"));
        edit.cancel();
    }
    EXPECT_TRUE(folderFiles().isEmpty());
    EXPECT_EQ(memoCount(), 1);
}

} // namespace
