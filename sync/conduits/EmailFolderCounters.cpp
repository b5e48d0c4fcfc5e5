/*
 * Brings the numbering of the desktop's mail folders into step with the counters the handheld
 * keeps in one record. SyncEmailFolderCounters reads that record and the desktop's own counters,
 * and where the handheld has moved past the last agreed number it shifts the newer desktop
 * messages up by the difference. Each folder's shift and its new counters are committed together,
 * and after the last folder the record is sent back by WriteEmailFolderCounters. The application
 * database and Current.mdb must be open; the archive is optional.
 */
#include "EmailFolderCounters.h"

#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/Transaction.h"
#include "sync/host/SessionState.h"
#include "sync/link/PdaDate.h"
#include "sync/link/PdaRecordCommands.h"
#include "sync/profiles/CategorySync.h"
#include "sync/records/ConduitHelpers.h"
#include "sync/records/FailedSteps.h"
#include "sync/records/MailStore.h"
#include "sync/records/RecordRows.h"

#include <QDateTime>
#include <QFileInfo>
#include <QtEndian>
#include <limits>
#include <vector>

using platform::db::Database;
using platform::db::DbError;
using platform::db::Recordset;
using platform::db::RecordsetType;

namespace {

// The handheld database that holds the counter record.
const QString kHandheldMailDatabase = QStringLiteral("Email Message Database");

// Size in bytes of one counter. The parser refuses a field of any other length, and the writer
// declares this size for each field.
constexpr int kCounterFieldSize = 4;

// The names Current.mdb's connection gives the databases it attaches.
const QString kAppDbAlias = QStringLiteral("kavri_counters_appdb");
const QString kArchiveAlias = QStringLiteral("kavri_counters_archive");

// Current.mdb's connection with other databases attached for as long as this
// lives, so that one transaction can span them all.
class AttachedDatabases {
public:
    explicit AttachedDatabases(Database& current) : m_current(current) {}
    // Detaching goes through tryExecute, which reports failure as a result, because a destructor
    // must not throw. SQLite does not detach in the middle of a transaction, so the transaction in
    // shiftFolder has to be over by the time this runs.
    ~AttachedDatabases() {
        for (auto alias = m_aliases.rbegin(); alias != m_aliases.rend(); ++alias)
            m_current.tryExecute(QStringLiteral("detach database %1").arg(*alias));
    }
    // A copy would detach the same aliases a second time.
    AttachedDatabases(const AttachedDatabases&) = delete;
    AttachedDatabases& operator=(const AttachedDatabases&) = delete;

    // The file is attached by its path, which makes a second connection to it beside the one
    // `other` holds. A write transaction left open there would block the updates made through this
    // one. False for a closed database comes without a report, while a failed attach is reported.
    bool attach(const Database* other, const QString& alias) {
        if (!isOpen(other))
            return false;
        const platform::db::ExecResult result = m_current.tryExecute(
            QStringLiteral("attach database ? as %1").arg(alias), {other->path()});
        if (!result.ok()) {
            ReportFailedStep(QStringLiteral("Mail folder counters: database not attached"),
                             QFileInfo(other->path()).fileName(),
                             platform::db::plainReason(*result.error));
            return false;
        }
        // Remembered only after success, so the destructor detaches just what was attached.
        m_aliases.push_back(alias);
        return true;
    }

private:
    // Borrowed: the connection must outlive this object, whose destructor still uses it.
    Database& m_current;
    std::vector<QString> m_aliases;
};

// Kept in 64 bits although the handheld's counters have 32, so that the sums made from them can be
// checked before they are narrowed.
struct DesktopCounters {
    qint64 lastSync = 0;
    qint64 newPc = 0;
};

// The last agreed and last given number of each folder that has them, in the
// order of kMailFolderCounterColumns; nullopt without the row.
std::optional<std::vector<DesktopCounters>> readDesktopCounters() {
    Database* appDb = g_pAppDb.get();
    if (!isOpen(appDb))
        return std::nullopt;
    QStringList columns;
    // Two columns per folder, lastSync before newPc; the reading loop below relies on that order.
    for (const MailFolderCounterColumns& folder : kMailFolderCounterColumns)
        columns << QLatin1String(folder.lastSync) << QLatin1String(folder.newPc);
    try {
        const Recordset row = appDb->openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral("select %1 from ApplicationDB where DatabaseName = ?")
                .arg(columns.join(u',')),
            {kEmailMessageDatabaseName});
        // Without the row there is nothing to compare with, and shiftFolder would have no row to
        // update, so the caller stops.
        if (row.isEof())
            return std::nullopt;
        std::vector<DesktopCounters> counters;
        // Folder j has its pair at columns 2j and 2j + 1: the second folder, j = 1, reads columns
        // 2 and 3. A Null counter reads as 0.
        for (int j = 0; j < static_cast<int>(std::size(kMailFolderCounterColumns)); ++j)
            counters.push_back({row.value(2 * j).toLongLong(), row.value(2 * j + 1).toLongLong()});
        return counters;
    } catch (const DbError& e) {
        ReportFailedStep(QStringLiteral("Mail folder counters not read"), e);
        return std::nullopt;
    }
}

// Moves the folder's desktop messages numbered above `lastSync` up by `k`
// and stores `counter` as both of its ApplicationDB counters, all or nothing.
// Archive.mdb, when attached, shifts in the same transaction; a failure there
// alone is let pass, as it only ever concerned archived copies.
bool shiftFolder(Database& current, const MailFolderCounterColumns& folder, qint64 lastSync,
                 qint64 k, qint32 counter, bool withArchive) {
    // The database and table names are put into the text because SQL takes no bound parameter for
    // them; the numbers are bound. The where clause sees the old TimeIndex, so a row moves once
    // even if its new number is still above lastSync.
    const QString shift =
        QStringLiteral("update %1.%2 set TimeIndex = TimeIndex + ? where TimeIndex > ? and "
                       "Category = ?");
    const QVariantList shiftParams{k, lastSync, static_cast<int>(folder.folder)};
    try {
        platform::db::Transaction transaction(current);
        current.execute(shift.arg(QStringLiteral("main"), kEmailMessageTable), shiftParams);
        if (withArchive) {
            // The savepoint sets the archive's update apart from the rest and is released only on
            // success. tryExecute matters here: an exception would reach the catch below and give
            // up the main table's shift as well.
            platform::db::Savepoint archive(current);
            const platform::db::ExecResult result =
                current.tryExecute(shift.arg(kArchiveAlias, kEmailMessageTable), shiftParams);
            if (result.ok())
                archive.release();
            else
                ReportFailedStep(QStringLiteral("Archived mail not renumbered"), *result.error);
        }
        // Both counters get the same value, so the next comparison starts from the number just
        // agreed.
        const qint64 rows = current.execute(
            QStringLiteral("update %1.ApplicationDB set %2 = ?, %3 = ? where DatabaseName = ?")
                .arg(kAppDbAlias, QLatin1String(folder.newPc), QLatin1String(folder.lastSync)),
            {counter, counter, kEmailMessageDatabaseName});
        // Leaves before the commit. Messages shifted without their counters being saved would be
        // shifted again by the next run.
        if (rows < 1)
            return false;
        transaction.commit();
        return true;
    } catch (const DbError& e) {
        ReportFailedStep(
            QStringLiteral("Mail folder %1 not renumbered").arg(static_cast<int>(folder.folder)),
            e);
        return false;
    }
}

} // namespace

// Takes all the counters or none: one field that is missing or not four bytes long gives nullopt,
// so no folder is renumbered from a damaged record. Fields beyond the expected ones are not looked
// at.
std::optional<MailFolderCounters> MailFolderCountersFromBody(QByteArrayView body) {
    MailFolderCounters counters{};
    for (int j = 0; j < kMailFolderCounterFields; ++j) {
        const RecordField field = ReadRecordField(body, j);
        if (field.status != FieldStatus::Found || field.bytes.size() != kCounterFieldSize)
            return std::nullopt;
        // The size test above keeps this four-byte read within the field. The bytes 00 00 01 02
        // give 258.
        counters[static_cast<std::size_t>(j)] = qFromBigEndian<qint32>(field.bytes.constData());
    }
    return counters;
}

// The reverse of MailFolderCountersFromBody: the array's order becomes the order of the fields.
QByteArray MailFolderCounterBody(const MailFolderCounters& counters) {
    QByteArray body;
    for (const qint32 counter : counters) {
        char bytes[kCounterFieldSize];
        qToBigEndian<qint32>(counter, bytes);
        AppendRecordField(body, QByteArrayView(bytes, kCounterFieldSize));
    }
    return body;
}

int SyncEmailFolderCounters(quint32 handle) {
    PdaRecordHeader header;
    QByteArray body;
    // The session is asked again after the read, so one that was stopped meanwhile changes nothing
    // on the desktop.
    if (PdaCmdReadRecord(handle, kMailFolderCounterRecordId, &header, &body) != kPdaCmdDone ||
        !SessionGoesOn())
        return 1;
    std::optional<MailFolderCounters> counters = MailFolderCountersFromBody(body);
    if (!counters) {
        ReportFailedStep(QStringLiteral("Mail folder counters not read"), kHandheldMailDatabase,
                         QStringLiteral("the handheld's record is damaged"));
        return 1;
    }
    const std::optional<std::vector<DesktopCounters>> desktop = readDesktopCounters();
    Database* current = g_pCurrentDb.get();
    if (!desktop || !isOpen(current))
        return 1;

    // Lives until the function returns, which is after the handheld's record has been written.
    AttachedDatabases attached(*current);
    // This one is required, as the counters must be saved in the same transaction as the shift.
    // The archive below is not: without it the folders are renumbered all the same.
    if (!attached.attach(g_pAppDb.get(), kAppDbAlias))
        return 1;
    const bool withArchive = attached.attach(g_pArchiveDb.get(), kArchiveAlias);
    for (std::size_t j = 0; j < std::size(kMailFolderCounterColumns); ++j) {
        const MailFolderCounterColumns& folder = kMailFolderCounterColumns[j];
        // Two orders meet here. The desktop's counters follow the column table, by j, while the
        // record's follow the folder number, which starts at 1: folder 3 is at index 2. Being a
        // reference, it lets the new number go straight into the record sent back.
        qint32& counter = (*counters)[static_cast<std::size_t>(folder.folder) - 1];
        // With lastSync 100, newPc 103 and a handheld counter of 105, k is 5. Desktop messages 101
        // to 103 become 106 to 108, clear of the handheld's 101 to 105, and 108 is stored as the
        // new counter on both sides.
        const qint64 k = qint64{counter} - (*desktop)[j].lastSync;
        // The handheld has given out no numbers past the agreed one, so the folder's messages stay
        // put and its counter goes back as it was read.
        if (k < 1)
            continue;
        const qint64 shifted = (*desktop)[j].newPc + k;
        // Checked before anything is shifted, since the record holds 32 bits: 2147483640 + 10
        // would not fit.
        if (shifted > std::numeric_limits<qint32>::max() ||
            shifted < std::numeric_limits<qint32>::min())
            return 1;
        // Each folder commits on its own, so a failure here leaves the folders before it
        // renumbered.
        if (!shiftFolder(*current, folder, (*desktop)[j].lastSync, k, static_cast<qint32>(shifted),
                         withArchive))
            return 1;
        // Set only after the commit, so the record carries no number the desktop has not saved.
        counter = static_cast<qint32>(shifted);
    }
    // The header and body as read go along so that the old record can be put back if the new one
    // is refused.
    return WriteEmailFolderCounters(handle, *counters, &header, body);
}

namespace {

// One write of the counter record in the write phase; the handheld deletes
// its copy first. True when it took the record.
bool writeCounterRecord(quint32 handle, const PdaRecordHeader& header, const QByteArray& body) {
    // The result of the delete is not looked at; the write below alone decides whether the attempt
    // counts.
    PdaDeleteRecord(handle, kMailFolderCounterRecordId);
    if (!SessionGoesOn())
        return false;
    return PdaCmdWriteRecord(handle, kMailFolderCounterRecordId,
                             std::vector<quint32>(kMailFolderCounterFields, kCounterFieldSize),
                             header, body) == kPdaWriteDone;
}

} // namespace

// `previousHeader` may be null, and then a refused record has nothing to be replaced with. With a
// header, `previousBody` should hold the same counter fields, because writeCounterRecord declares
// the same sizes for either body.
int WriteEmailFolderCounters(quint32 handle, const std::array<qint32, 4>& counters,
                             const PdaRecordHeader* previousHeader, QByteArrayView previousBody) {
    const QByteArray body = MailFolderCounterBody(counters);
    PdaRecordHeader header;
    header.recordId = kMailFolderCounterRecordId;
    header.bodyLength = static_cast<quint32>(body.size());
    header.fieldCount = kMailFolderCounterFields;
    header.modifyDate = PackPdaDateTime(OleDateToPdaDateTime(QDateTime::currentDateTime()));
    if (!EnterWritePhase())
        return 1;
    // Every later mail routine reads this record: a refused write is tried
    // once more, and failing that the record read before goes back, so the
    // handheld is never left without one.
    bool written = writeCounterRecord(handle, header, body) ||
                   (SessionGoesOn() && writeCounterRecord(handle, header, body));
    if (!written && previousHeader && SessionGoesOn()) {
        // Works on a copy whose id, field count and length are set anew to match what is sent; the
        // rest of the header, such as its date, stays as read.
        PdaRecordHeader previous = *previousHeader;
        previous.recordId = kMailFolderCounterRecordId;
        previous.fieldCount = kMailFolderCounterFields;
        previous.bodyLength = static_cast<quint32>(previousBody.size());
        if (!writeCounterRecord(handle, previous, previousBody.toByteArray()))
            ReportFailedStep(QStringLiteral("Mail folder counters read before not written back"),
                             kHandheldMailDatabase,
                             QStringLiteral("the handheld did not take the record"));
    }
    // Comes before the result is judged, so the link leaves the write phase whether or not the
    // record was taken. Failing to leave it gives 1 even after a good write.
    if (!EnterReadPhase())
        return 1;
    // Putting the old record back does not set `written`, so the caller still gets 1 in that case.
    if (!written) {
        ReportFailedStep(QStringLiteral("Mail folder counters not written to the handheld"),
                         kHandheldMailDatabase,
                         QStringLiteral("the handheld did not take the record"));
        return 1;
    }
    return 0;
}
