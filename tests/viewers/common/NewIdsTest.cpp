// New records in each of the six viewers, with a counter set back below ids
// already taken (a restored backup, a synchronisation that handed out the
// range again): the id steps past every id Current.mdb, Archive.mdb or
// Recycle.mdb holds and past a file named after an id, the counter keeps the
// id given, and a Delete of the new record leaves the records of the taken
// ids alone. The second counter of Chorebook's voice rows and Expense's type
// numbers step past theirs the same way.

#include "../ViewerFixture.h"
#include "platform/db/Transaction.h"
#include "tests/FullDiskVfs.h"
#include "viewers/chorebook/ChorebookProgram.h"
#include "viewers/common/RecordList.h"
#include "viewers/expense/ExpenseProgram.h"
#include "viewers/expense/ExpenseTypes.h"
#include "viewers/memo/MemoProgram.h"
#include "viewers/sketch/SketchProgram.h"
#include "viewers/talknote/TalknoteProgram.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace viewertest;
namespace ui = platform::ui;

namespace {

struct Viewer {
    const char* name;
    std::function<std::unique_ptr<viewer::RecordProgram>()> make;
    QVariantMap record; // what its dialog adds
};

// The six viewers, each with what its dialog adds as a new record.
std::vector<Viewer> newRecordViewers() {
    const QDateTime day(QDate(2003, 4, 5), QTime(9, 0));
    return {
        {"Anniversaries",
         [] {
             auto p = std::make_unique<CAnniversariesProgram>();
             p->setYear(2003);
             return p;
         },
         {{QStringLiteral("Content"), QStringLiteral("new")}, {QStringLiteral("AnniDate"), day}}},
        {"Chorebook",
         [] { return std::make_unique<chorebook::ChorebookProgram>(); },
         {{QStringLiteral("Content"), QStringLiteral("new")},
          {QStringLiteral("Completed"), 0},
          {QStringLiteral("Priority"), 1},
          {QStringLiteral("AlarmStatus"), 0}}},
        {"Expense",
         [] { return std::make_unique<expense::ExpenseProgram>(); },
         {{QStringLiteral("ExpenseDate"), day},
          {QStringLiteral("Type"), 1},
          {QStringLiteral("Amt"), 2.5},
          {QStringLiteral("Currencies"), expense::kNoCurrency}}},
        {"Memo",
         [] { return std::make_unique<MemoProgram>(); },
         {{QStringLiteral("Content"), QStringLiteral("new")}, {QStringLiteral("Category"), 0}}},
        {"Sketch",
         [] { return std::make_unique<sketch::SketchProgram>(); },
         {{QStringLiteral("Notes"), QStringLiteral("new")}}},
        {"Talknote",
         [] { return std::make_unique<talknote::TalknoteProgram>(); },
         {{QStringLiteral("Notes"), QStringLiteral("new")}}},
    };
}

class NewIdsTest : public ViewerTest {
protected:
    // A row of only the id, as a synchronisation may leave one.
    void hold(const QString& table, qint32 id, const char* db, const QString& fileName = {}) {
        execOn(
            file(db),
            fileName.isEmpty()
                ? QStringLiteral("insert into [%1] (RecordID, ModifyDate) values (?, ?)").arg(table)
                : QStringLiteral(
                      "insert into [%1] (RecordID, ModifyDate, Filename) values (?, ?, ?)")
                      .arg(table),
            fileName.isEmpty() ? QVariantList{id, QDateTime::currentDateTime()}
                               : QVariantList{id, QDateTime::currentDateTime(), fileName});
    }
    int rowsOf(const QString& table, qint32 id, const char* db) const {
        return scalarOn(file(db),
                        QStringLiteral("select count(*) from [%1] where RecordID = ?").arg(table),
                        {id})
            .toInt();
    }
    void setCounter(const QString& row, qint32 value) {
        execOn(file("1/AppDB.mdb"),
               QStringLiteral("update ApplicationDB set NewPC = ? where DatabaseName = ?"),
               {value, row});
    }
    qint32 counter(const QString& row) const {
        return scalarOn(file("1/AppDB.mdb"),
                        QStringLiteral("select NewPC from ApplicationDB where DatabaseName = ?"),
                        {row})
            .toInt();
    }
};

TEST_F(NewIdsTest, EveryViewerStepsPastIdsEitherDatabaseOrTheFolderHolds) {
    for (const Viewer& v : newRecordViewers()) {
        SCOPED_TRACE(v.name);
        reseed();
        std::unique_ptr<viewer::RecordProgram> program = v.make();
        const viewer::ProgramDescriptor& d = program->descriptor();
        const QString table = d.recordTable;
        setCounter(d.appDbRow, 5000);
        hold(table, 4999, "1/Archive.mdb");
        hold(table, 4998, "1/Current.mdb");
        qint32 expected = 4997;
        QString stray;
        if (d.attachments.active() && !d.attachments.voiceRows()) {
            // A file left with the next id's name, a record of the other
            // database naming the one after, and a file with the name after
            // that in another spelling: none is written over.
            const QString folder = file("1/") + d.attachments.folder;
            ASSERT_TRUE(QDir().mkpath(folder));
            stray =
                folder + QLatin1Char('/') + viewer::attachmentName(4997, d.attachments.extension);
            writeBytes(stray, "left behind");
            hold(table, 10, "1/Archive.mdb", viewer::attachmentName(4996, d.attachments.extension));
            writeBytes(folder + QLatin1Char('/') +
                           viewer::attachmentName(4995, d.attachments.extension).toUpper(),
                       "left behind too");
            expected = 4994;
        }
        ui::ScriptedPrompter prompter(failOnSurprise());
        viewer::RecordDoc doc(*program, prompter);
        ASSERT_TRUE(doc.open(root(), QStringLiteral("Ann Lee")));
        EXPECT_EQ(doc.newRecordId(), expected);
        const qint32 id = doc.addRecord(v.record);
        EXPECT_EQ(id, expected);
        EXPECT_EQ(counter(d.appDbRow), id);
        EXPECT_EQ(rowsOf(table, id, "1/Current.mdb"), 1);
        EXPECT_EQ(doc.addRecord(v.record), expected - 1);
        if (!stray.isEmpty()) {
            EXPECT_EQ(readBytes(stray), QByteArray("left behind"));
        }

        // Deleting a record made here takes no other record with it.
        doc.deleteRecord(id);
        EXPECT_EQ(rowsOf(table, id, "1/Current.mdb"), 0);
        EXPECT_EQ(rowsOf(table, 4999, "1/Archive.mdb"), 1);
        EXPECT_EQ(rowsOf(table, 4998, "1/Current.mdb"), 1);
    }
}

// A to-do with a voice alarm takes a voice id of the second counter, past
// the voice rows either database holds; what the dialog names the recording
// after before the save (newSecondId) is the id the save takes.
TEST_F(NewIdsTest, VoiceIdsStepPastVoiceRowsOfEitherDatabase) {
    setCounter(QStringLiteral("ToDo"), 5000);
    setCounter(QStringLiteral("ToDoVoice"), 9000);
    hold(QStringLiteral("ToDoVoice"), 8999, "1/Archive.mdb", QStringLiteral("00002327.alp"));
    hold(QStringLiteral("ToDoVoice"), 8998, "1/Current.mdb", QStringLiteral("00002326.alp"));
    chorebook::ChorebookProgram program;
    ui::ScriptedPrompter prompter(failOnSurprise());
    viewer::RecordDoc doc(program, prompter);
    ASSERT_TRUE(doc.open(root(), QStringLiteral("Ann Lee")));
    EXPECT_EQ(doc.newSecondId(), 8997);
    const qint32 id = doc.addRecord({{QStringLiteral("Content"), QStringLiteral("call")},
                                     {QStringLiteral("Completed"), 0},
                                     {QStringLiteral("Priority"), 1},
                                     {QStringLiteral("AlarmStatus"), 2},
                                     {QStringLiteral("AlarmDate"), QDateTime::currentDateTime()}});
    ASSERT_NE(id, 0);
    EXPECT_EQ(scalarOn(file("1/Current.mdb"),
                       QStringLiteral("select VoiceID from ToDo where RecordID = ?"), {id})
                  .toInt(),
              8997);
    EXPECT_EQ(counter(QStringLiteral("ToDoVoice")), 8997);
    EXPECT_EQ(rowsOf(QStringLiteral("ToDoVoice"), 8999, "1/Archive.mdb"), 1);
    EXPECT_EQ(rowsOf(QStringLiteral("ToDoVoice"), 8998, "1/Current.mdb"), 1);
}

// A new expense type's number steps past the type numbers already taken.
TEST_F(NewIdsTest, ExpenseTypeNumbersStepPastTakenOnes) {
    setCounter(expense::kTypeCounterRow, 300);
    execOn(file("1/Current.mdb"),
           QStringLiteral("insert into ExpenseTypeNumberName (RecordID, ModifyDate, Category, "
                          "TypeNumber, TypeName) values (299, ?, 0, 299, 'Taken')"),
           {QDateTime::currentDateTime()});
    expense::ExpenseProgram program;
    ui::ScriptedPrompter prompter(failOnSurprise());
    viewer::RecordDoc doc(program, prompter);
    ASSERT_TRUE(doc.open(root(), QStringLiteral("Ann Lee")));
    expense::ExpenseTypeList types(doc, 0);
    prompter.enter(QStringLiteral("Parking"));
    types.add();
    EXPECT_EQ(scalarOn(file("1/Current.mdb"),
                       QStringLiteral("select RecordID from ExpenseTypeNumberName where "
                                      "TypeName = 'Parking'"))
                  .toInt(),
              298);
    EXPECT_EQ(counter(expense::kTypeCounterRow), 298);
    EXPECT_EQ(rowsOf(QStringLiteral("ExpenseTypeNumberName"), 299, "1/Current.mdb"), 1);
}

// The synchronisation keeps the rows it replaced or deleted in Recycle.mdb,
// and a row it moves there later replaces the one of its id there: an id
// only Recycle.mdb holds is taken, by a row of the counter's table or, where
// the records have files, by a recycled record naming the file of an id.
TEST_F(NewIdsTest, EveryCounterStepsPastIdsOnlyRecycleHolds) {
    struct Counter {
        std::string name;
        std::function<std::unique_ptr<viewer::RecordProgram>()> make;
        QString row;           // ApplicationDB's
        QString table;         // whose RecordID the ids become
        QString fileExtension; // records named after their id; empty: none
        qint32 top;            // NewPC
        std::function<qint32(viewer::RecordDoc&, ui::ScriptedPrompter&)> next;
    };
    std::vector<Counter> counters;
    for (const Viewer& v : newRecordViewers()) {
        const std::unique_ptr<viewer::RecordProgram> program = v.make();
        const viewer::ProgramDescriptor& d = program->descriptor();
        const bool files = d.attachments.active() && !d.attachments.voiceRows();
        counters.push_back(
            {std::string(v.name) + " records", v.make, d.appDbRow, d.recordTable,
             files ? d.attachments.extension : QString(), 5000,
             [](viewer::RecordDoc& doc, ui::ScriptedPrompter&) { return doc.newRecordId(); }});
    }
    counters.push_back(
        {"Chorebook voice rows", [] { return std::make_unique<chorebook::ChorebookProgram>(); },
         QStringLiteral("ToDoVoice"), QStringLiteral("ToDoVoice"), QString(), 9000,
         [](viewer::RecordDoc& doc, ui::ScriptedPrompter&) { return doc.newSecondId(); }});
    counters.push_back(
        {"Expense types", [] { return std::make_unique<expense::ExpenseProgram>(); },
         expense::kTypeCounterRow, QStringLiteral("ExpenseTypeNumberName"), QString(), 300,
         [this](viewer::RecordDoc& doc, ui::ScriptedPrompter& prompter) {
             expense::ExpenseTypeList types(doc, 0);
             prompter.enter(QStringLiteral("Parking"));
             types.add();
             return scalarOn(file("1/Current.mdb"),
                             QStringLiteral("select RecordID from ExpenseTypeNumberName where "
                                            "TypeName = 'Parking'"))
                 .toInt();
         }});
    for (const Counter& c : counters) {
        SCOPED_TRACE(c.name);
        reseed();
        ASSERT_TRUE(platform::files::copyFile(templateFolder() + QStringLiteral("/db.emp"),
                                              file("1/Recycle.mdb")));
        setCounter(c.row, c.top);
        hold(c.table, c.top - 1, "1/Recycle.mdb");
        qint32 expected = c.top - 2;
        if (!c.fileExtension.isEmpty()) {
            hold(c.table, 10, "1/Recycle.mdb", viewer::attachmentName(c.top - 2, c.fileExtension));
            expected = c.top - 3;
        }
        std::unique_ptr<viewer::RecordProgram> program = c.make();
        ui::ScriptedPrompter prompter(failOnSurprise());
        viewer::RecordDoc doc(*program, prompter);
        ASSERT_TRUE(doc.open(root(), QStringLiteral("Ann Lee")));
        EXPECT_EQ(c.next(doc, prompter), expected);
        EXPECT_EQ(rowsOf(c.table, c.top - 1, "1/Recycle.mdb"), 1);
    }
}

// A New in the framework, with the user's Recycle.mdb as a synchronisation
// may leave it: a record it recycled keeps its id and its row; a file there
// that holds no ids lets the next id through; one that cannot be read, or
// leads out of the program folder, stops the New with a message naming it,
// and nothing is stored or counted.
TEST_F(NewIdsTest, ANewRecordNeverTakesARecycledId) {
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString recycle = file("1/Recycle.mdb");
    const QString recycled = QStringLiteral("insert into Memo (RecordID, ModifyDate, Category, "
                                            "Content) values (4999, ?, 0, 'recycled')");
    struct Shape {
        const char* name;
        std::function<void()> make;
        qint32 id; // the new record's; 0: none is made
    };
    const Shape shapes[] = {
        {"HoldingTheRecycledRecord",
         [&] {
             ASSERT_TRUE(
                 platform::files::copyFile(templateFolder() + QStringLiteral("/db.emp"), recycle));
             execOn(recycle, recycled, {QDateTime::currentDateTime()});
         },
         4998},
        {"Missing", [] {}, 4999},
        {"WithoutTheTable",
         [&] {
             platform::db::createDatabase(recycle).execute(
                 QStringLiteral("create table Other (RecordID integer)"));
         },
         4999},
        {"NotADatabase", [&] { writeBytes(recycle, "not a database at all"); }, 0},
        {"LeadingOutside",
         [&] {
             const QString away = outside.filePath(QStringLiteral("Recycle.mdb"));
             ASSERT_TRUE(
                 platform::files::copyFile(templateFolder() + QStringLiteral("/db.emp"), away));
             execOn(away, recycled, {QDateTime::currentDateTime()});
             ASSERT_TRUE(QFile::link(away, recycle));
         },
         0},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        reseed();
        shape.make();
        setCounter(QStringLiteral("Memo"), 5000);
        const QByteArray before = readBytes(recycle);
        MemoProgram program;
        ui::ScriptedPrompter prompter(failOnSurprise());
        const platform::files::ScopedProgramFolder confined(root());
        viewer::RecordDoc doc(program, prompter);
        ASSERT_TRUE(doc.open(root(), QStringLiteral("Ann Lee")));
        if (shape.id == 0)
            prompter.answer(ui::Button::Ok);
        const qint32 id = doc.addRecord(
            {{QStringLiteral("Content"), QStringLiteral("new")}, {QStringLiteral("Category"), 0}});
        EXPECT_EQ(id, shape.id);
        EXPECT_EQ(counter(QStringLiteral("Memo")), shape.id == 0 ? 5000 : shape.id);
        EXPECT_EQ(scalarOn(file("1/Current.mdb"),
                           QStringLiteral("select count(*) from Memo where RecordID >= 4000"))
                      .toInt(),
                  shape.id == 0 ? 0 : 1);
        if (shape.id == 0) {
            EXPECT_EQ(prompter.asked().size(), 1u);
            for (const ui::PromptRequest& told : prompter.asked())
                EXPECT_TRUE(told.text.contains(recycle)) << told.text.toStdString();
        }
        EXPECT_EQ(readBytes(recycle), before) << "Recycle.mdb is only read";
    }
}

// A New waits for the disk once, for its record: the counter's commit and
// the current record's go into their logs without a wait. (A log's first
// write also syncs its header: here the logs were begun by a New before.)
TEST_F(NewIdsTest, ANewWaitsForTheDiskOnceForItsRecord) {
    for (const Viewer& v : newRecordViewers()) {
        SCOPED_TRACE(v.name);
        reseed();
        std::unique_ptr<viewer::RecordProgram> program = v.make();
        kavritest::FullDiskVfs disk(file("1"), false);
        ASSERT_TRUE(disk.installed());
        ui::ScriptedPrompter prompter(failOnSurprise());
        viewer::RecordDoc doc(*program, prompter);
        ASSERT_TRUE(doc.open(root(), QStringLiteral("Ann Lee")));
        ASSERT_NE(doc.addRecord(v.record), 0);
        disk.clearSyncs();
        const qint32 id = doc.addRecord(v.record);
        ASSERT_NE(id, 0);
        EXPECT_EQ(disk.syncsOf(QStringLiteral("Current.mdb-wal")), 1);
        EXPECT_EQ(disk.syncsOf(QString()), 1) << "nothing else waits";
        // What went in without a wait is there for every other reader.
        EXPECT_EQ(counter(program->descriptor().appDbRow), id);
        EXPECT_EQ(doc.currRecord(), id);
    }
}

// A New killed at each of its commits (the counter's, the record's), failing
// at each, and whole: the record is stored whole or not at all, and the next
// New takes the id below the last one handed out, which no record holds.
TEST_F(NewIdsTest, ANewKilledOrFailingAtEachCommitGivesNoIdTwice) {
    struct Step {
        const char* name;
        const char* at; // the database whose commit it stops before; "" none
        bool killed;
        qint32 next; // the id of the New made after it
    };
    const Step steps[] = {
        {"KilledAtTheCounter", "AppDB.mdb", true, 4999},
        {"KilledAtTheRecord", "Current.mdb", true, 4998},
        {"FailingAtTheCounter", "AppDB.mdb", false, 4999},
        {"FailingAtTheRecord", "Current.mdb", false, 4998},
        {"Whole", "", false, 4998},
    };
    for (const Viewer& v : newRecordViewers()) {
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(v.name) + " " + step.name);
            reseed();
            std::unique_ptr<viewer::RecordProgram> program = v.make();
            const viewer::ProgramDescriptor& d = program->descriptor();
            setCounter(d.appDbRow, 5000);
            const QString at = QString::fromLatin1(step.at);
            const auto stopAt = [&at](int rc) {
                return [&at, rc](const QString& path) {
                    if (at.isEmpty() || !path.endsWith(at, Qt::CaseInsensitive))
                        return SQLITE_OK;
                    if (rc == SQLITE_OK)
                        _exit(0);
                    return rc;
                };
            };
            if (step.killed) {
                const pid_t child = fork();
                ASSERT_GE(child, 0);
                if (child == 0) {
                    ui::ScriptedPrompter quiet([](const QString&) { _exit(4); });
                    viewer::RecordDoc doc(*program, quiet);
                    if (!doc.open(root(), QStringLiteral("Ann Lee")))
                        _exit(2);
                    platform::db::ScopedCommitFault kill(stopAt(SQLITE_OK));
                    doc.addRecord(v.record);
                    _exit(3);
                }
                int status = 0;
                ASSERT_EQ(waitpid(child, &status, 0), child);
                ASSERT_TRUE(WIFEXITED(status));
                ASSERT_EQ(WEXITSTATUS(status), 0);
            } else {
                ui::ScriptedPrompter prompter(failOnSurprise());
                viewer::RecordDoc doc(*program, prompter);
                ASSERT_TRUE(doc.open(root(), QStringLiteral("Ann Lee")));
                platform::db::ScopedCommitFault full(stopAt(SQLITE_FULL));
                if (!at.isEmpty())
                    prompter.answer(ui::Button::Ok);
                EXPECT_EQ(doc.addRecord(v.record) != 0, at.isEmpty());
            }
            const int stored = scalarOn(file("1/Current.mdb"),
                                        QStringLiteral("select count(*) from [%1] where RecordID "
                                                       "between 4000 and 4999")
                                            .arg(d.recordTable))
                                   .toInt();
            EXPECT_EQ(stored, at.isEmpty() ? 1 : 0);
            ui::ScriptedPrompter prompter(failOnSurprise());
            viewer::RecordDoc doc(*program, prompter);
            ASSERT_TRUE(doc.open(root(), QStringLiteral("Ann Lee")));
            EXPECT_EQ(doc.addRecord(v.record), step.next);
            EXPECT_EQ(rowsOf(d.recordTable, step.next, "1/Current.mdb"), 1);
            EXPECT_EQ(counter(d.appDbRow), step.next);
        }
    }
}

} // namespace
