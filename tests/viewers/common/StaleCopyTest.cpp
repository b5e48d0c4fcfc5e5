// Cut or Copy of a record whose file is missing after one whose file was
// there: the copy file goes, and Paste gives the new record no file; once
// for pictures named in the record and once for voice rows.

#include "../ViewerFixture.h"
#include "ChoresProgram.h"
#include "viewers/common/RecordList.h"

#include <QFile>

using namespace viewertest;

namespace {

class StaleCopyTest : public ViewerTest {
protected:
    static void write(const QString& path, const QByteArray& bytes) {
        QFile out(path);
        // A failed assertion returns from this helper only; the calling test records the failure
        // and runs on.
        ASSERT_TRUE(out.open(QIODevice::WriteOnly)) << path.toStdString();
        out.write(bytes);
    }
};

TEST_F(StaleCopyTest, ARecordWithoutItsFileLeavesNoCopyBehind) {
    using Files = ChoresProgram::Files;
    for (const Files files : {Files::Pictures, Files::VoiceRows}) {
        const bool voice = files == Files::VoiceRows;
        SCOPED_TRACE(voice ? "voice rows" : "pictures");
        const QString folder =
            root() + (voice ? QStringLiteral("/1/TodoVox/") : QStringLiteral("/1/memo/"));
        const QString ext = voice ? QStringLiteral(".alp") : QStringLiteral(".skt");
        ASSERT_TRUE(QDir().mkpath(folder));
        for (const qint32 id : {100, 101}) {
            const QString name = viewer::attachmentName(id, ext);
            if (voice) {
                // The to-do reaches its file through VoiceID: to-do 100 names voice row 1100, and
                // that row holds the file name.
                execOn(file("1/Current.mdb"),
                       QStringLiteral("insert into ToDo (RecordID, ModifyDate, Category, Content, "
                                      "AlarmStatus, Priority, VoiceID) values (?, ?, 0, ?, 2, 1, "
                                      "?)"),
                       {id, QDateTime::currentDateTime(), QStringLiteral("todo %1").arg(id),
                        id + 1000});
                execOn(file("1/Current.mdb"),
                       QStringLiteral("insert into ToDoVoice (RecordID, ModifyDate, Filename) "
                                      "values (?, ?, ?)"),
                       {id + 1000, QDateTime::currentDateTime(), name});
            } else {
                execOn(file("1/Current.mdb"),
                       QStringLiteral("insert into Memo (RecordID, ModifyDate, Category, "
                                      "Content, Filename) values (?, ?, 0, ?, ?)"),
                       {id, QDateTime::currentDateTime(), QStringLiteral("memo %1").arg(id), name});
            }
        }
        // Both records name a file, but 101's is never written, so its name points at nothing.
        write(folder + viewer::attachmentName(100, ext), "the file of 100");
        ChoresProgram chores(files);
        viewer::RecordDoc doc(chores, m_prompter);
        ASSERT_TRUE(doc.open(root(), QStringLiteral("Ann Lee")));
        viewer::RecordList list(doc);
        const QString copy = folder + chores.descriptor().attachments.copyFile;

        list.refill(100);
        list.copySelected();
        // Without this check, the later one that the copy is gone could pass with no copy ever
        // made.
        EXPECT_TRUE(QFile::exists(copy));
        list.refill(101);
        list.copySelected();
        EXPECT_FALSE(QFile::exists(copy));
        list.paste();
        const QString pasted = doc.attachmentNameOf(list.selectedId());
        // Either no name or a name without a file will do. The empty case is tested first because
        // folder plus an empty name is the folder itself.
        EXPECT_TRUE(pasted.isEmpty() || !QFile::exists(folder + pasted)) << pasted.toStdString();
    }
}

} // namespace
