#pragma once
// "Edit Anniversaries": the text, the yearly repeat, the date by exact date,
// by week of year or by week of month, and the alarm. Shows an
// AnniversaryForm and hands it to SaveAnniversaryForm on OK.

#include "viewers/anniversaries/AnniversaryEdit.h"

#include <QComboBox>
#include <QDialog>

class CAnniversariesProgram;
class QCheckBox;
class QDateEdit;
class QPlainTextEdit;
class QRadioButton;
class QVBoxLayout;

namespace anniversaries {

// A drop-down that says when its list opens.
class DropDownCombo : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void showPopup() override;

signals:
    void droppingDown();
};

class EditAnniversaryDlg : public QDialog {
    Q_OBJECT
public:
    // A new anniversary, or the stored one of `id`.
    EditAnniversaryDlg(viewer::RecordDoc& doc, CAnniversariesProgram& program, bool newRecord,
                       qint32 id, QWidget* parent = nullptr);

    AnniversaryForm form() const;
    void setForm(const AnniversaryForm& form);
    // The anniversary written by OK.
    qint32 savedId() const { return m_savedId; }

    void accept() override;
    void editAlarm();

    QPlainTextEdit* contentEdit() const { return m_content; }
    QDateEdit* datePicker() const { return m_date; }
    DropDownCombo* yearWeekYearBox() const { return m_yearWeekYear; }
    DropDownCombo* monthWeekYearBox() const { return m_monthWeekYear; }
    DropDownCombo* monthBox() const { return m_month; }

private:
    void buildToolbar(QVBoxLayout* layout);
    void check(DateKind kind);

    viewer::RecordDoc& m_doc;
    CAnniversariesProgram& m_program;
    bool m_new;
    qint32 m_id;
    qint32 m_savedId = 0;
    bool m_alarm = false;
    bool m_dayBefore = false;
    QPlainTextEdit* m_content;
    QCheckBox* m_yearly;
    QRadioButton* m_byDate;
    QRadioButton* m_byYearWeek;
    QRadioButton* m_byMonthWeek;
    QDateEdit* m_date;
    DropDownCombo* m_yearWeekday;
    DropDownCombo* m_yearWeek;
    DropDownCombo* m_yearWeekYear;
    DropDownCombo* m_sequence;
    DropDownCombo* m_monthWeekday;
    DropDownCombo* m_month;
    DropDownCombo* m_monthWeekYear;
};

} // namespace anniversaries
