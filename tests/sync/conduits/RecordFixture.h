#pragma once
// What the conduits' record tests share: handheld field bytes and bodies as
// the handheld sends them, and a user's three record databases made from the
// templates.

#include "platform/db/Database.h"
#include "platform/files/Files.h"
#include "sync/link/PdaRecord.h"
#include "tests/sync/profiles/ProfileFixture.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QVariantMap>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace recordfixture {

// A handheld text: the bytes and their NUL.
inline QByteArray text(const char* value) {
    QByteArray bytes(value);
    bytes.append('\0');
    return bytes;
}

inline QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v));
    return out;
}

inline QByteArray body(const std::vector<QByteArray>& fields) {
    QByteArray out;
    for (const QByteArray& f : fields)
        EXPECT_TRUE(AppendRecordField(out, f));
    return out;
}

// A date column's value at midnight.
inline QVariant date(int y, int m, int d) {
    return QDateTime(QDate(y, m, d), QTime(0, 0));
}

// Current.mdb (from db.def), Archive.mdb and Recycle.mdb (from db.emp) in a
// folder of their own.
class RecordDbTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        for (const char* name : {"Current", "Archive", "Recycle"}) {
            const QString path = m_dir.filePath(QString::fromLatin1(name) + ".mdb");
            ASSERT_TRUE(platform::files::copyFile(
                profiletest::templateFile(std::string(name) == "Current" ? "db.def" : "db.emp"),
                path));
            m_dbs.push_back(
                std::make_unique<platform::db::Database>(platform::db::openDatabase(path)));
        }
    }

    platform::db::Database* current() { return m_dbs[0].get(); }
    platform::db::Database* archive() { return m_dbs[1].get(); }
    platform::db::Database* recycle() { return m_dbs[2].get(); }

    // Every column of the row `id` of `table`, by name.
    static std::optional<QVariantMap> rowOf(platform::db::Database* db, const char* table,
                                            qint32 id) {
        auto rows = db->openRecordset(
            platform::db::RecordsetType::Snapshot,
            QStringLiteral("select * from %1 where RecordID = ?").arg(QLatin1String(table)), {id});
        if (rows.isEof())
            return std::nullopt;
        QVariantMap values;
        for (int i = 0; i < rows.fieldCount(); ++i)
            values.insert(rows.fieldName(i), rows.value(i));
        return values;
    }

    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<platform::db::Database>> m_dbs;
};

} // namespace recordfixture
