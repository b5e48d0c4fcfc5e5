#pragma once
// The record document of a viewer: the current user's databases, the list's
// recordset, the ids handed out on the PC, the record last selected, and the
// handheld settings that govern dates. Views, dialogs and the frame read and
// write records only through it. Window-free: questions and messages go
// through the prompter.

#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/db/Workspace.h"
#include "platform/instance/FolderHold.h"
#include "viewers/common/Attachments.h"
#include "viewers/common/RecordProgram.h"

#include <QString>
#include <QVariantMap>
#include <memory>

namespace platform::ui {
class Prompter;
}

namespace viewer {

class RecordDoc {
public:
    RecordDoc(RecordProgram& program, platform::ui::Prompter& prompter);
    ~RecordDoc();
    RecordDoc(const RecordDoc&) = delete;
    RecordDoc& operator=(const RecordDoc&) = delete;

    // Opens the user's databases: the profile in `programFolder`, the user
    // named `lastUser`, the program's bookkeeping row and Current.mdb with the
    // list's table (the list's first fill runs its query). On failure the user
    // has been told why ("Cannot find database files." last) and nothing
    // stays open.
    bool open(const QString& programFolder, const QString& lastUser);
    bool isOpen() const { return m_open; }

    RecordProgram& program() const { return m_program; }
    const ProgramDescriptor& descriptor() const { return m_program.descriptor(); }
    platform::ui::Prompter& prompter() const { return m_prompter; }

    QString lastUser() const { return m_lastUser; }
    QString programFolder() const { return m_programFolder; }
    QString userFolder() const { return m_userFolder; } // as stored: "1\"
    // The open record database's file (Current.mdb or Archive.mdb).
    QString recordDatabaseFile() const;
    platform::db::Database& recordDb() { return m_recordDb; }
    // The user's AppDB.mdb: a program's own counters besides NewPC.
    platform::db::Database& appDb() { return m_appDb; }
    platform::db::Recordset& recordSet() { return m_recordSet; }
    const platform::db::Recordset& recordSet() const { return m_recordSet; }

    int sortCode() const { return m_sortCode; }
    void setSortCode(int code) { m_sortCode = code; }
    bool isArchive() const { return m_archive; }
    int dateFormat() const { return m_dateFormat; }
    QString preview() const { return m_preview; }
    void setPreview(const QString& text) { m_preview = text; }
    bool sidePaneVisible() const { return m_sidePaneVisible; }
    bool previewPaneVisible() const { return m_previewPaneVisible; }
    void setSidePaneVisible(bool on) { m_sidePaneVisible = on; }
    void setPreviewPaneVisible(bool on) { m_previewPaneVisible = on; }

    // The list query again, for the sort code and the database on show;
    // with a `rowLimit`, only its first rows are read.
    void requery(int rowLimit = 0);
    // The same query as the last requery, not prepared again, read up to
    // `rowLimit` rows: more of the list as the user scrolls.
    void extendList(int rowLimit);
    // Runs the list query again and counts its rows; the recordset stands on
    // its first row.
    int recordCount();
    // Moves the list's recordset to the first row of the id.
    bool seekRecord(qint32 id);

    qint32 currRecord() const;
    void setCurrRecord(qint32 id);
    // The folder or category of the bookkeeping row (CurrCat), read now.
    qint32 currCat() const;
    void setCurrCat(qint32 category);
    // The id the next record made here gets: NewPC as stored now, minus 1.
    qint32 newRecordId() const;
    // The same of the second counter's row (0 when the program has none).
    qint32 newSecondId() const;

    // Adds a record with the next PC id; the id, or 0 when nothing was added
    // (the user has been told). Text typed on the PC is stored with CR LF
    // line ends. `copyFileKept` (Paste): the new record gets the copy file
    // as its file once it is stored.
    qint32 addRecord(QVariantMap record, bool copyFileKept = false);
    // Changes the stored record of the id; false when it was not changed.
    bool updateRecord(qint32 id, QVariantMap record);
    // Removes the record, the rows that belong to it and then its file (as
    // the attachment policy says). Throws DbError when the rows stay.
    void deleteRecord(qint32 id);
    // Moves the stored record of the id to the other database (archive or
    // restore) with its voice row; false when it was not moved (the user has
    // been told when the database refused it).
    bool archiveRecord(qint32 id);
    // Switches between Current.mdb and Archive.mdb.
    void setArchiveView(bool archive);
    // Removes every record of Archive.mdb with its rows and files, whichever
    // database is on show.
    void emptyArchive();

    // The files of the records, as the program's policy says.
    const Attachments& attachments() const { return *m_attachments; }
    // The file name the stored record of `id` holds in the open database.
    QString attachmentNameOf(qint32 id);

    // COUNTRY/STARTOFWEEK (0 = Sunday) and COUNTRY/DATEFORMAT, read now.
    int readStartOfWeek() const;
    int readDateFormat() const;
    // COUNTRY/TIMEFORMAT (0 = a 12-hour clock, any other value 24 hours), read now.
    int readTimeFormat() const;
    // Reads DATEFORMAT into dateFormat().
    void refreshDateFormat() { m_dateFormat = readDateFormat(); }
    QString formatDate(const QVariant& value) const;

private:
    QString userFile(const QString& name) const;
    int readSetting(const QString& subItem) const;
    void openRecordDb(bool archive);
    void reportFailure(const QString& text) const;
    qint32 readBookkeeping(const QString& column, const QString& row) const;
    // A column of the program's own bookkeeping row; 0 when it cannot be read.
    qint32 ownBookkeeping(const QString& column) const;
    void setOwnBookkeeping(const QString& column, qint32 value);
    // False when the record's voice row stays, named by another record.
    bool deleteRows(platform::db::Database& db, qint32 id);
    // The category a record is stored with: `category`, or the one on show
    // when none is given; "All" becomes unfiled.
    qint32 storableCategory(const QVariant& category) const;
    // Whether a record of the id is stored in Current.mdb or Archive.mdb.
    bool idTaken(qint32 id);
    void removeAttachment(const QString& name) const;

    RecordProgram& m_program;
    platform::ui::Prompter& m_prompter;
    bool m_open = false;
    QString m_lastUser;
    QString m_programFolder;
    QString m_userFolder;
    // The user's folder while open; let go after the databases below close.
    platform::instance::FolderHold m_hold;
    platform::db::Workspace m_workspace{QStringLiteral("workspace"), QStringLiteral("Admin")};
    mutable platform::db::Database m_appDb; // read fresh by const getters
    platform::db::Database m_recordDb;
    platform::db::Recordset m_recordSet;
    QString m_listSql; // the list query of the last requery, without a limit
    int m_sortCode = 2;
    bool m_archive = false;
    int m_dateFormat = 0;
    bool m_sidePaneVisible = true;
    bool m_previewPaneVisible = true;
    QString m_preview;
    std::unique_ptr<Attachments> m_attachments;
};

} // namespace viewer
