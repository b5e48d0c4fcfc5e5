#pragma once
// Talknote on the record-viewer framework: the voice memos of table Voice,
// listed by title and recording date, each with its sample file in the
// user's Vox folder named after the record id. Recording and titling happen
// in the voice dialog (VoiceMemoRecorder); everything else is the framework's.

#include "viewers/common/RecordProgram.h"

#include <QDateTime>

namespace talknote {

inline const QString kSampleExtension = QStringLiteral(".alp");
// The names a new recording is made under before its memo is stored.
inline const QString kNewRecordingPrefix = QStringLiteral("recording-");
inline const QString kNewRecordingFiles =
    kNewRecordingPrefix + QStringLiteral("*") + kSampleExtension;

// The Date column: the recording date in the handheld's DATEFORMAT (0
// year/month/day, 1 day/month/year, 2 month/day/year, two digits each; any
// other value the locale's short date, without a time) followed by the time
// in its TIMEFORMAT (0 a 12-hour clock with AM or PM, any other value 24
// hours).
QString formatListDate(const QDateTime& recorded, int dateFormat, int timeFormat);

class TalknoteProgram : public viewer::RecordProgram {
public:
    TalknoteProgram();
    const viewer::ProgramDescriptor& descriptor() const override { return m_descriptor; }

    // Reads the clock setting for the rows that follow and returns the list
    // query of the sort code.
    viewer::ListQuery prepareListQuery(viewer::RecordDoc& doc) override;
    viewer::ListRow listRow(const platform::db::Recordset& row,
                            const viewer::RecordDoc& doc) const override;
    // A stored memo's recording date is the time of the add or the edit.
    void storingRecord(viewer::RecordChange& change, QVariantMap& record) override;
    // A moved memo keeps its ModifyDate.
    void archivingRecord(viewer::RecordMove& move) override;
    QVariantMap printTexts(const platform::db::Recordset& row,
                           const viewer::RecordDoc& doc) const override;
    bool hasEditDialog() const override { return true; }

    int timeFormat() const { return m_timeFormat; }

private:
    viewer::ProgramDescriptor m_descriptor;
    int m_timeFormat = 0;
};

} // namespace talknote
