#include "viewers/common/RecordDoc.h"

#include "platform/db/DbError.h"
#include "platform/db/Transaction.h"
#include "platform/files/Files.h"
#include "platform/ui/Prompter.h"
#include "sync/records/DateTextHelpers.h"
#include "sync/records/UserFolders.h"
#include "sync/records/UserLookup.h"
#include "viewers/common/EditJournal.h"
#include "viewers/common/Failures.h"
#include "viewers/common/LeftoverSweep.h"
#include "viewers/common/ListCount.h"
#include "viewers/common/ListIndexes.h"
#include "viewers/common/ListOrderRead.h"
#include "viewers/common/MoveJournal.h"
#include "viewers/common/RecordIds.h"
#include "viewers/common/RecordStamp.h"
#include "viewers/common/ViewerTexts.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

namespace viewer {

using platform::db::Database;
using platform::db::DbError;
using platform::db::Flush;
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

// A file that could not be made a record's own: the change is not stored.
struct FileNotPlaced {
    platform::files::WriteFailure failure;
};

// While a record is added, the other database is only read (the ids it
// holds), but opening it makes its shared memory, so a full disk can show
// there first. The message then names the database the record could not go
// into, not one nothing was written to.
DbError fullDiskOn(const DbError& error, const Database& written, const Database& bookkeeping) {
    if (error.code() != platform::db::ErrorCode::DiskFull || error.file() == written.path() ||
        error.file() == bookkeeping.path())
        return error;
    DbError onWritten = error;
    onWritten.setFile(written.path());
    return onWritten;
}

// The name a file that no new record took is kept under (keptName of it):
// its own, without the "~" of a working copy, so that the kept copy of an
// edit kept as a new record is the edited record's.
QString keptBase(const std::optional<RecordFile>& file) {
    if (!file)
        return {};
    QString name = QFileInfo(file->path).fileName();
    while (name.startsWith(QLatin1Char('~')))
        name.remove(0, 1);
    return name;
}

// A move's note that cannot be read and could not be set aside: no other
// move may write its own over it (the user has been told).
struct MoveNoteDamaged {};

// A start refused for a reason of its own (the user's folder cannot be
// entered now, the name is held twice): that reason is the one box shown.
struct StartRefused {
    QString why;
};

// Whether an edit's note names, beside its record's file, only files its
// edit makes: the new content a working copy, a file of the program's
// dialogs or the record's kept file (an open dialog going on from a failed
// save), the former file's aside name and the record's kept file. A note
// naming any other file (another record's) would have it moved, trashed or
// written over: it is none of an edit's.
bool namesOnlyItsEditsFiles(const EditJournal::Entry& entry, const AttachmentPolicy& policy) {
    const QString kept = Attachments::keptName(entry.name);
    const bool source = entry.source.startsWith(QLatin1Char('~')) ||
                        entry.source.compare(kept, Qt::CaseInsensitive) == 0 ||
                        std::any_of(policy.dialogFiles.cbegin(), policy.dialogFiles.cend(),
                                    [&entry](const QString& p) {
                                        return platform::files::matchesWildcard(entry.source, p);
                                    });
    return source && (entry.aside.isEmpty() || Attachments::isAsideName(entry.aside, entry.name)) &&
           (entry.supersedes.isEmpty() || entry.supersedes.compare(kept, Qt::CaseInsensitive) == 0);
}

// Whether the file at `a` was last written before the one at `b`.
bool writtenBefore(const QString& a, const QString& b) {
    return QFileInfo(a).lastModified() < QFileInfo(b).lastModified();
}

const QString kCurrRecord = QStringLiteral("CurrRecord");

DbError alreadyHeld(const Database& db) {
    DbError error(platform::db::ErrorCode::DuplicateValue,
                  QStringLiteral("already holds a record with this id"));
    error.setFile(db.path());
    return error;
}

} // namespace

void RecordProgram::clearArchive(Database& archive) const {
    const ProgramDescriptor& d = descriptor();
    // Rows with a negative id are no records (categories, counters): they stay.
    archive.execute(QStringLiteral("DELETE * FROM ") + bracketed(d.recordTable) +
                    QStringLiteral(" WHERE RecordID >= 0"));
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

// Tells the document's write follower of one record's change, before it and
// after it, whichever way the change ends.
class FollowedWrite {
public:
    FollowedWrite(const std::weak_ptr<RecordWrites>& follower, qint32 id)
        : m_follower(follower.lock()), m_id(id) {
        if (m_follower)
            m_follower->recordChanging(id);
    }
    ~FollowedWrite() {
        if (m_follower)
            m_follower->recordChanged(m_id);
    }
    FollowedWrite(const FollowedWrite&) = delete;
    FollowedWrite& operator=(const FollowedWrite&) = delete;
    // A new record: the id it got.
    void stored(qint32 id) { m_id = id; }

private:
    std::shared_ptr<RecordWrites> m_follower;
    qint32 m_id;
};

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

RecordDoc::~RecordDoc() {
    // Where the highlight was is let go when a session still runs.
    storeHeldBookkeeping();
}

void RecordDoc::reportFailure(const QString& text) const {
    viewer::reportFailure(m_prompter, text);
}

void RecordDoc::reportFailure(const QString& text, const DbError& error) const {
    viewer::reportFailure(m_prompter, text, error);
}

QString RecordDoc::userFolderPath() const {
    return UserFolderIn(m_programFolder, NormaliseUserPath(m_userFolder)).value_or(QString());
}

QString RecordDoc::userFile(const QString& name) const {
    // The profile's Path is resolved as the session resolves it: a folder
    // below the program folder, never the program folder itself or outside it.
    const QString folder = userFolderPath();
    return folder.isEmpty() ? QString() : UserFolderFile(folder, name).value_or(QString());
}

bool RecordDoc::open(const QString& programFolder, const QString& lastUser,
                     const QString& lastUserFault) {
    // What waits for the user before is never written into another's.
    storeHeldBookkeeping();
    m_heldBookkeeping.clear();
    m_waitingWrites.clear();
    m_indexesWait = false;
    m_lengthsWait = false;
    m_lastUser = lastUser;
    m_programFolder = programFolder;
    const ProgramDescriptor& d = descriptor();
    bool opened = false;
    // The file being opened: a failure says which it was, and why.
    QString opening;
    std::optional<DbError> failure;
    std::optional<QString> refusal;
    try {
        opening = platform::files::locate(programFolder, QStringLiteral("profile.mdb"))
                      .value_or(programFolder + QStringLiteral("/profile.mdb"));
        Database profile = m_workspace.openDatabase(opening);
        // One name is one user: a name the profile holds twice (in any
        // letter case) opens neither folder.
        const UserMatch user = FindUser(profile, lastUser);
        const bool oneRowOnly = d.rules.exactlyOneRow;
        if (user.result == UserMatch::Result::Ambiguous) {
            throw StartRefused{AmbiguousUserText(user.names, opening)};
        } else if (!user.found()) {
            reportFailure(lastUserFault.isEmpty()
                              ? texts::kUserNotFound
                              : texts::kUserNotFound + QStringLiteral("\n\n") + lastUserFault);
        } else {
            m_userFolder = user.path;
            const QString folder = userFolderPath();
            m_attachments = std::make_unique<Attachments>(d.attachments, d.recordTable, folder);
            // Through the gate: a restore a kill left is finished first, and
            // the folder is held while open, so the user manager neither
            // restores nor deletes the user under it.
            if (!folder.isEmpty() && !m_gate.enter(programFolder, folder))
                throw StartRefused{m_gate.refusal()};
            opening = userFile(QStringLiteral("Appdb.mdb"));
            m_appDb = m_workspace.openDatabase(opening);
            const Recordset row = m_appDb.openRecordset(
                RecordsetType::Snapshot,
                QStringLiteral("Select * FROM ApplicationDB WHERE DatabaseName = ?"), {d.appDbRow});
            if (row.isEof() || (oneRowOnly && row.recordCount() != 1)) {
                reportFailure(d.dbCorruptedText);
            } else {
                opening = userFile(QStringLiteral("Current.mdb"));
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
    } catch (const DbError& error) {
        opened = false;
        failure = error;
        if (failure->file().isEmpty())
            failure->setFile(opening);
    } catch (const StartRefused& refused) {
        refusal = refused.why;
    }
    if (!opened) {
        m_recordDb.close();
        m_appDb.close();
        m_gate.leave();
        if (refusal)
            reportFailure(*refusal);
        else if (failure)
            reportFailure(texts::kCannotFindDatabases, *failure);
        else
            reportFailure(texts::kCannotFindDatabases);
    }
    m_open = opened;
    if (opened) {
        // A move between the databases that a kill cut short is ended first,
        // so the list never shows its record twice.
        finishCutMoveOutsideSession();
    }
    return opened;
}

void RecordDoc::finishCutMoveOutsideSession() {
    // A program opened during a session writes nothing before it has
    // stepped aside: the move is ended when the session is over.
    if (m_gate.sessionRunning())
        return;
    // An edit is ended only where no other copy of the program may be in
    // the middle of it.
    if (m_attachments->active() && aloneOnFolder()) {
        try {
            finishCutEdits();
        } catch (const DbError&) {
            // The note stays for the next start.
        }
    }
    if (!descriptor().hasArchive)
        return;
    try {
        finishCutMove();
    } catch (const DbError&) {
        // The databases are held by another program now: the note stays
        // and the next move or start ends it.
    } catch (const MoveNoteDamaged&) {
        // Told; the note stays for the user.
    }
}

void RecordDoc::setAside(bool aside) {
    m_gate.setUse(aside ? platform::instance::HoldUse::Aside : platform::instance::HoldUse::Open);
    if (!aside && m_open) {
        finishCutMoveOutsideSession();
        writeWhatWaited();
    }
}

bool RecordDoc::sessionRunning() {
    const bool running = m_gate.sessionRunning();
    // A session that came and went while the window was not told (it never
    // stood aside): what waited for it is written now.
    if (!running && m_open)
        writeWhatWaited();
    return running;
}

bool RecordDoc::writesWait() const {
    if (!m_gate.isIn())
        return false;
    return m_gate.use() == platform::instance::HoldUse::Aside ||
           platform::instance::sessionRunningIn(m_gate.folder());
}

void RecordDoc::writeWhenBack(std::function<void()> write) {
    m_waitingWrites.push_back(std::move(write));
    writeWhatWaited();
}

void RecordDoc::writeWhatWaited() {
    const bool bookkeeping = !m_heldBookkeeping.empty() && !m_holdCurrRecord;
    if (!m_open || (!bookkeeping && m_waitingWrites.empty() && !m_indexesWait && !m_lengthsWait) ||
        writesWait())
        return;
    // Before the first paint the current record stays held: the paint
    // stores it, without waiting for the disk.
    if (bookkeeping)
        storeHeldBookkeeping();
    for (const std::function<void()>& write : std::exchange(m_waitingWrites, {}))
        write();
    if (std::exchange(m_indexesWait, false))
        buildListIndexes();
    if (std::exchange(m_lengthsWait, false))
        remakeLengths();
}

bool RecordDoc::aloneOnFolder() const {
    const QString self = QCoreApplication::applicationName().isEmpty()
                             ? QStringLiteral("another program")
                             : QCoreApplication::applicationName();
    return platform::instance::folderHolders(userFolderPath()).count(self) <= 1;
}

bool RecordDoc::mayClearLeftovers() {
    if (!m_open || !m_attachments->policy().clearLeftovers)
        return false;
    // Another copy of this program may be in the middle of a command on
    // these very files: its leftovers are cleared at a later start.
    if (!aloneOnFolder())
        return false;
    // An edit cut short and not ended yet has its new content in a working
    // copy.
    if (!EditJournal::pending(userFolderPath(), descriptor().recordTable).empty())
        return false;
    // A session writes records' files before their rows: not while one runs.
    return !m_gate.sessionRunning();
}

std::unique_ptr<LeftoverSweep> RecordDoc::sweepLeftovers(std::function<void()> done) {
    if (!mayClearLeftovers())
        return nullptr;
    // A synchronisation writes a record's file moments before its row.
    return std::make_unique<LeftoverSweep>(*m_attachments,
                                           QStringList{userFile(QStringLiteral("Current.mdb")),
                                                       userFile(QStringLiteral("Archive.mdb"))},
                                           QDateTime::currentDateTime().addSecs(-kLeftoverAgeSecs),
                                           std::move(done));
}

void RecordDoc::clearLeftovers(const std::vector<Leftover>& found) {
    clearLeftovers(found, 0, QDeadlineTimer(QDeadlineTimer::Forever), found.size());
}

std::size_t RecordDoc::clearLeftovers(const std::vector<Leftover>& found, std::size_t from,
                                      const QDeadlineTimer& until, std::size_t most) {
    // Looked at again now, at every slice: whatever started meanwhile keeps
    // its files.
    if (from >= found.size() || !mayClearLeftovers())
        return leftoversCleared(found.size());
    const QString folder = m_attachments->folder();
    const std::size_t end = std::min(found.size(), from + std::max<std::size_t>(most, 1));
    for (std::size_t at = from; at < end; ++at) {
        if (at > from && until.hasExpired())
            return at;
        const Leftover& leftover = found[at];
        try {
            // The rows were read apart, one database after the other: a
            // record that moved between them meanwhile names its file still.
            if (!m_attachments->stillAsFound(leftover) ||
                (leftover.recordFile && attachmentNamed(leftover.name)))
                continue;
        } catch (const DbError&) {
            // The databases cannot be read now: nothing more is cleared.
            return leftoversCleared(found.size());
        }
        const QString path = folder + QLatin1Char('/') + leftover.name;
        if (platform::files::moveToTrash(path)) {
            qInfo().noquote() << "Left over by an interrupted command, moved to the trash:"
                              << QDir::toNativeSeparators(path);
            m_trashedLeftovers.append(QDir::toNativeSeparators(path));
        }
    }
    return end < found.size() ? end : leftoversCleared(end);
}

std::size_t RecordDoc::leftoversCleared(std::size_t end) {
    // A working copy or a dialog's file may hold a drawing or a recording
    // of the user's: where it went is said where the user looks, once for
    // the whole clean-up.
    const QStringList trashed = std::exchange(m_trashedLeftovers, {});
    if (trashed.isEmpty())
        return end;
    constexpr qsizetype kListed = 10;
    QStringList lines = trashed.mid(0, kListed);
    if (trashed.size() > kListed)
        lines.append(texts::kLeftoversMore.arg(trashed.size() - kListed));
    tellUser(texts::kLeftoversTrashed.arg(QDir::toNativeSeparators(platform::files::trashFolder()),
                                          lines.join(QLatin1Char('\n'))));
    return end;
}

void RecordDoc::clearLeftovers() {
    if (const std::unique_ptr<LeftoverSweep> sweep = sweepLeftovers())
        clearLeftovers(sweep->take());
}

void RecordDoc::openRecordDb(bool archive) {
    m_recordDb = m_workspace.openDatabase(
        userFile(archive ? QStringLiteral("Archive.mdb") : QStringLiteral("Current.mdb")));
}

QString RecordDoc::recordDatabaseFile() const {
    return m_recordDb.path();
}

void RecordDoc::prepareList() {
    m_list = m_program.prepareListQuery(*this);
    if (keptLengthsDoubted())
        m_list.lengthSql.clear();
    const ProgramDescriptor& d = descriptor();
    auto order = d.sortOrders.find(m_sortCode);
    if (order == d.sortOrders.end())
        order = d.sortOrders.find(d.startSortCode);
    m_order = ListOrder(order == d.sortOrders.end() ? QString() : order->second);
}

namespace {

// The list's rows as its query gives them, with the row number after the
// program's columns. The query's parts are the program's own text, never
// text from outside.
QString listRowsSql(const ListQuery& list) {
    return QStringLiteral("SELECT %1, rowid AS %2 FROM %3 WHERE (%4)")
        .arg(list.columns, kListRowColumn, bracketed(list.table), list.where);
}

} // namespace

QString RecordDoc::listQueryText() const {
    return QStringLiteral("SELECT %1 FROM %2 WHERE (%3)")
               .arg(m_list.columns, bracketed(m_list.table), m_list.where) +
           m_order.text();
}

Recordset RecordDoc::readListRows(int limit) {
    // The limit is a count made here, never text from outside.
    return m_recordDb.openRecordset(RecordsetType::Snapshot,
                                    listRowsSql(m_list) + m_order.text() +
                                        QStringLiteral(" LIMIT %1").arg(limit));
}

Recordset RecordDoc::readListRowsAt(const std::vector<qint64>& rows) {
    QString marks;
    QVariantList numbers;
    numbers.reserve(static_cast<qsizetype>(rows.size()));
    for (const qint64 row : rows) {
        marks += marks.isEmpty() ? QStringLiteral("?") : QStringLiteral(", ?");
        numbers.append(row);
    }
    return m_recordDb.openRecordset(
        RecordsetType::Snapshot,
        listRowsSql(m_list) + QStringLiteral(" AND rowid IN (%1)").arg(marks) + m_order.text(),
        numbers);
}

Recordset RecordDoc::readListRowsFrom(int offset, int limit, bool fromEnd) {
    // The counts are made here, never text from outside. SQLite keeps only
    // the rows up to the last one asked for while it reads the table.
    return m_recordDb.openRecordset(
        RecordsetType::Snapshot, listRowsSql(m_list) +
                                     (fromEnd ? m_order.reversed() : m_order.text()) +
                                     QStringLiteral(" LIMIT %1 OFFSET %2").arg(limit).arg(offset));
}

QString RecordDoc::listKeysQueryText() const {
    // Only the numbers and the order: what SQLite sorts is the order's
    // columns, not the rows' texts. Read only where no index serves the
    // order: the table is read through once and sorted, as the count does.
    return QStringLiteral("SELECT rowid, RecordID FROM %1 NOT INDEXED WHERE (%2)")
               .arg(bracketed(m_list.table), m_list.where) +
           m_order.text();
}

std::vector<ListKey> RecordDoc::readListKeys() {
    return readOrderKeys(m_recordDb, listKeysQueryText());
}

int RecordDoc::recordCount() {
    prepareList();
    return countListRows();
}

std::optional<int> RecordDoc::keptListLength() {
    const std::optional<int> kept = viewer::keptListLength(m_recordDb, m_list);
    if (kept && *kept < 0) {
        listLengthMisread();
        return std::nullopt;
    }
    return kept;
}

ListLength RecordDoc::countListLength(bool byIndex) {
    return viewer::countListLength(m_recordDb, m_list,
                                   descriptor().listTableHoldsOthers || byIndex);
}

int RecordDoc::countListRows(bool byIndex) {
    // Where the indexes of the list's orders hold only the list's rows, one
    // of them counts it for less than a pass through the table.
    return viewer::countListRows(m_recordDb, m_list, descriptor().listTableHoldsOthers || byIndex);
}

bool RecordDoc::listHolds(qint32 id) {
    return !m_recordDb
                .openRecordset(
                    RecordsetType::Snapshot,
                    QStringLiteral("SELECT 1 FROM %1 WHERE (%2) AND RecordID = ? LIMIT 1")
                        .arg(bracketed(m_list.table), m_list.where),
                    {id})
                .isEof();
}

bool RecordDoc::listOrderIndexed() {
    // What SQLite plans for the list's first page: an order it must sort
    // itself shows as a temporary b-tree. The plan is made when the
    // statement is prepared, and a statement kept for reuse is not prepared
    // again when an index comes or goes (an EXPLAIN reads no table): the
    // text counts the schema's versions, so each gets a statement of its own.
    const qint64 schema =
        m_recordDb
            .openRecordset(RecordsetType::Snapshot,
                           QStringLiteral("SELECT schema_version FROM pragma_schema_version()"))
            .value(0)
            .toLongLong();
    for (Recordset plan = m_recordDb.openRecordset(RecordsetType::Snapshot,
                                                   QStringLiteral("EXPLAIN QUERY PLAN ") +
                                                       listRowsSql(m_list) + m_order.text() +
                                                       QStringLiteral(" LIMIT %1").arg(schema + 1));
         !plan.isEof(); plan.moveNext()) {
        if (plan.value(QStringLiteral("detail")).toString().contains(QLatin1String("TEMP B-TREE")))
            return false;
    }
    return true;
}

std::vector<qint64> RecordDoc::listRowsOf(qint32 id) {
    std::vector<qint64> rows;
    // Without statistics SQLite guesses a folder's rows as few as a
    // record's, and would walk the folder's index in the list's order
    // (100,000 rows) to skip its sort of one row: the list's condition is
    // kept from every index, so the record's own one finds it.
    for (Recordset set = m_recordDb.openRecordset(
             RecordsetType::Snapshot,
             QStringLiteral("SELECT rowid FROM %1 WHERE +(%2) AND RecordID = ?")
                     .arg(bracketed(m_list.table), m_list.where) +
                 m_order.text(),
             {id});
         !set.isEof(); set.moveNext())
        rows.push_back(set.value(0).toLongLong());
    return rows;
}

QVariantList RecordDoc::orderValuesOf(qint64 tableRow) {
    const Recordset row = m_recordDb.openRecordset(
        RecordsetType::Snapshot, m_order.valuesSql(bracketed(m_list.table)), {tableRow});
    if (row.isEof())
        throw DbError(platform::db::ErrorCode::NoCurrentRecord,
                      QStringLiteral("no row %1 in the list's table").arg(tableRow));
    QVariantList values;
    for (std::size_t term = 0; term < m_order.terms().size(); ++term)
        values.append(row.value(static_cast<int>(term)));
    return values;
}

double RecordDoc::listShareAfter(const QVariantList& values, qint64 tableRow) {
    // Rows spread evenly over the table's row numbers, each looked up by its
    // number: the list's condition is kept from the indexes, else SQLite
    // would walk the list to find them.
    constexpr int kSample = 128;
    const QString table = bracketed(m_list.table);
    const Recordset ends = m_recordDb.openRecordset(
        RecordsetType::Snapshot,
        QStringLiteral("SELECT (SELECT min(rowid) FROM %1), (SELECT max(rowid) FROM %1)")
            .arg(table));
    if (ends.isEof() || ends.value(0).isNull())
        return 1;
    const ListOrder::Count after = m_order.comesBeyond(values, tableRow, false);
    // The numbers are made here, never text from outside.
    const Recordset sample = m_recordDb.openRecordset(
        RecordsetType::Snapshot,
        QStringLiteral("WITH RECURSIVE kavri_sample(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM "
                       "kavri_sample WHERE n < %1) SELECT count(*), total(%2) FROM %3 WHERE "
                       "rowid IN (SELECT (SELECT rowid FROM %3 WHERE rowid >= %4 + (%5 - %4) * n "
                       "/ %1 ORDER BY rowid LIMIT 1) FROM kavri_sample) AND +(%6)")
            .arg(QString::number(kSample - 1), after.sql, table,
                 QString::number(ends.value(0).toLongLong()),
                 QString::number(ends.value(1).toLongLong()), m_list.where),
        after.params);
    const double listed = sample.value(0).toDouble();
    return listed > 0 ? sample.value(1).toDouble() / listed : 1;
}

int RecordDoc::listPlaceOf(qint64 tableRow, std::optional<int>& length) {
    // Counting walks an index over every row on one side: the nearer one.
    // Near the end the list's length is needed; a list not counted yet is
    // counted along the smallest index that holds its rows, which costs
    // less than a walk along the order's wider one.
    const QVariantList values = orderValuesOf(tableRow);
    const double after = listShareAfter(values, tableRow);
    if (!length && after < 1.0 / 8)
        length = countListRows(true);
    const bool fromEnd = length && after < 0.5;
    const ListOrder::Count beyond =
        m_order.countBeyond(bracketed(m_list.table), m_list.where, values, tableRow, !fromEnd);
    const int counted = static_cast<int>(
        m_recordDb.openRecordset(RecordsetType::Snapshot, beyond.sql, beyond.params)
            .value(0)
            .toLongLong());
    return fromEnd ? *length - 1 - counted : counted;
}

void RecordDoc::readListRowsBeyond(qint64 tableRow, int limit, bool backwards,
                                   const std::function<int(Recordset&)>& take) {
    const QVariantList values = orderValuesOf(tableRow);
    // Each range is read along the index from its start, in the order: the
    // rows before the page are never stepped over.
    for (const ListOrder::Range& range : m_order.beyond(values, tableRow, backwards)) {
        if (limit <= 0)
            return;
        // The limit is a count made here, never text from outside.
        Recordset rows = m_recordDb.openRecordset(RecordsetType::Snapshot,
                                                  listRowsSql(m_list) + range.condition() +
                                                      m_order.orderWithin(range, backwards) +
                                                      QStringLiteral(" LIMIT %1").arg(limit),
                                                  range.params());
        limit -= take(rows);
    }
}

void RecordDoc::buildListIndexes() {
    if (writesWait()) {
        m_indexesWait = true;
        return;
    }
    const QString file = m_recordDb.path();
    // One that failed (the file read-only, or held by another program) is
    // tried again when the program next opens the file, not on every list.
    if (file.isEmpty() || (m_indexBuild && m_indexBuild->file() == file &&
                           (!m_indexBuild->finished() || m_indexBuild->failed())))
        return;
    std::vector<ListIndex> missing;
    std::optional<KeptLengths> lengths = keptLengths(descriptor());
    try {
        missing = missingListIndexes(m_recordDb, descriptor());
        if (lengths && holdsKeptLengths(m_recordDb, *lengths))
            lengths.reset();
    } catch (const DbError&) {
        return; // the list reports what is wrong with the database
    }
    if (!missing.empty() || lengths)
        m_indexBuild =
            std::make_unique<ListIndexBuild>(file, std::move(missing), std::move(lengths));
}

void RecordDoc::listLengthMisread() {
    if (m_list.lengthSql.isEmpty() || keptLengthsDoubted())
        return;
    // Nothing was written, yet the rows are not those the kept length
    // promised: something wrote the table past its triggers (a rowid
    // replaced, triggers switched off), or damaged the lengths. The lists are
    // counted, and the lengths made again from a count.
    m_lengthsDoubted = m_recordDb.path();
    m_list.lengthSql.clear();
    remakeLengths();
}

void RecordDoc::remakeLengths() {
    if (writesWait()) {
        m_lengthsWait = true;
        return;
    }
    if (std::optional<KeptLengths> lengths = keptLengths(descriptor());
        lengths && !m_lengthsDoubted.isEmpty())
        m_lengthsRemade = std::make_unique<ListIndexBuild>(
            m_lengthsDoubted, std::vector<ListIndex>{}, std::move(lengths));
}

bool RecordDoc::keptLengthsDoubted() {
    if (m_lengthsDoubted.isEmpty() || m_lengthsDoubted != m_recordDb.path())
        return false;
    if (m_lengthsRemade && m_lengthsRemade->finished() && !m_lengthsRemade->failed()) {
        m_lengthsDoubted.clear();
        m_lengthsRemade.reset();
        return false;
    }
    return true;
}

ChangeMark RecordDoc::recordDbMark() {
    return changeMarkOf(m_recordDb);
}

ChangeMark changeMarkOf(Database& db) {
    const Recordset mark = db.openRecordset(
        RecordsetType::Snapshot,
        QStringLiteral("SELECT (SELECT data_version FROM pragma_data_version()), total_changes()"));
    return {mark.value(0).toLongLong(), mark.value(1).toLongLong()};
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
    if (const auto held = m_heldBookkeeping.find(column); held != m_heldBookkeeping.end())
        return held->second;
    try {
        return readBookkeeping(column, descriptor().appDbRow);
    } catch (const DbError&) {
        return 0;
    }
}

void RecordDoc::setOwnBookkeeping(const QString& column, qint32 value) {
    if ((m_holdCurrRecord && column == kCurrRecord) || writesWait()) {
        if (m_heldBookkeeping.empty())
            m_heldRow = descriptor().appDbRow;
        m_heldBookkeeping[column] = value;
        return;
    }
    m_heldBookkeeping.erase(column);
    writeBookkeeping(column, descriptor().appDbRow, value);
}

void RecordDoc::writeBookkeeping(const QString& column, const QString& row, qint32 value) noexcept {
    // Every press of a held key moves the highlight and stores its record
    // here: on its own, that commit does not wait for the disk, which under
    // other programs' writes takes hundreds of milliseconds. Other
    // connections see it at once; the next commit that waits, or the next
    // checkpoint, puts it on the disk, and a power cut before then loses at
    // most where the highlight was, never the file.
    const bool alone = m_appDb.isOpen() && m_appDb.transactionDepth() == 0;
    if (alone)
        m_appDb.tryExecute(QStringLiteral("PRAGMA synchronous = NORMAL"));
    // The column is one of the bookkeeping row's own names, never outside text.
    // A value already stored is not written again: every refill and every
    // move of the highlight sets the current record, mostly to what it was.
    m_appDb.tryExecute(
        QStringLiteral("UPDATE ApplicationDB SET %1 = ? WHERE DatabaseName = ? AND %1 IS NOT ?")
            .arg(column),
        {value, row, value});
    if (alone)
        m_appDb.tryExecute(QStringLiteral("PRAGMA synchronous = FULL"));
}

qint32 RecordDoc::currRecord() const {
    return ownBookkeeping(kCurrRecord);
}

void RecordDoc::setCurrRecord(qint32 id) {
    setOwnBookkeeping(kCurrRecord, id);
}

void RecordDoc::storeHeldBookkeeping() noexcept {
    m_holdCurrRecord = false;
    if (m_heldBookkeeping.empty() || !m_appDb.isOpen() || writesWait())
        return;
    for (const auto& [column, value] : std::exchange(m_heldBookkeeping, {}))
        writeBookkeeping(column, m_heldRow, value);
}

qint32 RecordDoc::currCat() const {
    return ownBookkeeping(QStringLiteral("CurrCat"));
}

void RecordDoc::setCurrCat(qint32 category) {
    setOwnBookkeeping(QStringLiteral("CurrCat"), category);
}

std::optional<Database> RecordDoc::openOtherDb() const {
    const QString file =
        userFile(m_archive ? QStringLiteral("Current.mdb") : QStringLiteral("Archive.mdb"));
    if (file.isEmpty() || !platform::files::isFile(file))
        return std::nullopt;
    return m_workspace.openDatabase(file);
}

qint32 RecordDoc::nextRecordId(Database& shown, Database* other) const {
    const AttachmentPolicy& files = descriptor().attachments;
    IdCounter counter{descriptor().appDbRow, descriptor().recordTable};
    // Files named after the record's id: an id whose file is there (left by
    // anything) is taken too, so a new record never writes over it.
    if (files.active() && !files.voiceRows()) {
        counter.fileFolder = m_attachments->folder();
        counter.fileExtension = files.extension;
        counter.fileColumn = files.fileColumn;
    }
    return nextFreeIdPast(counter, shown, other);
}

qint32 RecordDoc::nextFreeIdPast(const IdCounter& counter, Database& shown, Database* other) const {
    std::optional<Database> recycle =
        openRecycledIds(userFile(QStringLiteral("Recycle.mdb")), counter.table);
    return nextFreeId(m_appDb, counter, {&shown, other, recycle ? &*recycle : nullptr});
}

qint32 RecordDoc::newRecordId() const {
    // Read through connections of their own, so a const caller never
    // disturbs the list's recordset.
    Database shown = m_workspace.openDatabase(m_recordDb.path());
    std::optional<Database> other = openOtherDb();
    return nextRecordId(shown, other ? &*other : nullptr);
}

qint32 RecordDoc::newSecondId() const {
    const ProgramDescriptor& d = descriptor();
    if (d.secondCounter.appDbRow.isEmpty())
        return 0;
    // A second counter numbers rows beside the records (the voice rows):
    // its ids step past those rows in every database. Their files are made
    // before the rows, under the id given, so files take no id here.
    const QString table =
        d.attachments.voiceRows() ? d.attachments.rowTable : descriptor().recordTable;
    std::optional<Database> other = openOtherDb();
    Database shown = m_workspace.openDatabase(m_recordDb.path());
    return nextFreeIdPast(IdCounter{d.secondCounter.appDbRow, table}, shown,
                          other ? &*other : nullptr);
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

bool RecordDoc::attachmentNamed(const QString& name) {
    if (m_attachments->namedIn(m_recordDb, name))
        return true;
    std::optional<Database> other = openOtherDb();
    return other && m_attachments->namedIn(*other, name);
}

void RecordDoc::releaseAttachment(const QString& name) {
    if (name.isEmpty() || !m_attachments->active())
        return;
    // A record of the same id in the other database (or a copy of this one)
    // shows the same file: it goes only when no row names it any more.
    if (attachmentNamed(name))
        return;
    removeAttachment(name);
}

qint32 RecordDoc::storableCategory(const QVariant& category) const {
    // "All" is what the box shows, never a record's category.
    const qint32 number =
        category.isValid() ? static_cast<qint32>(category.toLongLong()) : currCat();
    return number < 0 ? 0 : number;
}

qint32 RecordDoc::addRecord(QVariantMap record, const std::optional<RecordFile>& file) {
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
    const bool namedFile = file && files.active() && !files.voiceRows();
    qint32 id = 0;
    QString placed; // the file put in place for the row, to go again without it
    QString settled;
    FollowedWrite followed(m_follower, 0);
    try {
        // The bookkeeping row stays locked from reading NewPC to writing it
        // back, so another program handing out ids meanwhile waits, and this
        // one sees the value that program left. Its commit does not wait for
        // the disk; the row's, which follows, does: should a power cut take
        // the counter back but leave the row, the row holds the id, and a new
        // id steps past every id either database holds.
        Transaction bookkeeping(m_appDb, Flush::Later);
        std::optional<Database> other = openOtherDb();
        id = nextRecordId(m_recordDb, other ? &*other : nullptr);
        Transaction rows(m_recordDb);
        StoredChange change(*this, id, true);
        if (files.active() && !files.voiceRows()) {
            // A new record names only the file it is given.
            record.insert(files.fileColumn, QString());
        }
        if (namedFile) {
            // The record's file is named after it and is there before the
            // row that names it; no record of either database names it yet.
            const QString name = attachmentName(id, files.extension);
            if (m_attachments->namedIn(m_recordDb, name))
                throw alreadyHeld(m_recordDb);
            if (other && m_attachments->namedIn(*other, name))
                throw alreadyHeld(*other);
            platform::files::WriteFailure failure;
            if (!m_attachments->place(*file, name, false, &failure))
                throw FileNotPlaced{failure};
            placed = name;
            record.insert(files.fileColumn, name);
        }
        m_program.storingRecord(change, record);
        QStringList columns{QStringLiteral("RecordID"), QStringLiteral("ModifyDate")};
        QVariantList values{id, QDateTime::currentDateTime()};
        for (auto it = record.cbegin(); it != record.cend(); ++it) {
            columns.append(it.key());
            values.append(it.value());
        }
        m_program.recordRowsChanging(m_recordDb, id);
        m_recordDb.execute(insertStatement(d.recordTable, columns), values);
        m_program.recordRowsChanged(m_recordDb, id);
        if (file && files.active() && files.voiceRows()) {
            // A voice row made by the program's hook names the file: it
            // comes with the rows, written over a sample no row keeps.
            const QString name = m_attachments->nameOf(m_recordDb, id);
            if (!name.isEmpty()) {
                platform::files::WriteFailure failure;
                if (!m_attachments->place(*file, name, true, &failure))
                    throw FileNotPlaced{failure};
                placed = name;
            }
        }
        takeId(m_appDb, d.appDbRow, id);
        if (const std::optional<qint32> second = change.secondIdTaken())
            takeId(m_appDb, d.secondCounter.appDbRow, *second);
        // The id is given away first: should the row then fail, an id is
        // skipped, never handed out twice.
        bookkeeping.commit();
        rows.commit();
        followed.stored(id);
        settled = placed;
        placed.clear();
    } catch (const DbError& error) {
        if (!placed.isEmpty())
            m_attachments->unplace(placed);
        reportFailure(keptAfterFailure(
            file, keptBase(file),
            failureText(d.addFailureText, fullDiskOn(error, m_recordDb, m_appDb))));
        return 0;
    } catch (const FileNotPlaced& notPlaced) {
        reportFailure(keptAfterFailure(file, keptBase(file),
                                       failureText(d.addFailureText, notPlaced.failure)));
        return 0;
    }
    // Only now that the row names its copy does a moved drawing go.
    if (!settled.isEmpty()) {
        m_attachments->settle(*file, settled);
        m_attachments->releaseKept(*file);
    }
    setCurrRecord(id);
    return id;
}

RecordDoc::Update RecordDoc::changeRecord(qint32 id, QVariantMap record,
                                          const std::optional<RecordFile>& file,
                                          const std::optional<QString>& opened) {
    if (!m_program.completeRecord(record))
        return Update::Failed;
    const ProgramDescriptor& d = descriptor();
    for (auto it = d.rules.updatedValues.cbegin(); it != d.rules.updatedValues.cend(); ++it)
        record.insert(it.key(), it.value());
    if (!d.rules.categoryColumn.isEmpty() && record.contains(d.rules.categoryColumn))
        record.insert(d.rules.categoryColumn,
                      storableCategory(record.value(d.rules.categoryColumn)));
    storeTextsWithCrLf(record);
    const AttachmentPolicy& files = d.attachments;
    const bool namedFile = file && files.active() && !files.voiceRows();
    const QString name = namedFile ? attachmentName(id, files.extension) : QString();
    QString placed;           // a new file put in place for the row
    bool followsEdit = false; // the open edit's stamp moves on with this write
    // The record's file there is replaced before the row is stored, its
    // former one aside until then, so that a step that fails leaves both as
    // they were; the note bridges a kill between the file and the row.
    std::optional<EditJournal::Entry> replacement;
    std::optional<EditJournal> journal;
    const FollowedWrite followed(m_follower, id);
    try {
        // The second counter (a voice row's id) as a New's: without a wait.
        Transaction bookkeeping(m_appDb, Flush::Later);
        Transaction rows(m_recordDb);
        // Inside the write transaction: nobody changes the record between
        // this look and the write.
        const bool edited = m_opened && m_opened->first == id;
        if (opened || edited) {
            const QString now = recordStamp(m_recordDb, d.recordTable, id);
            if (opened && now.isEmpty())
                return Update::Vanished;
            if (opened && now != *opened)
                return Update::Changed;
            // An open edit follows what this program writes, unless someone
            // else had changed the record before: its OK still sees that.
            followsEdit = edited && now == m_opened->second;
        }
        StoredChange change(*this, id, false);
        if (namedFile) {
            record.insert(files.fileColumn, name);
            const std::optional<QString> target = m_attachments->pathOf(name);
            if (target && platform::files::kindOf(*target) != platform::files::Kind::Missing) {
                replacement = replacementOf(id, name, *file);
            } else {
                platform::files::WriteFailure failure;
                if (!m_attachments->place(*file, name, false, &failure))
                    throw FileNotPlaced{failure};
                placed = name;
            }
        }
        m_program.storingRecord(change, record);
        QStringList sets{QStringLiteral("[ModifyDate] = ?")};
        QVariantList values{QDateTime::currentDateTime()};
        for (auto it = record.cbegin(); it != record.cend(); ++it) {
            sets.append(bracketed(it.key()) + QStringLiteral(" = ?"));
            values.append(it.value());
        }
        values.append(id);
        m_program.recordRowsChanging(m_recordDb, id);
        const qint64 changed =
            m_recordDb.execute(QStringLiteral("UPDATE %1 SET %2 WHERE RecordID = ?")
                                   .arg(bracketed(d.recordTable), sets.join(QStringLiteral(", "))),
                               values);
        m_program.recordRowsChanged(m_recordDb, id);
        if (changed == 0) {
            if (!placed.isEmpty())
                m_attachments->unplace(placed);
            return Update::Vanished;
        }
        if (const std::optional<qint32> second = change.secondIdTaken())
            takeId(m_appDb, d.secondCounter.appDbRow, *second);
        if (replacement) {
            replacement->after = recordStamp(m_recordDb, d.recordTable, id);
            platform::files::WriteFailure failure;
            if (!replacement->source.isEmpty()) {
                journal.emplace(userFolderPath(), d.recordTable, id);
                if (!journal->write(*replacement, &failure)) {
                    journal.reset();
                    throw FileNotPlaced{failure};
                }
            }
            if (!placeReplacement(*replacement, *file, &failure))
                throw FileNotPlaced{failure};
        }
        bookkeeping.commit();
        rows.commit();
        if (!placed.isEmpty()) {
            m_attachments->settle(*file, placed);
            m_attachments->releaseKept(*file);
        }
        placed.clear();
    } catch (const DbError& error) {
        if (!placed.isEmpty())
            m_attachments->unplace(placed);
        if (replacement)
            abandonReplacement(*replacement, journal ? &*journal : nullptr);
        reportFailure(keptAfterFailure(file, name, failureText(d.editFailureText, error)));
        return Update::Failed;
    } catch (const FileNotPlaced& notPlaced) {
        if (replacement)
            abandonReplacement(*replacement, journal ? &*journal : nullptr);
        reportFailure(
            keptAfterFailure(file, name, failureText(d.editFailureText, notPlaced.failure)));
        return Update::Failed;
    }
    if (replacement)
        endReplacement(*replacement, *file, journal ? &*journal : nullptr, false);
    if (followsEdit) {
        // What this program wrote is what its open edit now stands on.
        try {
            m_opened->second = recordStamp(m_recordDb, d.recordTable, id);
        } catch (const DbError&) {
            m_opened.reset();
        }
    }
    return Update::Written;
}

EditJournal::Entry RecordDoc::replacementOf(qint32 id, const QString& name,
                                            const RecordFile& file) {
    EditJournal::Entry entry;
    entry.id = id;
    entry.database = QFileInfo(m_recordDb.path()).fileName();
    entry.name = name;
    entry.keepSource = file.keepSource;
    entry.before = recordStamp(m_recordDb, descriptor().recordTable, id);
    // The note names files of the attachment folder only; a source elsewhere
    // is no working copy that a start clears, and needs none.
    auto inFolder = [this](const QString& path) {
        const QString plain = QFileInfo(path).fileName();
        const std::optional<QString> there = m_attachments->pathOf(plain);
        return there && platform::files::resolve(*there) == platform::files::resolve(path)
                   ? plain
                   : QString();
    };
    entry.source = inFolder(file.path);
    entry.supersedes = file.supersedes.isEmpty() ? QString() : inFolder(file.supersedes);
    // A name no file has yet, where the former file waits while the row is
    // stored.
    const std::optional<QString> aside = m_attachments->asideName(name);
    if (!aside)
        throw FileNotPlaced{{m_attachments->pathOf(name).value_or(name), EEXIST}};
    entry.aside = *aside;
    // Drawn from a kept file older than the record's own, which a later
    // session brought: the own file is the user's to get back, and goes to
    // the trash rather than away for good.
    const std::optional<QString> own = m_attachments->pathOf(name);
    entry.trashFormer =
        !file.supersedes.isEmpty() && own &&
        (!platform::files::isFile(file.supersedes) || writtenBefore(file.supersedes, *own));
    return entry;
}

namespace {

// Whether there is anything at `path`, a link too.
bool isThere(const std::optional<QString>& path) {
    return path && (QFileInfo(*path).exists() || QFileInfo(*path).isSymLink());
}

} // namespace

bool RecordDoc::placeReplacement(const EditJournal::Entry& entry, const RecordFile& file,
                                 platform::files::WriteFailure* failure) {
    const std::optional<QString> target = m_attachments->pathOf(entry.name);
    const std::optional<QString> aside = m_attachments->asidePath(entry.aside);
    if (!target || !aside) {
        *failure = {target.value_or(entry.name), EINVAL};
        return false;
    }
    // The former file steps aside by a rename, which needs no room on the
    // disk and can be undone, before the new one is written whole in its
    // place.
    if (isThere(target)) {
        errno = 0;
        if (!platform::files::moveToOwnName(*target, *aside)) {
            *failure = {*target, errno != 0 ? errno : EIO};
            return false;
        }
    }
    if (!m_attachments->place(file, entry.name, true, failure)) {
        platform::files::moveFile(*aside, *target, true);
        return false;
    }
    return true;
}

void RecordDoc::abandonReplacement(const EditJournal::Entry& entry, const EditJournal* journal) {
    const std::optional<QString> target = m_attachments->pathOf(entry.name);
    const std::optional<QString> aside = m_attachments->asidePath(entry.aside);
    // The new file goes under the former one, which comes back: the new
    // content is still in its source. Where the former cannot come back
    // now, the note stays and the next start brings it back.
    if (isThere(aside) && !(target && platform::files::moveFile(*aside, *target, true)))
        return;
    if (journal)
        journal->remove();
}

void RecordDoc::endReplacement(const EditJournal::Entry& entry, const RecordFile& file,
                               const EditJournal* journal, bool recovering) {
    namespace files = platform::files;
    const std::optional<QString> aside =
        entry.aside.isEmpty() ? std::nullopt : m_attachments->asidePath(entry.aside);
    m_attachments->settle(file, entry.name);
    m_attachments->releaseKept(file);
    if (isThere(aside)) {
        // What a recovery sets aside is never gone for good.
        QString why;
        if (!entry.trashFormer && !recovering)
            files::removeFile(*aside);
        else if (!files::moveToTrash(*aside, &why))
            reportFailure(
                failureText((entry.trashFormer ? texts::kFormerNotTrashed : texts::kFormerStays)
                                .arg(QDir::toNativeSeparators(*aside)),
                            QString(), why));
    }
    if (journal)
        journal->remove();
}

void RecordDoc::finishCutEdits() {
    namespace files = platform::files;
    const ProgramDescriptor& d = descriptor();
    for (const EditJournal& journal : EditJournal::pending(userFolderPath(), d.recordTable)) {
        QString why;
        std::optional<EditJournal::Entry> entry = journal.read(&why);
        const std::optional<QString> source =
            entry ? m_attachments->pathOf(entry->source) : std::nullopt;
        if (entry && (!source ||
                      entry->name.compare(attachmentName(entry->id, d.attachments.extension),
                                          Qt::CaseInsensitive) != 0 ||
                      !namesOnlyItsEditsFiles(*entry, d.attachments))) {
            entry.reset();
            why = QStringLiteral("it does not say which record's file was being replaced");
        }
        if (!entry) {
            const QString kept = journal.setAside();
            reportFailure(failureText(texts::kEditNoteDamaged, journal.path(), why) +
                          QStringLiteral("\n\n") +
                          (kept == journal.path()
                               ? texts::kEditNoteStays
                               : texts::kEditNoteKept.arg(QDir::toNativeSeparators(kept))));
            continue;
        }
        const QString database = userFile(entry->database);
        if (database.isEmpty())
            continue;
        Database db = m_workspace.openDatabase(database);
        const QString now = recordStamp(db, d.recordTable, entry->id);
        const std::optional<QString> target = m_attachments->pathOf(entry->name);
        const std::optional<QString> aside =
            entry->aside.isEmpty() ? std::nullopt : m_attachments->asidePath(entry->aside);
        const RecordFile file{*source, entry->keepSource,
                              entry->supersedes.isEmpty()
                                  ? QString()
                                  : m_attachments->pathOf(entry->supersedes).value_or(QString()),
                              true};
        const QString shownTarget = QDir::toNativeSeparators(target.value_or(entry->name));
        if (now == entry->after) {
            // The row was stored, so its file is the new one. A save that
            // stored its row first and was cut short before the file (an
            // older program's) has the new content still to be written.
            if (files::isFile(*source) && target &&
                files::readFile(*source) != files::readFile(*target)) {
                files::WriteFailure failure;
                if (!m_attachments->place(file, entry->name, true, &failure)) {
                    reportFailure(
                        failureText(texts::kCutEditNotFinished.arg(shownTarget), failure));
                    continue;
                }
            }
            endReplacement(*entry, file, &journal, true);
            tellUser(texts::kCutEditFinished.arg(shownTarget));
            continue;
        }
        // The row was not stored, or another program has changed it since:
        // the record keeps its file, the former one back where a file of
        // someone else's does not stand in its place now.
        if (isThere(aside) && target) {
            QString why;
            const bool back = now == entry->before || !isThere(target)
                                  ? files::moveFile(*aside, *target, true)
                                  : files::moveToTrash(*aside, &why);
            if (!back) {
                reportFailure(failureText(
                    texts::kCutEditNotFinished.arg(shownTarget), QDir::toNativeSeparators(*aside),
                    why.isEmpty() ? QStringLiteral("it cannot be moved") : why));
                continue;
            }
        }
        // What the save saved is the user's, kept as a failed save's is,
        // for the next edit of the record to start from.
        QString told;
        if (!entry->keepSource && files::isFile(*source)) {
            QString before;
            const QString kept = m_attachments->keep(file, entry->name, &before);
            told = texts::kCutEditKept.arg(QDir::toNativeSeparators(kept)) + keptBeforeText(before);
        }
        journal.remove();
        if (!told.isEmpty())
            tellUser(told);
    }
}

QString RecordDoc::keptAfterFailure(const std::optional<RecordFile>& file, const QString& name,
                                    const QString& text) const {
    if (!file || !file->keptOnFailure || name.isEmpty() || !platform::files::isFile(file->path))
        return text;
    QString before;
    const QString kept = m_attachments->keep(*file, name, &before);
    return text + QStringLiteral("\n\nThe new file stays as ") + QDir::toNativeSeparators(kept) +
           QLatin1Char('.') + keptBeforeText(before);
}

QString RecordDoc::keptBeforeText(const QString& before) {
    return before.isEmpty()
               ? QString()
               : QLatin1Char(' ') + texts::kKeptBeforeStays.arg(QDir::toNativeSeparators(before));
}

void RecordDoc::tellUser(const QString& text) const {
    ui::messageBox(m_prompter, descriptor().word, text, ui::ButtonSet::Ok, ui::Icon::Information);
}

QString RecordDoc::fileTime(const QString& path) const {
    const QDateTime written = QFileInfo(path).lastModified();
    return formatDate(written) + QLatin1Char(' ') + written.toString(QStringLiteral("hh:mm"));
}

std::optional<QString> RecordDoc::keptStart(const QString& name) {
    const std::optional<QString> kept = m_attachments->keptFile(name);
    const std::optional<QString> own = m_attachments->pathOf(name);
    if (!kept || !own || !platform::files::isFile(*own) || !writtenBefore(*kept, *own))
        return kept;
    // The record's file changed after the save that failed (a synchronisation
    // brought a newer one): which the edit starts from is the user's choice.
    const ui::Button answer =
        ui::messageBox(m_prompter, texts::kKeptOlderCaption,
                       texts::kKeptOlder.arg(QDir::toNativeSeparators(*kept), fileTime(*kept),
                                             QDir::toNativeSeparators(*own), fileTime(*own)),
                       ui::ButtonSet::YesNo, ui::Icon::Question, ui::Button::No);
    if (answer == ui::Button::Yes)
        return kept;
    QString why;
    if (!platform::files::moveToTrash(*kept, &why))
        reportFailure(failureText(texts::kKeptNotTrashed.arg(QDir::toNativeSeparators(*kept)),
                                  QString(), why));
    return std::nullopt;
}

bool RecordDoc::fileFolderRefused() const {
    const QString away = m_attachments->leadsAway();
    if (away.isEmpty())
        return false;
    reportFailure(texts::kNotDrawnThere.arg(away) + QLatin1Char(' ') + texts::kRemoveTheLink);
    return true;
}

std::optional<WorkingCopy> RecordDoc::workingCopyOf(const QString& name) {
    const AttachmentPolicy& policy = m_attachments->policy();
    auto defectOf = [&policy](const QString& path) {
        return policy.openDefect ? policy.openDefect(path) : QString();
    };
    std::optional<QString> kept = keptStart(name);
    std::optional<platform::files::WriteFailure> told;
    std::optional<WorkingCopy> copy;
    if (kept) {
        QString reason = platform::files::unreadableReason(*kept);
        if (reason.isEmpty())
            reason = defectOf(*kept);
        if (reason.isEmpty()) {
            const platform::files::ScopedWriteFailureSink sink(
                [&told](const platform::files::WriteFailure& f) { told = f; });
            copy = m_attachments->workingCopy(name, kept);
            // Said of the kept file, which the user knows; the edit's
            // working copy is no file of theirs.
            reason = QStringLiteral("it cannot be copied");
            if (!copy && told)
                reason += QStringLiteral(": ") + told->reason();
        }
        if (copy)
            return copy;
        reportFailure(
            failureText(texts::kKeptNotOpened.arg(QDir::toNativeSeparators(*kept)), *kept, reason));
    }
    // The dialog is given the copy; what it could not open is told here, of
    // the file the user knows, which outlives the copy.
    const std::optional<QString> own = m_attachments->pathOf(name);
    if (own && platform::files::isFile(*own)) {
        if (const QString defect = defectOf(*own); !defect.isEmpty()) {
            const ui::Button answer =
                ui::messageBox(m_prompter, texts::kError,
                               failureText(policy.openFailureText, *own, defect) +
                                   QStringLiteral("\n\n") + policy.replaceQuestion,
                               ui::ButtonSet::YesNo, ui::Icon::Warning, ui::Button::No);
            if (answer == ui::Button::Yes)
                return std::nullopt;
            return WorkingCopy{QString(), QString(), true};
        }
    }
    return m_attachments->workingCopy(name);
}

void RecordDoc::editOpened(qint32 id) {
    try {
        m_opened = std::pair{id, recordStamp(m_recordDb, descriptor().recordTable, id)};
    } catch (const DbError&) {
        m_opened.reset();
    }
}

std::optional<QString> RecordDoc::openedStamp(qint32 id) const {
    if (!m_opened || m_opened->first != id)
        return std::nullopt;
    return m_opened->second;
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
    m_program.recordRowsChanging(db, id);
    db.execute(QStringLiteral("DELETE * FROM ") + bracketed(descriptor().recordTable) +
                   QStringLiteral(" WHERE RecordID = ?"),
               {id});
    m_program.recordRowsChanged(db, id);
    rows.commit();
    return !shared;
}

void RecordDoc::deleteRecord(qint32 id) {
    const FollowedWrite followed(m_follower, id);
    const QString name = attachmentNameOf(id);
    if (deleteRows(m_recordDb, id))
        releaseAttachment(name);
}

namespace {

// Every value of the rows of the id, one map per row.
std::vector<QVariantMap> readRows(Database& db, const QString& table, qint32 id) {
    std::vector<QVariantMap> rows;
    for (Recordset set = db.openRecordset(RecordsetType::Snapshot,
                                          QStringLiteral("SELECT * FROM ") + bracketed(table) +
                                              QStringLiteral(" WHERE RecordID = ?"),
                                          {id});
         !set.isEof(); set.moveNext()) {
        QVariantMap row;
        for (int i = 0; i < set.fieldCount(); ++i)
            row.insert(set.fieldName(i), set.value(i));
        rows.push_back(row);
    }
    return rows;
}

} // namespace

bool RecordDoc::archiveRecord(qint32 id) {
    const ProgramDescriptor& d = descriptor();
    const QString targetName =
        m_archive ? QStringLiteral("Current.mdb") : QStringLiteral("Archive.mdb");
    const MoveJournal journal(userFolderPath(), d.recordTable);
    try {
        finishCutMove();
        const FollowedWrite followed(m_follower, id);
        Database other = m_workspace.openDatabase(userFile(targetName));
        // Both databases are held for the whole move, Current.mdb first
        // whichever way the record goes, so two programs moving records
        // never wait for each other crosswise and no program sees the record
        // in both databases or in neither.
        Database& current = m_archive ? other : m_recordDb;
        Database& archive = m_archive ? m_recordDb : other;
        Transaction holdCurrent(current);
        Transaction holdArchive(archive);
        Transaction& into = m_archive ? holdCurrent : holdArchive;
        Transaction& outOf = m_archive ? holdArchive : holdCurrent;

        // The stored rows move, whatever the list shows of them, so a record
        // keeps its own date and repeat rule in the other database.
        const std::vector<QVariantMap> source = readRows(m_recordDb, d.recordTable, id);
        if (source.empty())
            return false;
        // Two records of one id would be one record to every program after
        // (a Delete or a later move would take both): the other database's
        // record stays, and so does this one.
        if (!recordStamp(other, d.recordTable, id).isEmpty())
            throw alreadyHeld(other);
        const QString before = recordStamp(m_recordDb, d.recordTable, id);
        const MovedCategory category =
            m_archive ? d.rules.restoredCategory : d.rules.archivedCategory;
        const QString categoryColumn =
            d.rules.categoryColumn.isEmpty() ? QStringLiteral("Category") : d.rules.categoryColumn;
        m_program.recordRowsChanging(other, id);
        for (QVariantMap record : source) {
            for (auto it = record.begin(); it != record.end(); ++it) {
                if (it.key().compare(QLatin1String("ModifyDate"), Qt::CaseInsensitive) == 0)
                    it.value() = QDateTime::currentDateTime();
            }
            if (category == MovedCategory::Unfiled)
                record.insert(categoryColumn, 0);
            else if (category == MovedCategory::Current)
                record.insert(categoryColumn, storableCategory(QVariant()));
            RecordMove moving{id, m_archive, record, m_recordDb, other};
            m_program.archivingRecord(moving);
            other.execute(insertStatement(d.recordTable, record.keys()), record.values());
        }
        m_program.recordRowsChanged(other, id);
        if (m_attachments->policy().voiceRows())
            m_attachments->copyRow(m_recordDb, other, m_attachments->linkOf(m_recordDb, id));
        // The file stays where it is: both databases share the folder.
        deleteRows(m_recordDb, id);

        // The two commits cannot be one: the note says what a cut between
        // them leaves, for the next start to end.
        platform::files::WriteFailure failure;
        if (!journal.write({id, targetName, before, recordStamp(other, d.recordTable, id)},
                           &failure))
            throw FileNotPlaced{failure};
        try {
            into.commit();
        } catch (const DbError&) {
            journal.remove();
            throw;
        }
        try {
            outOf.commit();
        } catch (const DbError&) {
            // The copy is stored, the source not removed: the copy goes
            // again, and the record stays where it was.
            try {
                Transaction undo(other);
                deleteRows(other, id);
                undo.commit();
                journal.remove();
            } catch (const DbError&) {
                // The note stays: the next start ends the move.
            }
            throw;
        }
        journal.remove();
    } catch (const DbError& error) {
        reportFailure(d.archiveFailureText, error);
        return false;
    } catch (const FileNotPlaced& notPlaced) {
        reportFailure(failureText(d.archiveFailureText, notPlaced.failure));
        return false;
    } catch (const MoveNoteDamaged&) {
        return false;
    }
    return true;
}

void RecordDoc::finishCutMove() {
    const ProgramDescriptor& d = descriptor();
    const MoveJournal journal(userFolderPath(), d.recordTable);
    if (!journal.exists())
        return;
    QString why;
    const std::optional<MoveJournal::Entry> entry = journal.read(&why);
    if (!entry) {
        // Written whole, so something else damaged it: which copy is the
        // move's is not known, and the user hears so. The note is kept, out
        // of the way of the next move's.
        const QString kept = journal.setAside();
        const bool stays = kept == journal.path();
        reportFailure(failureText(texts::kMoveNoteDamaged, journal.path(), why) +
                      QStringLiteral("\n\n") +
                      (stays ? texts::kMoveNoteStays
                             : texts::kMoveNoteKept.arg(QDir::toNativeSeparators(kept))));
        if (stays)
            throw MoveNoteDamaged{};
        return;
    }
    const bool intoArchive =
        entry->target.compare(QLatin1String("Archive.mdb"), Qt::CaseInsensitive) == 0;
    Database current = m_workspace.openDatabase(userFile(QStringLiteral("Current.mdb")));
    Database archive = m_workspace.openDatabase(userFile(QStringLiteral("Archive.mdb")));
    Transaction holdCurrent(current);
    Transaction holdArchive(archive);
    Database& from = intoArchive ? current : archive;
    Database& to = intoArchive ? archive : current;
    switch (MoveJournal::resolve(*entry, recordStamp(from, d.recordTable, entry->id),
                                 recordStamp(to, d.recordTable, entry->id))) {
    case MoveJournal::Resolution::Finish:
        deleteRows(from, entry->id);
        break;
    case MoveJournal::Resolution::Undo:
        deleteRows(to, entry->id);
        break;
    case MoveJournal::Resolution::KeepBoth:
    case MoveJournal::Resolution::Done:
        break;
    }
    holdCurrent.commit();
    holdArchive.commit();
    journal.remove();
}

void RecordDoc::setArchiveView(bool archive) {
    openRecordDb(archive);
    m_archive = archive;
    prepareList();
}

void RecordDoc::emptyArchive() {
    std::optional<Database> hidden;
    if (!m_archive)
        hidden = m_workspace.openDatabase(userFile(QStringLiteral("Archive.mdb")));
    Database& archive = m_archive ? m_recordDb : *hidden;
    // One statement each for the names, the voice rows and the records, not
    // a look-up per record.
    const QStringList names = m_attachments->namesOfAll(archive);
    Transaction rows(archive);
    m_attachments->deleteAllRows(archive);
    m_program.clearArchive(archive);
    rows.commit();
    if (!m_attachments->active())
        return;
    // A current record of the same id keeps the file it names; the emptied
    // archive names none, so only Current.mdb is asked, opened once.
    std::optional<Database> opened;
    if (m_archive)
        opened = openOtherDb();
    Database* current = m_archive ? (opened ? &*opened : nullptr) : &m_recordDb;
    for (const QString& name : names) {
        if (!name.isEmpty() && !(current && m_attachments->namedIn(*current, name)))
            removeAttachment(name);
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

int RecordDoc::readTimeFormat() const {
    return readSetting(QStringLiteral("TIMEFORMAT"));
}

QString RecordDoc::formatDate(const QVariant& value) const {
    return formatViewerDate(value, m_dateFormat);
}

} // namespace viewer
