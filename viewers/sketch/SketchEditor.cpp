#include "viewers/sketch/SketchEditor.h"

#include "platform/db/DbError.h"
#include "platform/db/Recordset.h"
#include "platform/files/Files.h"
#include "platform/ui/Prompter.h"
#include "viewers/common/EditSave.h"
#include "viewers/common/RecordDoc.h"
#include "viewers/sketch/SketchProgram.h"

#include <QDir>
#include <optional>

namespace sketch {

namespace files = platform::files;

namespace {

// The current directory for the dialog, and back again afterwards, however
// the dialog ends.
class CurrentFolder {
public:
    explicit CurrentFolder(const QString& folder) : m_before(QDir::currentPath()) {
        m_entered = QDir::setCurrent(folder);
    }
    ~CurrentFolder() { QDir::setCurrent(m_before); }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;
    bool entered() const { return m_entered; }

private:
    QString m_before;
    bool m_entered = false;
};

QString titleOrDefault(const QString& title) {
    return title.isEmpty() ? kNoTitle : title;
}

} // namespace

SketchEditor::SketchEditor(viewer::RecordDoc& doc, SketchDialog dialog)
    : m_doc(doc), m_dialog(std::move(dialog)) {
}

int SketchEditor::runDialog(int* note, QString* noteText, int* exists, QString* fileName,
                            QString* title) {
    const QString folder = m_doc.attachments().folder();
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return 0;
    const CurrentFolder inFolder(folder);
    if (!inFolder.entered())
        return 0;
    // Sketch keeps notes out of the dialog; titles are asked for on saving.
    return m_dialog(0, note, noteText, exists, 1, fileName, title);
}

qint32 SketchEditor::newSketch() {
    if (m_doc.fileFolderRefused())
        return 0;
    int note = 0;
    int exists = 0;
    QString noteText;
    QString fileName;
    QString title;
    const int result = runDialog(&note, &noteText, &exists, &fileName, &title);
    if (exists != 1 || result == 0)
        return 0;
    // Only a picture the dialog saved in the folder becomes the record's.
    const std::optional<QString> drawn = m_doc.attachments().pathOf(fileName);
    if (!drawn || !files::isFile(*drawn))
        return 0;
    // The drawing takes the record's name before the row names it.
    return m_doc.addRecord({{QStringLiteral("Notes"), titleOrDefault(title)},
                            {QStringLiteral("bNote"), note},
                            {QStringLiteral("NoteContent"), noteText}},
                           viewer::RecordFile{*drawn, false, {}, true});
}

qint32 SketchEditor::editSketch(qint32 id) {
    if (m_doc.fileFolderRefused())
        return 0;
    QString stored;
    QString title;
    QVariant noteFlag;
    QVariant note;
    try {
        const platform::db::Recordset row = m_doc.recordDb().openRecordset(
            platform::db::RecordsetType::Snapshot,
            QStringLiteral("SELECT Notes, Filename, bNote, NoteContent FROM Sketch WHERE "
                           "RecordID = ?"),
            {id});
        if (row.isEof())
            return 0;
        title = row.value(0).toString();
        stored = row.value(1).toString();
        noteFlag = row.value(2);
        note = row.value(3);
        m_doc.editOpened(id);
    } catch (const platform::db::DbError&) {
        return 0;
    }
    // The dialog draws on a copy of the record's picture, which it replaces
    // only once the record is stored. A record whose name is no picture of
    // the folder (none stored, or a name from elsewhere) starts a new one.
    const viewer::Attachments& pictures = m_doc.attachments();
    // Where a failed save kept a drawing for the record, the edit goes on
    // from that one.
    const std::optional<viewer::WorkingCopy> copy =
        pictures.pathOf(stored) ? m_doc.workingCopyOf(stored) : std::nullopt;
    // A picture the dialog cannot open, which the user keeps.
    if (copy && copy->declined)
        return 0;
    const std::optional<QString> working = copy ? std::optional<QString>(copy->name) : std::nullopt;
    int unused = 0;
    int exists = working ? 1 : 0;
    QString noteText;
    QString fileName = working.value_or(QString());
    const int result = runDialog(&unused, &noteText, &exists, &fileName, &title);
    const std::optional<QString> drawn = pictures.pathOf(fileName);
    auto dropDrawing = [&] {
        if (drawn)
            files::removeFile(*drawn);
        if (working && working != fileName)
            files::removeFile(pictures.pathOf(*working).value_or(QString()));
    };
    if (exists != 1 || result != 1 || !drawn || !files::isFile(*drawn)) {
        dropDrawing();
        return 0;
    }
    // The dialog has closed: a drawing the save fails on is kept for the
    // user, never dropped.
    const viewer::RecordFile drawing{
        *drawn, false, working && fileName == *working ? copy->fromKept : QString(), true};
    // An edited sketch is filed into the current category, as a new one is.
    // The note is not the dialog's to change here, so the record keeps it;
    // Secret and Lock stay as they are too.
    const QVariantMap changes{{QStringLiteral("Notes"), titleOrDefault(title)},
                              {QStringLiteral("Category"), m_doc.currCat()}};
    // Kept as a new sketch, the edit takes the record's note along.
    const viewer::NewRecord asNew{{{QStringLiteral("Notes"), titleOrDefault(title)},
                                   {QStringLiteral("bNote"), noteFlag},
                                   {QStringLiteral("NoteContent"), note}},
                                  drawing};
    const viewer::EditSaved saved = viewer::saveEdit(m_doc, id, changes, drawing, asNew);
    if (saved.result == viewer::EditSaved::Result::Back) {
        dropDrawing();
        return 0;
    }
    if (working && working != fileName)
        files::removeFile(pictures.pathOf(*working).value_or(QString()));
    // Not stored: the drawing has been kept for the user, who was told where.
    if (saved.result == viewer::EditSaved::Result::Failed)
        return 0;
    return saved.id;
}

} // namespace sketch
