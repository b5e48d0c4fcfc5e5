#pragma once
// Chorebook on the record-viewer framework: the to-dos of ToDo with the voice
// alarm each may have in ToDoVoice (its sample a file in the user's TodoVox
// folder), their columns, the eight orders, the completion toggle, and the
// rules that keep a to-do and its voice row together when it is added,
// changed, archived or printed.

#include "viewers/common/RecordProgram.h"

namespace chorebook {

// The to-do's alarm: 0 none, 1 a tone, 2 a voice; the handheld also writes 3,
// which speaks like 2.
bool IsVoiceAlarm(qint64 alarmStatus);

// A date the to-do does not have: Null, unreadable, or the zero date
// (30 December 1899) a Null reads as elsewhere.
bool IsAbsentDate(const QVariant& value);

// The sample file of a voice id: 8 lower-case hexadecimal digits and ".alp".
QString VoiceFileName(qint32 voiceId);

class ChorebookProgram : public viewer::RecordProgram {
public:
    ChorebookProgram();
    const viewer::ProgramDescriptor& descriptor() const override { return m_descriptor; }

    viewer::ListQuery prepareListQuery(viewer::RecordDoc& doc) override;
    viewer::ListRow listRow(const platform::db::Recordset& row,
                            const viewer::RecordDoc& doc) const override;
    // The voice row of a voice alarm and the VoiceID that names it, in the
    // change's transaction; a change without AlarmStatus (the completion
    // toggle) leaves the alarm as it is.
    void storingRecord(viewer::RecordChange& change, QVariantMap& record) override;
    void archivingRecord(viewer::RecordMove& move) override;
    // The Completed column: the to-do done or undone, nothing else changed.
    bool columnClicked(viewer::RecordDoc& doc, qint32 id, int column) override;
    QVariantMap printTexts(const platform::db::Recordset& row,
                           const viewer::RecordDoc& doc) const override;
    // Every to-do, none of the category rows.
    QString printAllFormula(const viewer::RecordDoc& doc) const override;
    bool hasEditDialog() const override { return true; }

    // Whether the to-do being changed keeps the voice row it has: set when
    // the edit dialog opens it, read by the change that stores it.
    bool voiceFlag() const { return m_voiceFlag; }
    void setVoiceFlag(bool on) { m_voiceFlag = on; }
    // The voice flag of a stored to-do: a voice alarm whose ToDoVoice row is
    // there. False when there is no such to-do.
    static bool StoredVoiceFlag(viewer::RecordDoc& doc, qint32 id);
    // The sample file name the to-do's voice row holds; empty without one.
    static QString StoredVoiceFile(viewer::RecordDoc& doc, qint32 id);

    // List columns.
    enum Column { Content = 0, Date = 1, Status = 2, Priority = 3, Completed = 4 };

private:
    viewer::ProgramDescriptor m_descriptor;
    bool m_voiceFlag = false;
};

} // namespace chorebook
