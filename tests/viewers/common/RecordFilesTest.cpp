// A record and its picture file as one unit, in Memo and Sketch: a file goes
// only when no row of either database names it any more; a drawing is
// written whole under the record's name before a row names it, and replaces
// the record's picture only once the row is stored, both kept (and the user
// told) when that fails; a program killed while storing a drawn record
// leaves no row naming a file that is not there.

#include "../ViewerFixture.h"
#include "platform/db/Transaction.h"
#include "viewers/common/RecordList.h"
#include "viewers/memo/MemoEdit.h"
#include "viewers/memo/MemoProgram.h"
#include "viewers/sketch/SketchEditor.h"
#include "viewers/sketch/SketchProgram.h"
#include "viewers/talknote/TalknoteProgram.h"
#include "viewers/talknote/VoiceMemoRecorder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <functional>
#include <memory>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace viewertest;
namespace ui = platform::ui;
namespace texts = viewer::texts;

namespace {

class RecordFilesTest : public ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        m_xdg = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", file("xdg").toUtf8());
    }
    void TearDown() override { qputenv("XDG_DATA_HOME", m_xdg); }
    QString trashed(const QString& name) const {
        return file("xdg") + QStringLiteral("/Trash/files/") + name;
    }
    QStringList folderFiles(const QString& folder) const {
        return QDir(folder).entryList(QDir::Files | QDir::System, QDir::Name);
    }

    // The three programs whose records each have a file of their own, with
    // a stored record 12 and its file, and an edit of it through the
    // program's own dialog stand-in: `draws` is what the dialog saves
    // (nothing when empty); `seen` takes what the dialog opened on; with
    // `cancel` the user cancels after drawing.
    struct FileProgram {
        const char* name;
        viewer::RecordProgram* program;
        QString folder; // below the user folder
        QString table;
        QString ownFile;             // the name of record 12's file
        QStringList dialogLeftovers; // what its dialogs leave when killed
        // Stores record `id` naming `fileName` in the database `db`.
        std::function<void(RecordFilesTest&, const char* db, qint32 id, const QString& fileName)>
            store;
        std::function<bool(viewer::RecordDoc&, const QByteArray& draws, bool cancel,
                           QByteArray* seen)>
            edit;
    };
    std::vector<FileProgram> filePrograms() {
        auto dialogFile = [](const QString& name) { return QDir::current().filePath(name); };
        return {
            {"Memo",
             &m_memo,
             QStringLiteral("memo"),
             QStringLiteral("Memo"),
             QStringLiteral("0000000c.skt"),
             {QStringLiteral("Bitmap1.bmp"), QStringLiteral("Bitmap7.bmp")},
             [](RecordFilesTest& t, const char* db, qint32 id, const QString& name) {
                 execOn(t.file(db),
                        QStringLiteral("insert into Memo (RecordID, ModifyDate, Category, Content, "
                                       "Filename) values (?, ?, 0, 'text', ?)"),
                        {id, QDateTime(QDate(2020, 1, 1), QTime(8, 0)), name});
             },
             [this, dialogFile](viewer::RecordDoc& doc, const QByteArray& draws, bool cancel,
                                QByteArray* seen) {
                 MemoEdit edit(doc, m_memo, 12);
                 edit.editSketch([&](QString& name, bool exists) {
                     *seen = exists ? readBytes(dialogFile(name)) : QByteArray();
                     if (!exists)
                         name = QStringLiteral("Bitmap1.bmp");
                     writeBytes(dialogFile(name), draws);
                     return true;
                 });
                 if (cancel) {
                     edit.cancel();
                     return false;
                 }
                 return edit.accept(QStringLiteral("text"), 0);
             }},
            {"Sketch",
             &m_sketch,
             QStringLiteral("Sketch"),
             QStringLiteral("Sketch"),
             QStringLiteral("0000000c.skt"),
             {QStringLiteral("Bitmap1.bmp"), QStringLiteral("Bitmap7.bmp")},
             [](RecordFilesTest& t, const char* db, qint32 id, const QString& name) {
                 execOn(t.file(db),
                        QStringLiteral("insert into Sketch (RecordID, ModifyDate, Category, "
                                       "Secret, Lock, Notes, Filename, bNote, NoteContent) values "
                                       "(?, ?, 0, 0, 0, 'title', ?, 0, '')"),
                        {id, QDateTime(QDate(2020, 1, 1), QTime(8, 0)), name});
             },
             [dialogFile](viewer::RecordDoc& doc, const QByteArray& draws, bool cancel,
                          QByteArray* seen) {
                 return sketch::SketchEditor(doc, [&](int, int*, QString*, int* exists, int,
                                                      QString* name, QString* title) {
                            *seen = *exists ? readBytes(dialogFile(*name)) : QByteArray();
                            if (!*exists)
                                *name = QStringLiteral("Bitmap1.bmp");
                            writeBytes(dialogFile(*name), draws);
                            *exists = cancel ? 0 : 1;
                            *title = QStringLiteral("title");
                            return cancel ? 0 : 1;
                        }).editSketch(12) != 0;
             }},
            {"Talknote",
             &m_talknote,
             QStringLiteral("Vox"),
             QStringLiteral("Voice"),
             QStringLiteral("0000000c.alp"),
             {QStringLiteral("recording-1.alp"), QStringLiteral("KavriX.wav"),
              QStringLiteral("KavriX.alp"), QStringLiteral("voxset.tmp")},
             [](RecordFilesTest& t, const char* db, qint32 id, const QString& name) {
                 execOn(t.file(db),
                        QStringLiteral("insert into Voice (RecordID, ModifyDate, RecDate, "
                                       "Filename, Notes) values (?, ?, ?, ?, 'title')"),
                        {id, QDateTime(QDate(2020, 1, 1), QTime(8, 0)),
                         QDateTime(QDate(2020, 1, 1), QTime(8, 0)), name});
             },
             [dialogFile](viewer::RecordDoc& doc, const QByteArray& draws, bool cancel,
                          QByteArray* seen) {
                 return talknote::VoiceMemoRecorder(
                            doc,
                            [&](int, QString, QString* name, QString* title, int) {
                                *seen = readBytes(dialogFile(*name));
                                writeBytes(dialogFile(*name), draws);
                                *title = QStringLiteral("title");
                                return cancel ? 2 : 1;
                            })
                     .edit(12);
             }},
        };
    }

    // Every file a record of either database names is there.
    void expectNoRowNamesAMissingFile(const QString& table, const QString& folder) {
        for (const char* db : {"1/Current.mdb", "1/Archive.mdb"}) {
            platform::db::Database opened = platform::db::openDatabase(file(db));
            for (platform::db::Recordset rows = opened.openRecordset(
                     platform::db::RecordsetType::Snapshot,
                     QStringLiteral("select Filename from [%1] where RecordID >= 0 and "
                                    "Filename <> ''")
                         .arg(table));
                 !rows.isEof(); rows.moveNext())
                EXPECT_TRUE(QFile::exists(folder + QLatin1Char('/') + rows.value(0).toString()))
                    << db << " names " << rows.value(0).toString().toStdString();
        }
    }
    QVariant memoColumn(const char* column, qint32 id) const {
        return scalarOn(
            file("1/Current.mdb"),
            QStringLiteral("select %1 from Memo where RecordID = ?").arg(QLatin1String(column)),
            {id});
    }

    MemoProgram m_memo;
    sketch::SketchProgram m_sketch;
    talknote::TalknoteProgram m_talknote;
    QByteArray m_xdg;
};

// Memo deletes a picture, Sketch moves it to the trash: either way a file
// the same id (or a copy) in the other database still names stays, after
// Delete and Cut in either view and after Empty Archive, and goes once the
// last row naming it goes.
TEST_F(RecordFilesTest, AFileGoesOnlyWhenNoRowOfEitherDatabaseNamesIt) {
    enum class Op { Delete, Cut, DeleteInArchive, EmptyArchive };
    struct Case {
        const char* name;
        Op op;
        qint32 otherId; // the record of the other database naming the same file
    };
    const Case cases[] = {
        {"DeleteWhileTheArchiveHoldsTheSameId", Op::Delete, 12},
        {"CutWhileTheArchiveHoldsTheSameId", Op::Cut, 12},
        {"DeleteInTheArchiveWhileCurrentHoldsIt", Op::DeleteInArchive, 12},
        {"EmptyArchiveWhileCurrentHoldsIt", Op::EmptyArchive, 12},
        {"DeleteWhileACopyInTheArchiveNamesIt", Op::Delete, 99},
    };
    for (const bool sketches : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(sketches ? "Sketch " : "Memo ") + c.name);
            reseed();
            viewer::RecordProgram& program =
                sketches ? static_cast<viewer::RecordProgram&>(m_sketch) : m_memo;
            const QString table = program.descriptor().recordTable;
            const QString folder = file("1/") + program.descriptor().attachments.folder;
            ASSERT_TRUE(QDir().mkpath(folder));
            const QString picture = folder + QStringLiteral("/0000000c.skt");
            writeBytes(picture, "BM-shared");
            const QString insert = sketches
                                       ? QStringLiteral("insert into Sketch (RecordID, ModifyDate, "
                                                        "Category, Notes, Filename) values (?, ?, "
                                                        "0, 'x', '0000000c.skt')")
                                       : QStringLiteral("insert into Memo (RecordID, ModifyDate, "
                                                        "Category, Content, Filename) values (?, "
                                                        "?, 0, 'x', '0000000c.skt')");
            const bool inArchive = c.op == Op::DeleteInArchive || c.op == Op::EmptyArchive;
            execOn(file(inArchive ? "1/Archive.mdb" : "1/Current.mdb"), insert,
                   {12, QDateTime::currentDateTime()});
            execOn(file(inArchive ? "1/Current.mdb" : "1/Archive.mdb"), insert,
                   {c.otherId, QDateTime::currentDateTime()});
            ui::ScriptedPrompter prompter(failOnSurprise());
            viewer::RecordDoc doc(program, prompter);
            ASSERT_TRUE(doc.open(root(), QStringLiteral("Ann Lee")));
            doc.setCurrCat(-1);
            viewer::RecordList list(doc);
            auto run = [&](Op op) {
                switch (op) {
                case Op::Delete:
                case Op::DeleteInArchive:
                    list.refill(12);
                    prompter.answer(ui::Button::Yes);
                    list.deleteSelected();
                    break;
                case Op::Cut:
                    list.refill(12);
                    list.cutSelected();
                    break;
                case Op::EmptyArchive:
                    prompter.answer(ui::Button::Yes);
                    list.emptyArchive();
                    break;
                }
            };
            if (c.op == Op::DeleteInArchive)
                list.toggleArchiveView();
            run(c.op);
            EXPECT_EQ(
                scalarOn(file(inArchive ? "1/Archive.mdb" : "1/Current.mdb"),
                         QStringLiteral("select count(*) from [%1] where RecordID = 12").arg(table))
                    .toInt(),
                0);
            EXPECT_EQ(readBytes(picture), QByteArray("BM-shared"))
                << "still named by the other one";

            // The other one goes too: now the file goes with it.
            if (doc.isArchive() == inArchive)
                list.toggleArchiveView();
            list.refill(c.otherId);
            ASSERT_EQ(list.selectedId(), c.otherId);
            prompter.answer(ui::Button::Yes);
            list.deleteSelected();
            EXPECT_FALSE(QFile::exists(picture));
            EXPECT_EQ(prompter.unanswered(), 0);
        }
    }
}

// Memo's OK with a drawing whose file cannot be written (the disk full at
// the picture's write): an edited memo keeps its old picture and the drawing
// beside it, and the user hears both; a new memo is not stored at all and
// the drawing stays for another try, which then stores both.
TEST_F(RecordFilesTest, AMemoPictureThatCannotBeWrittenLosesNeitherPicture) {
    const QString folder = file("1/memo");
    ASSERT_TRUE(QDir().mkpath(folder));
    writeBytes(folder + QStringLiteral("/0000000c.skt"), "BM-old");
    execOn(file("1/Current.mdb"),
           QStringLiteral("insert into Memo (RecordID, ModifyDate, Category, Content, Filename) "
                          "values (12, ?, 0, 'old text', '0000000c.skt')"),
           {QDateTime::currentDateTime()});
    execOn(file("1/AppDB.mdb"),
           QStringLiteral("update ApplicationDB set NewPC = 1000 where DatabaseName = 'Memo'"));
    ui::ScriptedPrompter prompter(failOnSurprise());
    viewer::RecordDoc doc(m_memo, prompter);
    ASSERT_TRUE(doc.open(root(), QStringLiteral("Ann Lee")));
    auto drawing = [](const char* bytes) {
        return [bytes](QString& name, bool exists) {
            if (!exists)
                name = QStringLiteral("Bitmap1.bmp");
            writeBytes(QDir::current().filePath(name), bytes);
            return true;
        };
    };
    const platform::files::ScopedWriteFault full([](const QString& path) {
        return path.endsWith(QLatin1String(".skt")) && !path.contains(QLatin1Char('~')) ? ENOSPC
                                                                                        : 0;
    });

    {
        MemoEdit edit(doc, m_memo, 12);
        edit.editSketch(drawing("BM-new"));
        prompter.answer(ui::Button::Ok);
        EXPECT_TRUE(edit.accept(QStringLiteral("new text"), 0));
    }
    ASSERT_EQ(prompter.asked().size(), 1u);
    const QString told = prompter.asked()[0].text;
    EXPECT_TRUE(told.startsWith(texts::kCannotEdit + QStringLiteral("\n\n"))) << told.toStdString();
    EXPECT_TRUE(told.contains(QDir::toNativeSeparators(folder + "/0000000c-kept.skt")))
        << told.toStdString();
    EXPECT_TRUE(told.endsWith(QStringLiteral("0000000c.skt: disk full."))) << told.toStdString();
    EXPECT_EQ(memoColumn("Content", 12).toString(), QStringLiteral("new text"));
    EXPECT_EQ(memoColumn("Filename", 12).toString(), QStringLiteral("0000000c.skt"));
    EXPECT_EQ(readBytes(folder + QStringLiteral("/0000000c.skt")), QByteArray("BM-old"));
    EXPECT_EQ(readBytes(folder + QStringLiteral("/0000000c-kept.skt")), QByteArray("BM-new"));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/~0000000c.skt")));

    MemoEdit added(doc, m_memo, 0);
    added.editSketch(drawing("BM-drawn"));
    prompter.answer(ui::Button::Ok);
    EXPECT_FALSE(added.accept(QStringLiteral("a new memo"), 0));
    ASSERT_EQ(prompter.asked().size(), 2u);
    EXPECT_EQ(prompter.asked()[1].text,
              texts::kCannotAdd + QStringLiteral("\n\n") +
                  QDir::toNativeSeparators(folder + QStringLiteral("/000003e7.skt")) +
                  QStringLiteral(": disk full."));
    EXPECT_EQ(scalarOn(file("1/Current.mdb"), QStringLiteral("select count(*) from Memo where "
                                                             "RecordID >= 0"))
                  .toInt(),
              1);
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/000003e7.skt")));
    EXPECT_EQ(readBytes(folder + QStringLiteral("/Bitmap1.bmp")), QByteArray("BM-drawn"));
    expectNoRowNamesAMissingFile(QStringLiteral("Memo"), folder);
}

// Storing a drawn record killed at each of its commits (the bookkeeping
// row's, the record's) and not at all: the record is there with its
// picture, or not there; never a row naming a file that is not there.
TEST_F(RecordFilesTest, ADrawnRecordKilledWhileStoredNamesNoMissingFile) {
    struct Kill {
        const char* name;
        const char* at; // the database whose commit the kill comes before; "" none
    };
    const Kill kills[] = {
        {"AtTheCounter", "AppDB.mdb"}, {"AtTheRecord", "Current.mdb"}, {"NotKilled", ""}};
    for (const bool sketches : {true, false}) {
        for (const Kill& k : kills) {
            SCOPED_TRACE(std::string(sketches ? "Sketch " : "Memo ") + k.name);
            reseed();
            viewer::RecordProgram& program =
                sketches ? static_cast<viewer::RecordProgram&>(m_sketch) : m_memo;
            const QString folder = file("1/") + program.descriptor().attachments.folder;
            ASSERT_TRUE(QDir().mkpath(folder));
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ui::ScriptedPrompter quiet([](const QString&) { _exit(4); });
                viewer::RecordDoc doc(program, quiet);
                if (!doc.open(root(), QStringLiteral("Ann Lee")))
                    _exit(2);
                const QString at = QString::fromLatin1(k.at);
                platform::db::ScopedCommitFault kill([&at](const QString& path) {
                    if (!at.isEmpty() && path.endsWith(at, Qt::CaseInsensitive))
                        _exit(0);
                    return SQLITE_OK;
                });
                qint32 id = 0;
                if (sketches) {
                    id = sketch::SketchEditor(doc, [](int, int*, QString*, int* exists, int,
                                                      QString* name, QString* title) {
                             *name = QStringLiteral("Bitmap1.bmp");
                             writeBytes(QDir::current().filePath(*name), "BM");
                             *exists = 1;
                             *title = QStringLiteral("drawn");
                             return 1;
                         }).newSketch();
                } else {
                    MemoEdit edit(doc, m_memo, 0);
                    edit.editSketch([](QString& name, bool) {
                        name = QStringLiteral("Bitmap1.bmp");
                        writeBytes(QDir::current().filePath(name), "BM");
                        return true;
                    });
                    id = edit.accept(QStringLiteral("drawn"), 0) ? edit.id() : 0;
                }
                _exit(id != 0 && k.at[0] == '\0' ? 0 : 3);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            ASSERT_EQ(WEXITSTATUS(status), 0);
            const int stored =
                scalarOn(file("1/Current.mdb"),
                         QStringLiteral("select count(*) from [%1] where RecordID >= 0")
                             .arg(program.descriptor().recordTable))
                    .toInt();
            EXPECT_EQ(stored, k.at[0] == '\0' ? 1 : 0);
            expectNoRowNamesAMissingFile(program.descriptor().recordTable, folder);
        }
    }
}

// A drawing or recording that could not replace the record's file (the
// disk full) stays the user's, under a name of its own that the message
// gives: a later start leaves it, the next edit opens on it and its Cancel
// keeps it, a second failure keeps the newer try (the older one in the
// trash), and once stored it has served and goes to the trash.
TEST_F(RecordFilesTest, AFileAFailedSaveKeptStaysTheUsers) {
    for (const FileProgram& p : filePrograms()) {
        SCOPED_TRACE(p.name);
        reseed();
        const QString folder = file("1/") + p.folder;
        ASSERT_TRUE(QDir().mkpath(folder));
        p.store(*this, "1/Current.mdb", 12, p.ownFile);
        const QString own = folder + QLatin1Char('/') + p.ownFile;
        const QString keptName = viewer::Attachments::keptName(p.ownFile);
        const QString kept = folder + QLatin1Char('/') + keptName;
        writeBytes(own, "old");
        auto diskFull = [&p] {
            return std::make_unique<platform::files::ScopedWriteFault>(
                [name = QLatin1Char('/') + p.ownFile](const QString& path) {
                    return path.endsWith(name) ? ENOSPC : 0;
                });
        };
        ui::ScriptedPrompter prompter(failOnSurprise());
        QByteArray seen;
        {
            viewer::RecordDoc doc(*p.program, prompter);
            ASSERT_TRUE(doc.open(root(), QStringLiteral("Ann Lee")));
            const auto full = diskFull();
            prompter.answer(ui::Button::Ok);
            EXPECT_TRUE(p.edit(doc, "first", false, &seen));
            EXPECT_EQ(seen, QByteArray("old"));
        }
        ASSERT_EQ(prompter.asked().size(), 1u);
        const QString told = prompter.asked()[0].text;
        EXPECT_TRUE(told.contains(QStringLiteral("stays as ") + QDir::toNativeSeparators(kept)))
            << told.toStdString();
        EXPECT_TRUE(told.endsWith(p.ownFile + QStringLiteral(": disk full.")))
            << told.toStdString();
        EXPECT_EQ(readBytes(own), QByteArray("old"));
        EXPECT_EQ(readBytes(kept), QByteArray("first"));

        viewer::RecordDoc doc(*p.program, prompter);
        ASSERT_TRUE(doc.open(root(), QStringLiteral("Ann Lee")));
        EXPECT_FALSE(p.edit(doc, "second", true, &seen));
        EXPECT_EQ(seen, QByteArray("first"));
        EXPECT_EQ(readBytes(kept), QByteArray("first"));
        EXPECT_EQ(readBytes(own), QByteArray("old"));
        EXPECT_EQ(folderFiles(folder), (QStringList{keptName, p.ownFile}));

        {
            const auto full = diskFull();
            prompter.answer(ui::Button::Ok);
            EXPECT_TRUE(p.edit(doc, "third", false, &seen));
            EXPECT_EQ(seen, QByteArray("first"));
        }
        EXPECT_EQ(readBytes(kept), QByteArray("third"));
        EXPECT_EQ(readBytes(trashed(keptName)), QByteArray("first"));
        EXPECT_EQ(readBytes(own), QByteArray("old"));

        EXPECT_TRUE(p.edit(doc, "fourth", false, &seen));
        EXPECT_EQ(seen, QByteArray("third"));
        EXPECT_EQ(readBytes(own), QByteArray("fourth"));
        EXPECT_EQ(folderFiles(folder), QStringList{p.ownFile});
        EXPECT_EQ(prompter.asked().size(), 2u);
        EXPECT_EQ(prompter.unanswered(), 0);
    }
}

// Sketch and Talknote store an edit after their dialog has closed: when the
// store fails (here the record had lost its file, and the disk is full for
// the new one), the drawing or recording is kept for the user, who is told
// where, and the next edit starts from it.
TEST_F(RecordFilesTest, AnEditThatCannotBeStoredAfterItsDialogClosedIsKept) {
    for (const FileProgram& p : filePrograms()) {
        if (p.program == &m_memo)
            continue; // its dialog stays open on a failed OK
        SCOPED_TRACE(p.name);
        reseed();
        const QString folder = file("1/") + p.folder;
        ASSERT_TRUE(QDir().mkpath(folder));
        p.store(*this, "1/Current.mdb", 12, p.ownFile);
        const QString keptName = viewer::Attachments::keptName(p.ownFile);
        ui::ScriptedPrompter prompter(failOnSurprise());
        viewer::RecordDoc doc(*p.program, prompter);
        ASSERT_TRUE(doc.open(root(), QStringLiteral("Ann Lee")));
        QByteArray seen;
        {
            const platform::files::ScopedWriteFault full(
                [name = QLatin1Char('/') + p.ownFile](const QString& path) {
                    return path.endsWith(name) ? ENOSPC : 0;
                });
            prompter.answer(ui::Button::Ok);
            EXPECT_FALSE(p.edit(doc, "drawn", false, &seen));
        }
        ASSERT_EQ(prompter.asked().size(), 1u);
        const QString told = prompter.asked()[0].text;
        EXPECT_TRUE(
            told.startsWith(p.program->descriptor().editFailureText + QStringLiteral("\n\n")))
            << told.toStdString();
        EXPECT_TRUE(told.contains(p.ownFile + QStringLiteral(": disk full.")))
            << told.toStdString();
        EXPECT_TRUE(told.endsWith(QStringLiteral("stays as ") +
                                  QDir::toNativeSeparators(folder + QLatin1Char('/') + keptName) +
                                  QLatin1Char('.')))
            << told.toStdString();
        EXPECT_EQ(folderFiles(folder), QStringList{keptName});

        EXPECT_TRUE(p.edit(doc, "drawn again", false, &seen));
        EXPECT_EQ(seen, QByteArray("drawn"));
        EXPECT_EQ(readBytes(folder + QLatin1Char('/') + p.ownFile), QByteArray("drawn again"));
        EXPECT_EQ(folderFiles(folder), QStringList{p.ownFile});
    }
}

// What a command killed halfway left in the program's folder goes to the
// trash when the program next starts: working copies, its dialogs' files,
// and record files no row of either database names that were written
// longer ago than a synchronisation takes to store the row after its file.
// Files rows name, a kept file, the copy file and a user's own files stay;
// so does everything while another copy of the program runs on the folder.
TEST_F(RecordFilesTest, WhatAKilledCommandLeftGoesToTheTrashAtTheNextStart) {
    for (const FileProgram& p : filePrograms()) {
        SCOPED_TRACE(p.name);
        reseed();
        const QString folder = file("1/") + p.folder;
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString ext = p.ownFile.right(4);
        const QString archived = QStringLiteral("0000000d") + ext;
        const QString fresh = QStringLiteral("0000000e") + ext;
        const QString orphan = QStringLiteral("0000000f") + ext;
        p.store(*this, "1/Current.mdb", 12, p.ownFile);
        p.store(*this, "1/Archive.mdb", 13, archived);
        const QStringList stay{p.ownFile,
                               archived,
                               fresh,
                               viewer::Attachments::keptName(p.ownFile),
                               p.program->descriptor().attachments.copyFile,
                               QStringLiteral("holiday.bmp")};
        QStringList go = p.dialogLeftovers;
        go << QStringLiteral("~") + p.ownFile << orphan;
        ui::ScriptedPrompter prompter(failOnSurprise());
        auto running = std::make_unique<viewer::RecordDoc>(*p.program, prompter);
        ASSERT_TRUE(running->open(root(), QStringLiteral("Ann Lee")));
        const QDateTime yesterday = QDateTime::currentDateTime().addDays(-1);
        for (const QString& name : stay + go) {
            writeBytes(folder + QLatin1Char('/') + name, name.toUtf8());
            if (name == fresh)
                continue;
            QFile f(folder + QLatin1Char('/') + name);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.setFileTime(yesterday, QFileDevice::FileModificationTime));
        }
        {
            // Another copy runs on the folder: nothing is cleared under it.
            viewer::RecordDoc second(*p.program, prompter);
            ASSERT_TRUE(second.open(root(), QStringLiteral("Ann Lee")));
            EXPECT_EQ(folderFiles(folder).size(), stay.size() + go.size());
        }
        running.reset();
        viewer::RecordDoc doc(*p.program, prompter);
        ASSERT_TRUE(doc.open(root(), QStringLiteral("Ann Lee")));
        QStringList expected = stay;
        expected.sort(Qt::CaseSensitive);
        EXPECT_EQ(folderFiles(folder), expected);
        for (const QString& name : go)
            EXPECT_EQ(readBytes(trashed(name)), name.toUtf8()) << name.toStdString();
        EXPECT_TRUE(prompter.asked().empty());
    }
}

// Someone removes the locks folder while a copy of the program has an edit
// open: the copy puts its hold back as it looks whether a session runs (a
// viewer does so once a second), so a second copy started then still sees
// it and leaves the working copy of its edit alone.
TEST_F(RecordFilesTest, ASecondCopyLeavesTheWorkingCopyWhenTheHoldFilesWereRemoved) {
    const FileProgram p = filePrograms().front();
    const QString folder = file("1/") + p.folder;
    ASSERT_TRUE(QDir().mkpath(folder));
    p.store(*this, "1/Current.mdb", 12, p.ownFile);
    writeBytes(folder + QLatin1Char('/') + p.ownFile, "drawn");
    ui::ScriptedPrompter prompter(failOnSurprise());
    viewer::RecordDoc first(*p.program, prompter);
    ASSERT_TRUE(first.open(root(), QStringLiteral("Ann Lee")));
    const std::optional<viewer::WorkingCopy> copy = first.workingCopyOf(p.ownFile);
    ASSERT_TRUE(copy);
    const QString copyPath = folder + QLatin1Char('/') + copy->name;
    {
        // An edit open since yesterday.
        QFile f(copyPath);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addDays(-1),
                                  QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(QDir(file(".locks")).removeRecursively());
    EXPECT_FALSE(first.sessionRunning());

    viewer::RecordDoc second(*p.program, prompter);
    ASSERT_TRUE(second.open(root(), QStringLiteral("Ann Lee")));
    EXPECT_EQ(readBytes(copyPath), QByteArray("drawn"));
    EXPECT_TRUE(prompter.asked().empty());
}

// A record's file that is a symbolic link to a file elsewhere: the edit
// reads through it, and the stored file replaces the link itself; the file
// it pointed to is untouched.
TEST_F(RecordFilesTest, ALinkedFileIsReplacedNeverWrittenThrough) {
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    for (const FileProgram& p : filePrograms()) {
        SCOPED_TRACE(p.name);
        reseed();
        const QString folder = file("1/") + p.folder;
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString outside = elsewhere.filePath(QString::fromLatin1(p.name));
        writeBytes(outside, "theirs");
        p.store(*this, "1/Current.mdb", 12, p.ownFile);
        const QString own = folder + QLatin1Char('/') + p.ownFile;
        ASSERT_TRUE(QFile::link(outside, own));
        ui::ScriptedPrompter prompter(failOnSurprise());
        viewer::RecordDoc doc(*p.program, prompter);
        ASSERT_TRUE(doc.open(root(), QStringLiteral("Ann Lee")));
        QByteArray seen;
        EXPECT_TRUE(p.edit(doc, "mine", false, &seen));
        EXPECT_EQ(seen, QByteArray("theirs"));
        EXPECT_EQ(readBytes(outside), QByteArray("theirs"));
        EXPECT_FALSE(QFileInfo(own).isSymLink());
        EXPECT_EQ(readBytes(own), QByteArray("mine"));
        EXPECT_TRUE(prompter.asked().empty());
    }
}

} // namespace
