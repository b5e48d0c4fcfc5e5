#pragma once
// What makes one record viewer different from another: a descriptor of its
// constants (tables, bookkeeping row, queries, columns, texts, report) and the
// hooks where its own record rules come in. The framework (RecordDoc,
// RecordList, Handshake, PrintFlow and the windows in ui/) does everything
// else the same way for every viewer.

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace platform::db {
class Database;
class Recordset;
} // namespace platform::db

namespace viewer {

class RecordDoc;

enum class ColumnAlign { Left, Right, Centre };

struct ListColumn {
    QString heading{};
    int width = 100;
    ColumnAlign align = ColumnAlign::Left;
    int sortKey = 0;   // the sort code a click on the header asks for; 0 none
    bool icon = false; // shows an icon chosen by the cell's text instead of the text
    // Icon columns: the cell text -> the name of the icon drawn for it (the
    // window finds a picture for each name); a text without an entry draws
    // nothing.
    std::map<QString, QString> icons{};
    // A click in this column of a record's row is a command of the program
    // (RecordProgram::columnClicked), after the row is selected.
    bool clickCommand = false;
    // The column takes the width the others leave, so every column shows in
    // a narrow window without scrolling.
    bool stretch = false;
};

// One row of the list as the program fills it.
struct ListRow {
    qint32 id = 0;
    QStringList texts{}; // one per column
    // False for a row that is no record (Expense's total row): it is never
    // edited, copied, archived or deleted, and highlighting it makes the
    // current record 0.
    bool record = true;
};

// The rows a list shows: SELECT `columns` FROM `table` WHERE `where`, in the
// order of the descriptor's sort code (the framework adds it). `columns` are
// what listRow reads, by position; the table is one table, so that the list
// can read any part of itself again by row.
struct ListQuery {
    QString columns = QStringLiteral("*");
    QString table{};
    QString where{};
    // A query whose one value is the list's length as the program keeps it
    // beside the rows, read instead of counting them; no row, or none kept:
    // the rows are counted. Made by the program, never from outside text.
    QString lengthSql{};
    bool operator==(const ListQuery&) const = default;
};

// The logical commands of a viewer's window. `Own` is one of the program's
// own commands, named by CommandSpec::name.
enum class Command {
    New,
    Edit,
    Delete,
    Cut,
    Copy,
    Paste,
    ArchiveRecord,
    ArchiveView,
    EmptyArchive,
    Search,
    Print,
    PrintPreview,
    PrintSetup,
    Exit,
    SidePane,
    PreviewPane,
    StatusBar,
    HelpTopics,
    About,
    Own,
};

// A command as one program shows it: where it sits in the menus and on the
// toolbar, its texts, keys and prompt. A program's table lists the commands
// it has, in menu order; one that is not listed is left out, one listed with
// `enabled` false is shown greyed.
struct CommandSpec {
    Command command = Command::Own;
    int id = 0;         // the program's own number for the command
    QString menu{};     // "&File", "&Edit", "&View", "&Help"
    QString text{};     // the menu text with its & mark; empty: a separator
    QString button{};   // the toolbar text; empty: not on the toolbar
    QStringList keys{}; // "Ctrl+N", "Del", ...
    QString prompt{};   // what the status bar says while the menu item is highlighted
    QString name{};     // Own: the program's name for it ("purge")
    bool enabled = true;
    bool separatorBefore = false; // on the toolbar
    int toolbarPosition = 0;      // buttons stand in this order, left to right
};

// What a pane shows. `Own`: the program puts its own widget in (a picture,
// a note).
enum class PaneContent { None, Calendar, Text, Own };

struct PaneSpec {
    PaneContent content = PaneContent::None;
    QString caption{};
    bool shownAtStart = true;
    int size = 100; // the width (side pane) or height (preview pane) it starts with
};

// What a program does with the files that belong to its records. A record
// names its file either in its own `fileColumn`, or (voice rows) in the
// `fileColumn` of the row of `rowTable` whose RecordID its `linkColumn`
// holds. Cut and Copy keep the file as `copyFile`; Paste gives the new record
// a copy of it, as one unit with its row; Delete and Empty Archive remove
// the files of the records they remove, the way `removal` says, once no row
// of either database names them. Archiving moves the rows (voice rows too)
// and leaves the file where it is: both databases share the folder.
enum class FileRemoval { Delete, Trash, Keep };

struct AttachmentPolicy {
    QString folder{};    // below the user folder ("Sketch", "TodoVox"); empty: no files
    QString extension{}; // of a new record's file (".skt"); the name is 8 hex digits of an id
    QString copyFile{};  // "copy.bmp"
    QString fileColumn = QStringLiteral("Filename");
    QString rowTable{};   // voice rows: the table that names the files ("ToDoVoice")
    QString linkColumn{}; // voice rows: the record's column holding the voice row's id
    FileRemoval removal = FileRemoval::Delete;
    // Told when a record's file is there and cannot be removed; empty: nothing
    // is told. With `missingIsFailure`, a file that is not there is told too.
    QString removeFailureText{};
    bool missingIsFailure = false;
    // The folder is this program's alone: what a kill of it left halfway
    // (working copies, record files no row names, the files of its dialogs
    // named by `dialogFiles`, DOS wildcards) goes to the trash at its next
    // start.
    bool clearLeftovers = false;
    QStringList dialogFiles{};
    // Why the dialog an edit runs on a record's file cannot open the file at
    // `path` ("not a picture"); empty when it can. An edit checks the file
    // it would start from, so that the user is told of the record's own
    // file rather than of the copy the dialog is given. None: every file
    // opens.
    std::function<QString(const QString& path)> openDefect{};
    // What the dialog says of a file it cannot open ("ERROR: Load error."),
    // and asks before the edit starts a new file that will take its place.
    QString openFailureText{};
    QString replaceQuestion{};

    bool active() const { return !folder.isEmpty(); }
    bool voiceRows() const { return !rowTable.isEmpty(); }
};

// How the search dialog matches what the user typed.
enum class SearchMatch {
    Literal,  // the text as it stands: * ? [ # are ordinary characters
    Wildcard, // the database's wildcards * ? [ ] # keep their meaning
};

struct SearchSpec {
    bool available = true;
    QStringList columns{QStringLiteral("Content")}; // searched; the first is the result's text
    SearchMatch match = SearchMatch::Literal;
    QString prompt = QStringLiteral("Enter the text string to be searched.");
    QString noMatchText = QStringLiteral("ERROR: No record found.");
};

// A second counter of ids in another ApplicationDB row (Chorebook's voice
// ids), handed out like NewPC.
struct CounterSpec {
    QString appDbRow{}; // empty: none
};

// Which record the list selects when the program starts.
enum class FirstSelection {
    CurrentRecord, // the record current when the program last ran (CurrRecord)
    FirstRow,      // the list's first row, which becomes the current record
};

// Where a record's category goes when it moves between the databases.
enum class MovedCategory {
    Kept,    // as it was
    Unfiled, // category 0
    Current, // the category on show ("All" counts as unfiled)
};

// The document's own rules for the rows it writes, where programs differ.
struct RecordRules {
    // The user's UserData row and the program's ApplicationDB row must be the
    // only ones of their key; false: the first of several is taken.
    bool exactlyOneRow = false;
    FirstSelection firstSelection = FirstSelection::CurrentRecord;
    // The column holding a record's category; empty: none. An added record
    // that brings no category gets the one on show; "All" is never stored
    // (it becomes unfiled).
    QString categoryColumn{};
    // Values every added record gets ("Secret" 0, "Lock" 0), and values every
    // change writes too; a column named in neither keeps its stored value.
    QVariantMap addedValues{};
    QVariantMap updatedValues{};
    // The category of an archived and of a restored record.
    MovedCategory archivedCategory = MovedCategory::Kept;
    MovedCategory restoredCategory = MovedCategory::Kept;
};

struct ProgramDescriptor {
    QString word{};            // "Anniversaries": the word of the window title
    QString appDbRow{};        // the program's row of ApplicationDB
    QString recordTable{};     // where the records are stored
    QString listTable{};       // what the list shows (a scratch table, or recordTable)
    bool hasArchive = false;   // archive view and archive-record commands
    bool panesAtStart = true;  // preview and side pane shown when the program opens
    bool usesCategory = false; // the bookkeeping row's CurrCat is the current folder
    // The category box's rows: a query giving each category's name and
    // number, in the box's order.
    QString categoryQuery{};
    // The box's own entries: "All" before the categories (false: none), and
    // the entry that opens the program's category editor, after them or
    // (categoryEditFirst) before them; an empty text: the box offers no
    // editor.
    bool categoryAllEntry = true;
    QString categoryEditText = QStringLiteral("Edit Category");
    bool categoryEditFirst = false;
    // An entry of its own for the unfiled records (category 0), first among
    // the categories, where no category row has the number 0; empty: none
    // (CurrCat 0 then shows no entry).
    QString categoryUnfiledText{};
    // The category made current when the one CurrCat names has no entry in
    // the box any more (a synchronisation removed it), so that nothing is
    // filed where it cannot be listed; none: CurrCat stays as it is.
    std::optional<qint32> categoryFallback{};
    // The categories are always those of Current.mdb, also while the
    // archive is shown (false: those of the database on show).
    bool categoriesFromCurrent = false;
    int startSortCode = 2;
    // Sort code -> " ORDER BY ..."; a code without an entry sorts as
    // startSortCode.
    std::map<int, QString> sortOrders{};
    // Every order is served by an index of the list table (ListIndexes), so
    // that no read of the list sorts it: one per sort code for each entry
    // here, which names the column the list's condition fixes before the
    // order ("Category" for the folder on show; empty: none).
    QStringList orderIndexLeads{QString()};
    // Indexes of the records table that a program's own look-ups need (a
    // write that finds the few rows it changes among many), by name and
    // columns, over the records: made with the list's in a database made
    // before the template had them.
    std::vector<std::pair<QString, QString>> lookUpIndexes{};
    // The column whose value the list's condition fixes besides RecordID >= 0
    // ("Category" for the folder on show), by whose values the database keeps
    // the lists' lengths (KeptLengths), so that a list is not counted to be
    // shown; empty: every list is counted.
    QString lengthsKeptBy{};
    // The list table holds rows of other lists beside the one on show (lists
    // kept built for later): the list is counted along its order's index,
    // not by a pass through the whole table.
    bool listTableHoldsOthers = false;
    std::vector<ListColumn> columns{}; // logical order
    std::vector<int> displayOrder{};   // logical column numbers, left to right
    QStringList bufferColumns{};       // what Cut and Copy keep of a row
    QStringList pasteColumns{};        // what Paste hands to AddRecord
    CounterSpec secondCounter;
    AttachmentPolicy attachments;
    SearchSpec search;
    // The commands in menu order; empty: the standard table (standardCommands).
    std::vector<CommandSpec> commands{};
    PaneSpec sidePane{PaneContent::Calendar, QString(), true, 200};
    PaneSpec previewPane{PaneContent::Text, QStringLiteral("Preview"), true, 100};
    QString caption{}; // the caption bar above the list; empty: the window title

    // Texts.
    QString dbCorruptedText{};
    QString launchRefusalText{};
    QString printAllText{}; // the first choice of the Print Option dialog
    QString aboutText{};
    QString sidePaneMenuText = QStringLiteral("&Calendar Window");
    QString previewPaneMenuText = QStringLiteral("&Preview Window");
    QString addFailureText =
        QStringLiteral("ERROR: Cannot add new record. Record may already exists.");
    QString editFailureText = QStringLiteral("ERROR: Cannot edit record.");
    QString archiveFailureText =
        QStringLiteral("ERROR: Cannot add new record. Record may already exists.");
    QString deleteQuestion = QStringLiteral("Delete highlighted record(s)?");

    // Printing.
    QString reportLayout{}; // file name of the layout in the installed data
    QString reportTable{};  // the table the selection formulas name
    // The layout of "Prints highlighted record."; empty: reportLayout.
    QString reportLayoutOne{};
    // The file in the program folder the highlighted record's attachment is
    // copied to for the run of reportLayoutOne (the layout prints it), and
    // removed from afterwards; empty: none.
    QString reportPicture{};

    RecordRules rules;
    // The toolbar's buttons are as wide as the screen allows: 40 pixels up
    // to 799 pixels of screen width, 50 up to 1023, 70 beyond.
    bool toolbarWidthBands = false;
    // The widest screen of the 50-pixel band; a program whose buttons grow
    // to 70 pixels beyond exactly 800 sets 800.
    int toolbarMiddleBandEnd = 1023;
    // Beyond the 50-pixel band a button grows with its text up to this
    // width; 0: it stays at 70 pixels.
    int toolbarWidestButton = 0;
};

// The width of a toolbar button on a screen `screenWidth` pixels wide, by the
// bands of ProgramDescriptor::toolbarWidthBands (50 pixels up to
// `middleBandEnd`).
int toolbarButtonWidth(int screenWidth, int middleBandEnd = 1023);

// The least and the most width of a toolbar button of the program on a
// screen `screenWidth` pixels wide (only where toolbarWidthBands is set).
struct ButtonWidths {
    int least = 0;
    int most = 0;
    bool operator==(const ButtonWidths&) const = default;
};
ButtonWidths toolbarButtonWidths(int screenWidth, const ProgramDescriptor& d);

// The command table of a viewer with the usual menus, toolbar and keys; a
// program takes it and changes what differs.
std::vector<CommandSpec> standardCommands(const ProgramDescriptor& d);

// The 8 lower-case hexadecimal digits of an id followed by `extension`: the
// name of a record's file.
QString attachmentName(qint32 id, const QString& extension);

// The bookkeeping and start-up texts every viewer shares.
namespace texts {
inline const QString kError = QStringLiteral("Error");
inline const QString kUserNotFound =
    QStringLiteral("ERROR: User not found! Please add a new user first.");
inline const QString kCannotFindDatabases = QStringLiteral("ERROR: Cannot find database files.");
inline const QString kSyncRefusal =
    QStringLiteral("ERROR: Please close any popup before performing Pivane-Synchronization.");
inline const QString kCannotPrint = QStringLiteral("ERROR: Cannot print on selected printer.");
inline const QString kCannotAdd =
    QStringLiteral("ERROR: Cannot add new record. Record may already exists.");
inline const QString kCannotEdit = QStringLiteral("ERROR: Cannot edit record.");
inline const QString kCannotDelete = QStringLiteral("ERROR: Cannot delete record.");
inline const QString kSearchPrompt = QStringLiteral("Enter the text string to be searched.");
inline const QString kNoRecordFound = QStringLiteral("ERROR: No record found.");
inline const QString kDeleteQuestion = QStringLiteral("Delete highlighted record(s)?");
inline const QString kDeleteCaption = QStringLiteral("Delete");
inline const QString kArchiveQuestion = QStringLiteral("Archive highlighted record?");
inline const QString kArchiveCaption = QStringLiteral("Archive");
inline const QString kRestoreQuestion = QStringLiteral("Restore highlighted record?");
inline const QString kRestoreCaption = QStringLiteral("Restore");
inline const QString kEmptyArchiveQuestion =
    QStringLiteral("Are you sure to remove all the records in Archive?");
inline const QString kEmptyArchiveCaption = QStringLiteral("Empty Archive");
inline const QString kPrintOptionCaption = QStringLiteral("Print Option");
inline const QString kPrintOptionText = QStringLiteral("Select a printing option.");
inline const QString kPrintHighlighted = QStringLiteral("Prints highlighted record.");
// The status bar's text while nothing else is shown, and while the window
// waits for a session of its user (%1) to end.
inline const QString kReady = QStringLiteral("Ready");
inline const QString kWaitingForSession =
    QStringLiteral("Pivane is synchronising %1's records; this window comes back when it has "
                   "finished.");
// The folder of a user's record files leads out of the user's folder
// through a link, or round in a loop (Attachments::leadsAway, %1 below, says
// which folder and where): what the clean-up and New and Edit leave alone
// there, and what the user does.
inline const QString kRemoveTheLink =
    QStringLiteral("Remove that link; what it leads to stays as it is.");
inline const QString kNotDrawnThere = QStringLiteral("Nothing is drawn or recorded in %1.");
// %1: the file a failed save kept for the record.
inline const QString kKeptNotOpened =
    QStringLiteral("The file kept for this record after a failed save stays as %1, but this edit "
                   "cannot start from it: it starts from the record's own file.");
// %1: the kept file, %2 when it was written; %3 the record's own file, %4
// when it was written, later.
inline const QString kKeptOlder = QStringLiteral(
    "The file kept for this record after a failed save, %1, was written on %2; the record's own "
    "file, %3, is newer, written on %4.\n\nStart this edit from the kept file?\n\n"
    "Yes: the edit starts from the kept file. Once it is saved, it becomes the record's file, "
    "and both the record's newer file and the kept file go to the trash; until then both stay "
    "as they are.\n\n"
    "No: the edit starts from the record's own file, and the kept file goes to the trash now.");
// %1: where the record's former file stays, beside its new one.
inline const QString kFormerStays = QStringLiteral("The record's former file stays as %1.");
inline const QString kFormerNotTrashed =
    QStringLiteral("The record's former file, newer than the kept file this edit started from, "
                   "could not go to the trash: it stays as %1.");
// An edit cut short left a note that cannot be read: the file and why
// follow, then where the note is kept (%1) or that it stays.
inline const QString kEditNoteDamaged = QStringLiteral(
    "An edit was cut short while it replaced a record's file, and the note it left cannot be "
    "read: the record's file may not be the one its last save stored.");
inline const QString kEditNoteKept = QStringLiteral("The note is kept as %1.");
inline const QString kEditNoteStays = QStringLiteral("The note stays where it is.");
// A save cut short by a kill, ended at the next start: %1 is the record's
// file, or where what the save saved is kept.
inline const QString kCutEditFinished =
    QStringLiteral("A save that was cut short when the program last ran has been finished: the "
                   "record's file %1 holds what it saved.");
inline const QString kCutEditKept = QStringLiteral(
    "A save that was cut short when the program last ran did not store its record: the record "
    "keeps the file it has. What the save saved stays as %1; the next edit of the record starts "
    "from it.");
inline const QString kCutEditNotFinished = QStringLiteral(
    "A save that was cut short when the program last ran cannot be ended now: the record's file "
    "is %1. The program tries again at its next start.");
// %1: where a failed save's keep set aside the file kept before it.
inline const QString kKeptBeforeStays = QStringLiteral("The file kept before it stays as %1.");
// What the start's clean-up sent to the trash (%1), one file a line after
// the text (%2), and how many more there were (%3).
inline const QString kLeftoversTrashed =
    QStringLiteral("Commands that were cut short when the program last ran left these files; "
                   "they have gone to the trash (%1):\n\n%2");
inline const QString kLeftoversMore = QStringLiteral("and %1 more");
inline const QString kKeptOlderCaption = QStringLiteral("Edit");
// %1: the kept file, which stays.
inline const QString kKeptNotTrashed = QStringLiteral("The kept file stays as %1.");
// A move between the databases cut short left a note that cannot be read:
// the file and why follow, then where the note is kept (kMoveNoteKept) or
// that it stays (kMoveNoteStays).
inline const QString kMoveNoteDamaged = QStringLiteral(
    "A record moved between Current.mdb and Archive.mdb may now be in both: the note its move "
    "left, which says which copy is the move's, cannot be read.");
// %1: where the note is kept now.
inline const QString kMoveNoteKept = QStringLiteral(
    "The note is kept as %1. Look for a record that is both in the list and in the archive, and "
    "delete the copy you do not want.");
inline const QString kMoveNoteStays =
    QStringLiteral("The note stays where it is, and no record is archived or restored until it "
                   "is gone.");
} // namespace texts

// What a program's hooks get while a record is stored, inside the one
// transaction of the change: the record's id (known before the row is
// written), the record database, and the second counter.
class RecordChange {
public:
    virtual ~RecordChange() = default;
    virtual qint32 id() const = 0;
    virtual bool isNew() const = 0;
    virtual RecordDoc& document() const = 0;
    virtual platform::db::Database& recordDb() const = 0;
    // The next id of the second counter, read fresh; it counts as used when
    // the change is stored (the same id until then).
    virtual qint32 takeSecondId() = 0;
};

// What the archive hook gets while a record moves: the stored record as it
// will be written in the other database (the hook may change its values),
// and both databases, inside the move's transaction.
struct RecordMove {
    qint32 id = 0;
    bool restoring = false; // from the archive back to the current records
    QVariantMap& record;
    platform::db::Database& from;
    platform::db::Database& to;
};

class RecordProgram {
public:
    virtual ~RecordProgram() = default;
    virtual const ProgramDescriptor& descriptor() const = 0;

    // Brings the list table up to date and returns the list's rows. Runs on
    // every refill.
    virtual ListQuery prepareListQuery(RecordDoc& doc) = 0;
    // The texts of the list's columns for the recordset's current row.
    virtual ListRow listRow(const platform::db::Recordset& row, const RecordDoc& doc) const = 0;
    // Rows that follow the records and are none (a total row). Only asked
    // when the list holds at least one record; for a list longer than its
    // first page, when the list is counted (after its first rows are shown).
    virtual std::vector<ListRow> rowsAfterRecords(RecordDoc& doc) const {
        Q_UNUSED(doc);
        return {};
    }
    // What rowsAfterRecords reads (a total of every record) read beside a
    // long list's count, on the count's connection and thread (ListCount):
    // `read` runs there; `keep` runs after it on the user-interface thread,
    // before rowsAfterRecords is asked, and only when nothing was written
    // since the count began, so what was read holds for the database as it
    // is then. Nothing: the rows are read when they are asked for.
    struct ReadBesideCount {
        std::function<void(platform::db::Database&)> read;
        std::function<void()> keep;
    };
    virtual std::optional<ReadBesideCount> readBesideCount(RecordDoc& doc) const {
        Q_UNUSED(doc);
        return std::nullopt;
    }
    // Completes a record before AddRecord or UpdateRecord writes it (derived
    // columns). False: the record is not to be written.
    virtual bool completeRecord(QVariantMap& record) const {
        Q_UNUSED(record);
        return true;
    }
    // Inside the transaction of an add or an edit, before the row is written:
    // companion rows and the columns that depend on the id. Throwing a
    // DbError undoes the whole change.
    virtual void storingRecord(RecordChange& change, QVariantMap& record) {
        Q_UNUSED(change);
        Q_UNUSED(record);
    }
    // Inside the delete's transaction, before the row goes: companion rows
    // the attachment policy does not know.
    virtual void deletingRecord(RecordDoc& doc, qint32 id) {
        Q_UNUSED(doc);
        Q_UNUSED(id);
    }
    // Inside the archive move's transaction, before the record is written in
    // the other database.
    virtual void archivingRecord(RecordMove& move) { Q_UNUSED(move); }
    // Inside the transaction of every change of a record's rows in `db` (an
    // add, an edit, a delete, either side of a move): just before the rows
    // change, and just after. A program that lists its records from a table
    // of its own follows the one record there, and changes no other
    // record's rows: the list then mends itself around that record.
    virtual void recordRowsChanging(platform::db::Database& db, qint32 id) {
        Q_UNUSED(db);
        Q_UNUSED(id);
    }
    virtual void recordRowsChanged(platform::db::Database& db, qint32 id) {
        Q_UNUSED(db);
        Q_UNUSED(id);
    }
    // A click in a `clickCommand` column of the record's row (the row is
    // already selected): true when the record changed and the list refills.
    virtual bool columnClicked(RecordDoc& doc, qint32 id, int column) {
        Q_UNUSED(doc);
        Q_UNUSED(id);
        Q_UNUSED(column);
        return false;
    }
    // The list is about to show the record of `id` (at start-up, or chosen by
    // a search): a program that lists a part of its records at a time moves
    // to the part that holds it.
    virtual void showingRecord(RecordDoc& doc, qint32 id) {
        Q_UNUSED(doc);
        Q_UNUSED(id);
    }
    // A print run begins (the user chose what to print): the report table
    // is brought to what the report reads. Throwing a DbError ends the run
    // as one that failed.
    virtual void printing(RecordDoc& doc) { Q_UNUSED(doc); }
    // The text columns a print run writes into a row of the report table, and
    // their values.
    virtual QVariantMap printTexts(const platform::db::Recordset& row,
                                   const RecordDoc& doc) const = 0;
    // Empties the archive database (Empty Archive): every record row, with
    // the rows that belong to them; category rows stay.
    virtual void clearArchive(platform::db::Database& archive) const;
    // The selection formula of "all records" (highlighted is always the
    // current record of reportTable).
    virtual QString printAllFormula(const RecordDoc& doc) const {
        Q_UNUSED(doc);
        return {};
    }
    // Whether the program has its edit dialog (New and Edit).
    virtual bool hasEditDialog() const { return false; }
};

} // namespace viewer
