#pragma once
// Anniversaries on the record-viewer framework: its tables, columns, orders,
// texts and report, and the rules for its rows.

#include "viewers/common/RecordProgram.h"

class CAnniversariesProgram : public viewer::RecordProgram {
public:
    CAnniversariesProgram();
    const viewer::ProgramDescriptor& descriptor() const override { return m_descriptor; }

    // Refills Anniversary1 from the stored anniversaries and returns the
    // list query over it for the sort code.
    QString prepareListQuery(viewer::RecordDoc& doc) override;
    viewer::ListRow listRow(const platform::db::Recordset& row,
                            const viewer::RecordDoc& doc) const override;
    // Derives AnniYear, AnniMonth, AnniDay and AlarmIndicate from the dates;
    // false for a record without a date after the year 1000.
    bool completeRecord(QVariantMap& record) const override;
    QVariantMap printTexts(const platform::db::Recordset& row,
                           const viewer::RecordDoc& doc) const override;

protected:
    viewer::ProgramDescriptor m_descriptor;
};
