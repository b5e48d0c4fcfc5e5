// Chorebook's record rules through the framework: ids from the two counters,
// the voice row of every change, archive and delete with shared voices, the
// sample that Copy and Paste carry, the completion toggle, the list, its
// eight orders, printing texts and Purge.

#include "ChorebookFixture.h"
#include "viewers/chorebook/Purge.h"
#include "viewers/chorebook/ToDoEdit.h"
#include "viewers/common/RecordList.h"

using namespace chorebooktest;
namespace ui = platform::ui;

namespace {

QVariantMap voiceEdit(int alarm) {
    return {{QStringLiteral("Completed"), 0},
            {QStringLiteral("AlarmStatus"), alarm},
            {QStringLiteral("Priority"), 2},
            {QStringLiteral("Content"), QStringLiteral("Changed")},
            {QStringLiteral("ToDoDate"), QDateTime(QDate(2001, 4, 1), QTime())},
            {QStringLiteral("AlarmDate"), QDateTime(QDate(2001, 3, 31), QTime(7, 0))}};
}

// A to-do with a voice alarm, as the edit dialog saves it: both rows, the
// sample's name from the voice id, both counters one down.
TEST_F(ChorebookTest, AddWithAVoiceAlarmMakesBothRows) {
    viewer::RecordDoc& doc = openBook();
    chorebook::ToDoForm form = chorebook::NewToDoForm(QDateTime(QDate(2001, 3, 5), QTime(10, 0)));
    form.alarmOn = true;
    form.voiceAlarm = true;
    // Recorded before the save, as "Record Voice Message" does.
    writeSample(0x3FFFFFFE, "recorded");
    const chorebook::SaveOutcome saved = chorebook::SaveToDoForm(doc, m_book, form, true, 0);
    ASSERT_EQ(saved.result, chorebook::SaveOutcome::Result::Saved);
    EXPECT_EQ(saved.id, 4999);
    EXPECT_EQ(newPc("ToDo"), 4999);
    EXPECT_EQ(newPc("ToDoVoice"), 0x3FFFFFFE);
    const QVariantMap row = toDo(4999);
    EXPECT_EQ(row.value("AlarmStatus").toString(), QStringLiteral("2"));
    EXPECT_EQ(row.value("VoiceID").toLongLong(), 0x3FFFFFFE);
    EXPECT_EQ(scalarOn(file("1/Current.mdb"),
                       QStringLiteral("select Filename from ToDoVoice where RecordID = ?"),
                       {0x3FFFFFFE})
                  .toString(),
              QStringLiteral("3ffffffe.alp"));
    EXPECT_EQ(doc.currRecord(), 4999);

    // A tone alarm takes no voice id.
    form.voiceAlarm = false;
    ASSERT_EQ(chorebook::SaveToDoForm(doc, m_book, form, true, 0).id, 4998);
    EXPECT_EQ(toDo(4998).value("VoiceID").toString(), QStringLiteral("0"));
    EXPECT_EQ(newPc("ToDoVoice"), 0x3FFFFFFE);
}

// UpdateRecord: the voice flag (the to-do keeps its row) x the AlarmStatus
// stored x whether the old voice row is there.
TEST_F(ChorebookTest, UpdateRecordKeepsOrMakesTheVoiceRow) {
    struct Case {
        bool flag;
        int alarm;
        bool rowThere;
    };
    std::vector<Case> cases;
    for (const bool flag : {false, true})
        for (const int alarm : {0, 1, 2, 3})
            for (const bool rowThere : {false, true})
                cases.push_back({flag, alarm, rowThere});
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const auto id = static_cast<qint32>(100 + k);
        const auto voice = static_cast<qint32>(500 + k);
        addToDo(id, QStringLiteral("Voice %1").arg(k), 3, voice);
        if (cases[k].rowThere)
            addVoiceRow(voice);
    }
    viewer::RecordDoc& doc = openBook();
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(testing::Message()
                     << "flag " << c.flag << " alarm " << c.alarm << " row " << c.rowThere);
        const auto id = static_cast<qint32>(100 + k);
        const auto voice = static_cast<qint32>(500 + k);
        const qint64 voiceCounter = newPc("ToDoVoice");
        m_book.setVoiceFlag(c.flag);
        ASSERT_TRUE(doc.updateRecord(id, voiceEdit(c.alarm)));
        const QVariantMap row = toDo(id);
        const bool speaks = c.alarm >= 2;
        const bool newVoice = speaks && !c.flag;
        const qint64 expected = !speaks ? 0 : c.flag ? voice : voiceCounter - 1;
        EXPECT_EQ(row.value("VoiceID").toLongLong(), expected);
        EXPECT_EQ(newPc("ToDoVoice"), newVoice ? voiceCounter - 1 : voiceCounter);
        EXPECT_EQ(voiceRows(voice), c.rowThere ? 1 : 0); // the old row is never removed here
        if (newVoice) {
            EXPECT_EQ(voiceRows(static_cast<qint32>(voiceCounter - 1)), 1);
        }
        EXPECT_EQ(row.value("AlarmDate").toString() == QStringLiteral("(null)"), c.alarm == 0);
        if (c.flag && speaks && c.rowThere) {
            EXPECT_NE(
                scalarOn(file("1/Current.mdb"),
                         QStringLiteral("select ModifyDate from ToDoVoice where RecordID = ?"),
                         {voice})
                    .toDateTime(),
                kStored);
        }
    }
    EXPECT_EQ(newPc("ToDo"), 5000);
}

// A voice to-do moves to the archive and back with its voice row, both
// keeping their ids, and Delete removes both; the sample stays throughout.
// A voice another to-do names survives the deletion of one of them.
TEST_F(ChorebookTest, ArchiveRestoreAndDeleteMoveBothRows) {
    addToDo(100, QStringLiteral("Call the plumber"), 2, 500, QDate());
    addVoiceRow(500);
    writeSample(500, "sample 500");
    viewer::RecordDoc& doc = openBook();

    ASSERT_TRUE(doc.archiveRecord(100));
    EXPECT_TRUE(toDo(100).isEmpty());
    EXPECT_EQ(voiceRows(500), 0);
    EXPECT_EQ(toDo(100, "1/Archive.mdb").value("VoiceID").toLongLong(), 500);
    EXPECT_EQ(toDo(100, "1/Archive.mdb").value("ToDoDate").toString(), QStringLiteral("(null)"));
    EXPECT_EQ(voiceRows(500, "1/Archive.mdb"), 1);

    doc.setArchiveView(true);
    ASSERT_TRUE(doc.archiveRecord(100));
    EXPECT_TRUE(toDo(100, "1/Archive.mdb").isEmpty());
    EXPECT_EQ(voiceRows(500, "1/Archive.mdb"), 0);
    EXPECT_EQ(toDo(100).value("VoiceID").toLongLong(), 500);
    EXPECT_EQ(voiceRows(500), 1);
    doc.setArchiveView(false);

    addToDo(101, QStringLiteral("Shares the voice"), 3, 500);
    doc.deleteRecord(100);
    EXPECT_TRUE(toDo(100).isEmpty());
    EXPECT_EQ(voiceRows(500), 1);
    doc.deleteRecord(101);
    EXPECT_EQ(voiceRows(500), 0);
    EXPECT_EQ(readSample(500), QByteArray("sample 500"));
}

// Copied once, pasted twice: two to-dos, each with a voice id, row and
// sample of its own.
TEST_F(ChorebookTest, CopyAndPasteTwiceGiveTwoOwnSamples) {
    addToDo(100, QStringLiteral("Feed the cat"), 2, 500);
    addVoiceRow(500);
    writeSample(500, "meow");
    viewer::RecordDoc& doc = openBook();
    viewer::RecordList list(doc);
    list.refill(100);
    list.copySelected();
    ASSERT_TRUE(list.copyHoldsFile());
    list.paste();
    list.paste();
    const qint32 first = 0x3FFFFFFE;
    const qint32 second = 0x3FFFFFFD;
    EXPECT_EQ(toDo(4999).value("VoiceID").toLongLong(), first);
    EXPECT_EQ(toDo(4998).value("VoiceID").toLongLong(), second);
    EXPECT_EQ(toDo(4998).value("Content").toString(), QStringLiteral("Feed the cat"));
    for (const qint32 voice : {first, second}) {
        EXPECT_EQ(voiceRows(voice), 1);
        EXPECT_EQ(readSample(voice), QByteArray("meow"));
    }
    EXPECT_EQ(readSample(500), QByteArray("meow"));
}

// A click in the Completed column changes Completed and ModifyDate only,
// also for a voice to-do the handheld marked 3; a second click undoes it.
TEST_F(ChorebookTest, TheCompletionToggleChangesOnlyCompleted) {
    addToDo(100, QStringLiteral("No date, no alarm"), 0, 0, QDate());
    addToDo(101, QStringLiteral("Speaks"), 3, 500);
    addVoiceRow(500);
    viewer::RecordDoc& doc = openBook();
    viewer::RecordList list(doc);
    for (const qint32 id : {100, 101}) {
        SCOPED_TRACE(id);
        list.refill(id);
        const QVariantMap before = toDo(id);
        ASSERT_TRUE(list.clickCell(list.selectedRow(), chorebook::ChorebookProgram::Completed));
        QVariantMap after = toDo(id);
        EXPECT_EQ(after.value("Completed").toString(), QStringLiteral("1"));
        EXPECT_NE(after.value("ModifyDate"), before.value("ModifyDate"));
        after.insert("Completed", before.value("Completed"));
        after.insert("ModifyDate", before.value("ModifyDate"));
        EXPECT_EQ(after, before);
        EXPECT_EQ(list.model()->rowAt(list.selectedRow()).texts.at(4), QStringLiteral("1"));
        ASSERT_TRUE(list.clickCell(list.selectedRow(), chorebook::ChorebookProgram::Completed));
        EXPECT_EQ(toDo(id).value("Completed").toString(), QStringLiteral("0"));
    }
    // Another column is no command.
    EXPECT_FALSE(list.clickCell(list.selectedRow(), chorebook::ChorebookProgram::Status));
    EXPECT_EQ(newPc("ToDoVoice"), 0x3FFFFFFF);
    EXPECT_EQ(voiceRows(500), 1);
}

// What the list shows: the status icons (3 speaks like 2), no date for a
// to-do without one, the completion as 0 or 1.
TEST_F(ChorebookTest, TheListShowsStatusDateAndCompletion) {
    addToDo(100, QStringLiteral("a\r\nsecond line"), 0, 0, QDate(2001, 3, 5));
    addToDo(101, QStringLiteral("b"), 1, 0, QDate());
    addToDo(102, QStringLiteral("c"), 2, 5, QDate(2001, 3, 6), "1/Current.mdb", 1);
    addToDo(103, QStringLiteral("d"), 3, 6, QDate(2001, 3, 7));
    setSetting("DATEFORMAT", "1");
    viewer::RecordDoc& doc = openBook();
    viewer::RecordList list(doc);
    doc.setSortCode(1);
    list.refill(0);
    ASSERT_EQ(list.model()->rowCount(), 4);
    const QStringList expected[] = {
        {QStringLiteral("a\r\nsecond line"), QStringLiteral("05/03/01"), QStringLiteral("0"),
         QStringLiteral("3"), QStringLiteral("0")},
        {QStringLiteral("b"), QString(), QStringLiteral("1"), QStringLiteral("3"),
         QStringLiteral("0")},
        {QStringLiteral("c"), QStringLiteral("06/03/01"), QStringLiteral("2"), QStringLiteral("3"),
         QStringLiteral("1")},
        {QStringLiteral("d"), QStringLiteral("07/03/01"), QStringLiteral("2"), QStringLiteral("3"),
         QStringLiteral("0")},
    };
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(list.model()->rowAt(row).texts, expected[row]) << row;
}

// The eight orders, each with its tie-breaks.
TEST_F(ChorebookTest, EightSortOrders) {
    addToDo(1, QStringLiteral("b"), 0, 0, QDate(2001, 3, 2), "1/Current.mdb", 0, 2);
    addToDo(2, QStringLiteral("a"), 0, 0, QDate(2001, 3, 3), "1/Current.mdb", 1, 1);
    addToDo(3, QStringLiteral("c"), 0, 0, QDate(), "1/Current.mdb", 0, 3);
    viewer::RecordDoc& doc = openBook();
    viewer::RecordList list(doc);
    const std::pair<int, std::vector<qint32>> orders[] = {
        {1, {2, 1, 3}}, {10, {3, 1, 2}}, {2, {3, 1, 2}}, {20, {2, 1, 3}},
        {3, {3, 1, 2}}, {30, {2, 3, 1}}, {4, {2, 1, 3}}, {40, {3, 1, 2}},
    };
    for (const auto& [code, ids] : orders) {
        doc.setSortCode(code);
        list.refill(0);
        std::vector<qint32> shown;
        for (int row = 0; row < list.model()->rowCount(); ++row)
            shown.push_back(list.model()->rowAt(row).id);
        EXPECT_EQ(shown, ids) << "sort code " << code;
    }
    // The header: a first click on Priority sorts ascending, a second descending.
    doc.setSortCode(2);
    ASSERT_TRUE(list.sortByColumn(chorebook::ChorebookProgram::Priority));
    EXPECT_EQ(doc.sortCode(), 4);
    ASSERT_TRUE(list.sortByColumn(chorebook::ChorebookProgram::Priority));
    EXPECT_EQ(doc.sortCode(), 40);
    EXPECT_FALSE(list.sortByColumn(chorebook::ChorebookProgram::Status));
}

// The report's texts: no due date gives an empty text; the alarm text is
// written only for a to-do with an alarm.
TEST_F(ChorebookTest, PrintTexts) {
    addToDo(100, QStringLiteral("due"), 1, 0, QDate(2001, 3, 5));
    addToDo(101, QStringLiteral("undated"), 0, 0, QDate());
    setSetting("DATEFORMAT", "2");
    viewer::RecordDoc& doc = openBook();
    doc.refreshDateFormat();
    platform::db::Recordset rows = doc.recordDb().openRecordset(
        platform::db::RecordsetType::Snapshot,
        QStringLiteral("SELECT * FROM ToDo WHERE RecordID >= 0 ORDER BY RecordID"));
    EXPECT_EQ(m_book.printTexts(rows, doc),
              (QVariantMap{{QStringLiteral("strToDoDate"), QStringLiteral("03/05/01")},
                           {QStringLiteral("strAlarmDate"), QStringLiteral("03/09/01")}}));
    rows.moveNext();
    EXPECT_EQ(m_book.printTexts(rows, doc),
              (QVariantMap{{QStringLiteral("strToDoDate"), QString()}}));
}

// Purge's cut-off: midnight at the start of the day the age gives, at any
// time of day; a month is 31 days across February too.
TEST_F(ChorebookTest, PurgeCutOff) {
    const struct {
        QDateTime now;
        int age;
        QDate gone;
        QDate stays;
    } cases[] = {
        {QDateTime(QDate(2001, 3, 15), QTime(0, 0)), 0, QDate(2001, 3, 7), QDate(2001, 3, 8)},
        {QDateTime(QDate(2001, 3, 15), QTime(23, 59)), 0, QDate(2001, 3, 7), QDate(2001, 3, 8)},
        {QDateTime(QDate(2001, 3, 15), QTime(12, 0)), 1, QDate(2001, 2, 28), QDate(2001, 3, 1)},
        {QDateTime(QDate(2001, 3, 15), QTime(12, 0)), 2, QDate(2001, 2, 21), QDate(2001, 2, 22)},
        {QDateTime(QDate(2001, 3, 3), QTime(8, 0)), 3, QDate(2001, 1, 30), QDate(2001, 1, 31)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.now.toString(Qt::ISODate).toStdString());
        execOn(file("1/Current.mdb"), QStringLiteral("delete from ToDo"));
        addToDo(1, QStringLiteral("gone"), 0, 0, c.gone);
        addToDo(2, QStringLiteral("stays"), 0, 0, c.stays);
        // A due date late in its day stays when its day does.
        execOn(file("1/Current.mdb"),
               QStringLiteral("update ToDo set ToDoDate = ? where "
                              "RecordID = 2"),
               {QDateTime(c.stays, QTime(0, 0, 1))});
        addToDo(3, QStringLiteral("no date"), 0, 0, QDate());
        viewer::RecordDoc& doc = openBook();
        EXPECT_EQ(chorebook::PurgeCutOff(c.now, c.age), c.stays);
        EXPECT_EQ(chorebook::PurgeToDos(doc, c.age, c.now), 1);
        EXPECT_TRUE(toDo(1).isEmpty());
        EXPECT_FALSE(toDo(2).isEmpty());
        EXPECT_FALSE(toDo(3).isEmpty());
    }
}

// In the archive view Purge touches Archive.mdb only; voice rows stay for
// the synchronisation.
TEST_F(ChorebookTest, PurgeInTheArchiveViewTouchesTheArchiveOnly) {
    addToDo(1, QStringLiteral("old current"), 2, 500, QDate(2000, 1, 1));
    addVoiceRow(500);
    addToDo(2, QStringLiteral("old archived"), 2, 600, QDate(2000, 1, 1), "1/Archive.mdb");
    addVoiceRow(600, "1/Archive.mdb");
    viewer::RecordDoc& doc = openBook();
    doc.setArchiveView(true);
    EXPECT_EQ(chorebook::PurgeToDos(doc, 3, QDateTime(QDate(2001, 3, 3), QTime(8, 0))), 1);
    EXPECT_TRUE(toDo(2, "1/Archive.mdb").isEmpty());
    EXPECT_EQ(voiceRows(600, "1/Archive.mdb"), 1);
    EXPECT_FALSE(toDo(1).isEmpty());
    EXPECT_EQ(voiceRows(500), 1);
}

} // namespace
