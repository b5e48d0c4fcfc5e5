// The shape of the generated templates: column order, collation, defaults and
// the file format that lets a template be copied as a plain file.

#include "tests/data/RawDb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <gtest/gtest.h>

namespace kavri::test {
namespace {

// The collation test and the self-contained-file test loop over this list, so a template left out
// of it escapes both checks. The other tests name their files themselves.
const QStringList kTemplates = {QStringLiteral("profile.def"), QStringLiteral("AppDB.def"),
                                QStringLiteral("db.def"), QStringLiteral("db.emp")};

// One table that must exist in one template. The table name is pasted into the SQL text, because
// SQLite binds values but not identifiers, so it has to be a name that needs no quoting.
struct TableColumns {
    const char* file;
    const char* table;
    std::vector<const char*> columns; // in the order select * returns them
};

// Programs read these tables by position; the order is the contract.
const std::vector<TableColumns> kTableColumns = {
    {"profile.def",
     "UserData",
     {"UserName", "Path", "Name1st", "Name2nd", "EmailUserName", "EmailPassword", "EmailPOP3",
      "EmailSMTP", "EmailAddress", "Reserved", "Tel", "Company", "SyncID", "StationNo"}},
    {"AppDB.def",
     "ApplicationDB",
     {"DatabaseName", "SyncOption", "LastDate", "LastPC", "LastPDA", "EmailLastSyncSent",
      "EmailLastSyncOutbox", "EmailLastSyncDraft", "NewPC", "CurrRecord", "CurrCat",
      "EmailNewPCSent", "EmailNewPCOutbox", "EmailNewPCDraft", "databaseid"}},
    {"AppDB.def", "SyncRetry", {"DatabaseName", "RecordID", "Side"}},
    {"AppDB.def",
     "SessionDecision",
     {"Direction", "Restore", "ResetAccepted", "Station", "DecisionDate", "AnsweredDirection",
      "NumbersMoved"}},
    {"AppDB.def",
     "SystemSetting",
     {"SystemSettingID", "SystemSettingItem", "SystemSettingSubItem", "SystemValue"}},
    // The settings viewer reads each lookup table's name at position 0.
    {"AppDB.def", "UnitprefsCurrency", {"CurrencyName", "CurrencyNumber"}},
    {"AppDB.def", "UnitprefsTime", {"TimeName", "TimeNumber"}},
    {"AppDB.def", "UnitprefsKey", {"KeyName", "KeyNumber"}},
    {"db.def",
     "Anniversary",
     {"RecordID", "ModifyDate", "Category", "Secret", "Lock", "AlarmStatus", "Content", "AnniDate",
      "AlarmDate", "YearlyRepeat", "AnniYear", "AnniWeek", "AnniDay", "Sequence", "AnniMonth",
      "AlarmIndicate", "InputYear", "VoiceID"}},
    {"db.emp",
     "Anniversary",
     {"RecordID", "ModifyDate", "Category", "Secret", "Lock", "AlarmStatus", "Content", "AnniDate",
      "AlarmDate", "YearlyRepeat", "AnniYear", "AnniWeek", "AnniDay", "Sequence", "AnniMonth",
      "AlarmIndicate", "InputYear", "VoiceID"}},
    {"db.def",
     "Scheduler",
     {"RecordID", "ModifyDate", "Category", "Secret", "Lock", "SchDate", "AlarmType",
      "StartTime", "EndTime", "AlarmTime", "Content", "VoiceID", "VoiceDBID", "AlarmNumber",
      "Key"}},
    {"db.def", "SchVoice", {"RecordID", "ModifyDate", "Category", "Secret", "Lock", "Filename"}},
    {"db.def", "ToDoVoice", {"RecordID", "ModifyDate", "Category", "Secret", "Lock", "Filename"}},
    {"db.def",
     "ToDo",
     {"RecordID", "ModifyDate", "Category", "Secret", "Lock", "Completed", "AlarmStatus",
      "Priority", "Content", "ToDoDate", "AlarmDate", "VoiceID", "strToDoDate", "strAlarmDate"}},
    {"db.emp",
     "Scheduler",
     {"RecordID", "ModifyDate", "Category", "Secret", "Lock", "SchDate", "AlarmType",
      "StartTime", "EndTime", "AlarmTime", "Content", "VoiceID", "VoiceDBID", "AlarmNumber",
      "Key"}},
    {"db.emp", "SchVoice", {"RecordID", "ModifyDate", "Category", "Secret", "Lock", "Filename"}},
    {"db.emp", "ToDoVoice", {"RecordID", "ModifyDate", "Category", "Secret", "Lock", "Filename"}},
    {"db.emp",
     "ToDo",
     {"RecordID", "ModifyDate", "Category", "Secret", "Lock", "Completed", "AlarmStatus",
      "Priority", "Content", "ToDoDate", "AlarmDate", "VoiceID", "strToDoDate", "strAlarmDate"}},
    {"db.def",
     "Expense",
     {"RecordID", "ModifyDate", "Category", "Secret", "Lock", "ExpenseDate", "Type", "Amt",
      "CategoryName", "Currencies", "strExpenseDate"}},
    {"db.emp",
     "Expense",
     {"RecordID", "ModifyDate", "Category", "Secret", "Lock", "ExpenseDate", "Type", "Amt",
      "CategoryName", "Currencies", "strExpenseDate"}},
    {"db.def",
     "ExpenseTypeNumberName",
     {"RecordID", "ModifyDate", "Category", "Secret", "Lock", "TypeNumber", "TypeName"}},
    {"db.emp",
     "ExpenseTypeNumberName",
     {"RecordID", "ModifyDate", "Category", "Secret", "Lock", "TypeNumber", "TypeName"}},
    {"db.def",
     "Phonebook",
     {"RecordID", "ModifyDate", "Category", "Secret", "Lock", "Name1st", "Name2nd", "NameWhole",
      "Company", "ComTitle", "ComTel", "ComFax", "ComMobile", "ComMail", "ComWeb", "ComStreet",
      "ComCity", "ComState", "ComZip", "ComCountry", "Tel", "Fax", "Mobile", "Mail", "Web",
      "Street", "City", "State", "Zip", "Country", "Notes", "MailCategory", "Display",
      "DefaultShow", "CompanyLastName", "FirstNameLastName"}},
    {"db.emp",
     "Phonebook",
     {"RecordID", "ModifyDate", "Category", "Secret", "Lock", "Name1st", "Name2nd", "NameWhole",
      "Company", "ComTitle", "ComTel", "ComFax", "ComMobile", "ComMail", "ComWeb", "ComStreet",
      "ComCity", "ComState", "ComZip", "ComCountry", "Tel", "Fax", "Mobile", "Mail", "Web",
      "Street", "City", "State", "Zip", "Country", "Notes", "MailCategory", "Display",
      "DefaultShow", "CompanyLastName", "FirstNameLastName"}},
    {"db.def",
     "EmailMessage",
     {"RecordID", "ModifyDate", "Category", "Secret", "Lock", "MailDate", "TimeIndex", "MailFrom",
      "MailTo", "MailCC", "MailBCC", "Subject", "Body", "Attachment", "MessageID"}},
    {"db.emp",
     "EmailMessage",
     {"RecordID", "ModifyDate", "Category", "Secret", "Lock", "MailDate", "TimeIndex", "MailFrom",
      "MailTo", "MailCC", "MailBCC", "Subject", "Body", "Attachment", "MessageID"}},
    {"db.def", "EMailMessageID", {"ModifyDate", "MessageID"}},
    {"db.def", "Email", {"RecordID", "ModifyDate", "Category", "Secret", "Lock", "Name1st", "Name2nd", "NameWhole",
      "Address"}},
    {"db.emp", "Email", {"RecordID", "ModifyDate", "Category", "Secret", "Lock", "Name1st", "Name2nd", "NameWhole",
      "Address"}},
    {"db.def",
     "SchRepeat",
     {"RecordID", "ModifyDate", "Category", "Secret", "Lock", "RepeatNumber", "Exception",
      "StartDate", "EndDate", "RepeatMethod", "RepeatTimes", "RepeatWeekdays", "RepeatWeekNo",
      "AlarmFlag", "AlarmType", "AlarmTime", "AlarmNumber", "VoiceID", "Content", "StartTime",
      "EndTime", "AlarmDate"}},
    {"db.def",
     "SchException",
     {"RecordID", "ModifyDate", "Category", "Secret", "Lock", "RepeatNumber", "ExceptionDate"}},
    {"db.emp",
     "SchRepeat",
     {"RecordID", "ModifyDate", "Category", "Secret", "Lock", "RepeatNumber", "Exception",
      "StartDate", "EndDate", "RepeatMethod", "RepeatTimes", "RepeatWeekdays", "RepeatWeekNo",
      "AlarmFlag", "AlarmType", "AlarmTime", "AlarmNumber", "VoiceID", "Content", "StartTime",
      "EndTime", "AlarmDate"}},
    {"db.emp",
     "SchException",
     {"RecordID", "ModifyDate", "Category", "Secret", "Lock", "RepeatNumber", "ExceptionDate"}},
    // The viewer's list table: Anniversary's columns, then the print texts.
    {"db.emp",
     "Anniversary1",
     {"RecordID", "ModifyDate", "Category", "Secret", "Lock", "AlarmStatus", "Content", "AnniDate",
      "AlarmDate", "YearlyRepeat", "AnniYear", "AnniWeek", "AnniDay", "Sequence", "AnniMonth",
      "AlarmIndicate", "InputYear", "VoiceID", "strAnniDate", "strAlarmDate"}},
};

// Each table in its template, and no table anywhere that the list above or
// the record-table rules below do not cover.
TEST(TemplateSchema, ColumnsComeInTheOrderTheyAreReadByPosition) {
    for (const TableColumns& expected : kTableColumns) {
        // Many table names occur for both db.def and db.emp, so a failure has to show the file as
        // well as the table.
        SCOPED_TRACE(std::string(expected.file) + " " + expected.table);
        const RawDb db(templatePath(QString::fromLatin1(expected.file)));
        // SELECT * yields the columns in the order the table declares them, which is the order a
        // reader by position depends on.
        const std::vector<QString> actual =
            db.columnNames(QStringLiteral("SELECT * FROM ") + QString::fromLatin1(expected.table));
        // This has to be an ASSERT: the loop below uses one index for both lists and would run
        // past the end of a shorter expected list. It also ends the whole test, so the entries
        // after the first wrong count go unchecked in that run.
        ASSERT_EQ(actual.size(), expected.columns.size());
        // Names must match letter for letter here, although SQLite itself would find a column
        // under any case.
        for (std::size_t i = 0; i < actual.size(); ++i)
            EXPECT_EQ(actual[i].toStdString(), expected.columns[i]) << "position " << i;
    }
}

// Compares whole lists, so an extra table fails as surely as a missing one. The order counts too:
// the expected names are written alphabetically, and a new table has to be inserted where
// tableNames() returns it. The record templates are not listed here;
// RecordTemplatesHoldTheSameTables compares those two with each other.
TEST(TemplateSchema, EachTemplateHoldsItsTables) {
    const std::vector<std::pair<QString, std::vector<QString>>> expected = {
        {QStringLiteral("profile.def"), {QStringLiteral("UserData")}},
        {QStringLiteral("AppDB.def"),
         {QStringLiteral("ApplicationDB"), QStringLiteral("SessionDecision"),
          QStringLiteral("SyncRetry"),
          QStringLiteral("SystemSetting"), QStringLiteral("UnitprefsCurrency"),
          QStringLiteral("UnitprefsKey"), QStringLiteral("UnitprefsTime")}},
    };
    for (const auto& [file, tables] : expected) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_EQ(RawDb(templatePath(file)).tableNames(), tables);
    }
}

// Follows SQLite's own affinity rules, in which INT anywhere in the declared type wins over the
// text words. VARCHAR(50) contains CHAR and counts as text, CHARINT contains both and does not,
// and a column declared without a type is not text either.
bool hasTextAffinity(const QString& declaredType) {
    const QString type = declaredType.toUpper();
    return !type.contains(QLatin1String("INT")) &&
           (type.contains(QLatin1String("CHAR")) || type.contains(QLatin1String("CLOB")) ||
            type.contains(QLatin1String("TEXT")));
}

// Text compares and sorts without regard to case everywhere, record tables
// to come included.
TEST(TemplateSchema, EveryTextColumnComparesWithoutCase) {
    // Counts the columns really examined, so that the check after the loops can tell a pass from a
    // run that found nothing to test.
    int textColumns = 0;
    for (const QString& file : kTemplates) {
        const RawDb db(templatePath(file));
        for (const QString& table : db.tableNames()) {
            for (const Row& column :
                 db.rows(QStringLiteral("SELECT name, type FROM pragma_table_info(?)"), {table})) {
                const QString name = column.at(0).toString();
                // Collation affects only the comparison of text values, so number and blob columns
                // need no NOCASE.
                if (!hasTextAffinity(column.at(1).toString()))
                    continue;
                ++textColumns;
                // SQLite owns the string this will point to, and it stays valid only until the
                // next SQLite call. It must be read before the loop goes on, and never freed.
                const char* collation = nullptr;
                ASSERT_EQ(sqlite3_table_column_metadata(db.handle(), "main",
                                                        table.toUtf8().constData(),
                                                        name.toUtf8().constData(), nullptr,
                                                        &collation, nullptr, nullptr, nullptr),
                          SQLITE_OK);
                // Collation names are themselves case-insensitive, so a column declared with
                // "nocase" passes as well. A column declared without a collation reports BINARY
                // and fails. NOCASE folds only the ASCII letters A to Z: "Berg" equals "BERG", but
                // "Ä" and "ä" remain different.
                EXPECT_STRCASEEQ(collation, "NOCASE")
                    << file.toStdString() << " " << table.toStdString() << "."
                    << name.toStdString();
            }
        }
    }
    // Without this the test would pass with no column checked, for instance if the table lists
    // came back empty.
    EXPECT_GT(textColumns, 0);
}

// Checks the effect of the collation through real queries, where
// EveryTextColumnComparesWithoutCase reads only the declarations. The first part looks up rows the
// AppDB template already holds, the second a user inserted here.
TEST(TemplateSchema, TextLookupsIgnoreCase) {
    struct Lookup {
        const char* file;
        const char* sql;
        QVariantList params;
    };
    const std::vector<Lookup> lookups = {
        {"AppDB.def",
         "SELECT count(*) FROM ApplicationDB WHERE DatabaseName = ?",
         {"emailmessage"}},
        {"AppDB.def",
         "SELECT count(*) FROM SystemSetting WHERE SystemSettingItem = ? AND "
         "SystemSettingSubItem = ?",
         {"Country", "DateFormat"}},
    };
    for (const Lookup& lookup : lookups) {
        SCOPED_TRACE(lookup.sql);
        const RawDb db(templatePath(QString::fromLatin1(lookup.file)));
        // The count must be exactly one: zero means the row is absent or was compared with regard
        // to case, and two or more means the template holds it twice.
        EXPECT_EQ(db.scalar(QString::fromLatin1(lookup.sql), lookup.params).toInt(), 1);
    }

    // The insert goes through a TemplateCopy and not a RawDb on the template's path, because
    // ProfileTemplateHoldsNoUser expects the template's UserData to have no rows.
    TemplateCopy profile(QStringLiteral("profile.def"));
    profile.db().execute(
        QStringLiteral("INSERT INTO UserData (UserName, Name1st, Name2nd) "
                       "VALUES (?, ?, ?)"),
        {QStringLiteral("Anna Berg"), QStringLiteral("Anna"), QStringLiteral("Berg")});
    // The query names no collation and a bound value brings none, so "ANNA BERG" can match the
    // stored "Anna Berg" only through the collation of the UserName column.
    EXPECT_EQ(profile.db()
                  .scalar(QStringLiteral("SELECT count(*) FROM UserData WHERE UserName = ?"),
                          {QStringLiteral("ANNA BERG")})
                  .toInt(),
              1);
    // One name is given in lower case and the other in upper case, joined by AND, so the count
    // drops to zero if either column regards case.
    EXPECT_EQ(profile.db()
                  .scalar(QStringLiteral("SELECT count(*) FROM UserData WHERE Name1st = ? "
                                         "AND Name2nd = ?"),
                          {QStringLiteral("anna"), QStringLiteral("BERG")})
                  .toInt(),
              1);
}

// A user made by naming only some columns must still match a new handheld,
// which is looked up with SyncID = '' (and StationNo compared with '').
TEST(TemplateSchema, NewUserHasEmptySyncIdAndStationNotNull) {
    // Only UserName is given, so every other column takes its declared default, or NULL where it
    // has none.
    TemplateCopy profile(QStringLiteral("profile.def"));
    profile.db().execute(QStringLiteral("INSERT INTO UserData (UserName) VALUES (?)"),
                         {QStringLiteral("Anna Berg")});

    const std::vector<Row> rows = profile.db().rows(
        QStringLiteral("SELECT SyncID, StationNo, Path FROM UserData WHERE UserName = ?"),
        {QStringLiteral("Anna Berg")});
    // Guards the rows[0] accesses below, which would be out of range if the insert had left no row
    // to find.
    ASSERT_EQ(rows.size(), 1u);
    for (int column : {0, 1}) {
        // A null value also converts to an empty string, so the text comparison alone could not
        // tell a missing default from the wanted one.
        ASSERT_FALSE(rows[0][column].isNull()) << "column " << column;
        EXPECT_EQ(rows[0][column].toString(), QString()) << "column " << column;
    }
    EXPECT_TRUE(rows[0][2].isNull()) << "other columns stay unset";
    // Repeats the check as a lookup. In SQL a comparison with NULL is never true, so a row whose
    // SyncID were NULL would not be counted.
    EXPECT_EQ(profile.db()
                  .scalar(QStringLiteral("SELECT count(*) FROM UserData WHERE UserName = ? AND "
                                         "SyncID = ?"),
                          {QStringLiteral("Anna Berg"), QString::fromLatin1("")})
                  .toInt(),
              1);
}

// A row left in this template would turn up in each copy made of it; DockTest, for one, copies the
// file to Profile.mdb and then adds its own user.
TEST(TemplateSchema, ProfileTemplateHoldsNoUser) {
    EXPECT_EQ(RawDb(templatePath(QStringLiteral("profile.def")))
                  .scalar(QStringLiteral("SELECT count(*) FROM UserData"))
                  .toInt(),
              0);
}

// Record tables live in Current.mdb (db.def) and in Archive.mdb and
// Recycle.mdb (db.emp), and rows move between them column by column.
TEST(TemplateSchema, RecordTemplatesHoldTheSameTables) {
    const RawDb current(templatePath(QStringLiteral("db.def")));
    const RawDb empty(templatePath(QStringLiteral("db.emp")));
    // The loop takes its names from db.def and queries both files with them, so the lists have to
    // agree before it starts.
    ASSERT_EQ(current.tableNames(), empty.tableNames());
    for (const QString& table : current.tableNames()) {
        SCOPED_TRACE(table.toStdString());
        const QString all = QStringLiteral("SELECT * FROM ") + table;
        // Compares names and order only; differing types, defaults or indexes would not show here.
        EXPECT_EQ(current.columnNames(all), empty.columnNames(all));
        // Only db.emp has to be without rows; nothing is asked here of the rows in db.def.
        EXPECT_EQ(empty.scalar(QStringLiteral("SELECT count(*) FROM ") + table).toInt(), 0);
    }
}

// Opens db.emp alone. RecordTemplatesHoldTheSameTables carries the column order over to db.def,
// but not the index.
TEST(TemplateSchema, RecordTablesStartWithTheHeaderAndIndexRecordId) {
    const std::vector<QString> header = {QStringLiteral("RecordID"), QStringLiteral("ModifyDate"),
                                         QStringLiteral("Category"), QStringLiteral("Secret"),
                                         QStringLiteral("Lock")};
    const RawDb db(templatePath(QStringLiteral("db.emp")));
    for (const QString& table : db.tableNames()) {
        const std::vector<QString> columns =
            db.columnNames(QStringLiteral("SELECT * FROM ") + table);
        // The presence of RecordID is what marks a record table. EMailMessageID, with just
        // ModifyDate and MessageID, is passed over here.
        if (std::find(columns.begin(), columns.end(), QStringLiteral("RecordID")) == columns.end())
            continue; // a lookup table, not a record table
        SCOPED_TRACE(table.toStdString());
        // std::equal below reads as many columns as the header has, five, without knowing where
        // the table's list ends, so a shorter list must stop the test first.
        ASSERT_GE(columns.size(), header.size());
        EXPECT_TRUE(std::equal(header.begin(), header.end(), columns.begin()));
        // Joins each index of the table to its columns and keeps the leading one, seqno 0. An
        // index on RecordID and ModifyDate therefore counts, while one on Category and RecordID
        // does not. Indexes SQLite makes itself for UNIQUE or PRIMARY KEY are listed too, so
        // adding such a constraint beside the existing index would give two.
        EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM pragma_index_list(?) AS list "
                                           "JOIN pragma_index_info(list.name) AS info "
                                           "WHERE info.seqno = 0 AND info.name = 'RecordID'"),
                            {table})
                      .toInt(),
                  1)
            << "RecordID needs exactly one index";
    }
}

// New users' databases are byte copies of the templates: each must be one
// complete file in rollback-journal mode, with nothing beside it.
TEST(TemplateSchema, TemplatesAreSelfContainedFiles) {
    for (const QString& file : kTemplates) {
        SCOPED_TRACE(file.toStdString());
        const QString path = templatePath(file);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // An SQLite file begins with a header of 100 bytes. The size is asserted before at(18) and
        // at(19) are read, since those need the bytes to exist.
        const QByteArray header = f.read(100);
        ASSERT_EQ(header.size(), 100);
        // The explicit length of 16 keeps the zero byte that ends the signature; without it the
        // QByteArray would stop at 15 characters.
        EXPECT_TRUE(header.startsWith(QByteArray("SQLite format 3\0", 16)));
        EXPECT_EQ(header.at(18), 1) << "write version: 2 would mean WAL";
        EXPECT_EQ(header.at(19), 1) << "read version: 2 would mean WAL";
        // Content still held in a WAL or journal file would be missing from a plain copy of the
        // database. The look comes before this round's RawDb opens the file, so anything found was
        // not made by that connection.
        for (const char* suffix : {"-wal", "-shm", "-journal", ".partial"})
            EXPECT_FALSE(QFileInfo::exists(path + QLatin1String(suffix))) << suffix;
        EXPECT_EQ(RawDb(path).scalar(QStringLiteral("PRAGMA journal_mode")).toString(),
                  QStringLiteral("delete"));
        EXPECT_EQ(RawDb(path).scalar(QStringLiteral("PRAGMA integrity_check")).toString(),
                  QStringLiteral("ok"));
    }
}

} // namespace
} // namespace kavri::test
