// Archive and Restore as one unit between Current.mdb and Archive.mdb, over
// programs without files, with pictures named in the record and with voice
// rows: an id the other database already holds is refused and both records
// stay; a failure at any step leaves the record where it was; a program
// killed between the two commits has its move finished (or undone, when the
// record was changed where it came from) at the next start.

#include "../ViewerFixture.h"
#include "ChoresProgram.h"
#include "platform/db/Transaction.h"
#include "platform/instance/FolderLock.h"
#include "viewers/common/MoveJournal.h"
#include "viewers/common/RecordList.h"
#include "viewers/common/RecordStamp.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace viewertest;
namespace ui = platform::ui;
namespace texts = viewer::texts;

namespace {

enum class Kind { Anniversaries, Pictures, VoiceRows };

const char* kindName(Kind kind) {
    switch (kind) {
    case Kind::Anniversaries:
        return "Anniversaries";
    case Kind::Pictures:
        return "Pictures";
    case Kind::VoiceRows:
        return "VoiceRows";
    }
    return "";
}

class RecordMoveTest : public ViewerTest {
protected:
    viewer::RecordProgram& program(Kind kind) {
        switch (kind) {
        case Kind::Anniversaries:
            m_program.setYear(kShownYear);
            return m_program;
        case Kind::Pictures:
            return m_pictures;
        case Kind::VoiceRows:
            return m_voices;
        }
        return m_program;
    }
    static QString table(Kind kind) {
        return kind == Kind::Anniversaries ? QStringLiteral("Anniversary")
               : kind == Kind::Pictures    ? QStringLiteral("Memo")
                                           : QStringLiteral("ToDo");
    }

    // A stored record of the kind, with its picture or its voice row.
    void store(Kind kind, qint32 id, const QString& text, const char* db) {
        const QDateTime when(QDate(2020, 1, 1), QTime(8, 0));
        switch (kind) {
        case Kind::Anniversaries:
            addAnniversary(id, text, QDate(kShownYear, 3, 1), false, db);
            break;
        case Kind::Pictures:
            execOn(file(db),
                   QStringLiteral("insert into Memo (RecordID, ModifyDate, Category, Content, "
                                  "Filename) values (?, ?, 0, ?, ?)"),
                   {id, when, text, viewer::attachmentName(id, QStringLiteral(".skt"))});
            break;
        case Kind::VoiceRows:
            execOn(file(db),
                   QStringLiteral("insert into ToDo (RecordID, ModifyDate, Category, Content, "
                                  "AlarmStatus, Priority, VoiceID) values (?, ?, 0, ?, 2, 1, ?)"),
                   {id, when, text, id + 1000});
            execOn(file(db),
                   QStringLiteral(
                       "insert into ToDoVoice (RecordID, ModifyDate, Filename) values (?, ?, ?)"),
                   {id + 1000, when, viewer::attachmentName(id + 1000, QStringLiteral(".alp"))});
            break;
        }
    }
    QString stamp(Kind kind, qint32 id, const char* db) const {
        platform::db::Database opened = platform::db::openDatabase(file(db));
        return viewer::recordStamp(opened, table(kind), id);
    }
    int voiceRows(qint32 link, const char* db) const {
        return scalarOn(file(db),
                        QStringLiteral("select count(*) from ToDoVoice where RecordID = ?"), {link})
            .toInt();
    }
    std::unique_ptr<viewer::RecordDoc> open(Kind kind, bool archiveView,
                                            ui::ScriptedPrompter& prompter) {
        auto doc = std::make_unique<viewer::RecordDoc>(program(kind), prompter);
        EXPECT_TRUE(doc->open(root(), QStringLiteral("Ann Lee")));
        if (archiveView)
            doc->setArchiveView(true);
        return doc;
    }
    QString journal(Kind kind) const { return file("1/") + table(kind) + QStringLiteral(".move"); }
    QString native(const char* db) const {
        return QDir::toNativeSeparators(QFileInfo(file(db)).absoluteFilePath());
    }

    ChoresProgram m_pictures{ChoresProgram::Files::Pictures};
    ChoresProgram m_voices{ChoresProgram::Files::VoiceRows};
};

struct Direction {
    const char* name;
    bool restore;
    const char* from;
    const char* to;
};
const Direction kDirections[] = {{"Archive", false, "1/Current.mdb", "1/Archive.mdb"},
                                 {"Restore", true, "1/Archive.mdb", "1/Current.mdb"}};
const Kind kKinds[] = {Kind::Anniversaries, Kind::Pictures, Kind::VoiceRows};

// The conduits leave one id in both databases: a move of it would make two
// records of one id, which a later Delete or Restore takes both of. It is
// refused with the program's text, the file and why; both records stay as
// they are, and so does the picture both name.
TEST_F(RecordMoveTest, AnIdBothDatabasesHoldIsRefusedAndBothStay) {
    for (const Kind kind : kKinds) {
        for (const Direction& way : kDirections) {
            SCOPED_TRACE(std::string(kindName(kind)) + " " + way.name);
            reseed();
            store(kind, 42, QStringLiteral("in Current"), "1/Current.mdb");
            store(kind, 42, QStringLiteral("in Archive"), "1/Archive.mdb");
            const QString from = stamp(kind, 42, way.from);
            const QString to = stamp(kind, 42, way.to);
            ui::ScriptedPrompter prompter(failOnSurprise());
            std::unique_ptr<viewer::RecordDoc> doc = open(kind, way.restore, prompter);
            viewer::RecordList list(*doc);
            list.refill(42);
            prompter.answer(ui::Button::Yes).answer(ui::Button::Ok);
            list.archiveSelected();

            ASSERT_EQ(prompter.asked().size(), 2u);
            EXPECT_EQ(prompter.asked()[1].caption, texts::kError);
            EXPECT_EQ(prompter.asked()[1].text,
                      program(kind).descriptor().archiveFailureText + QStringLiteral("\n\n") +
                          native(way.to) +
                          QStringLiteral(": already holds a record with this id."));
            EXPECT_EQ(stamp(kind, 42, way.from), from);
            EXPECT_EQ(stamp(kind, 42, way.to), to);
            if (kind == Kind::VoiceRows) {
                EXPECT_EQ(voiceRows(1042, way.from), 1);
                EXPECT_EQ(voiceRows(1042, way.to), 1);
            }
            EXPECT_EQ(list.selectedId(), 42) << "the record stays listed";
            EXPECT_FALSE(QFile::exists(journal(kind)));
        }
    }
}

// The move with a failure injected at each of its steps: the other
// database's commit, the commit of the database it comes from (after the
// other one committed), the note that bridges them, and a database another
// program holds. Each time the record stays where it was, whole, nothing of
// it is left in the other database, the user hears which file failed and
// why, and once the fault is gone the same move goes through.
TEST_F(RecordMoveTest, AFailureAtAnyStepLeavesTheRecordWhereItWas) {
    enum class Fault { TargetCommit, SourceCommit, Journal, SourceHeld };
    struct Case {
        const char* name;
        Fault fault;
        bool atSource; // the file the message names: the source, else the target
        const char* reason;
    };
    const Case cases[] = {
        {"TargetCommitFails", Fault::TargetCommit, false, "the disk is full."},
        {"SourceCommitFails", Fault::SourceCommit, true, "the disk is full."},
        {"NoteCannotBeWritten", Fault::Journal, false, "disk full."},
        {"SourceHeldByAnotherProgram", Fault::SourceHeld, true, "in use by another program."},
    };
    for (const Case& c : cases) {
        for (const Kind kind : {Kind::Anniversaries, Kind::VoiceRows}) {
            for (const Direction& way : kDirections) {
                // One slow case (the busy wait) is enough.
                if (c.fault == Fault::SourceHeld && (kind != Kind::Anniversaries || way.restore))
                    continue;
                SCOPED_TRACE(std::string(c.name) + " " + kindName(kind) + " " + way.name);
                reseed();
                store(kind, 42, QStringLiteral("moving"), way.from);
                const QString before = stamp(kind, 42, way.from);
                ui::ScriptedPrompter prompter(failOnSurprise());
                std::unique_ptr<viewer::RecordDoc> doc = open(kind, way.restore, prompter);
                const QString fromPath = QFileInfo(file(way.from)).absoluteFilePath();
                const QString toPath = QFileInfo(file(way.to)).absoluteFilePath();
                {
                    platform::db::ScopedCommitFault commits([&](const QString& path) {
                        if (c.fault == Fault::TargetCommit && path == toPath)
                            return SQLITE_FULL;
                        if (c.fault == Fault::SourceCommit && path == fromPath)
                            return SQLITE_FULL;
                        return SQLITE_OK;
                    });
                    platform::files::ScopedWriteFault notes([&](const QString& path) {
                        return c.fault == Fault::Journal && path.endsWith(QLatin1String(".move"))
                                   ? ENOSPC
                                   : 0;
                    });
                    sqlite3* other = nullptr;
                    if (c.fault == Fault::SourceHeld) {
                        ASSERT_EQ(sqlite3_open_v2(fromPath.toUtf8().constData(), &other,
                                                  SQLITE_OPEN_READWRITE, nullptr),
                                  SQLITE_OK);
                        ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr),
                                  SQLITE_OK);
                    }
                    prompter.answer(ui::Button::Ok);
                    EXPECT_FALSE(doc->archiveRecord(42));
                    if (other) {
                        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
                        sqlite3_close(other);
                    }
                }
                ASSERT_EQ(prompter.asked().size(), 1u);
                const QString shown = prompter.asked()[0].text;
                const QString named = c.fault == Fault::Journal
                                          ? QDir::toNativeSeparators(journal(kind))
                                      : c.atSource ? native(way.from)
                                                   : native(way.to);
                EXPECT_EQ(shown, program(kind).descriptor().archiveFailureText +
                                     QStringLiteral("\n\n") + named + QStringLiteral(": ") +
                                     QLatin1String(c.reason));
                EXPECT_EQ(stamp(kind, 42, way.from), before);
                EXPECT_TRUE(stamp(kind, 42, way.to).isEmpty());
                if (kind == Kind::VoiceRows) {
                    EXPECT_EQ(voiceRows(1042, way.from), 1);
                    EXPECT_EQ(voiceRows(1042, way.to), 0);
                }
                EXPECT_FALSE(QFile::exists(journal(kind)));

                EXPECT_TRUE(doc->archiveRecord(42));
                EXPECT_TRUE(stamp(kind, 42, way.from).isEmpty());
                EXPECT_FALSE(stamp(kind, 42, way.to).isEmpty());
            }
        }
    }
}

// The program killed in the middle of a move (the move runs in a child
// process that ends at once where the fault hook is asked): before the
// other database committed, the record stays where it was; between the two
// commits, the next start finishes the move, unless the record was changed
// where it came from meanwhile (a synchronisation), which then undoes it, or
// changed in both, which keeps both. Never is a change lost.
TEST_F(RecordMoveTest, AMoveKilledBetweenItsCommitsIsEndedAtTheNextStart) {
    enum class Meanwhile { Nothing, SourceChanged, TargetChanged, BothChanged };
    struct Case {
        const char* name;
        bool killedBeforeTarget;
        Meanwhile meanwhile;
        bool inSource;
        bool inTarget;
    };
    const Case cases[] = {
        {"BeforeEitherCommit", true, Meanwhile::Nothing, true, false},
        {"BetweenTheCommits", false, Meanwhile::Nothing, false, true},
        {"BetweenThenChangedAtTheSource", false, Meanwhile::SourceChanged, true, false},
        {"BetweenThenChangedInTheTarget", false, Meanwhile::TargetChanged, false, true},
        {"BetweenThenChangedInBoth", false, Meanwhile::BothChanged, true, true},
    };
    for (const Case& c : cases) {
        for (const Kind kind : {Kind::Anniversaries, Kind::VoiceRows}) {
            for (const Direction& way : kDirections) {
                SCOPED_TRACE(std::string(c.name) + " " + kindName(kind) + " " + way.name);
                reseed();
                store(kind, 42, QStringLiteral("moving"), way.from);
                const QString fromPath = QFileInfo(file(way.from)).absoluteFilePath();
                const QString toPath = QFileInfo(file(way.to)).absoluteFilePath();
                const pid_t child = fork();
                ASSERT_GE(child, 0);
                if (child == 0) {
                    ui::ScriptedPrompter quiet([](const QString&) { _exit(4); });
                    viewer::RecordDoc doc(program(kind), quiet);
                    if (!doc.open(root(), QStringLiteral("Ann Lee")))
                        _exit(2);
                    if (way.restore)
                        doc.setArchiveView(true);
                    platform::db::ScopedCommitFault kill([&](const QString& path) {
                        if (path == (c.killedBeforeTarget ? toPath : fromPath))
                            _exit(0);
                        return SQLITE_OK;
                    });
                    doc.archiveRecord(42);
                    _exit(3); // the move ended before the kill
                }
                int status = 0;
                ASSERT_EQ(waitpid(child, &status, 0), child);
                ASSERT_TRUE(WIFEXITED(status));
                ASSERT_EQ(WEXITSTATUS(status), 0) << "killed where meant";

                // What a synchronisation does to a record meanwhile.
                auto change = [&](const char* db) {
                    execOn(file(db),
                           QStringLiteral("update %1 set Content = 'changed', ModifyDate = ? "
                                          "where RecordID = 42")
                               .arg(table(kind)),
                           {QDateTime::currentDateTime()});
                };
                if (c.meanwhile == Meanwhile::SourceChanged ||
                    c.meanwhile == Meanwhile::BothChanged)
                    change(way.from);
                if (c.meanwhile == Meanwhile::TargetChanged ||
                    c.meanwhile == Meanwhile::BothChanged)
                    change(way.to);
                const QString source = stamp(kind, 42, way.from);
                const QString target = stamp(kind, 42, way.to);

                // The next start of the program ends the move.
                ui::ScriptedPrompter prompter(failOnSurprise());
                std::unique_ptr<viewer::RecordDoc> doc = open(kind, false, prompter);
                EXPECT_FALSE(QFile::exists(journal(kind)));
                EXPECT_EQ(stamp(kind, 42, way.from), c.inSource ? source : QString());
                EXPECT_EQ(stamp(kind, 42, way.to), c.inTarget ? target : QString());
                if (kind == Kind::VoiceRows) {
                    EXPECT_EQ(voiceRows(1042, way.from), c.inSource ? 1 : 0);
                    EXPECT_EQ(voiceRows(1042, way.to), c.inTarget ? 1 : 0);
                }
                EXPECT_EQ(prompter.asked().size(), 0u);
            }
        }
    }
}

// A viewer started while a session of its user runs writes nothing before
// it has stepped aside: a move cut short is left as it is, note and both
// copies, until the session is over and the viewer is back at work.
TEST_F(RecordMoveTest, AMoveCutShortWaitsForTheSessionToEnd) {
    const Kind kind = Kind::VoiceRows;
    const Direction& way = kDirections[0];
    store(kind, 42, QStringLiteral("moving"), way.from);
    store(kind, 42, QStringLiteral("moving"), way.to);
    ASSERT_TRUE(viewer::MoveJournal(file("1"), table(kind))
                    .write({42, QStringLiteral("Archive.mdb"), stamp(kind, 42, way.from),
                            stamp(kind, 42, way.to)}));
    // The session has the databases open, as a session does.
    platform::db::Database sessionCurrent = platform::db::openDatabase(file("1/Current.mdb"));
    platform::db::Database sessionArchive = platform::db::openDatabase(file("1/Archive.mdb"));
    platform::db::Database sessionAppDb = platform::db::openDatabase(file("1/AppDB.mdb"));
    platform::instance::FolderLock session(platform::instance::kSessionLock,
                                           QStringLiteral("Pivane"));
    ASSERT_TRUE(session.tryTake(file("1")));

    // Every byte the viewer could write, with when it was last written.
    auto written = [&] {
        std::string state;
        const QDir folder(file("1"));
        for (const QFileInfo& info : folder.entryInfoList(QDir::Files, QDir::Name)) {
            // Readers note themselves in the shared memory, and the first
            // reader of a database makes its empty log.
            if (info.fileName().endsWith(QStringLiteral("-shm")) ||
                (info.fileName().endsWith(QStringLiteral("-wal")) && info.size() == 0))
                continue;
            state += (info.fileName() + QLatin1Char(' ') +
                      info.lastModified().toString(Qt::ISODateWithMs) + QLatin1Char(' ') +
                      QString::fromLatin1(QCryptographicHash::hash(readBytes(info.filePath()),
                                                                   QCryptographicHash::Sha1)
                                              .toHex()) +
                      QLatin1Char('\n'))
                         .toStdString();
        }
        return state;
    };
    const std::string before = written();
    ui::ScriptedPrompter prompter(failOnSurprise());
    std::unique_ptr<viewer::RecordDoc> doc = open(kind, false, prompter);
    ASSERT_TRUE(doc->isOpen());
    doc->setAside(true);
    // A finished message that comes before the session has let its lock go.
    doc->setAside(false);
    EXPECT_EQ(written(), before);
    EXPECT_TRUE(QFile::exists(journal(kind)));

    session.release();
    doc->setAside(false);
    EXPECT_FALSE(QFile::exists(journal(kind)));
    EXPECT_EQ(stamp(kind, 42, way.from), QString());
    EXPECT_EQ(voiceRows(1042, way.from), 0);
    EXPECT_EQ(voiceRows(1042, way.to), 1);
    EXPECT_TRUE(prompter.asked().empty());
}

// A move's note that cannot be read (something other than the program wrote
// it, or it is no file) leaves the move's record in both databases: the
// next start says so, with the note and why, keeps the note byte for byte
// under a name it says, and changes neither database. Where the note cannot
// be set aside it stays, and a move, which would write its own note over
// it, is refused; with it set aside, the next move goes through.
TEST_F(RecordMoveTest, ANoteThatCannotBeReadIsSaidAndKept) {
    enum class Damage { Garbled, Empty, AFolder, CannotBeSetAside };
    struct Case {
        const char* name;
        Damage damage;
        const char* reason;
    };
    const Case cases[] = {
        {"Garbled", Damage::Garbled, "it does not say which record went into which database."},
        {"Empty", Damage::Empty, "it does not say which record went into which database."},
        {"AFolder", Damage::AFolder, "a folder, not a file."},
        {"CannotBeSetAside", Damage::CannotBeSetAside,
         "it does not say which record went into which database."},
    };
    const Kind kind = Kind::Pictures;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reseed();
        store(kind, 42, QStringLiteral("moved"), "1/Current.mdb");
        store(kind, 42, QStringLiteral("moved"), "1/Archive.mdb");
        store(kind, 43, QStringLiteral("staying"), "1/Current.mdb");
        const QByteArray garbled("id=fourty-two\ntarget=Elsewhere.mdb\n");
        if (c.damage == Damage::AFolder)
            ASSERT_TRUE(QDir().mkpath(journal(kind)));
        else
            writeBytes(journal(kind), c.damage == Damage::Empty ? QByteArray() : garbled);
        const QString current = stamp(kind, 42, "1/Current.mdb");
        const QString archived = stamp(kind, 42, "1/Archive.mdb");
        const QString aside = journal(kind) + QStringLiteral("-damaged");

        ui::ScriptedPrompter prompter(failOnSurprise());
        prompter.answer(ui::Button::Ok);
        platform::files::ScopedRenameFault refused([&](const QString& path) {
            return c.damage == Damage::CannotBeSetAside && path == journal(kind) ? EACCES : 0;
        });
        std::unique_ptr<viewer::RecordDoc> doc = open(kind, false, prompter);
        const bool stays = c.damage == Damage::CannotBeSetAside;
        ASSERT_EQ(prompter.asked().size(), 1u);
        EXPECT_EQ(prompter.asked()[0].caption, texts::kError);
        EXPECT_EQ(prompter.asked()[0].text,
                  texts::kMoveNoteDamaged + QStringLiteral("\n\n") +
                      QDir::toNativeSeparators(journal(kind)) + QStringLiteral(": ") +
                      QLatin1String(c.reason) + QStringLiteral("\n\n") +
                      (stays ? texts::kMoveNoteStays
                             : texts::kMoveNoteKept.arg(QDir::toNativeSeparators(aside))))
            << prompter.asked()[0].text.toStdString();
        EXPECT_EQ(stamp(kind, 42, "1/Current.mdb"), current);
        EXPECT_EQ(stamp(kind, 42, "1/Archive.mdb"), archived);
        const QString kept = stays ? journal(kind) : aside;
        if (c.damage == Damage::AFolder) {
            EXPECT_TRUE(QFileInfo(kept).isDir());
        } else {
            EXPECT_EQ(readBytes(kept), c.damage == Damage::Empty ? QByteArray() : garbled);
        }
        EXPECT_EQ(QFileInfo::exists(journal(kind)), stays);

        // The next move: refused while the note stays (said again), else
        // made, and the kept note is left as it is.
        if (stays)
            prompter.answer(ui::Button::Ok);
        EXPECT_EQ(doc->archiveRecord(43), !stays);
        EXPECT_EQ(prompter.asked().size(), stays ? 2u : 1u);
        EXPECT_EQ(stamp(kind, 43, "1/Current.mdb").isEmpty(), !stays);
        if (c.damage != Damage::AFolder) {
            EXPECT_EQ(readBytes(kept), c.damage == Damage::Empty ? QByteArray() : garbled);
        }
        EXPECT_EQ(stamp(kind, 42, "1/Current.mdb"), current);
        EXPECT_EQ(stamp(kind, 42, "1/Archive.mdb"), archived);
    }
}

// A note that cannot be read is no move: read() says so and why.
TEST(MoveJournal, ReadsWhatItWroteAndDecidesEachCutMove) {
    QTemporaryDir dir;
    const viewer::MoveJournal journal(dir.path(), QStringLiteral("Memo"));
    EXPECT_FALSE(journal.read().has_value());
    ASSERT_TRUE(journal.write(
        {7, QStringLiteral("Archive.mdb"), QStringLiteral("b"), QStringLiteral("a")}));
    const std::optional<viewer::MoveJournal::Entry> entry = journal.read();
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->id, 7);
    EXPECT_EQ(entry->target, QStringLiteral("Archive.mdb"));

    using R = viewer::MoveJournal::Resolution;
    const struct {
        const char* source;
        const char* target;
        R resolution;
    } cases[] = {{"", "a", R::Done},    {"b", "", R::Done},  {"b", "a", R::Finish},
                 {"b", "x", R::Finish}, {"x", "a", R::Undo}, {"x", "y", R::KeepBoth}};
    for (const auto& c : cases)
        EXPECT_EQ(viewer::MoveJournal::resolve(*entry, QString::fromLatin1(c.source),
                                               QString::fromLatin1(c.target)),
                  c.resolution)
            << c.source << "/" << c.target;

    QFile garbled(journal.path());
    ASSERT_TRUE(garbled.open(QIODevice::WriteOnly));
    garbled.write("id=seven\ntarget=Elsewhere.mdb\n");
    garbled.close();
    QString why;
    EXPECT_FALSE(journal.read(&why).has_value());
    EXPECT_EQ(why, QStringLiteral("it does not say which record went into which database"));
}

} // namespace
