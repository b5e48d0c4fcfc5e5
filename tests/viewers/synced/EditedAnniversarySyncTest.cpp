// Anniversaries made in the viewer, one of each way of giving the date, cross
// to the simulated handheld in a session and come back from it unchanged;
// the viewer then shows them in their year.

#include "platform/ui/ScriptedPrompter.h"
#include "tests/sync/session/SessionFixture.h"
#include "tests/viewers/anniversaries/Forms.h"
#include "viewers/anniversaries/AnniversariesProgram.h"
#include "viewers/anniversaries/AnniversaryEdit.h"
#include "viewers/common/RecordDoc.h"
#include "viewers/common/RecordList.h"

namespace sessiontest {
namespace {

using namespace anniversaries;

// Saves three anniversaries through the viewer's forms, sends them to an empty simulated handheld,
// deletes the desktop rows and lets the next session restore them. `rows` takes a picture of the
// table before and after, and the two must be equal. The last part opens the viewer's list for a
// fixed year, to show that the restored rows still work out to the right days.
const std::string kAnniversaryDb = "Anniversaries Database";

class EditedAnniversarySyncTest : public SessionTest {
protected:
    // The desktop's option row is named 'Anniversary', unlike the handheld database,
    // 'Anniversaries Database'.
    void syncOption(int option) {
        onAppDb(QStringLiteral("update ApplicationDB set SyncOption = ? where DatabaseName = "
                               "'Anniversary'"),
                {option});
    }

    // The stored anniversaries by id, every column the handheld carries.
    std::map<qint32, QVariantMap> rows() const {
        std::map<qint32, QVariantMap> out;
        platform::db::Database db =
            platform::db::openDatabase(userFile(QStringLiteral("Current.mdb")));
        platform::db::Recordset set = db.openRecordset(
            platform::db::RecordsetType::Snapshot,
            QStringLiteral("select RecordID, AlarmStatus, Content, AnniDate, AlarmDate, "
                           "YearlyRepeat, AnniYear, AnniWeek, AnniDay, Sequence, AnniMonth, "
                           "AlarmIndicate, InputYear from Anniversary where RecordID >= 0"));
        // Values are kept as text under their column names, so a mismatch prints readably and the
        // comparison doesn't hang on the variant's type. Column 0 is RecordID, which becomes the
        // map's key; changing the select's order would break that.
        for (; !set.isEof(); set.moveNext()) {
            QVariantMap row;
            for (int i = 0; i < set.fieldCount(); ++i)
                row.insert(set.fieldName(i), set.value(i).toString());
            out[static_cast<qint32>(set.value(0).toLongLong())] = row;
        }
        return out;
    }

    // Shared by the documents below; the year set on it later decides what the list shows.
    CAnniversariesProgram m_program;
    platform::ui::ScriptedPrompter m_prompter{
        [](const QString& m) { ADD_FAILURE() << m.toStdString(); }};
};

TEST_F(EditedAnniversarySyncTest, EditedInTheViewerCrossesAndComesBackUnchanged) {
    const SessionStepsOverride steps(SessionSteps{});
    setAllOptions(0);
    syncOption(3);
    sim::SimDatabase database;
    database.name = kAnniversaryDb;
    m_handheld.addDatabase(database);

    {
        viewer::RecordDoc doc(m_program, m_prompter);
        ASSERT_TRUE(doc.open(programFile(QString()), QStringLiteral("Ann Lee")));
        AnniversaryForm lastFriday = formtest::byMonth(0, 5, 2, "2009");
        lastFriday.content = QStringLiteral("Last Friday of February");
        lastFriday.yearlyRepeat = true;
        lastFriday.setAlarmChoice(AlarmChoice::DayBefore);
        AnniversaryForm weekOne = formtest::byWeek(1, 3, "2003");
        weekOne.content = QStringLiteral("Wednesday of week 1");
        weekOne.yearlyRepeat = true;
        weekOne.setAlarmChoice(AlarmChoice::ExactDay);
        // Left without a yearly repeat or an alarm, as the counterpart to the other two; this is
        // why it is missing from the 2014 list at the end.
        AnniversaryForm once = formtest::byDate(QDate(2009, 8, 1));
        once.content = QStringLiteral("Just once");
        // The flag `true` with id 0 saves a new record. The order matters, because the id of the
        // first form is worked out from it below.
        for (const AnniversaryForm& form : {lastFriday, weekOne, once})
            ASSERT_EQ(SaveAnniversaryForm(doc, m_program, form, true, 0).result,
                      SaveOutcome::Result::Saved);
        // Opened and saved unchanged in the viewer before it crosses.
        const qint32 first = doc.newRecordId() + 3;
        // Ids are given out downwards: if the next free one is n, the three saves took n+3, n+2
        // and n+1, so n+3 is the last Friday. Here `false` with that id saves over the existing
        // row.
        ASSERT_EQ(SaveAnniversaryForm(doc, m_program, ReadAnniversaryForm(doc, first), false, first)
                      .result,
                  SaveOutcome::Result::Saved);
    }
    const std::map<qint32, QVariantMap> made = rows();
    // Still three, so saving the opened form again replaced its row and added none.
    ASSERT_EQ(made.size(), 3u);

    ASSERT_TRUE(runSession());
    EXPECT_TRUE(m_log.contains(QStringLiteral("Anniversaries OK"))) << m_log.toStdString();
    ASSERT_EQ(m_handheld.database(kAnniversaryDb)->records.size(), 3u);

    // The desktop's rows go; the handheld's copies come back in their place.
    platform::db::openDatabase(userFile(QStringLiteral("Current.mdb")))
        .execute(QStringLiteral("delete from Anniversary"));
    // Has the handheld's records fill the emptied table, where a two-way session could take the
    // missing rows for deletions.
    syncOption(2);
    ASSERT_TRUE(runSession());
    // Compares the ids as well as the thirteen columns, so a row restored under a new id fails
    // too.
    EXPECT_EQ(rows(), made);

    // And the viewer shows the last Friday in its year.
    viewer::RecordDoc doc(m_program, m_prompter);
    ASSERT_TRUE(doc.open(programFile(QString()), QStringLiteral("Ann Lee")));
    // Set before `refill`, which builds the rows for the program's year. A fixed year keeps the
    // result independent of today's date.
    m_program.setYear(2014);
    viewer::RecordList list(doc);
    list.refill(0);
    // Two of the three: the one-time date in August 2009 doesn't fall in 2014. The rows come in
    // date order, week 1 before February.
    ASSERT_EQ(list.model()->rowCount(), 2);
    EXPECT_EQ(list.model()->rowAt(0).texts.at(0), QStringLiteral("Wednesday of week 1"));
    EXPECT_EQ(list.model()->rowAt(1).texts.at(0), QStringLiteral("Last Friday of February"));
}

} // namespace
} // namespace sessiontest

PIVANE_SESSION_TEST_MAIN
