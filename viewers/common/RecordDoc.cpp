#include "viewers/common/RecordDoc.h"

#include "platform/db/DbError.h"
#include "platform/db/Transaction.h"
#include "platform/files/Files.h"
#include "platform/ui/Prompter.h"
#include "sync/records/DateTextHelpers.h"
#include "sync/records/UserFolders.h"
#include "viewers/common/ViewerTexts.h"

#include <QDateTime>
#include <optional>

namespace viewer {

using platform::db::Database;
using platform::db::DbError;
using platform::db::Recordset;
using platform::db::RecordsetType;
using platform::db::Transaction;
namespace ui = platform::ui;

namespace {

QString bracketed(const QString& name) {
    return QLatin1Char('[') + name + QLatin1Char(']');
}

// One statement that writes the named columns; names come from the program
// descriptor or a table's own schema, values are bound.
QString insertStatement(const QString& table, const QStringList& columns) {
    QStringList names;
    QStringList marks;
    for (const QString& column : columns) {
        names.append(bracketed(column));
        marks.append(QStringLiteral("?"));
    }
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(bracketed(table), names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
}

} // namespace

void RecordProgram::clearArchive(Database& archive) const {
    const ProgramDescriptor& d = descriptor();
    archive.execute(QStringLiteral("DELETE * FROM ") + bracketed(d.recordTable));
    if (d.listTable != d.recordTable)
        archive.execute(QStringLiteral("DELETE * FROM ") + bracketed(d.listTable));
}

// The change the program's storing hook sees: the id, and the second
// counter's id read fresh the first time it is asked for.
class StoredChange : public RecordChange {
public:
    StoredChange(RecordDoc& doc, qint32 id, bool isNew) : m_doc(doc), m_id(id), m_new(isNew) {}
    qint32 id() const override { return m_id; }
    bool isNew() const override { return m_new; }
    RecordDoc& document() const override { return m_doc; }
    Database& recordDb() const override { return m_doc.recordDb(); }
    qint32 takeSecondId() override {
        if (!m_second)
            m_second = m_doc.newSecondId();
        return *m_second;
    }
    std::optional<qint32> secondIdTaken() const { return m_second; }

private:
    RecordDoc& m_doc;
    qint32 m_id;
    bool m_new;
    std::optional<qint32> m_second;
};

namespace {

// Text typed on the PC: every line ends in CR LF, as the handheld's text
// does once the record codec has read it.
void storeTextsWithCrLf(QVariantMap& record) {
    for (auto it = record.begin(); it != record.end(); ++it) {
        if (it.value().typeId() == QMetaType::QString)
            it.value() = storedText(it.value().toString());
    }
}

} // namespace

RecordDoc::RecordDoc(RecordProgram& program, ui::Prompter& prompter)
    : m_program(program), m_prompter(prompter),
      m_attachments(std::make_unique<Attachments>(program.descriptor().attachments,
                                                  program.descriptor().recordTable, QString())) {
}

RecordDoc::~RecordDoc() = default;

void RecordDoc::reportFailure(const QString& text) const {
    ui::messageBox(m_prompter, texts::kError, text, ui::ButtonSet::Ok, ui::Icon::Warning);
}

QString RecordDoc::userFile(const QString& name) const {
    // The profile's Path is resolved as the session resolves it: a folder
    // below the program folder, never the program folder itself or outside it.
    const std::optional<QString> folder =
        UserFolderIn(m_programFolder, NormaliseUserPath(m_userFolder));
    return folder ? UserFolderFile(*folder, name).value_or(QString()) : QString();
}

bool RecordDoc::open(const QString& programFolder, const QString& lastUser) {
    m_lastUser = lastUser;
    m_programFolder = programFolder;
    const ProgramDescriptor& d = descriptor();
    bool opened = false;
    try {
        const QString profilePath =
            platform::files::locate(programFolder, QStringLiteral("profile.mdb"))
                .value_or(QString());
        Database profile = m_workspace.openDatabase(profilePath);
        // The name is bound, so any name a user can have is found as it is.
        Recordset user = profile.openRecordset(
            RecordsetType::Snapshot, QStringLiteral("Select * FROM UserData WHERE UserName = ?"),
            {lastUser});
        // Where the program wants its rows unambiguous, a name held twice is
        // as unusable as a missing one.
        const bool oneRowOnly = d.rules.exactlyOneRow;
        if (user.isEof() || (oneRowOnly && user.recordCount() != 1)) {
            reportFailure(texts::kUserNotFound);
        } else {
            m_userFolder = user.value(1).toString();
            const QString folder =
                UserFolderIn(m_programFolder, NormaliseUserPath(m_userFolder)).value_or(QString());
            m_attachments = std::make_unique<Attachments>(d.attachments, d.recordTable, folder);
            // Held while open: the user manager neither restores nor deletes the user under it.
            if (!folder.isEmpty() && !m_hold.share(folder)) {
                reportFailure(m_hold.refusal(QStringLiteral("this user's files")));
                throw DbError(platform::db::ErrorCode::FileInUse, folder);
            }
            m_appDb = m_workspace.openDatabase(userFile(QStringLiteral("Appdb.mdb")));
            const Recordset row = m_appDb.openRecordset(
                RecordsetType::Snapshot,
                QStringLiteral("Select * FROM ApplicationDB WHERE DatabaseName = ?"), {d.appDbRow});
            if (row.isEof() || (oneRowOnly && row.recordCount() != 1)) {
                reportFailure(d.dbCorruptedText);
            } else {
                openRecordDb(false);
                m_sortCode = d.startSortCode;
                m_archive = false;
                m_sidePaneVisible = d.panesAtStart && d.sidePane.shownAtStart &&
                                    d.sidePane.content != PaneContent::None;
                m_previewPaneVisible = d.panesAtStart && d.previewPane.shownAtStart &&
                                       d.previewPane.content != PaneContent::None;
                m_dateFormat = readDateFormat();
                // The list's first fill runs the query; only its table is
                // checked here, so a user whose database lacks it does not start.
                m_recordDb.openRecordset(RecordsetType::Snapshot,
                                         QStringLiteral("SELECT * FROM ") + bracketed(d.listTable) +
                                             QStringLiteral(" WHERE 0 = 1"));
                opened = true;
            }
        }
    } catch (const DbError&) {
        opened = false;
    }
    if (!opened) {
        m_recordSet.close();
        m_recordDb.close();
        m_appDb.close();
        m_hold.release();
        reportFailure(texts::kCannotFindDatabases);
    }
    m_open = opened;
    return opened;
}

void RecordDoc::openRecordDb(bool archive) {
    m_recordSet.close();
    m_recordDb = m_workspace.openDatabase(
        userFile(archive ? QStringLiteral("Archive.mdb") : QStringLiteral("Current.mdb")));
}

QString RecordDoc::recordDatabaseFile() const {
    return m_recordDb.path();
}

void RecordDoc::requery(int rowLimit) {
    m_listSql = m_program.prepareListQuery(*this);
    extendList(rowLimit);
}

void RecordDoc::extendList(int rowLimit) {
    // The limit is a count made here, never text from outside.
    m_recordSet = m_recordDb.openRecordset(
        RecordsetType::Dynaset,
        rowLimit > 0 ? m_listSql + QStringLiteral(" LIMIT %1").arg(rowLimit) : m_listSql);
}

int RecordDoc::recordCount() {
    // Every row, also after the list read only its first ones.
    requery();
    return m_recordSet.recordCount();
}

bool RecordDoc::seekRecord(qint32 id) {
    if (recordCount() == 0)
        return false;
    for (; !m_recordSet.isEof(); m_recordSet.moveNext()) {
        if (m_recordSet.value(0).toLongLong() == id)
            return true;
    }
    return false;
}

qint32 RecordDoc::readBookkeeping(const QString& column, const QString& row) const {
    // The column is one of the bookkeeping row's own names, never outside text.
    const Recordset values = m_appDb.openRecordset(
        RecordsetType::Snapshot,
        QStringLiteral("SELECT %1 FROM ApplicationDB WHERE DatabaseName = ?").arg(column), {row});
    if (values.isEof())
        throw DbError(platform::db::ErrorCode::NoCurrentRecord,
                      QStringLiteral("no ApplicationDB row %1").arg(row));
    return static_cast<qint32>(values.value(0).toLongLong());
}

qint32 RecordDoc::ownBookkeeping(const QString& column) const {
    try {
        return readBookkeeping(column, descriptor().appDbRow);
    } catch (const DbError&) {
        return 0;
    }
}

void RecordDoc::setOwnBookkeeping(const QString& column, qint32 value) {
    // The column is one of the bookkeeping row's own names, never outside text.
    // A value already stored is not written again: every refill and every
    // move of the highlight sets the current record, mostly to what it was.
    m_appDb.tryExecute(
        QStringLiteral("UPDATE ApplicationDB SET %1 = ? WHERE DatabaseName = ? AND %1 IS NOT ?")
            .arg(column),
        {value, descriptor().appDbRow, value});
}

qint32 RecordDoc::currRecord() const {
    return ownBookkeeping(QStringLiteral("CurrRecord"));
}

void RecordDoc::setCurrRecord(qint32 id) {
    setOwnBookkeeping(QStringLiteral("CurrRecord"), id);
}

qint32 RecordDoc::currCat() const {
    return ownBookkeeping(QStringLiteral("CurrCat"));
}

void RecordDoc::setCurrCat(qint32 category) {
    setOwnBookkeeping(QStringLiteral("CurrCat"), category);
}

qint32 RecordDoc::newRecordId() const {
    return readBookkeeping(QStringLiteral("NewPC"), descriptor().appDbRow) - 1;
}

qint32 RecordDoc::newSecondId() const {
    const QString row = descriptor().secondCounter.appDbRow;
    return row.isEmpty() ? 0 : readBookkeeping(QStringLiteral("NewPC"), row) - 1;
}

QString RecordDoc::attachmentNameOf(qint32 id) {
    return m_attachments->nameOf(m_recordDb, id);
}

void RecordDoc::removeAttachment(const QString& name) const {
    const AttachmentPolicy& policy = m_attachments->policy();
    const Attachments::Removal removal = m_attachments->remove(name);
    const bool failed = removal == Attachments::Removal::Failed ||
                        (removal == Attachments::Removal::Missing && policy.missingIsFailure);
    if (failed && !policy.removeFailureText.isEmpty())
        reportFailure(policy.removeFailureText);
}

qint32 RecordDoc::storableCategory(const QVariant& category) const {
    // "All" is what the box shows, never a record's category.
    const qint32 number =
        category.isValid() ? static_cast<qint32>(category.toLongLong()) : currCat();
    return number < 0 ? 0 : number;
}

bool RecordDoc::idTaken(qint32 id) {
    const QString sql = QStringLiteral("SELECT RecordID FROM ") +
                        bracketed(descriptor().recordTable) + QStringLiteral(" WHERE RecordID = ?");
    if (!m_recordDb.openRecordset(RecordsetType::Snapshot, sql, {id}).isEof())
        return true;
    Database other = m_workspace.openDatabase(
        userFile(m_archive ? QStringLiteral("Current.mdb") : QStringLiteral("Archive.mdb")));
    return !other.openRecordset(RecordsetType::Snapshot, sql, {id}).isEof();
}

qint32 RecordDoc::addRecord(QVariantMap record, bool copyFileKept) {
    if (!m_program.completeRecord(record))
        return 0;
    const ProgramDescriptor& d = descriptor();
    const RecordRules& rules = d.rules;
    for (auto it = rules.addedValues.cbegin(); it != rules.addedValues.cend(); ++it)
        record.insert(it.key(), it.value());
    if (!rules.categoryColumn.isEmpty())
        record.insert(rules.categoryColumn, storableCategory(record.value(rules.categoryColumn)));
    storeTextsWithCrLf(record);
    const AttachmentPolicy& files = d.attachments;
    qint32 id = 0;
    try {
        // The bookkeeping row stays locked from reading NewPC to writing it
        // back, so another program handing out ids meanwhile waits, and this
        // one sees the value that program left.
        Transaction bookkeeping(m_appDb);
        id = newRecordId();
        if (rules.stepPastTakenIds) {
            // The lowest id stays the one NewPC holds, so the ids skipped
            // here are never handed out later either.
            while (id > 0 && idTaken(id))
                --id;
        }
        Transaction rows(m_recordDb);
        StoredChange change(*this, id, true);
        // A pasted file is named after the record that holds it.
        if (files.active() && !files.voiceRows() && copyFileKept)
            record.insert(files.fileColumn, attachmentName(id, files.extension));
        m_program.storingRecord(change, record);
        QStringList columns{QStringLiteral("RecordID"), QStringLiteral("ModifyDate")};
        QVariantList values{id, QDateTime::currentDateTime()};
        for (auto it = record.cbegin(); it != record.cend(); ++it) {
            columns.append(it.key());
            values.append(it.value());
        }
        m_recordDb.execute(insertStatement(d.recordTable, columns), values);
        m_appDb.execute(QStringLiteral("UPDATE ApplicationDB SET NewPC = ? WHERE DatabaseName = ?"),
                        {id, d.appDbRow});
        if (const std::optional<qint32> second = change.secondIdTaken())
            m_appDb.execute(
                QStringLiteral("UPDATE ApplicationDB SET NewPC = ? WHERE DatabaseName = ?"),
                {*second, d.secondCounter.appDbRow});
        // The id is given away first: should the row then fail, an id is
        // skipped, never handed out twice.
        bookkeeping.commit();
        rows.commit();
    } catch (const DbError&) {
        reportFailure(d.addFailureText);
        return 0;
    }
    setCurrRecord(id);
    // Files are touched only once the record that names them is stored.
    if (copyFileKept)
        m_attachments->giveCopy(attachmentNameOf(id));
    return id;
}

bool RecordDoc::updateRecord(qint32 id, QVariantMap record) {
    if (!m_program.completeRecord(record))
        return false;
    const ProgramDescriptor& d = descriptor();
    for (auto it = d.rules.updatedValues.cbegin(); it != d.rules.updatedValues.cend(); ++it)
        record.insert(it.key(), it.value());
    if (!d.rules.categoryColumn.isEmpty() && record.contains(d.rules.categoryColumn))
        record.insert(d.rules.categoryColumn,
                      storableCategory(record.value(d.rules.categoryColumn)));
    storeTextsWithCrLf(record);
    try {
        Transaction bookkeeping(m_appDb);
        Transaction rows(m_recordDb);
        StoredChange change(*this, id, false);
        m_program.storingRecord(change, record);
        QStringList sets{QStringLiteral("[ModifyDate] = ?")};
        QVariantList values{QDateTime::currentDateTime()};
        for (auto it = record.cbegin(); it != record.cend(); ++it) {
            sets.append(bracketed(it.key()) + QStringLiteral(" = ?"));
            values.append(it.value());
        }
        values.append(id);
        const qint64 changed =
            m_recordDb.execute(QStringLiteral("UPDATE %1 SET %2 WHERE RecordID = ?")
                                   .arg(bracketed(d.recordTable), sets.join(QStringLiteral(", "))),
                               values);
        if (changed == 0)
            return false;
        if (const std::optional<qint32> second = change.secondIdTaken())
            m_appDb.execute(
                QStringLiteral("UPDATE ApplicationDB SET NewPC = ? WHERE DatabaseName = ?"),
                {*second, d.secondCounter.appDbRow});
        bookkeeping.commit();
        rows.commit();
        return true;
    } catch (const DbError&) {
        reportFailure(d.editFailureText);
        return false;
    }
}

bool RecordDoc::deleteRows(Database& db, qint32 id) {
    Transaction rows(db);
    m_program.deletingRecord(*this, id);
    // A voice row another record still names stays, and so does its file.
    bool shared = false;
    if (m_attachments->policy().voiceRows()) {
        const qint32 link = m_attachments->linkOf(db, id);
        shared = m_attachments->linkShared(db, link, id);
        if (!shared)
            m_attachments->deleteRow(db, link);
    }
    db.execute(QStringLiteral("DELETE * FROM ") + bracketed(descriptor().recordTable) +
                   QStringLiteral(" WHERE RecordID = ?"),
               {id});
    rows.commit();
    return !shared;
}

void RecordDoc::deleteRecord(qint32 id) {
    const QString name = attachmentNameOf(id);
    if (deleteRows(m_recordDb, id))
        removeAttachment(name);
}

bool RecordDoc::archiveRecord(qint32 id) {
    const ProgramDescriptor& d = descriptor();
    try {
        // The stored row moves, whatever the list shows of it, so a record
        // keeps its own date and repeat rule in the other database.
        Recordset source =
            m_recordDb.openRecordset(RecordsetType::Snapshot,
                                     QStringLiteral("SELECT * FROM ") + bracketed(d.recordTable) +
                                         QStringLiteral(" WHERE RecordID = ?"),
                                     {id});
        if (source.isEof())
            return false;
        Database other = m_workspace.openDatabase(
            userFile(m_archive ? QStringLiteral("Current.mdb") : QStringLiteral("Archive.mdb")));
        Transaction move(other);
        QVariantMap record;
        for (int i = 0; i < source.fieldCount(); ++i) {
            const QString name = source.fieldName(i);
            record.insert(name, name.compare(QLatin1String("ModifyDate"), Qt::CaseInsensitive) == 0
                                    ? QVariant(QDateTime::currentDateTime())
                                    : source.value(i));
        }
        const MovedCategory category =
            m_archive ? d.rules.restoredCategory : d.rules.archivedCategory;
        const QString categoryColumn =
            d.rules.categoryColumn.isEmpty() ? QStringLiteral("Category") : d.rules.categoryColumn;
        if (category == MovedCategory::Unfiled)
            record.insert(categoryColumn, 0);
        else if (category == MovedCategory::Current)
            record.insert(categoryColumn, storableCategory(QVariant()));
        RecordMove moving{id, m_archive, record, m_recordDb, other};
        m_program.archivingRecord(moving);
        other.execute(insertStatement(d.recordTable, record.keys()), record.values());
        if (m_attachments->policy().voiceRows())
            m_attachments->copyRow(m_recordDb, other, m_attachments->linkOf(m_recordDb, id));
        move.commit();
    } catch (const DbError&) {
        reportFailure(d.archiveFailureText);
        return false;
    }
    // Only once the copy is stored does the source go; the file stays, as
    // both databases share the folder.
    deleteRows(m_recordDb, id);
    return true;
}

void RecordDoc::setArchiveView(bool archive) {
    openRecordDb(archive);
    m_archive = archive;
    requery();
}

void RecordDoc::emptyArchive() {
    std::optional<Database> opened;
    if (!m_archive)
        opened = m_workspace.openDatabase(userFile(QStringLiteral("Archive.mdb")));
    Database& archive = m_archive ? m_recordDb : *opened;
    // One statement each for the names, the voice rows and the records, not
    // a look-up per record.
    const QStringList names = m_attachments->namesOfAll(archive);
    Transaction rows(archive);
    m_attachments->deleteAllRows(archive);
    m_program.clearArchive(archive);
    rows.commit();
    for (const QString& name : names)
        removeAttachment(name);
}

int RecordDoc::readSetting(const QString& subItem) const {
    try {
        const Recordset row = m_appDb.openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral(
                "SELECT SystemValue FROM SystemSetting WHERE SystemSettingItem = 'COUNTRY' "
                "AND SystemSettingSubItem = ?"),
            {subItem});
        return row.isEof() ? 0 : TextToInt(row.value(0).toString(), LeadingSpace::Any);
    } catch (const DbError&) {
        return 0;
    }
}

int RecordDoc::readStartOfWeek() const {
    return readSetting(QStringLiteral("STARTOFWEEK"));
}

int RecordDoc::readDateFormat() const {
    return readSetting(QStringLiteral("DATEFORMAT"));
}

int RecordDoc::readTimeFormat() const {
    return readSetting(QStringLiteral("TIMEFORMAT"));
}

QString RecordDoc::formatDate(const QVariant& value) const {
    return formatViewerDate(value, m_dateFormat);
}

} // namespace viewer
