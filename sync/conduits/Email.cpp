/*
 * Describes the e-mail table to the shared conduit code in one constant, kEmail, and passes that
 * to the pattern functions that do the storing, sending and syncing. The pattern calls back into
 * the conversions here: EmailColumnsFromBody on the way in, EmailFieldsFromRow on the way out and
 * EmailConflictRows when the user has to choose. These agree on the field order 0 to 3, so a
 * change to one must be made in the others. The store and send functions also turn the pattern's
 * results into 0 or 1.
 */
#include "Email.h"

#include "sync/link/PdaText.h"

#include <QLocale>

namespace {

// Returns the bytes alone, with no sign of whether GetRecordField found the field.
QByteArray field(QByteArrayView body, int index) {
    QByteArray bytes;
    GetRecordField(index, body, &bytes);
    return bytes;
}

// A column that is absent or Null gives an empty string, so callers need no test of their own.
QString text(const QVariantMap& row, const char* column) {
    return row.value(QString::fromLatin1(column)).toString();
}

// The lambda runs once, during static initialization, which lets the description be filled in step
// by step and still be const.
const ConduitDesc kEmail = [] {
    ConduitDesc desc;
    desc.table = QStringLiteral("Email");
    desc.titleColumns = {QStringLiteral("Name1st"), QStringLiteral("Name2nd"),
                         QStringLiteral("Address")};
    desc.pdaDatabase = QByteArrayLiteral("Email Database");
    desc.fieldCount = kEmailFieldCount;
    desc.columnsFromBody = &EmailColumnsFromBody;
    // The optional holds a value for whatever row is given, as missing columns become empty texts
    // and the conversion has no failing case.
    desc.fieldsFromRow = [](const QVariantMap& row) {
        return std::optional(EmailFieldsFromRow(row));
    };
    // The column and the field number name the same text: field 0 is what EmailColumnsFromBody
    // puts into Name1st. They have to change together.
    desc.categoryNameColumn = QStringLiteral("Name1st");
    desc.categoryNameField = 0;
    desc.categoryAlwaysCurrent = true;
    desc.syncCategories = true;
    // Only the two-way routine deletes the categories its pass queued; the
    // overriding ones drop them (see ConduitDesc::syncCategories).
    desc.flushCategories = {CategoryFlush::Never, CategoryFlush::Never,
                            CategoryFlush::BeforeCommit};
    desc.caps = {10000, 10000, 10000};
    desc.archiveCap = 12000;
    // No end command, and the exits send nothing more.
    desc.endCommand = nullptr;
    desc.closingCommands = false;
    desc.restoreClearsRecycleCopy = true;
    desc.resendDeletesFirst = false;
    desc.recycleReplacedRows = false;
    desc.conflict = ConflictRule::AskUser;
    // Supplies what the AskUser rule shows. The context is not needed, as the rows come from the
    // two versions of the record alone.
    desc.conflictRows = [](ConduitContext&, const QVariantMap& row, const PdaRecordHeader& header,
                           const QByteArray& body) { return EmailConflictRows(row, header, body); };
    return desc;
}();

} // namespace

const ConduitDesc& EmailConduit() {
    return kEmail;
}

QVariantMap EmailColumnsFromBody(QByteArrayView body) {
    return {
        {QStringLiteral("Name1st"), TextFromPda(field(body, 0))},
        {QStringLiteral("Name2nd"), TextFromPda(field(body, 1))},
        {QStringLiteral("NameWhole"), TextFromPda(field(body, 2))},
        {QStringLiteral("Address"), TextOrNullFromPda(field(body, 3))},
    };
}

// The position in this list is the handheld's field number, and the number of entries must stay
// equal to kEmailFieldCount. A Null address survives the round trip: it goes out as empty text and
// is read back as Null.
std::vector<QByteArray> EmailFieldsFromRow(const QVariantMap& row) {
    return {TextToPda(text(row, "Name1st")), TextToPda(text(row, "Name2nd")),
            TextToPda(text(row, "NameWhole")), TextToPda(text(row, "Address"))};
}

QString EmailConflictDate(const QDateTime& value) {
    if (!value.isValid())
        return {};
    return QLocale::c().toString(value, QStringLiteral("MMM dd yyyy HH:mm:ss"));
}

// The whole name, field 2, is not among the rows, hence the step from 1 to 3 in the indexes. Two
// versions that differ in that name alone therefore show the same three texts. A row without a
// usable ModifyDate shows an empty date.
std::vector<ConflictRow> EmailConflictRows(const QVariantMap& row, const PdaRecordHeader& header,
                                           QByteArrayView body) {
    const auto pda = [&body](int index) { return PdaFieldForDisplay(field(body, index)); };
    return {
        {QStringLiteral("Modify Date"),
         EmailConflictDate(row.value(QStringLiteral("ModifyDate")).toDateTime()),
         PdaDateForDisplay(header.modifyDate)},
        {QStringLiteral("First Name"), text(row, "Name1st"), pda(0)},
        {QStringLiteral("Last Name"), text(row, "Name2nd"), pda(1)},
        {QStringLiteral("Email Address"), text(row, "Address"), pda(3)},
    };
}

// Stored is the one result that counts as success; any other becomes 1.
int StoreEmailRecord(platform::db::Database* database, quint32 id, const PdaRecordHeader& header,
                     QByteArrayView body) {
    return StoreConduitRecord(kEmail, database, id, header, body) == StoreResult::Stored ? 0 : 1;
}

int StoreEmailCategory(platform::db::Database* database, quint32 id, const PdaRecordHeader& header,
                       QByteArrayView body) {
    return StoreConduitCategory(kEmail, database, id, header, body) == StoreResult::Stored ? 0 : 1;
}

// The test runs the other way round from the store functions: only Failed gives 1, and any other
// SendResult counts as done.
int SendEmailRecord(platform::db::Database* database, quint32 handle, quint32 id) {
    return SendConduitRecord(kEmail, database, handle, id) == SendResult::Failed ? 1 : 0;
}

// The pattern's number is returned as it is, without the mapping to 0 and 1 used above.
int ArchiveEmailRecords(quint32 handle, int mode) {
    return ArchiveConduitRecords(kEmail, handle, mode);
}

// The three modes run from the same kEmail, so an edit to the description has to suit each of
// them.
int SyncEmailPdaToPc(SessionHost& host) {
    return SyncConduitPdaToPc(host, kEmail);
}

int SyncEmailPcToPda(SessionHost& host) {
    return SyncConduitPcToPda(host, kEmail);
}

int SyncEmailTwoWay(SessionHost& host) {
    return SyncConduitTwoWay(host, kEmail);
}
