// Anniversaries' own controls on the main window: the year band, the Filter
// button with the calendar, and the edit dialog keeping its ways of giving
// the date in step with what the user touches.

#include "viewers/anniversaries/ui/AnniversariesWindow.h"

#include "../ViewerFixture.h"
#include "viewers/anniversaries/ui/AlarmSettingDlg.h"
#include "viewers/anniversaries/ui/EditAnniversaryDlg.h"
#include "viewers/common/ui/MainFrame.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace viewertest;
using namespace anniversaries;

namespace {

// Two anniversaries cover both kinds of record: Wedding (from 1998) repeats yearly, while
// Graduation (2003) is changed to a single occurrence. A title's presence in the list therefore
// tells which year is on show.
class AnniversariesWindowTest : public ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        addAnniversary(10, QStringLiteral("Wedding"), QDate(1998, 6, 21));
        addAnniversary(20, QStringLiteral("Graduation"), QDate(2003, 7, 1));
        execOn(file("1/Current.mdb"), QStringLiteral("UPDATE Anniversary SET YearlyRepeat = 0 "
                                                     "WHERE RecordID = 20"));
        // Makes Graduation the current record before the document and window exist. The window
        // then starts on 2003, although openDoc() sets the year to 2001.
        execOn(file("1/AppDB.mdb"), QStringLiteral("UPDATE ApplicationDB SET CurrRecord = 20 "
                                                   "WHERE DatabaseName = 'Anniversary'"));
        openDoc();
        m_frame = std::make_unique<viewer::MainFrame>(*m_doc);
        m_window = new AnniversariesWindow(*m_frame, *m_doc, m_program);
    }

    // The first column of each row, in list order. A row without texts would give an empty string,
    // so it would still count in the comparisons.
    QStringList titles() {
        QStringList out;
        for (int row = 0; row < m_frame->list().model()->rowCount(); ++row)
            out.append(m_frame->list().model()->rowAt(row).texts.value(0));
        return out;
    }

    std::unique_ptr<viewer::MainFrame> m_frame;
    AnniversariesWindow* m_window = nullptr;
};

TEST_F(AnniversariesWindowTest, TheYearBandFollowsTheYearOnShow) {
    // Started on the current record's year.
    QComboBox* years = m_window->yearBox();
    EXPECT_EQ(m_program.year(), 2003);
    // Ten years on either side of the year on show: 2003 gives 1993 to 2013, with 2003 at index
    // 10.
    EXPECT_EQ(years->count(), 21);
    EXPECT_EQ(years->itemText(0), QStringLiteral("1993"));
    EXPECT_EQ(years->currentText(), QStringLiteral("2003"));
    EXPECT_EQ(titles(), (QStringList{"Wedding", "Graduation"}));

    // Choosing a year shows it and centres the band on it.
    years->setCurrentIndex(15);
    // setCurrentIndex() alone does not emit activated(), which Qt keeps for a user's choice, so
    // the test emits it. Index 15 of a band starting in 1993 is 2008; centring then moves the band
    // to 1998 to 2018.
    emit years->activated(15);
    EXPECT_EQ(m_program.year(), 2008);
    EXPECT_EQ(titles(), QStringList{"Wedding"});
    EXPECT_EQ(years->itemText(10), QStringLiteral("2008"));

    // A typed year before any anniversary shows nothing and keeps the band.
    years->lineEdit()->clear();
    // The field is cleared first so that the keys spell 1990 instead of adding to the text there.
    // 1990 lies before Wedding's first year, so even the yearly record is absent.
    QTest::keyClicks(years->lineEdit(), QStringLiteral("1990"));
    EXPECT_EQ(m_program.year(), 1990);
    EXPECT_TRUE(titles().isEmpty());
    EXPECT_EQ(years->itemText(10), QStringLiteral("2008"));
}

TEST_F(AnniversariesWindowTest, TheFilterShowsTheCalendarsDayOnly) {
    QPushButton* filter = m_window->filterButton();
    EXPECT_EQ(filter->text(), QStringLiteral("Filter (Off)"));
    m_frame->calendar()->setSelectedDate(QDate(2010, 6, 21));
    EXPECT_EQ(titles(), (QStringList{"Wedding", "Graduation"})); // off: nothing changes
    // Switching on takes over the day already chosen in the calendar, year included: 2003 becomes
    // 2010, and Wedding falls on 21 June.
    filter->click();
    EXPECT_EQ(filter->text(), QStringLiteral("Filter (On)"));
    EXPECT_EQ(m_program.year(), 2010);
    EXPECT_EQ(titles(), QStringList{"Wedding"});
    // With the filter on, a new day in the calendar refreshes the list at once, without another
    // click.
    m_frame->calendar()->setSelectedDate(QDate(2010, 6, 22));
    EXPECT_TRUE(titles().isEmpty());
    // Off again: the year last shown in the band, whole.
    filter->click();
    EXPECT_EQ(filter->text(), QStringLiteral("Filter (Off)"));
    // The year stays at 2010 and does not return to 2003, the year before filtering, so Graduation
    // is still missing.
    EXPECT_EQ(m_program.year(), 2010);
    EXPECT_EQ(titles(), QStringList{"Wedding"});
}

TEST_F(AnniversariesWindowTest, TheEditDialogChecksTheWayTheUserTouches) {
    // Record 20 was stored with a plain date, so the dialog starts with the exact date as its
    // kind.
    EditAnniversaryDlg dialog(*m_doc, m_program, false, 20);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Edit Anniversaries"));
    EXPECT_EQ(dialog.contentEdit()->toPlainText(), QStringLiteral("Graduation"));
    EXPECT_EQ(dialog.datePicker()->date(), QDate(2003, 7, 1));
    EXPECT_EQ(dialog.form().kind, DateKind::ExactDate);
    EXPECT_EQ(dialog.monthWeekYearBox()->count(), 21);

    // Opening the month list is enough to switch the kind; nothing has to be picked from it.
    emit dialog.monthBox()->droppingDown();
    EXPECT_EQ(dialog.form().kind, DateKind::WeekOfMonth);
    // A single typed digit switches the kind too, before the year is complete.
    QTest::keyClicks(dialog.yearWeekYearBox()->lineEdit(), QStringLiteral("4"));
    EXPECT_EQ(dialog.form().kind, DateKind::WeekOfYear);
    // The date must differ from the 1 July 2003 already shown, since setting an equal date emits
    // no change signal and the kind would stay at WeekOfYear.
    dialog.datePicker()->setDate(QDate(2004, 7, 1));
    EXPECT_EQ(dialog.form().kind, DateKind::ExactDate);
}

// Needs no fixture, as the dialog takes only a choice. Each value makes two separate round trips,
// through the dialog and through a fresh form.
TEST(AlarmSettingDlg, ShowsAndGivesBackTheChoice) {
    for (const AlarmChoice choice :
         {AlarmChoice::Off, AlarmChoice::ExactDay, AlarmChoice::DayBefore}) {
        AlarmSettingDlg dialog(choice);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Alarm Setting"));
        EXPECT_EQ(dialog.choice(), choice);
        AnniversaryForm form;
        form.setAlarmChoice(choice);
        EXPECT_EQ(form.alarmChoice(), choice);
    }
    AlarmSettingDlg dialog(AlarmChoice::Off);
    EXPECT_EQ(dialog.list()->itemText(2), QStringLiteral("One day before"));
}

} // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, which picks its platform while being constructed. A value
    // already set is kept, so the tests can also run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
