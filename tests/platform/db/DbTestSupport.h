#pragma once
// Fixtures for the database tests: a private folder per test and a small
// record table declared the way the templates declare theirs.

#include "platform/db/Database.h"
#include "platform/db/JetDialect.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace platform::db::test {

// Declared as the template databases declare their columns.
inline const QString kItemTable =
    QStringLiteral("CREATE TABLE Item (RecordID INTEGER, ModifyDate DATETIME TEXT COLLATE NOCASE, "
                   "Secret YESNO INTEGER, Name TEXT COLLATE NOCASE, Content TEXT COLLATE NOCASE, "
                   "Amount REAL, Data BLOB)");

class TempFolder {
public:
    TempFolder() { EXPECT_TRUE(m_dir.isValid()); }
    QString file(const QString& name) const { return m_dir.filePath(name); }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

// A database as the template generator writes it (rollback journal, nothing
// beside it), made without the layer, which would turn it to WAL. Empty text
// when it was made, else SQLite's message.
inline QString templateLikeFile(const QString& path, const char* sql) {
    sqlite3* raw = nullptr;
    QString failure;
    if (sqlite3_open(path.toUtf8().constData(), &raw) != SQLITE_OK ||
        sqlite3_exec(raw, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        failure = QString::fromUtf8(sqlite3_errmsg(raw));
    sqlite3_close(raw);
    return failure;
}

inline Database databaseWith(const QString& path, const QStringList& statements) {
    Database db = createDatabase(path);
    for (const QString& sql : statements)
        db.execute(sql);
    return db;
}

inline QString cellText(const QVariant& v) {
    if (!v.isValid())
        return QStringLiteral("NULL");
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::QDateTime:
        return formatDbDate(v.toDateTime());
    case QMetaType::QByteArray:
        return QStringLiteral("x'") + QString::fromLatin1(v.toByteArray().toHex()) + u'\'';
    default:
        return v.toString();
    }
}

// The rows of a query as "a|b;c|d", for comparing whole results at a glance.
inline QString rowsOf(Database& db, const QString& sql, const QVariantList& params = {}) {
    Recordset rs = db.openRecordset(RecordsetType::Snapshot, sql, params);
    QStringList rows;
    while (!rs.isEof()) {
        QStringList cells;
        for (int i = 0; i < rs.fieldCount(); ++i)
            cells << cellText(rs.value(i));
        rows << cells.join(u'|');
        rs.moveNext();
    }
    return rows.join(u';');
}

} // namespace platform::db::test

// Readable QStrings in test failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
