#pragma once
// A small program on the viewer framework that uses what Anniversaries does
// not: categories (CurrCat), a total row, icon columns keyed by value, a
// click command, a second id counter with a row made inside the add, and an
// attachment policy, either with the file named in the record's own column
// (pictures, moved to the trash) or through voice rows (kept on delete).

#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "viewers/common/RecordDoc.h"
#include "viewers/common/RecordProgram.h"

#include <QDateTime>

namespace viewertest {

class ChoresProgram : public viewer::RecordProgram {
public:
    enum class Files { Pictures, VoiceRows };

    // A derived program runs its own constructor after this one. By then the command list is
    // already built, so changing a flag in m_descriptor there does not build it again.
    explicit ChoresProgram(Files files) : m_files(files) {
        viewer::ProgramDescriptor& d = m_descriptor;
        d.word = QStringLiteral("Chores");
        d.usesCategory = true;
        d.hasArchive = true;
        d.startSortCode = 1;
        // Code 1 is also startSortCode and the sortKey of the Content column, so these numbers
        // change together. RecordID breaks ties between records whose first 255 characters are
        // equal.
        d.sortOrders = {{1, QStringLiteral(" ORDER BY left$(Content, 255) ASC, RecordID ASC")}};
        d.search.match = viewer::SearchMatch::Wildcard;
        d.sidePane.content = viewer::PaneContent::None;
        d.previewPane.caption = QStringLiteral("Chore Preview");
        d.archiveFailureText =
            QStringLiteral("ERROR: Cannot archive record. Record may already exists.");
        // The descriptor is passed as filled so far, with tables, columns and attachments still
        // unset. A setting that the standard commands should see has to be assigned above this
        // call.
        d.commands = viewer::standardCommands(d);
        // The side pane content is None, so a command for the pane would have nothing to show.
        std::erase_if(d.commands, [](const viewer::CommandSpec& c) {
            return c.command == viewer::Command::SidePane;
        });
        viewer::CommandSpec purge;
        purge.menu = QStringLiteral("&Edit");
        purge.text = QStringLiteral("P&urge");
        purge.keys = {QStringLiteral("Ctrl+U")};
        purge.name = QStringLiteral("purge");
        d.commands.push_back(purge);
        if (files == Files::VoiceRows) {
            d.appDbRow = QStringLiteral("ToDo");
            d.recordTable = d.listTable = d.reportTable = QStringLiteral("ToDo");
            d.secondCounter.appDbRow = QStringLiteral("ToDoVoice");
            // Rows with a negative RecordID hold the category names in Content. prepareListQuery
            // keeps them out of the list with RecordID >= 0.
            d.categoryQuery = QStringLiteral(
                "SELECT Content, Category FROM ToDo WHERE RecordID < 0 ORDER BY Content ASC");
            // The order is shared with listRow, which appends its texts in the same order, and
            // with columnClicked, which knows Completed as column 2. The icon keys are the strings
            // listRow produces: AlarmStatus 1 becomes "1" and selects the tone icon.
            d.columns = {
                {.heading = QStringLiteral("Content"), .width = 300, .sortKey = 1},
                {.heading = QStringLiteral("Status"),
                 .width = 45,
                 .icon = true,
                 .icons = {{QStringLiteral("0"), QStringLiteral("none")},
                           {QStringLiteral("1"), QStringLiteral("tone")},
                           {QStringLiteral("2"), QStringLiteral("voice")}}},
                {.heading = QStringLiteral("Completed"),
                 .width = 45,
                 .icon = true,
                 .icons = {{QStringLiteral("0"), QStringLiteral("not-done")},
                           {QStringLiteral("1"), QStringLiteral("done")}},
                 .clickCommand = true},
            };
            d.bufferColumns = {QStringLiteral("Completed"), QStringLiteral("AlarmStatus"),
                               QStringLiteral("Priority"), QStringLiteral("Content"),
                               QStringLiteral("VoiceID")};
            // VoiceID is copied to the buffer but left out here, since a new record with a voice
            // gets its own id in storingRecord.
            d.pasteColumns = {QStringLiteral("Completed"), QStringLiteral("AlarmStatus"),
                              QStringLiteral("Priority"), QStringLiteral("Content")};
            d.attachments.folder = QStringLiteral("TodoVox");
            d.attachments.extension = QStringLiteral(".alp");
            d.attachments.copyFile = QStringLiteral("copy.alp");
            d.attachments.rowTable = QStringLiteral("ToDoVoice");
            d.attachments.linkColumn = QStringLiteral("VoiceID");
            d.attachments.removal = viewer::FileRemoval::Keep;
        } else {
            d.appDbRow = QStringLiteral("Memo");
            d.recordTable = d.listTable = d.reportTable = QStringLiteral("Memo");
            d.categoryQuery = QStringLiteral(
                "SELECT Filename, Category FROM Memo WHERE RecordID < 0 ORDER BY Filename ASC");
            // listRow gives "0" for a record without a Filename. That key has no icon here, so the
            // cell differs from one with a picture.
            d.columns = {
                {.heading = QStringLiteral("Content"), .width = 300, .sortKey = 1},
                {.heading = QStringLiteral("Picture"),
                 .width = 45,
                 .icon = true,
                 .icons = {{QStringLiteral("1"), QStringLiteral("picture")}}},
            };
            d.bufferColumns = {QStringLiteral("Content"), QStringLiteral("Filename")};
            d.pasteColumns = d.bufferColumns;
            d.attachments.folder = QStringLiteral("memo");
            d.attachments.extension = QStringLiteral(".skt");
            d.attachments.copyFile = QStringLiteral("copy.bmp");
            d.attachments.removal = viewer::FileRemoval::Trash;
            d.attachments.removeFailureText = QStringLiteral("ERROR: Cannot delete sketch files.");
        }
    }

    const viewer::ProgramDescriptor& descriptor() const override { return m_descriptor; }

    viewer::ListQuery prepareListQuery(viewer::RecordDoc& doc) override {
        // A negative category means no filter. Category 3 gives "RecordID >= 0 AND Category = 3",
        // while -1 gives just "RecordID >= 0".
        const qint32 category = doc.currCat();
        // The category is a number the program stored, never outside text.
        return {.table = m_descriptor.recordTable,
                .where = QStringLiteral("RecordID >= 0") +
                         (category < 0 ? QString()
                                       : QStringLiteral(" AND Category = %1").arg(category))};
    }

    viewer::ListRow listRow(const platform::db::Recordset& row,
                            const viewer::RecordDoc&) const override {
        viewer::ListRow list;
        list.id = static_cast<qint32>(row.value(QStringLiteral("RecordID")).toLongLong());
        list.texts.append(row.value(QStringLiteral("Content")).toString());
        if (m_files == Files::VoiceRows) {
            const qint64 alarm = row.value(QStringLiteral("AlarmStatus")).toLongLong();
            // Values from 2 upwards share the voice icon: 1 stays "1", while 2 and 5 both become
            // "2". Without the cap, 5 would match no icon key.
            list.texts.append(QString::number(alarm >= 2 ? 2 : alarm));
            list.texts.append(QString::number(row.value(QStringLiteral("Completed")).toLongLong()));
        } else {
            list.texts.append(row.value(QStringLiteral("Filename")).toString().isEmpty()
                                  ? QStringLiteral("0")
                                  : QStringLiteral("1"));
        }
        return list;
    }

    std::vector<viewer::ListRow> rowsAfterRecords(viewer::RecordDoc& doc) const override {
        viewer::ListRow total;
        // Marks the line as not being a record; it is given no id either.
        total.record = false;
        total.texts = {QStringLiteral("-----Total-----"), QString::number(doc.countListRows())};
        return {total};
    }

    // A new voice to-do gets its voice row, with an id of the second
    // counter, in the add's own transaction.
    void storingRecord(viewer::RecordChange& change, QVariantMap& record) override {
        // Edits, and new records with an AlarmStatus below 2, pass through unchanged. A record
        // without that column counts as 0 and passes too.
        if (m_files != Files::VoiceRows || !change.isNew() ||
            record.value(QStringLiteral("AlarmStatus")).toInt() < 2)
            return;
        // One id serves three places: the key of the voice row, the name of its file and the link
        // in the to-do. The extension given below must equal attachments.extension.
        const qint32 voice = change.takeSecondId();
        change.recordDb().execute(
            QStringLiteral(
                "INSERT INTO ToDoVoice (RecordID, ModifyDate, Filename) VALUES (?, ?, ?)"),
            {voice, QDateTime::currentDateTime(),
             viewer::attachmentName(voice, QStringLiteral(".alp"))});
        record.insert(QStringLiteral("VoiceID"), voice);
    }

    bool columnClicked(viewer::RecordDoc& doc, qint32 id, int column) override {
        if (column != 2)
            return false;
        // The value is read from the database and not from the list, so the toggle starts from
        // what is stored now. A record that is gone returns false without a write.
        const platform::db::Recordset row = doc.recordDb().openRecordset(
            platform::db::RecordsetType::Snapshot,
            QStringLiteral("SELECT Completed FROM ToDo WHERE RecordID = ?"), {id});
        if (row.isEof())
            return false;
        return doc.updateRecord(
            id, {{QStringLiteral("Completed"), row.value(0).toLongLong() == 0 ? 1 : 0}});
    }

    QVariantMap printTexts(const platform::db::Recordset&,
                           const viewer::RecordDoc&) const override {
        return {};
    }

protected:
    // Programs built on this one change what they do differently.
    viewer::ProgramDescriptor m_descriptor;

private:
    // Must agree with the branch the constructor took: listRow reads AlarmStatus and Completed for
    // voice rows, but Filename for pictures.
    Files m_files;
};

} // namespace viewertest
