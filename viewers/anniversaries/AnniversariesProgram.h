#pragma once
// Anniversaries on the record-viewer framework: its tables, columns, orders,
// texts and report, and the rules for its rows.

#include "viewers/anniversaries/AnniversaryProjection.h"
#include "viewers/common/RecordProgram.h"

#include <QDate>
#include <optional>
#include <vector>

class CAnniversariesProgram : public viewer::RecordProgram {
public:
    CAnniversariesProgram();
    const viewer::ProgramDescriptor& descriptor() const override { return m_descriptor; }

    // Projects the stored anniversaries into the year on show (Anniversary1)
    // and returns the list query of that year, or of the filter's day, for
    // the sort code. The year 1000 stands for the current record's year.
    viewer::ListQuery prepareListQuery(viewer::RecordDoc& doc) override;
    // The year on show becomes the year of the record's stored date.
    void showingRecord(viewer::RecordDoc& doc, qint32 id) override;
    bool hasEditDialog() const override { return true; }
    viewer::ListRow listRow(const platform::db::Recordset& row,
                            const viewer::RecordDoc& doc) const override;
    // Derives AnniYear, AnniMonth, AnniDay and AlarmIndicate from the dates;
    // false for a record without a date after the year 1000.
    bool completeRecord(QVariantMap& record) const override;
    QVariantMap printTexts(const platform::db::Recordset& row,
                           const viewer::RecordDoc& doc) const override;
    // The years built before the program changes an anniversary follow that
    // one anniversary, not rebuilt whole (ProjectRecord).
    void recordRowsChanging(platform::db::Database& db, qint32 id) override;
    void recordRowsChanged(platform::db::Database& db, qint32 id) override;
    // Printing reads the whole list table: only the year on show stays in it.
    void printing(viewer::RecordDoc& doc) override;

    // The year on show, and the calendar filter: one day of it only.
    int year() const { return m_year; }
    void setYear(int year) { m_year = year; }
    bool filterOn() const { return m_filterOn; }
    void setFilterOn(bool on) { m_filterOn = on; }
    QDate filterDay() const { return m_filterDay; }
    void setFilterDay(QDate day) { m_filterDay = day; }

protected:
    // The stored date of the anniversary; nullopt when there is none of the id.
    static std::optional<QDate> storedDate(viewer::RecordDoc& doc, qint32 id);

    viewer::ProgramDescriptor m_descriptor;
    int m_year = QDate::currentDate().year();
    bool m_filterOn = false;
    QDate m_filterDay = QDate::currentDate();
    // The years built when the change began, while they were up to date.
    std::vector<anniversaries::Projection> m_changing;
};
