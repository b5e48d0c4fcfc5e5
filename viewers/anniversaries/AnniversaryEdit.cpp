/*
 * Carries an anniversary from its stored row into an editable form and back again. Reading or
 * presetting a form spreads one date over three groups of fields: exact date, week of year and
 * week of month. On saving, the form's kind picks the group that is turned back into a date, and
 * only a date within the year bounds is written. Both directions must use the same start of week,
 * or a week-based anniversary would move to another day. The program's year changes only after a
 * successful write.
 */
#include "viewers/anniversaries/AnniversaryEdit.h"

#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/ui/Prompter.h"
#include "sync/records/DateTextHelpers.h"
#include "viewers/anniversaries/AnniversariesProgram.h"
#include "viewers/anniversaries/AnniversaryCalendar.h"
#include "viewers/anniversaries/AnniversaryProjection.h"
#include "viewers/common/EditSave.h"
#include "viewers/common/RecordDoc.h"
#include "viewers/common/ViewerTexts.h"

#include <QDateTime>

namespace anniversaries {

using platform::db::Recordset;
using platform::db::RecordsetType;
namespace ui = platform::ui;

// The alarm flag wins: a form with dayBefore set but no alarm still reads as Off.
AlarmChoice AnniversaryForm::alarmChoice() const {
    if (!alarm)
        return AlarmChoice::Off;
    return dayBefore ? AlarmChoice::DayBefore : AlarmChoice::ExactDay;
}

void AnniversaryForm::setAlarmChoice(AlarmChoice choice) {
    alarm = choice != AlarmChoice::Off;
    dayBefore = choice == AlarmChoice::DayBefore;
}

// Every group is filled whatever the kind, so each way of giving the date starts from the same
// day. A sequence of 0 is kept as the last weekday of the month; only a negative one is worked out
// from the date.
void FillDateGroups(AnniversaryForm& form, QDate date, int startOfWeek, int sequence) {
    form.date = date;
    form.monthWeekday = WeekdayIndex(date);
    form.month = date.month();
    form.sequence = sequence >= 0 ? sequence : WeekOfMonth(date);
    form.monthWeekYear = QString::number(date.year());
    // The week can belong to a neighbouring year, so its year text comes from here and not from
    // the date. With weeks starting on Sunday, 1 January 2021 gives week 53 of 2020.
    const YearWeek week = WeekOfYearOwned(date, startOfWeek);
    form.yearWeekday = WeekdayIndex(date);
    form.yearWeek = week.week;
    form.yearWeekYear = QString::number(week.year);
}

AnniversaryForm NewAnniversaryForm(QDate today, int startOfWeek) {
    AnniversaryForm form;
    form.kind = DateKind::ExactDate;
    form.yearlyRepeat = true;
    form.content = kContentPrompt;
    FillDateGroups(form, today, startOfWeek);
    return form;
}

AnniversaryForm ReadAnniversaryForm(viewer::RecordDoc& doc, qint32 id) {
    AnniversaryForm form;
    const Recordset row = doc.recordDb().openRecordset(
        RecordsetType::Snapshot,
        QStringLiteral("SELECT AnniWeek, Content, AnniDate, AlarmStatus, AlarmIndicate, "
                       "YearlyRepeat, Sequence FROM Anniversary WHERE RecordID = ?"),
        {id});
    if (row.isEof())
        return form;
    const qint64 kind = row.value(0).toLongLong();
    // A null AnniWeek counts as 0, an exact date. Any other unknown number falls to week of year,
    // and the week shown is then computed from the date, not taken from this column.
    form.kind = kind == 0              ? DateKind::ExactDate
                : kind == kWeekOfMonth ? DateKind::WeekOfMonth
                                       : DateKind::WeekOfYear;
    form.content = row.value(1).toString();
    form.alarm = row.value(3).toLongLong() != 0;
    form.dayBefore = row.value(4).toLongLong() != 0;
    form.yearlyRepeat = row.value(5).toLongLong() != 0;
    QDate date = row.value(2).toDateTime().date();
    // A record without a readable date is shown on today, to be given one.
    if (!date.isValid())
        date = QDate::currentDate();
    FillDateGroups(form, date, doc.readStartOfWeek(),
                   form.kind == DateKind::WeekOfMonth ? static_cast<int>(row.value(6).toLongLong())
                                                      : -1);
    // OK writes only over the anniversary as it is now.
    doc.editOpened(id);
    return form;
}

// Undoes FillDateGroups for the chosen kind: Friday of week 53 of 2020, with weeks starting on
// Sunday, comes out as day 367 of a 366-day year and so as 1 January 2021.
QDate FormDate(const AnniversaryForm& form, int startOfWeek) {
    switch (form.kind) {
    case DateKind::ExactDate:
        return form.date;
    case DateKind::WeekOfYear:
        return DateFromWeek(TextToInt(form.yearWeekYear, LeadingSpace::Any), 0, form.yearWeek,
                            form.yearWeekday, 0, 1, startOfWeek);
    case DateKind::WeekOfMonth:
        return DateFromWeek(TextToInt(form.monthWeekYear, LeadingSpace::Any), form.month, 0,
                            form.monthWeekday, form.sequence, 2, startOfWeek);
    case DateKind::None:
        break;
    }
    return {};
}

SaveOutcome SaveAnniversaryForm(viewer::RecordDoc& doc, CAnniversariesProgram& program,
                                const AnniversaryForm& form, bool newRecord, qint32 id) {
    SaveOutcome outcome;
    if (form.kind == DateKind::None)
        return outcome;
    const QDate date = FormDate(form, doc.readStartOfWeek());
    // No date (a week or weekday the year or month lacks) is refused as well.
    if (!date.isValid() || date.year() < 1905 || date.year() > 2099) {
        ui::messageBox(doc.prompter(), kWarningCaption, kYearBoundsText, ui::ButtonSet::Ok,
                       ui::Icon::Information);
        outcome.result = SaveOutcome::Result::Refused;
        return outcome;
    }
    const QDateTime day(date, QTime(0, 0));
    int week = 0;
    int sequence = 0;
    // The year as entered can differ from the date's: week 53 of 2020 may store a date in 2021
    // with InputYear 2020. The yearly projection compares the year shown with InputYear.
    int inputYear = date.year();
    if (form.kind == DateKind::WeekOfYear) {
        week = form.yearWeek;
        inputYear = TextToInt(form.yearWeekYear, LeadingSpace::Any);
    } else if (form.kind == DateKind::WeekOfMonth) {
        week = kWeekOfMonth;
        sequence = form.sequence;
    }
    // Content past kMaxContent characters is cut without a message. With the alarm off, AlarmDate
    // equals AnniDate, so a dayBefore choice leaves no trace in these values.
    const QVariantMap record{
        {QStringLiteral("AlarmStatus"), form.alarm ? 1 : 0},
        {QStringLiteral("Content"), form.content.left(kMaxContent)},
        {QStringLiteral("AnniDate"), day},
        {QStringLiteral("AlarmDate"), form.alarm && form.dayBefore ? day.addDays(-1) : day},
        {QStringLiteral("YearlyRepeat"), form.yearlyRepeat ? 1 : 0},
        {QStringLiteral("AnniWeek"), week},
        {QStringLiteral("Sequence"), sequence},
        {QStringLiteral("InputYear"), inputYear},
    };
    if (newRecord) {
        outcome.id = doc.addRecord(record);
        // An id of 0 means nothing was added, so the form stays open.
        if (outcome.id == 0) {
            outcome.result = SaveOutcome::Result::Refused;
            return outcome;
        }
    } else {
        // An anniversary another program changed or deleted meanwhile is not
        // written over blind; what was entered stays in the dialog unless
        // the user overwrites or keeps it as a new anniversary.
        const viewer::EditSaved saved =
            viewer::saveEdit(doc, id, record, std::nullopt, viewer::NewRecord{record});
        if (saved.result != viewer::EditSaved::Result::Written &&
            saved.result != viewer::EditSaved::Result::AsNew) {
            outcome.result = SaveOutcome::Result::Refused;
            return outcome;
        }
        outcome.id = saved.id;
    }
    // The date's year, not the typed one, so the list moves to where the saved day falls.
    program.setYear(date.year());
    outcome.result = SaveOutcome::Result::Saved;
    outcome.year = date.year();
    return outcome;
}

} // namespace anniversaries
