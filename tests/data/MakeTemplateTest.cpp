// The build step that turns SQL files into a template database. A broken SQL
// file must fail the build with a message that points at the line, and must
// leave the template from the last good build exactly as it was.

#include "tests/data/RawDb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kavri::test {
namespace {

// Runs the real template builder as a child process on SQL written to a temporary folder, then
// judges it from outside: exit code, error text, the resulting database and stray files. The
// fixture supplies the folder and the helpers; a test writes its SQL, calls run with the output
// path first, and opens the output through RawDb or as plain bytes.
struct RunResult {
    // The program's own code, or -1 when it crashed, did not start or ran out of time.
    int exitCode;
    QString errors;
};

class MakeTemplate : public ::testing::Test {
protected:
    // A fatal failure here makes the framework skip the test body, so no test works with an
    // unusable folder.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    QString writeSql(const QString& name, const QByteArray& text) const {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        // The file is flushed and closed as this returns, so the builder sees the full text.
        return file.fileName();
    }

    RunResult run(const QString& output, const QStringList& sqlFiles) const {
        QProcess process;
        process.start(QStringLiteral(KAVRI_MKTEMPLATE), QStringList{output} + sqlFiles);
        // After 60 seconds the run counts as failed, and the QProcess destructor kills a child
        // that is still running.
        if (!process.waitForFinished(60000))
            return {-1, QStringLiteral("did not finish")};
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardError())};
    }

    // Nothing but the wanted files may remain in the folder.
    QStringList leftovers() const {
        // The trailing star also catches side files, such as db.def.partial-journal.
        return QDir(m_dir.path()).entryList({QStringLiteral("*.partial*")}, QDir::Files);
    }

    // Each test gets its own fixture object, hence a fresh folder that is deleted with it.
    QTemporaryDir m_dir;
};

TEST_F(MakeTemplate, AppliesFilesInOrder) {
    const QString tables = writeSql(QStringLiteral("1.sql"),
                                    "-- a table\nCREATE TABLE Memo (RecordID INTEGER, Content TEXT "
                                    "COLLATE NOCASE);\nCREATE INDEX Memo_RecordID ON Memo "
                                    "(RecordID);\n");
    const QString seed =
        writeSql(QStringLiteral("2.sql"), "INSERT INTO Memo VALUES (1000, 'first');\n/* done */\n");
    const QString output = path(QStringLiteral("db.def"));

    // The order carries the test: the INSERT in 2.sql needs the Memo table from 1.sql, so the
    // reverse order would fail.
    const RunResult result = run(output, {tables, seed});
    ASSERT_EQ(result.exitCode, 0) << result.errors.toStdString();
    EXPECT_EQ(RawDb(output).scalar(QStringLiteral("SELECT Content FROM Memo WHERE RecordID = "
                                                  "1000")),
              QVariant(QStringLiteral("first")));
    // Write-ahead logging is recorded in the database file and would stay on in copies; "delete"
    // shows the template is not in that mode.
    EXPECT_EQ(RawDb(output).scalar(QStringLiteral("PRAGMA journal_mode")).toString(),
              QStringLiteral("delete"));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

// A template with no tables yet is still a database file, not an empty file
// that a copy would turn into a user's "database".
TEST_F(MakeTemplate, NoSqlGivesAnEmptyDatabase) {
    const QString output = path(QStringLiteral("db.emp"));
    ASSERT_EQ(run(output, {}).exitCode, 0);
    QFile file(output);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // SQLite writes nothing to a new file until something is stored, so merely opening and closing
    // one would leave zero bytes and no header.
    EXPECT_TRUE(file.read(16).startsWith("SQLite format 3"));
    EXPECT_TRUE(RawDb(output).tableNames().empty());
}

TEST_F(MakeTemplate, RebuildReplacesTheOldTemplate) {
    const QString output = path(QStringLiteral("AppDB.def"));
    ASSERT_EQ(run(output, {writeSql(QStringLiteral("a.sql"), "CREATE TABLE Old (x);")}).exitCode,
              0);
    ASSERT_EQ(run(output, {writeSql(QStringLiteral("b.sql"), "CREATE TABLE New (x);")}).exitCode,
              0);
    // The exact list shows that the second run starts afresh; SQL applied on top of the first
    // result would give both New and Old.
    EXPECT_EQ(RawDb(output).tableNames(), std::vector<QString>{QStringLiteral("New")});
}

TEST_F(MakeTemplate, BadInputFailsAndKeepsTheLastGoodTemplate) {
    struct Case {
        const char* what;
        QByteArray sql;       // empty: the file does not exist
        const char* location; // what the message must point at
    };
    const std::vector<Case> cases = {
        {"syntax error", "CREATE TABLE A (x);\n\n-- typo below\nCREATE TABEL B (y);\n",
         "broken.sql:4:"},
        {"error while running",
         "CREATE TABLE A (x NOT NULL);\nINSERT INTO A VALUES (1);\n"
         "INSERT INTO A VALUES (NULL);\n",
         "broken.sql:3:"},
        {"missing file", QByteArray(), "broken.sql"},
    };
    const QString output = path(QStringLiteral("profile.def"));
    ASSERT_EQ(
        run(output, {writeSql(QStringLiteral("good.sql"), "CREATE TABLE UserData (x);")}).exitCode,
        0);
    QFile good(output);
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    // Kept as raw bytes, so that even a rewrite with the same tables but different file content
    // would show.
    const QByteArray before = good.readAll();
    good.close();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString broken = path(QStringLiteral("broken.sql"));
        // The file from the case before would otherwise still be there, and the missing file case
        // would find it.
        QFile::remove(broken);
        if (!c.sql.isEmpty())
            writeSql(QStringLiteral("broken.sql"), c.sql);

        const RunResult result = run(output, {broken});
        EXPECT_NE(result.exitCode, 0);
        EXPECT_TRUE(result.errors.contains(QLatin1String(c.location)))
            << result.errors.toStdString();

        // Opening again by name reads whatever file now stands at the output path, even if the
        // builder had swapped in another.
        ASSERT_TRUE(good.open(QIODevice::ReadOnly));
        EXPECT_EQ(good.readAll(), before);
        good.close();
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
    }
}

} // namespace
} // namespace kavri::test
