#pragma once
// A program folder with the user "Ann Lee" (ViewerFixture) and a Sketch
// document over it, sketches with their picture files in the user's Sketch
// folder, and a sketch dialog that saves a drawing the way Inkpane's does
// (a new picture as the first free "Bitmap<n>.bmp" of the current folder)
// without a window.

#include "../ViewerFixture.h"
#include "libraries/inkpane/SketchDlgController.h"
#include "sync/records/picture/PictureFiles.h"
#include "viewers/common/RecordList.h"
#include "viewers/sketch/SketchEditor.h"
#include "viewers/sketch/SketchProgram.h"

#include <QDir>
#include <QFile>

namespace sketchtest {

using namespace viewertest;

// A recognisable picture: a black square at (x, x).
inline picture::Picture drawing(int x) {
    picture::Picture p = picture::Picture::blankSketch();
    p.fillRect(QRect(x, x, 10, 10), picture::kBlack);
    return p;
}

// What the scripted sketch dialog does when it is opened.
struct DialogScript {
    int result = 1; // 1 saved, 0 cancelled
    QString title;  // typed on saving
    picture::Picture drawn = drawing(3);
    // Filled in by the dialog: what it was given and where it saved.
    int calls = 0;
    int givenExists = -1;
    int givenNoteEnabled = -1;
    QString givenName;
    QString folder; // the current directory while it was open
    QString savedAs;
};

class SketchTest : public ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        m_xdg = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", file("xdg").toUtf8());
        ASSERT_TRUE(QDir(root()).mkpath(QStringLiteral("1/Sketch")));
        setNewPc(1000);
    }
    void TearDown() override { qputenv("XDG_DATA_HOME", m_xdg); }

    QString pictureFile(const QString& name) const {
        return root() + QStringLiteral("/1/Sketch/") + name;
    }
    QString trashed(const QString& name) const {
        return file("xdg") + QStringLiteral("/Trash/files/") + name;
    }
    static QByteArray read(const QString& path) {
        QFile in(path);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }
    static void write(const QString& path, const QByteArray& bytes) {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly)) << path.toStdString();
        out.write(bytes);
    }
    // Every file of the Sketch folder with its content.
    std::map<QString, QByteArray> folderFiles() const {
        std::map<QString, QByteArray> out;
        const QDir dir(root() + QStringLiteral("/1/Sketch"));
        for (const QString& name : dir.entryList(QDir::Files))
            out[name] = read(dir.filePath(name));
        return out;
    }

    void setNewPc(qint32 value) {
        execOn(file("1/AppDB.mdb"),
               QStringLiteral("update ApplicationDB set NewPC = ? where DatabaseName = 'Sketch'"),
               {value});
    }
    void setCurrCat(qint32 value) {
        execOn(file("1/AppDB.mdb"),
               QStringLiteral("update ApplicationDB set CurrCat = ? where DatabaseName = 'Sketch'"),
               {value});
    }
    qlonglong sketchBookkeeping(const char* column) const {
        return scalarOn(file("1/AppDB.mdb"),
                        QStringLiteral("select %1 from ApplicationDB where DatabaseName = 'Sketch'")
                            .arg(QLatin1String(column)))
            .toLongLong();
    }

    // A stored sketch; a non-empty `fileName` also gets its picture file.
    void addSketch(qint32 id, const QString& title, const QString& fileName, int category = 0,
                   const char* db = "1/Current.mdb", const QString& note = QString()) {
        execOn(file(db),
               QStringLiteral("insert into Sketch (RecordID, ModifyDate, Category, Secret, Lock, "
                              "Notes, Filename, bNote, NoteContent) values (?, ?, ?, 0, 0, ?, ?, "
                              "?, ?)"),
               {id, QDateTime(QDate(2020, 1, 1), QTime(8, 0).addSecs(id)), category, title,
                fileName, note.isEmpty() ? 0 : 1, note});
        if (!fileName.isEmpty() && !fileName.contains(QLatin1Char('\\')) &&
            fileName != QLatin1String("..")) {
            ASSERT_TRUE(picture::SavePictureFile(pictureFile(fileName), drawing(id % 100)));
        }
    }
    // A category row as the category editor makes it (`fromHandheld`: as
    // the synchronisation stores it, the name only in Notes), in `db`.
    void addCategory(int number, const QString& name, bool fromHandheld = false,
                     const char* db = "1/Current.mdb") {
        execOn(file(db),
               QStringLiteral("insert into Sketch (RecordID, ModifyDate, Category, Notes, "
                              "Filename, CategoryName) values (?, ?, ?, ?, '', ?)"),
               {static_cast<qint32>(0x80000000u | static_cast<quint32>(number)),
                QDateTime::currentDateTime(), number, fromHandheld ? name : QString(),
                fromHandheld ? QVariant() : QVariant(name)});
    }
    QVariant column(qint32 id, const char* name, const char* db = "1/Current.mdb") const {
        return scalarOn(
            file(db),
            QStringLiteral("select %1 from Sketch where RecordID = ?").arg(QLatin1String(name)),
            {id});
    }
    qlonglong count(const char* db, const char* where) const {
        return scalarOn(
                   file(db),
                   QStringLiteral("select count(*) from Sketch where %1").arg(QLatin1String(where)))
            .toLongLong();
    }

    viewer::RecordDoc& openSketch() {
        m_doc = std::make_unique<viewer::RecordDoc>(m_sketch, m_prompter);
        EXPECT_TRUE(m_doc->open(root(), QStringLiteral("Ann Lee")));
        m_list = std::make_unique<viewer::RecordList>(*m_doc);
        m_list->refill(0);
        return *m_doc;
    }

    // The sketch dialog as the editor calls it, following m_script.
    sketch::SketchDialog scriptedDialog() {
        return [this](int noteEnabled, int* note, QString* noteText, int* exists, int askTitle,
                      QString* fileName, QString* title) {
            DialogScript& s = m_script;
            ++s.calls;
            s.givenExists = *exists;
            s.givenNoteEnabled = noteEnabled;
            s.givenName = *fileName;
            s.folder = QDir::currentPath();
            EXPECT_EQ(askTitle, 1);
            *note = 0;
            noteText->clear();
            if (s.result != 1) {
                *exists = 0;
                return 0;
            }
            const QString name =
                *exists == 1 ? *fileName : inkpane::SketchDlgController::nextBitmapName(s.folder);
            EXPECT_TRUE(picture::SavePictureFile(QDir::current().filePath(name), s.drawn));
            s.savedAs = name;
            *exists = 1;
            *fileName = name;
            *title = s.title;
            return 1;
        };
    }

    sketch::SketchProgram m_sketch;
    std::unique_ptr<viewer::RecordList> m_list;
    DialogScript m_script;
    QByteArray m_xdg;
};

} // namespace sketchtest
