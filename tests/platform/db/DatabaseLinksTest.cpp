// A database that leads out of the program folder through a link is never
// opened, whatever its name or spelling: not read, not written, not made.
// A copy's target that is a link is replaced by the copy; an installed
// template outside the program folder is read, never written.

#include "DbTestSupport.h"
#include "platform/db/Database.h"
#include "platform/db/DatabaseCopy.h"
#include "platform/db/DbError.h"
#include "platform/files/Files.h"
#include "tests/FolderContent.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <thread>
#include <unistd.h>

using namespace platform::db;
namespace files = platform::files;

namespace {

const QString kRow = QStringLiteral("CREATE TABLE T (Name TEXT COLLATE NOCASE)");

class DatabaseLinks : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        for (const char* folder : {"programs/3", "programs/Backup/3", "outside", "templates"})
            ASSERT_TRUE(QDir(m_dir.path()).mkpath(QLatin1String(folder)));
        test::databaseWith(outside(QStringLiteral("away.mdb")),
                           {kRow, QStringLiteral("insert into T values ('away')")});
        // Installed templates are single files in the rollback-journal mode,
        // as a copy leaves them.
        test::databaseWith(m_dir.filePath(QStringLiteral("scratch.mdb")),
                           {kRow, QStringLiteral("insert into T values ('template')")});
        copyDatabaseFile(m_dir.filePath(QStringLiteral("scratch.mdb")), templateFile());
        // The regular spelling a viewer's "Appdb.mdb" stands beside.
        test::databaseWith(in(QStringLiteral("3/AppDB.mdb")), {kRow});
        m_outsideBefore = outsideState();
    }

    QString programs() const { return m_dir.filePath(QStringLiteral("programs")); }
    QString in(const QString& rel) const { return programs() + QLatin1Char('/') + rel; }
    QString outside(const QString& name) const {
        return m_dir.filePath(QStringLiteral("outside/") + name);
    }
    QString templateFile() const { return m_dir.filePath(QStringLiteral("templates/db.def")); }

    // Every file outside the program folder with its bytes.
    QStringList outsideState() const {
        return kavritest::folderContent(m_dir.filePath(QStringLiteral("outside"))) +
               kavritest::folderContent(m_dir.filePath(QStringLiteral("templates")));
    }

    QTemporaryDir m_dir;
    QStringList m_outsideBefore;
};

// What each program does with a database file.
struct DbUse {
    const char* name;
    std::function<void(const QString& path, const QString& copyTo)> run;
};

const DbUse kOpens[] = {
    {"open and write",
     [](const QString& path, const QString&) {
         Database db = openDatabase(path);
         db.execute(QStringLiteral("insert into T values ('written')"));
     }},
    {"create", [](const QString& path, const QString&) { createDatabase(path); }},
    {"copy from it",
     [](const QString& path, const QString& copyTo) { copyDatabaseFile(path, copyTo); }},
};

// The names every program of the suite opens, in the spellings they use.
const char* const kNames[] = {
    "Profile.mdb",   "profile.mdb",   "Program.mdb",   "profile.bak",        "3/Current.mdb",
    "3/current.mdb", "3/Archive.mdb", "3/Recycle.mdb", "3/Appdb.mdb",        "3/appdb.mdb",
    "3/current.bak", "3/recycle.bak", "3/AppDB.mdb",   "Backup/profile.mdb", "Backup/3/Current.mdb",
};

TEST_F(DatabaseLinks, ADatabaseThatLeadsOutIsNeverOpenedWhateverItsName) {
    const files::ScopedProgramFolder confined(programs());
    for (const char* name : kNames) {
        for (const bool dangling : {false, true}) {
            const QString path = in(QString::fromLatin1(name));
            const QString target = dangling ? outside(QStringLiteral("none.mdb"))
                                            : outside(QStringLiteral("away.mdb"));
            QFile::remove(path);
            ASSERT_TRUE(QFile::link(target, path));
            for (const DbUse& use : kOpens) {
                SCOPED_TRACE(std::string(name) + ", " + use.name + (dangling ? ", dangling" : ""));
                std::optional<DbError> refusal;
                try {
                    use.run(path, in(QStringLiteral("copy.mdb")));
                } catch (const DbError& e) {
                    refusal = e;
                }
                ASSERT_TRUE(refusal);
                EXPECT_EQ(refusal->code(), ErrorCode::OutsideProgramFolder);
                EXPECT_EQ(refusal->file(), path);
                EXPECT_EQ(plainReason(*refusal),
                          QStringLiteral("it leads to %1 through a link, outside the program "
                                         "folder %2; it is not opened")
                              .arg(target, programs()));
                EXPECT_TRUE(refusal->message().contains(path));
                EXPECT_EQ(outsideState(), m_outsideBefore);
            }
        }
    }
}

// A user's folder, or a backup folder, that is itself a link leads every
// database in it out: refused for the copies made into it too.
TEST_F(DatabaseLinks, AFolderThatLeadsOutTakesNoDatabaseAndNoCopy) {
    ASSERT_TRUE(QFile::link(m_dir.filePath(QStringLiteral("outside")), in(QStringLiteral("4"))));
    const files::ScopedProgramFolder confined(programs());
    Database source = openDatabase(in(QStringLiteral("3/AppDB.mdb")));
    const std::function<void(const QString&)> uses[] = {
        [](const QString& path) { openDatabase(path); },
        [](const QString& path) { createDatabase(path); },
        [this](const QString& path) { copyDatabaseFile(templateFile(), path); },
        [&source](const QString& path) { source.backupTo(path); },
    };
    for (const char* name : {"4/away.mdb", "4/AppDB.mdb", "4/current.bak"}) {
        for (const auto& use : uses) {
            SCOPED_TRACE(name);
            try {
                use(in(QString::fromLatin1(name)));
                ADD_FAILURE() << "opened";
            } catch (const DbError& e) {
                EXPECT_EQ(e.code(), ErrorCode::OutsideProgramFolder);
                EXPECT_EQ(e.file(), in(QString::fromLatin1(name)));
            }
            EXPECT_EQ(outsideState(), m_outsideBefore);
        }
    }
}

// A link from one user's folder into another's leads out of the folder it
// stands in: no open, copy or attach by path reaches the other user's
// databases through it, and the refusal says where it leads.
TEST_F(DatabaseLinks, ALinkIntoAnotherUsersFolderTakesNoDatabase) {
    ASSERT_TRUE(QDir(programs()).mkpath(QStringLiteral("4")));
    test::databaseWith(in(QStringLiteral("4/Current.mdb")), {kRow});
    ASSERT_TRUE(QFile::link(in(QStringLiteral("4")), in(QStringLiteral("3/Theirs"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("../4"), in(QStringLiteral("3/Near"))));
    ASSERT_TRUE(
        QFile::link(QStringLiteral("../4/Current.mdb"), in(QStringLiteral("3/Current.mdb"))));
    const QStringList theirsBefore = kavritest::folderContent(in(QStringLiteral("4")));
    const files::ScopedProgramFolder confined(programs());
    Database kept = test::databaseWith(in(QStringLiteral("kept.mdb")), {kRow});
    const DbUse attach{"attach and write", [&kept](const QString& path, const QString&) {
                           kept.execute(QStringLiteral("attach database ? as other"), {path});
                           kept.execute(QStringLiteral("insert into other.T values ('x')"));
                       }};
    for (const char* name : {"3/Theirs/Current.mdb", "3/Near/Current.mdb", "3/Current.mdb"}) {
        const QString path = in(QString::fromLatin1(name));
        for (const DbUse& use : {kOpens[0], kOpens[2], attach}) {
            SCOPED_TRACE(std::string(name) + ", " + use.name);
            try {
                use.run(path, in(QStringLiteral("copy.mdb")));
                ADD_FAILURE() << "reached the other user's database";
            } catch (const DbError& e) {
                if (std::string(use.name) != attach.name) {
                    EXPECT_EQ(e.code(), ErrorCode::OutsideProgramFolder);
                    EXPECT_EQ(plainReason(e),
                              QStringLiteral("it leads to %1 through a link, out of the folder "
                                             "that link stands in; it is not opened")
                                  .arg(in(QStringLiteral("4/Current.mdb"))));
                }
            }
        }
        EXPECT_EQ(kavritest::folderContent(in(QStringLiteral("4"))), theirsBefore);
    }
    // "create" would make a file where the link leads: refused as well.
    EXPECT_THROW(createDatabase(in(QStringLiteral("3/Near/New.mdb"))), DbError);
    EXPECT_EQ(kavritest::folderContent(in(QStringLiteral("4"))), theirsBefore);
}

// A copy's target is made anew: a link planted at its name is replaced, and
// what it points to is neither opened nor changed.
TEST_F(DatabaseLinks, ACopyReplacesALinkAtItsTarget) {
    const files::ScopedProgramFolder confined(programs());
    Database source = openDatabase(in(QStringLiteral("3/AppDB.mdb")));
    source.execute(QStringLiteral("insert into T values ('live')"));
    const struct {
        const char* name;
        std::function<void(const QString&)> copy;
        const char* rows;
    } copies[] = {
        {"a template copied", [this](const QString& p) { copyDatabaseFile(templateFile(), p); },
         "template"},
        {"a backup", [&source](const QString& p) { source.backupTo(p); }, "live"},
        {"a database copied",
         [this](const QString& p) { copyDatabaseFile(in(QStringLiteral("3/AppDB.mdb")), p); },
         "live"},
    };
    for (const auto& c : copies) {
        for (const char* name : {"3/appdb.bak", "3/Recycle.mdb", "Backup/3/Current.mdb"}) {
            SCOPED_TRACE(std::string(c.name) + " to " + name);
            const QString path = in(QString::fromLatin1(name));
            QFile::remove(path);
            ASSERT_TRUE(QFile::link(outside(QStringLiteral("away.mdb")), path));
            ASSERT_NO_THROW(c.copy(path));
            EXPECT_FALSE(QFileInfo(path).isSymLink());
            Database copy = openDatabase(path);
            EXPECT_EQ(test::rowsOf(copy, QStringLiteral("select Name from T")),
                      QString::fromLatin1(c.rows));
            EXPECT_EQ(outsideState(), m_outsideBefore);
        }
    }
}

// Installed data outside the program folder is read, never written; a
// database there is not opened to be changed; links that stay inside the
// program folder, and a process that names no program folder, open as ever.
TEST_F(DatabaseLinks, WhatLiesOutsideByItsNameIsOnlyRead) {
    {
        const files::ScopedProgramFolder confined(programs());
        ASSERT_NO_THROW(copyDatabaseFile(templateFile(), in(QStringLiteral("3/Current.mdb"))));
        EXPECT_EQ(outsideState(), m_outsideBefore);
        try {
            openDatabase(templateFile());
            ADD_FAILURE() << "opened to be written";
        } catch (const DbError& e) {
            EXPECT_EQ(e.code(), ErrorCode::OutsideProgramFolder);
            EXPECT_EQ(plainReason(e),
                      QStringLiteral("it lies outside the program folder %1; it is not written")
                          .arg(programs()));
        }
        ASSERT_TRUE(
            QFile::link(QStringLiteral("Current.mdb"), in(QStringLiteral("3/Recycle.mdb"))));
        EXPECT_NO_THROW(openDatabase(in(QStringLiteral("3/Recycle.mdb"))));
    }
    ASSERT_TRUE(
        QFile::link(outside(QStringLiteral("away.mdb")), in(QStringLiteral("3/Archive.mdb"))));
    EXPECT_NO_THROW(openDatabase(in(QStringLiteral("3/Archive.mdb"))));
}

// The engine's own companions of a database that stays inside: a link
// planted where its write-ahead log goes is not written through either.
TEST_F(DatabaseLinks, ALinkAtADatabasesLogIsNotWrittenThrough) {
    test::databaseWith(in(QStringLiteral("3/Current.mdb")), {kRow});
    {
        QFile log(outside(QStringLiteral("log")));
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        log.write("not a log");
    }
    m_outsideBefore = outsideState();
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        ASSERT_TRUE(QFile::link(outside(QStringLiteral("log")),
                                in(QStringLiteral("3/Current.mdb")) + QLatin1String(suffix)));
    const files::ScopedProgramFolder confined(programs());
    try {
        Database db = openDatabase(in(QStringLiteral("3/Current.mdb")));
        db.execute(QStringLiteral("insert into T values ('written')"));
    } catch (const DbError&) {
        // Refused by the engine: as good as by us.
    }
    EXPECT_EQ(outsideState(), m_outsideBefore);
}

// A link where the engine keeps a file beside a database stops the database
// from being used; what is said names that file and where it leads, not
// only the database, confined or not.
TEST_F(DatabaseLinks, ALinkBesideADatabaseIsNamedWithWhereItLeads) {
    const QString current = in(QStringLiteral("3/Current.mdb"));
    test::databaseWith(current, {kRow});
    const QString log = outside(QStringLiteral("log"));
    {
        QFile file(log);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a log");
    }
    m_outsideBefore = outsideState();
    const std::function<void()> uses[] = {
        [&] {
            Database db = openDatabase(current);
            db.execute(QStringLiteral("insert into T values ('written')"));
        },
        [&] { copyDatabaseFile(current, in(QStringLiteral("copy.mdb"))); },
    };
    for (const bool confine : {true, false}) {
        for (const char* suffix : {"-wal", "-shm", "-journal"}) {
            for (const auto& use : uses) {
                SCOPED_TRACE(std::string(suffix) + (confine ? ", confined" : "") +
                             (&use == uses ? ", opened" : ", copied"));
                const QString companion = current + QLatin1String(suffix);
                ASSERT_TRUE(QFile::link(log, companion));
                std::optional<files::ScopedProgramFolder> confined;
                if (confine)
                    confined.emplace(programs());
                std::optional<DbError> refusal;
                try {
                    use();
                } catch (const DbError& e) {
                    refusal = e;
                }
                ASSERT_TRUE(refusal);
                EXPECT_EQ(refusal->file(), current);
                EXPECT_EQ(plainReason(*refusal),
                          QStringLiteral("the file Current.mdb%1 beside it is a link to %2, which "
                                         "is never followed; it cannot be opened until that link "
                                         "is removed")
                              .arg(QLatin1String(suffix), log));
                EXPECT_TRUE(refusal->message().contains(QStringLiteral("Current.mdb") + suffix));
                EXPECT_TRUE(refusal->message().contains(log));
                EXPECT_EQ(outsideState(), m_outsideBefore);
                ASSERT_TRUE(QFile::remove(companion));
                // What the engine made beside it before it met the link.
                for (const char* made : {"-wal", "-shm", "-journal"})
                    QFile::remove(current + QLatin1String(made));
            }
        }
    }
}

// Links that stay inside the program folder lead to their database however
// they are spelled, for an open and for an attach by path alike; a folder of
// the program folder that is a link (a user's folder made another's) leads
// to none, whatever it leads to, and says where; links that go round in a
// loop lead nowhere.
TEST_F(DatabaseLinks, LinksThatStayInsideLeadToTheirDatabase) {
    test::databaseWith(in(QStringLiteral("3/Current.mdb")), {kRow});
    const struct {
        const char* link;
        QString target;
    } links[] = {
        {"3/Recycle.mdb", QStringLiteral("Current.mdb")},
        {"3/Archive.mdb", in(QStringLiteral("3/Current.mdb"))},
        {"5", QStringLiteral("3")},
        {"6", QStringLiteral("../programs/3")},
        {"7", QStringLiteral("Backup/../5")},
    };
    for (const auto& l : links)
        ASSERT_TRUE(QFile::link(l.target, in(QString::fromLatin1(l.link))));
    const files::ScopedProgramFolder confined(programs());
    Database kept = test::databaseWith(in(QStringLiteral("kept.mdb")), {kRow});
    for (const char* name : {"5/Current.mdb", "6/Current.mdb", "7/Archive.mdb"}) {
        SCOPED_TRACE(name);
        const QString path = in(QString::fromLatin1(name));
        // Every link on the way followed: 3/Archive.mdb too.
        const QString leadsTo = in(QStringLiteral("3/Current.mdb"));
        try {
            openDatabase(path);
            ADD_FAILURE() << "opened";
        } catch (const DbError& e) {
            EXPECT_EQ(e.file(), path);
            EXPECT_EQ(e.reason(), QStringLiteral("it leads to %1 through a link, which stands in "
                                                 "the program folder in place of a folder; it "
                                                 "is not opened")
                                      .arg(QDir::toNativeSeparators(leadsTo)));
        }
        EXPECT_THROW(kept.execute(QStringLiteral("attach database ? as other"), {path}), DbError);
    }
    Database untouched = openDatabase(in(QStringLiteral("3/Current.mdb")));
    EXPECT_EQ(test::rowsOf(untouched, QStringLiteral("select count(*) from T")),
              QStringLiteral("0"));
    untouched.close();
    int rows = 0;
    for (const char* name : {"3/Recycle.mdb", "3/Archive.mdb"}) {
        SCOPED_TRACE(name);
        const QString path = in(QString::fromLatin1(name));
        EXPECT_NO_THROW(
            openDatabase(path).execute(QStringLiteral("insert into T values ('opened')")));
        EXPECT_NO_THROW({
            kept.execute(QStringLiteral("attach database ? as other"), {path});
            kept.execute(QStringLiteral("insert into other.T values ('attached')"));
            kept.execute(QStringLiteral("detach database other"));
        });
        rows += 2;
        Database current = openDatabase(in(QStringLiteral("3/Current.mdb")));
        EXPECT_EQ(test::rowsOf(current, QStringLiteral("select count(*) from T")),
                  QString::number(rows));
    }
    ASSERT_TRUE(QFile::link(QStringLiteral("loop.mdb"), in(QStringLiteral("3/loop.mdb"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("Round"), in(QStringLiteral("3/Sketch"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("Sketch"), in(QStringLiteral("3/Round"))));
    for (const char* name : {"3/loop.mdb", "3/Sketch/Current.mdb"}) {
        SCOPED_TRACE(name);
        const QString path = in(QString::fromLatin1(name));
        for (const DbUse& use : kOpens) {
            SCOPED_TRACE(use.name);
            try {
                use.run(path, in(QStringLiteral("copy.mdb")));
                ADD_FAILURE() << "opened";
            } catch (const DbError& e) {
                EXPECT_EQ(e.file(), path);
                EXPECT_EQ(e.reason(), QStringLiteral("its links lead round in a loop"));
            }
        }
    }
    EXPECT_EQ(outsideState(), m_outsideBefore);
}

// A user's folder swapped for a link to an outside folder and back, over and
// over, while databases in it are opened, attached, written, made and
// copied in and out: whatever moment the swap meets, each use lands in the real folder or
// is refused, and nothing outside is made or changed.
TEST_F(DatabaseLinks, AFolderSwappedForALinkMidOpenLeadsNothingOut) {
    const QString user = in(QStringLiteral("3"));
    test::databaseWith(in(QStringLiteral("3/Current.mdb")), {kRow});
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("outside/3")));
    test::databaseWith(outside(QStringLiteral("3/Current.mdb")), {kRow});
    m_outsideBefore = outsideState();
    // The real folder by its descriptor, wherever its name stands: the test
    // cleans up in it without going through a name the swap may turn.
    const int real = ::open(QFile::encodeName(user).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(real, 0);
    Database kept = test::databaseWith(in(QStringLiteral("kept.mdb")), {kRow});
    const QString link = in(QStringLiteral("3-away"));
    ASSERT_TRUE(QFile::link(outside(QStringLiteral("3")), link));

    std::atomic_bool stop = false;
    std::atomic_int swaps = 0;
    std::thread swapper([&] {
        const QByteArray a = QFile::encodeName(user);
        const QByteArray b = QFile::encodeName(link);
        while (!stop) {
            if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE) == 0)
                ++swaps;
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    });
    const struct {
        const char* name;
        std::function<void()> use;
    } uses[] = {
        {"open and write",
         [&] {
             Database db = openDatabase(user + QStringLiteral("/Current.mdb"));
             db.execute(QStringLiteral("insert into T values ('written')"));
         }},
        {"open to read",
         [&] {
             Database db = openDatabase(user + QStringLiteral("/Current.mdb"), Access::ReadOnly);
             test::rowsOf(db, QStringLiteral("select count(*) from T"));
         }},
        {"create",
         [&] {
             createDatabase(user + QStringLiteral("/New.mdb")).execute(kRow);
             for (const char* suffix : {"", "-wal", "-shm", "-journal"})
                 ::unlinkat(real, (QByteArray("New.mdb") + suffix).constData(), 0);
         }},
        {"attach and write",
         [&] {
             kept.execute(QStringLiteral("attach database ? as other"),
                          {user + QStringLiteral("/Current.mdb")});
             const auto detach = qScopeGuard(
                 [&] { kept.tryExecute(QStringLiteral("detach database other")); });
             kept.execute(QStringLiteral("insert into other.T values ('attached')"));
         }},
        {"copy a template in",
         [&] { copyDatabaseFile(templateFile(), user + QStringLiteral("/Recycle.mdb")); }},
        {"back up into it", [&] { kept.backupTo(user + QStringLiteral("/Archive.mdb")); }},
        {"copy out of it",
         [&] {
             copyDatabaseFile(user + QStringLiteral("/Current.mdb"), in(QStringLiteral("copy.mdb")));
         }},
    };
    int done = 0;
    {
        const files::ScopedProgramFolder confined(programs());
        for (int round = 0; round < 400; ++round) {
            for (const auto& u : uses) {
                try {
                    u.use();
                    ++done;
                } catch (const DbError&) {
                    // Refused, or met the folder missing for an instant.
                }
            }
        }
    }
    stop = true;
    swapper.join();
    ::close(real);
    EXPECT_GT(swaps.load(), 0);
    EXPECT_GT(done, 0);
    // Named, not dumped: a database's bytes would bury which file it was.
    QStringList changed;
    const QStringList after = outsideState();
    for (const QString& entry : after) {
        if (!m_outsideBefore.contains(entry))
            changed << entry.section(u'=', 0, 0);
    }
    for (const QString& entry : m_outsideBefore) {
        if (!after.contains(entry))
            changed << entry.section(u'=', 0, 0);
    }
    EXPECT_EQ(changed, QStringList());
}

} // namespace
