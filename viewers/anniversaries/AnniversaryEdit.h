#pragma once
// What the "Edit Anniversaries" dialog shows and saves, without a window: the
// form's fields read from a stored anniversary (or preset for a new one), and
// OK turning them into one Anniversary row through the document. The dialog
// in ui/ only shows the form and calls these.

#include <QDate>
#include <QString>
#include <QVariantMap>

namespace viewer {
class RecordDoc;
}
class CAnniversariesProgram;

namespace anniversaries {

inline const QString kEditCaption = QStringLiteral("Edit Anniversaries");
inline const QString kContentPrompt = QStringLiteral("Enter the content of the anniversary here.");
inline const QString kWarningCaption = QStringLiteral("Warning");
inline const QString kYearBoundsText =
    QStringLiteral("Year must be larger than 1904 and smaller than 2100.");
inline constexpr int kMaxContent = 1000;

enum class DateKind { None, ExactDate, WeekOfYear, WeekOfMonth };

// The alarm choices of "Alarm Setting", in its list's order.
enum class AlarmChoice { Off = 0, ExactDay = 1, DayBefore = 2 };

struct AnniversaryForm {
    DateKind kind = DateKind::None;
    QString content;
    bool yearlyRepeat = false;
    // By exact date.
    QDate date;
    // By week of year: weekday index (0 = Sunday), week 1 to 53, the year's text.
    int yearWeekday = 0;
    int yearWeek = 1;
    QString yearWeekYear;
    // By week of month: sequence (0 = the last, 1 to 5), weekday index, month
    // 1 to 12, the year's text.
    int sequence = 0;
    int monthWeekday = 0;
    int month = 1;
    QString monthWeekYear;
    // The alarm, and whether it rings the day before.
    bool alarm = false;
    bool dayBefore = false;

    AlarmChoice alarmChoice() const;
    void setAlarmChoice(AlarmChoice choice);
};

// Presets all three ways of giving the date from `date`: its week of the year
// (under `startOfWeek`) with the year that week belongs to, and its week of
// the month (the stored `sequence` when given, else the date's own).
void FillDateGroups(AnniversaryForm& form, QDate date, int startOfWeek, int sequence = -1);

// A new anniversary: yearly, by exact date, today, no alarm, the prompt text.
AnniversaryForm NewAnniversaryForm(QDate today, int startOfWeek);

// The stored anniversary of `id` as the form shows it; a form of kind None
// when there is no such anniversary.
AnniversaryForm ReadAnniversaryForm(viewer::RecordDoc& doc, qint32 id);

// The day the form names, by its checked kind; null for no date.
QDate FormDate(const AnniversaryForm& form, int startOfWeek);

// OK: what became of the form.
struct SaveOutcome {
    enum class Result {
        Saved,   // stored; `id` is the record, `year` the year to show
        Nothing, // no kind checked: the dialog closes without writing
        Refused, // told to the user; the dialog stays open as it is
    } result = Result::Nothing;
    qint32 id = 0;
    int year = 0;
};

// Checks the date's year (1905 to 2099), writes the anniversary (new, or the
// stored one of `id`) and sets the program's year to the date's. Warnings go
// through the document's prompter.
SaveOutcome SaveAnniversaryForm(viewer::RecordDoc& doc, CAnniversariesProgram& program,
                                const AnniversaryForm& form, bool newRecord, qint32 id);

} // namespace anniversaries
