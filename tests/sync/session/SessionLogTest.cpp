// The session log: what sync.log and sync.bak hold after each session, where
// they go, and the first line of a session.

#include "sync/session/SessionLog.h"

#include "platform/files/Files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace files = platform::files;

// Readable failure messages.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Gives a test a temporary folder of its own, so no log is carried from one test to the next.
// session() writes through the class under test and read() takes the raw bytes back from the disk.
class SessionLogFiles : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test writes to a folder that
    // was not made.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    // Content is compared as bytes, so line ends and encoding count. A file that cannot be read
    // gives "<missing>", which tells it apart from an empty one and shows up in the failure
    // message.
    QByteArray read(const char* name) const {
        return files::readFile(path(name)).value_or("<missing>");
    }

    // One session's log, written.
    bool session(const QStringList& lines) {
        // A new log object for each call: whatever an earlier session contributes to the file must
        // have come from the disk, not from memory.
        CSessionLog log;
        for (const QString& line : lines)
            log.Append(line);
        return log.WriteLogFile(m_dir.path());
    }

    QTemporaryDir m_dir;
};

TEST_F(SessionLogFiles, NewestSessionComesFirstAndTheBackupHoldsTheFileBefore) {
    ASSERT_TRUE(session(
        {QStringLiteral("Pi-Vane  03 Mar 2001 14:05:09"), QStringLiteral("Memo: 2 records")}));
    // Each line ends in CR LF and two empty lines close the session, so two appended lines give
    // four line ends in all.
    EXPECT_EQ(read("sync.log"), "Pi-Vane  03 Mar 2001 14:05:09\r\nMemo: 2 records\r\n\r\n\r\n");
    EXPECT_FALSE(files::isFile(path("sync.bak"))) << "there was no earlier log to keep";

    // Read before the next session, because that write replaces sync.log; both later comparisons
    // need the old content.
    const QByteArray first = read("sync.log");
    ASSERT_TRUE(session(
        {QStringLiteral("Pi-Vane  04 Mar 2001 09:00:00"), QStringLiteral("Terminated by user")}));
    EXPECT_EQ(read("sync.log"),
              "Pi-Vane  04 Mar 2001 09:00:00\r\nTerminated by user\r\n\r\n\r\n" + first);
    EXPECT_EQ(read("sync.bak"), first);

    // This content holds two sessions. The third write must back up both together, not just the
    // newest one.
    const QByteArray second = read("sync.log");
    ASSERT_TRUE(session({QStringLiteral("third")}));
    EXPECT_EQ(read("sync.bak"), second) << "the backup is always the file just before";
}

TEST_F(SessionLogFiles, TextKeepsEveryCharacter) {
    CSessionLog log;
    log.Append(QStringLiteral("Owner: Zoë Ångström"));
    ASSERT_TRUE(log.WriteLogFile(m_dir.path()));
    // The accented letters take two bytes each in UTF-8, so a log written in a one-byte encoding
    // would not decode to the same text.
    EXPECT_EQ(QString::fromUtf8(read("sync.log")),
              QStringLiteral("Owner: Zoë Ångström\r\n\r\n\r\n"));
}

// A log spelled otherwise by another program is the same file: it is
// continued under its own spelling, not left beside a second one.
TEST_F(SessionLogFiles, ExistingLogIsFoundWhateverItsCase) {
    ASSERT_TRUE(files::writeFile(path("SYNC.LOG"), "old\r\n"));
    ASSERT_TRUE(files::writeFile(path("Sync.Bak"), "older\r\n"));
    ASSERT_TRUE(session({QStringLiteral("new")}));
    // The full list of files is compared, so a second log or backup under another spelling would
    // fail the test. Sorting is by code unit: 'Y' comes before 'y', hence SYNC.LOG first.
    QStringList names = QDir(m_dir.path()).entryList(QDir::Files);
    names.sort();
    EXPECT_EQ(names, QStringList({QStringLiteral("SYNC.LOG"), QStringLiteral("Sync.Bak")}));
    EXPECT_EQ(read("SYNC.LOG"), "new\r\n\r\n\r\nold\r\n");
    EXPECT_EQ(read("Sync.Bak"), "old\r\n");
}

// When the new log cannot be written, the session's text is lost but nothing
// else: the earlier log and its backup stay as they were.
TEST_F(SessionLogFiles, UnwritableLogLeavesBothFilesIntact) {
    ASSERT_TRUE(files::writeFile(path("sync.bak"), "previous backup\r\n"));
    // A folder under the log's name blocks the write even for root, whom file permissions would
    // not stop.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("sync.log")));

    CSessionLog log;
    log.Append(QStringLiteral("lost session"));
    EXPECT_FALSE(log.WriteLogFile(m_dir.path()));
    // The failure text is the full path in the platform's separators, then the reason.
    EXPECT_EQ(log.Failure(), QDir::toNativeSeparators(path("sync.log")) +
                                 QStringLiteral(": a folder, not a file"));
    EXPECT_EQ(read("sync.bak"), "previous backup\r\n");
    EXPECT_TRUE(files::isFolder(path("sync.log")));
    // Text() ends after the line's own CR LF; the two closing empty lines belong to the file only.
    EXPECT_EQ(log.Text(), QStringLiteral("lost session\r\n")) << "kept for another try";
}

// A socket where the log should be: a file no program, root included, can
// read as a log.
bool makeUnreadable(const QString& path) {
    // Binding a Unix socket to a path creates an entry there that outlives the descriptor, so the
    // socket can be closed at once and the unreadable file stays.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    // sun_path is a fixed array. A name exactly as long as the array is refused too, which leaves
    // room for the terminating zero that the zeroed address already holds.
    if (native.size() >= qsizetype(sizeof(address.sun_path))) {
        ::close(fd);
        return false;
    }
    std::memcpy(address.sun_path, native.constData(), std::size_t(native.size()));
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    // False lets the caller's ASSERT_TRUE stop the test, which would prove nothing with a readable
    // or absent log.
    return bound;
}

// An old log that cannot be read costs neither itself nor this session: it
// is kept aside and the new log holds this session.
TEST_F(SessionLogFiles, UnreadableOldLogIsKeptAsideAndTheSessionWritten) {
    ASSERT_TRUE(files::writeFile(path("sync.bak"), "previous backup\r\n"));
    ASSERT_TRUE(makeUnreadable(path("sync.log")));
    // Checks the setup itself: if the socket could be read, the test would pass through the
    // ordinary path.
    ASSERT_FALSE(files::readFile(path("sync.log")));

    EXPECT_TRUE(session({QStringLiteral("this session")}));
    EXPECT_EQ(read("sync.log"), "this session\r\n\r\n\r\n");
    // The socket counts as a file here. Being unreadable is what shows that it has replaced the
    // readable "previous backup".
    EXPECT_EQ(files::kindOf(path("sync.bak")), files::Kind::File);
    EXPECT_FALSE(files::readFile(path("sync.bak"))) << "the unreadable log is the backup now";
}

// With a folder at sync.bak the old log cannot take that name. It must still survive, under a name
// starting with sync.log.unreadable-, while the new session is written as usual.
TEST_F(SessionLogFiles, UnreadableOldLogGoesUnderANameOfItsOwnWhenTheBackupCannotBeReplaced) {
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("sync.bak")));
    ASSERT_TRUE(makeUnreadable(path("sync.log")));

    EXPECT_TRUE(session({QStringLiteral("this session")}));
    EXPECT_EQ(read("sync.log"), "this session\r\n\r\n\r\n");
    EXPECT_TRUE(files::isFolder(path("sync.bak")));
    // QDir::System is needed to find it: Qt lists sockets as system files, and QDir::Files would
    // leave them out.
    const QStringList aside =
        QDir(m_dir.path()).entryList({QStringLiteral("sync.log.unreadable-*")}, QDir::System);
    EXPECT_EQ(aside.size(), 1) << aside.join(u' ').toStdString();
}

// Folder "7" is never created, so the write has to fail and report the path it tried. The empty
// listing at the end shows that it neither made the folder nor put a log beside it.
TEST_F(SessionLogFiles, MissingFolderWritesNothing) {
    CSessionLog log;
    log.Append(QStringLiteral("x"));
    EXPECT_FALSE(log.WriteLogFile(path("7")));
    EXPECT_EQ(log.Failure(), QDir::toNativeSeparators(path("7/sync.log")) +
                                 QStringLiteral(": no such file or directory"));
    EXPECT_TRUE(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// The log stays inside the program folder whatever the user's stored path says.
TEST(SessionLog, LogFolderIsInsideTheProgramFolder) {
    const QString program = QStringLiteral("/home/u/.local/share/kavri");
    struct Case {
        const char* what;
        QString userPath;
        QString expected;
    };
    // A single folder name is used once blanks and the trailing backslash are gone: " 7 \" gives
    // program/7. The other inputs, empty, climbing out or naming a drive, fall back to the program
    // folder itself.
    const std::vector<Case> cases = {
        {"a user's folder", QStringLiteral("3\\"), program + QStringLiteral("/3")},
        {"blanks round the number", QStringLiteral(" 7 \\"), program + QStringLiteral("/7")},
        {"no user known yet", QString(), program},
        {"an empty Path column", QStringLiteral("\\"), program},
        {"a path leaving the folder", QStringLiteral("..\\..\\etc\\"), program},
        {"a drive", QStringLiteral("C:\\"), program},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CSessionLog::LogFolder(program, c.userPath), c.expected) << c.what;
}

TEST(SessionLog, HeaderLineFollowsTheHandheldsFormats) {
    const QDateTime start(QDate(2001, 3, 3), QTime(14, 5, 9));
    struct Case {
        int dateFormat, timeFormat;
        const char* expected;
    };
    // Date format 1 puts the day first, 0 the year and 2 the month; the unknown value -1 is
    // written like 2. Time format 0 is the 12-hour clock, while 1 and 7 both give 24 hours.
    const std::vector<Case> cases = {
        {1, 0, "Pi-Vane  03 Mar 2001 02:05:09 PM"},
        {0, 1, "Pi-Vane  2001 Mar 03 14:05:09"},
        {2, 7, "Pi-Vane  Mar 03 2001 14:05:09"},
        {-1, 0, "Pi-Vane  Mar 03 2001 02:05:09 PM"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CSessionLog::HeaderLine(start, c.dateFormat, c.timeFormat),
                  QString::fromLatin1(c.expected))
            << c.dateFormat << "/" << c.timeFormat;
    // Half past midnight is the edge of the 12-hour clock: hour 0 must be written as 12 AM, not
    // 00.
    EXPECT_EQ(CSessionLog::HeaderLine(QDateTime(QDate(2001, 3, 3), QTime(0, 30, 0)), 1, 0),
              QStringLiteral("Pi-Vane  03 Mar 2001 12:30:00 AM"));
}

} // namespace
