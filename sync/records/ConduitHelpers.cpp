/*
 * Helpers for single records on either side: deleting one, testing for a file and finding a
 * category's name. A category is itself a record, whose id is a fixed base plus the category
 * number, so the name lookups are ordinary record reads. Failures do not leave these functions as
 * database errors; they end in a return value, a fallback name or a reported step.
 */
#include "sync/records/ConduitHelpers.h"

#include "platform/db/Database.h"
#include "platform/files/Files.h"
#include "sync/link/PdaRecordCommands.h"
#include "sync/link/PdaText.h"
#include "sync/records/FailedSteps.h"
#include "sync/records/RecordRows.h"
#include "sync/records/SqlHelpers.h"

#include <QFile>

using platform::db::Database;
using platform::db::DbError;
using platform::db::Recordset;
using platform::db::RecordsetType;

namespace {

// Only the low byte counts, so flags above it do no harm: 0x103 and 3 both give the base plus 3.
quint32 categoryRecordId(quint32 n) {
    return kCategoryRecordBase + (n & 0xFF);
}

} // namespace

// Turns the link's result into 0 for done and 1 for anything else; the kind of failure is lost
// here.
int PdaDeleteRecord(quint32 handle, quint32 recordId) {
    return PdaCmdDeleteRecord(handle, recordId) == kPdaWriteDone ? 0 : 1;
}

// A table name that is not accepted, or a closed database, ends the call without a report; only a
// failed delete is reported.
void DeletePcRecord(Database* database, const QString& table, quint32 recordId) {
    const std::optional<QString> name = RecordTableName(table);
    if (!name || !isOpen(database))
        return;
    // The name has to go into the text, as a parameter can only stand for a value; that is why it
    // passes RecordTableName first.
    const platform::db::ExecResult result = database->tryExecute(
        QStringLiteral("delete from %1 where RecordID = ?").arg(*name), {signedId(recordId)});
    if (!result.ok())
        ReportFailedStep(QStringLiteral("Row %1 of %2 not deleted").arg(idText(recordId), *name),
                         *result.error);
}

bool FileExists(const QString& path) {
    if (path.isEmpty())
        return false;
    QFile file(platform::files::resolve(path));
    if (platform::files::isFolder(file.fileName()))
        return false;
    // Tests by opening, so a file that is there but cannot be read counts as missing. The QFile
    // closes itself on return.
    return file.open(QIODevice::ReadOnly);
}

// `out` is written only on success. Category 0 has no name to fetch, so no command is sent for it.
bool ReadPdaCategoryName(quint32 handle, quint32 n, QString& out) {
    if ((n & 0xFF) == 0)
        return false;
    PdaRecordHeader header;
    QByteArray body;
    if (PdaCmdReadRecord(handle, categoryRecordId(n), &header, &body) != kPdaCmdDone)
        return false;
    QByteArray name;
    GetRecordField(0, body, &name);
    out = TextFromPdaCut(name);
    return true;
}

// Tells the two cases apart that ReadPdaCategoryName answers with false: 0 is unfiled, a failed
// read is unknown.
QString GetPdaCategoryName(quint32 handle, quint32 n) {
    if ((n & 0xFF) == 0)
        return kUnfiledCategory;
    QString name;
    return ReadPdaCategoryName(handle, n, name) ? name : kUnknownCategory;
}

// Unlike on the handheld side, 0 has no special answer here: the row with the base id itself is
// looked up, and without one the name is unknown.
QString GetPcCategoryName(Database* database, const QString& table, quint32 n,
                          const QString& nameColumn) {
    const std::optional<QString> name = RecordTableName(table);
    const std::optional<QString> column = ColumnName(nameColumn);
    if (!name || !column || !isOpen(database))
        return kUnknownCategory;
    try {
        const Recordset rows = database->openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral("select %1 from %2 where RecordID = ?").arg(*column, *name),
            {signedId(categoryRecordId(n))});
        if (rows.isEof())
            return kUnknownCategory;
        return rows.value(0).toString();
    } catch (const DbError& e) {
        ReportFailedStep(QStringLiteral("Category name of %1 not read").arg(*name), e);
        return kUnknownCategory;
    }
}
