#include "viewers/chorebook/ChorebookProgram.h"

#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/Recordset.h"
#include "viewers/common/RecordDoc.h"

#include <QDateTime>

namespace chorebook {

using platform::db::Recordset;
using platform::db::RecordsetType;
using viewer::ColumnAlign;

namespace {

// These names serve both as database names and as keys into the record maps, so they must match
// the spelling in the SQL texts below.
const QString kToDo = QStringLiteral("ToDo");
const QString kToDoVoice = QStringLiteral("ToDoVoice");
const QString kAlarmStatus = QStringLiteral("AlarmStatus");
const QString kAlarmDate = QStringLiteral("AlarmDate");
const QString kToDoDate = QStringLiteral("ToDoDate");
const QString kVoiceId = QStringLiteral("VoiceID");

// The row's RecordID and its file name come from the same voice id, so either one leads to the
// sample.
void addVoiceRow(platform::db::Database& db, qint32 voiceId) {
    db.execute(
        QStringLiteral("INSERT INTO ToDoVoice (RecordID, ModifyDate, Filename) VALUES (?, ?, ?)"),
        {voiceId, QDateTime::currentDateTime(), VoiceFileName(voiceId)});
}

// Gives 0, the value for no voice, when the to-do is gone and also when its VoiceID is Null.
qint32 storedVoiceId(platform::db::Database& db, qint32 id) {
    const Recordset row =
        db.openRecordset(RecordsetType::Snapshot,
                         QStringLiteral("SELECT VoiceID FROM ToDo WHERE RecordID = ?"), {id});
    return row.isEof() ? 0 : static_cast<qint32>(row.value(0).toLongLong());
}

} // namespace

bool IsAbsentDate(const QVariant& value) {
    if (value.isNull() || !value.isValid())
        return true;
    // A text that cannot be read as a date becomes an invalid QDateTime and counts as absent. Only
    // the day is compared with the zero date, so 30 December 1899 at 08:00 is absent too.
    const QDateTime date = value.toDateTime();
    return !date.isValid() || date.date() == QDate(1899, 12, 30);
}

bool IsVoiceAlarm(qint64 alarmStatus) {
    return alarmStatus == 2 || alarmStatus == 3;
}

QString VoiceFileName(qint32 voiceId) {
    return viewer::attachmentName(voiceId, QStringLiteral(".alp"));
}

ChorebookProgram::ChorebookProgram() {
    viewer::ProgramDescriptor& d = m_descriptor;
    d.word = QStringLiteral("To Do List");
    d.appDbRow = kToDo;
    d.recordTable = kToDo;
    d.listTable = kToDo;
    d.hasArchive = true;
    d.panesAtStart = true;
    // Sorts by due date, earliest first. In the table below, ten times a code is the same key
    // descending, so 20 starts with the latest date; the columns refer to the same keys through
    // sortKey.
    d.startSortCode = 2;
    // Every order ends in fixed tie-breaks on the other list columns.
    d.sortOrders = {
        {1, QStringLiteral(
                "ORDER BY left$(Content, 255) ASC, ToDoDate ASC, Completed ASC, Priority DESC")},
        {10, QStringLiteral(
                 "ORDER BY left$(Content, 255) DESC, ToDoDate ASC, Completed ASC, Priority DESC")},
        {2, QStringLiteral(
                "ORDER BY ToDoDate ASC, left$(Content, 255) ASC, Completed ASC, Priority DESC")},
        {20, QStringLiteral(
                 "ORDER BY ToDoDate DESC, left$(Content, 255) ASC, Completed ASC, Priority DESC")},
        {3, QStringLiteral(
                "ORDER BY Completed ASC, ToDoDate ASC, left$(Content, 255) ASC, Priority DESC")},
        {30, QStringLiteral(
                 "ORDER BY Completed DESC, ToDoDate ASC, left$(Content, 255) ASC, Priority DESC")},
        {4, QStringLiteral(
                "ORDER BY Priority ASC, ToDoDate ASC, left$(Content, 255) ASC, Completed ASC")},
        {40, QStringLiteral(
                 "ORDER BY Priority DESC, ToDoDate ASC, left$(Content, 255) ASC, Completed ASC")},
    };
    // The order here must match the Column enum and the texts built in listRow. An icon column
    // looks up its icon by that text, so a Status of "0" has no entry and "2" gives the
    // microphone.
    d.columns = {
        // The text gives way in a narrow window, so the columns beside it
        // stay in view.
        {.heading = QStringLiteral("Content"), .width = 300, .sortKey = 1, .stretch = true},
        {.heading = QStringLiteral("Date"), .width = 100, .sortKey = 2},
        {.heading = QStringLiteral("Status"),
         .width = 45,
         .icon = true,
         .icons = {{QStringLiteral("1"), QStringLiteral("alarm-symbolic")},
                   {QStringLiteral("2"), QStringLiteral("audio-input-microphone-symbolic")}}},
        {.heading = QStringLiteral("Priority"),
         .width = 45,
         .align = ColumnAlign::Centre,
         .sortKey = 4},
        {.heading = QStringLiteral("Completed"),
         .width = 45,
         .sortKey = 3,
         .icon = true,
         .icons = {{QStringLiteral("0"), QStringLiteral("checkbox-symbolic")},
                   {QStringLiteral("1"), QStringLiteral("checkbox-checked-symbolic")}},
         .clickCommand = true},
    };
    // Enum values in the order they appear on screen: Completed comes first though its index is 4.
    // Changing this order leaves the indexes used by listRow and columnClicked alone.
    d.displayOrder = {Completed, Date, Content, Status, Priority};
    d.bufferColumns = {QStringLiteral("Completed"),
                       kAlarmStatus,
                       QStringLiteral("Priority"),
                       QStringLiteral("Content"),
                       kToDoDate,
                       kAlarmDate,
                       kVoiceId};
    // The pasted to-do gets a voice id of its own (storingRecord).
    d.pasteColumns = {QStringLiteral("Completed"), kAlarmStatus, QStringLiteral("Priority"),
                      QStringLiteral("Content"),   kToDoDate,    kAlarmDate};
    // Voice rows are numbered apart from to-dos, so a to-do's VoiceID and its RecordID need not
    // agree.
    d.secondCounter.appDbRow = kToDoVoice;
    d.attachments.folder = QStringLiteral("TodoVox");
    // Must stay the same as the extension VoiceFileName appends.
    d.attachments.extension = QStringLiteral(".alp");
    d.attachments.copyFile = QStringLiteral("copy.alp");
    d.attachments.rowTable = kToDoVoice;
    d.attachments.linkColumn = kVoiceId;
    // Current and archived to-dos share the folder; the synchronisation
    // removes the voice rows no to-do names, the samples stay.
    d.attachments.removal = viewer::FileRemoval::Keep;

    // Gets the descriptor as filled so far; whatever is assigned further down is not in it yet.
    d.commands = viewer::standardCommands(d);
    const std::map<viewer::Command, int> ids = {
        {viewer::Command::Cut, 32776},           {viewer::Command::Copy, 32777},
        {viewer::Command::Paste, 32778},         {viewer::Command::Search, 32779},
        {viewer::Command::Print, 32780},         {viewer::Command::About, 32781},
        {viewer::Command::ArchiveRecord, 32774}, {viewer::Command::ArchiveView, 32788},
        {viewer::Command::EmptyArchive, 32796},  {viewer::Command::SidePane, 32786},
        {viewer::Command::PreviewPane, 32787},   {viewer::Command::HelpTopics, 32797},
    };
    // end() stands for no Search command found.
    auto search = d.commands.end();
    for (auto it = d.commands.begin(); it != d.commands.end(); ++it) {
        // A command that is not in the map keeps the id it came with.
        if (const auto id = ids.find(it->command); id != ids.end())
            it->id = id->second;
        if (it->command == viewer::Command::Search)
            search = it;
    }
    viewer::CommandSpec purge;
    purge.command = viewer::Command::Own;
    purge.id = 32795;
    purge.menu = QStringLiteral("&Edit");
    purge.text = QStringLiteral("P&urge");
    purge.keys = {QStringLiteral("Ctrl+U")};
    purge.prompt = QStringLiteral("Deletes the to-dos due before a chosen age");
    purge.name = QStringLiteral("purge");
    // Purge goes right after Search, or to the end when there is no Search, since stepping past
    // end() is not allowed. The insertion waits until the loop is over because it may invalidate
    // the iterators.
    d.commands.insert(search == d.commands.end() ? d.commands.end() : search + 1, purge);

    d.dbCorruptedText = QStringLiteral("ERROR: Database corrupted! Please add a new user first.");
    d.launchRefusalText =
        QStringLiteral("ERROR: Please close any popup before opening another application.");
    d.printAllText = QStringLiteral("Prints all records.");
    d.aboutText = QStringLiteral("Chorebook Version 2.0");
    d.archiveFailureText =
        QStringLiteral("ERROR: Cannot archive record. Record may already exists.");
    d.reportLayout = QStringLiteral("Chorebook.rpt");
    d.reportTable = kToDo;
    // 40 pixels below 800 of screen, 50 at exactly 800, 70 beyond.
    d.toolbarWidthBands = true;
    d.toolbarMiddleBandEnd = 800;
}

// Category rows share this table under negative ids. The condition must agree with
// printAllFormula, or the printout would hold other records than the list.
viewer::ListQuery ChorebookProgram::prepareListQuery(viewer::RecordDoc&) {
    return {.table = kToDo, .where = QStringLiteral("RecordID >= 0")};
}

viewer::ListRow ChorebookProgram::listRow(const Recordset& row,
                                          const viewer::RecordDoc& doc) const {
    // By position: the table's column order is the contract with the conduit.
    enum { kRecordId = 0, kCompleted = 5, kStatus = 6, kPriority = 7, kContent = 8, kDue = 9 };
    const qint64 alarm = row.value(kStatus).toLongLong();
    viewer::ListRow list;
    list.id = static_cast<qint32>(row.value(kRecordId).toLongLong());
    // The texts follow the Column enum. Status is folded to the three values the icons know, and
    // Completed to "0" or "1": a row with alarm 3, priority 2 and Completed -1 gives "2", "2" and
    // "1" in the last three places. An alarm value outside 1 to 3 shows as "0".
    list.texts = {row.value(kContent).toString(), doc.formatDate(row.value(kDue)),
                  IsVoiceAlarm(alarm) ? QStringLiteral("2")
                  : alarm == 1        ? QStringLiteral("1")
                                      : QStringLiteral("0"),
                  QString::number(row.value(kPriority).toLongLong()),
                  row.value(kCompleted).toLongLong() != 0 ? QStringLiteral("1")
                                                          : QStringLiteral("0")};
    return list;
}

// Edits the record in place before it is written. An alarm that is off or a tone ends with VoiceID
// 0, a kept voice only gets a new date on its row, and any other voice alarm takes a fresh id and
// a new row.
void ChorebookProgram::storingRecord(viewer::RecordChange& change, QVariantMap& record) {
    // Tests for the key first, so a change that does not mention the due date does not gain one
    // and wipe the stored value.
    if (record.contains(kToDoDate) && IsAbsentDate(record.value(kToDoDate)))
        record.insert(kToDoDate, QVariant());
    if (!record.contains(kAlarmStatus))
        return;
    const qint64 alarm = record.value(kAlarmStatus).toLongLong();
    // A missing AlarmDate also counts as absent, so a change that carries AlarmStatus must carry
    // the date as well, or the stored one is replaced by Null. With the alarm off, even a valid
    // date is dropped.
    if (IsAbsentDate(record.value(kAlarmDate)) || alarm == 0)
        record.insert(kAlarmDate, QVariant());
    if (!IsVoiceAlarm(alarm)) {
        // The old voice row stays until the synchronisation finds no to-do
        // naming it.
        record.insert(kVoiceId, 0);
        return;
    }
    platform::db::Database& db = change.recordDb();
    // The flag counts only for a to-do that already exists; a new one takes a new voice id
    // whatever an earlier edit left in it. ReadToDoForm sets the flag from StoredVoiceFlag when a
    // to-do is opened.
    if (!change.isNew() && m_voiceFlag) {
        // The to-do keeps its voice and its recording; the row's date tells
        // the synchronisation that the sample may have been recorded anew.
        const qint32 voice = storedVoiceId(db, change.id());
        record.insert(kVoiceId, voice);
        db.execute(QStringLiteral("UPDATE ToDoVoice SET ModifyDate = ? WHERE RecordID = ?"),
                   {QDateTime::currentDateTime(), voice});
        return;
    }
    // A voice id is used up only with the row that holds it.
    const qint32 voice = change.takeSecondId();
    // The sample was recorded before the save, under the name built from the id expected next. The
    // row's file name is built from the id taken here, so the two meet only if both numbers agree.
    addVoiceRow(db, voice);
    record.insert(kVoiceId, voice);
}

// Drops a leftover alarm date from the record being moved when its alarm is off, the same rule
// storingRecord applies to a change.
void ChorebookProgram::archivingRecord(viewer::RecordMove& move) {
    if (move.record.value(kAlarmStatus).toLongLong() == 0)
        move.record.insert(kAlarmDate, QVariant());
}

bool ChorebookProgram::columnClicked(viewer::RecordDoc& doc, qint32 id, int column) {
    if (column != Completed)
        return false;
    // Reads the stored value instead of relying on the list, so the toggle turns around what the
    // database holds now.
    const Recordset row = doc.recordDb().openRecordset(
        RecordsetType::Snapshot, QStringLiteral("SELECT Completed FROM ToDo WHERE RecordID = ?"),
        {id});
    if (row.isEof())
        return false;
    // Any value other than 0 counts as done and becomes 0, so -1 turns into 0 and 0 into 1. The
    // map holds Completed alone, which makes storingRecord return before it reaches the alarm and
    // voice fields.
    return doc.updateRecord(
        id, {{QStringLiteral("Completed"), row.value(0).toLongLong() == 0 ? 1 : 0}});
}

// Reads fields by name, so unlike listRow it does not depend on the table's column order.
QVariantMap ChorebookProgram::printTexts(const Recordset& row, const viewer::RecordDoc& doc) const {
    QVariantMap texts{{QStringLiteral("strToDoDate"), doc.formatDate(row.value(kToDoDate))}};
    // A to-do without alarm keeps the alarm text it had.
    if (row.value(kAlarmStatus).toLongLong() != 0)
        texts.insert(QStringLiteral("strAlarmDate"), doc.formatDate(row.value(kAlarmDate)));
    return texts;
}

QString ChorebookProgram::printAllFormula(const viewer::RecordDoc&) const {
    // The table also holds the handheld's to-do categories; they are no to-dos.
    return QStringLiteral("{ToDo.RecordID} >= 0");
}

bool ChorebookProgram::StoredVoiceFlag(viewer::RecordDoc& doc, qint32 id) {
    const Recordset row = doc.recordDb().openRecordset(
        RecordsetType::Snapshot,
        QStringLiteral("SELECT t.AlarmStatus, v.RecordID FROM ToDo t LEFT JOIN ToDoVoice v ON "
                       "v.RecordID = t.VoiceID AND t.VoiceID <> 0 WHERE t.RecordID = ?"),
        {id});
    return !row.isEof() && IsVoiceAlarm(row.value(0).toLongLong()) && !row.value(1).isNull();
}

QString ChorebookProgram::StoredVoiceFile(viewer::RecordDoc& doc, qint32 id) {
    return doc.attachmentNameOf(id);
}

} // namespace chorebook
