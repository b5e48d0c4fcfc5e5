/*
 * Keeps the desktop table Expense and the handheld's expense records in step by filling in a
 * descriptor, kExpense, whose hooks the shared conduit routines call. The hooks exchange folders
 * and then currencies, release a row set aside earlier and filter the listing, tidy the folder
 * rows, and finally set aside the row the handheld names as held. The held id travels between
 * hooks in ConduitContext::state; the rest is shared through Expense and ExpenseCurrency in the
 * current database. Expense mixes three kinds of row, told apart by RecordID: expenses below
 * kCategoryRecordBase, folders from that base up, and set-aside rows at the base plus their record
 * id.
 */
#include "Expense.h"

#include "CategoriesMadeSince.h"
#include "DateBytes.h"
#include "ValueNotes.h"
#include "platform/db/Database.h"
#include "platform/db/Transaction.h"
#include "sync/host/SessionState.h"
#include "sync/link/LinkState.h"
#include "sync/link/PdaRecordCommands.h"
#include "sync/profiles/CategorySync.h"
#include "sync/profiles/SyncMarks.h"
#include "sync/records/ConduitHelpers.h"
#include "sync/records/DateTextHelpers.h"
#include "sync/records/FailedSteps.h"
#include "sync/records/SqlHelpers.h"

#include <QSet>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

using platform::db::Database;
using platform::db::DbError;
using platform::db::Recordset;
using platform::db::RecordsetType;

namespace {

const QString kTable = QStringLiteral("Expense");
const QString kCurrencyTable = QStringLiteral("ExpenseCurrency");
const QString kFolderNameColumn = QStringLiteral("CategoryName");
// Set-aside rows have a negative RecordID just as folder rows do; this non-empty name keeps
// DeleteEmptyExpenseFolders from removing them.
const QString kHeldName = QStringLiteral("Undel");
// The entry of ConduitContext::state that carries the held id from releaseAndFilter to holdOnExit.
const QString kHeldKey = QStringLiteral("heldId");

constexpr quint32 kLastFolderRowId = 0x80000032; // folder 50
// Set-aside rows start at 0x80000000 + 1000 = 0x800003E8, well clear of the last folder row at
// 0x80000032. Lowering this towards 50 would let the two kinds of row overlap.
constexpr quint32 kFirstHeldId = 1000;
// The highest id that still fits once the base is added: 0x80000000 + 0x7FFFFFFF = 0xFFFFFFFF,
// without wrapping.
constexpr quint32 kLastHeldId = 0x7FFFFFFF;
// The name a release uses for "nothing held": no row ever has it.
constexpr quint32 kNothingHeldName = 999;
constexpr int kArchivedCap = 10000;

// The array starts empty, so a field that GetRecordField does not fill reads as empty; callers
// check the size before decoding.
QByteArray field(QByteArrayView body, int index) {
    QByteArray bytes;
    GetRecordField(index, body, &bytes);
    return bytes;
}

Database* current() {
    return g_pCurrentDb.get();
}

// One upkeep statement whose failure is not worth stopping for; `what` says
// what was left undone.
void tryOnCurrent(const QString& what, const QString& sql, const QVariantList& params) {
    if (!isOpen(current()))
        return;
    const platform::db::ExecResult result = current()->tryExecute(sql, params);
    if (!result.ok())
        ReportFailedStep(what, *result.error);
}

// The first value of a one-column query on Current.mdb; `fallback` when there
// is no row or the query fails.
QVariant firstValue(const QString& sql, const QVariantList& params, const QVariant& fallback) {
    if (!isOpen(current()))
        return fallback;
    try {
        const Recordset rows = current()->openRecordset(RecordsetType::Snapshot, sql, params);
        // A Null in the first row counts as no row, so callers get their fallback for it as well.
        if (rows.isEof() || rows.value(0).isNull())
            return fallback;
        return rows.value(0);
    } catch (const DbError& e) {
        ReportFailedStep(QStringLiteral("Expense folder or currency not looked up"), e);
        return fallback;
    }
}

// The ids that stand for no record fall outside this range: 0 from a failed read, 900 before the
// handheld was asked, and kExpenseNothingHeld above the upper end.
bool isHeldId(quint32 id) {
    return id >= kFirstHeldId && id <= kLastHeldId;
}

// Record 1234 is set aside as 0x800004D2, negative once signedId has made it a signed column
// value. Callers check isHeldId first, or pass kNothingHeldName, so the sum does not wrap.
quint32 heldRowId(quint32 heldId) {
    return kCategoryRecordBase + heldId;
}

// Decodes the body and adds the folder's name and currency before handing the row to
// StoreConduitColumns. Both lookups read the current database even when `database` is another one,
// so the folder and currency passes have to come before the records for new values to be used.
StoreResult storeExpense(const ConduitDesc& desc, Database* database, quint32 id,
                         const PdaRecordHeader& header, QByteArrayView body) {
    // Folders and the handheld's own records travel through their own passes.
    if (id >= kCategoryRecordBase)
        return StoreResult::Skipped;
    // A record without a type field passes this test and is stored with type 0.
    const QByteArray type = field(body, 1);
    if (!type.isEmpty() && static_cast<quint8>(type.front()) == kSkippedExpenseTypeByte)
        return StoreResult::Skipped;
    QVariantMap columns = ExpenseColumnsFromBody(body, QDateTime::currentDateTime());
    // Category 3 takes its name from the folder row 0x80000003; without that row, or when its name
    // is Null, the expense gets kUnfiledCategory.
    columns.insert(kFolderNameColumn,
                   firstValue(QStringLiteral("select CategoryName from Expense where RecordID = ?"),
                              {signedId(kCategoryRecordBase + header.category)}, kUnfiledCategory));
    columns.insert(QStringLiteral("Currencies"),
                   firstValue(QStringLiteral("select CurNum from ExpenseCurrency where CatNum = ?"),
                              {static_cast<int>(header.category)}, kNoExpenseCurrency));
    return StoreConduitColumns(desc, database, id, header, columns);
}

// --- the hooks of the mode routines ------------------------------------------------

int syncFolders(quint32 handle, int mode, ConduitContext* context);

// Folders go before currencies because refiling a folder also moves its currency inside the
// handheld's record, which SyncExpenseCurrencies then reads.
bool folderAndCurrencyPasses(ConduitContext& context) {
    // Reset first: should the routine end before releaseAndFilter asks the handheld, holdOnExit
    // finds 900, which is no held id, and sets nothing aside.
    context.state.insert(kHeldKey, kExpenseHeldUnknown);
    // The result is dropped on purpose of the flow here: a listing over the cap leaves the folders
    // as they are, and the currencies are still exchanged.
    syncFolders(context.handle, ConduitCategoryMode(context.mode), &context);
    if (SessionGoesOn())
        SyncExpenseCurrencies(context.handle);
    if (!SessionGoesOn())
        SetExpenseFolderNumbers();
    // The routine's own check ends it when the session ended.
    return true;
}

quint32 heldIdOf(const ConduitContext& context) {
    return context.state.value(kHeldKey, kExpenseHeldUnknown).toUInt();
}

// With an empty listing the handheld is not asked, so the held id stays unknown and no row is
// released. Otherwise the release has to see the whole listing, since it looks there for the
// record to give back; the filtering therefore comes last.
void releaseAndFilter(ConduitContext& context) {
    DeleteEmptyExpenseFolders();
    quint32 held = kExpenseHeldUnknown;
    if (!context.listing.empty()) {
        held = ReadExpenseHeldId(context.handle);
        // Stored before the session check, so that holdOnExit has the id even when the session
        // ended during the read.
        context.state.insert(kHeldKey, held);
        if (!SessionGoesOn())
            return;
        ReleaseExpenseHeldRow(held, context.listing);
    }
    // No record pass may store, send or delete the handheld's own records, nor
    // the record whose desktop row is set aside: while it is held, the desktop
    // has no row of its id, and a pass would take it for deleted on one side.
    const bool heldAside = ExpenseRowIsHeld(held);
    // The first condition drops the folder, currency and held-name records alike, as their ids all
    // lie at or above the base. The second drops the held record only while its row is set aside;
    // a record newly named as held still takes part in this session and is set aside on exit.
    std::erase_if(context.listing, [&](const PdaRecordHeader& entry) {
        return entry.recordId >= kCategoryRecordBase || (heldAside && entry.recordId == held);
    });
}

void folderUpkeep(ConduitContext& context) {
    DeleteEmptyExpenseFolders();
    SetExpenseFolderNumbers();
    FlushPdaCategoryDeletions(context.handle);
}

// Sets the held row aside after success and failure alike. The folder numbers are set here only on
// failure, when folderUpkeep may not have been reached.
void holdOnExit(ConduitContext& context, bool success) {
    if (!success)
        SetExpenseFolderNumbers();
    HoldExpenseRow(heldIdOf(context));
}

// Built during static initialisation, which runs from top to bottom within a source file; the
// string constants it copies must therefore stay defined above it.
const ConduitDesc kExpense = [] {
    ConduitDesc desc;
    desc.table = kTable;
    desc.titleColumns = {QStringLiteral("ExpenseDate"), QStringLiteral("Amt")};
    // An expense names its type by the type's id: one made since the
    // handheld lost its memory is named by the id it took on the PC.
    desc.namesRecords = {{QStringLiteral("ExpenseTypeNumberName"), 1}};
    desc.pdaDatabase = QByteArrayLiteral("ExpenseDatabase");
    desc.fieldCount = kExpenseFieldCount;
    desc.storeRecord = storeExpense;
    // Takes the body through the desktop's columns and back, so the result carries the same
    // changes that storing makes: an amount of 12.3456 comes out as 12.35, and a date with its
    // parts clamped.
    desc.asStored = [](quint32, const PdaRecordHeader&, QByteArrayView body) {
        return std::optional(
            ExpenseFieldsFromRow(ExpenseColumnsFromBody(body, QDateTime::currentDateTime())));
    };
    // Folder rows and set-aside rows yield no fields and so are not sent as expenses. The cast
    // turns a negative RecordID back into its unsigned id: -2147483645 becomes 0x80000003, which
    // is above the base.
    desc.fieldsFromRow = [](const QVariantMap& row) -> std::optional<std::vector<QByteArray>> {
        if (static_cast<quint32>(row.value(QStringLiteral("RecordID")).toLongLong()) >=
            kCategoryRecordBase)
            return std::nullopt;
        return ExpenseFieldsFromRow(row);
    };
    desc.categoryNameColumn = kFolderNameColumn;
    desc.storeCategories = false;
    desc.archivePass = false;
    desc.caps = {12000, 10000, 12000};
    desc.commitFallback = 1000;
    desc.closingCommands = false;
    desc.zoneIncludesLastPc = true;
    // Only records sent over a listed one lower LastPC.
    desc.setLastPcMarkUnlisted = false;
    desc.resendDeletesFirst = false;
    desc.recycleReplacedRows = false;
    desc.conflict = ConflictRule::NewestWins;
    desc.tieToHandheld = true;
    desc.afterOpen = folderAndCurrencyPasses;
    desc.afterListing = releaseAndFilter;
    desc.beforeCommit = folderUpkeep;
    desc.onExit = holdOnExit;
    // Rows stored in this session already took their currency in storeExpense; this brings the
    // other rows of each folder up to date as well.
    desc.afterSuccess = [](SessionHost&) { UpdateExpenseCurrencies(); };
    return desc;
}();

} // namespace

const ConduitDesc& ExpenseConduit() {
    return kExpense;
}

// --- conversions ---------------------------------------------------------------

double ExpenseAmountFromField(QByteArrayView field) {
    if (field.size() != 8)
        return 0.0;
    // The bytes are read low byte first whatever the host's order, and memcpy then reinterprets
    // them as a double without breaking the aliasing rules.
    const quint64 bits = qFromLittleEndian<quint64>(field.data());
    double amount = 0.0;
    std::memcpy(&amount, &bits, sizeof amount);
    if (!std::isfinite(amount)) {
        NoteImpossibleValue(QStringLiteral("amount %1 is not a number; stored as 0")
                                .arg(QString::fromLatin1(field.toByteArray().toHex(' '))));
        return 0.0;
    }
    // Beyond this, cents are below a double's precision anyway.
    if (std::abs(amount) < 1e15)
        amount = std::round(amount * 100.0) / 100.0;
    // An amount such as -0.001 rounds to -0.0, which compares equal to 0.0 and is returned as
    // plain 0.0, so that no text shows "-0.00".
    return amount == 0.0 ? 0.0 : amount; // no negative zero
}

QString ExpenseAmountToText(QByteArrayView field, const QLocale& locale) {
    // The options are changed on a copy, leaving the caller's locale alone. In an English locale
    // 1234.5 becomes 1234.50, not 1,234.50.
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    return plain.toString(ExpenseAmountFromField(field), 'f', 2);
}

QDateTime ExpenseDateFromField(QByteArrayView field, const QDateTime& now) {
    return DateFromBytes(field, now);
}

QString ExpenseDateFieldToText(QByteArrayView field, const QDateTime& now) {
    return FormatSyncDateTime(ExpenseDateFromField(field, now));
}

QByteArray ExpenseDateToField(const QDateTime& date) {
    return DateToBytes(date);
}

QVariantMap ExpenseColumnsFromBody(QByteArrayView body, const QDateTime& now) {
    const QByteArray type = field(body, 1);
    // Low byte first: 02 01 00 00 gives 258. A field of fewer than 4 bytes gives type 0.
    const qint32 typeNumber = type.size() >= 4 ? qFromLittleEndian<qint32>(type.constData()) : 0;
    return {
        {QStringLiteral("ExpenseDate"), ExpenseDateFromField(field(body, 0), now)},
        {QStringLiteral("Type"), typeNumber},
        {QStringLiteral("Amt"), ExpenseAmountFromField(field(body, 2))},
    };
}

// The reverse of ExpenseColumnsFromBody, in the handheld's field order: date, type, amount. A
// missing or Null type or amount goes as 0, and the amount is sent as stored, without rounding.
std::vector<QByteArray> ExpenseFieldsFromRow(const QVariantMap& row) {
    QByteArray type(4, '\0');
    qToLittleEndian<qint32>(static_cast<qint32>(row.value(QStringLiteral("Type")).toLongLong()),
                            type.data());
    const double amount = row.value(QStringLiteral("Amt")).toDouble();
    quint64 bits = 0;
    std::memcpy(&bits, &amount, sizeof bits);
    QByteArray amt(8, '\0');
    qToLittleEndian<quint64>(bits, amt.data());
    return {ExpenseDateToField(row.value(QStringLiteral("ExpenseDate")).toDateTime()), type, amt};
}

ExpenseCurrencies ExpenseCurrenciesFromBody(QByteArrayView body) {
    ExpenseCurrencies currencies;
    for (int j = 0; j < kExpenseFolderCount; ++j) {
        const QByteArray bytes = field(body, j);
        const quint8 value = bytes.isEmpty() ? kNoExpenseCurrency : static_cast<quint8>(bytes[0]);
        // Clamping keeps each value within 0 to 25: a byte of 200 becomes 25, which is none.
        currencies[static_cast<std::size_t>(j)] = std::min(value, kNoExpenseCurrency);
    }
    return currencies;
}

// A field's position is its folder number, so a folder without a currency is written as 25 instead
// of being left out, which would shift the folders after it.
QByteArray ExpenseCurrencyBody(const ExpenseCurrencies& currencies) {
    QByteArray body;
    for (const quint8 value : currencies)
        AppendRecordField(body, QByteArray(1, static_cast<char>(value)));
    return body;
}

// --- the conduit's members -------------------------------------------------------

int StoreExpenseRecord(Database* database, quint32 id, const PdaRecordHeader& header,
                       QByteArrayView body) {
    switch (StoreConduitRecord(kExpense, database, id, header, body)) {
    case StoreResult::Stored:
        return 0;
    case StoreResult::Skipped:
        // Skipped covers two cases with different answers: id 0x80001000 is a special record and
        // gives 0, while expense 42 with the skipped type byte gives 1.
        return id < kCategoryRecordBase ? 1 : 0;
    case StoreResult::Failed:
        break;
    }
    return 1;
}

int SendExpenseRecord(Database* database, quint32 handle, quint32 id) {
    return SendConduitRecord(kExpense, database, handle, id) == SendResult::Failed ? 1 : 0;
}

namespace {

// The currency record to the handheld, over the one it holds (`deleteFirst`:
// that one goes first). The handheld's answer; nullopt when the session
// ended.
std::optional<int> writeCurrencyRecord(quint32 handle, PdaRecordHeader header,
                                       const ExpenseCurrencies& currencies, bool deleteFirst) {
    const QByteArray body = ExpenseCurrencyBody(currencies);
    // The header may come from the record just read or be blank, so id, length and field count are
    // set to match the new body; its other members go back unchanged.
    header.recordId = kExpenseCurrencyRecordId;
    header.bodyLength = static_cast<quint32>(body.size());
    header.fieldCount = kExpenseFolderCount;
    const std::vector<quint32> lengths(kExpenseFolderCount, 1);
    if (!EnterWritePhase())
        return std::nullopt;
    if (deleteFirst) {
        // The answer is not looked at, because the write follows whether or not there was a record
        // to delete; only the end of the session matters here.
        PdaDeleteRecord(handle, kExpenseCurrencyRecordId);
        if (!SessionGoesOn())
            return std::nullopt;
    }
    const int written = PdaCmdWriteRecord(handle, kExpenseCurrencyRecordId, lengths, header, body);
    // If the session ends here, the write's answer is lost and the caller gets nullopt even though
    // the handheld may have taken the record. SyncExpenseCurrencies then leaves ExpenseCurrency
    // alone.
    if (!EnterReadPhase())
        return std::nullopt;
    return written;
}

// A folder of the handheld moved (`from` -> `to`): its currency goes with it
// on the handheld, and `from` has none until the PC's folder of that number
// gives it its own. Once moved, `from` has none, so a session cut after it
// moves nothing again. False when the session ended.
bool moveFolderCurrency(quint32 handle, quint8 from, quint8 to) {
    if (from >= kExpenseFolderCount)
        return true;
    PdaRecordHeader header;
    QByteArray body;
    const bool read =
        PdaCmdReadRecord(handle, kExpenseCurrencyRecordId, &header, &body) == kPdaCmdDone;
    if (!SessionGoesOn())
        return false;
    // Without a readable currency record there is nothing to move. The result is still true, as
    // false would mean that the session ended.
    if (!read)
        return true;
    ExpenseCurrencies currencies = ExpenseCurrenciesFromBody(body);
    // A source without a currency changes nothing, so the target keeps what it had.
    if (currencies[from] == kNoExpenseCurrency)
        return true;
    // With folder 3 at 7 and folder 8 at none, a move from 3 to 8 leaves 8 at 7 and 3 at none. A
    // target beyond folder 49 has no place in the record, so the currency is dropped.
    if (to < kExpenseFolderCount)
        currencies[to] = currencies[from];
    currencies[from] = kNoExpenseCurrency;
    const std::optional<int> written = writeCurrencyRecord(handle, header, currencies, false);
    if (!written)
        return false;
    // A refusal is reported but does not stop the refiling of the other folders.
    if (*written != kPdaWriteDone)
        ReportFailedStep(QStringLiteral("Currency of expense folder %1 not moved to folder %2 on "
                                        "the handheld")
                             .arg(from)
                             .arg(to),
                         QStringLiteral("ExpenseDatabase"),
                         QStringLiteral("the handheld did not take the record"));
    return true;
}

// The folders, as SyncExpenseCategories; inside a routine (`context`) a
// folder made on a handheld that lost its memory takes a number of its own
// first.
int syncFolders(quint32 handle, int mode, ConduitContext* context) {
    int count = 0;
    std::vector<PdaRecordHeader> archived;
    // Without the listing nothing is known of the handheld's folders: an
    // empty list would look like a handheld that has none.
    if (PdaCmdListArchived(handle, &count, &archived) != kPdaCmdDone)
        return 0;
    if (count > kArchivedCap || static_cast<int>(archived.size()) > kArchivedCap)
        return 1;
    // A count of 0 overrides whatever entries the vector may hold.
    if (count == 0)
        archived.clear();
    // Keeps just the category records; expenses and ids above kLastCategoryId are no concern of
    // SyncCategories.
    std::erase_if(archived, [](const PdaRecordHeader& entry) {
        return entry.recordId < kCategoryRecordBase || entry.recordId > kLastCategoryId;
    });
    if (context) {
        // Folders beyond the currencies' cannot be given a currency.
        CategoryRefiling refiled =
            CategoryRefiling::begin(context->host, context->desc, handle, archived,
                                    kExpenseFolderCount - 1, moveFolderCurrency);
        // Refiling has to finish before SyncCategories runs, which is then given
        // refiled.archived() in place of the listing read above.
        refiled.finish();
        if (!SessionGoesOn())
            return 0;
        SyncCategories(kTable, kFolderNameColumn, handle, refiled.archived(), mode);
        return 0;
    }
    SyncCategories(kTable, kFolderNameColumn, handle, archived, mode);
    return 0;
}

} // namespace

// Without a context no folder is refiled, so the folders keep the numbers the handheld lists them
// under.
int SyncExpenseCategories(quint32 handle, int mode) {
    return syncFolders(handle, mode, nullptr);
}

namespace {

struct CurrencyRow {
    quint8 curNum = kNoExpenseCurrency;
    QDateTime modifyDate;
};

// The first ExpenseCurrency row of each folder 0 to 49 whose currency is in
// range, and the folders whose row the desktop changed after `since` with a
// currency other than none.
std::map<int, CurrencyRow> readCurrencyRows(const QDateTime& since,
                                            std::map<int, quint8>& changedOnPc) {
    std::map<int, CurrencyRow> rows;
    if (!isOpen(current()))
        return rows;
    try {
        Recordset set = current()->openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral(
                "select CatNum, CurNum, ModifyDate from ExpenseCurrency order by rowid"));
        for (; !set.isEof(); set.moveNext()) {
            if (set.value(0).isNull() || set.value(1).isNull())
                continue;
            const qint64 folder = set.value(0).toLongLong();
            const qint64 currency = set.value(1).toLongLong();
            if (folder < 0 || folder >= kExpenseFolderCount || currency < 0 ||
                currency > kNoExpenseCurrency)
                continue;
            const QDateTime modified = set.value(2).toDateTime();
            const int j = static_cast<int>(folder);
            // try_emplace keeps the first row when a folder has several; the query's order by
            // rowid decides which one that is.
            rows.try_emplace(j, CurrencyRow{static_cast<quint8>(currency), modified});
            // The comparison is strict because rewriteCurrencyRows dates the handheld's currencies
            // exactly `since`, and such a row must not pass for a desktop change.
            if (currency != kNoExpenseCurrency && modified.isValid() && modified > since)
                changedOnPc[j] = static_cast<quint8>(currency);
        }
    } catch (const DbError& e) {
        ReportFailedStep(QStringLiteral("Expense folder currencies not read"), e);
        // Both maps are emptied so that a half-read table has no effect; the handheld's currencies
        // then stand for all folders.
        rows.clear();
        changedOnPc.clear();
    }
    return rows;
}

// ExpenseCurrency := one row per folder. A row keeps its date when its
// currency stays; a currency that came from the handheld is dated `since`, so
// that it never counts as a desktop change in a later session.
void rewriteCurrencyRows(const ExpenseCurrencies& currencies,
                         const std::map<int, CurrencyRow>& before, const QDateTime& since) {
    if (!isOpen(current()))
        return;
    try {
        // The delete and the 50 inserts share one transaction, so a failure partway does not leave
        // the table with some folders missing.
        platform::db::Transaction transaction(*current());
        current()->execute(QStringLiteral("delete from ExpenseCurrency"));
        for (int j = 0; j < kExpenseFolderCount; ++j) {
            const quint8 currency = currencies[static_cast<std::size_t>(j)];
            const auto old = before.find(j);
            // If folder 3 had currency 7 and still has it, its row keeps the old date; if it went
            // from 7 to 12 on the handheld, or had no valid date, it gets `since`.
            const QDateTime date = old != before.end() && old->second.curNum == currency &&
                                           old->second.modifyDate.isValid()
                                       ? old->second.modifyDate
                                       : since;
            current()->execute(
                QStringLiteral("insert into ExpenseCurrency (RecordID, ModifyDate, Category, "
                               "Secret, Lock, CatNum, CurNum) values (0, ?, ?, 0, 0, ?, ?)"),
                {date, j, j, static_cast<int>(currency)});
        }
        transaction.commit();
    } catch (const DbError& e) {
        ReportFailedStep(QStringLiteral("Expense folder currencies not written"), e);
    }
}

} // namespace

int SyncExpenseCurrencies(quint32 handle) {
    PdaRecordHeader header;
    QByteArray body;
    const bool read =
        PdaCmdReadRecord(handle, kExpenseCurrencyRecordId, &header, &body) == kPdaCmdDone;
    if (!SessionGoesOn())
        return 0;
    ExpenseCurrencies currencies;
    // A handheld without a currency record starts with none for every folder, to which only the
    // desktop's changes are added.
    currencies.fill(kNoExpenseCurrency);
    if (read)
        currencies = ExpenseCurrenciesFromBody(body);
    else
        header = PdaRecordHeader{};

    PdaDateTime lastSync;
    GetLastSyncDate(kTable, lastSync);
    const QDateTime since = PdaDateTimeToDateTime(UnpackPdaDateTime(PackPdaDateTime(lastSync)));
    std::map<int, quint8> changedOnPc;
    // Read before anything is written, since rewriteCurrencyRows deletes these rows and needs
    // their old dates.
    const std::map<int, CurrencyRow> before = readCurrencyRows(since, changedOnPc);
    // The desktop's change wins over the handheld's value: with folder 3 at 7 on the handheld and
    // newly set to 12 on the desktop, both sides end up with 12.
    for (const auto& [folder, currency] : changedOnPc)
        currencies[static_cast<std::size_t>(folder)] = currency;

    const std::optional<int> written = writeCurrencyRecord(handle, header, currencies, true);
    if (!written)
        return 0;
    if (*written != kPdaWriteDone) {
        ReportFailedStep(QStringLiteral("Expense folder currencies not written to the handheld"),
                         QStringLiteral("ExpenseDatabase"),
                         QStringLiteral("the handheld did not take the record"));
        return 1;
    }
    // Runs only once the handheld has taken the record, so a refusal does not replace the
    // desktop's rows with currencies the handheld lacks.
    rewriteCurrencyRows(currencies, before, since);
    return 0;
}

void UpdateExpenseCurrencies() {
    if (!isOpen(current()))
        return;
    try {
        Recordset rows = current()->openRecordset(
            RecordsetType::Snapshot, QStringLiteral("select CatNum, CurNum from ExpenseCurrency"));
        // The pairs are collected first, so reading has finished before the updates begin.
        std::vector<std::pair<QVariant, QVariant>> folders;
        for (; !rows.isEof(); rows.moveNext())
            folders.emplace_back(rows.value(0), rows.value(1));
        platform::db::Transaction transaction(*current());
        // Rows are matched on Category, so a folder row is reached only if SetExpenseFolderNumbers
        // has given it its number.
        for (const auto& [folder, currency] : folders)
            current()->execute(
                QStringLiteral("update Expense set Currencies = ? where Category = ?"),
                {currency, folder});
        transaction.commit();
    } catch (const DbError& e) {
        ReportFailedStep(QStringLiteral("Expense currencies not updated"), e);
    }
}

quint32 ReadExpenseHeldId(quint32 handle) {
    PdaRecordHeader header;
    QByteArray body;
    if (PdaCmdReadRecord(handle, kExpenseHeldRecordId, &header, &body) != kPdaCmdDone)
        return 0;
    // The held id is field 8, four bytes with the low byte first. The 0 returned otherwise is
    // neither a held id nor kExpenseNothingHeld, so a failed read does not release a row as if
    // nothing were held.
    const QByteArray id = field(body, 8);
    if (id.size() != 4)
        return 0;
    return qFromLittleEndian<quint32>(id.constData());
}

bool ExpenseRowIsHeld(quint32 heldId) {
    // The range check must come first: adding the base to kExpenseNothingHeld would wrap from
    // 0x80001200 to 0x1200, the id of an ordinary expense.
    return isHeldId(heldId) && RecordExists(current(), kTable, heldRowId(heldId));
}

void ReleaseExpenseHeldRow(quint32 heldId, const std::vector<PdaRecordHeader>& listing) {
    if (heldId == kExpenseNothingHeld)
        heldId = kNothingHeldName;
    else if (!isHeldId(heldId))
        return;
    if (RecordExists(current(), kTable, heldRowId(heldId)))
        return; // still held
    // Only rows a hold made: folder rows lie below them.
    const QVariant row = firstValue(
        QStringLiteral("select RecordID from Expense where RecordID < 0 and RecordID >= ? "
                       "order by rowid"),
        {signedId(heldRowId(kFirstHeldId))}, QVariant());
    if (!row.isValid())
        return;
    // Undoes heldRowId: the negative column value becomes 0x800004D2 again, and taking off the
    // base gives record 1234.
    const auto rowId = static_cast<quint32>(row.toLongLong());
    const quint32 recordId = rowId - kCategoryRecordBase;
    const bool listed = std::any_of(listing.cbegin(), listing.cend(),
                                    [&](const auto& entry) { return entry.recordId == recordId; });
    const QString what = QStringLiteral("Held expense %1 not released").arg(recordId);
    // A listed record gets its own id back and loses the "Undel" name. The empty name does not
    // expose it to DeleteEmptyExpenseFolders, because its RecordID is no longer negative.
    if (listed)
        tryOnCurrent(what,
                     QStringLiteral("update Expense set RecordID = ?, CategoryName = '' where "
                                    "RecordID = ?"),
                     {signedId(recordId), signedId(rowId)});
    else
        tryOnCurrent(what, QStringLiteral("delete from Expense where RecordID = ?"),
                     {signedId(rowId)});
}

void HoldExpenseRow(quint32 heldId) {
    // Without a row to set aside, an earlier held copy is all the desktop has.
    if (!isHeldId(heldId) || !RecordExists(current(), kTable, heldId))
        return;
    try {
        platform::db::Transaction transaction(*current());
        // An older copy under the same held id goes first, so that two rows do not end up with one
        // RecordID. The transaction keeps that copy if the update then fails.
        current()->execute(QStringLiteral("delete from Expense where RecordID = ?"),
                           {signedId(heldRowId(heldId))});
        current()->execute(
            QStringLiteral("update Expense set RecordID = ?, CategoryName = ? where RecordID = ?"),
            {signedId(heldRowId(heldId)), kHeldName, signedId(heldId)});
        transaction.commit();
    } catch (const DbError& e) {
        ReportFailedStep(QStringLiteral("Held expense %1 not set aside").arg(heldId), e);
    }
}

// The test for a negative RecordID matters: a released expense also has an empty name and must
// survive this.
void DeleteEmptyExpenseFolders() {
    tryOnCurrent(QStringLiteral("Empty expense folders not deleted"),
                 QStringLiteral("delete from Expense where RecordID < 0 and CategoryName = ''"),
                 {});
}

// For folder 3 this computes -2147483645 - (-2147483648) = 3. The upper bound leaves out set-aside
// rows, which keep the Category of their expense.
void SetExpenseFolderNumbers() {
    tryOnCurrent(
        QStringLiteral("Expense folder numbers not set"),
        QStringLiteral("update Expense set Category = RecordID - ? where RecordID "
                       "between ? and ?"),
        {signedId(kCategoryRecordBase), signedId(kCategoryRecordBase), signedId(kLastFolderRowId)});
}

int SyncExpensePdaToPc(SessionHost& host) {
    return SyncConduitPdaToPc(host, kExpense);
}

int SyncExpensePcToPda(SessionHost& host) {
    return SyncConduitPcToPda(host, kExpense);
}

int SyncExpenseTwoWay(SessionHost& host) {
    return SyncConduitTwoWay(host, kExpense);
}
