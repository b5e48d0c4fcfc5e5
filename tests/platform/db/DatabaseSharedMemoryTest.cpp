// The engine names a database's shared memory after the first connection of
// a program that opened it, and removes it by that name as the program's
// last use of the database ends. That name stays the database's own folder
// for as long as the engine may use it: whatever this program opens and
// closes meanwhile, another program with a database of the same name in
// another folder keeps its shared memory, and two programs writing that
// database afterwards keep every row.

#include "DbTestSupport.h"
#include "platform/db/Database.h"
#include "platform/files/Files.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace platform::db;
namespace files = platform::files;

namespace {

const QString kTable = QStringLiteral("CREATE TABLE T (Name TEXT COLLATE NOCASE)");
const QString kInsert = QStringLiteral("insert into T values ('row')");
constexpr int kRounds = 100;

// Another program with a database open, in a process of its own, writing a
// row each time it is asked: in turns with this one, so that no two writes
// ever wait for each other.
class OtherProgram {
public:
    explicit OtherProgram(const QString& database) {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
            ADD_FAILURE() << "no socket pair";
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ends[0]);
            ::_exit(serve(database, ends[1]));
        }
        ::close(ends[1]);
        m_link = ends[0];
        char ready = 0;
        if (m_pid < 0 || ::recv(m_link, &ready, 1, 0) != 1 || ready != 'k')
            ADD_FAILURE() << "the other program did not open its database";
    }
    ~OtherProgram() { finish(); }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;

    // Whether it wrote its row.
    bool write() { return ask('w') == 'k'; }

    // Closes its database and ends; its exit status, 0 when all went well.
    int finish() {
        if (m_pid > 0) {
            ask('q');
            int status = 0;
            ::waitpid(m_pid, &status, 0);
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            m_pid = -1;
        }
        if (m_link >= 0)
            ::close(m_link);
        m_link = -1;
        return m_status;
    }

private:
    char ask(char command) {
        char answer = 0;
        if (::send(m_link, &command, 1, MSG_NOSIGNAL) != 1 || ::recv(m_link, &answer, 1, 0) != 1)
            return 0;
        return answer;
    }

    static int serve(const QString& path, int link) {
        auto answer = [link](char c) { return ::send(link, &c, 1, MSG_NOSIGNAL) == 1; };
        try {
            Database db = openDatabase(path);
            // Its log and shared memory exist from here on.
            db.execute(kInsert);
            answer('k');
            char command = 0;
            while (::recv(link, &command, 1, 0) == 1 && command == 'w')
                answer(db.tryExecute(kInsert).ok() ? 'k' : 'e');
            db.close();
            answer('k');
            return 0;
        } catch (...) {
            return 1;
        }
    }

    pid_t m_pid = -1;
    int m_link = -1;
    int m_status = -1;
};

std::optional<ino_t> inodeOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return info.st_ino;
}

int highestDescriptor() {
    int highest = -1;
    for (const QString& entry : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files))
        highest = std::max(highest, entry.toInt());
    return highest;
}

// Every number free up to `highest` taken by descriptors of `folder`, as any
// part of a program may take one for a folder of its own.
std::vector<int> takeNumbersFor(const QString& folder, int highest) {
    std::vector<int> taken;
    while (true) {
        const int fd =
            ::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            break;
        taken.push_back(fd);
        if (fd > highest)
            break;
    }
    return taken;
}

// "<rows> rows, <integrity check>" of the database at `path`, read whole.
QString rowsAndCheck(const QString& path) {
    sqlite3* db = nullptr;
    QString result;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
        SQLITE_OK) {
        auto first = [db](const char* sql) {
            sqlite3_stmt* statement = nullptr;
            QString text;
            if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
                sqlite3_step(statement) == SQLITE_ROW)
                text = QString::fromUtf8(
                    reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
            else
                text = QString::fromUtf8(sqlite3_errmsg(db));
            sqlite3_finalize(statement);
            return text;
        };
        result = first("select count(*) from T") + QStringLiteral(" rows, ") +
                 first("PRAGMA integrity_check");
    } else {
        result = QString::fromUtf8(sqlite3_errmsg(db));
    }
    sqlite3_close(db);
    return result;
}

// Two uses of one database in this program, the first ended, its folder's
// number (were it freed) taken by another user's folder, then the last
// ended: the other program's database of the same name there keeps its
// shared memory, and the two programs writing it in turns keep every row.
TEST(DatabaseSharedMemory, AnotherProgramsDatabaseOfTheSameNameKeepsItsSharedMemory) {
    const struct {
        const char* name;
        bool attached; // the second use attaches it to a connection of another database
    } cases[] = {
        {"a second connection", false},
        {"attached to another database's connection", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder dir;
        const QString programs = dir.file(QStringLiteral("programs"));
        for (const char* user : {"1", "2"})
            ASSERT_TRUE(QDir(programs).mkpath(QLatin1String(user)));
        const files::ScopedProgramFolder confined(programs);
        const QString mine = programs + QStringLiteral("/1/T.mdb");
        const QString theirs = programs + QStringLiteral("/2/T.mdb");
        test::databaseWith(mine, {kTable});
        test::databaseWith(theirs, {kTable});

        OtherProgram other(theirs);
        const std::optional<ino_t> theirMemory = inodeOf(theirs + QStringLiteral("-shm"));
        ASSERT_TRUE(theirMemory.has_value());
        {
            Database first = openDatabase(mine);
            first.execute(kInsert);
            Database second;
            Database host;
            if (c.attached) {
                host = test::databaseWith(programs + QStringLiteral("/Host.mdb"), {kTable});
                host.execute(QStringLiteral("attach database ? as mine"), {mine});
                host.execute(QStringLiteral("insert into mine.T values ('attached')"));
            } else {
                second = openDatabase(mine);
                second.execute(kInsert);
            }
            const int highest = highestDescriptor();
            first.close();
            const std::vector<int> taken = takeNumbersFor(programs + QStringLiteral("/2"), highest);
            if (c.attached)
                host.execute(QStringLiteral("detach database mine"));
            else
                second.close();
            for (const int fd : taken)
                ::close(fd);
        }
        EXPECT_EQ(inodeOf(theirs + QStringLiteral("-shm")), theirMemory)
            << "the other program's shared memory was removed";

        int refused = 0;
        {
            Database ours = openDatabase(theirs);
            for (int round = 0; round < kRounds; ++round) {
                refused += other.write() ? 0 : 1;
                refused += ours.tryExecute(kInsert).ok() ? 0 : 1;
            }
        }
        EXPECT_EQ(other.finish(), 0);
        EXPECT_EQ(refused, 0);
        EXPECT_EQ(rowsAndCheck(theirs), QStringLiteral("%1 rows, ok").arg(1 + 2 * kRounds));
    }
}

} // namespace
