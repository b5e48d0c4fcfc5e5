// The writer (handheld record -> desktop row), the packer (desktop row ->
// handheld record) and the row mover of the conduit pattern.

#include "ConduitRun.h"
#include "ValueNotes.h"
#include "platform/db/Database.h"
#include "sync/host/SessionState.h"
#include "sync/link/PdaProtocol.h"
#include "sync/link/PdaRecordCommands.h"
#include "sync/link/PdaText.h"
#include "sync/link/SyncCounter.h"
#include "sync/records/ConduitHelpers.h"
#include "sync/records/FailedSteps.h"
#include "sync/records/RecordRows.h"
#include "sync/records/SqlHelpers.h"

#include <QDebug>
#include <algorithm>

using platform::db::Database;
using platform::db::DbError;
using platform::db::Recordset;
using platform::db::RecordsetType;

namespace {

// The rows a record is packed from: the first row of the id, or for a
// conduit whose records span rows every row of the id in the order added.
std::vector<QVariantMap> recordRows(const ConduitDesc& desc, Database* database, quint32 id,
                                    bool* failed) {
    // `failed` is what tells an unreadable record from an absent one, since both come back as an
    // empty vector. The single-row path hands it on to selectRow, so callers set it to false
    // before the call.
    std::vector<QVariantMap> rows;
    if (!desc.fieldsFromRows) {
        if (std::optional<QVariantMap> row = selectRow(database, desc.table, id, failed))
            rows.push_back(std::move(*row));
        return rows;
    }
    *failed = false;
    // A table name cannot be bound as a parameter, so it goes into the statement as text, and only
    // in the form RecordTableName gives back. No name or a closed database counts as a failure,
    // not as a record without rows.
    const std::optional<QString> name = RecordTableName(desc.table);
    if (!name || !isOpen(database)) {
        *failed = true;
        return rows;
    }
    try {
        for (Recordset set = database->openRecordset(
                 RecordsetType::Snapshot,
                 QStringLiteral("select * from %1 where RecordID = ? order by rowid").arg(*name),
                 {idValue(id)});
             !set.isEof(); set.moveNext())
            rows.push_back(rowValues(set));
    } catch (const DbError& e) {
        ReportFailedStep(QStringLiteral("Record %1 not read from %2").arg(idText(id), *name), e);
        *failed = true;
        // Rows read before the error are dropped, so a record that spans rows is not packed from
        // only some of them.
        rows.clear();
    }
    return rows;
}

// A desktop date the packed form cannot hold goes as its nearest end.
void noteYearOutOfRange(const QString& column, const QVariant& value) {
    const QDate date = value.toDateTime().date();
    // A missing or invalid date has no year to compare, so nothing is noted for it.
    if (value.isNull() || !date.isValid())
        return;
    if (date.year() < kPackedDateFirstYear || date.year() > kPackedDateLastYear)
        NoteImpossibleValue(QStringLiteral("%1 year %2 is outside the handheld's %3 to %4; "
                                           "sent as the nearest")
                                .arg(column)
                                .arg(date.year())
                                .arg(kPackedDateFirstYear)
                                .arg(kPackedDateLastYear));
}

// Builds body and header together. The result is nullopt only when AppendRecordField refuses a
// field; the body filled so far is then thrown away, never sent cut short.
std::optional<PackedRecord> packFields(const ConduitDesc& desc, const QVariantMap& row,
                                       const std::vector<QByteArray>& fields) {
    PackedRecord packed;
    for (const QByteArray& field : fields) {
        if (!AppendRecordField(packed.body, field))
            return std::nullopt;
        // One length per field, in field order and without padding. writePacked passes this list
        // to the write command beside the joined body.
        packed.fieldLengths.push_back(static_cast<quint32>(field.size()));
    }
    PdaRecordHeader& header = packed.header;
    header.recordId = rowId(row);
    header.modifyDate = PackPdaDateTime(rowDate(row));
    noteYearOutOfRange(QStringLiteral("ModifyDate"), row.value(QStringLiteral("ModifyDate")));
    // The count is the conduit's declared number, not fields.size(), so a conduit's packing
    // function has to return exactly as many fields as it declares.
    header.fieldCount = desc.fieldCount;
    // Only the low byte fits the header: a Category of 258 goes out as 2, and a missing or null
    // one as 0.
    header.category =
        static_cast<quint8>(row.value(QStringLiteral("Category")).toLongLong() & 0xFF);
    if (desc.packFlags && row.value(QStringLiteral("Secret")).toBool())
        header.flags |= kPdaFlagSecret;
    if (desc.packFlags && row.value(QStringLiteral("Lock")).toBool())
        header.flags |= kPdaFlagLocked;
    // Comes after the loop and the flag lines: it needs the finished body size, and it may add the
    // large-body flag to the secret and lock bits already set.
    header.bodyLength =
        AnnouncedBodyLength(packed.body.size(), desc.largeBodyThreshold, header.flags);
    return packed;
}

} // namespace

namespace conduit_detail {

// What a row mover puts into the target: the whole row, or for a category
// row its header columns and name.
QVariantMap movedValues(const ConduitDesc& desc, quint32 id, const QVariantMap& row) {
    if (!isCategoryId(id))
        return row;
    // Built from an empty map, so other columns of a category row stay behind. A listed column the
    // source row lacks is still inserted, with an empty QVariant as its value.
    QVariantMap values;
    for (const char* column : {"RecordID", "ModifyDate", "Category", "Secret", "Lock"})
        values.insert(QString::fromLatin1(column), row.value(QString::fromLatin1(column)));
    if (!desc.categoryNameColumn.isEmpty())
        values.insert(desc.categoryNameColumn, row.value(desc.categoryNameColumn));
    return values;
}

// What the last declining packer said about why.
QString& declineDetail() {
    // One string for the whole program, shared by all conduits. prepareSend empties it and
    // SetDeclineDetail fills it, so it speaks only for the latest prepared record and has to be
    // read before the next one is prepared.
    static QString detail;
    return detail;
}

// Does all the desktop work of a send without any command to the handheld; writePacked does the
// rest. Nothing with `declined` set means the conduit refused the row, Nothing without it means
// there is no row. An unreadable or too large record returns with the result a fresh Prepared has.
Prepared prepareSend(const ConduitDesc& desc, Database* database, quint32 id) {
    Prepared prepared;
    // Emptied before anything can return, so the reason given for an earlier record is not taken
    // for this one's.
    declineDetail().clear();
    bool failed = false;
    const std::vector<QVariantMap> rows = recordRows(desc, database, id, &failed);
    if (failed)
        return prepared;
    if (rows.empty()) {
        prepared.result = SendResult::Nothing;
        return prepared;
    }
    // Has to exist before the fields are made: it gathers what the conversions and packFields note
    // about odd values, for one log entry under this record's id.
    const ValueNotes notes;
    // A conduit with fieldsFromRows gets every row of the id; the others get the first row alone
    // and must supply fieldsFromRow.
    const std::optional<std::vector<QByteArray>> fields =
        desc.fieldsFromRows ? desc.fieldsFromRows(rows) : desc.fieldsFromRow(rows.front());
    if (!fields) {
        prepared.result = SendResult::Nothing;
        prepared.declined = true;
        return prepared;
    }
    // Date, category and flags come from the first row, even where the fields were drawn from
    // several.
    std::optional<PackedRecord> packed = packFields(desc, rows.front(), *fields);
    // Logged before the size check, so the notes are not lost when the record turns out too large.
    notes.log(desc.table, id);
    if (!packed) {
        qWarning().noquote() << "Record" << idText(id) << "of" << desc.table
                             << "is too large for the handheld";
        return prepared;
    }
    prepared.result = SendResult::Sent;
    prepared.packed = std::move(*packed);
    return prepared;
}

// Counts the row as the packer would have, for a row with nothing to send.
void countNothingSent(const ConduitDesc& desc, Database* database, quint32 id) {
    // A row deleted meanwhile counts; a declined one only where the conduit says.
    if (desc.countDeclinedSends || !RecordExists(database, desc.table, id))
        ++g_nSentToPdaCount;
}

SendResult writePacked(const ConduitDesc& desc, quint32 handle, quint32 id,
                       const PackedRecord& packed) {
    const int rc =
        desc.largeWrites
            ? PdaCmdWriteLargeRecord(handle, id, packed.fieldLengths, packed.header, packed.body)
            : PdaCmdWriteRecord(handle, id, packed.fieldLengths, packed.header, packed.body);
    // Any code but kPdaWriteDone is a failure, and the sent counter below stays as it was.
    if (rc != kPdaWriteDone)
        return SendResult::Failed;
    ++g_nSentToPdaCount;
    return SendResult::Sent;
}

int readRecord(const ConduitDesc& desc, quint32 handle, quint32 id, PdaRecordHeader& header,
               QByteArray& body) {
    // The caller may reuse its buffer, so bytes of an earlier record are removed before the
    // command runs.
    body.clear();
    const int rc = desc.largeReads ? PdaCmdReadLargeRecord(handle, id, &header, &body)
                                   : PdaCmdReadRecord(handle, id, &header, &body);
    // A large read that reports success but brings no bytes is turned into a refusal, so callers
    // do not store an empty record. A plain read with an empty body passes unchanged.
    if (rc == kPdaCmdDone && desc.largeReads && body.isEmpty())
        return kPdaCmdRefused;
    return rc;
}

std::optional<PackedRecord> packStoredRecord(const ConduitDesc& desc, Database* database,
                                             quint32 id) {
    // A table the database lacks (an older file) holds nothing.
    const std::optional<std::vector<HeldRow>> held = selectHeldRows(
        database, desc.table, QStringLiteral("where RecordID = ?"), {idValue(id)}, false, true);
    // Leaving here keeps recordRows from running on a missing table, where its query for several
    // rows would be reported as a failed step.
    if (!held || held->empty())
        return std::nullopt;
    bool failed = false;
    const std::vector<QVariantMap> rows = recordRows(desc, database, id, &failed);
    if (failed || rows.empty())
        return std::nullopt;
    // What packing notes of the row is no news here: nothing is sent.
    const ValueNotes unsaid;
    const std::optional<std::vector<QByteArray>> fields =
        desc.fieldsFromRows ? desc.fieldsFromRows(rows) : desc.fieldsFromRow(rows.front());
    if (!fields)
        return std::nullopt;
    return packFields(desc, rows.front(), *fields);
}

namespace {

// What the PC holds of a record, field by field, as the packer would send
// it: a field not known (nullopt) is left aside.
struct StoredFields {
    quint8 flags = 0; // the secret and lock flags the packer would send
    // The position is the field's number in the record. sameFields relies on that, so an unknown
    // field keeps its place as nullopt instead of being left out.
    std::vector<std::optional<QByteArray>> fields;
};

// Two ways to the same form. Without identityFields the row is packed as for a send and split
// again, so every field is known; with it the conduit names the fields itself and may leave some
// unknown.
std::optional<StoredFields> storedFields(const ConduitDesc& desc, Database* database, quint32 id) {
    if (!desc.identityFields) {
        const std::optional<PackedRecord> packed = packStoredRecord(desc, database, id);
        if (!packed)
            return std::nullopt;
        // Split by the same reader sameFields uses on the handheld's body, so both sides are cut
        // into fields alike.
        const std::optional<std::vector<QByteArray>> fields = ReadRecordFields(packed->body);
        if (!fields)
            return std::nullopt;
        return StoredFields{packed->header.flags,
                            std::vector<std::optional<QByteArray>>(fields->begin(), fields->end())};
    }
    bool failed = false;
    const std::optional<QVariantMap> row = selectRow(database, desc.table, id, &failed);
    // `failed` is not consulted here: a missing row and an unreadable one both give nullopt, which
    // matchRecord reports as Other.
    if (!row)
        return std::nullopt;
    const ValueNotes unsaid;
    std::optional<std::vector<std::optional<QByteArray>>> fields = desc.identityFields(*row);
    if (!fields)
        return std::nullopt;
    // This path does not go through packFields, so the two flags are set here by the same rule. A
    // change to one has to be made in the other, or equal records would stop matching.
    StoredFields stored;
    if (desc.packFlags && row->value(QStringLiteral("Secret")).toBool())
        stored.flags |= kPdaFlagSecret;
    if (desc.packFlags && row->value(QStringLiteral("Lock")).toBool())
        stored.flags |= kPdaFlagLocked;
    stored.fields = std::move(*fields);
    return stored;
}

// Field by field (the handheld keeps a body padded to whole 4 bytes): every
// field the PC knows the same, and a number the PC gives anew at a reset the
// same where the conduit can tell, else left aside.
bool sameFields(const ConduitDesc& desc, const std::vector<std::optional<QByteArray>>& ours,
                QByteArrayView theirs) {
    const std::optional<std::vector<QByteArray>> handheld = ReadRecordFields(theirs);
    // A differing number of fields is a mismatch even if the shared ones agree, and the check
    // keeps the index below within both lists.
    if (!handheld || handheld->size() != ours.size())
        return false;
    // With ours as A, unknown, C, the handheld's A, X, C is the same record, while A, X, D differs
    // at index 2.
    for (std::size_t index = 0; index < ours.size(); ++index) {
        const std::optional<QByteArray>& pc = ours[index];
        const auto renumbered =
            std::find_if(desc.renumberedFields.cbegin(), desc.renumberedFields.cend(),
                         [index](const ConduitDesc::RenumberedField& f) {
                             return f.field == static_cast<int>(index);
                         });
        // A renumbered field never reaches the plain byte comparison. It can cause a mismatch only
        // if the conduit gave a `same` function and the PC's value is known; otherwise it is
        // skipped.
        if (renumbered != desc.renumberedFields.cend()) {
            if (renumbered->same && pc && !renumbered->same((*handheld)[index], *pc))
                return false;
            continue;
        }
        if (pc && *pc != (*handheld)[index])
            return false;
    }
    return true;
}

// The body the packer would send of the row the writer makes of a handheld
// record (ConduitDesc::asStored); nullopt where that cannot be told.
std::optional<QByteArray> asStoredBody(const ConduitDesc& desc, quint32 id,
                                       const PdaRecordHeader& header, QByteArrayView body) {
    // What the conversions say of the record is no news here.
    const ValueNotes unsaid;
    // Stays empty when the conduit has neither asStored nor the pair of column and field
    // functions. The caller then has no second version to compare.
    std::optional<std::vector<QByteArray>> fields;
    if (desc.asStored) {
        fields = desc.asStored(id, header, body);
    } else if (desc.columnsFromBody && desc.fieldsFromRow) {
        // Imitates StoreConduitColumns without touching a database: header columns first, then the
        // body's columns over them, so a name found in both takes the body's value. The order has
        // to stay the same in both places.
        QVariantMap row = headerColumns(id, header);
        const QVariantMap columns = desc.columnsFromBody(body);
        for (auto it = columns.cbegin(); it != columns.cend(); ++it)
            row.insert(it.key(), it.value());
        fields = desc.fieldsFromRow(row);
    }
    if (!fields)
        return std::nullopt;
    QByteArray stored;
    for (const QByteArray& field : *fields) {
        if (!AppendRecordField(stored, field))
            return std::nullopt;
    }
    return stored;
}

} // namespace

// Compares from cheap to costly: is there a row, do the flags agree, do the fields agree. Whatever
// cannot be read or packed ends as Other, so Same is returned only after an actual comparison.
RecordMatch matchRecord(const ConduitDesc& desc, Database* database, quint32 id,
                        const PdaRecordHeader& header, QByteArrayView body) {
    const std::optional<std::vector<HeldRow>> held = selectHeldRows(
        database, desc.table, QStringLiteral("where RecordID = ?"), {idValue(id)}, false, true);
    // NoRow needs a query that worked and found nothing. A failed query goes on to storedFields
    // instead of passing for an absent record.
    if (held && held->empty())
        return RecordMatch::NoRow;
    const std::optional<StoredFields> stored = storedFields(desc, database, id);
    if (!stored)
        return RecordMatch::Other;
    constexpr quint8 kFlagsSent = kPdaFlagSecret | kPdaFlagLocked;
    // The mask leaves out bits such as the large-body flag, which concern the transfer and not the
    // content. Without packFlags the packer never sets secret or lock, so comparing them would
    // tell nothing.
    if (desc.packFlags && (stored->flags & kFlagsSent) != (header.flags & kFlagsSent))
        return RecordMatch::Other;
    // The raw bytes are tried first. They can differ for one and the same record when the writer
    // changes a value on the way in, so a mismatch is tried once more with the body as it would
    // look after storing and packing.
    bool same = sameFields(desc, stored->fields, body);
    if (!same) {
        // The handheld's own bytes, or what the PC makes of them.
        const std::optional<QByteArray> asStored = asStoredBody(desc, id, header, body);
        same = asStored && sameFields(desc, stored->fields, *asStored);
    }
    // What the PC keeps of its own beside a record (a sketch's note) the
    // handheld never holds: it tells no entry from another.
    return same ? RecordMatch::Same : RecordMatch::Other;
}

namespace {

// Whether a column of the PC's own holds something.
bool holdsValue(const QVariant& value) {
    if (value.isNull())
        return false;
    // Numbers need their own test because 0 as text is "0", which is not empty. So 0, 0.0, false
    // and an empty string hold nothing, while the text "0" does.
    const bool number = value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int ||
                        value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Bool;
    return number ? value.toDouble() != 0.0 : !value.toString().isEmpty();
}

} // namespace

// An empty map means the PC keeps nothing of its own for this record; nullopt means it could not
// be read. Callers must keep the two apart, or a read error would look like leave to drop the
// values.
std::optional<QVariantMap> desktopOnlyValues(const ConduitDesc& desc, Database* database,
                                             quint32 id) {
    QVariantMap values;
    if (desc.desktopOnlyColumns.isEmpty())
        return values;
    bool failed = false;
    const std::vector<QVariantMap> rows = recordRows(desc, database, id, &failed);
    if (failed)
        return std::nullopt;
    for (const QVariantMap& row : rows) {
        for (const QString& column : desc.desktopOnlyColumns) {
            // For a record of several rows the first row that holds something wins: with an empty
            // value, "a" and "b" in row order, the result is "a".
            if (holdsValue(row.value(column)) && !values.contains(column))
                values.insert(column, row.value(column));
        }
    }
    return values;
}

// Copies the values and leaves `from` unchanged. The row in `to` has to exist already, since the
// statement is an update and adds no row.
DesktopOnlyCarry carryDesktopOnly(const ConduitDesc& desc, Database* from, Database* to, quint32 id,
                                  bool overwrite) {
    const std::optional<QVariantMap> theirs = desktopOnlyValues(desc, from, id);
    if (!theirs)
        return DesktopOnlyCarry::Unreadable;
    if (theirs->isEmpty())
        return DesktopOnlyCarry::Nothing;
    const std::optional<QVariantMap> ours = desktopOnlyValues(desc, to, id);
    if (!ours)
        return DesktopOnlyCarry::Unreadable;
    // Equal values need no write. This comes before the overwrite test, so identical entries are
    // not reported as Differs.
    if (*ours == *theirs)
        return DesktopOnlyCarry::Nothing;
    // Any value of its own in the target is enough to stop here, even in a column where the source
    // holds nothing.
    if (!ours->isEmpty() && !overwrite)
        return DesktopOnlyCarry::Differs;
    // Every desktop-only column is set, also those the source holds nothing in. If the source has
    // only P and the target only Q, an overwrite leaves the source's P and an empty Q, never a mix
    // of both entries.
    QStringList sets;
    QVariantList params;
    for (const QString& column : desc.desktopOnlyColumns) {
        sets << column + QStringLiteral(" = ?");
        params << theirs->value(column);
    }
    // The id is bound last because its placeholder stands in the where clause, after those of the
    // set list.
    params << idValue(id);
    const platform::db::ExecResult updated =
        to->tryExecute(QStringLiteral("update %1 set %2 where RecordID = ?")
                           .arg(*RecordTableName(desc.table), sets.join(QStringLiteral(", "))),
                       params);
    if (!updated.ok()) {
        ReportFailedStep(QStringLiteral("What the PC keeps of %1 record %2 not carried over")
                             .arg(desc.table, idText(id)),
                         *updated.error);
        // Unreadable also stands for a failed update, so a caller cannot take it to mean that only
        // the reading went wrong.
        return DesktopOnlyCarry::Unreadable;
    }
    return DesktopOnlyCarry::Carried;
}

} // namespace conduit_detail

using namespace conduit_detail;

RecordMatch MatchConduitRecord(const ConduitDesc& desc, Database* database, quint32 id,
                               const PdaRecordHeader& header, QByteArrayView body) {
    return matchRecord(desc, database, id, header, body);
}

// Makes a comparison that ignores `length` bytes from `offset` on. With offset 2 and length 2, the
// bytes 1 2 3 4 5 and 1 2 9 9 5 both become 1 2 0 0 5 and count as the same.
ConduitDesc::RenumberedField RenumberedBytes(int field, int offset, int length) {
    // Offset and length are captured by value, because the function is kept in the descriptor
    // after this call has returned.
    return {field, [offset, length](QByteArrayView handheld, QByteArrayView pc) {
                const auto withoutNumber = [offset, length](QByteArrayView bytes) {
                    QByteArray out = bytes.toByteArray();
                    // A field too short to hold the whole number is left as it is, so all its
                    // bytes are compared and the replacement cannot lengthen it.
                    if (out.size() >= offset + length)
                        out.replace(offset, length, QByteArray(length, '\0'));
                    return out;
                };
                return withoutNumber(handheld) == withoutNumber(pc);
            }};
}

// Has an effect only while the conduit's packing function runs inside prepareSend; a detail set
// earlier is emptied at its start.
void SetDeclineDetail(const QString& detail) {
    declineDetail() = detail;
}

QVariantMap ConduitHeaderColumns(quint32 id, const PdaRecordHeader& header) {
    return headerColumns(id, header);
}

StoreResult StoreConduitColumns(const ConduitDesc& desc, Database* database, quint32 id,
                                const PdaRecordHeader& header, const QVariantMap& columns) {
    // Header columns go in first, so a conduit can override one by returning a column of the same
    // name.
    QVariantMap values = headerColumns(id, header);
    for (auto it = columns.cbegin(); it != columns.cend(); ++it)
        values.insert(it.key(), it.value());
    // The handheld's version of a record knows nothing of what the PC keeps
    // of its own beside it (a sketch's note): that stays with the entry.
    if (!desc.desktopOnlyColumns.isEmpty()) {
        // Read before replaceRow, which puts a new row in place of the one holding these values.
        // If they cannot be read the store fails, since going on would lose them.
        const std::optional<QVariantMap> kept = desktopOnlyValues(desc, database, id);
        if (!kept)
            return StoreResult::Failed;
        for (auto it = kept->cbegin(); it != kept->cend(); ++it) {
            // A value the conduit supplied itself is kept; only a column that is missing, empty or
            // zero takes the old one.
            if (!holdsValue(values.value(it.key())))
                values.insert(it.key(), it.value());
        }
    }
    return replaceRow(database, desc.table, id, values) == 0 ? StoreResult::Stored
                                                             : StoreResult::Failed;
}

StoreResult StoreConduitRecord(const ConduitDesc& desc, Database* database, quint32 id,
                               const PdaRecordHeader& header, QByteArrayView body) {
    // Categories leave before the counter below, so a stored category does not raise
    // g_nStoredOnPcCount here.
    if (isCategoryId(id))
        return StoreConduitCategory(desc, database, id, header, body);
    // Logged here unless a caller collects them for a line of its own.
    std::optional<ValueNotes> notes;
    // When a caller already collects, no second collector is made and the notes stay with the
    // caller's.
    if (!ValueNotes::collecting())
        notes.emplace();
    // A conduit without storeRecord has to supply columnsFromBody, which is called here without a
    // check.
    const StoreResult result = desc.storeRecord ? desc.storeRecord(desc, database, id, header, body)
                                                : StoreConduitColumns(desc, database, id, header,
                                                                      desc.columnsFromBody(body));
    if (notes)
        notes->log(desc.table, id);
    if (result == StoreResult::Stored)
        ++g_nStoredOnPcCount;
    return result;
}

StoreResult StoreConduitCategory(const ConduitDesc& desc, Database* database, quint32 id,
                                 const PdaRecordHeader& header, QByteArrayView body) {
    if (!desc.storeCategories)
        return StoreResult::Skipped;
    // The database passed in is then ignored, so the category lands in the current one even when
    // the record is being stored elsewhere.
    if (desc.categoryAlwaysCurrent)
        database = g_pCurrentDb.get();
    // Stays empty for a conduit without a name column, whose category rows carry header values
    // only.
    QString name;
    if (!desc.categoryNameColumn.isEmpty()) {
        QByteArray field;
        GetRecordField(desc.categoryNameField, body, &field);
        name = TextFromPda(field);
    }
    return StoreCategoryRow(database, desc.table, desc.categoryNameColumn, id, header, name) == 0
               ? StoreResult::Stored
               : StoreResult::Failed;
}

// Packs a row the caller already holds, without reading a database. A conduit that builds records
// from several rows gets this one as the whole record. Declined and too large both come back as
// nullopt.
std::optional<PackedRecord> PackConduitRow(const ConduitDesc& desc, const QVariantMap& row) {
    const std::optional<std::vector<QByteArray>> fields =
        desc.fieldsFromRows ? desc.fieldsFromRows({row}) : desc.fieldsFromRow(row);
    if (!fields)
        return std::nullopt;
    return packFields(desc, row, *fields);
}

quint32 AnnouncedBodyLength(qsizetype bodySize, int largeThreshold, quint8& flags) {
    // The limit itself still counts as small: with a threshold of 1000, a body of 1000 bytes
    // announces its padded length, and one of 1001 sets the flag and announces kLargeBodyLength. A
    // threshold of 0 turns this off.
    if (largeThreshold > 0 && bodySize > largeThreshold) {
        flags |= kPdaFlagLargeBody;
        return kLargeBodyLength;
    }
    return PaddedBodyLength(bodySize);
}

SendResult SendConduitRecord(const ConduitDesc& desc, Database* database, quint32 handle,
                             quint32 id) {
    const Prepared prepared = prepareSend(desc, database, id);
    // A row with nothing to send may still count as sent, which countNothingSent decides; a failed
    // one is not counted.
    if (prepared.result == SendResult::Nothing) {
        countNothingSent(desc, database, id);
        return SendResult::Nothing;
    }
    if (prepared.result == SendResult::Failed)
        return SendResult::Failed;
    return writePacked(desc, handle, id, prepared.packed);
}

// Moves the record despite its name, returning 0 on success and 1 otherwise. Source and target
// must be different databases, because the closing delete removes every row of the id from the
// source.
int CopyConduitRow(const ConduitDesc& desc, Database* source, Database* target, quint32 id) {
    // Every row of the id: a record kept as several rows moves whole.
    std::vector<QVariantMap> rows = selectRows(
        source, desc.table, QStringLiteral("where RecordID = ? order by rowid"), {idValue(id)});
    if (rows.empty())
        return 1;
    for (QVariantMap& row : rows)
        row = movedValues(desc, id, row);
    // The target is written before the source is deleted, so a failure here leaves the record
    // where it was. If only the delete fails, the record is in both databases and the result is
    // still 1.
    if (replaceRows(target, desc.table, id, rows) != 0)
        return 1;
    const platform::db::ExecResult deleted = source->tryExecute(
        QStringLiteral("delete from %1 where RecordID = ?").arg(*RecordTableName(desc.table)),
        {idValue(id)});
    return deleted.ok() ? 0 : 1;
}
