#pragma once
// The record document of a viewer: the current user's databases, the list's
// recordset, the ids handed out on the PC, the record last selected, and the
// handheld settings that govern dates. Views, dialogs and the frame read and
// write records only through it. Window-free: questions and messages go
// through the prompter.

#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/db/Workspace.h"
#include "platform/instance/UserFolderGate.h"
#include "viewers/common/Attachments.h"
#include "viewers/common/EditJournal.h"
#include "viewers/common/ListOrder.h"
#include "viewers/common/RecordIds.h"
#include "viewers/common/RecordProgram.h"

#include <QDeadlineTimer>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace platform::ui {
class Prompter;
}

namespace viewer {

class LeftoverSweep;

// The column of a list read that holds each row's number in its table.
inline const QString kListRowColumn = QStringLiteral("KavriListRow");

// A record file no row names is cleared at the start only when it was last
// written longer ago than this.
inline constexpr int kLeftoverAgeSecs = 10 * 60;

// What the record database held at one moment, as far as its rows go: two
// marks are equal when no other connection committed and no row was changed
// through the document's own in between.
struct ChangeMark {
    qint64 others = -1; // SQLite's data_version
    qint64 own = -1;    // rows changed through this connection
    bool operator==(const ChangeMark&) const = default;
};
// The mark of the database's contents now, as this connection sees them.
ChangeMark changeMarkOf(platform::db::Database& db);

// A row of the list in the list's order: its number in the list's table
// (SQLite's rowid) and its record.
struct ListKey {
    qint64 row = 0;
    qint32 id = 0;
};

class ListIndexBuild;
struct ListLength;

// Follows the records the document writes: told before a record's rows
// change (id 0: a record about to be added) and after (its id, also when
// nothing was written), so that a list can mend itself around the record
// instead of reading itself again. Neither call throws.
class RecordWrites {
public:
    virtual ~RecordWrites() = default;
    virtual void recordChanging(qint32 id) noexcept = 0;
    virtual void recordChanged(qint32 id) noexcept = 0;
};

class RecordDoc {
public:
    RecordDoc(RecordProgram& program, platform::ui::Prompter& prompter);
    ~RecordDoc();
    RecordDoc(const RecordDoc&) = delete;
    RecordDoc& operator=(const RecordDoc&) = delete;

    // Opens the user's databases: the profile in `programFolder`, the user
    // named `lastUser`, the program's bookkeeping row and Current.mdb with the
    // list's table (the list's first fill runs its query). On failure the user
    // has been told why and nothing stays open: a refusal (the user's folder
    // cannot be entered now, the name is held twice) in its one box, anything
    // else with "Cannot find database files." last. `lastUserFault`: why
    // `lastUser` could not be read (the settings file and what is wrong with
    // it), told after "User not found!".
    bool open(const QString& programFolder, const QString& lastUser,
              const QString& lastUserFault = QString());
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

    // The list's query made anew for the sort code and the database on show
    // (the program brings its list table up to date). The reads below run
    // the query last made.
    void prepareList();
    const ListQuery& listQuery() const { return m_list; }
    // The whole text of the list query, in the list's order: the sort
    // code's, ties broken by the order rows were stored, so that every read
    // of the list gives its rows in one order.
    QString listQueryText() const;
    // The list's first `limit` rows; the column named kListRowColumn, after
    // the program's, is each row's number in its table.
    platform::db::Recordset readListRows(int limit);
    // The rows of the list whose numbers are given, in the list's order
    // (rows no longer in the list are left out), with kListRowColumn.
    platform::db::Recordset readListRowsAt(const std::vector<qint64>& rows);
    // The rows of the list from the `offset`th on, at most `limit`, with
    // kListRowColumn; `fromEnd` counts from the list's end, its last row first.
    platform::db::Recordset readListRowsFrom(int offset, int limit, bool fromEnd);
    // At most `limit` rows of the list after the row of that number in the
    // list's table (before it, `backwards`, nearest first), with
    // kListRowColumn: found from that row's terms along the order's index,
    // so that they cost the same anywhere in the list. Each range of the
    // index they lie in comes as a recordset to `take`, which says how many
    // of its rows it took. Throws when the list's table has no such row.
    void readListRowsBeyond(qint64 tableRow, int limit, bool backwards,
                            const std::function<int(platform::db::Recordset&)>& take);
    // Every row of the list as its number and record id, in the list's order.
    std::vector<ListKey> readListKeys();
    // The query readListKeys runs (another connection may run it too).
    QString listKeysQueryText() const;
    // The rows of the list, counted now (or read where the program keeps its
    // length); `byIndex`: the indexes of the list's orders are there
    // (listOrderIndexed).
    int countListRows(bool byIndex = false);
    // The same counted whether or not the length is kept, with the kept one
    // read beside (countListLength).
    ListLength countListLength(bool byIndex = false);
    // The list's length where the program keeps it (ListQuery::lengthSql):
    // read, never counted. A negative one is damaged: none, and the lengths
    // are doubted (listLengthMisread).
    std::optional<int> keptListLength();
    // Whether an index gives the list's rows in its order (ListIndexes):
    // the list's query then sorts nothing, and any part of the list, or the
    // place of any of its rows, is read by walking the index that far.
    bool listOrderIndexed();
    // The rows of the list that show the record (their numbers in the
    // list's table), in the list's order; several where a record is listed
    // more than once.
    std::vector<qint64> listRowsOf(qint32 id);
    // The place in the list of the row of that number: how many rows come
    // before it. Counted from the list's nearer end: the rows after it and
    // the list's `length`, where the row lies in the list's later half. A
    // length not known yet is counted for that (and given back) only where
    // the row lies near the end. Only for a list its order's index serves.
    int listPlaceOf(qint64 tableRow, std::optional<int>& length);
    // Makes the list's indexes the database on show lacks, on a thread of
    // their own (ListIndexBuild); once for each database file.
    void buildListIndexes();
    // The list's index build under way or done, if any.
    ListIndexBuild* listIndexBuild() const { return m_indexBuild.get(); }
    // A read of the list found fewer rows than its kept length promised
    // while nothing was written since the list was read, or a count of it
    // found another number than the kept one read with it: the database's
    // lists are counted from now on, until their lengths are made again
    // (on a thread of their own, lengthsRemade) from a count.
    void listLengthMisread();
    ListIndexBuild* lengthsRemade() const { return m_lengthsRemade.get(); }
    // The follower goes when its owner does; the document never outlives
    // its hold of it, nor the other way round.
    void setWriteFollower(std::weak_ptr<RecordWrites> follower) {
        m_follower = std::move(follower);
    }
    // The same, the list's query made anew first.
    int recordCount();
    // Whether the list holds a row of the record.
    bool listHolds(qint32 id);
    // A mark of the record database's contents: equal marks, the same rows.
    ChangeMark recordDbMark();

    // The current record: the one last set, written or not yet.
    qint32 currRecord() const;
    void setCurrRecord(qint32 id);
    // A current record set from now on is kept here and written only at
    // storeHeldBookkeeping() (or when the document closes or opens another
    // user): the program's first list is shown before it waits for the
    // disk to take the write.
    void holdCurrRecord() { m_holdCurrRecord = true; }
    bool holdsCurrRecord() const { return m_holdCurrRecord; }
    // Writes what the bookkeeping row holds here (the current record, and
    // the category set while writes wait); kept on while they still wait.
    void storeHeldBookkeeping() noexcept;
    // The folder or category of the bookkeeping row (CurrCat): the one last
    // set, written or not yet.
    qint32 currCat() const;
    void setCurrCat(qint32 category);

    // Whether what the program writes of its own accord (no command of the
    // user: the current record and category, a start's repairs, the list's
    // indexes and kept lengths) waits: while the program stands aside for a
    // session of the user, or one runs. A session writes the same files,
    // and a program that stepped aside has told it that it writes nothing.
    bool writesWait() const;
    // Runs `write` now, or once the program is back from the session
    // (setAside(false), or the next look at the session lock that finds it
    // gone), after the writes that waited before it. Let go unrun when the
    // document closes or opens another user meanwhile.
    void writeWhenBack(std::function<void()> write);
    // The id the next record made here gets: below NewPC as stored now, past
    // the ids either record database, Recycle.mdb or the attachment folder
    // already holds (RecordIds).
    qint32 newRecordId() const;
    // The same of the second counter's row (0 when the program has none).
    qint32 newSecondId() const;
    // The next free id of `counter` (RecordIds): past the ids `shown` (the
    // database on show, on any connection), `other` (the other record
    // database; null: not asked) and the user's Recycle.mdb hold. Nothing
    // is written. Throws DbError.
    qint32 nextFreeIdPast(const IdCounter& counter, platform::db::Database& shown,
                          platform::db::Database* other) const;

    // Adds a record with the next PC id; the id, or 0 when nothing was added
    // (the user has been told why). Text typed on the PC is stored with CR
    // LF line ends. With `file` the record gets that file as its own, named
    // after its id, as one unit with the row: the file is in place before
    // the row is stored, and goes again when the row is not.
    qint32 addRecord(QVariantMap record, const std::optional<RecordFile>& file = std::nullopt);

    // What an edit came to.
    enum class Update {
        Written,
        Failed,   // the database or the file refused: the user has been told
        Changed,  // not written: the record is no longer as `opened` says
        Vanished, // not written: no record of the id is stored any more
    };
    // Changes the stored record of the id. With `opened` (recordStamp of the
    // record when its edit began) only while the record is still as it was
    // then, checked inside the change's transaction. With `file` the record
    // gets that file as its own, named after its id, as one unit with the
    // row: the file is in place before the row is stored, one that was there
    // aside until the row is, and a step that fails leaves the row and the
    // file as they were, `file` kept (and the user told) where it has no
    // dialog left to hold it. A note (EditJournal) bridges the file and the
    // row for a kill between them. Where `file` was drawn from a kept file
    // older than the record's own, the own file goes to the trash instead
    // of away for good.
    Update changeRecord(qint32 id, QVariantMap record,
                        const std::optional<RecordFile>& file = std::nullopt,
                        const std::optional<QString>& opened = std::nullopt);
    // changeRecord without a check: false when it was not changed.
    bool updateRecord(qint32 id, QVariantMap record,
                      const std::optional<RecordFile>& file = std::nullopt) {
        return changeRecord(id, std::move(record), file) == Update::Written;
    }

    // Edit dialogs: the stored record of `id` is read as the dialog opens on
    // it (and again after a change the dialog itself made), so that its OK
    // writes only over the record as the user saw it (saveEdit).
    void editOpened(qint32 id);
    // The stamp noted for `id`; nullopt when no edit of it was opened.
    std::optional<QString> openedStamp(qint32 id) const;

    // Removes the record, the rows that belong to it and then its file (as
    // the attachment policy says, and only when no row of either database
    // names it any more). Throws DbError when the rows stay.
    void deleteRecord(qint32 id);
    // Moves the stored record of the id to the other database (archive or
    // restore) with its voice row, as one unit: both databases are held for
    // the move, and a move cut short between their commits is finished or
    // undone at the next start (MoveJournal). Refused when the other
    // database already holds the id. False when it was not moved (the user
    // has been told why, unless the record was gone).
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
    // Removes the file `name` as the policy says, unless a row of either
    // database still names it (the same id, or a copy, in the other one).
    void releaseAttachment(const QString& name);
    // New and Edit of a record's file, before any dialog opens: whether the
    // folder of the files leads out of the user's folder through a link
    // (into another user's folder) or round in a loop of links, where
    // nothing is drawn or recorded. The user has then been told where it
    // leads and what to do.
    bool fileFolderRefused() const;

    // The working copy an edit draws on (Attachments::workingCopy): of the
    // file a failed save kept for the record, where there is one, else of
    // the record's own file. A kept file older than the record's own (a
    // synchronisation brought a newer one since) is used only when the user
    // says so; otherwise it goes to the trash. When the kept file cannot be
    // gone on from, the user is told again where it is, and the copy is of
    // the record's file. When the edit's dialog cannot open the record's
    // file (AttachmentPolicy::openDefect), the user is told so of that file
    // and asked whether to start a new one in its place: yes gives no copy
    // (nullopt, as for a record without its file), no a declined one.
    std::optional<WorkingCopy> workingCopyOf(const QString& name);

    // What a kill of the program left in its folder (working copies, its
    // dialogs' files, record files no row names) goes to the trash
    // (AttachmentPolicy::clearLeftovers). Once the window shows, a program
    // looks for it apart (a sweep, started here; nullptr when nothing may be
    // cleared now, `done` as LeftoverSweep's) and clears what the sweep
    // found, each file only while it is still the one found and nobody may
    // be using it.
    std::unique_ptr<LeftoverSweep> sweepLeftovers(std::function<void()> done = {});
    void clearLeftovers(const std::vector<Leftover>& found);
    // A slice of that: the finds from `from` on, at most `most` of them,
    // until `until` has passed (one at least). Where to go on from;
    // found.size() once over, or once nothing more may be cleared (a copy
    // of the program or a session started since).
    std::size_t clearLeftovers(const std::vector<Leftover>& found, std::size_t from,
                               const QDeadlineTimer& until, std::size_t most);
    // Both at once, waiting for the sweep. What went to the trash is told
    // the user once the clean-up is over.
    void clearLeftovers();

    // The other of the user's record databases, opened now: Archive.mdb
    // while Current.mdb is shown, and the other way round; nullopt when the
    // user has no such file. Throws DbError.
    std::optional<platform::db::Database> openOtherDb() const;

    // COUNTRY/STARTOFWEEK (0 = Sunday) and COUNTRY/DATEFORMAT, read now.
    int readStartOfWeek() const;
    int readDateFormat() const;
    // COUNTRY/TIMEFORMAT (0 = a 12-hour clock, any other value 24 hours), read now.
    int readTimeFormat() const;
    // Reads DATEFORMAT into dateFormat().
    void refreshDateFormat() { m_dateFormat = readDateFormat(); }
    QString formatDate(const QVariant& value) const;

    // A session of the user runs now (its lock is held), whether or not it
    // could tell this program over the bus. Asked now and then, it also
    // takes the folder's hold again when its files were removed, and does
    // the writes that waited for a session gone while the program was not
    // standing aside.
    bool sessionRunning();
    // What this program's hold of the folder tells a session: stepped aside
    // (writes nothing), or back at work. Back at work, it ends a move that
    // a kill cut short and the opening left to the session's end.
    void setAside(bool aside);

private:
    QString userFile(const QString& name) const;
    // The writes that waited (writesWait), unless they still must.
    void writeWhatWaited();
    // Makes the kept lengths of the database on show again from a count
    // (listLengthMisread), once writes need not wait.
    void remakeLengths();
    // The kept lengths of the database on show proved wrong and are not made
    // again yet (listLengthMisread).
    bool keptLengthsDoubted();
    // The values of the order's terms in the list's table row of that
    // number; throws when there is no such row.
    QVariantList orderValuesOf(qint64 tableRow);
    // The share of the list that comes after the row of that number (terms
    // `values`), as a sample of the table's rows tells: a few look-ups by
    // row number, whatever the list's length. 1 for an empty sample.
    double listShareAfter(const QVariantList& values, qint64 tableRow);
    int readSetting(const QString& subItem) const;
    void openRecordDb(bool archive);
    void reportFailure(const QString& text) const;
    void reportFailure(const QString& text, const platform::db::DbError& error) const;
    // The user's folder (absolute); empty when it lies outside the program folder.
    QString userFolderPath() const;
    // `text`, after a change with `file` (to become the file `name`) failed:
    // a file the caller has no dialog left to hold is kept for the user
    // (RecordFile::keptOnFailure), and the text says where.
    QString keptAfterFailure(const std::optional<RecordFile>& file, const QString& name,
                             const QString& text) const;
    // What a failed save's keep (Attachments::keep) says of the kept file
    // that was there before, set aside by it (`before`); empty when none was.
    static QString keptBeforeText(const QString& before);
    // Tells the user what the program did with their files, in an
    // information box captioned with the program's word.
    void tellUser(const QString& text) const;
    // What replacing the file `name` of record `id` by `file` takes, read
    // inside the change's transaction: the stamps, the name the former file
    // waits under, and whether it then goes to the trash (`file` drawn from
    // a kept file older than the record's own) or away.
    EditJournal::Entry replacementOf(qint32 id, const QString& name, const RecordFile& file);
    // Before the row of the edit is stored: the record's former file steps
    // aside and the new one is written whole under the record's name. False,
    // both as they were and `failure` saying where and why, when a step
    // fails.
    bool placeReplacement(const EditJournal::Entry& entry, const RecordFile& file,
                          platform::files::WriteFailure* failure);
    // The row was not stored after all: the former file comes back, and
    // `journal` (null: none was written) goes; where the former file cannot
    // come back now, the note stays for the next start.
    void abandonReplacement(const EditJournal::Entry& entry, const EditJournal* journal);
    // The row is stored: the source is settled, the kept file it was drawn
    // from released, the former file removed (to the trash where the entry
    // says so, and always by a recovery, `recovering`), the note gone. Each
    // step may be taken again after a kill.
    void endReplacement(const EditJournal::Entry& entry, const RecordFile& file,
                        const EditJournal* journal, bool recovering);
    // Ends the edits a kill cut short between their file and their row
    // (EditJournal), and tells the user what came of each; throws DbError
    // when a database cannot be read now, the note then staying for next
    // time.
    void finishCutEdits();
    // No other copy of this program holds the user's folder: none may be in
    // the middle of a command on its files.
    bool aloneOnFolder() const;
    // The kept file an edit of the record file `name` starts from (asking
    // the user when it is older than the record's own); nullopt: none.
    std::optional<QString> keptStart(const QString& name);
    // When the file at `path` was last written, for a message.
    QString fileTime(const QString& path) const;
    // The clean-up is over (at `end`, given back): what it sent to the trash
    // is told.
    std::size_t leftoversCleared(std::size_t end);
    // Whether what a kill of the program left may be cleared now: the
    // policy asks for it, no other copy of the program holds the folder, no
    // session of the user runs.
    bool mayClearLeftovers();
    // Ends a move a kill cut short (MoveJournal); throws DbError when the
    // databases cannot be held now, the note then staying for next time. A
    // note that cannot be read is told, and set aside; where it cannot be,
    // it stays and no move may go on (MoveNoteDamaged is thrown).
    void finishCutMove();
    // The same when no session runs (a session's records are left as they
    // are until it ends) and the databases can be held now, after ending the
    // edits a kill cut short (finishCutEdits).
    void finishCutMoveOutsideSession();
    qint32 readBookkeeping(const QString& column, const QString& row) const;
    // A column of the program's own bookkeeping row; 0 when it cannot be read.
    qint32 ownBookkeeping(const QString& column) const;
    void setOwnBookkeeping(const QString& column, qint32 value);
    void writeBookkeeping(const QString& column, const QString& row, qint32 value) noexcept;
    // False when the record's voice row stays, named by another record.
    bool deleteRows(platform::db::Database& db, qint32 id);
    // The category a record is stored with: `category`, or the one on show
    // when none is given; "All" becomes unfiled.
    qint32 storableCategory(const QVariant& category) const;
    void removeAttachment(const QString& name) const;
    // Whether a row of either database names the file.
    bool attachmentNamed(const QString& name);
    // The next free record id (nextFreeIdPast): `shown` is the database on
    // show, `other` the other one (null: none).
    qint32 nextRecordId(platform::db::Database& shown, platform::db::Database* other) const;

    RecordProgram& m_program;
    platform::ui::Prompter& m_prompter;
    bool m_open = false;
    bool m_holdCurrRecord = false;
    // Bookkeeping columns set and not written yet, by name, and the row's
    // name then (the program may be gone when the document writes them).
    std::map<QString, qint32> m_heldBookkeeping;
    QString m_heldRow;
    // What waits for the program to be back from a session (writesWait).
    std::vector<std::function<void()>> m_waitingWrites;
    bool m_indexesWait = false;
    bool m_lengthsWait = false;
    QString m_lastUser;
    QString m_programFolder;
    QString m_userFolder;
    // The user's folder while open; let go after the databases below close.
    platform::instance::UserFolderGate m_gate;
    platform::db::Workspace m_workspace{QStringLiteral("workspace"), QStringLiteral("Admin")};
    mutable platform::db::Database m_appDb; // read fresh by const getters
    platform::db::Database m_recordDb;
    ListQuery m_list;
    ListOrder m_order; // the list's, ties broken by row
    int m_sortCode = 2;
    bool m_archive = false;
    int m_dateFormat = 0;
    bool m_sidePaneVisible = true;
    bool m_previewPaneVisible = true;
    QString m_preview;
    std::unique_ptr<Attachments> m_attachments;
    // The record an edit dialog is open on, and its stamp then.
    std::optional<std::pair<qint32, QString>> m_opened;
    std::weak_ptr<RecordWrites> m_follower;
    std::unique_ptr<ListIndexBuild> m_indexBuild;
    // The database file whose kept lengths a read proved wrong, and their
    // making again.
    QString m_lengthsDoubted;
    std::unique_ptr<ListIndexBuild> m_lengthsRemade;
    // What the clean-up under way has sent to the trash (shown paths).
    QStringList m_trashedLeftovers;
};

} // namespace viewer
