// The edit dialog's rules without its window: the fields shown for a stored
// anniversary, the row OK writes for each way of giving the date, the year
// bounds, and an anniversary opened and saved unchanged staying as it was.

#include "viewers/anniversaries/AnniversaryEdit.h"

#include "../ViewerFixture.h"
#include "Forms.h"
#include "viewers/anniversaries/AnniversaryCalendar.h"
#include "viewers/anniversaries/AnniversaryProjection.h"
#include "viewers/common/EditSave.h"

#include <QCoreApplication>

using namespace viewertest;
using namespace anniversaries;
using namespace formtest;
namespace ui = platform::ui;

namespace {

// Each test builds an AnniversaryForm, hands it to SaveAnniversaryForm, and checks the result by
// reading the row back with plain SQL, so a mistake in ReadAnniversaryForm cannot hide one in
// saving. The round-trip and deletion tests also send a form read from the document through the
// same save. Document, program state and prompter come from the base fixture. A message that a
// save will raise needs its answer queued before that save runs.
class AnniversaryEditTest : public ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        openDoc();
    }

    // The stored row of `id`, every column by name.
    QVariantMap stored(qint32 id) {
        // A missing row gives an empty map, which the deletion test relies on to show that nothing
        // was written back.
        QVariantMap row;
        const platform::db::Recordset rows = m_doc->recordDb().openRecordset(
            platform::db::RecordsetType::Snapshot,
            QStringLiteral("SELECT * FROM Anniversary WHERE RecordID = ?"), {id});
        if (rows.isEof())
            return row;
        // Taking the columns from the recordset rather than from a list lets a comparison of two
        // maps cover a column added to the table later.
        for (int i = 0; i < rows.fieldCount(); ++i)
            row.insert(rows.fieldName(i), rows.value(i));
        return row;
    }

    // The defaults make a new record; saving over an existing one needs false and its id together.
    SaveOutcome save(const AnniversaryForm& form, bool newRecord = true, qint32 id = 0) {
        return SaveAnniversaryForm(*m_doc, m_program, form, newRecord, id);
    }
};

// The year appears twice on purpose: AnniYear is checked against the date's own year, InputYear
// against the year given in the form. They differ when a week crosses New Year: Thursday of week
// 53 of 2008 is 1 January 2009, so AnniYear is 2009 and InputYear 2008.
struct OkCase {
    const char* what;
    AnniversaryForm form;
    QDate date;
    int week, sequence, weekday, month, inputYear;
};

TEST_F(AnniversaryEditTest, OkStoresTheDayAndItsRule) {
    // The arguments of byMonth are sequence, weekday and month, with sequence 0 for the last one:
    // 0, 5, 2 is the last Friday of February. Such a row expects 63 in AnniWeek where a
    // week-of-year row has its week number and an exact date has 0.
    const OkCase cases[] = {
        {"the last Friday of February 2009", byMonth(0, 5, 2, "2009"), QDate(2009, 2, 27), 63, 0, 5,
         2, 2009},
        {"Wednesday of week 1 of 2003", byWeek(1, 3, "2003"), QDate(2003, 1, 1), 1, 0, 3, 1, 2003},
        // The week belongs to 2008; the day lies in 2009.
        {"a last week reaching into January", byWeek(53, 4, "2008"), QDate(2009, 1, 1), 53, 0, 4, 1,
         2008},
        {"an exact date", byDate(QDate(2015, 7, 4)), QDate(2015, 7, 4), 0, 0, 6, 7, 2015},
        {"the earliest year", byDate(QDate(1905, 1, 1)), QDate(1905, 1, 1), 0, 0, 0, 1, 1905},
        {"the latest year", byDate(QDate(2099, 12, 31)), QDate(2099, 12, 31), 0, 0, 4, 12, 2099},
    };
    for (const OkCase& c : cases) {
        SCOPED_TRACE(c.what);
        AnniversaryForm form = c.form;
        form.content = QString::fromLatin1(c.what);
        form.yearlyRepeat = true;
        const SaveOutcome outcome = save(form);
        // Stops here on failure, since the checks below need the id of a saved row.
        ASSERT_EQ(outcome.result, SaveOutcome::Result::Saved);
        EXPECT_EQ(outcome.year, c.date.year());
        // Saving moves the program to the year the day lies in, not the year typed: 2009 for week
        // 53 of 2008.
        EXPECT_EQ(m_program.year(), c.date.year());
        const QVariantMap row = stored(outcome.id);
        // Qt turns the invalid QTime into midnight when the date is valid, so the stored value
        // must carry no time of day.
        EXPECT_EQ(row.value("AnniDate").toDateTime(), QDateTime(c.date, QTime()));
        EXPECT_EQ(row.value("AnniWeek").toInt(), c.week);
        EXPECT_EQ(row.value("Sequence").toInt(), c.sequence);
        EXPECT_EQ(row.value("AnniDay").toInt(), c.weekday);
        EXPECT_EQ(row.value("AnniMonth").toInt(), c.month);
        EXPECT_EQ(row.value("AnniYear").toInt(), c.date.year());
        EXPECT_EQ(row.value("InputYear").toInt(), c.inputYear);
        EXPECT_EQ(row.value("YearlyRepeat").toInt(), 1);
        EXPECT_EQ(row.value("Content").toString(), QString::fromLatin1(c.what));
    }
}

TEST_F(AnniversaryEditTest, OkRefusesAYearOutsideTheBoundsAndWritesNothing) {
    // The first two dates lie one day outside the earliest and latest dates accepted above.
    // February 2017 has Mondays on 6, 13, 20 and 27 only, so its fifth gives no date, and that
    // gets the same message as a year out of bounds.
    const std::pair<const char*, AnniversaryForm> cases[] = {
        {"1904", byDate(QDate(1904, 12, 31))},
        {"2100", byDate(QDate(2100, 1, 1))},
        {"a week 53 the year lacks", byWeek(53, 0, "2009")},
        {"a fifth Monday the month lacks", byMonth(5, 1, 2, "2017")},
        {"a year box without a number", byMonth(1, 1, 2, "next year")},
        {"a year of the week box out of bounds", byWeek(10, 1, "1904")},
    };
    // Read before the refused saves, because a refusal must leave the bookkeeping as untouched as
    // the table.
    const qlonglong newPc = bookkeeping("NewPC");
    for (const auto& [what, form] : cases) {
        SCOPED_TRACE(what);
        m_prompter.answer(ui::Button::Ok);
        EXPECT_EQ(save(form).result, SaveOutcome::Result::Refused);
        // Calling back() below needs at least one recorded message.
        ASSERT_FALSE(m_prompter.asked().empty());
        EXPECT_EQ(m_prompter.asked().back().caption, kWarningCaption);
        EXPECT_EQ(m_prompter.asked().back().text, kYearBoundsText);
    }
    EXPECT_EQ(
        scalarOn(file("1/Current.mdb"), QStringLiteral("SELECT count(*) FROM Anniversary")).toInt(),
        0);
    EXPECT_EQ(bookkeeping("NewPC"), newPc);
}

TEST_F(AnniversaryEditTest, TheDayBeforeAlarmIsTheDayBeforeForEveryKind) {
    // Three ways to give the same Monday, 1 March 2004: as a date, as the first Monday of March,
    // and as a weekday of its week. In a leap year the day before is 29 February, so an alarm
    // worked out without the calendar would show.
    AnniversaryForm forms[] = {byDate(QDate(2004, 3, 1)), byMonth(1, 1, 3, "2004"),
                               byWeek(WeekOfYearOwned(QDate(2004, 3, 1), 0).week, 1, "2004")};
    for (AnniversaryForm& form : forms) {
        form.setAlarmChoice(AlarmChoice::DayBefore);
        const QVariantMap row = stored(save(form).id);
        // Only the alarm moves back a day; the anniversary keeps its own date.
        EXPECT_EQ(row.value("AnniDate").toDateTime().date(), QDate(2004, 3, 1));
        EXPECT_EQ(row.value("AlarmDate").toDateTime().date(), QDate(2004, 2, 29));
        EXPECT_EQ(row.value("AlarmIndicate").toInt(), 1);
        EXPECT_EQ(row.value("AlarmStatus").toInt(), 1);
    }
    AnniversaryForm onTheDay = byDate(QDate(2004, 3, 1));
    onTheDay.setAlarmChoice(AlarmChoice::ExactDay);
    const QVariantMap row = stored(save(onTheDay).id);
    EXPECT_EQ(row.value("AlarmDate").toDateTime().date(), QDate(2004, 3, 1));
    EXPECT_EQ(row.value("AlarmIndicate").toInt(), 0);
}

TEST_F(AnniversaryEditTest, ANewAnniversaryIsYearlyTodayWithoutAlarm) {
    // Taken once, so the form and the checks agree even if midnight passes during the test.
    const QDate today = QDate::currentDate();
    const QVariantMap row = stored(save(NewAnniversaryForm(today, 0)).id);
    EXPECT_EQ(row.value("Content").toString(), kContentPrompt);
    EXPECT_EQ(row.value("AnniDate").toDateTime().date(), today);
    EXPECT_EQ(row.value("YearlyRepeat").toInt(), 1);
    EXPECT_EQ(row.value("AnniWeek").toInt(), 0);
    EXPECT_EQ(row.value("AlarmStatus").toInt(), 0);
}

// Opening shows the week of the date itself, not the week stored with it.
TEST_F(AnniversaryEditTest, OpeningRecomputesTheWeekFromTheDate) {
    addAnniversary(5, QStringLiteral("Week"), QDate(2003, 1, 1));
    // 1 January 2003 is the Wednesday of week 1, so a stored 7 tells a recomputed week from one
    // merely copied.
    execOn(file("1/Current.mdb"),
           QStringLiteral("UPDATE Anniversary SET AnniWeek = 7 WHERE RecordID = 5"));
    const AnniversaryForm form = ReadAnniversaryForm(*m_doc, 5);
    EXPECT_EQ(form.kind, DateKind::WeekOfYear);
    EXPECT_EQ(form.yearWeek, 1);
    EXPECT_EQ(form.yearWeekday, 3);
    EXPECT_EQ(form.yearWeekYear, QStringLiteral("2003"));
    // The boxes of the way not chosen are filled from the date as well.
    EXPECT_EQ(form.monthWeekYear, QStringLiteral("2003"));
    // An id without a row gives a form with no way checked, which a save would answer with
    // Nothing.
    EXPECT_EQ(ReadAnniversaryForm(*m_doc, 99).kind, DateKind::None);
}

// Every kind, every start of week, days at the turn of the year among them:
// open, OK, and nothing but the modification time has changed.
TEST_F(AnniversaryEditTest, OpenedAndSavedUnchangedStaysAsItWas) {
    // With weeks starting on Friday, 31 December 2004 belongs to week 1 of 2005; with Sunday
    // weeks, 3 January 2009 belongs to week 53 of 2008. 29 February 2016 is a fifth Monday.
    const QDate days[] = {QDate(2004, 12, 31), QDate(2005, 1, 1),  QDate(2009, 1, 3),
                          QDate(2008, 12, 31), QDate(2016, 2, 29), QDate(2012, 6, 20)};
    for (int start = 0; start <= 6; ++start) {
        // Must match the start passed to NewAnniversaryForm below, or the week in the form would
        // be counted differently from the one the document works with.
        setSetting("STARTOFWEEK", std::to_string(start).c_str());
        for (const QDate day : days) {
            for (const DateKind kind :
                 {DateKind::ExactDate, DateKind::WeekOfYear, DateKind::WeekOfMonth}) {
                SCOPED_TRACE(day.toString(Qt::ISODate).toStdString() + " start " +
                             std::to_string(start) + " kind " + std::to_string(int(kind)));
                AnniversaryForm form = NewAnniversaryForm(day, start);
                // The new form already describes the day in all three ways, so switching the kind
                // alone must still save the same day.
                form.kind = kind;
                form.content = QStringLiteral("Kept");
                // Odd days take the day-before alarm and even days the exact one, so both choices
                // go through the round trip.
                form.setAlarmChoice(day.day() % 2 ? AlarmChoice::DayBefore : AlarmChoice::ExactDay);
                const SaveOutcome made = save(form);
                ASSERT_EQ(made.result, SaveOutcome::Result::Saved);
                QVariantMap before = stored(made.id);
                // Without this check, a first save that stored a wrong day would pass as long as
                // the second repeated it.
                ASSERT_EQ(before.value("AnniDate").toDateTime().date(), day);

                const SaveOutcome again =
                    save(ReadAnniversaryForm(*m_doc, made.id), false, made.id);
                ASSERT_EQ(again.result, SaveOutcome::Result::Saved);
                QVariantMap after = stored(made.id);
                before.remove(QStringLiteral("ModifyDate"));
                after.remove(QStringLiteral("ModifyDate"));
                EXPECT_EQ(after, before);
            }
        }
    }
}

// Deleted meanwhile: the user hears so; going back keeps the dialog open
// with what was entered and writes nothing.
TEST_F(AnniversaryEditTest, SavingAnAnniversaryDeletedMeanwhileKeepsTheDialogOpen) {
    addAnniversary(5, QStringLiteral("Gone"), QDate(2003, 1, 1));
    // Read while the row still exists, as a dialog already open would hold it.
    const AnniversaryForm form = ReadAnniversaryForm(*m_doc, 5);
    execOn(file("1/Current.mdb"), QStringLiteral("DELETE FROM Anniversary"));
    m_prompter.expect(viewer::kRecordDeletedPrompt, ui::Button::Cancel);
    EXPECT_EQ(save(form, false, 5).result, SaveOutcome::Result::Refused);
    EXPECT_EQ(m_prompter.asked().back().text, viewer::texts::kRecordDeletedText);
    EXPECT_TRUE(stored(5).isEmpty());
}

TEST_F(AnniversaryEditTest, NoWayCheckedWritesNothing) {
    AnniversaryForm form = byDate(QDate(2010, 1, 1));
    // The rest of the form stays valid, so the missing kind alone decides the outcome, which is
    // Nothing rather than Refused.
    form.kind = DateKind::None;
    const qlonglong newPc = bookkeeping("NewPC");
    EXPECT_EQ(save(form).result, SaveOutcome::Result::Nothing);
    EXPECT_EQ(bookkeeping("NewPC"), newPc);
}

} // namespace

int main(int argc, char** argv) {
    // Created before the tests run and alive until they end, for the Qt code that needs an
    // application object.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
