/*
 * Sets Memo up for the record-viewer framework and answers its questions about memo rows. The
 * constructor fills one descriptor with tables, columns, sort orders, texts, picture rules and
 * commands; the other methods build the list and report filters, turn a row into list or print
 * texts, and set the date of a record being written or moved. Memos and categories share one
 * table: rows with a negative RecordID are categories, so both filters keep them out. The object
 * holds no state but the descriptor; the category on show is asked of the document at every call.
 */
#include "viewers/memo/MemoProgram.h"

#include "libraries/inkpane/SketchDlgController.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "viewers/common/CategoryList.h"
#include "viewers/common/RecordDoc.h"

#include <QDateTime>

using viewer::Command;
using viewer::CommandSpec;

MemoProgram::MemoProgram() {
    viewer::ProgramDescriptor& d = m_descriptor;
    d.word = QStringLiteral("Memo");
    d.appDbRow = QStringLiteral("Memo");
    d.recordTable = d.listTable = d.reportTable = QStringLiteral("Memo");
    d.hasArchive = true;
    d.usesCategory = true;
    // In these rows Filename holds the category's name and Category its number, while in a memo's
    // row Filename holds the name of its picture.
    d.categoryQuery = QStringLiteral(
        "SELECT Filename, Category FROM Memo WHERE RecordID < 0 ORDER BY Filename ASC");
    d.startSortCode = 2;
    // The codes pair with the sortKey values of the columns below: the key itself sorts ascending
    // and ten times the key descending, so Date, with key 2, has codes 2 and 20. MemoDate holds a
    // day without a time, so memos of the same day tie and the first 255 characters of their text
    // decide.
    d.sortOrders = {
        {1, QStringLiteral(" ORDER BY left$(Content, 255) ASC, MemoDate ASC")},
        {10, QStringLiteral(" ORDER BY left$(Content, 255) DESC, MemoDate ASC")},
        {2, QStringLiteral(" ORDER BY MemoDate ASC, left$(Content, 255) ASC")},
        {20, QStringLiteral(" ORDER BY MemoDate DESC, left$(Content, 255) ASC")},
    };
    // listRow fills its texts in this same order (content, date, status), so a column moved here
    // must be moved there too. The Status cell gets "1" or "0", and only "1" has an icon.
    d.columns = {
        {.heading = QStringLiteral("Content"), .width = 350, .sortKey = 1},
        {.heading = QStringLiteral("Date"), .width = 120, .sortKey = 2},
        {.heading = QStringLiteral("Status"),
         .width = 45,
         .align = viewer::ColumnAlign::Centre,
         .icon = true,
         .icons = {{QStringLiteral("1"), QStringLiteral("image-x-generic")}}},
    };
    // Indexes into the columns above: the date is shown first, then the content, then the status.
    d.displayOrder = {1, 0, 2};
    d.bufferColumns = {QStringLiteral("Content"), QStringLiteral("Category"),
                       QStringLiteral("Filename")};
    // The pasted memo keeps its category; its picture is the copy file,
    // named after its new id by the framework.
    d.pasteColumns = {QStringLiteral("Content"), QStringLiteral("Category")};
    d.attachments.folder = QStringLiteral("memo");
    d.attachments.extension = QStringLiteral(".skt");
    d.attachments.copyFile = QStringLiteral("copy.bmp");
    d.attachments.removal = viewer::FileRemoval::Delete;
    // The sketch dialog saves a new picture as "Bitmap<n>.bmp".
    d.attachments.clearLeftovers = true;
    d.attachments.dialogFiles = {QStringLiteral("Bitmap*.bmp")};
    d.attachments.openDefect = inkpane::pictureLoadDefect;
    d.attachments.openFailureText = inkpane::kLoadError;
    d.attachments.replaceQuestion = inkpane::kNewPictureQuestion;
    d.search.columns = {QStringLiteral("Content")};
    d.search.match = viewer::SearchMatch::Wildcard;
    d.sidePane = {viewer::PaneContent::Own, QStringLiteral("Sketch Preview"), true, 200};
    d.previewPane = {viewer::PaneContent::Text, QStringLiteral("Memo Preview"), true, 100};
    d.sidePaneMenuText = QStringLiteral("S&ketch Preview Window");
    d.previewPaneMenuText = QStringLiteral("&Memo Preview Window");
    d.dbCorruptedText = QStringLiteral("ERROR: Database corrupted! Please add a new user.");
    d.launchRefusalText =
        QStringLiteral("ERROR: Please close any popup before opening another program.");
    d.printAllText = QStringLiteral("Prints all records");
    d.aboutText = QStringLiteral("Memo Version 2.0");
    d.reportLayout = QStringLiteral("Memo.rpt");
    d.reportLayoutOne = QStringLiteral("Memo1.rpt");
    d.reportPicture = QStringLiteral("Memo.bmp");
    d.toolbarWidthBands = true;

    viewer::RecordRules& r = d.rules;
    r.exactlyOneRow = true;
    r.firstSelection = viewer::FirstSelection::FirstRow;
    r.categoryColumn = QStringLiteral("Category");
    r.addedValues = {{QStringLiteral("Secret"), 0}, {QStringLiteral("Lock"), 0}};
    r.archivedCategory = viewer::MovedCategory::Unfiled;
    r.restoredCategory = viewer::MovedCategory::Current;

    // Memo's own numbers and prompts where they differ from the usual table.
    d.commands = viewer::standardCommands(d);
    // The entries are changed in place through the reference; commands not named here keep what
    // standardCommands gave them.
    for (CommandSpec& c : d.commands) {
        switch (c.command) {
        case Command::EmptyArchive:
            c.id = 32795;
            break;
        case Command::PrintPreview:
            c.id = 32794;
            break;
        case Command::SidePane:
            c.prompt = QStringLiteral("Shows or hides the sketch preview window");
            break;
        case Command::PreviewPane:
            c.prompt = QStringLiteral("Shows or hides the memo preview window");
            break;
        default:
            break;
        }
    }
}

// Year first and padded with zeros, so that text order is date order: "2024/03/09" sorts before
// "2024/11/01". The time of day is dropped.
QString MemoProgram::memoDate(const QDateTime& when) {
    return when.toString(QStringLiteral("yyyy/MM/dd"));
}

viewer::ListQuery MemoProgram::prepareListQuery(viewer::RecordDoc& doc) {
    const qint32 category = doc.currCat();
    // The category is a number read from the bookkeeping row, never outside text.
    viewer::ListQuery list{.table = QStringLiteral("Memo"),
                           .where = QStringLiteral("RecordID >= 0")};
    // With category 3 on show the condition becomes "RecordID >= 0 AND Category = 3"; with all
    // categories on show it stays at its first part.
    if (category != viewer::kAllCategoriesNumber)
        list.where += QStringLiteral(" AND Category = %1").arg(category);
    return list;
}

viewer::ListRow MemoProgram::listRow(const platform::db::Recordset& row,
                                     const viewer::RecordDoc& doc) const {
    // Positions of the fields in the row, which is read by number here: they must follow the
    // column order the list's rows come in.
    enum { kRecordId = 0, kModifyDate = 1, kContent = 5, kFilename = 7 };
    viewer::ListRow list;
    list.id = static_cast<qint32>(row.value(kRecordId).toLongLong());
    list.texts = {row.value(kContent).toString(), doc.formatDate(row.value(kModifyDate)),
                  row.value(kFilename).toString().isEmpty() ? QStringLiteral("0")
                                                            : QStringLiteral("1")};
    return list;
}

bool MemoProgram::completeRecord(QVariantMap& record) const {
    // insert replaces a MemoDate already in the record, so the current day wins over whatever the
    // caller put there.
    record.insert(QStringLiteral("MemoDate"), memoDate(QDateTime::currentDateTime()));
    return true;
}

void MemoProgram::archivingRecord(viewer::RecordMove& move) {
    // The date comes from the database the memo is leaving, looked up by its id there. When no
    // such row is found, MemoDate stays as the record has it.
    const platform::db::Recordset source = move.from.openRecordset(
        platform::db::RecordsetType::Snapshot,
        QStringLiteral("SELECT ModifyDate FROM Memo WHERE RecordID = ?"), {move.id});
    if (!source.isEof())
        move.record.insert(QStringLiteral("MemoDate"), memoDate(source.value(0).toDateTime()));
    move.record.insert(QStringLiteral("Secret"), 0);
    move.record.insert(QStringLiteral("Lock"), 0);
}

QVariantMap MemoProgram::printTexts(const platform::db::Recordset& row,
                                    const viewer::RecordDoc& doc) const {
    return {
        {QStringLiteral("strMemoDate"), doc.formatDate(row.value(QStringLiteral("ModifyDate")))}};
}

QString MemoProgram::printAllFormula(const viewer::RecordDoc& doc) const {
    const qint32 category = doc.currCat();
    QString formula = QStringLiteral("{Memo.RecordID} > 0");
    // Written in the report's formula syntax, with fields in braces, not in SQL. Category 3 gives
    // "{Memo.RecordID} > 0 AND {Memo.Category} = 3".
    if (category != viewer::kAllCategoriesNumber)
        formula += QStringLiteral(" AND {Memo.Category} = %1").arg(category);
    return formula;
}
