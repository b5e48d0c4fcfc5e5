// What the record commands do with the files of records: the copy Cut and
// Copy keep, the file Paste gives the new record, and what Delete, Archive
// and Empty Archive leave, for a file that is there, one that is missing, an
// empty name and a name that leads out of the folder; once for pictures named
// in the record (moved to the trash) and once for voice rows (kept).

#include "../ViewerFixture.h"
#include "ChoresProgram.h"
#include "viewers/common/RecordList.h"

#include <QFile>

using namespace viewertest;
namespace ui = platform::ui;

namespace {

// Picks the branch of the switch in the test. Copy, Cut and Paste are the ones that fill the copy,
// so for them copyHoldsFile() is checked as well.
enum class Op { Copy, Cut, Paste, Delete, Archive, EmptyArchive };
// Unscoped on purpose: the values index the arrays of AttachmentCase and are added to the record
// ids, so Missing is entry 1 and record 101. The loops run from Present to Outside, so a new value
// has to go between those two, and the arrays have to grow with it.
enum Which { Present = 0, Missing = 1, EmptyName = 2, Outside = 3 };

// One row of the table at the end: the command to run on each of the four records, and what it
// should leave behind.
struct AttachmentCase {
    const char* name;
    ChoresProgram::Files files;
    Op op;
    // One entry per Which.
    std::array<bool, 4> copied;   // the copy file now holds the record's file
    std::array<bool, 4> fileGone; // the record's file left the folder
};

// GoogleTest finds this by argument lookup and prints the case's name in messages instead of the
// bytes of the struct.
void PrintTo(const AttachmentCase& c, std::ostream* out) {
    *out << c.name;
}

using Files = ChoresProgram::Files;
constexpr std::array<bool, 4> kNone{false, false, false, false};
constexpr std::array<bool, 4> kPresentOnly{true, false, false, false};

class AttachmentPolicyTest : public ViewerTest,
                             public ::testing::WithParamInterface<AttachmentCase> {
protected:
    // The rows, the files and the id counters have to be there before the document opens and the
    // list is filled. XDG_DATA_HOME is where the desktop's trash folder lies, so pointing it into
    // the test's own folder keeps the user's trash out of it and lets trashed() find what was
    // moved.
    void SetUp() override {
        ViewerTest::SetUp();
        m_xdg = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", file("xdg").toUtf8());
        m_chores = std::make_unique<ChoresProgram>(GetParam().files);
        voice() ? seedVoice() : seedPictures();
        m_doc = std::make_unique<viewer::RecordDoc>(*m_chores, m_prompter);
        ASSERT_TRUE(m_doc->open(root(), QStringLiteral("Ann Lee")));
        m_list = std::make_unique<viewer::RecordList>(*m_doc);
        m_list->refill(0);
    }
    // The environment belongs to the whole process, so later tests would see the changed value. A
    // variable that was not set comes back empty, which the XDG rules treat as not set.
    void TearDown() override { qputenv("XDG_DATA_HOME", m_xdg); }

    bool voice() const { return GetParam().files == Files::VoiceRows; }
    QString folder() const {
        return voice() ? QStringLiteral("1/TodoVox/") : QStringLiteral("1/memo/");
    }
    QString ext() const { return voice() ? QStringLiteral(".alp") : QStringLiteral(".skt"); }
    // An empty name gives the folder itself, which exists. That is why the Paste case asks
    // isEmpty() before it asks whether the file exists.
    QString inFolder(const QString& name) const {
        return root() + QLatin1Char('/') + folder() + name;
    }
    static qint32 idOf(int which) { return 100 + which; }
    // Missing gets a proper name, but seedFiles() writes no file for it. Outside, with its
    // backslash read as a path separator, leads from 1/memo/ to 1/outside.skt, a file that does
    // exist, so following the name would show.
    QString nameOf(int which) const {
        switch (which) {
        case Present:
        case Missing:
            return viewer::attachmentName(idOf(which), ext());
        case EmptyName:
            return QString();
        default:
            return QStringLiteral("..\\outside") + ext();
        }
    }
    // Returns void because ASSERT_TRUE may only be used in such a function. A failure here during
    // SetUp() keeps the test body from running.
    static void write(const QString& path, const QByteArray& bytes) {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly)) << path.toStdString();
        out.write(bytes);
    }
    // A file that cannot be opened reads as empty, so comparing with the expected text also fails
    // when the file is gone.
    static QByteArray read(const QString& path) {
        QFile in(path);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    // Of the files the records name, this writes Present's and the one outside the folder. The
    // unrelated file is named by no record. Each has its own text, so that the test can tell a
    // file left alone from one overwritten.
    void seedFiles() {
        ASSERT_TRUE(QDir(root()).mkpath(folder()));
        write(inFolder(nameOf(Present)), "the picture");
        write(file("1/outside") + ext(), "not the viewer's");
        write(inFolder(QStringLiteral("unrelated") + ext()), "stays");
    }
    void seedPictures() {
        seedFiles();
        for (int which = Present; which <= Outside; ++which)
            execOn(file("1/Current.mdb"),
                   QStringLiteral("insert into Memo (RecordID, ModifyDate, Category, Content, "
                                  "Filename) values (?, ?, 0, ?, ?)"),
                   {idOf(which), QDateTime::currentDateTime(), QStringLiteral("memo %1").arg(which),
                    nameOf(which)});
        // Sets the counter for new ids to a known number well away from the seeded records 100 to
        // 103; the Paste case expects an id below it.
        execOn(file("1/AppDB.mdb"),
               QStringLiteral("update ApplicationDB set NewPC = 5000 where DatabaseName = 'Memo'"));
    }
    void seedVoice() {
        seedFiles();
        for (int which = Present; which <= Outside; ++which) {
            execOn(file("1/Current.mdb"),
                   QStringLiteral("insert into ToDo (RecordID, ModifyDate, Category, Content, "
                                  "AlarmStatus, Priority, VoiceID) values (?, ?, 0, ?, 2, 1, ?)"),
                   {idOf(which), QDateTime::currentDateTime(), QStringLiteral("todo %1").arg(which),
                    idOf(which) + 1000});
            execOn(file("1/Current.mdb"),
                   QStringLiteral("insert into ToDoVoice (RecordID, ModifyDate, Filename) "
                                  "values (?, ?, ?)"),
                   {idOf(which) + 1000, QDateTime::currentDateTime(), nameOf(which)});
        }
        execOn(file("1/AppDB.mdb"),
               QStringLiteral("update ApplicationDB set NewPC = 5000 where DatabaseName = 'ToDo'"));
        // Voice rows take their ids from a counter of their own. Starting it at 9000 and the
        // records at 5000 shows which of the two a new file was named after.
        execOn(file("1/AppDB.mdb"),
               QStringLiteral(
                   "update ApplicationDB set NewPC = 9000 where DatabaseName = 'ToDoVoice'"));
    }

    // The commands act on the selected record, so a wrong selection has to show here and not as a
    // puzzling result later.
    void select(qint32 id) {
        m_list->refill(id);
        ASSERT_EQ(m_list->selectedId(), id);
    }
    // Takes the table from the program's descriptor, so the same check serves pictures and voice
    // records. Both arguments are put in by one arg() call, so a percent sign in the condition is
    // not taken for a place to fill.
    qlonglong count(const char* db, const QString& where) const {
        return scalarOn(file(db), QStringLiteral("select count(*) from %1 where %2")
                                      .arg(m_chores->descriptor().recordTable, where))
            .toLongLong();
    }
    // Trash/files below XDG_DATA_HOME is where the freedesktop trash keeps the files themselves.
    QString trashed(const QString& name) const {
        return file("xdg") + QStringLiteral("/Trash/files/") + name;
    }

    QByteArray m_xdg;
    std::unique_ptr<ChoresProgram> m_chores;
    std::unique_ptr<viewer::RecordList> m_list;
};

// The four records go through the command one after another on the same list. Present comes first,
// so the rounds after it also show that a copy kept earlier is not taken for theirs.
TEST_P(AttachmentPolicyTest, FilesFollowTheRecords) {
    const AttachmentCase& c = GetParam();
    for (int which = Present; which <= Outside; ++which) {
        SCOPED_TRACE(which);
        const qint32 id = idOf(which);
        const QString copyFile =
            inFolder(voice() ? QStringLiteral("copy.alp") : QStringLiteral("copy.bmp"));
        // Without this, the copy made in the round for Present would still be there and be counted
        // for the next record.
        QFile::remove(copyFile);
        select(id);
        switch (c.op) {
        case Op::Copy:
            m_list->copySelected();
            EXPECT_EQ(count("1/Current.mdb", QStringLiteral("RecordID = %1").arg(id)), 1);
            break;
        case Op::Cut:
            m_list->cutSelected();
            EXPECT_EQ(count("1/Current.mdb", QStringLiteral("RecordID = %1").arg(id)), 0);
            break;
        case Op::Paste: {
            m_list->copySelected();
            m_list->paste();
            const qint32 pasted = m_list->selectedId();
            ASSERT_LT(pasted, 5000);
            const QString name = m_doc->attachmentNameOf(pasted);
            // For pictures the new file carries the pasted record's id. For voice it carries the
            // id of the new voice row, the first below the counter: with Present, 9000 - 1 - 0 =
            // 8999.
            if (c.copied[which]) {
                // The new record's own file, named after its own id.
                EXPECT_EQ(name, viewer::attachmentName(voice() ? 9000 - 1 - which : pasted, ext()));
                EXPECT_EQ(read(inFolder(name)), "the picture");
            } else {
                // Nothing was kept, so nothing is handed on: no stale copy.
                EXPECT_TRUE(name.isEmpty() || !QFile::exists(inFolder(name))) << name.toStdString();
                // A picture's name stands in the record itself, so it has to be empty. For voice
                // it is enough that no such file exists.
                if (!voice()) {
                    EXPECT_EQ(name, QString());
                }
            }
            break;
        }
        case Op::Delete:
            m_prompter.answer(ui::Button::Yes);
            m_list->deleteSelected();
            EXPECT_EQ(count("1/Current.mdb", QStringLiteral("RecordID = %1").arg(id)), 0);
            break;
        case Op::Archive:
            m_prompter.answer(ui::Button::Yes);
            m_list->archiveSelected();
            EXPECT_EQ(count("1/Archive.mdb", QStringLiteral("RecordID = %1").arg(id)), 1);
            // The voice row moves along under the same id and keeps its file name as it was, even
            // an empty one or one that leads out of the folder.
            if (voice()) {
                EXPECT_EQ(
                    scalarOn(file("1/Archive.mdb"),
                             QStringLiteral("select Filename from ToDoVoice where RecordID = ?"),
                             {id + 1000})
                        .toString(),
                    nameOf(which));
            }
            break;
        case Op::EmptyArchive:
            // Two answers, used in order: one for archiving the record, one for emptying the
            // archive.
            m_prompter.answer(ui::Button::Yes).answer(ui::Button::Yes);
            m_list->archiveSelected();
            m_list->emptyArchive();
            // Rows with a negative RecordID are categories and not records, so they are not
            // counted.
            EXPECT_EQ(count("1/Archive.mdb", QStringLiteral("RecordID >= 0")), 0);
            if (voice()) {
                EXPECT_EQ(scalarOn(file("1/Archive.mdb"),
                                   QStringLiteral("select count(*) from ToDoVoice"))
                              .toInt(),
                          0);
            }
            break;
        }
        if (c.op == Op::Copy || c.op == Op::Cut || c.op == Op::Paste) {
            EXPECT_EQ(m_list->copyHoldsFile(), c.copied[which]);
        }
        EXPECT_EQ(QFile::exists(copyFile), c.copied[which]);
        if (c.copied[which]) {
            EXPECT_EQ(read(copyFile), "the picture");
        }
        // Present is the only record with a file of its own in the folder. That file is either
        // still there or in the trash, never in both places or in neither.
        if (which == Present) {
            EXPECT_EQ(QFile::exists(inFolder(nameOf(Present))), !c.fileGone[which]);
            EXPECT_EQ(QFile::exists(trashed(nameOf(Present))), c.fileGone[which]);
        }
        // Whatever a record names, nothing outside the folder is touched,
        // nor another file in it.
        EXPECT_EQ(read(file("1/outside") + ext()), "not the viewer's");
        EXPECT_EQ(read(inFolder(QStringLiteral("unrelated") + ext())), "stays");
        // A missing file or no file is no failure worth a message (the
        // prompter fails the test on any question not scripted).
        EXPECT_EQ(m_prompter.unanswered(), 0);
    }
}

// The copied column is the same for pictures and voice. The fileGone column differs for Cut,
// Delete and Empty Archive, where only the picture leaves. Archive moves no file for either, so a
// picture goes to the trash only when the archive is emptied.
INSTANTIATE_TEST_SUITE_P(
    Table, AttachmentPolicyTest,
    ::testing::Values(
        AttachmentCase{"PictureCopy", Files::Pictures, Op::Copy, kPresentOnly, kNone},
        AttachmentCase{"PictureCut", Files::Pictures, Op::Cut, kPresentOnly, kPresentOnly},
        AttachmentCase{"PicturePaste", Files::Pictures, Op::Paste, kPresentOnly, kNone},
        AttachmentCase{"PictureDelete", Files::Pictures, Op::Delete, kNone, kPresentOnly},
        AttachmentCase{"PictureArchive", Files::Pictures, Op::Archive, kNone, kNone},
        AttachmentCase{"PictureEmptyArchive", Files::Pictures, Op::EmptyArchive, kNone,
                       kPresentOnly},
        AttachmentCase{"VoiceCopy", Files::VoiceRows, Op::Copy, kPresentOnly, kNone},
        AttachmentCase{"VoiceCut", Files::VoiceRows, Op::Cut, kPresentOnly, kNone},
        AttachmentCase{"VoicePaste", Files::VoiceRows, Op::Paste, kPresentOnly, kNone},
        AttachmentCase{"VoiceDelete", Files::VoiceRows, Op::Delete, kNone, kNone},
        AttachmentCase{"VoiceArchive", Files::VoiceRows, Op::Archive, kNone, kNone},
        AttachmentCase{"VoiceEmptyArchive", Files::VoiceRows, Op::EmptyArchive, kNone, kNone}),
    [](const ::testing::TestParamInfo<AttachmentCase>& info) {
        // GoogleTest makes this a part of the test's name, so each name has to be unique and use
        // only letters, digits and underscores.
        return std::string(info.param.name);
    });

} // namespace
