#pragma once
// Sketch on the record-viewer framework: the handheld's sketches (a title, a
// picture file in the user's Sketch folder, a category and a note) with their
// list, sort codes, categories, search, printing and the rules for the rows
// and their pictures.

#include "viewers/common/RecordProgram.h"

namespace sketch {

// The picture file a one-record print shows, in the program folder.
inline const QString kPrintPicture = QStringLiteral("Sketch.bmp");
// The title of a sketch saved without one.
inline const QString kNoTitle = QStringLiteral("(No Title)");

class SketchProgram : public viewer::RecordProgram {
public:
    SketchProgram();
    const viewer::ProgramDescriptor& descriptor() const override { return m_descriptor; }

    // Every record of the open database, never the category rows, in the
    // order of the sort code: the current category files records, it does
    // not filter them.
    viewer::ListQuery prepareListQuery(viewer::RecordDoc& doc) override;
    viewer::ListRow listRow(const platform::db::Recordset& row,
                            const viewer::RecordDoc& doc) const override;
    bool hasEditDialog() const override { return true; }
    QVariantMap printTexts(const platform::db::Recordset& row,
                           const viewer::RecordDoc& doc) const override;
    QString printAllFormula(const viewer::RecordDoc& doc) const override;

    // A search chose the record: its category becomes the current one (so
    // New, Edit and Paste file into it). False when the record is not in the
    // open database.
    static bool takeCategoryOf(viewer::RecordDoc& doc, qint32 id);

private:
    viewer::ProgramDescriptor m_descriptor;
};

} // namespace sketch
