#include "viewers/sketch/SketchEditor.h"

#include "platform/db/DbError.h"
#include "platform/db/Recordset.h"
#include "platform/files/Files.h"
#include "platform/ui/Prompter.h"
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
    const qint32 id = m_doc.addRecord({{QStringLiteral("Notes"), titleOrDefault(title)},
                                       {QStringLiteral("Filename"), fileName},
                                       {QStringLiteral("bNote"), note},
                                       {QStringLiteral("NoteContent"), noteText}});
    if (id == 0)
        return 0;
    // The record is stored under its picture's final name; the drawing takes
    // that name now.
    const QString target =
        m_doc.attachments().folder() + QLatin1Char('/') + m_doc.attachmentNameOf(id);
    files::moveFile(*drawn, target, true);
    return id;
}

bool SketchEditor::editSketch(qint32 id) {
    QString stored;
    QString title;
    try {
        const platform::db::Recordset row = m_doc.recordDb().openRecordset(
            platform::db::RecordsetType::Snapshot,
            QStringLiteral("SELECT Notes, Filename FROM Sketch WHERE RecordID = ?"), {id});
        if (row.isEof())
            return false;
        title = row.value(0).toString();
        stored = row.value(1).toString();
    } catch (const platform::db::DbError&) {
        return false;
    }
    // A record whose name is no picture of the folder (none stored, or a name
    // from elsewhere) starts a new picture rather than opening that name.
    const bool ownPicture = m_doc.attachments().pathOf(stored).has_value();
    int note = 0;
    int exists = ownPicture ? 1 : 0;
    QString noteText;
    QString fileName = ownPicture ? stored : QString();
    const int result = runDialog(&note, &noteText, &exists, &fileName, &title);
    if (exists != 1 || result != 1)
        return false;
    // An edited sketch is filed into the current category, as a new one is.
    // The note is not the dialog's to change here, so the record keeps it;
    // Secret and Lock stay as they are too.
    QVariantMap changes{{QStringLiteral("Notes"), titleOrDefault(title)},
                        {QStringLiteral("Category"), m_doc.currCat()}};
    std::optional<QString> drawn;
    if (!ownPicture) {
        drawn = m_doc.attachments().pathOf(fileName);
        if (drawn && files::isFile(*drawn))
            changes.insert(QStringLiteral("Filename"),
                           viewer::attachmentName(id, QStringLiteral(".skt")));
        else
            drawn.reset();
    }
    if (!m_doc.updateRecord(id, changes))
        return false;
    if (drawn)
        files::moveFile(*drawn,
                        m_doc.attachments().folder() + QLatin1Char('/') +
                            viewer::attachmentName(id, QStringLiteral(".skt")),
                        true);
    return true;
}

} // namespace sketch
