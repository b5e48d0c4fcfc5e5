// A memo written and drawn in Memo crosses to the simulated handheld in a
// session and comes back from it with its text and its picture's pixels
// unchanged, named after its id again.

#include "platform/ui/ScriptedPrompter.h"
#include "sync/records/picture/Bmp.h"
#include "tests/sync/session/SessionFixture.h"
#include "viewers/common/RecordDoc.h"
#include "viewers/memo/MemoEdit.h"
#include "viewers/memo/MemoProgram.h"

#include <QDir>

namespace sessiontest {
namespace {

const std::string kMemoDb = "Memo Database";

class DrawnMemoSyncTest : public SessionTest {
protected:
    void syncOption(int option) {
        onAppDb(
            QStringLiteral("update ApplicationDB set SyncOption = ? where DatabaseName = 'Memo'"),
            {option});
    }
    QVariant stored(const char* column, qint32 id) const {
        platform::db::Database db =
            platform::db::openDatabase(userFile(QStringLiteral("Current.mdb")));
        const platform::db::Recordset row = db.openRecordset(
            platform::db::RecordsetType::Snapshot,
            QStringLiteral("select %1 from Memo where RecordID = ?").arg(QLatin1String(column)),
            {id});
        return row.isEof() ? QVariant() : row.value(0);
    }
    std::optional<picture::Picture> readPicture(const QString& name) const {
        QFile file(userFile(QStringLiteral("Memo/") + name));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return picture::DecodeBmp(file.readAll());
    }

    MemoProgram m_program;
    platform::ui::ScriptedPrompter m_prompter{
        [](const QString& m) { ADD_FAILURE() << m.toStdString(); }};
};

TEST_F(DrawnMemoSyncTest, DrawnInTheViewerCrossesAndComesBackUnchanged) {
    const SessionStepsOverride steps(SessionSteps{});
    setAllOptions(0);
    syncOption(3);
    sim::SimDatabase database;
    database.name = kMemoDb;
    m_handheld.addDatabase(database);
    ASSERT_TRUE(QDir().mkpath(userFile(QStringLiteral("Memo"))));

    // A sketch as the sketch dialog saves it: black strokes on white.
    picture::Picture drawing = picture::Picture::blankSketch();
    for (int x = 10; x < 140; ++x)
        drawing.setPixel(x, x % 122, picture::kBlack);
    drawing.fillRect(QRect(60, 40, 30, 20), picture::kBlack);
    qint32 id = 0;
    {
        viewer::RecordDoc doc(m_program, m_prompter);
        ASSERT_TRUE(doc.open(programFile(QString()), QStringLiteral("Ann Lee")));
        MemoEdit edit(doc, m_program, 0);
        edit.editSketch([&drawing](QString& name, bool) {
            name = QStringLiteral("Bitmap1.bmp");
            QFile out(name);
            return out.open(QIODevice::WriteOnly) &&
                   out.write(picture::EncodeBmp(drawing, picture::BmpForm::Padded)) > 0;
        });
        ASSERT_TRUE(edit.accept(QStringLiteral("Garden plan\nbeds by the wall"), -1));
        id = edit.id();
    }
    const QString name = viewer::attachmentName(id, QStringLiteral(".skt"));
    ASSERT_EQ(stored("Filename", id).toString(), name);
    ASSERT_EQ(readPicture(name), drawing);

    ASSERT_TRUE(runSession());
    ASSERT_EQ(m_handheld.database(kMemoDb)->records.size(), 1u);

    // The desktop's memo and picture go; the handheld's copy comes back.
    platform::db::openDatabase(userFile(QStringLiteral("Current.mdb")))
        .execute(QStringLiteral("delete from Memo"));
    ASSERT_TRUE(QFile::remove(userFile(QStringLiteral("Memo/") + name)));
    syncOption(2);
    ASSERT_TRUE(runSession());
    const qint32 back = static_cast<qint32>(m_handheld.database(kMemoDb)->records.front().id);
    EXPECT_EQ(stored("Content", back).toString(),
              QStringLiteral("Garden plan\r\nbeds by the wall"));
    const QString backName = stored("Filename", back).toString();
    // The conduit spells the digits in capitals; names match without regard to case.
    EXPECT_EQ(backName.toLower(), viewer::attachmentName(back, QStringLiteral(".skt")));
    EXPECT_EQ(readPicture(backName), drawing);
}

} // namespace
} // namespace sessiontest

PIVANE_SESSION_TEST_MAIN
