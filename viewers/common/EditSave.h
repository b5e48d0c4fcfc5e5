#pragma once
// OK of an edit dialog on a stored record, the same in every viewer: the
// edit is written only over the record as the dialog opened on it
// (RecordDoc::editOpened). When another viewer, or another program, changed
// or deleted the record meanwhile, the user hears so and chooses: write over
// the other change, keep the edit as a new record, or go back to it with
// nothing written. Nothing is written blind.

#include "viewers/common/Attachments.h"

#include <QString>
#include <QVariantMap>
#include <optional>

namespace viewer {

class RecordDoc;

// The edit as a new record: the columns an add needs, and the file it takes
// along (the drawing, a copy of the recording).
struct NewRecord {
    QVariantMap record;
    std::optional<RecordFile> file{};
};

struct EditSaved {
    enum class Result {
        Written, // the record of the id holds the edit
        AsNew,   // the edit became the new record `id`
        Back,    // nothing written: the user goes back to the edit
        Failed,  // nothing written: the database or a file refused (told)
    } result = Result::Back;
    qint32 id = 0;
};

namespace texts {
inline const QString kRecordChangedCaption = QStringLiteral("Record Changed");
inline const QString kRecordChangedText =
    QStringLiteral("Another program has changed this record since you opened it.\n\n"
                   "Overwrite: your changes replace the other program's.\n"
                   "Save as New: your changes are kept as a new record; the other program's stay.\n"
                   "Cancel: nothing is saved yet.");
inline const QString kRecordDeletedCaption = QStringLiteral("Record Deleted");
inline const QString kRecordDeletedText =
    QStringLiteral("Another program has deleted this record since you opened it.\n\n"
                   "Save as New: your changes are kept as a new record.\n"
                   "Cancel: nothing is saved yet.");
inline const QString kRecordDeletedNoNewText = QStringLiteral(
    "Another program has deleted this record since you opened it: your changes cannot be "
    "saved.");
inline const QString kOverwriteButton = QStringLiteral("&Overwrite");
inline const QString kSaveAsNewButton = QStringLiteral("Save as &New");
} // namespace texts

// The ids of the two questions, for scripts.
inline const QString kRecordChangedPrompt = QStringLiteral("record-changed");
inline const QString kRecordDeletedPrompt = QStringLiteral("record-deleted");

// Writes `changes` (and `file`, as RecordDoc::changeRecord) over the record
// of `id`. An edit never opened through editOpened is written as it stands.
// Without `asNew` the question offers no new record.
EditSaved saveEdit(RecordDoc& doc, qint32 id, QVariantMap changes,
                   const std::optional<RecordFile>& file = std::nullopt,
                   const std::optional<NewRecord>& asNew = std::nullopt);

} // namespace viewer
