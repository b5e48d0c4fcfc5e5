#include "viewers/memo/MemoEdit.h"

#include "platform/db/DbError.h"
#include "platform/db/Recordset.h"
#include "platform/ui/Prompter.h"
#include "viewers/common/RecordDoc.h"
#include "viewers/memo/MemoProgram.h"

#include <QDir>
#include <QFile>

namespace ui = platform::ui;

namespace {

// While it lives, a new memo's Filename is named after its id.
class PictureNamedAfterId {
public:
    explicit PictureNamedAfterId(MemoProgram& program) : m_program(program) {
        m_program.setNamePictureAfterId(true);
    }
    ~PictureNamedAfterId() { m_program.setNamePictureAfterId(false); }
    PictureNamedAfterId(const PictureNamedAfterId&) = delete;
    PictureNamedAfterId& operator=(const PictureNamedAfterId&) = delete;

private:
    MemoProgram& m_program;
};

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
        if (const QString path = folderPath(m_working); !path.isEmpty())
            QFile::remove(path);
        if (m_picture == m_working)
            m_picture = m_stored;
        m_working.clear();
    }
}

void MemoEdit::editSketch(const SketchDrawer& draw) {
    const QString folder = m_doc.attachments().folder();
    QDir().mkpath(folder);
    QString name = m_picture;
    bool exists = !name.isEmpty();
    QString copy;
    if (exists && m_picture == m_stored) {
        // The memo's own picture changes only on OK: the dialog draws on a copy.
        copy = QStringLiteral("~") + m_stored;
        const QString source = folderPath(m_stored);
        const QString target = folderPath(copy);
        QFile::remove(target);
        if (source.isEmpty() || target.isEmpty() || !QFile::copy(source, target)) {
            copy.clear();
            name.clear();
            exists = false;
        } else {
            name = copy;
        }
    }
    bool saved = false;
    {
        const CurrentFolder inFolder(folder);
        saved = draw(name, exists);
    }
    if (!saved || folderPath(name).isEmpty()) {
        if (!copy.isEmpty())
            QFile::remove(folderPath(copy));
        return;
    }
    if (!m_working.isEmpty() && m_working != name)
        QFile::remove(folderPath(m_working));
    m_working = name;
    m_picture = name;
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
        m_doc.attachments().remove(m_stored);
        m_stored.clear();
    }
    dropWorkingPicture();
    m_picture.clear();
    return true;
}

bool MemoEdit::accept(const QString& text, qint32 category) {
    const QString content = text.left(kMaxText);
    if (isNew()) {
        qint32 id = 0;
        if (m_picture.isEmpty()) {
            id = m_doc.addRecord({{QStringLiteral("Content"), content},
                                  {QStringLiteral("Category"), category},
                                  {QStringLiteral("Filename"), QString()}});
        } else {
            const PictureNamedAfterId naming(m_program);
            id = m_doc.addRecord(
                {{QStringLiteral("Content"), content}, {QStringLiteral("Category"), category}});
        }
        if (id == 0)
            return false;
        m_id = id;
    } else {
        const QString name =
            m_picture.isEmpty()
                ? QString()
                : (m_working.isEmpty()
                       ? m_stored
                       : viewer::attachmentName(m_id, m_doc.descriptor().attachments.extension));
        if (!m_doc.updateRecord(m_id, {{QStringLiteral("Content"), content},
                                       {QStringLiteral("Category"), category},
                                       {QStringLiteral("Filename"), name}}))
            return false;
    }
    // Only now that the memo names it does the picture take its place.
    if (!m_working.isEmpty()) {
        const QString target = folderPath(m_doc.attachmentNameOf(m_id));
        const QString source = folderPath(m_working);
        if (!target.isEmpty() && !source.isEmpty() && target != source) {
            QFile::remove(target);
            QFile::copy(source, target);
        }
        dropWorkingPicture();
    }
    // The box follows the memo into its category, unless "All" is shown,
    // where the memo is listed already.
    if (m_doc.currCat() != viewer::kAllCategoriesNumber)
        m_doc.setCurrCat(category);
    return true;
}

void MemoEdit::cancel() {
    dropWorkingPicture();
}
