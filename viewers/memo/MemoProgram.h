#pragma once
// Memo on the record-viewer framework: its table, columns, orders, texts,
// commands, reports and record rules, and the rules for its rows: the list
// by category, the memo's date, what an archived memo keeps.

#include "viewers/common/CategoryEditor.h"
#include "viewers/common/RecordProgram.h"

class MemoProgram : public viewer::RecordProgram {
public:
    MemoProgram();
    const viewer::ProgramDescriptor& descriptor() const override { return m_descriptor; }

    // The memos of the category on show ("All": every memo) in the order of
    // the sort code.
    viewer::ListQuery prepareListQuery(viewer::RecordDoc& doc) override;
    viewer::ListRow listRow(const platform::db::Recordset& row,
                            const viewer::RecordDoc& doc) const override;
    // Every add and change dates the memo today.
    bool completeRecord(QVariantMap& record) const override;
    // An archived or restored memo is dated by its last change and is neither
    // secret nor locked.
    void archivingRecord(viewer::RecordMove& move) override;
    QVariantMap printTexts(const platform::db::Recordset& row,
                           const viewer::RecordDoc& doc) const override;
    QString printAllFormula(const viewer::RecordDoc& doc) const override;
    bool hasEditDialog() const override { return true; }

    // The category editor as Memo has it.
    static viewer::CategoryEditorSpec categoryEditor() { return {}; }

    // The memo's date as MemoDate holds it.
    static QString memoDate(const QDateTime& when);

private:
    viewer::ProgramDescriptor m_descriptor;
};
