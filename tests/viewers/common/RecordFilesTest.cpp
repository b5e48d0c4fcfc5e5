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

#include <QDir>
#include <QFile>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace viewertest;
namespace ui = platform::ui;
namespace texts = viewer::texts;

namespace {

class RecordFilesTest : public ViewerTest {
protected:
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
    EXPECT_TRUE(told.contains(QStringLiteral("~0000000c.skt"))) << told.toStdString();
    EXPECT_TRUE(told.endsWith(QStringLiteral("0000000c.skt: disk full."))) << told.toStdString();
    EXPECT_EQ(memoColumn("Content", 12).toString(), QStringLiteral("new text"));
    EXPECT_EQ(memoColumn("Filename", 12).toString(), QStringLiteral("0000000c.skt"));
    EXPECT_EQ(readBytes(folder + QStringLiteral("/0000000c.skt")), QByteArray("BM-old"));
    EXPECT_EQ(readBytes(folder + QStringLiteral("/~0000000c.skt")), QByteArray("BM-new"));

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

} // namespace
