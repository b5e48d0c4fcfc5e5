#include "platform/files/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QTemporaryDir>
#include <QUrl>
#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <optional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace files = platform::files;
using files::MakeFolderResult;

namespace {

// Delivers `good` bytes, then fails as a disk or network read would.
class FailingSource : public QIODevice {
public:
    explicit FailingSource(qint64 good) : m_left(good) { open(QIODevice::ReadOnly); }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        if (m_left == 0)
            return -1;
        const qint64 n = std::min(maxSize, m_left);
        std::fill_n(data, n, 'n');
        m_left -= n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }
    bool isSequential() const override { return true; }

private:
    qint64 m_left;
};

class FilesOps : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString at(const QString& rel) const { return m_dir.path() + QLatin1Char('/') + rel; }
    void put(const QString& rel, const QByteArray& data) {
        QFile f(at(rel));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(data.size(), f.write(data));
    }
    QByteArray content(const QString& rel) const {
        QFile f(at(rel));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QStringList entries(const QString& rel = {}) const {
        return QDir(at(rel)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                       QDir::Name);
    }

    QTemporaryDir m_dir;
};

TEST_F(FilesOps, WriteReusesTheExistingSpelling) {
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("3/EMail")));
    put(QStringLiteral("3/AppDB.mdb"), "old");

    EXPECT_TRUE(files::writeFile(at(QStringLiteral("3/appdb.MDB")), "new"));
    EXPECT_TRUE(files::writeFile(at(QStringLiteral("3/Email/000003E8.txt")), "body"));

    EXPECT_EQ((QStringList{"AppDB.mdb", "EMail"}), entries(QStringLiteral("3")));
    EXPECT_EQ("new", content(QStringLiteral("3/AppDB.mdb")));
    EXPECT_EQ((QStringList{"000003E8.txt"}), entries(QStringLiteral("3/EMail")));
}

TEST_F(FilesOps, CopyOverwritesUnderTheDestinationsSpelling) {
    put(QStringLiteral("db.def"), "template");
    put(QStringLiteral("Current.mdb"), "old user data");

    EXPECT_TRUE(files::copyFile(at(QStringLiteral("DB.DEF")), at(QStringLiteral("current.mdb"))));

    EXPECT_EQ((QStringList{"Current.mdb", "db.def"}), entries());
    EXPECT_EQ("template", content(QStringLiteral("Current.mdb")));
}

TEST_F(FilesOps, FailedWriteOrCopyKeepsTheOldDestination) {
    put(QStringLiteral("Current.mdb"), "precious");
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("folder")));

    // A read that breaks after more than one buffer has gone out.
    FailingSource broken(200 * 1024);
    EXPECT_FALSE(files::writeFile(at(QStringLiteral("Current.mdb")), broken));
    EXPECT_FALSE(
        files::copyFile(at(QStringLiteral("missing.def")), at(QStringLiteral("Current.mdb"))));
    EXPECT_FALSE(files::copyFile(at(QStringLiteral("folder")), at(QStringLiteral("Current.mdb"))));
    EXPECT_FALSE(
        files::copyFile(at(QStringLiteral("Current.mdb")), at(QStringLiteral("nofolder/x"))));

    EXPECT_EQ("precious", content(QStringLiteral("Current.mdb")));
    EXPECT_EQ((QStringList{"Current.mdb", "folder"}), entries()) << "a temporary file was left";
}

// A full disk shows itself for a small file only when the data leaves the
// cache: the write fails there, the old file stays, nothing half-written is
// linked into place, the sink hears which folder and why, and the next write
// with room succeeds.
TEST_F(FilesOps, AFullDiskFailsEvenASmallWriteAndIsTold) {
    put(QStringLiteral("00000090.alp"), "old sample");
    const struct {
        const char* name;
        QByteArray data;
        int error;
        const char* reason;
    } cases[] = {
        {"00000090.alp", QByteArray(300, 's'), ENOSPC, "disk full"},
        {"000003e8.txt", "a short mail body", ENOSPC, "disk full"},
        {"Bitmap1.skt", QByteArray(300 * 1024, 'p'), EDQUOT, "disk full"},
        {"sync.log", "Pi-Vane", EIO, "input/output error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray before = content(QString::fromLatin1(c.name));
        std::vector<files::WriteFailure> told;
        files::ScopedWriteFailureSink sink(
            [&told](const files::WriteFailure& failure) { told.push_back(failure); });
        {
            files::ScopedWriteFault full([&c](const QString&) { return c.error; });
            EXPECT_FALSE(files::writeFile(at(QString::fromLatin1(c.name)), c.data));
        }
        EXPECT_EQ(before, content(QString::fromLatin1(c.name)));
        ASSERT_EQ(1u, told.size());
        EXPECT_EQ(at(QString::fromLatin1(c.name)), told[0].path);
        EXPECT_EQ(m_dir.path(), told[0].folder());
        EXPECT_EQ(QString::fromLatin1(c.reason), told[0].reason());
        EXPECT_EQ(c.error == ENOSPC || c.error == EDQUOT, told[0].diskFull());

        EXPECT_TRUE(files::writeFile(at(QString::fromLatin1(c.name)), c.data));
        EXPECT_EQ(c.data, content(QString::fromLatin1(c.name)));
        EXPECT_EQ(1u, told.size()) << "a write with room was told as failed";
    }
    EXPECT_EQ(4, entries().size())
        << "a temporary file was left: " << entries().join(' ').toStdString();
}

// A note written for the next flush (nothing waits for the disk) is whole
// and in place at once, and a write the system refuses keeps the old note.
TEST_F(FilesOps, AWriteForTheNextFlushIsInPlaceAtOnceOrNotAtAll) {
    put(QStringLiteral("mailrune-run.txt"), "old note");
    {
        files::ScopedWriteFault full([](const QString&) { return ENOSPC; });
        EXPECT_FALSE(files::writeFile(at(QStringLiteral("mailrune-run.txt")), "new note",
                                      files::Durability::NextFlush));
    }
    EXPECT_EQ("old note", content(QStringLiteral("mailrune-run.txt")));
    EXPECT_TRUE(files::writeFile(at(QStringLiteral("mailrune-run.txt")), "new note",
                                 files::Durability::NextFlush));
    EXPECT_EQ("new note", content(QStringLiteral("mailrune-run.txt")));
    EXPECT_EQ(QStringList{QStringLiteral("mailrune-run.txt")}, entries())
        << "a temporary file was left";
}

// A write killed on the way leaves its temporary file beside its target.
// Each temporary that writeFile and a batch make is read back as its
// target's; no other name is, however like one it looks (a person's
// "note.txt.tmp-mine" included), so a clean-up takes only what a write of
// its own file left.
TEST_F(FilesOps, AWritesTemporaryFileIsReadBackAsItsTargetsAndNoOtherNameIs) {
    QStringList made;
    {
        const files::ScopedWriteFault watch([this, &made](const QString&) {
            for (const QString& name : entries())
                if (name.contains(QStringLiteral(".tmp")) && !made.contains(name))
                    made << name;
            return 0;
        });
        for (int i = 0; i < 64; ++i)
            ASSERT_TRUE(files::writeFile(at(QStringLiteral("note.txt")), "note"));
        files::WriteBatch batch;
        ASSERT_TRUE(batch.write(at(QStringLiteral("Batch.TXT")), "batch"));
        ASSERT_TRUE(batch.commit());
    }
    ASSERT_EQ(made.size(), 65) << made.join(' ').toStdString();
    for (const QString& name : made)
        EXPECT_EQ(files::temporaryFileTarget(name), name.startsWith(QStringLiteral("Batch"))
                                                        ? QStringLiteral("Batch.TXT")
                                                        : QStringLiteral("note.txt"))
            << name.toStdString();

    const struct {
        const char* name;
        std::optional<QString> target;
    } names[] = {
        {"note.txt.tmp0", QStringLiteral("note.txt")},
        {"note.txt.tmp1z141z3", QStringLiteral("note.txt")}, // the largest number
        {"a.tmp5.tmpx", QStringLiteral("a.tmp5")},
        {"note.txt", std::nullopt},
        {"note.txt.tmp", std::nullopt},
        {"note.txt.tmp-mine", std::nullopt},
        {"note.txt.tmpAB12", std::nullopt},
        {"note.txt.TMPab12", std::nullopt},
        {"note.txt.tmp0ab12", std::nullopt},
        {"note.txt.tmp+ab12", std::nullopt},
        {"note.txt.tmp1z141z4", std::nullopt}, // past 32 bits
        {"note.txt.tmpab12.bak", std::nullopt},
        {".tmpab12", std::nullopt},
    };
    for (const auto& c : names)
        EXPECT_EQ(files::temporaryFileTarget(QString::fromLatin1(c.name)), c.target) << c.name;
}

// A real write that the system refuses (a file-size limit stands in for a
// disk too small): checked, not taken as written. In a child process, so the
// limit binds nothing else.
TEST_F(FilesOps, AWriteTheSystemRefusesFailsAndKeepsTheOldFile) {
    put(QStringLiteral("Current.mdb"), "precious");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100, 100};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const bool written =
            files::writeFile(at(QStringLiteral("Current.mdb")), QByteArray(500, 'x'));
        ::_exit(!written && errno == EFBIG ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "the refused write was reported as written";
    EXPECT_EQ("precious", content(QStringLiteral("Current.mdb")));
    EXPECT_EQ((QStringList{"Current.mdb"}), entries());
}

// A batch moves nothing into place before its commit, then every file whole
// under the spelling on disk; a name new to the folder given twice in two
// spellings is one file; what was dropped or never committed leaves nothing.
TEST_F(FilesOps, ABatchPlacesItsFilesAtCommitUnderTheSpellingOnDisk) {
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("3/EMail")));
    put(QStringLiteral("3/AppDB.mdb"), "old");
    {
        files::WriteBatch batch;
        EXPECT_TRUE(batch.write(at(QStringLiteral("3/appdb.MDB")), "new"));
        EXPECT_TRUE(batch.write(at(QStringLiteral("3/Email/000003E8.txt")), "first"));
        EXPECT_TRUE(batch.write(at(QStringLiteral("3/email/000003e8.TXT")), "body"));
        EXPECT_TRUE(batch.write(at(QStringLiteral("3/EMail/000003e8.000")), "dropped"));
        batch.discardFrom(3);
        EXPECT_EQ(3, batch.size());
        EXPECT_EQ("old", content(QStringLiteral("3/AppDB.mdb")));
        EXPECT_EQ(files::Kind::Missing, files::kindOf(at(QStringLiteral("3/EMail/000003E8.txt"))));

        EXPECT_TRUE(batch.commit());
        EXPECT_EQ(0, batch.size());
        EXPECT_EQ((QStringList{"AppDB.mdb", "EMail"}), entries(QStringLiteral("3")));
        EXPECT_EQ("new", content(QStringLiteral("3/AppDB.mdb")));
        EXPECT_EQ((QStringList{"000003E8.txt"}), entries(QStringLiteral("3/EMail")));
        EXPECT_EQ("body", content(QStringLiteral("3/EMail/000003E8.txt")));

        EXPECT_TRUE(batch.write(at(QStringLiteral("3/EMail/000003e9.txt")), "never committed"));
    }
    EXPECT_EQ((QStringList{"000003E8.txt"}), entries(QStringLiteral("3/EMail")))
        << "an uncommitted file was left";
}

// A content that cannot reach the disk (a full disk shows itself there):
// the commit fails, no file of the batch is moved into place, the old files
// stay, the sink hears which file, and the next batch with room succeeds.
TEST_F(FilesOps, ABatchThatCannotReachTheDiskPlacesNoneOfItsFiles) {
    put(QStringLiteral("00000090.alp"), "old sample");
    std::vector<files::WriteFailure> told;
    files::ScopedWriteFailureSink sink(
        [&told](const files::WriteFailure& failure) { told.push_back(failure); });
    files::WriteBatch batch;
    const auto fill = [&] {
        EXPECT_TRUE(batch.write(at(QStringLiteral("000003e8.txt")), "a short mail body"));
        EXPECT_TRUE(batch.write(at(QStringLiteral("000003e8.000")), QByteArray(300 * 1024, 'p')));
        EXPECT_TRUE(batch.write(at(QStringLiteral("00000090.alp")), "new sample"));
    };
    fill();
    {
        files::ScopedWriteFault full([this](const QString& path) {
            return path == at(QStringLiteral("000003e8.000")) ? ENOSPC : 0;
        });
        EXPECT_FALSE(batch.commit());
    }
    EXPECT_EQ((QStringList{"00000090.alp"}), entries()) << "a file of the failed batch was left";
    EXPECT_EQ("old sample", content(QStringLiteral("00000090.alp")));
    ASSERT_EQ(1u, told.size());
    EXPECT_EQ(at(QStringLiteral("000003e8.000")), told[0].path);
    EXPECT_TRUE(told[0].diskFull());

    fill();
    EXPECT_TRUE(batch.commit());
    EXPECT_EQ((QStringList{"00000090.alp", "000003e8.000", "000003e8.txt"}), entries());
    EXPECT_EQ("new sample", content(QStringLiteral("00000090.alp")));
    EXPECT_EQ(1u, told.size()) << "a batch with room was told as failed";

    // A batch longer than the files it keeps open syncs its first files
    // early; their failure still fails the commit and places nothing.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("long")));
    for (const bool full : {true, false}) {
        SCOPED_TRACE(full ? "full" : "with room");
        files::ScopedWriteFault fault([this, full](const QString& path) {
            return full && path == at(QStringLiteral("long/0.txt")) ? ENOSPC : 0;
        });
        for (int i = 0; i < 300; ++i)
            ASSERT_TRUE(
                batch.write(at(QStringLiteral("long/%1.txt").arg(i)), QByteArray::number(i)));
        EXPECT_EQ(!full, batch.commit());
        EXPECT_EQ(full ? 0 : 300, entries(QStringLiteral("long")).size());
    }
    EXPECT_EQ("299", content(QStringLiteral("long/299.txt")));
    EXPECT_EQ(2u, told.size());
}

TEST_F(FilesOps, RewritingKeepsTheFilesAccess) {
    put(QStringLiteral("private.txt"), "old");
    ASSERT_TRUE(QFile::setPermissions(at(QStringLiteral("private.txt")),
                                      QFile::ReadOwner | QFile::WriteOwner));
    EXPECT_TRUE(files::writeFile(at(QStringLiteral("private.txt")), "new"));
    EXPECT_EQ("new", content(QStringLiteral("private.txt")));
    EXPECT_EQ(QFile::ReadOwner | QFile::WriteOwner,
              QFile::permissions(at(QStringLiteral("private.txt"))) &
                  (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup |
                   QFile::ReadOther | QFile::WriteOther));
}

// Where someone may have planted links (a queue of packages, a user's
// folder), a write puts the file in the link's place and never reaches what
// the link points to, also when it points nowhere; the file made there
// takes nothing of the target's access either.
TEST_F(FilesOps, AWriteTakesTheLinksPlaceAndLeavesItsTarget) {
    QTemporaryDir outside;
    const QString precious = outside.filePath(QStringLiteral("precious.app"));
    {
        QFile f(precious);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("precious");
    }
    put(QStringLiteral("source.app"), "copied");
    ASSERT_TRUE(QFile::link(precious, at(QStringLiteral("written.app"))));
    ASSERT_TRUE(QFile::link(precious, at(QStringLiteral("copied.app"))));
    ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("none.app")),
                            at(QStringLiteral("dangling.app"))));

    ASSERT_TRUE(QFile::setPermissions(precious, QFile::ReadOwner | QFile::WriteOwner));

    EXPECT_TRUE(files::writeFile(at(QStringLiteral("written.app")), "new"));
    EXPECT_TRUE(
        files::copyFile(at(QStringLiteral("source.app")), at(QStringLiteral("copied.app"))));
    EXPECT_TRUE(files::writeFile(at(QStringLiteral("dangling.app")), "new"));
    for (const char* name : {"written.app", "copied.app", "dangling.app"}) {
        const QString path = at(QString::fromLatin1(name));
        EXPECT_FALSE(QFileInfo(path).isSymLink()) << name;
    }
    EXPECT_EQ("new", content(QStringLiteral("written.app")));
    EXPECT_EQ("copied", content(QStringLiteral("copied.app")));
    EXPECT_EQ("new", content(QStringLiteral("dangling.app")));
    ASSERT_TRUE(files::writeFile(at(QStringLiteral("fresh.app")), "new"));
    EXPECT_EQ(QFile::permissions(at(QStringLiteral("fresh.app"))),
              QFile::permissions(at(QStringLiteral("written.app"))))
        << "the link's target passed its access on";
    QFile kept(precious);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ("precious", kept.readAll());
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::Files), QStringList{"precious.app"});
}

TEST_F(FilesOps, SwapExchangesTwoFoldersOrLeavesBoth) {
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("live")));
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("staged")));
    put(QStringLiteral("live/a.txt"), "old");
    put(QStringLiteral("staged/a.txt"), "new");
    EXPECT_TRUE(files::swapEntries(at(QStringLiteral("staged")), at(QStringLiteral("live"))));
    EXPECT_EQ("new", content(QStringLiteral("live/a.txt")));
    EXPECT_EQ("old", content(QStringLiteral("staged/a.txt")));
    EXPECT_FALSE(files::swapEntries(at(QStringLiteral("staged")), at(QStringLiteral("gone"))));
    EXPECT_EQ("old", content(QStringLiteral("staged/a.txt")));
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("live"), QStringLiteral("staged")}));
}

TEST_F(FilesOps, InsideFollowsEveryLinkOnTheWay) {
    QTemporaryDir outside;
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("programs/1/Acc")));
    ASSERT_TRUE(QFile::link(outside.path(), at(QStringLiteral("programs/1/Away"))));
    ASSERT_TRUE(
        QFile::link(at(QStringLiteral("programs/1/Acc")), at(QStringLiteral("programs/Near"))));
    const struct {
        const char* path;
        bool inside;
    } table[] = {
        {"programs/1/Acc", true},
        {"programs/1/Acc/new.app", true},
        {"programs/Near/new.app", true},
        {"programs/1/Away", false},
        {"programs/1/Away/new.app", false},
        {"programs/../elsewhere", false},
        {"programs", true},
    };
    for (const auto& c : table)
        EXPECT_EQ(files::isInside(at(QStringLiteral("programs")), at(QString::fromLatin1(c.path))),
                  c.inside)
            << c.path;
}

TEST_F(FilesOps, MakeFolderTellsWhatWasThere) {
    put(QStringLiteral("3"), "a file named like a user folder");
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("EMail")));
    const struct {
        const char* path;
        MakeFolderResult result;
    } table[] = {
        {"4", MakeFolderResult::Created},          {"4", MakeFolderResult::FolderExists},
        {"3", MakeFolderResult::FileExists},       {"EMail", MakeFolderResult::FolderExists},
        {"email", MakeFolderResult::FolderExists}, {"Email/Sub", MakeFolderResult::Created},
        {"missing/Sub", MakeFolderResult::Failed}, {"3/Sub", MakeFolderResult::Failed},
    };
    for (const auto& row : table)
        EXPECT_EQ(row.result, files::makeFolder(at(QString::fromUtf8(row.path)))) << row.path;
    EXPECT_EQ((QStringList{"3", "4", "EMail"}), entries());
    EXPECT_EQ(QStringList{"Sub"}, entries(QStringLiteral("EMail")));
}

TEST_F(FilesOps, MoveRefusesToReplaceUnlessAsked) {
    put(QStringLiteral("a.app"), "new app");
    put(QStringLiteral("Game.APO"), "installed");

    EXPECT_FALSE(files::moveFile(at(QStringLiteral("a.app")), at(QStringLiteral("game.apo"))));
    EXPECT_EQ("new app", content(QStringLiteral("a.app")));
    EXPECT_EQ("installed", content(QStringLiteral("Game.APO")));

    EXPECT_TRUE(files::moveFile(at(QStringLiteral("A.APP")), at(QStringLiteral("game.apo")), true));
    EXPECT_EQ(QStringList{"Game.APO"}, entries());
    EXPECT_EQ("new app", content(QStringLiteral("Game.APO")));

    EXPECT_FALSE(files::moveFile(at(QStringLiteral("gone.app")), at(QStringLiteral("x.app"))));
}

TEST_F(FilesOps, MoveToAnotherSpellingOfItselfChangesTheCase) {
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("email")));
    put(QStringLiteral("email/m.txt"), "mail");

    EXPECT_TRUE(files::moveFile(at(QStringLiteral("email")), at(QStringLiteral("EMail"))));

    EXPECT_EQ(QStringList{"EMail"}, entries());
    EXPECT_EQ("mail", content(QStringLiteral("EMail/m.txt")));
}

// A name of the program's own making is met only as spelled: another
// spelling of it is somebody else's file, left as it is; a link at it takes
// it as a file does; and nothing there is ever replaced.
TEST_F(FilesOps, AnOwnNameIsTakenAndMadeAsSpelled) {
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("Sketch")));
    put(QStringLiteral("Sketch/0000000C-REPLACED.SKT"), "the user's");
    put(QStringLiteral("Sketch/0000000c.skt"), "former");
    put(QStringLiteral("Sketch/0000000d.skt"), "another");
    ASSERT_TRUE(QFile::link(at(QStringLiteral("nowhere")),
                            at(QStringLiteral("Sketch/0000000d-replaced.skt"))));

    // The folder by any spelling, the name as spelled.
    const QString aside = at(QStringLiteral("sketch/0000000c-replaced.skt"));
    EXPECT_FALSE(files::takenAsSpelled(aside));
    EXPECT_TRUE(files::takenAsSpelled(at(QStringLiteral("sketch/0000000C-REPLACED.SKT"))));
    EXPECT_TRUE(files::takenAsSpelled(at(QStringLiteral("sketch/0000000d-replaced.skt"))));

    EXPECT_TRUE(files::moveToOwnName(at(QStringLiteral("sketch/0000000C.SKT")), aside));
    EXPECT_EQ((QStringList{"0000000C-REPLACED.SKT", "0000000c-replaced.skt", "0000000d.skt"}),
              entries(QStringLiteral("Sketch")));
    EXPECT_EQ("former", content(QStringLiteral("Sketch/0000000c-replaced.skt")));
    EXPECT_EQ("the user's", content(QStringLiteral("Sketch/0000000C-REPLACED.SKT")));
    EXPECT_TRUE(files::takenAsSpelled(aside));

    EXPECT_FALSE(files::moveToOwnName(at(QStringLiteral("Sketch/0000000d.skt")), aside));
    EXPECT_FALSE(files::moveToOwnName(at(QStringLiteral("Sketch/0000000d.skt")),
                                      at(QStringLiteral("Sketch/0000000d-replaced.skt"))));
    EXPECT_EQ("former", content(QStringLiteral("Sketch/0000000c-replaced.skt")));
    EXPECT_EQ("another", content(QStringLiteral("Sketch/0000000d.skt")));
    EXPECT_TRUE(QFileInfo(at(QStringLiteral("Sketch/0000000d-replaced.skt"))).isSymLink());
}

// A file of the program's own is read, written and removed under its name
// as spelled, its folder in any spelling. A file of another spelling beside
// it is somebody else's: never read for it, written over or removed, byte
// for byte as it was; and the write's temporary is named after the own
// name, so that a clean-up after a killed write knows it for its file's.
TEST_F(FilesOps, AnOwnFileIsReadWrittenAndRemovedOnlyAsSpelled) {
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("EMail")));
    put(QStringLiteral("EMail/Mailrune-Run.txt"), "the user's");
    const QString own = at(QStringLiteral("email/mailrune-run.txt"));

    EXPECT_EQ(files::readOwnFile(own), std::nullopt);
    EXPECT_FALSE(files::removeOwnFile(own));
    for (const files::Durability durability :
         {files::Durability::Now, files::Durability::NextFlush}) {
        QStringList temporaries;
        {
            const files::ScopedWriteFault watch([this, &temporaries](const QString&) {
                temporaries << entries(QStringLiteral("EMail")).filter(QStringLiteral(".tmp"));
                return 0;
            });
            EXPECT_TRUE(files::writeOwnFile(own, "own", durability));
        }
        ASSERT_EQ(temporaries.size(), 1);
        EXPECT_EQ(files::temporaryFileTarget(temporaries[0]), QStringLiteral("mailrune-run.txt"))
            << temporaries[0].toStdString();
    }
    EXPECT_EQ(files::readOwnFile(own), std::optional<QByteArray>("own"));
    EXPECT_EQ((QStringList{"Mailrune-Run.txt", "mailrune-run.txt"}),
              entries(QStringLiteral("EMail")));

    EXPECT_TRUE(files::removeOwnFile(own));
    EXPECT_FALSE(files::removeOwnFile(own));
    EXPECT_EQ(QStringList{"Mailrune-Run.txt"}, entries(QStringLiteral("EMail")));
    EXPECT_EQ("the user's", content(QStringLiteral("EMail/Mailrune-Run.txt")));
}

// A link planted under a program's own name leading out of the folder: the
// write takes its place, the removal takes the link, the target stays.
TEST_F(FilesOps, AnOwnFileThatIsALinkOutIsReplacedNotWrittenThrough) {
    QTemporaryDir outside;
    const QString precious = outside.filePath(QStringLiteral("ledger.txt"));
    {
        QFile f(precious);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("precious");
    }
    ASSERT_TRUE(QFile::link(precious, at(QStringLiteral("mailrune-sent.txt"))));
    ASSERT_TRUE(QFile::link(precious, at(QStringLiteral("mailrune-run.txt"))));

    EXPECT_TRUE(files::writeOwnFile(at(QStringLiteral("mailrune-sent.txt")), "own"));
    EXPECT_FALSE(QFileInfo(at(QStringLiteral("mailrune-sent.txt"))).isSymLink());
    EXPECT_EQ("own", content(QStringLiteral("mailrune-sent.txt")));
    EXPECT_TRUE(files::removeOwnFile(at(QStringLiteral("mailrune-run.txt"))));
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("mailrune-run.txt"))));
    QFile kept(precious);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ("precious", kept.readAll());
}

// A probe write leaves the folder as it found it: whatever stands under
// the probed name (a file, a link) or a name like it stays byte for byte,
// and the probe's own file, made under a name of its own that reads back
// as the probed name's temporary, is gone again. A failing step is told.
TEST_F(FilesOps, AProbeWriteTouchesNothingButItsOwnFile) {
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("EMail")));
    put(QStringLiteral("EMail/Mailrune-Probe.txt"), "the user's");
    put(QStringLiteral("outside.txt"), "precious");
    const QString own = at(QStringLiteral("email/mailrune-probe.txt"));
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "a link at the name" : "a file at the name");
        const QString there = at(QStringLiteral("EMail/mailrune-probe.txt"));
        QFile::remove(there);
        if (linked)
            ASSERT_TRUE(QFile::link(at(QStringLiteral("outside.txt")), there));
        else
            put(QStringLiteral("EMail/mailrune-probe.txt"), "the user's too");
        const QStringList before = entries(QStringLiteral("EMail"));

        QStringList made;
        {
            const files::ScopedWriteFault watch([&](const QString&) {
                made = entries(QStringLiteral("EMail"));
                for (const QString& name : before)
                    made.removeAll(name);
                return 0;
            });
            EXPECT_TRUE(files::probeWrite(own, "probe"));
        }
        ASSERT_EQ(made.size(), 1);
        EXPECT_EQ(files::temporaryFileTarget(made[0]), QStringLiteral("mailrune-probe.txt"));
        EXPECT_EQ(before, entries(QStringLiteral("EMail")));
        EXPECT_EQ(linked, QFileInfo(there).isSymLink());
        EXPECT_EQ(linked ? "precious" : "the user's too",
                  content(QStringLiteral("EMail/mailrune-probe.txt")));
        EXPECT_EQ("the user's", content(QStringLiteral("EMail/Mailrune-Probe.txt")));
        EXPECT_EQ("precious", content(QStringLiteral("outside.txt")));

        std::optional<files::WriteFailure> told;
        {
            const files::ScopedWriteFailureSink sink(
                [&told](const files::WriteFailure& failure) { told = failure; });
            const files::ScopedWriteFault full([](const QString&) { return ENOSPC; });
            EXPECT_FALSE(files::probeWrite(own, "probe"));
        }
        ASSERT_TRUE(told);
        EXPECT_TRUE(told->diskFull());
        EXPECT_EQ(before, entries(QStringLiteral("EMail")));
    }
}

TEST_F(FilesOps, RemoveTakesFilesOnly) {
    put(QStringLiteral("Sync.log"), "log");
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("Vox")));

    EXPECT_TRUE(files::removeFile(at(QStringLiteral("sync.LOG"))));
    EXPECT_FALSE(files::removeFile(at(QStringLiteral("sync.log"))));
    EXPECT_FALSE(files::removeFile(at(QStringLiteral("vox"))));
    EXPECT_EQ(QStringList{"Vox"}, entries());
}

TEST_F(FilesOps, ReadAndSizeTellMissingFromEmpty) {
    put(QStringLiteral("Empty.txt"), "");
    put(QStringLiteral("Body.txt"), "Hello\r\n");

    EXPECT_EQ(std::optional<qint64>(0), files::fileSize(at(QStringLiteral("empty.txt"))));
    EXPECT_EQ(std::optional<QByteArray>(QByteArray()),
              files::readFile(at(QStringLiteral("EMPTY.TXT"))));
    EXPECT_EQ(std::optional<qint64>(7), files::fileSize(at(QStringLiteral("body.txt"))));
    EXPECT_EQ(std::optional<QByteArray>("Hello\r\n"),
              files::readFile(at(QStringLiteral("BODY.txt"))));
    EXPECT_FALSE(files::fileSize(at(QStringLiteral("none.txt"))));
    EXPECT_FALSE(files::readFile(at(QStringLiteral("none.txt"))));
    EXPECT_FALSE(files::readFile(m_dir.path()));
    EXPECT_EQ(files::Kind::Folder, files::kindOf(m_dir.path()));
    EXPECT_EQ(files::Kind::File, files::kindOf(at(QStringLiteral("BODY.TXT"))));
    EXPECT_EQ(files::Kind::Missing, files::kindOf(at(QStringLiteral("none.txt"))));
}

class FilesTrash : public FilesOps {
protected:
    void SetUp() override {
        FilesOps::SetUp();
        m_oldDataHome = qgetenv("XDG_DATA_HOME");
        m_hadDataHome = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", at(QStringLiteral("data")).toUtf8());
    }
    void TearDown() override {
        if (m_hadDataHome)
            qputenv("XDG_DATA_HOME", m_oldDataHome);
        else
            qunsetenv("XDG_DATA_HOME");
    }

    QByteArray m_oldDataHome;
    bool m_hadDataHome = false;
};

TEST_F(FilesTrash, KeepsEveryTrashedNamesakeWithItsOrigin) {
    ASSERT_EQ(at(QStringLiteral("data/Trash")), files::trashFolder());
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("users/3 old/Vox")));
    put(QStringLiteral("users/3 old/Vox/1004.sup"), "owner");
    put(QStringLiteral("Notes.txt"), "first");

    ASSERT_TRUE(files::moveToTrash(at(QStringLiteral("notes.TXT"))));
    put(QStringLiteral("Notes.txt"), "second");
    ASSERT_TRUE(files::moveToTrash(at(QStringLiteral("Notes.txt"))));
    ASSERT_TRUE(files::moveToTrash(at(QStringLiteral("Users/3 OLD"))));
    EXPECT_FALSE(files::moveToTrash(at(QStringLiteral("Notes.txt"))));

    QStringList top = entries();
    top.removeAll(QStringLiteral("data"));
    EXPECT_EQ(QStringList{"users"}, top);
    EXPECT_EQ(QStringList{}, entries(QStringLiteral("users")));
    EXPECT_EQ((QStringList{"3 old", "Notes.2.txt", "Notes.txt"}),
              entries(QStringLiteral("data/Trash/files")));
    EXPECT_EQ("first", content(QStringLiteral("data/Trash/files/Notes.txt")));
    EXPECT_EQ("second", content(QStringLiteral("data/Trash/files/Notes.2.txt")));
    EXPECT_EQ("owner", content(QStringLiteral("data/Trash/files/3 old/Vox/1004.sup")));

    const QByteArray info = content(QStringLiteral("data/Trash/info/3 old.trashinfo"));
    EXPECT_TRUE(info.startsWith("[Trash Info]\n")) << info.constData();
    EXPECT_TRUE(info.contains(
        "\nPath=" + QUrl::toPercentEncoding(at(QStringLiteral("users/3 old")), "/") + "\n"))
        << info.constData();
    EXPECT_TRUE(info.contains("\nDeletionDate=")) << info.constData();
}

// A file of the program's own goes to the trash only under its name as
// spelled, and only as the plain file the program made: a file of another
// spelling beside it, and a link or a folder under the own name, stay
// where they are, and the trash has none of them.
TEST_F(FilesTrash, AnOwnFileGoesToTheTrashOnlyAsSpelledAndAsAFile) {
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("EMail/0000002a.001")));
    put(QStringLiteral("EMail/0000002A.TXT"), "the user's");
    put(QStringLiteral("EMail/0000002a.txt.tmpab12"), "own");
    put(QStringLiteral("outside.txt"), "precious");
    ASSERT_TRUE(
        QFile::link(at(QStringLiteral("outside.txt")), at(QStringLiteral("EMail/0000002a.000"))));

    QString why;
    EXPECT_FALSE(files::moveOwnFileToTrash(at(QStringLiteral("email/0000002a.txt")), &why));
    EXPECT_EQ(QStringLiteral("no such file or folder"), why);
    EXPECT_FALSE(files::moveOwnFileToTrash(at(QStringLiteral("email/0000002a.000")), &why));
    EXPECT_EQ(QStringLiteral("a link, not a file"), why);
    EXPECT_FALSE(files::moveOwnFileToTrash(at(QStringLiteral("email/0000002a.001")), &why));
    EXPECT_EQ(QStringLiteral("a folder, not a file"), why);
    EXPECT_TRUE(files::moveOwnFileToTrash(at(QStringLiteral("email/0000002a.txt.tmpab12")), &why))
        << why.toStdString();

    EXPECT_EQ((QStringList{"0000002A.TXT", "0000002a.000", "0000002a.001"}),
              entries(QStringLiteral("EMail")));
    EXPECT_EQ("the user's", content(QStringLiteral("EMail/0000002A.TXT")));
    EXPECT_TRUE(QFileInfo(at(QStringLiteral("EMail/0000002a.000"))).isSymLink());
    EXPECT_EQ("precious", content(QStringLiteral("outside.txt")));
    EXPECT_EQ(QStringList{"0000002a.txt.tmpab12"}, entries(QStringLiteral("data/Trash/files")));
    EXPECT_EQ("own", content(QStringLiteral("data/Trash/files/0000002a.txt.tmpab12")));
}

} // namespace
