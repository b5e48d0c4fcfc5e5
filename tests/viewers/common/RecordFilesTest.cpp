// A record and its picture file as one unit, in Memo and Sketch: a file goes
// only when no row of either database names it any more; a drawing is
// written whole under the record's name before a row names it, the record's
// picture stepping aside until the row is stored, and a save that fails
// leaves both as they were and the drawing kept (and the user told); a
// program killed while storing a drawn record leaves no row naming a file
// that is not there.

#include "../ViewerFixture.h"
#include "platform/db/Transaction.h"
#include "platform/instance/FolderLock.h"
#include "sync/records/picture/Bmp.h"
#include "tests/FolderSwap.h"
#include "tests/SmallDisk.h"
#include "viewers/chorebook/ChorebookProgram.h"
#include "viewers/chorebook/ToDoEdit.h"
#include "viewers/common/LeftoverSweep.h"
#include "viewers/common/RecordList.h"
#include "viewers/common/RecordStamp.h"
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
#include <map>
#include <memory>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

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
    static void setWritten(const QString& path, const QDateTime& when) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite)) << path.toStdString();
        ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    }
    // Every file of the folder, as it is on disk.
    static std::map<QString, viewer::FileStamp> stamps(const QString& folder) {
        std::map<QString, viewer::FileStamp> out;
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::System)) {
            struct stat st {};
            if (::lstat(QFile::encodeName(folder + QLatin1Char('/') + name).constData(), &st) == 0)
                out[name] = {static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino),
                             static_cast<qint64>(st.st_size),
                             static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 +
                                 st.st_mtim.tv_nsec};
        }
        return out;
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
                            [&](int, QString, QString* name, QString* title, int, QString) {
                                *seen = readBytes(dialogFile(*name));
                                writeBytes(dialogFile(*name), draws);
                                *title = QStringLiteral("title");
                                return cancel ? 2 : 1;
                            })
                     .edit(12);
             }},
        };
    }

    // A picture of its own for each label.
    static QByteArray picture(const char* label) {
        picture::Picture drawn = picture::Picture::blankSketch();
        const QByteArray bytes(label);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            drawn.fillRect(QRect(4 + 6 * int(i), uchar(bytes[i]) % 110, 5, 5), picture::kBlack);
        return picture::EncodeBmp(drawn, picture::BmpForm::Padded);
    }
    // The content `label` of a record file as the program's dialog opens
    // it: a picture for Memo and Sketch, the label's bytes for Talknote.
    QByteArray content(const FileProgram& p, const char* label) const {
        return p.program == &m_talknote ? QByteArray(label) : picture(label);
    }
    // A program folder as SetUp left it, with the program's folder of files
    // made.
    QString freshFolder(const FileProgram& p) {
        reseed();
        const QString folder = file("1/") + p.folder;
        EXPECT_TRUE(QDir().mkpath(folder));
        return folder;
    }
    // A program folder as SetUp left it, with the program's record 12
    // stored, naming its own file (not written): where that file and the
    // file a failed save would keep for it lie.
    struct Record12 {
        QString folder;
        QString own;
        QString keptName;
        QString kept;
    };
    Record12 freshRecord12(const FileProgram& p) {
        Record12 r;
        r.folder = freshFolder(p);
        p.store(*this, "1/Current.mdb", 12, p.ownFile);
        r.own = r.folder + QLatin1Char('/') + p.ownFile;
        r.keptName = viewer::Attachments::keptName(p.ownFile);
        r.kept = r.folder + QLatin1Char('/') + r.keptName;
        return r;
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
    // The files the clean-up's box says went to the trash, sorted, the box
    // checked to be the clean-up's.
    QStringList saidTrashed(const ui::PromptRequest& box, const FileProgram& p) const {
        EXPECT_EQ(box.caption, p.program->descriptor().word);
        const QString head = texts::kLeftoversTrashed.arg(
            QDir::toNativeSeparators(file("xdg") + QStringLiteral("/Trash")), QString());
        EXPECT_TRUE(box.text.startsWith(head)) << box.text.toStdString();
        QStringList lines = box.text.mid(head.size()).split(QLatin1Char('\n'));
        lines.sort();
        return lines;
    }
    // The paths of `names` in `folder` as a message shows them, sorted.
    static QStringList shownPaths(const QString& folder, const QStringList& names) {
        QStringList paths;
        for (const QString& name : names)
            paths.append(QDir::toNativeSeparators(folder + QLatin1Char('/') + name));
        paths.sort();
        return paths;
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
// the picture's write): an edited memo stays as it was, text and picture,
// its drawing kept beside the picture under the name the next edit starts
// from, and the user hears both; the dialog stays open on the kept drawing,
// which another OK stores. A new memo is not stored at all and the drawing
// stays for another try, which then stores both.
TEST_F(RecordFilesTest, AMemoPictureThatCannotBeWrittenLosesNeitherPicture) {
    const QString folder = file("1/memo");
    ASSERT_TRUE(QDir().mkpath(folder));
    writeBytes(folder + QStringLiteral("/0000000c.skt"), picture("old"));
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
    auto diskFull = [] {
        return std::make_unique<platform::files::ScopedWriteFault>([](const QString& path) {
            return path.endsWith(QLatin1String(".skt")) && !path.contains(QLatin1Char('~')) ? ENOSPC
                                                                                            : 0;
        });
    };
    auto full = diskFull();

    {
        MemoEdit edit(doc, m_memo, 12);
        edit.editSketch(drawing("BM-new"));
        prompter.answer(ui::Button::Ok);
        EXPECT_FALSE(edit.accept(QStringLiteral("new text"), 0));
        ASSERT_EQ(prompter.asked().size(), 1u);
        EXPECT_EQ(prompter.asked()[0].text,
                  texts::kCannotEdit + QStringLiteral("\n\n") +
                      QDir::toNativeSeparators(folder + "/0000000c.skt") +
                      QStringLiteral(": disk full.\n\nThe new file stays as ") +
                      QDir::toNativeSeparators(folder + "/0000000c-kept.skt") + QLatin1Char('.'));
        EXPECT_EQ(memoColumn("Content", 12).toString(), QStringLiteral("old text"));
        EXPECT_EQ(readBytes(folder + QStringLiteral("/0000000c.skt")), picture("old"));
        EXPECT_EQ(readBytes(folder + QStringLiteral("/0000000c-kept.skt")), QByteArray("BM-new"));
        EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/~0000000c.skt")));
        full.reset();
        EXPECT_TRUE(edit.accept(QStringLiteral("new text"), 0));
    }
    EXPECT_EQ(memoColumn("Content", 12).toString(), QStringLiteral("new text"));
    EXPECT_EQ(memoColumn("Filename", 12).toString(), QStringLiteral("0000000c.skt"));
    EXPECT_EQ(readBytes(folder + QStringLiteral("/0000000c.skt")), QByteArray("BM-new"));
    EXPECT_EQ(folderFiles(folder), QStringList{QStringLiteral("0000000c.skt")});

    full = diskFull();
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

// An edit that replaces the record's file, killed at each of its steps (the
// former file stepping aside, the new file's write, the row's commit, the
// working copy's removal, the note's) and not at all, in each program, as
// an ordinary edit and as one started from an older kept file: after the
// next start the row and the record's file agree, either both as before
// (the new content then kept for the user beside the record's file) or
// both the edit's, the user is told which, and every file's bytes are in
// the folder or the trash.
TEST_F(RecordFilesTest, AnEditKilledAtAnyStepKeepsTheRowAndItsFileOneUnit) {
    enum class Kill { SteppingAside, FileWrite, RowsCommit, WorkingCopyRemoved, NoteRemoved, None };
    struct Case {
        const char* name;
        Kill kill;
        bool stored; // the row was stored before the kill
    };
    const Case cases[] = {{"SteppingAside", Kill::SteppingAside, false},
                          {"WritingTheFile", Kill::FileWrite, false},
                          {"AtTheRowsCommit", Kill::RowsCommit, false},
                          {"RemovingTheWorkingCopy", Kill::WorkingCopyRemoved, true},
                          {"RemovingTheNote", Kill::NoteRemoved, true},
                          {"NotKilled", Kill::None, true}};
    for (const FileProgram& p : filePrograms()) {
        for (const bool fromOlderKept : {false, true}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(p.name) + (fromOlderKept ? " from kept " : " ") + c.name);
                const auto [folder, own, keptName, kept] = freshRecord12(p);
                writeBytes(own, content(p, "own"));
                setWritten(own, QDateTime::currentDateTime().addDays(-3));
                if (fromOlderKept) {
                    writeBytes(kept, content(p, "kept"));
                    setWritten(kept, QDateTime::currentDateTime().addDays(-5));
                }
                auto stampNow = [&] {
                    platform::db::Database db = platform::db::openDatabase(file("1/Current.mdb"));
                    return viewer::recordStamp(db, p.table, 12);
                };
                const QString before = stampNow();
                const QString database = QFileInfo(file("1/Current.mdb")).absoluteFilePath();
                const pid_t child = fork();
                ASSERT_GE(child, 0);
                if (child == 0) {
                    ui::ScriptedPrompter quiet([](const QString&) { _exit(4); });
                    if (fromOlderKept)
                        quiet.answer(ui::Button::Yes);
                    viewer::RecordDoc doc(*p.program, quiet);
                    if (!doc.open(root(), QStringLiteral("Ann Lee")))
                        _exit(2);
                    auto endsWith = [](const QString& path, const QString& tail) {
                        return path.endsWith(QLatin1Char('/') + tail);
                    };
                    platform::db::ScopedCommitFault commits([&](const QString& path) {
                        if (c.kill == Kill::RowsCommit && path == database)
                            _exit(0);
                        return SQLITE_OK;
                    });
                    platform::files::ScopedRenameFault renames([&](const QString& path) {
                        if ((c.kill == Kill::SteppingAside && endsWith(path, p.ownFile)) ||
                            (c.kill == Kill::WorkingCopyRemoved &&
                             endsWith(path, QLatin1Char('~') + p.ownFile)) ||
                            (c.kill == Kill::NoteRemoved && path.endsWith(QLatin1String(".edit"))))
                            _exit(0);
                        return 0;
                    });
                    platform::files::ScopedWriteFault writes([&](const QString& path) {
                        if (c.kill == Kill::FileWrite && endsWith(path, p.ownFile))
                            _exit(0);
                        return 0;
                    });
                    QByteArray seen;
                    const bool stored = p.edit(doc, content(p, "drawn"), false, &seen);
                    _exit(stored && c.kill == Kill::None ? 0 : 3);
                }
                int status = 0;
                ASSERT_EQ(waitpid(child, &status, 0), child);
                ASSERT_TRUE(WIFEXITED(status));
                ASSERT_EQ(WEXITSTATUS(status), 0) << "killed where meant";

                // The next start, and its clean-up.
                ui::ScriptedPrompter prompter(failOnSurprise());
                if (c.kill != Kill::None)
                    prompter.answer(ui::Button::Ok);
                {
                    viewer::RecordDoc doc(*p.program, prompter);
                    ASSERT_TRUE(doc.open(root(), QStringLiteral("Ann Lee")));
                    doc.clearLeftovers();
                }
                const bool stored = c.stored;
                if (c.kill != Kill::None) {
                    ASSERT_EQ(prompter.asked().size(), 1u);
                    EXPECT_EQ(prompter.asked()[0].caption, p.program->descriptor().word);
                    EXPECT_EQ(prompter.asked()[0].text,
                              stored ? texts::kCutEditFinished.arg(QDir::toNativeSeparators(own))
                                     : texts::kCutEditKept.arg(QDir::toNativeSeparators(kept)));
                }
                EXPECT_EQ(stampNow() != before, stored);
                EXPECT_EQ(readBytes(own), content(p, stored ? "drawn" : "own"));
                // Every content is somewhere: the record's file, beside it,
                // or in the trash.
                QStringList expected{p.ownFile};
                if (!stored)
                    expected.append(keptName);
                expected.sort();
                // A whole-file write killed half way leaves its temporary
                // file (a part of a copy) to the files layer.
                QStringList files = folderFiles(folder);
                files.removeIf(
                    [](const QString& name) { return name.contains(QLatin1String(".tmp")); });
                EXPECT_EQ(files, expected);
                if (!stored) {
                    EXPECT_EQ(readBytes(kept), content(p, "drawn"));
                }
                if (fromOlderKept) {
                    EXPECT_EQ(readBytes(trashed(keptName)), content(p, "kept"));
                }
                if (fromOlderKept && stored) {
                    EXPECT_EQ(readBytes(trashed(p.ownFile.left(8) + QStringLiteral("-replaced") +
                                                p.ownFile.mid(8))),
                              content(p, "own"));
                }
                EXPECT_TRUE(QDir(file("1")).entryList({QStringLiteral("*.edit*")}).isEmpty());
            }
        }
    }
}

// An edit's note that cannot be read (garbled, or a folder standing under
// its name), or that names a file other than its record's or the files its
// edit makes (another record's file as the new content, as the one set
// aside or as the kept one), is said at the next start, with the note and
// why, and kept under a name the user is told; no file is touched for it,
// even where the row is the one the note says. The edit's working copy then
// goes to the trash with what else a kill left, and the window says so.
TEST_F(RecordFilesTest, AnEditsNoteThatCannotBeReadIsSaidAndKept) {
    const FileProgram p = filePrograms()[1]; // Sketch
    const QString unclear =
        QStringLiteral("it does not say which record's file was being replaced");
    const struct {
        const char* name;
        QByteArray note; // "@" stands for the stamp the record's row has; empty: a folder
        QString why;
    } cases[] = {
        {"Garbled", "id=twelve\nname=..\\Current.mdb\n", unclear},
        {"AFolder", QByteArray(), QStringLiteral("a folder, not a file")},
        {"AnotherRecordsFile",
         "id=12\ndatabase=Current.mdb\nname=0000000d.skt\nsource=~0000000c.skt\nafter=x\n",
         unclear},
        {"AnotherRecordsFileAsTheNewContent",
         "id=12\ndatabase=Current.mdb\nname=0000000c.skt\nsource=0000000d.skt\nafter=@\n", unclear},
        {"AnotherRecordsFileSetAside",
         "id=12\ndatabase=Current.mdb\nname=0000000c.skt\n"
         "source=~0000000c.skt\naside=0000000d.skt\nafter=@\n",
         unclear},
        {"AnotherRecordsFileAsTheKeptOne",
         "id=12\ndatabase=Current.mdb\nname=0000000c.skt\nsource=~0000000c.skt\n"
         "supersedes=0000000d.skt\nafter=@\n",
         unclear},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [folder, own, keptName, kept] = freshRecord12(p);
        p.store(*this, "1/Current.mdb", 13, QStringLiteral("0000000d.skt"));
        const QString theirs = folder + QStringLiteral("/0000000d.skt");
        writeBytes(theirs, content(p, "theirs"));
        writeBytes(own, content(p, "own"));
        const QString working = folder + QStringLiteral("/~0000000c.skt");
        writeBytes(working, content(p, "drawn"));
        QByteArray text = c.note;
        {
            platform::db::Database db = platform::db::openDatabase(file("1/Current.mdb"));
            text.replace('@', viewer::recordStamp(db, p.table, 12).toUtf8());
        }
        const QString note = file("1/Sketch-0000000c.edit");
        const QString damaged = note + QStringLiteral("-damaged");
        if (text.isEmpty()) {
            ASSERT_TRUE(QDir().mkpath(note + QStringLiteral("/inside")));
        } else {
            writeBytes(note, text);
        }
        ui::ScriptedPrompter prompter(failOnSurprise());
        prompter.answer(ui::Button::Ok);
        viewer::RecordDoc doc(*p.program, prompter);
        ASSERT_TRUE(doc.open(root(), QStringLiteral("Ann Lee")));
        ASSERT_EQ(prompter.asked().size(), 1u);
        EXPECT_EQ(prompter.asked()[0].text,
                  texts::kEditNoteDamaged + QStringLiteral("\n\n") +
                      QDir::toNativeSeparators(note) + QStringLiteral(": ") + c.why +
                      QStringLiteral(".\n\n") +
                      texts::kEditNoteKept.arg(QDir::toNativeSeparators(damaged)));
        if (text.isEmpty()) {
            EXPECT_TRUE(QFileInfo(damaged + QStringLiteral("/inside")).isDir());
        } else {
            EXPECT_EQ(readBytes(damaged), text);
        }
        EXPECT_FALSE(QFileInfo::exists(note));
        EXPECT_EQ(readBytes(own), content(p, "own"));
        EXPECT_EQ(readBytes(theirs), content(p, "theirs"));
        EXPECT_EQ(readBytes(working), content(p, "drawn"));

        prompter.answer(ui::Button::Ok);
        doc.clearLeftovers();
        ASSERT_EQ(prompter.asked().size(), 2u);
        EXPECT_EQ(saidTrashed(prompter.asked()[1], p),
                  shownPaths(folder, {QStringLiteral("~0000000c.skt")}));
        EXPECT_EQ(readBytes(trashed(QStringLiteral("~0000000c.skt"))), content(p, "drawn"));
        EXPECT_EQ(readBytes(own), content(p, "own"));
        EXPECT_EQ(readBytes(theirs), content(p, "theirs"));
        if (text.isEmpty()) {
            EXPECT_TRUE(QDir(damaged).removeRecursively());
        } else {
            QFile::remove(damaged);
        }
    }
}

// A drawing or recording that could not replace the record's file (the
// disk full) leaves the record as it was and stays the user's, under a name
// of its own that the message gives: a later start leaves it, the next edit
// opens on it and its Cancel keeps it, a second failure keeps the newer try
// (the older one in the trash), and once stored it has served and goes to
// the trash.
TEST_F(RecordFilesTest, AFileAFailedSaveKeptStaysTheUsers) {
    for (const FileProgram& p : filePrograms()) {
        SCOPED_TRACE(p.name);
        const auto [folder, own, keptName, kept] = freshRecord12(p);
        writeBytes(own, content(p, "old"));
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
            EXPECT_FALSE(p.edit(doc, content(p, "first"), false, &seen));
            EXPECT_EQ(seen, content(p, "old"));
        }
        ASSERT_EQ(prompter.asked().size(), 1u);
        const QString told = prompter.asked()[0].text;
        EXPECT_TRUE(told.endsWith(QStringLiteral("stays as ") + QDir::toNativeSeparators(kept) +
                                  QLatin1Char('.')))
            << told.toStdString();
        EXPECT_TRUE(told.contains(p.ownFile + QStringLiteral(": disk full.")))
            << told.toStdString();
        EXPECT_EQ(readBytes(own), content(p, "old"));
        EXPECT_EQ(readBytes(kept), content(p, "first"));

        viewer::RecordDoc doc(*p.program, prompter);
        ASSERT_TRUE(doc.open(root(), QStringLiteral("Ann Lee")));
        EXPECT_FALSE(p.edit(doc, content(p, "second"), true, &seen));
        EXPECT_EQ(seen, content(p, "first"));
        EXPECT_EQ(readBytes(kept), content(p, "first"));
        EXPECT_EQ(readBytes(own), content(p, "old"));
        EXPECT_EQ(folderFiles(folder), (QStringList{keptName, p.ownFile}));

        {
            const auto full = diskFull();
            prompter.answer(ui::Button::Ok);
            EXPECT_FALSE(p.edit(doc, content(p, "third"), false, &seen));
            EXPECT_EQ(seen, content(p, "first"));
        }
        EXPECT_EQ(readBytes(kept), content(p, "third"));
        EXPECT_EQ(readBytes(trashed(keptName)), content(p, "first"));
        EXPECT_EQ(readBytes(own), content(p, "old"));

        EXPECT_TRUE(p.edit(doc, content(p, "fourth"), false, &seen));
        EXPECT_EQ(seen, content(p, "third"));
        EXPECT_EQ(readBytes(own), content(p, "fourth"));
        EXPECT_EQ(folderFiles(folder), QStringList{p.ownFile});
        EXPECT_EQ(prompter.asked().size(), 2u);
        EXPECT_EQ(prompter.unanswered(), 0);
    }
}

// A save that fails at any of its steps (the note that bridges a kill, the
// record's former file stepping aside, the new file's write, the row's
// commit), in each program, as an ordinary edit and as one going on from a
// kept file: the record stays as it was, every value of its row and its
// file, and the new drawing or recording is kept under the kept file's
// name, which the next start leaves and the next edit starts from.
TEST_F(RecordFilesTest, ASaveThatFailsAtAnyStepLeavesTheRecordAsItWas) {
    enum class Step { Note, SteppingAside, FileWrite, RowsCommit };
    const struct {
        const char* name;
        Step step;
    } cases[] = {{"WritingTheNote", Step::Note},
                 {"SteppingAside", Step::SteppingAside},
                 {"WritingTheFile", Step::FileWrite},
                 {"StoringTheRow", Step::RowsCommit}};
    for (const FileProgram& p : filePrograms()) {
        for (const bool fromKept : {false, true}) {
            for (const auto& c : cases) {
                SCOPED_TRACE(std::string(p.name) + (fromKept ? " from kept " : " ") + c.name);
                const auto [folder, own, keptName, kept] = freshRecord12(p);
                writeBytes(own, content(p, "own"));
                setWritten(own, QDateTime::currentDateTime().addDays(-3));
                if (fromKept)
                    writeBytes(kept, content(p, "kept"));
                const QString database = QFileInfo(file("1/Current.mdb")).absoluteFilePath();
                const QString row =
                    QStringLiteral("select * from [%1] where RecordID = 12").arg(p.table);
                const std::string before = [&] {
                    platform::db::Database db = platform::db::openDatabase(database);
                    return rowsOf(db, row);
                }();
                ui::ScriptedPrompter prompter(failOnSurprise());
                QByteArray seen;
                {
                    viewer::RecordDoc doc(*p.program, prompter);
                    ASSERT_TRUE(doc.open(root(), QStringLiteral("Ann Lee")));
                    // Sketch files an edited sketch in the category on show.
                    doc.setCurrCat(3);
                    auto failAt = [&c](Step step, const QString& path, const QString& tail) {
                        return c.step == step && path.endsWith(tail) ? ENOSPC : 0;
                    };
                    const QString ownTail = QLatin1Char('/') + p.ownFile;
                    const platform::files::ScopedWriteFault writes([&](const QString& path) {
                        return failAt(Step::Note, path, QStringLiteral(".edit")) |
                               failAt(Step::FileWrite, path, ownTail);
                    });
                    const platform::files::ScopedRenameFault renames([&](const QString& path) {
                        return failAt(Step::SteppingAside, path, ownTail) ? EACCES : 0;
                    });
                    const platform::db::ScopedCommitFault commits([&](const QString& path) {
                        return c.step == Step::RowsCommit && path == database ? SQLITE_FULL
                                                                              : SQLITE_OK;
                    });
                    prompter.answer(ui::Button::Ok);
                    EXPECT_FALSE(p.edit(doc, content(p, "drawn"), false, &seen));
                }
                EXPECT_EQ(seen, content(p, fromKept ? "kept" : "own"));
                ASSERT_EQ(prompter.asked().size(), 1u);
                const QString told = prompter.asked()[0].text;
                EXPECT_TRUE(told.startsWith(p.program->descriptor().editFailureText))
                    << told.toStdString();
                EXPECT_TRUE(told.endsWith(QStringLiteral("\n\nThe new file stays as ") +
                                          QDir::toNativeSeparators(kept) + QLatin1Char('.')))
                    << told.toStdString();
                {
                    platform::db::Database db = platform::db::openDatabase(database);
                    EXPECT_EQ(rowsOf(db, row), before);
                }
                EXPECT_EQ(readBytes(own), content(p, "own"));
                EXPECT_EQ(readBytes(kept), content(p, "drawn"));
                EXPECT_EQ(folderFiles(folder), (QStringList{keptName, p.ownFile}));
                EXPECT_TRUE(QDir(file("1")).entryList({QStringLiteral("*.edit*")}).isEmpty());
                if (fromKept) {
                    EXPECT_EQ(readBytes(trashed(keptName)), content(p, "kept"));
                }

                // The next start leaves it; the next edit starts from it.
                viewer::RecordDoc doc(*p.program, prompter);
                ASSERT_TRUE(doc.open(root(), QStringLiteral("Ann Lee")));
                doc.clearLeftovers();
                EXPECT_EQ(readBytes(kept), content(p, "drawn"));
                EXPECT_TRUE(p.edit(doc, content(p, "again"), false, &seen));
                EXPECT_EQ(seen, content(p, "drawn"));
                EXPECT_EQ(readBytes(own), content(p, "again"));
                EXPECT_EQ(folderFiles(folder), QStringList{p.ownFile});
                EXPECT_EQ(prompter.asked().size(), 1u);
            }
        }
    }
}

// An edit's save in a folder of thousands of records' files (the record's
// former file stepping aside under a name of the program's own making, the
// new one written whole in its place, the row stored), in each program,
// reads no folder whole: a folder listed to look a name up without regard
// to case is read name by name, each save, a user's many thousand files.
TEST_F(RecordFilesTest, AnEditsSaveAmongThousandsOfFilesListsNoFolder) {
    for (const FileProgram& p : filePrograms()) {
        SCOPED_TRACE(p.name);
        const auto [folder, own, keptName, kept] = freshRecord12(p);
        writeBytes(own, content(p, "own"));
        const QString extension = p.ownFile.mid(8);
        for (qint32 id = 0x1000; id < 0x1000 + 3000; ++id) {
            QFile other(folder + QLatin1Char('/') + viewer::attachmentName(id, extension));
            ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        }
        // A file of the user's under another spelling of the name the
        // former file steps aside to, which is none of the save's.
        const QString users =
            folder + QLatin1Char('/') +
            (p.ownFile.left(8) + QStringLiteral("-replaced") + extension).toUpper();
        writeBytes(users, "the user's");
        const QString drawn = folder + QStringLiteral("/~") + p.ownFile;
        writeBytes(drawn, content(p, "drawn"));
        ui::ScriptedPrompter prompter(failOnSurprise());
        viewer::RecordDoc doc(*p.program, prompter);
        ASSERT_TRUE(doc.open(root(), QStringLiteral("Ann Lee")));
        QStringList listed;
        {
            const platform::files::ScopedListingWatch watch(
                [&listed](const QString& at) { listed.append(at); });
            EXPECT_EQ(doc.changeRecord(12, {}, viewer::RecordFile{drawn, false, {}, true}),
                      viewer::RecordDoc::Update::Written);
        }
        // The user's folder, of a few names, may be listed: the edit's note
        // is looked up there.
        listed.removeAll(QFileInfo(file("1")).absoluteFilePath());
        EXPECT_TRUE(listed.isEmpty()) << "listed: " << listed.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(readBytes(own), content(p, "drawn"));
        EXPECT_FALSE(QFile::exists(drawn));
        EXPECT_EQ(readBytes(users), "the user's");
        EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 3002);
        EXPECT_EQ(prompter.asked().size(), 0u);
    }
}

// The disk full for real (a small file system that fills up as the save
// begins): the new file cannot be written, nor can the trash take the file
// kept before, which the save went on from. The record stays as it was;
// the new drawing or recording takes the kept file's name, which the next
// start leaves and the next edit starts from, and the one kept before stays
// beside it under a name the message gives.
class SaveOnAFullDiskTest : public RecordFilesTest {
protected:
    void SetUp() override {
        RecordFilesTest::SetUp();
        m_disk = std::make_unique<kavritest::SmallDisk>(root());
        if (!m_disk->mounted())
            GTEST_SKIP() << "cannot mount a small file system here: " << m_disk->error();
        seed();
    }
    void TearDown() override {
        m_disk.reset();
        RecordFilesTest::TearDown();
    }
    std::unique_ptr<kavritest::SmallDisk> m_disk;
};

TEST_F(SaveOnAFullDiskTest, KeepsTheNewFileWhereTheNextEditFindsIt) {
    for (const FileProgram& p : filePrograms()) {
        SCOPED_TRACE(p.name);
        const QString folder = file("1/") + p.folder;
        ASSERT_TRUE(QDir().mkpath(folder));
        p.store(*this, "1/Current.mdb", 12, p.ownFile);
        const QString own = folder + QLatin1Char('/') + p.ownFile;
        const QString keptName = viewer::Attachments::keptName(p.ownFile);
        const QString kept = folder + QLatin1Char('/') + keptName;
        const QString keptBefore = folder + QLatin1Char('/') + p.ownFile.left(8) +
                                   QStringLiteral("-kept-replaced") + p.ownFile.mid(8);
        writeBytes(own, content(p, "own"));
        setWritten(own, QDateTime::currentDateTime().addDays(-3));
        writeBytes(kept, content(p, "kept"));
        const QString row = QStringLiteral("select * from [%1] where RecordID = 12").arg(p.table);
        const std::string before = [&] {
            platform::db::Database db = platform::db::openDatabase(file("1/Current.mdb"));
            return rowsOf(db, row);
        }();
        ui::ScriptedPrompter prompter(failOnSurprise());
        QByteArray seen;
        {
            viewer::RecordDoc doc(*p.program, prompter);
            ASSERT_TRUE(doc.open(root(), QStringLiteral("Ann Lee")));
            // Not faults: the triggers that fill the disk once the save has
            // begun, and keep the room of what the save removes taken.
            const platform::files::ScopedWriteFault filling([&](const QString& path) {
                if (path.endsWith(QLatin1String(".edit")))
                    kavritest::SmallDisk::fill(file("filler"));
                return 0;
            });
            const platform::files::ScopedRenameFault holding([&](const QString& path) {
                if (path.endsWith(QLatin1String(".edit"))) {
                    EXPECT_EQ(::link(QFile::encodeName(path).constData(),
                                     QFile::encodeName(file("held")).constData()),
                              0);
                }
                return 0;
            });
            prompter.answer(ui::Button::Ok);
            EXPECT_FALSE(p.edit(doc, content(p, "drawn"), false, &seen));
        }
        ASSERT_TRUE(QFile::exists(file("filler"))) << "the disk was never filled";
        for (const char* room : {"filler", "held"})
            QFile::remove(file(room));
        EXPECT_EQ(seen, content(p, "kept"));
        ASSERT_EQ(prompter.asked().size(), 1u);
        EXPECT_EQ(prompter.asked()[0].text.toStdString(),
                  (p.program->descriptor().editFailureText + QStringLiteral("\n\n") +
                   QDir::toNativeSeparators(own) +
                   QStringLiteral(": disk full.\n\nThe new file stays as ") +
                   QDir::toNativeSeparators(kept) + QStringLiteral(". ") +
                   texts::kKeptBeforeStays.arg(QDir::toNativeSeparators(keptBefore)))
                      .toStdString());
        {
            platform::db::Database db = platform::db::openDatabase(file("1/Current.mdb"));
            EXPECT_EQ(rowsOf(db, row), before);
        }
        EXPECT_EQ(readBytes(own), content(p, "own"));
        EXPECT_EQ(readBytes(kept), content(p, "drawn"));
        EXPECT_EQ(readBytes(keptBefore), content(p, "kept"));

        viewer::RecordDoc doc(*p.program, prompter);
        ASSERT_TRUE(doc.open(root(), QStringLiteral("Ann Lee")));
        doc.clearLeftovers();
        EXPECT_EQ(folderFiles(folder),
                  (QStringList{QFileInfo(keptBefore).fileName(), keptName, p.ownFile}));
        EXPECT_TRUE(p.edit(doc, content(p, "again"), false, &seen));
        EXPECT_EQ(seen, content(p, "drawn"));
        EXPECT_EQ(readBytes(own), content(p, "again"));
        EXPECT_EQ(prompter.asked().size(), 1u);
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
        const QString folder = freshFolder(p);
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
            EXPECT_FALSE(p.edit(doc, content(p, "drawn"), false, &seen));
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

        EXPECT_TRUE(p.edit(doc, content(p, "drawn again"), false, &seen));
        EXPECT_EQ(seen, content(p, "drawn"));
        EXPECT_EQ(readBytes(folder + QLatin1Char('/') + p.ownFile), content(p, "drawn again"));
        EXPECT_EQ(folderFiles(folder), QStringList{p.ownFile});
    }
}

// What a command killed halfway left in the program's folder goes to the
// trash once the program next starts, and the window says which files went:
// working copies, its dialogs' files, and record files no row of either
// database names that were written longer ago than a synchronisation takes
// to store the row after its file. Files rows name, a kept file, the copy
// file and a user's own files stay; so does everything while another copy
// of the program runs on the folder.
TEST_F(RecordFilesTest, WhatAKilledCommandLeftGoesToTheTrashAtTheNextStart) {
    for (const FileProgram& p : filePrograms()) {
        SCOPED_TRACE(p.name);
        const QString folder = freshFolder(p);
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
            second.clearLeftovers();
            EXPECT_EQ(folderFiles(folder).size(), stay.size() + go.size());
        }
        running.reset();
        viewer::RecordDoc doc(*p.program, prompter);
        ASSERT_TRUE(doc.open(root(), QStringLiteral("Ann Lee")));
        // Opening looks at none of it: the window comes first.
        EXPECT_EQ(folderFiles(folder).size(), stay.size() + go.size());
        EXPECT_TRUE(prompter.asked().empty());
        prompter.answer(ui::Button::Ok);
        doc.clearLeftovers();
        QStringList expected = stay;
        expected.sort(Qt::CaseSensitive);
        EXPECT_EQ(folderFiles(folder), expected);
        for (const QString& name : go)
            EXPECT_EQ(readBytes(trashed(name)), name.toUtf8()) << name.toStdString();
        ASSERT_EQ(prompter.asked().size(), 1u);
        EXPECT_EQ(saidTrashed(prompter.asked()[0], p), shownPaths(folder, go));
    }
}

// A user of realistic size: thousands of records in both databases whose
// files were written days ago, half of them named with the digits in upper
// case (as Pivane spells them). The clean-up reads the names the rows hold
// once and looks at the folder once: exactly what killed commands left goes
// to the trash and no record's file nor any other name of the user's is
// touched, and while another copy of the program runs, with an edit open on
// its working copy, nothing goes.
TEST_F(RecordFilesTest, ARealisticUsersFolderLosesExactlyWhatKilledCommandsLeft) {
    constexpr qint32 kCurrent = 3000;
    constexpr qint32 kArchived = 300;
    for (const FileProgram& p : filePrograms()) {
        SCOPED_TRACE(p.name);
        const QString folder = freshFolder(p);
        const QString ext = p.ownFile.right(4);
        const QDateTime daysAgo = QDateTime::currentDateTime().addDays(-3);
        QStringList records;
        auto fill = [&](const char* db, qint32 from, qint32 count) {
            platform::db::Database opened = platform::db::openDatabase(file(db));
            platform::db::Transaction rows(opened);
            for (qint32 id = from; id < from + count; ++id) {
                const QString name = viewer::attachmentName(id, ext);
                const QString stored = id % 2 ? name.left(8).toUpper() + ext : name;
                opened.execute(QStringLiteral("insert into [%1] (RecordID, ModifyDate, Category, "
                                              "Filename) values (?, ?, 0, ?)")
                                   .arg(p.table),
                               {id, daysAgo, stored});
                records << name;
            }
            rows.commit();
        };
        fill("1/Current.mdb", 0x1000, kCurrent);
        fill("1/Archive.mdb", 0x5000, kArchived);
        // A row may name a file of any name; an edit's working copy is named
        // after it.
        const QString garden = QStringLiteral("Garden") + ext;
        p.store(*this, "1/Current.mdb", 0x9100, garden);
        records << garden;
        const QStringList go =
            p.dialogLeftovers +
            QStringList{QStringLiteral("~") + records[0], QStringLiteral("~") + garden.toLower(),
                        viewer::attachmentName(0x9000, ext), viewer::attachmentName(0x9001, ext)};
        const QStringList stay{viewer::Attachments::keptName(records[1]),
                               p.program->descriptor().attachments.copyFile,
                               QStringLiteral("holiday.bmp"), QStringLiteral("~holiday") + ext,
                               QStringLiteral("~notes.txt")};
        const QString fresh = viewer::attachmentName(0x9002, ext); // a session's, its row next
        for (const QString& name : records + go + stay + QStringList{fresh}) {
            writeBytes(folder + QLatin1Char('/') + name, name.toUtf8());
            if (name != fresh)
                setWritten(folder + QLatin1Char('/') + name, daysAgo);
        }
        const std::map<QString, viewer::FileStamp> before = stamps(folder);

        ui::ScriptedPrompter prompter(failOnSurprise());
        viewer::RecordDoc doc(*p.program, prompter);
        ASSERT_TRUE(doc.open(root(), QStringLiteral("Ann Lee")));
        {
            viewer::RecordDoc other(*p.program, prompter);
            ASSERT_TRUE(other.open(root(), QStringLiteral("Ann Lee")));
            const std::optional<viewer::WorkingCopy> live =
                other.attachments().workingCopy(records[2]);
            ASSERT_TRUE(live);
            doc.clearLeftovers();
            EXPECT_EQ(stamps(folder).size(), before.size() + 1);
            EXPECT_EQ(readBytes(folder + QLatin1Char('/') + live->name), records[2].toUtf8());
            // Its edit ends, and so does it.
            ASSERT_TRUE(QFile::remove(folder + QLatin1Char('/') + live->name));
        }
        EXPECT_TRUE(prompter.asked().empty());
        prompter.answer(ui::Button::Ok);
        doc.clearLeftovers();
        std::map<QString, viewer::FileStamp> expected = before;
        for (const QString& name : go) {
            expected.erase(name);
            EXPECT_EQ(readBytes(trashed(name)), name.toUtf8()) << name.toStdString();
        }
        EXPECT_TRUE(stamps(folder) == expected);
        EXPECT_EQ(QDir(file("xdg") + QStringLiteral("/Trash/files")).entryList(QDir::Files).size(),
                  go.size());
        ASSERT_EQ(prompter.asked().size(), 1u);
        EXPECT_EQ(saidTrashed(prompter.asked()[0], p), shownPaths(folder, go));
    }
}

// The sweep looks apart from the program's commands, and what it found is
// cleared later: a find goes only while it is still the file found and
// nothing has since made it someone's.
TEST_F(RecordFilesTest, WhatChangedSinceTheSweepLookedStays) {
    enum class Meanwhile {
        Nothing,
        WorkingCopyMadeAnew, // an edit opened on the record: its copy, same age
        OrphanWritten,
        OrphanNamedByARow, // the archive's row names it now
        AnotherCopyOpens,  // of the same program, on the same folder
        SessionStarts,
    };
    struct Case {
        const char* name;
        Meanwhile meanwhile;
        bool cleared;
    };
    const Case cases[] = {
        {"Nothing", Meanwhile::Nothing, true},
        {"WorkingCopyMadeAnew", Meanwhile::WorkingCopyMadeAnew, false},
        {"OrphanWritten", Meanwhile::OrphanWritten, false},
        {"OrphanNamedByARow", Meanwhile::OrphanNamedByARow, false},
        {"AnotherCopyOpens", Meanwhile::AnotherCopyOpens, false},
        {"SessionStarts", Meanwhile::SessionStarts, false},
    };
    const FileProgram p = filePrograms()[1]; // Sketch
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reseed();
        const QString folder = file("1/Sketch");
        ASSERT_TRUE(QDir().mkpath(folder));
        p.store(*this, "1/Current.mdb", 12, p.ownFile);
        const QString working = QStringLiteral("~") + p.ownFile;
        const QString orphan = QStringLiteral("0000000f.skt");
        const QDateTime daysAgo = QDateTime::currentDateTime().addDays(-3);
        for (const QString& name : {p.ownFile, working, orphan}) {
            writeBytes(folder + QLatin1Char('/') + name, name.toUtf8());
            setWritten(folder + QLatin1Char('/') + name, daysAgo);
        }
        ui::ScriptedPrompter prompter(failOnSurprise());
        viewer::RecordDoc doc(*p.program, prompter);
        ASSERT_TRUE(doc.open(root(), QStringLiteral("Ann Lee")));
        const std::unique_ptr<viewer::LeftoverSweep> sweep = doc.sweepLeftovers();
        ASSERT_TRUE(sweep);
        const std::vector<viewer::Leftover> found = sweep->take();
        ASSERT_EQ(found.size(), 2u);

        std::unique_ptr<viewer::RecordDoc> other;
        std::unique_ptr<platform::instance::FolderLock> session;
        QString changed; // the one find this case changes; empty: all
        switch (c.meanwhile) {
        case Meanwhile::Nothing:
            break;
        case Meanwhile::WorkingCopyMadeAnew:
            ASSERT_TRUE(doc.attachments().workingCopy(p.ownFile));
            setWritten(folder + QLatin1Char('/') + working, daysAgo);
            changed = working;
            break;
        case Meanwhile::OrphanWritten:
            writeBytes(folder + QLatin1Char('/') + orphan, "drawn");
            changed = orphan;
            break;
        case Meanwhile::OrphanNamedByARow:
            p.store(*this, "1/Archive.mdb", 15, orphan.toUpper());
            changed = orphan;
            break;
        case Meanwhile::AnotherCopyOpens:
            other = std::make_unique<viewer::RecordDoc>(*p.program, prompter);
            ASSERT_TRUE(other->open(root(), QStringLiteral("Ann Lee")));
            break;
        case Meanwhile::SessionStarts:
            session = std::make_unique<platform::instance::FolderLock>(
                platform::instance::kSessionLock, QStringLiteral("Pivane"));
            ASSERT_TRUE(session->tryTake(file("1")));
            break;
        }
        QStringList gone;
        for (const QString& name : {working, orphan}) {
            if (c.cleared || (!changed.isEmpty() && name != changed))
                gone.append(name);
        }
        if (!gone.isEmpty())
            prompter.answer(ui::Button::Ok);
        doc.clearLeftovers(found);
        for (const QString& name : {working, orphan}) {
            EXPECT_EQ(QFile::exists(folder + QLatin1Char('/') + name), !gone.contains(name))
                << name.toStdString();
            EXPECT_EQ(QFile::exists(trashed(name)), gone.contains(name)) << name.toStdString();
        }
        ASSERT_EQ(prompter.asked().size(), gone.isEmpty() ? 0u : 1u);
        if (!gone.isEmpty()) {
            EXPECT_EQ(saidTrashed(prompter.asked()[0], p), shownPaths(folder, gone));
        }
        EXPECT_EQ(readBytes(folder + QLatin1Char('/') + p.ownFile), p.ownFile.toUtf8());
    }
}

// Where the rows cannot all be read, no record file can be told to be
// nobody's, and nothing is cleared; where the trash refuses, the leftovers
// stay where they are and the program goes on.
TEST_F(RecordFilesTest, TheCleanUpLosesNothingWhenItCannotReadOrMove) {
    const FileProgram p = filePrograms()[0]; // Memo
    for (const bool unreadableArchive : {true, false}) {
        SCOPED_TRACE(unreadableArchive ? "unreadable archive" : "trash refuses");
        reseed();
        const QString folder = file("1/memo");
        ASSERT_TRUE(QDir().mkpath(folder));
        p.store(*this, "1/Archive.mdb", 13, QStringLiteral("0000000d.skt"));
        const QStringList names{QStringLiteral("0000000d.skt"), QStringLiteral("0000000f.skt"),
                                QStringLiteral("~0000000d.skt")};
        for (const QString& name : names) {
            writeBytes(folder + QLatin1Char('/') + name, name.toUtf8());
            setWritten(folder + QLatin1Char('/') + name, QDateTime::currentDateTime().addDays(-3));
        }
        ui::ScriptedPrompter prompter(failOnSurprise());
        viewer::RecordDoc doc(*p.program, prompter);
        ASSERT_TRUE(doc.open(root(), QStringLiteral("Ann Lee")));
        if (unreadableArchive) {
            writeBytes(file("1/Archive.mdb"), "not a database");
        } else {
            ASSERT_TRUE(QDir().mkpath(file("xdg")));
            writeBytes(file("xdg/Trash"), "a file where the trash would be");
        }
        doc.clearLeftovers();
        QStringList expected = names;
        expected.sort();
        EXPECT_EQ(folderFiles(folder), expected);
        EXPECT_TRUE(prompter.asked().empty());
    }
}

// An edit goes on from the file a failed save kept when that is the newest
// there is. One older than the record's own file (a synchronisation brought
// a newer one since) is not taken silently: the user is told both files and
// dates, and what each answer does with each. Neither file is ever lost:
// answered Yes, the save puts the edit in the record's file and both the
// newer file and the kept one in the trash; answered No, the kept file goes
// to the trash at once. Where the trash refuses, a file stays beside the
// record's under a name the user is told.
TEST_F(RecordFilesTest, AKeptFileOlderThanTheRecordsOwnIsTheUsersChoice) {
    struct Case {
        const char* name;
        std::optional<int> keptDaysAgo;   // none: nothing kept
        std::optional<ui::Button> answer; // to the question, where it is asked
        bool fromKept;                    // the edit starts from the kept file
        bool trashRefuses = false;
    };
    const Case cases[] = {
        {"NothingKept", std::nullopt, std::nullopt, false},
        {"KeptNewer", 1, std::nullopt, true},
        {"KeptOlderTaken", 5, ui::Button::Yes, true},
        {"KeptOlderLeft", 5, ui::Button::No, false},
        {"KeptOlderTakenTrashRefuses", 5, ui::Button::Yes, true, true},
        {"KeptOlderLeftTrashRefuses", 5, ui::Button::No, false, true},
    };
    for (const FileProgram& p : filePrograms()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(p.name) + " " + c.name);
            const auto [folder, own, keptName, kept] = freshRecord12(p);
            writeBytes(own, content(p, "own"));
            setWritten(own, QDateTime::currentDateTime().addDays(-3));
            if (c.keptDaysAgo) {
                writeBytes(kept, content(p, "kept"));
                setWritten(kept, QDateTime::currentDateTime().addDays(-*c.keptDaysAgo));
            }
            const QDateTime ownWritten = QFileInfo(own).lastModified();
            const QDateTime keptWritten = QFileInfo(kept).lastModified();
            if (c.trashRefuses) {
                ASSERT_TRUE(QDir().mkpath(file("xdg")));
                writeBytes(file("xdg/Trash"), "a file where the trash would be");
            }
            ui::ScriptedPrompter prompter(failOnSurprise());
            if (c.answer)
                prompter.answer(*c.answer);
            if (c.trashRefuses)
                prompter.answer(ui::Button::Ok);
            viewer::RecordDoc doc(*p.program, prompter);
            ASSERT_TRUE(doc.open(root(), QStringLiteral("Ann Lee")));
            QByteArray seen;
            EXPECT_TRUE(p.edit(doc, content(p, "drawn"), false, &seen));
            EXPECT_EQ(seen, content(p, c.fromKept ? "kept" : "own"));
            ASSERT_EQ(prompter.asked().size(), (c.answer ? 1u : 0u) + (c.trashRefuses ? 1u : 0u));
            if (c.answer) {
                auto when = [&doc](const QDateTime& t) {
                    return doc.formatDate(t) + QLatin1Char(' ') +
                           t.toString(QStringLiteral("hh:mm"));
                };
                EXPECT_EQ(prompter.asked()[0].caption, QStringLiteral("Edit"));
                EXPECT_EQ(prompter.asked()[0].text,
                          texts::kKeptOlder.arg(QDir::toNativeSeparators(kept), when(keptWritten),
                                                QDir::toNativeSeparators(own), when(ownWritten)));
            }
            EXPECT_EQ(readBytes(own), content(p, "drawn"));
            // Where each file's bytes are now.
            const bool ownNewer = c.answer == ui::Button::Yes;
            const QString aside = folder + QLatin1Char('/') + p.ownFile.left(8) +
                                  QStringLiteral("-replaced") + p.ownFile.mid(8);
            if (c.trashRefuses) {
                const QString told = prompter.asked()[1].text;
                if (ownNewer) {
                    EXPECT_TRUE(told.startsWith(
                        texts::kFormerNotTrashed.arg(QDir::toNativeSeparators(aside)) +
                        QStringLiteral("\n\n")))
                        << told.toStdString();
                    EXPECT_EQ(readBytes(aside), content(p, "own"));
                } else {
                    EXPECT_TRUE(
                        told.startsWith(texts::kKeptNotTrashed.arg(QDir::toNativeSeparators(kept)) +
                                        QStringLiteral("\n\n")))
                        << told.toStdString();
                }
                EXPECT_EQ(readBytes(kept), content(p, "kept"));
                continue;
            }
            EXPECT_EQ(folderFiles(folder), QStringList{p.ownFile});
            if (c.keptDaysAgo) {
                EXPECT_EQ(readBytes(trashed(keptName)), content(p, "kept"));
            }
            // The newer file is in the trash under the name it stepped aside to.
            const QString asideName = QFileInfo(aside).fileName();
            EXPECT_EQ(QFile::exists(trashed(asideName)), ownNewer);
            if (ownNewer) {
                EXPECT_EQ(readBytes(trashed(asideName)), content(p, "own"));
            }
        }
    }
}

// The edit's dialog is given a copy of the record's picture. Where the
// picture cannot be opened, the user is told so of the record's own file
// (the copy is gone once the edit ends) and asked before a new picture is
// drawn to take its place; a kept drawing that cannot be opened is told as
// such, and the edit goes on from the record's own picture.
TEST_F(RecordFilesTest, APictureThatCannotBeOpenedIsToldByTheRecordsOwnFile) {
    const QByteArray broken("BM but no picture");
    struct Case {
        const char* name;
        bool keptBroken; // the kept drawing is the broken file, the record's own a picture
        ui::Button answer;
    };
    const Case cases[] = {
        {"LeftAsItIs", false, ui::Button::No},
        {"ReplacedByANewPicture", false, ui::Button::Yes},
        {"KeptDrawingBroken", true, ui::Button::Ok},
    };
    for (const FileProgram& p : filePrograms()) {
        if (p.program == &m_talknote)
            continue; // its dialog opens any sample
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(p.name) + " " + c.name);
            const auto [folder, own, keptName, kept] = freshRecord12(p);
            writeBytes(own, c.keptBroken ? content(p, "own") : broken);
            if (c.keptBroken)
                writeBytes(kept, broken);
            ui::ScriptedPrompter prompter(failOnSurprise());
            prompter.answer(c.answer);
            viewer::RecordDoc doc(*p.program, prompter);
            ASSERT_TRUE(doc.open(root(), QStringLiteral("Ann Lee")));
            QByteArray seen("(the dialog did not open)");
            const bool stored = p.edit(doc, content(p, "drawn"), false, &seen);
            ASSERT_EQ(prompter.asked().size(), 1u);
            const ui::PromptRequest& told = prompter.asked()[0];
            EXPECT_EQ(told.caption, QStringLiteral("Error"));
            EXPECT_EQ(told.icon, ui::Icon::Warning);
            if (c.keptBroken) {
                EXPECT_EQ(told.text, texts::kKeptNotOpened.arg(QDir::toNativeSeparators(kept)) +
                                         QStringLiteral("\n\n") + QDir::toNativeSeparators(kept) +
                                         QStringLiteral(": too short for a picture."));
                EXPECT_EQ(seen, content(p, "own"));
                EXPECT_EQ(readBytes(own), content(p, "drawn"));
                continue;
            }
            EXPECT_EQ(told.text, QStringLiteral("ERROR: Load error.\n\n") +
                                     QDir::toNativeSeparators(own) +
                                     QStringLiteral(": too short for a picture.\n\nDraw a new "
                                                    "picture to replace it?"));
            if (c.answer == ui::Button::No) {
                EXPECT_EQ(seen, QByteArray("(the dialog did not open)"));
                EXPECT_EQ(readBytes(own), broken);
            } else {
                EXPECT_TRUE(stored);
                EXPECT_TRUE(seen.isEmpty()) << "a new picture";
                EXPECT_EQ(readBytes(own), content(p, "drawn"));
            }
            EXPECT_EQ(folderFiles(folder), QStringList{p.ownFile});
        }
    }
}

// The edit's working copy of a kept file cannot be made (the disk full):
// the message names the kept file, which the user knows, and why, never the
// working copy; the edit goes on from the record's own file.
TEST_F(RecordFilesTest, AKeptFileThatCannotBeCopiedIsToldByItsOwnName) {
    for (const FileProgram& p : filePrograms()) {
        SCOPED_TRACE(p.name);
        const auto [folder, own, keptName, kept] = freshRecord12(p);
        writeBytes(own, content(p, "own"));
        setWritten(own, QDateTime::currentDateTime().addDays(-3));
        writeBytes(kept, content(p, "kept"));
        ui::ScriptedPrompter prompter(failOnSurprise());
        prompter.answer(ui::Button::Ok);
        viewer::RecordDoc doc(*p.program, prompter);
        ASSERT_TRUE(doc.open(root(), QStringLiteral("Ann Lee")));
        std::optional<viewer::WorkingCopy> copy;
        {
            // Full for the copy of the kept file, with room again after.
            bool first = true;
            platform::files::ScopedWriteFault full([&](const QString& path) {
                return path.endsWith(QLatin1Char('~') + p.ownFile) && std::exchange(first, false)
                           ? ENOSPC
                           : 0;
            });
            copy = doc.workingCopyOf(p.ownFile);
        }
        ASSERT_EQ(prompter.asked().size(), 1u);
        EXPECT_EQ(prompter.asked()[0].text,
                  texts::kKeptNotOpened.arg(QDir::toNativeSeparators(kept)) +
                      QStringLiteral("\n\n") + QDir::toNativeSeparators(kept) +
                      QStringLiteral(": it cannot be copied: disk full."));
        EXPECT_FALSE(prompter.asked()[0].text.contains(QLatin1Char('~')));
        ASSERT_TRUE(copy);
        EXPECT_TRUE(copy->fromKept.isEmpty());
        EXPECT_EQ(readBytes(folder + QLatin1Char('/') + copy->name), content(p, "own"));
        EXPECT_EQ(readBytes(kept), content(p, "kept"));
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
    writeBytes(folder + QLatin1Char('/') + p.ownFile, content(p, "drawn"));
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
    second.clearLeftovers();
    EXPECT_EQ(readBytes(copyPath), content(p, "drawn"));
    EXPECT_TRUE(prompter.asked().empty());
}

// A record's file that is a symbolic link to a file elsewhere: the edit
// reads through it, and the stored file replaces the link itself; the file
// it pointed to is untouched.
// What the process says on its error output while it lives.
class SaidMessages {
public:
    SaidMessages() { s_said.clear(), m_before = qInstallMessageHandler(&SaidMessages::take); }
    ~SaidMessages() { qInstallMessageHandler(m_before); }
    SaidMessages(const SaidMessages&) = delete;
    SaidMessages& operator=(const SaidMessages&) = delete;
    static QString all() { return s_said.join(u'\n'); }

private:
    static void take(QtMsgType, const QMessageLogContext&, const QString& text) { s_said << text; }
    static inline QStringList s_said;
    QtMessageHandler m_before = nullptr;
};

// The user's folder of record files is a link into another user's folder
// in the program folder: the first user's clean-up takes none of the other
// user's files and says why, and an edit draws and stores nothing there.
TEST_F(RecordFilesTest, AFolderLinkedIntoAnotherUsersIsLeftAlone) {
    for (const FileProgram& p : filePrograms()) {
        SCOPED_TRACE(p.name);
        reseed();
        const QString theirs = file("2/") + p.folder;
        ASSERT_TRUE(QDir().mkpath(theirs));
        const QString ext = p.ownFile.right(4);
        // Whatever the first user's clean-up would take as its own leftovers.
        const QDateTime yesterday = QDateTime::currentDateTime().addDays(-1);
        for (const QString& name : QStringList{QStringLiteral("0000000f") + ext, p.ownFile,
                                               QStringLiteral("~") + p.ownFile} +
                                       p.dialogLeftovers) {
            writeBytes(theirs + QLatin1Char('/') + name, "theirs: " + name.toUtf8());
            setWritten(theirs + QLatin1Char('/') + name, yesterday);
        }
        ASSERT_TRUE(QFile::link(theirs, file("1/") + p.folder));
        p.store(*this, "1/Current.mdb", 12, p.ownFile);
        const std::map<QString, viewer::FileStamp> before = stamps(theirs);
        const platform::files::ScopedProgramFolder confined(root());
        ui::ScriptedPrompter prompter([](const QString&) {});
        viewer::RecordDoc doc(*p.program, prompter);
        ASSERT_TRUE(doc.open(root(), QStringLiteral("Ann Lee")));
        {
            const SaidMessages said;
            doc.clearLeftovers();
            EXPECT_TRUE(said.all().contains(
                QStringLiteral("Nothing is cleared in %1: it leads to %2 through a link, out of "
                               "the folder that link stands in. Remove that link; what it leads "
                               "to stays as it is.")
                    .arg(QDir::toNativeSeparators(file("1/") + p.folder),
                         QDir::toNativeSeparators(theirs))))
                << said.all().toStdString();
        }
        EXPECT_EQ(stamps(theirs), before);

        QByteArray seen;
        p.edit(doc, content(p, "mine"), false, &seen);
        EXPECT_EQ(stamps(theirs), before);
        for (const auto& [name, stamp] : before)
            EXPECT_EQ(readBytes(theirs + QLatin1Char('/') + name), "theirs: " + name.toUtf8());
    }
}

// Every row of `table` in the database `db`, as text.
QStringList tableRows(const QString& db, const QString& table) {
    platform::db::Database opened = platform::db::openDatabase(db);
    QStringList rows;
    for (platform::db::Recordset row = opened.openRecordset(
             platform::db::RecordsetType::Snapshot,
             QStringLiteral("select * from [%1] order by RecordID").arg(table));
         !row.isEof(); row.moveNext()) {
        QStringList values;
        for (int i = 0; i < row.fieldCount(); ++i)
            values << row.value(i).toString();
        rows << values.join(u'|');
    }
    return rows;
}

// A folder of record files that leads into another user's folder, or whose
// links lead round in a loop (of one link or of two), met by New and Edit of
// each program with a file of its own (Chorebook's voice alarm too): the
// user is told where the folder leads and what to do before any dialog
// opens, and neither user's files nor the first user's records change.
TEST_F(RecordFilesTest, NewAndEditSayWhereTheFolderLeads) {
    chorebook::ChorebookProgram book;
    struct Case {
        const char* name;
        viewer::RecordProgram* program;
        QString folder;
        QStringList tables;
        // Stores record 12, with its file named.
        std::function<void(RecordFilesTest&)> store;
        // New (`id` 0) or Edit of record 12; `ran` is set when a dialog runs.
        std::function<void(viewer::RecordDoc&, qint32 id, bool& ran)> act;
    };
    const std::vector<FileProgram> programs = filePrograms();
    auto storeOf = [](const FileProgram& p) {
        return [p](RecordFilesTest& t) { p.store(t, "1/Current.mdb", 12, p.ownFile); };
    };
    const Case cases[] = {
        {"Memo",
         &m_memo,
         QStringLiteral("memo"),
         {QStringLiteral("Memo")},
         storeOf(programs[0]),
         [this](viewer::RecordDoc& doc, qint32 id, bool& ran) {
             MemoEdit edit(doc, m_memo, id);
             edit.editSketch([&ran](QString&, bool) { return ran = true; });
             edit.cancel();
         }},
        {"Sketch",
         &m_sketch,
         QStringLiteral("Sketch"),
         {QStringLiteral("Sketch")},
         storeOf(programs[1]),
         [](viewer::RecordDoc& doc, qint32 id, bool& ran) {
             sketch::SketchEditor editor(doc, [&ran](int, int*, QString*, int*, int, QString*,
                                                     QString*) { return ran = true, 1; });
             EXPECT_EQ(id == 0 ? editor.newSketch() : editor.editSketch(id), 0);
         }},
        {"Talknote",
         &m_talknote,
         QStringLiteral("Vox"),
         {QStringLiteral("Voice")},
         storeOf(programs[2]),
         [](viewer::RecordDoc& doc, qint32 id, bool& ran) {
             talknote::VoiceMemoRecorder recorder(doc, [&ran](int, QString, QString*, QString*, int,
                                                              QString) { return ran = true, 1; });
             EXPECT_FALSE(id == 0 ? recorder.recordNew() != 0 : recorder.edit(id));
         }},
        {"Chorebook",
         &book,
         QStringLiteral("TodoVox"),
         {QStringLiteral("ToDo"), QStringLiteral("ToDoVoice")},
         [](RecordFilesTest& t) {
             execOn(t.file("1/Current.mdb"),
                    QStringLiteral("insert into ToDo (RecordID, ModifyDate, Category, Completed, "
                                   "AlarmStatus, Priority, Content, VoiceID) values (12, ?, 0, "
                                   "0, 2, 3, 'speaks', 500)"),
                    {QDateTime(QDate(2020, 1, 1), QTime(8, 0))});
             execOn(t.file("1/Current.mdb"),
                    QStringLiteral("insert into ToDoVoice (RecordID, ModifyDate, Category, "
                                   "Filename) values (500, ?, 0, ?)"),
                    {QDateTime(QDate(2020, 1, 1), QTime(8, 0)), chorebook::VoiceFileName(500)});
         },
         [&book](viewer::RecordDoc& doc, qint32 id, bool& ran) {
             bool recorded = id != 0;
             EXPECT_EQ(chorebook::RecordVoice(doc, book, id == 0, id, recorded,
                                              [&ran](int, const QString&, QString*, QString*, int) {
                                                  return ran = true, 1;
                                              }),
                       0);
             EXPECT_EQ(recorded, id != 0);
         }},
    };
    // The links planted for the first user's folder `mine` (relative
    // targets in its own user's folder), and what the user is told of it.
    struct Link {
        const char* name;
        std::function<void(const QString& mine, const QString& theirs)> plant;
        std::function<QString(const QString& mine, const QString& theirs)> why;
    };
    const QString tail = QStringLiteral(" Remove that link; what it leads to stays as it is.");
    auto inLoop = [&tail](const QString& mine, const QString&) {
        return QStringLiteral("Nothing is drawn or recorded in %1: its links lead round in a loop.")
                   .arg(QDir::toNativeSeparators(mine)) +
               tail;
    };
    const Link links[] = {
        {"into another user's folder",
         [](const QString& mine, const QString& theirs) { ASSERT_TRUE(QFile::link(theirs, mine)); },
         [&tail](const QString& mine, const QString& theirs) {
             return QStringLiteral("Nothing is drawn or recorded in %1: it leads to %2 through a "
                                   "link, out of the folder that link stands in.")
                        .arg(QDir::toNativeSeparators(mine), QDir::toNativeSeparators(theirs)) +
                    tail;
         }},
        {"a loop of one link",
         [](const QString& mine, const QString&) {
             ASSERT_TRUE(QFile::link(QFileInfo(mine).fileName(), mine));
         },
         inLoop},
        {"a loop of two links",
         [](const QString& mine, const QString&) {
             const QString round = QFileInfo(mine).path() + QStringLiteral("/Round");
             ASSERT_TRUE(QFile::link(QStringLiteral("Round"), mine));
             ASSERT_TRUE(QFile::link(QFileInfo(mine).fileName(), round));
         },
         inLoop},
    };
    for (const Link& link : links) {
        for (const Case& c : cases) {
            for (const qint32 id : {0, 12}) {
                SCOPED_TRACE(testing::Message()
                             << link.name << ": " << c.name << (id == 0 ? " New" : " Edit"));
                reseed();
                const QString theirs = file("2/") + c.folder;
                const QString mine = file("1/") + c.folder;
                ASSERT_TRUE(QDir().mkpath(theirs));
                // What the first user's New and Edit would take or write over.
                for (const QString& name :
                     {QStringLiteral("0000000c"), QStringLiteral("000001f4"),
                      QStringLiteral("~0000000c"), QStringLiteral("Bitmap1")}) {
                    for (const char* ext : {".skt", ".alp", ".bmp"})
                        writeBytes(theirs + QLatin1Char('/') + name + QLatin1String(ext),
                                   "theirs: " + name.toUtf8() + ext);
                }
                link.plant(mine, theirs);
                const QString target = QFileInfo(mine).symLinkTarget();
                c.store(*this);
                std::map<QString, QStringList> rows;
                for (const QString& table : c.tables)
                    rows[table] = tableRows(file("1/Current.mdb"), table);
                const std::map<QString, viewer::FileStamp> before = stamps(theirs);
                const platform::files::ScopedProgramFolder confined(root());
                ui::ScriptedPrompter prompter(failOnSurprise());
                viewer::RecordDoc doc(*c.program, prompter);
                ASSERT_TRUE(doc.open(root(), QStringLiteral("Ann Lee")));
                const QString cwd = QDir::currentPath();

                prompter.answer(ui::Button::Ok);
                bool ran = false;
                c.act(doc, id, ran);
                EXPECT_FALSE(ran);
                EXPECT_EQ(prompter.asked().size(), 1u);
                const ui::PromptRequest said =
                    prompter.asked().empty() ? ui::PromptRequest{} : prompter.asked().front();
                EXPECT_EQ(said.caption, texts::kError);
                EXPECT_EQ(said.text, link.why(mine, theirs));
                EXPECT_EQ(QDir::currentPath(), cwd);
                EXPECT_EQ(stamps(theirs), before);
                for (const auto& [name, stamp] : before)
                    EXPECT_EQ(readBytes(theirs + QLatin1Char('/') + name),
                              "theirs: " + name.toUtf8());
                EXPECT_EQ(QFileInfo(mine).symLinkTarget(), target);
                for (const QString& table : c.tables)
                    EXPECT_EQ(tableRows(file("1/Current.mdb"), table), rows[table])
                        << table.toStdString();
            }
        }
    }
}

// The first user's Sketch folder swapped for a link into another user's
// folder and back, over and over, while New and Edit look at it: each time
// they refuse it, the user is told where the link leads, as read from the
// link itself, never that the folder leads to its own path.
TEST_F(RecordFilesTest, ARefusalDuringASwapNamesWhereTheLinkLeads) {
    constexpr int kLooks = 2000;
    const QString mine = file("1/Sketch");
    const QString theirs = file("2/Sketch");
    ASSERT_TRUE(QDir().mkpath(mine));
    ASSERT_TRUE(QDir().mkpath(theirs));
    const platform::files::ScopedProgramFolder confined(root());
    ui::ScriptedPrompter prompter([](const QString&) {});
    viewer::RecordDoc doc(m_sketch, prompter);
    ASSERT_TRUE(doc.open(root(), QStringLiteral("Ann Lee")));
    const QString why =
        QStringLiteral("Nothing is drawn or recorded in %1: it leads to %2 through a link, out of "
                       "the folder that link stands in. Remove that link; what it leads to stays "
                       "as it is.")
            .arg(QDir::toNativeSeparators(mine), QDir::toNativeSeparators(theirs));
    int refused = 0;
    {
        const kavritest::FolderSwap swapper(mine, QStringLiteral("../2/Sketch"));
        for (int look = 0; look < kLooks; ++look)
            refused += doc.fileFolderRefused() ? 1 : 0;
    }
    EXPECT_GT(refused, 0);
    ASSERT_EQ(prompter.asked().size(), static_cast<std::size_t>(refused));
    QStringList wrong;
    for (const ui::PromptRequest& said : prompter.asked()) {
        if (said.text != why && wrong.size() < 3)
            wrong << said.text;
    }
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(u'\n').toStdString();
}

TEST_F(RecordFilesTest, ALinkedFileIsReplacedNeverWrittenThrough) {
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    for (const FileProgram& p : filePrograms()) {
        SCOPED_TRACE(p.name);
        const QString folder = freshFolder(p);
        const QString outside = elsewhere.filePath(QString::fromLatin1(p.name));
        writeBytes(outside, content(p, "theirs"));
        p.store(*this, "1/Current.mdb", 12, p.ownFile);
        const QString own = folder + QLatin1Char('/') + p.ownFile;
        ASSERT_TRUE(QFile::link(outside, own));
        ui::ScriptedPrompter prompter(failOnSurprise());
        viewer::RecordDoc doc(*p.program, prompter);
        ASSERT_TRUE(doc.open(root(), QStringLiteral("Ann Lee")));
        QByteArray seen;
        EXPECT_TRUE(p.edit(doc, content(p, "mine"), false, &seen));
        EXPECT_EQ(seen, content(p, "theirs"));
        EXPECT_EQ(readBytes(outside), content(p, "theirs"));
        EXPECT_FALSE(QFileInfo(own).isSymLink());
        EXPECT_EQ(readBytes(own), content(p, "mine"));
        EXPECT_TRUE(prompter.asked().empty());
    }
}

} // namespace
