/*
 * Reads and writes the rows of UserData as UserRecord values, so that callers need no column
 * names. Both readers share one column list and one conversion, and ReplaceUserRows is built from
 * the reader and the insert. Database errors are not caught here but go to the caller.
 */
#include "dock/rosterkeep/UserRows.h"

#include "platform/db/Recordset.h"
#include "platform/db/Transaction.h"

using platform::db::Database;
using platform::db::Recordset;
using platform::db::RecordsetType;

namespace rosterkeep {

namespace {

// The row id gets a name of its own so that RecordOf can fetch it like a column. The space at the
// end lets a where or order clause follow directly.
const QString kSelect = QStringLiteral(
    "select rowid as RowKey, UserName, Path, Name1st, Name2nd, EmailUserName, EmailPassword, "
    "EmailPOP3, EmailSMTP, EmailAddress, Tel, Company, SyncID from UserData ");

QString Text(const Recordset& rows, const char* name) {
    return rows.value(QLatin1String(name)).toString();
}

// Converts the row the recordset stands on, so the caller must have checked that there is one.
// Each name read here has to be in kSelect.
UserRecord RecordOf(const Recordset& rows) {
    UserRecord r;
    r.key = rows.value(QStringLiteral("RowKey")).toLongLong();
    r.userName = Text(rows, "UserName");
    r.path = Text(rows, "Path");
    r.details.first = Text(rows, "Name1st");
    r.details.last = Text(rows, "Name2nd");
    r.details.emailUserName = Text(rows, "EmailUserName");
    r.details.emailPassword = Text(rows, "EmailPassword");
    r.details.pop3 = Text(rows, "EmailPOP3");
    r.details.smtp = Text(rows, "EmailSMTP");
    r.details.emailAddress = Text(rows, "EmailAddress");
    r.details.tel = Text(rows, "Tel");
    r.details.company = Text(rows, "Company");
    r.syncId = Text(rows, "SyncID");
    return r;
}

} // namespace

std::vector<UserRecord> ReadUserRows(Database& database) {
    // The row id settles the order of rows with equal names, so the list does not shuffle between
    // reads.
    Recordset rows = database.openRecordset(RecordsetType::Snapshot,
                                            kSelect + QStringLiteral("order by UserName, rowid"));
    std::vector<UserRecord> out;
    for (; !rows.isEof(); rows.moveNext())
        out.push_back(RecordOf(rows));
    return out;
}

std::optional<UserRecord> ReadUserRow(Database& database, qint64 key) {
    Recordset rows = database.openRecordset(RecordsetType::Snapshot,
                                            kSelect + QStringLiteral("where rowid = ?"), {key});
    if (rows.isEof())
        return std::nullopt;
    return RecordOf(rows);
}

// Ignores row.key: the database assigns the key, and the new one is returned.
qint64 InsertUserRow(Database& database, const UserRecord& row) {
    const UserDetails& d = row.details;
    database.execute(
        QStringLiteral("insert into UserData (UserName, Path, Name1st, Name2nd, EmailUserName, "
                       "EmailPassword, EmailPOP3, EmailSMTP, EmailAddress, Tel, Company, SyncID) "
                       "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {row.userName, row.path, d.first, d.last, d.emailUserName, d.emailPassword, d.pop3, d.smtp,
         d.emailAddress, d.tel, d.company, row.syncId});
    // SQLite keeps this value per connection, so it has to be asked of the same database, before
    // another insert on it.
    const Recordset added = database.openRecordset(RecordsetType::Snapshot,
                                                   QStringLiteral("select last_insert_rowid()"));
    return added.value(0).toLongLong();
}

// Puts the row in place of those with exactly its name, and returns the old ones with their keys.
// If rows 3 and 7 both have the name, both go, one new row is added and two records come back;
// with no match it is a plain insert.
std::vector<UserRecord> ReplaceUserRows(Database& database, const UserRecord& row) {
    platform::db::Transaction work(database);
    std::vector<UserRecord> replaced;
    // The rows are read into a vector first, so deleting does not disturb the loop.
    for (const UserRecord& old : ReadUserRows(database)) {
        if (old.userName != row.userName)
            continue;
        database.execute(QStringLiteral("delete from UserData where rowid = ?"), {old.key});
        replaced.push_back(old);
    }
    InsertUserRow(database, row);
    work.commit();
    return replaced;
}

} // namespace rosterkeep
