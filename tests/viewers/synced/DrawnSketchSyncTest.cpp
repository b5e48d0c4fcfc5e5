// Sketches drawn or edited in the Sketch viewer, synchronised with the
// simulated handheld: a drawing crosses and comes back pixel for pixel, and a
// sketch locked on the handheld stays locked after a desktop edit.

#include "platform/ui/ScriptedPrompter.h"
#include "sync/link/PdaDate.h"
#include "sync/link/PdaText.h"
#include "sync/records/picture/HandheldPicture.h"
#include "sync/records/picture/PictureFiles.h"
#include "tests/sync/session/SessionFixture.h"
#include "viewers/common/CategoryList.h"
#include "viewers/common/RecordDoc.h"
#include "viewers/sketch/SketchEditor.h"
#include "viewers/sketch/SketchProgram.h"

#include <QDir>

namespace sessiontest {
namespace {

// Runs sketches through real sessions between the viewer's code and a simulated handheld,
// comparing titles, pixels, flags and categories on both sides. The fixture holds the picture and
// title that a fake sketch dialog hands to the editor, so a test sets these before it edits. Each
// test prepares the handheld database, runs sessions around an edit, and then reads the desktop
// table through `column` and the handheld through `onHandheld`. The viewer's document lives in an
// inner block, so it is gone before the next session opens the same database.
const std::string kSketchDb = "Sketch Database";

// A drawing only a faithful copy gives back: a diagonal and a filled corner.
picture::Picture drawing() {
    // The diagonal runs from (31, 0) to (152, 121) and the block fills only the top left corner,
    // so a mirrored, shifted or cropped copy compares unequal.
    picture::Picture p = picture::Picture::blankSketch();
    for (int i = 0; i < 122; ++i)
        p.setPixel(i + 31, i, picture::kBlack);
    p.fillRect(QRect(0, 0, 7, 5), picture::kBlack);
    p.setPixel(152, 121, picture::kBlack);
    return p;
}

// Expected values are built with the sync code's own encoders, which give a QByteArray; the
// simulator's fields need its own byte type before the two can be compared.
sim::Bytes toSim(const QByteArray& bytes) {
    return sim::Bytes(bytes.begin(), bytes.end());
}

class DrawnSketchSyncTest : public SessionTest {
protected:
    // The base set-up comes first because the folder and the option are written into the
    // installation it prepares. `syncOption` follows `setAllOptions`, so Sketch ends with option 3
    // whatever the general call left there.
    void SetUp() override {
        SessionTest::SetUp();
        ASSERT_TRUE(QDir(programFile(QString())).mkpath(QStringLiteral("3/Sketch")));
        setAllOptions(0);
        syncOption(3);
    }
    // The tests use 3 for sessions that carry changes both ways, and 2 where the handheld's copy
    // has to replace what the desktop lost.
    void syncOption(int option) {
        onAppDb(
            QStringLiteral("update ApplicationDB set SyncOption = ? where DatabaseName = 'Sketch'"),
            {option});
    }
    // Opens the database anew on each call, so it sees what the last session or edit wrote. The
    // column name is pasted into the statement because a bound parameter can't stand for one; the
    // id is bound. A missing row gives a null QVariant, which reads as 0 or an empty string.
    QVariant column(qint32 id, const char* name) const {
        platform::db::Database db =
            platform::db::openDatabase(userFile(QStringLiteral("Current.mdb")));
        const platform::db::Recordset row = db.openRecordset(
            platform::db::RecordsetType::Snapshot,
            QStringLiteral("select %1 from Sketch where RecordID = ?").arg(QLatin1String(name)),
            {id});
        return row.isEof() ? QVariant() : row.value(0);
    }
    // Returns a copy of the record, so a later session doesn't change it. A missing database and a
    // missing record both give nullopt.
    std::optional<sim::SimRecord> onHandheld(quint32 id) const {
        if (const auto db = m_handheld.database(kSketchDb)) {
            for (const sim::SimRecord& r : db->records)
                if (r.id == id)
                    return r;
        }
        return std::nullopt;
    }

    // The sketch dialog: saves `m_drawn` under its name, titled `m_title`.
    sketch::SketchDialog dialog() {
        // Captures the fixture rather than copies of its members: a title assigned after this call
        // but before the dialog runs is still the one used.
        return [this](int, int* note, QString* noteText, int* exists, int, QString* fileName,
                      QString* title) {
            // An existing sketch is saved over its own file; a new one gets a temporary name,
            // which the editor later replaces with one made from the id.
            const QString name = *exists == 1 ? *fileName : QStringLiteral("Bitmap1.bmp");
            // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda
            // has to return an int.
            EXPECT_TRUE(picture::SavePictureFile(QDir::current().filePath(name), m_drawn));
            *note = 0;
            noteText->clear();
            *exists = 1;
            *fileName = name;
            *title = m_title;
            return 1;
        };
    }

    sketch::SketchProgram m_program;
    platform::ui::ScriptedPrompter m_prompter{
        [](const QString& m) { ADD_FAILURE() << m.toStdString(); }};
    picture::Picture m_drawn = drawing();
    QString m_title = QStringLiteral("Kite");
};

TEST_F(DrawnSketchSyncTest, ADrawingCrossesToTheHandheldAndBackPixelForPixel) {
    const SessionStepsOverride steps(SessionSteps{});
    sim::SimDatabase database;
    // The database starts empty, so a record found in it after the session can only have come from
    // the desktop.
    database.name = kSketchDb;
    m_handheld.addDatabase(database);
    qint32 id = 0;
    {
        viewer::RecordDoc doc(m_program, m_prompter);
        ASSERT_TRUE(doc.open(programFile(QString()), QStringLiteral("Ann Lee")));
        // An id of 0 means that no sketch was made.
        id = sketch::SketchEditor(doc, dialog()).newSketch();
        ASSERT_NE(id, 0);
    }
    const QString file = userFile(QStringLiteral("Sketch/") + viewer::attachmentName(id, ".skt"));
    // Checked before the session, so that a drawing spoilt by the editor isn't blamed on the
    // transfer.
    ASSERT_EQ(picture::LoadPictureFile(file), drawing());

    ASSERT_TRUE(runSession());
    const std::optional<sim::SimRecord> sent = onHandheld(static_cast<quint32>(id));
    // The size check guards the two index accesses below: field 0 is the title, field 1 the
    // picture.
    ASSERT_TRUE(sent && sent->fields.size() == 2u);
    EXPECT_EQ(sent->fields[0], toSim(TextToPda(QStringLiteral("Kite"))));
    EXPECT_EQ(sent->fields[1], toSim(picture::PictureToHandheld(drawing())));

    // The desktop's copy goes; the handheld's comes back in its place.
    platform::db::openDatabase(userFile(QStringLiteral("Current.mdb")))
        .execute(QStringLiteral("delete from Sketch where RecordID >= 0"));
    // The row went by `RecordID >= 0`, which spares category rows, whose ids are negative in this
    // table. With the file removed too, a match below can't come from a leftover.
    ASSERT_TRUE(QFile::remove(file));
    syncOption(2);
    ASSERT_TRUE(runSession());
    EXPECT_EQ(column(id, "Notes").toString(), QStringLiteral("Kite"));
    // The session wrote this row, so the file name is read from it instead of being built from the
    // id again.
    const QString back = userFile(QStringLiteral("Sketch/") + column(id, "Filename").toString());
    EXPECT_EQ(picture::LoadPictureFile(platform::files::resolve(back)), drawing());
}

TEST_F(DrawnSketchSyncTest, ALockedSketchStaysLockedAfterADesktopEdit) {
    const SessionStepsOverride steps(SessionSteps{});
    sim::SimDatabase database;
    database.name = kSketchDb;
    sim::SimRecord locked;
    locked.id = 0x60;
    locked.date = PackPdaDateTime(OleDateToPdaDateTime(QDateTime(QDate(2026, 5, 1), QTime(9, 0))));
    // Two flags are set, so that a save which keeps one and drops the other shows up.
    locked.flags = sim::kFlagLocked | sim::kFlagSecret;
    locked.fields = {toSim(TextToPda(QStringLiteral("Plan"))),
                     toSim(picture::PictureToHandheld(drawing()))};
    database.records.push_back(locked);
    m_handheld.addDatabase(database);

    ASSERT_TRUE(runSession());
    // Both flags must have reached the desktop first; otherwise the checks after the edit would
    // prove nothing.
    ASSERT_EQ(column(0x60, "Lock").toInt(), 1);
    ASSERT_EQ(column(0x60, "Secret").toInt(), 1);
    // The last session lies an hour back, so the edit is newer than it
    // whatever the clock's resolution.
    onAppDb(QStringLiteral("update ApplicationDB set LastDate = ? where DatabaseName = 'Sketch'"),
            {QDateTime::currentDateTime().addSecs(-3600)});
    {
        viewer::RecordDoc doc(m_program, m_prompter);
        ASSERT_TRUE(doc.open(programFile(QString()), QStringLiteral("Ann Lee")));
        // The new title gives the second session a change to carry, and proves below that the edit
        // really crossed.
        m_title = QStringLiteral("Plan B");
        ASSERT_TRUE(sketch::SketchEditor(doc, dialog()).editSketch(0x60));
    }
    // Looks between edit and session, which tells a flag lost by the viewer's save from one lost
    // in the transfer.
    EXPECT_EQ(column(0x60, "Lock").toInt(), 1);
    EXPECT_EQ(column(0x60, "Secret").toInt(), 1);

    ASSERT_TRUE(runSession());
    const std::optional<sim::SimRecord> after = onHandheld(0x60);
    ASSERT_TRUE(after && after->fields.size() == 2u);
    EXPECT_EQ(after->fields[0], toSim(TextToPda(QStringLiteral("Plan B"))));
    EXPECT_TRUE(after->flags & sim::kFlagLocked);
    EXPECT_EQ(column(0x60, "Lock").toInt(), 1);
    EXPECT_EQ(column(0x60, "Notes").toString(), QStringLiteral("Plan B"));
}

// The categories the Sketch box offers are the handheld's: a sketch edited
// into one of them reaches the handheld in it, and the next session undoes
// neither the filing nor the category.
TEST_F(DrawnSketchSyncTest, ASketchFiledIntoAHandheldCategoryStaysThere) {
    const SessionStepsOverride steps(SessionSteps{});
    const quint32 packed =
        PackPdaDateTime(OleDateToPdaDateTime(QDateTime(QDate(2026, 5, 1), QTime(9, 0))));
    sim::SimDatabase database;
    database.name = kSketchDb;
    sim::SimRecord drawings;
    // A category's record id is the high bit plus its number: category 1 is 0x80000001. Read as a
    // signed 32-bit id on the desktop, that is -2147483647.
    drawings.id = 0x80000001;
    drawings.date = packed;
    drawings.category = 1;
    drawings.archived = true; // the handheld lists its categories as archived
    drawings.fields = {toSim(TextToPda(QStringLiteral("Drawings")))};
    database.records.push_back(drawings);
    sim::SimRecord sketch;
    sketch.id = 0x60;
    sketch.date = packed;
    sketch.fields = {toSim(TextToPda(QStringLiteral("Plan"))),
                     toSim(picture::PictureToHandheld(drawing()))};
    database.records.push_back(sketch);
    m_handheld.addDatabase(database);

    ASSERT_TRUE(runSession());
    // Moves the last session an hour back, as in the test above, so that the edit below counts as
    // a later change.
    onAppDb(QStringLiteral("update ApplicationDB set LastDate = ? where DatabaseName = 'Sketch'"),
            {QDateTime::currentDateTime().addSecs(-3600)});
    {
        viewer::RecordDoc doc(m_program, m_prompter);
        ASSERT_TRUE(doc.open(programFile(QString()), QStringLiteral("Ann Lee")));
        std::vector<std::pair<QString, qint32>> offered;
        for (const viewer::CategoryEntry& e : viewer::readCategoryEntries(doc))
            offered.emplace_back(e.name, e.number);
        // Order counts in this comparison: Unfiled with number 0 comes first, then the category
        // the session brought over.
        EXPECT_EQ(offered, (std::vector<std::pair<QString, qint32>>{
                               {QStringLiteral("Unfiled"), 0}, {QStringLiteral("Drawings"), 1}}));
        // The fake dialog sets no category, so the editor takes it from the document; it has to be
        // chosen before `editSketch`.
        doc.setCurrCat(1); // chosen in the box
        ASSERT_TRUE(sketch::SketchEditor(doc, dialog()).editSketch(0x60));
    }
    ASSERT_EQ(column(0x60, "Category").toInt(), 1);

    ASSERT_TRUE(runSession());
    const std::optional<sim::SimRecord> sent = onHandheld(0x60);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->category, 1);
    // Nothing was edited since the last session, so this one must leave both the filing and the
    // category row as they are.
    ASSERT_TRUE(runSession());
    EXPECT_EQ(column(0x60, "Category").toInt(), 1);
    EXPECT_EQ(column(static_cast<qint32>(0x80000001u), "Notes").toString(),
              QStringLiteral("Drawings"));
}

} // namespace
} // namespace sessiontest

PIVANE_SESSION_TEST_MAIN
