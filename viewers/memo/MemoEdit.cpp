#include "viewers/memo/MemoEdit.h"

#include "platform/db/DbError.h"
#include "platform/db/Recordset.h"
#include "platform/files/Files.h"
#include "platform/ui/Prompter.h"
#include "viewers/common/EditSave.h"
#include "viewers/common/RecordDoc.h"
#include "viewers/memo/MemoProgram.h"

#include <QDir>
#include <QFileInfo>

namespace files = platform::files;
namespace ui = platform::ui;

namespace {

// The current directory is the picture folder while the sketch dialog runs,
// and the one before again afterwards, whatever happens.
class CurrentFolder {
public:
    explicit CurrentFolder(const QString& folder) : m_before(QDir::currentPath()) {
        QDir::setCurrent(folder);
    }
    ~CurrentFolder() { QDir::setCurrent(m_before); }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    QString m_before;
};

} // namespace

MemoEdit::MemoEdit(viewer::RecordDoc& doc, MemoProgram& program, qint32 id)
    : m_doc(doc), m_program(program), m_id(id), m_text(kNewText) {
    try {
        for (const viewer::CategoryEntry& entry : viewer::readCategoryEntries(doc)) {
            if (entry.kind == viewer::CategoryEntry::Kind::Category)
                m_categories.push_back(entry);
        }
    } catch (const platform::db::DbError&) {
        m_categories.clear();
    }
    if (id == 0) {
        m_categoryIndex = m_categories.empty() ? -1 : 0;
        return;
    }
    try {
        const platform::db::Recordset row = doc.recordDb().openRecordset(
            platform::db::RecordsetType::Snapshot,
            QStringLiteral("SELECT Content, Category, Filename FROM Memo WHERE RecordID = ?"),
            {id});
        if (row.isEof())
            return;
        m_text = row.value(0).toString();
        const qint32 category = static_cast<qint32>(row.value(1).toLongLong());
        for (std::size_t i = 0; i < m_categories.size(); ++i) {
            if (m_categories[i].number == category)
                m_categoryIndex = static_cast<int>(i);
        }
        m_stored = row.value(2).toString();
        m_picture = m_stored;
        m_ownName = m_stored.isEmpty()
                        ? viewer::attachmentName(id, program.descriptor().attachments.extension)
                        : m_stored;
        // OK writes only over the memo as it is now.
        doc.editOpened(id);
    } catch (const platform::db::DbError&) {
        m_text.clear();
    }
}

MemoEdit::~MemoEdit() {
    dropWorkingPicture();
}

QString MemoEdit::folderPath(const QString& name) const {
    return m_doc.attachments().pathOf(name).value_or(QString());
}

void MemoEdit::dropWorkingPicture() {
    if (!m_working.isEmpty()) {
        // A drawing a failed save kept is the user's: it stays for the next
        // edit, as they were told.
        if (const QString path = folderPath(m_working); !path.isEmpty() && !m_workingKept)
            files::removeFile(path);
        if (m_picture == m_working)
            m_picture = m_stored;
        m_working.clear();
        m_fromKept.clear();
        m_workingKept = false;
    }
}

std::optional<viewer::WorkingCopy> MemoEdit::workingCopy() {
    if (!m_stored.isEmpty())
        return m_doc.workingCopyOf(m_stored);
    // A memo without a picture of its own may have one a failed save kept
    // under the name its picture gets; no other file of that name is its.
    if (isNew() || !m_ownName)
        return std::nullopt;
    const std::optional<QString> kept = m_doc.attachments().keptFile(*m_ownName);
    return kept ? m_doc.attachments().workingCopy(*m_ownName, kept) : std::nullopt;
}

void MemoEdit::followKeptDrawing(const QString& drawn) {
    // A failed save keeps the drawing under the kept name of the memo's
    // picture (viewer::Attachments::keep): the dialog, still open, goes on
    // with it there.
    if (isNew() || !m_ownName || files::isFile(drawn))
        return;
    const std::optional<QString> kept = m_doc.attachments().keptFile(*m_ownName);
    if (!kept)
        return;
    m_working = QFileInfo(*kept).fileName();
    m_picture = m_working;
    m_fromKept = *kept;
    m_workingKept = true;
}

void MemoEdit::editSketch(const SketchDrawer& draw) {
    if (m_doc.fileFolderRefused())
        return;
    const QString folder = m_doc.attachments().folder();
    QDir().mkpath(folder);
    QString name = m_picture;
    bool exists = !name.isEmpty();
    QString copy;
    QString fromKept;
    if (m_picture == m_stored || m_workingKept) {
        // The memo's own picture changes only on OK: the dialog draws on a
        // copy (of the drawing a failed save kept, where there is one).
        if (const std::optional<viewer::WorkingCopy> working = workingCopy()) {
            // A picture the dialog cannot open, which the user keeps.
            if (working->declined)
                return;
            copy = working->name;
            fromKept = working->fromKept;
        }
        name = copy;
        exists = !copy.isEmpty();
    }
    bool saved = false;
    {
        const CurrentFolder inFolder(folder);
        saved = draw(name, exists);
    }
    if (!saved || folderPath(name).isEmpty()) {
        if (!copy.isEmpty())
            files::removeFile(folderPath(copy));
        return;
    }
    if (!m_working.isEmpty() && m_working != name && !m_workingKept)
        files::removeFile(folderPath(m_working));
    if (!copy.isEmpty())
        m_fromKept = fromKept;
    m_working = name;
    m_picture = name;
    m_workingKept = false;
}

bool MemoEdit::deleteSketch() {
    if (ui::messageBox(m_doc.prompter(), QStringLiteral("Delete"), kDeleteSketchQuestion,
                       ui::ButtonSet::YesNo, ui::Icon::Question) != ui::Button::Yes)
        return false;
    if (!isNew() && !m_stored.isEmpty()) {
        // The stored memo loses its picture at once, keeping its stored text
        // and category; the row goes before the file.
        QString content;
        try {
            const platform::db::Recordset row = m_doc.recordDb().openRecordset(
                platform::db::RecordsetType::Snapshot,
                QStringLiteral("SELECT Content FROM Memo WHERE RecordID = ?"), {m_id});
            if (row.isEof())
                return false;
            content = row.value(0).toString();
        } catch (const platform::db::DbError&) {
            return false;
        }
        if (!m_doc.updateRecord(m_id, {{QStringLiteral("Content"), content},
                                       {QStringLiteral("Filename"), QString()}}))
            return false;
        // The same picture may still be another record's (the memo's id in
        // the other database): it goes only when none names it.
        try {
            m_doc.releaseAttachment(m_stored);
        } catch (const platform::db::DbError&) {
            // The file stays; the memo no longer names it.
        }
        m_stored.clear();
    }
    dropWorkingPicture();
    m_picture.clear();
    // A drawing a failed save kept stays the user's file, no longer the
    // memo's picture.
    m_ownName.reset();
    return true;
}

bool MemoEdit::accept(const QString& text, qint32 category) {
    const QVariantMap memo{{QStringLiteral("Content"), text.left(kMaxText)},
                           {QStringLiteral("Category"), category}};
    // A picture drawn now becomes the memo's own file, named after it, as
    // one unit with the row (viewer::RecordDoc::changeRecord).
    std::optional<viewer::RecordFile> drawing;
    if (!m_working.isEmpty()) {
        // A stored memo's drawing that a save fails on is kept under a name
        // of its own, which a later start leaves and the next edit takes up.
        if (const QString path = folderPath(m_working); !path.isEmpty())
            drawing = viewer::RecordFile{path, false, m_fromKept, !isNew()};
    }
    if (isNew()) {
        const qint32 id = m_doc.addRecord(memo, drawing);
        if (id == 0)
            return false;
        m_id = id;
    } else {
        QVariantMap changes = memo;
        if (!drawing)
            changes.insert(QStringLiteral("Filename"), m_picture.isEmpty() ? QString() : m_stored);
        // Kept as a new memo, the memo takes the drawing, or a copy of the
        // picture it showed.
        viewer::NewRecord asNew{memo, drawing};
        if (!drawing && !m_picture.isEmpty()) {
            if (const QString path = folderPath(m_stored); !path.isEmpty() && files::isFile(path))
                asNew.file = viewer::RecordFile{path, true};
        }
        const viewer::EditSaved saved = viewer::saveEdit(m_doc, m_id, changes, drawing, asNew);
        if (saved.result != viewer::EditSaved::Result::Written &&
            saved.result != viewer::EditSaved::Result::AsNew) {
            if (drawing)
                followKeptDrawing(drawing->path);
            return false;
        }
        m_id = saved.id;
    }
    // The drawing is the memo's file now.
    m_working.clear();
    m_workingKept = false;
    // The box follows the memo into its category, unless "All" is shown,
    // where the memo is listed already.
    if (m_doc.currCat() != viewer::kAllCategoriesNumber)
        m_doc.setCurrCat(category);
    return true;
}

void MemoEdit::cancel() {
    dropWorkingPicture();
}
