#include "viewers/sketch/SketchProgram.h"

#include "libraries/inkpane/SketchDlgController.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "viewers/common/RecordDoc.h"

namespace sketch {

using platform::db::Database;
using platform::db::Recordset;
using platform::db::RecordsetType;
using viewer::Command;

namespace {

const QString kTable = QStringLiteral("Sketch");
const QString kExtension = QStringLiteral(".skt");

// Sketch's menus: the usual table with its own command numbers, the picture
// pane behind "&Preview Window" and no command for the note pane.
std::vector<viewer::CommandSpec> sketchCommands(const viewer::ProgramDescriptor& d) {
    std::vector<viewer::CommandSpec> commands = viewer::standardCommands(d);
    std::erase_if(commands,
                  [](const viewer::CommandSpec& c) { return c.command == Command::PreviewPane; });
    const std::map<Command, int> ids = {
        {Command::ArchiveView, 32787},   {Command::EmptyArchive, 32795}, {Command::Print, 32779},
        {Command::ArchiveRecord, 32786}, {Command::Search, 32784},       {Command::SidePane, 32783},
        {Command::About, 32781},
    };
    for (viewer::CommandSpec& c : commands) {
        if (const auto id = ids.find(c.command); id != ids.end())
            c.id = id->second;
        if (c.command == Command::SidePane)
            c.prompt = QStringLiteral("Shows or hides the sketch preview window");
    }
    return commands;
}

} // namespace

SketchProgram::SketchProgram() {
    viewer::ProgramDescriptor& d = m_descriptor;
    d.word = QStringLiteral("Sketch");
    d.appDbRow = kTable;
    d.recordTable = d.listTable = d.reportTable = kTable;
    d.hasArchive = true;
    d.usesCategory = true;
    // Categories made on the PC carry their name in CategoryName; those that
    // came from the handheld only in Notes.
    d.categoryQuery = QStringLiteral(
        "SELECT COALESCE(NULLIF(CategoryName, ''), Notes, '') AS Name, Category FROM Sketch "
        "WHERE RecordID < 0 ORDER BY 1 COLLATE NOCASE ASC");
    // The box chooses where New, Edit and Paste file a sketch; there is no
    // "All", as the list always shows every record. The categories are the
    // handheld's: each session writes them into Current.mdb anew and none
    // goes back, so the box offers no editor whose changes the next session
    // would undo. Unfiled has an entry of its own, as the handheld sends no
    // row for it. The categories are those of Current.mdb, also while the
    // archive is shown.
    d.categoryAllEntry = false;
    d.categoryEditText.clear();
    d.categoryUnfiledText = QStringLiteral("Unfiled");
    d.categoriesFromCurrent = true;
    d.startSortCode = 1;
    d.sortOrders = {
        {1, QStringLiteral(" ORDER BY Notes ASC, ModifyDate ASC")},
        {10, QStringLiteral(" ORDER BY Notes DESC, ModifyDate ASC")},
        {2, QStringLiteral(" ORDER BY ModifyDate ASC, Notes ASC")},
        {20, QStringLiteral(" ORDER BY ModifyDate DESC, Notes ASC")},
    };
    d.columns = {
        {.heading = QStringLiteral("Title"), .width = 397, .sortKey = 1},
        {.heading = QStringLiteral("Date"), .width = 120, .sortKey = 2},
    };
    d.displayOrder = {1, 0};
    d.bufferColumns = {QStringLiteral("Notes"), QStringLiteral("Filename"), QStringLiteral("bNote"),
                       QStringLiteral("NoteContent")};
    d.pasteColumns = {QStringLiteral("Notes"), QStringLiteral("bNote"),
                      QStringLiteral("NoteContent")};
    d.attachments.folder = QStringLiteral("Sketch");
    d.attachments.extension = kExtension;
    d.attachments.copyFile = QStringLiteral("copy.bmp");
    // Deleted pictures go to the user's trash, where they can be restored.
    d.attachments.removal = viewer::FileRemoval::Trash;
    // The sketch dialog saves a new picture as "Bitmap<n>.bmp".
    d.attachments.clearLeftovers = true;
    d.attachments.dialogFiles = {QStringLiteral("Bitmap*.bmp")};
    d.attachments.openDefect = inkpane::pictureLoadDefect;
    d.attachments.openFailureText = inkpane::kLoadError;
    d.attachments.replaceQuestion = inkpane::kNewPictureQuestion;
    d.attachments.removeFailureText = QStringLiteral("ERROR: Cannot delete sketch files.");
    d.attachments.missingIsFailure = true;
    d.search.columns = {QStringLiteral("Notes"), QStringLiteral("NoteContent")};
    d.search.match = viewer::SearchMatch::Wildcard;
    d.sidePane = {viewer::PaneContent::Own, QStringLiteral("Preview"), true, 175};
    d.previewPane = {viewer::PaneContent::Own, QStringLiteral("Note Preview"), false, 100};
    d.sidePaneMenuText = QStringLiteral("&Preview Window");
    d.commands = sketchCommands(d);
    d.dbCorruptedText = QStringLiteral("ERROR: Database corrupted! Please add a new user.");
    d.launchRefusalText =
        QStringLiteral("ERROR: Please close any popup before opening another program.");
    d.printAllText = QStringLiteral("Prints all records.");
    d.aboutText = QStringLiteral("Sketch Version 2.0");
    d.deleteQuestion = QStringLiteral("Delete highlighted record?");
    d.reportLayout = QStringLiteral("Sketch.rpt");
    d.reportLayoutOne = QStringLiteral("Sketch1.rpt");
    d.reportPicture = kPrintPicture;
    d.toolbarWidthBands = true;

    viewer::RecordRules& rules = d.rules;
    rules.exactlyOneRow = true;
    rules.categoryColumn = QStringLiteral("Category");
    // A record made here is neither secret nor locked; a change keeps both
    // flags as they are, so a sketch locked on the handheld stays locked.
    rules.addedValues = {{QStringLiteral("Secret"), 0}, {QStringLiteral("Lock"), 0}};
    // An archived or restored sketch becomes unfiled.
    rules.archivedCategory = viewer::MovedCategory::Unfiled;
    rules.restoredCategory = viewer::MovedCategory::Unfiled;
}

viewer::ListQuery SketchProgram::prepareListQuery(viewer::RecordDoc&) {
    return {.table = kTable, .where = QStringLiteral("RecordID >= 0")};
}

viewer::ListRow SketchProgram::listRow(const Recordset& row, const viewer::RecordDoc& doc) const {
    enum { kRecordId = 0, kModifyDate = 1, kNotes = 5 };
    viewer::ListRow list;
    list.id = static_cast<qint32>(row.value(kRecordId).toLongLong());
    list.texts = {row.value(kNotes).toString(), doc.formatDate(row.value(kModifyDate))};
    return list;
}

QVariantMap SketchProgram::printTexts(const Recordset& row, const viewer::RecordDoc& doc) const {
    return {
        {QStringLiteral("strSketchDate"), doc.formatDate(row.value(QStringLiteral("ModifyDate")))}};
}

QString SketchProgram::printAllFormula(const viewer::RecordDoc&) const {
    // The table also holds the category rows (negative ids); they are no sketches.
    return QStringLiteral("{Sketch.RecordID} >= 0");
}

bool SketchProgram::takeCategoryOf(viewer::RecordDoc& doc, qint32 id) {
    const Recordset row = doc.recordDb().openRecordset(
        RecordsetType::Snapshot, QStringLiteral("SELECT Category FROM Sketch WHERE RecordID = ?"),
        {id});
    if (row.isEof())
        return false;
    doc.setCurrCat(static_cast<qint32>(row.value(0).toLongLong()));
    return true;
}

} // namespace sketch
