#pragma once
// A few lines over the SQLite C API for looking into the generated templates,
// kept independent of the suite's own database layer on purpose: these tests
// check the files, not the code that will read them.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <QVariantList>
#include <memory>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace kavri::test {

// The folder the build generated the templates into: KAVRI_TEST_DATA as ctest
// sets it, else the folder this test was built against.
inline QString templateFolder() {
    const QString folder = qEnvironmentVariable("KAVRI_TEST_DATA");
    if (!folder.isEmpty())
        return folder;
#ifdef KAVRI_TEST_DATA_DIR
    return QStringLiteral(KAVRI_TEST_DATA_DIR);
#else
    throw std::runtime_error("KAVRI_TEST_DATA is not set; run the tests through ctest");
#endif
}

inline QString templatePath(const QString& fileName) {
    return templateFolder() + QLatin1Char('/') + fileName;
}

// One row; a Null column is an invalid QVariant, text a QString, integers qint64.
using Row = std::vector<QVariant>;

class RawDb {
public:
    enum class Mode { ReadOnly, ReadWrite };

    explicit RawDb(const QString& path, Mode mode = Mode::ReadOnly) {
        sqlite3* raw = nullptr;
        const int flags = mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
        const int rc = sqlite3_open_v2(path.toUtf8().constData(), &raw, flags, nullptr);
        m_db.reset(raw);
        if (rc != SQLITE_OK)
            throw std::runtime_error("cannot open " + path.toStdString() + ": " + error());
    }

    sqlite3* handle() const { return m_db.get(); }
    std::string error() const { return m_db ? sqlite3_errmsg(m_db.get()) : "out of memory"; }

    // Names of the result columns of a statement, in result order.
    std::vector<QString> columnNames(const QString& sql) const {
        const Statement stmt = prepare(sql);
        std::vector<QString> names;
        for (int i = 0; i < sqlite3_column_count(stmt.get()); ++i)
            names.push_back(QString::fromUtf8(sqlite3_column_name(stmt.get(), i)));
        return names;
    }

    std::vector<Row> rows(const QString& sql, const QVariantList& params = {}) const {
        const Statement stmt = prepare(sql);
        bind(stmt.get(), params);
        std::vector<Row> result;
        int rc;
        while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
            Row row;
            for (int i = 0; i < sqlite3_column_count(stmt.get()); ++i)
                row.push_back(value(stmt.get(), i));
            result.push_back(std::move(row));
        }
        if (rc != SQLITE_DONE)
            throw std::runtime_error(sql.toStdString() + ": " + error());
        return result;
    }

    // The first column of the first row; invalid when there is no row.
    QVariant scalar(const QString& sql, const QVariantList& params = {}) const {
        const std::vector<Row> all = rows(sql, params);
        return all.empty() || all.front().empty() ? QVariant() : all.front().front();
    }

    // Runs a statement that returns no rows; the number of rows it changed.
    int execute(const QString& sql, const QVariantList& params = {}) const {
        const Statement stmt = prepare(sql);
        bind(stmt.get(), params);
        if (sqlite3_step(stmt.get()) != SQLITE_DONE)
            throw std::runtime_error(sql.toStdString() + ": " + error());
        return sqlite3_changes(m_db.get());
    }

    // Empty when the statement compiles against this database, else the error.
    std::string compileError(const QString& sql) const {
        sqlite3_stmt* raw = nullptr;
        const QByteArray text = sql.toUtf8();
        const int rc = sqlite3_prepare_v2(m_db.get(), text.constData(), -1, &raw, nullptr);
        sqlite3_finalize(raw);
        return rc == SQLITE_OK ? std::string() : error();
    }

    std::vector<QString> tableNames() const {
        std::vector<QString> names;
        for (const Row& row : rows(QStringLiteral("SELECT name FROM sqlite_schema WHERE type = "
                                                  "'table' AND name NOT LIKE 'sqlite_%' "
                                                  "ORDER BY name")))
            names.push_back(row.at(0).toString());
        return names;
    }

private:
    struct Closer {
        void operator()(sqlite3* db) const { sqlite3_close(db); }
    };
    struct Finalizer {
        void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
    };
    using Statement = std::unique_ptr<sqlite3_stmt, Finalizer>;

    Statement prepare(const QString& sql) const {
        sqlite3_stmt* raw = nullptr;
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(m_db.get(), text.constData(), -1, &raw, nullptr) != SQLITE_OK)
            throw std::runtime_error(sql.toStdString() + ": " + error());
        return Statement(raw);
    }

    static void bind(sqlite3_stmt* stmt, const QVariantList& params) {
        for (int i = 0; i < params.size(); ++i) {
            const QVariant& p = params.at(i);
            if (p.isNull()) {
                sqlite3_bind_null(stmt, i + 1);
            } else if (p.typeId() == QMetaType::QString) {
                const QByteArray text = p.toString().toUtf8();
                sqlite3_bind_text(stmt, i + 1, text.constData(), int(text.size()),
                                  SQLITE_TRANSIENT);
            } else {
                sqlite3_bind_int64(stmt, i + 1, p.toLongLong());
            }
        }
    }

    static QVariant value(sqlite3_stmt* stmt, int column) {
        switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_NULL:
            return QVariant();
        case SQLITE_INTEGER:
            return QVariant(qint64(sqlite3_column_int64(stmt, column)));
        case SQLITE_FLOAT:
            return QVariant(sqlite3_column_double(stmt, column));
        default:
            return QVariant(
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                                  sqlite3_column_bytes(stmt, column)));
        }
    }

    std::unique_ptr<sqlite3, Closer> m_db;
};

// A private copy of a template that a test may change.
class TemplateCopy {
public:
    explicit TemplateCopy(const QString& fileName) {
        if (!m_dir.isValid())
            throw std::runtime_error("cannot make a temporary folder");
        m_path = m_dir.filePath(fileName);
        if (!QFile::copy(templatePath(fileName), m_path))
            throw std::runtime_error("cannot copy " + fileName.toStdString());
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner);
        m_db = std::make_unique<RawDb>(m_path, RawDb::Mode::ReadWrite);
    }
    RawDb& db() { return *m_db; }
    QString path() const { return m_path; }

private:
    QTemporaryDir m_dir;
    QString m_path;
    std::unique_ptr<RawDb> m_db;
};

} // namespace kavri::test
