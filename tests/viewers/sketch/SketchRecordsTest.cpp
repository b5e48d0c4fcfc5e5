// Sketch's records and their picture files: New and Edit through the sketch
// dialog, Cut, Copy and Paste through the copy file, Delete, archive and
// Empty Archive, with pictures that are there, missing, or named by nothing.

#include "SketchFixture.h"

using namespace sketchtest;
namespace ui = platform::ui;

namespace {

class SketchRecordsTest : public SketchTest {};

TEST_F(SketchRecordsTest, NewSavesTheDrawingAsTheNewRecordsPicture) {
    // New ids count down from NewPC: 0x100 gives the record 0xFF, and its picture the name
    // 000000ff.skt.
    setNewPc(0x100);
    setCurrCat(3);
    openSketch();
    // m_script works both ways: title, drawn and result say what the scripted dialog does, while
    // the given fields, folder and savedAs keep what it was handed and where it saved.
    m_script.title = QStringLiteral("Boat");
    sketch::SketchEditor editor(*m_doc, scriptedDialog());
    // The working directory belongs to the whole process, so New must leave it as it was or later
    // relative paths would change their meaning.
    const QString before = QDir::currentPath();

    const qint32 id = editor.newSketch();

    EXPECT_EQ(id, 0xFF);
    // Zero tells the dialog that there is no picture to start from.
    EXPECT_EQ(m_script.givenExists, 0);
    EXPECT_EQ(m_script.givenNoteEnabled, 0);
    EXPECT_EQ(QDir(m_script.folder).canonicalPath(), QDir(pictureFile(QString())).canonicalPath());
    EXPECT_EQ(QDir::currentPath(), before);
    EXPECT_EQ(m_script.savedAs, QStringLiteral("Bitmap1.bmp"));
    // The dialog saves under a passing name. Once the record has its id the drawing is found under
    // the record's own name, and nothing stays behind under the first.
    EXPECT_FALSE(QFile::exists(pictureFile(QStringLiteral("Bitmap1.bmp"))));
    EXPECT_EQ(column(id, "Filename").toString(), QStringLiteral("000000ff.skt"));
    EXPECT_EQ(picture::LoadPictureFile(pictureFile(QStringLiteral("000000ff.skt"))),
              m_script.drawn);
    EXPECT_EQ(column(id, "Notes").toString(), QStringLiteral("Boat"));
    EXPECT_EQ(column(id, "Category").toInt(), 3);
    EXPECT_EQ(column(id, "Secret").toInt(), 0);
    EXPECT_EQ(column(id, "Lock").toInt(), 0);
    // NewPC now holds the id just given out, so the next new record would start from 0xFE.
    EXPECT_EQ(sketchBookkeeping("NewPC"), 0xFF);
    EXPECT_EQ(sketchBookkeeping("CurrRecord"), 0xFF);
}

TEST_F(SketchRecordsTest, NewBesideAStrayBitmapUsesTheNextNumberAndLeavesTheStray) {
    setNewPc(0x100);
    // Written once the program runs: at its start it clears what a dialog
    // of an earlier run left.
    openSketch();
    write(pictureFile(QStringLiteral("Bitmap1.bmp")), "stray");
    sketch::SketchEditor editor(*m_doc, scriptedDialog());

    const qint32 id = editor.newSketch();

    // Bitmap1.bmp is taken, so the number goes up by one instead of the dialog writing over the
    // stray file.
    EXPECT_EQ(m_script.savedAs, QStringLiteral("Bitmap2.bmp"));
    EXPECT_FALSE(QFile::exists(pictureFile(QStringLiteral("Bitmap2.bmp"))));
    EXPECT_EQ(read(pictureFile(QStringLiteral("Bitmap1.bmp"))), "stray");
    EXPECT_EQ(picture::LoadPictureFile(pictureFile(viewer::attachmentName(id, ".skt"))),
              m_script.drawn);
    // Saved without a title.
    EXPECT_EQ(column(id, "Notes").toString(), sketch::kNoTitle);
}

TEST_F(SketchRecordsTest, CancelledNewWritesNothing) {
    openSketch();
    // A result of 0 is the dialog being cancelled. newSketch then returns 0 in place of an id.
    m_script.result = 0;
    sketch::SketchEditor editor(*m_doc, scriptedDialog());
    EXPECT_EQ(editor.newSketch(), 0);
    EXPECT_EQ(count("1/Current.mdb", "RecordID >= 0"), 0);
    // 1000 is the value NewPC has when a test does not set it. A cancelled New uses up no id.
    EXPECT_EQ(sketchBookkeeping("NewPC"), 1000);
}

// New and Paste where the id NewPC - 1 is taken: by a row of that id (a
// record restored or received with an id of the PC's range), or by a row of
// another id naming that id's picture (a name that came from elsewhere),
// the picture there or not. The new record steps past the id, and the
// other row and its picture stay as they are.
TEST_F(SketchRecordsTest, NewAndPasteStepPastATakenIdAndNeverWriteOverItsPicture) {
    // The row that stands in the way: its id, and whether the picture it names is really in the
    // folder.
    struct Holder {
        const char* name;
        qint32 id;
        bool pictureThere;
    };
    // With NewPC at 0x200 the first id tried is 0x1FF. The first row has that id itself; the other
    // two have the id 0x50 and block it just by naming 000001FF.skt.
    const Holder holders[] = {{"RowOfTheId", 0x1FF, true},
                              {"RowNamingThePicture", 0x50, true},
                              {"RowNamingAMissingPicture", 0x50, false}};
    for (const Holder& h : holders) {
        for (const bool paste : {false, true}) {
            SCOPED_TRACE(std::string(h.name) + (paste ? " Paste" : " New"));
            execOn(file("1/Current.mdb"), QStringLiteral("delete from Sketch"));
            execOn(file("1/Archive.mdb"), QStringLiteral("delete from Sketch"));
            // Pictures of the pass before would otherwise answer the existence checks below.
            for (const QString& name : QDir(pictureFile(QString())).entryList(QDir::Files))
                QFile::remove(pictureFile(name));
            setNewPc(0x200);
            addSketch(7, QStringLiteral("source"), QStringLiteral("00000007.skt"));
            // The holder is in Archive.mdb while the new record goes to Current.mdb, so a search
            // of the current database alone would miss it. Its name is in capitals where New and
            // Paste write small letters, so the match cannot rest on letter case.
            addSketch(h.id, QStringLiteral("holder"), QStringLiteral("000001FF.skt"), 0,
                      "1/Archive.mdb");
            if (!h.pictureThere) {
                ASSERT_TRUE(QFile::remove(pictureFile(QStringLiteral("000001FF.skt"))));
            }
            const QByteArray holder = read(pictureFile(QStringLiteral("000001FF.skt")));
            openSketch();
            qint32 id = 0;
            if (paste) {
                m_list->refill(7);
                m_list->copySelected();
                m_list->paste();
                // Paste selects the record it made, which is how its id is found here.
                id = m_list->selectedId();
            } else {
                id = sketch::SketchEditor(*m_doc, scriptedDialog()).newSketch();
            }
            EXPECT_TRUE(m_prompter.asked().empty());
            // 0x200 - 1 = 0x1FF is taken, so the next one down is used.
            EXPECT_EQ(id, 0x1FE);
            // The source and the new record; the holder is counted in the other database.
            EXPECT_EQ(count("1/Current.mdb", "RecordID >= 0"), 2);
            EXPECT_EQ(read(pictureFile(QStringLiteral("000001FF.skt"))), holder);
            // When the picture is missing, both reads above find no file and compare equal, so
            // this check is the one that notices a file written under the holder's name.
            EXPECT_EQ(QFile::exists(pictureFile(QStringLiteral("000001FF.skt"))), h.pictureThere);
            EXPECT_TRUE(QFile::exists(pictureFile(QStringLiteral("000001fe.skt"))));
            // NewPC follows the id really used, not the first one tried, so the next record does
            // not meet the taken id again.
            EXPECT_EQ(sketchBookkeeping("NewPC"), 0x1FE);
            m_list.reset();
            m_doc.reset();
        }
    }
}

// The dialog draws on a copy of the picture, which replaces the record's
// own once the record is stored. Edit files the sketch into the current
// category, as New does, and keeps its flags and note.
TEST_F(SketchRecordsTest, EditFilesIntoTheCurrentCategoryKeepsFlagsAndNoteAndRedrawsOnACopy) {
    addSketch(0x10, QStringLiteral("Old"), QStringLiteral("00000010.skt"), 5, "1/Current.mdb",
              QStringLiteral("a note"));
    // Record 16 is 0x10. Both flags are set to 1, unlike the 0 that New stores, so an edit that
    // wrote them afresh would show.
    execOn(file("1/Current.mdb"),
           QStringLiteral("update Sketch set Secret = 1, Lock = 1 where RecordID = 16"));
    setCurrCat(3);
    openSketch();
    m_script.title = QStringLiteral("New title");
    // addSketch drew the picture from the id, here drawing(16), so drawing(40) can come from the
    // dialog alone.
    m_script.drawn = drawing(40);
    sketch::SketchEditor editor(*m_doc, scriptedDialog());

    ASSERT_TRUE(editor.editSketch(0x10));

    EXPECT_EQ(m_script.givenExists, 1);
    // The leading ~ marks the working copy, which keeps the record's own file untouched while the
    // dialog is open.
    EXPECT_EQ(m_script.givenName, QStringLiteral("~00000010.skt"));
    EXPECT_EQ(column(0x10, "Notes").toString(), QStringLiteral("New title"));
    EXPECT_EQ(column(0x10, "Filename").toString(), QStringLiteral("00000010.skt"));
    EXPECT_EQ(picture::LoadPictureFile(pictureFile(QStringLiteral("00000010.skt"))), drawing(40));
    EXPECT_EQ(column(0x10, "Category").toInt(), 3);
    EXPECT_EQ(column(0x10, "Secret").toInt(), 1);
    EXPECT_EQ(column(0x10, "Lock").toInt(), 1);
    EXPECT_EQ(column(0x10, "bNote").toInt(), 1);
    EXPECT_EQ(column(0x10, "NoteContent").toString(), QStringLiteral("a note"));
    // One file left means that the working copy is gone as well as the picture replaced.
    EXPECT_EQ(folderFiles().size(), 1U);
}

TEST_F(SketchRecordsTest, EditOfARecordWithoutItsOwnPictureGivesItOne) {
    // Empty: the handheld sent no picture; the other leads out of the folder.
    for (const QString& stored : {QString(), QStringLiteral("..\\Current.mdb")}) {
        SCOPED_TRACE(stored.toStdString());
        execOn(file("1/Current.mdb"), QStringLiteral("delete from Sketch"));
        addSketch(0x20, QStringLiteral("bare"), stored);
        openSketch();
        const QByteArray database = read(file("1/Current.mdb"));
        sketch::SketchEditor editor(*m_doc, scriptedDialog());

        ASSERT_TRUE(editor.editSketch(0x20));

        // Neither name leads to a picture of the folder, so the dialog starts without one, as for
        // New, and is not handed the database file.
        EXPECT_EQ(m_script.givenExists, 0);
        // The stored name is replaced by one made from the id, so a path out of the folder does
        // not survive the edit.
        EXPECT_EQ(column(0x20, "Filename").toString(), QStringLiteral("00000020.skt"));
        EXPECT_EQ(picture::LoadPictureFile(pictureFile(QStringLiteral("00000020.skt"))),
                  m_script.drawn);
        EXPECT_FALSE(QFile::exists(pictureFile(m_script.savedAs)));
        // The next pass uses the same id and must again start without a picture.
        QFile::remove(pictureFile(QStringLiteral("00000020.skt")));
    }
}

// Delete, Cut and Empty Archive of a record whose Filename names no picture
// of the folder: the folder, every picture in it and the files beside the
// user's databases stay as they are, and nothing is reported.
TEST_F(SketchRecordsTest, CommandsOnARecordWithoutAPictureTouchNoFile) {
    enum class Op { Delete, Cut, EmptyArchive };
    const std::pair<const char*, Op> ops[] = {
        {"Delete", Op::Delete}, {"Cut", Op::Cut}, {"Empty Archive", Op::EmptyArchive}};
    // An empty name, the parent folder itself, and a real file beside the databases. Joined to the
    // picture folder without a check, each would lead to something that must not be deleted.
    const QString names[] = {QString(), QStringLiteral(".."), QStringLiteral("..\\AppDB.mdb")};
    for (const auto& [opName, op] : ops) {
        for (const QString& stored : names) {
            SCOPED_TRACE(std::string(opName) + " '" + stored.toStdString() + "'");
            execOn(file("1/Current.mdb"), QStringLiteral("delete from Sketch"));
            execOn(file("1/Archive.mdb"), QStringLiteral("delete from Sketch"));
            // Empty Archive works on Archive.mdb, so its record has to be put there; the other two
            // commands act on the current list.
            const char* db = op == Op::EmptyArchive ? "1/Archive.mdb" : "1/Current.mdb";
            addSketch(0x30, QStringLiteral("bare"), stored, 0, db);
            // A sketch with a real picture, there to show that the commands leave other records'
            // files alone.
            addSketch(0x31, QStringLiteral("other"), QStringLiteral("00000031.skt"), 0,
                      "1/Current.mdb");
            const auto pictures = folderFiles();
            const QByteArray appDb = read(file("1/AppDB.mdb"));
            openSketch();
            switch (op) {
            case Op::Delete:
                m_list->refill(0x30);
                m_prompter.answer(ui::Button::Yes);
                m_list->deleteSelected();
                break;
            case Op::Cut:
                // Cut is given no answer, because unlike the other two commands it asks nothing
                // first.
                m_list->refill(0x30);
                m_list->cutSelected();
                break;
            case Op::EmptyArchive:
                m_prompter.answer(ui::Button::Yes);
                m_list->emptyArchive();
                break;
            }
            EXPECT_EQ(count(db, "RecordID = 48"), 0);
            EXPECT_TRUE(QFileInfo(pictureFile(QString())).isDir());
            auto after = folderFiles();
            // The copy file belongs to no record, so it is left out of the comparison. Erasing a
            // name that is not in the set changes nothing.
            after.erase(QStringLiteral("copy.bmp"));
            EXPECT_EQ(after, pictures);
            EXPECT_TRUE(QFile::exists(file("1/AppDB.mdb")));
            EXPECT_TRUE(QFile::exists(file("1/Current.mdb")));
            // A trash folder that is missing or empty both pass. The dot entries are left out of
            // the list, since with them it would never be empty.
            EXPECT_FALSE(QDir(file("xdg") + QStringLiteral("/Trash/files")).exists() &&
                         !QDir(file("xdg") + QStringLiteral("/Trash/files"))
                              .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                              .isEmpty());
            EXPECT_EQ(m_prompter.unanswered(), 0);
            m_list.reset();
            m_doc.reset();
        }
    }
}

TEST_F(SketchRecordsTest, DeletedPicturesGoToTheUsersTrash) {
    addSketch(0x40, QStringLiteral("gone"), QStringLiteral("00000040.skt"));
    addSketch(0x41, QStringLiteral("stays"), QStringLiteral("00000041.skt"));
    openSketch();
    m_list->refill(0x40);
    m_prompter.answer(ui::Button::Yes);
    m_list->deleteSelected();
    EXPECT_FALSE(QFile::exists(pictureFile(QStringLiteral("00000040.skt"))));
    // The trashed file must still hold the drawing, here drawing(64), so the user can get it back.
    EXPECT_EQ(picture::LoadPictureFile(trashed(QStringLiteral("00000040.skt"))),
              drawing(0x40 % 100));
    EXPECT_TRUE(QFile::exists(pictureFile(QStringLiteral("00000041.skt"))));
    // The picture must not end up in the temporary directory, where the user would not look for
    // it.
    EXPECT_FALSE(QFile::exists(QDir::tempPath() + QStringLiteral("/00000040.skt")));
}

TEST_F(SketchRecordsTest, DeleteOfAMissingPictureSaysSoOnceAndDeletesTheRow) {
    addSketch(0x42, QStringLiteral("lost"), QStringLiteral("00000042.skt"));
    // The row still names a file of the folder, but the file is gone. That is reported, whereas a
    // record that names no picture is deleted in silence.
    QFile::remove(pictureFile(QStringLiteral("00000042.skt")));
    openSketch();
    m_list->refill(0x42);
    // Yes is for the question and Ok for the error message that follows it.
    m_prompter.answer(ui::Button::Yes).answer(ui::Button::Ok);
    m_list->deleteSelected();
    ASSERT_EQ(m_prompter.asked().size(), 2U);
    // Sketch asks of the one record it deletes.
    EXPECT_EQ(m_prompter.asked()[0].text, QStringLiteral("Delete highlighted record?"));
    EXPECT_EQ(m_prompter.asked()[0].caption, QStringLiteral("Delete"));
    EXPECT_EQ(m_prompter.asked()[1].text, QStringLiteral("ERROR: Cannot delete sketch files."));
    // Record 66 is 0x42. The missing picture does not keep the row from being deleted.
    EXPECT_EQ(count("1/Current.mdb", "RecordID = 66"), 0);
}

TEST_F(SketchRecordsTest, CutPastePasteMakesTwoRecordsWithTheirOwnPictures) {
    addSketch(0x50, QStringLiteral("Sun"), QStringLiteral("00000050.skt"), 0, "1/Current.mdb",
              QStringLiteral("warm"));
    setCurrCat(2);
    openSketch();
    m_list->refill(0x50);
    m_list->cutSelected();
    m_list->paste();
    // The second paste works because the first leaves the copy file and the copied record in
    // place.
    m_list->paste();
    EXPECT_EQ(count("1/Current.mdb", "RecordID = 80"), 0);
    // Cut moves the original picture to the trash, so both pastes must take theirs from the copy
    // file. 0x50 is 80, hence drawing(80).
    EXPECT_EQ(picture::LoadPictureFile(trashed(QStringLiteral("00000050.skt"))), drawing(80));
    // NewPC starts at 1000, so the first paste gets 999 and the second 998.
    for (const qint32 id : {999, 998}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(column(id, "Notes").toString(), QStringLiteral("Sun"));
        EXPECT_EQ(column(id, "NoteContent").toString(), QStringLiteral("warm"));
        // The source was in category 0; pasted records go into the current category, here 2.
        EXPECT_EQ(column(id, "Category").toInt(), 2);
        EXPECT_EQ(column(id, "Filename").toString(), viewer::attachmentName(id, ".skt"));
        EXPECT_EQ(picture::LoadPictureFile(pictureFile(viewer::attachmentName(id, ".skt"))),
                  drawing(80));
    }
}

TEST_F(SketchRecordsTest, CopyOfAMissingPicturePastesNoStalePicture) {
    addSketch(0x51, QStringLiteral("lost"), QStringLiteral("00000051.skt"));
    QFile::remove(pictureFile(QStringLiteral("00000051.skt")));
    // If Copy left this file alone, the paste would give the new record a picture from some
    // earlier copy.
    write(pictureFile(QStringLiteral("copy.bmp")), "an older copy");
    openSketch();
    m_list->refill(0x51);
    m_list->copySelected();
    EXPECT_FALSE(QFile::exists(pictureFile(QStringLiteral("copy.bmp"))));
    m_list->paste();
    EXPECT_EQ(column(999, "Filename").toString(), QString());
    // 999 is 0x3e7, so this is the name the pasted record's picture would have had.
    EXPECT_FALSE(QFile::exists(pictureFile(QStringLiteral("000003e7.skt"))));
}

TEST_F(SketchRecordsTest, ArchiveAndRestoreKeepIdAndPictureAndUnfileTheRecord) {
    addSketch(0x60, QStringLiteral("Tree"), QStringLiteral("00000060.skt"), 4);
    openSketch();
    m_list->refill(0x60);
    m_prompter.answer(ui::Button::Yes);
    m_list->archiveSelected();
    // The record was in category 4 and goes to 0, Unfiled, when it is archived.
    EXPECT_EQ(column(0x60, "Category", "1/Archive.mdb").toInt(), 0);
    EXPECT_EQ(column(0x60, "Filename", "1/Archive.mdb").toString(), QStringLiteral("00000060.skt"));
    // Both databases share one picture folder, so archiving moves the row and leaves the file
    // where it is.
    EXPECT_TRUE(QFile::exists(pictureFile(QStringLiteral("00000060.skt"))));
    m_list->toggleArchiveView();
    m_list->refill(0x60);
    m_prompter.answer(ui::Button::Yes);
    // In the archive view the same command works the other way and moves the record back to
    // Current.mdb.
    m_list->archiveSelected();
    EXPECT_EQ(count("1/Archive.mdb", "RecordID = 96"), 0);
    EXPECT_EQ(column(0x60, "Filename").toString(), QStringLiteral("00000060.skt"));
}

TEST_F(SketchRecordsTest, EmptyArchiveRemovesArchivedSketchesOnly) {
    addSketch(0x70, QStringLiteral("old"), QStringLiteral("00000070.skt"), 0, "1/Archive.mdb");
    addSketch(0x71, QStringLiteral("current"), QStringLiteral("00000071.skt"));
    // A category row in the archive has a negative id, and Empty Archive must pass it over; the
    // count below zero further down checks that it is still there.
    addCategory(1, QStringLiteral("Drawings"), true, "1/Archive.mdb");
    openSketch();
    m_prompter.answer(ui::Button::Yes);
    m_list->emptyArchive();
    EXPECT_EQ(count("1/Archive.mdb", "RecordID >= 0"), 0);
    EXPECT_EQ(count("1/Archive.mdb", "RecordID < 0"), 1);
    EXPECT_TRUE(QFile::exists(trashed(QStringLiteral("00000070.skt"))));
    EXPECT_TRUE(QFile::exists(pictureFile(QStringLiteral("00000071.skt"))));
    EXPECT_EQ(count("1/Current.mdb", "RecordID >= 0"), 1);
}

} // namespace
