// A viewer started while a session of its user runs writes nothing into the
// user's databases until the session is over: not the current record its
// list selects, not the indexes and kept lengths a database made before
// lacks, not a folder row its start would put back. Once the session lets
// its lock go, the viewer comes back and writes them. The session is a
// program that holds the user's session lock without any bus; the viewers
// are the real programs, each on a bus of its own.

#include "RealViewerTest.h"
#include "platform/instance/FolderHold.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QProcess>
#include <QThread>
#include <functional>
#include <map>

using namespace viewertest;
namespace instance = platform::instance;

namespace {

// The bytes of every database file below `folder`, by path: the files
// themselves and what their write-ahead logs hold (an empty log holds
// nothing; the shared memory beside it is no content).
std::map<QString, QByteArray> databaseBytes(const QString& folder) {
    std::map<QString, QByteArray> bytes;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = path.toLower();
        if (!name.endsWith(QLatin1String(".mdb")) && !name.endsWith(QLatin1String(".mdb-wal")) &&
            !name.endsWith(QLatin1String(".mdb-journal")))
            continue;
        QFile file(path);
        const QByteArray content = file.open(QIODevice::ReadOnly) ? file.readAll() : "?";
        if (!content.isEmpty() || name.endsWith(QLatin1String(".mdb")))
            bytes[path] = content;
    }
    return bytes;
}

// The first file whose bytes differ, for the failure's message.
std::string firstDifference(const std::map<QString, QByteArray>& before,
                            const std::map<QString, QByteArray>& now) {
    for (const auto& [path, bytes] : now) {
        const auto was = before.find(path);
        if (was == before.end())
            return path.toStdString() + " was made";
        if (was->second != bytes)
            return path.toStdString() + " was written";
    }
    for (const auto& [path, bytes] : before) {
        if (!now.contains(path))
            return path.toStdString() + " went";
    }
    return {};
}

struct Viewer {
    const char* word; // its window's word, the name its hold gives
    const char* program;
    const char* table;
    const char* appDbRow;
    // Its records as a database made before the list's indexes (and
    // Expense's folder lengths) holds them, one record 10 among them.
    const char* records;
};

class StartUnderSessionTest : public RealViewerTest {
protected:
    void TearDown() override {
        stop();
        RealViewerTest::TearDown();
    }
    void stop() {
        for (QProcess* process : {&m_viewer, &m_session})
            stopProgram(*process);
    }

    QString folder() const { return root() + QStringLiteral("/1"); }

    std::optional<instance::HoldUse> viewerUse(const QString& word) const {
        for (const instance::Holder& holder : instance::otherHolders(folder())) {
            if (holder.program == word)
                return holder.use;
        }
        return std::nullopt;
    }
    // Waits, while the viewer runs, until `done`; whether it came.
    bool waitFor(const std::function<bool()>& done, int ms = 60000) {
        QDeadlineTimer deadline(ms);
        while (!done() && m_viewer.state() == QProcess::Running && !deadline.hasExpired())
            QThread::msleep(50);
        return done();
    }
    // "type name" of each index and trigger of the records table, and of
    // the table of its lists' lengths.
    QStringList indexesOf(const char* table) const {
        QStringList names;
        platform::db::Database db = platform::db::openDatabase(file("1/Current.mdb"));
        for (platform::db::Recordset set = db.openRecordset(
                 platform::db::RecordsetType::Snapshot,
                 QStringLiteral("SELECT type || ' ' || name FROM sqlite_master WHERE sql IS NOT "
                                "NULL AND ((tbl_name = ?1 AND type IN ('index', 'trigger')) OR "
                                "(type = 'table' AND name = ?1 || '_CategoryLengths')) ORDER BY "
                                "type, name"),
                 {QString::fromLatin1(table)});
             !set.isEof(); set.moveNext())
            names.append(set.value(0).toString());
        return names;
    }
    qlonglong currRecord(const char* row) const {
        return scalarOn(file("1/AppDB.mdb"),
                        QStringLiteral("SELECT CurrRecord FROM ApplicationDB WHERE "
                                       "DatabaseName = ?"),
                        {QString::fromLatin1(row)})
            .toLongLong();
    }

    QProcess m_session;
    QProcess m_viewer;
};

TEST_F(StartUnderSessionTest, AViewerStartedDuringASessionWritesOnlyOnceItIsOver) {
    PrivateBus privateBus;
    ASSERT_TRUE(privateBus.connected()) << "no dbus-daemon";
    const Viewer viewers[] = {
        {"Expense", KAVRI_EXPENSE_PROGRAM, "Expense", "Expense",
         // The Unfiled folder's row gone too: the start puts it back.
         "DELETE FROM Expense;"
         "INSERT INTO Expense (RecordID, Category, CategoryName, Currencies) VALUES "
         "(-2147483647, 1, 'Business', 1);"
         "INSERT INTO Expense (RecordID, ModifyDate, Category, ExpenseDate, Type, Amt, "
         "Currencies) VALUES (10, '2001-03-05 00:00:00', 1, '2001-03-05 00:00:00', 0, 12.5, 1);"
         "UPDATE ApplicationDB SET CurrCat = 1 WHERE DatabaseName = 'Expense';"},
        {"To Do List", KAVRI_CHOREBOOK_PROGRAM, "ToDo", "ToDo",
         "INSERT INTO ToDo (RecordID, ModifyDate, Content, ToDoDate, AlarmDate) VALUES "
         "(10, '2001-03-05 00:00:00', 'Call', '2001-03-05 00:00:00', '2001-03-04 00:00:00');"},
        {"Memo", KAVRI_MEMO_PROGRAM, "Memo", "Memo",
         "INSERT INTO Memo (RecordID, ModifyDate, Category, Content, MemoDate) VALUES "
         "(10, '2001-03-05 00:00:00', 0, 'Shopping', '2001/03/05');"},
    };
    for (const Viewer& v : viewers) {
        SCOPED_TRACE(v.word);
        reseed();
        const QStringList whole = indexesOf(v.table);
        for (const QString& statement : QString::fromLatin1(v.records).split(u';')) {
            if (statement.trimmed().isEmpty())
                continue;
            execOn(file(statement.contains(QLatin1String("ApplicationDB")) ? "1/AppDB.mdb"
                                                                           : "1/Current.mdb"),
                   statement);
        }
        // As a database made before them: the record id's index stays.
        for (const QString& made : whole) {
            const QStringList kindAndName = made.split(u' ');
            if (!made.endsWith(QLatin1String("_RecordID")))
                execOn(file("1/Current.mdb"), QStringLiteral("DROP %1 IF EXISTS [%2]")
                                                  .arg(kindAndName.at(0), kindAndName.at(1)));
        }
        // A record no longer listed: the start makes the list's one record current.
        execOn(file("1/AppDB.mdb"),
               QStringLiteral("UPDATE ApplicationDB SET CurrRecord = 999 WHERE DatabaseName = ?"),
               {QString::fromLatin1(v.appDbRow)});
        ASSERT_LT(indexesOf(v.table).size(), whole.size());

        ASSERT_TRUE(holdSessionLock(m_session, QStringLiteral(KAVRI_FOLDER_HOLDER)));
        const std::map<QString, QByteArray> before = databaseBytes(root());

        prepare(m_viewer, privateBus);
        m_viewer.start(QString::fromLatin1(v.program), {});
        ASSERT_TRUE(m_viewer.waitForStarted(30000));
        const QString word = QString::fromLatin1(v.word);
        ASSERT_TRUE(waitFor([&] { return viewerUse(word) == instance::HoldUse::Aside; }))
            << "the viewer did not step aside; it said:\n"
            << m_viewer.readAll().toStdString();
        // Its window shows, paints its list and looks at the session lock
        // again meanwhile: none of it writes.
        std::string written;
        waitFor(
            [&] {
                written = firstDifference(before, databaseBytes(root()));
                return !written.empty();
            },
            4000);
        EXPECT_EQ(written, "") << "under the session";

        m_session.closeWriteChannel();
        ASSERT_TRUE(m_session.waitForFinished(30000));
        EXPECT_TRUE(waitFor([&] { return viewerUse(word) == instance::HoldUse::Open; }))
            << m_viewer.readAll().toStdString();
        EXPECT_TRUE(waitFor([&] { return indexesOf(v.table) == whole; }))
            << "made once the session is over: " << indexesOf(v.table).join(u' ').toStdString();
        EXPECT_TRUE(waitFor([&] { return currRecord(v.appDbRow) == 10; }))
            << currRecord(v.appDbRow);
        if (word == QLatin1String("Expense")) {
            EXPECT_EQ(scalarOn(file("1/Current.mdb"),
                               QStringLiteral("SELECT count(*) FROM Expense WHERE RecordID = "
                                              "-2147483648"))
                          .toInt(),
                      1)
                << "the Unfiled folder put back";
        }
        stop();
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
