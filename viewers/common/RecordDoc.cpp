#include "viewers/common/RecordDoc.h"

#include "platform/db/DbError.h"
#include "platform/db/Transaction.h"
#include "platform/files/Files.h"
#include "platform/ui/Prompter.h"
#include "sync/records/DateTextHelpers.h"
#include "sync/records/UserFolders.h"
#include "viewers/common/ViewerTexts.h"

#include <QDateTime>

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

RecordDoc::RecordDoc(RecordProgram& program, ui::Prompter& prompter)
    : m_program(program), m_prompter(prompter) {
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
        if (user.isEof()) {
            reportFailure(texts::kUserNotFound);
        } else {
            m_userFolder = user.value(1).toString();
            m_appDb = m_workspace.openDatabase(userFile(QStringLiteral("Appdb.mdb")));
            const Recordset row = m_appDb.openRecordset(
                RecordsetType::Snapshot,
                QStringLiteral("Select * FROM ApplicationDB WHERE DatabaseName = ?"), {d.appDbRow});
            if (row.isEof()) {
                reportFailure(d.dbCorruptedText);
            } else {
                openRecordDb(false);
                m_sortCode = d.startSortCode;
                m_archive = false;
                m_sidePaneVisible = m_previewPaneVisible = d.panesAtStart;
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

void RecordDoc::requery() {
    const QString sql = m_program.prepareListQuery(*this);
    m_recordSet = m_recordDb.openRecordset(RecordsetType::Dynaset, sql);
}

int RecordDoc::recordCount() {
    if (!m_recordSet.isOpen()) {
        requery();
        return m_recordSet.recordCount();
    }
    m_recordSet.requery();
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

qint32 RecordDoc::currRecord() const {
    try {
        const Recordset row = m_appDb.openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral("SELECT CurrRecord FROM ApplicationDB WHERE DatabaseName = ?"),
            {descriptor().appDbRow});
        return row.isEof() ? 0 : static_cast<qint32>(row.value(0).toLongLong());
    } catch (const DbError&) {
        return 0;
    }
}

void RecordDoc::setCurrRecord(qint32 id) {
    m_appDb.tryExecute(
        QStringLiteral("UPDATE ApplicationDB SET CurrRecord = ? WHERE DatabaseName = ?"),
        {id, descriptor().appDbRow});
}

qint32 RecordDoc::newRecordId() const {
    const Recordset row = m_appDb.openRecordset(
        RecordsetType::Snapshot,
        QStringLiteral("SELECT NewPC FROM ApplicationDB WHERE DatabaseName = ?"),
        {descriptor().appDbRow});
    if (row.isEof())
        throw DbError(platform::db::ErrorCode::NoCurrentRecord,
                      QStringLiteral("no ApplicationDB row %1").arg(descriptor().appDbRow));
    return static_cast<qint32>(row.value(0).toLongLong() - 1);
}

qint32 RecordDoc::addRecord(QVariantMap record) {
    if (!m_program.completeRecord(record))
        return 0;
    const ProgramDescriptor& d = descriptor();
    try {
        // The bookkeeping row stays locked from reading NewPC to writing it
        // back, so another program handing out ids meanwhile waits, and this
        // one sees the value that program left.
        Transaction bookkeeping(m_appDb);
        const qint32 id = newRecordId();
        QStringList columns{QStringLiteral("RecordID"), QStringLiteral("ModifyDate")};
        QVariantList values{id, QDateTime::currentDateTime()};
        for (auto it = record.cbegin(); it != record.cend(); ++it) {
            columns.append(it.key());
            values.append(it.value());
        }
        Transaction rows(m_recordDb);
        m_recordDb.execute(insertStatement(d.recordTable, columns), values);
        m_appDb.execute(QStringLiteral("UPDATE ApplicationDB SET NewPC = ? WHERE DatabaseName = ?"),
                        {id, d.appDbRow});
        // The id is given away first: should the row then fail, an id is
        // skipped, never handed out twice.
        bookkeeping.commit();
        rows.commit();
        setCurrRecord(id);
        return id;
    } catch (const DbError&) {
        reportFailure(texts::kCannotAdd);
        return 0;
    }
}

bool RecordDoc::updateRecord(qint32 id, QVariantMap record) {
    if (!m_program.completeRecord(record))
        return false;
    QStringList sets{QStringLiteral("[ModifyDate] = ?")};
    QVariantList values{QDateTime::currentDateTime()};
    for (auto it = record.cbegin(); it != record.cend(); ++it) {
        sets.append(bracketed(it.key()) + QStringLiteral(" = ?"));
        values.append(it.value());
    }
    values.append(id);
    try {
        const qint64 changed = m_recordDb.execute(
            QStringLiteral("UPDATE %1 SET %2 WHERE RecordID = ?")
                .arg(bracketed(descriptor().recordTable), sets.join(QStringLiteral(", "))),
            values);
        return changed > 0;
    } catch (const DbError&) {
        reportFailure(texts::kCannotEdit);
        return false;
    }
}

void RecordDoc::deleteRecord(qint32 id) {
    m_recordDb.execute(QStringLiteral("DELETE * FROM ") + bracketed(descriptor().recordTable) +
                           QStringLiteral(" WHERE RecordID = ?"),
                       {id});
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
        for (; !source.isEof(); source.moveNext()) {
            QStringList columns;
            QVariantList values;
            for (int i = 0; i < source.fieldCount(); ++i) {
                const QString name = source.fieldName(i);
                columns.append(name);
                values.append(name.compare(QLatin1String("ModifyDate"), Qt::CaseInsensitive) == 0
                                  ? QVariant(QDateTime::currentDateTime())
                                  : source.value(i));
            }
            other.execute(insertStatement(d.recordTable, columns), values);
        }
        move.commit();
    } catch (const DbError&) {
        reportFailure(texts::kCannotAdd);
        return false;
    }
    // Only once the copy is stored does the source go.
    deleteRecord(id);
    return true;
}

void RecordDoc::setArchiveView(bool archive) {
    openRecordDb(archive);
    m_archive = archive;
    requery();
}

void RecordDoc::emptyArchive() {
    if (m_archive) {
        m_program.clearArchive(m_recordDb);
    } else {
        Database archive = m_workspace.openDatabase(userFile(QStringLiteral("Archive.mdb")));
        m_program.clearArchive(archive);
    }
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

QString RecordDoc::formatDate(const QVariant& value) const {
    return formatViewerDate(value, m_dateFormat);
}

} // namespace viewer
