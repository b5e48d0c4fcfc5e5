// New records in each of the six viewers, with a counter set back below ids
// already taken (a restored backup, a synchronisation that handed out the
// range again): the id steps past every id Current.mdb or Archive.mdb holds
// and past a file named after an id, the counter keeps the id given, and a
// Delete of the new record leaves the records of the taken ids alone. The
// second counter of Chorebook's voice rows and Expense's type numbers step
// past theirs the same way.

#include "../ViewerFixture.h"
#include "viewers/chorebook/ChorebookProgram.h"
#include "viewers/common/RecordList.h"
#include "viewers/expense/ExpenseProgram.h"
#include "viewers/expense/ExpenseTypes.h"
#include "viewers/memo/MemoProgram.h"
#include "viewers/sketch/SketchProgram.h"
#include "viewers/talknote/TalknoteProgram.h"

#include <QDir>
#include <QFile>

using namespace viewertest;
namespace ui = platform::ui;

namespace {

struct Viewer {
    const char* name;
    std::function<std::unique_ptr<viewer::RecordProgram>()> make;
    QVariantMap record; // what its dialog adds
};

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
    const QDateTime day(QDate(2003, 4, 5), QTime(9, 0));
    const Viewer viewers[] = {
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
    for (const Viewer& v : viewers) {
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

} // namespace
