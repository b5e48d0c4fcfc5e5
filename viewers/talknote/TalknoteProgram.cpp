#include "viewers/talknote/TalknoteProgram.h"

#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "viewers/common/RecordDoc.h"
#include "viewers/common/ViewerTexts.h"

namespace talknote {

using platform::db::Recordset;
using platform::db::RecordsetType;
using viewer::Command;

namespace {

// The columns of a Voice row by position (the order the templates fix).
enum { kRecordId = 0, kModifyDate = 1, kRecDate = 5, kFilename = 6, kNotes = 8 };

// Talknote's menus: the usual table with its own command numbers and
// prompts, and a View menu that offers the status bar only (its panes show
// nothing of a voice memo).
std::vector<viewer::CommandSpec> talknoteCommands(const viewer::ProgramDescriptor& d) {
    std::vector<viewer::CommandSpec> table = viewer::standardCommands(d);
    std::erase_if(table, [](const viewer::CommandSpec& c) {
        return c.command == Command::SidePane || c.command == Command::PreviewPane;
    });
    for (viewer::CommandSpec& c : table) {
        switch (c.command) {
        case Command::Edit:
            c.prompt = QStringLiteral("Edits the record");
            break;
        case Command::Delete:
            c.prompt = QStringLiteral("Deletes the record");
            break;
        case Command::ArchiveRecord:
            c.id = 32786;
            break;
        case Command::ArchiveView:
            c.id = 32787;
            break;
        case Command::EmptyArchive:
            c.id = 32796;
            break;
        case Command::HelpTopics:
            c.id = 32797;
            break;
        case Command::About:
            c.id = 32780;
            break;
        default:
            break;
        }
    }
    return table;
}

} // namespace

QString formatListDate(const QDateTime& recorded, int dateFormat, int timeFormat) {
    const QString day = viewer::formatViewerDate(recorded, dateFormat);
    if (day.isEmpty() || dateFormat < 0 || dateFormat > 2)
        return day;
    // "hh" with "AP" counts the hours 12, 1 ... 11 as a 12-hour clock does.
    const QString time = recorded.time().toString(timeFormat == 0 ? QStringLiteral("hh:mm AP")
                                                                  : QStringLiteral("HH:mm"));
    return day + QLatin1Char(' ') + time;
}

TalknoteProgram::TalknoteProgram() {
    viewer::ProgramDescriptor& d = m_descriptor;
    d.word = QStringLiteral("Talknote");
    d.appDbRow = QStringLiteral("Voice");
    d.recordTable = d.listTable = d.reportTable = QStringLiteral("Voice");
    d.hasArchive = true;
    d.panesAtStart = false;
    d.startSortCode = 20;
    d.sortOrders = {
        {1, QStringLiteral(" ORDER BY Notes ASC, RecDate ASC")},
        {10, QStringLiteral(" ORDER BY Notes DESC, RecDate ASC")},
        {2, QStringLiteral(" ORDER BY RecDate ASC, Notes ASC")},
        {20, QStringLiteral(" ORDER BY RecDate DESC, Notes ASC")},
    };
    d.columns = {
        {.heading = QStringLiteral("Title"), .width = 350, .sortKey = 1},
        {.heading = QStringLiteral("Date"), .width = 200, .sortKey = 2},
    };
    d.displayOrder = {1, 0};
    d.bufferColumns = {QStringLiteral("Notes")};
    d.pasteColumns = {QStringLiteral("Notes")};
    d.attachments.folder = QStringLiteral("Vox");
    d.attachments.extension = kSampleExtension;
    d.attachments.copyFile = QStringLiteral("copy.alp");
    d.attachments.removal = viewer::FileRemoval::Delete;
    // A new recording is made under a name of its own; the voice dialog
    // keeps its working files beside the samples.
    d.attachments.clearLeftovers = true;
    d.attachments.dialogFiles = {kNewRecordingFiles, QStringLiteral("KavriX.wav"),
                                 QStringLiteral("KavriX.alp"), QStringLiteral("voxset.tmp")};
    d.search.columns = {QStringLiteral("Notes")};
    // The typed text is matched with the database's wildcards, as a title
    // search always was; it is still a bound parameter.
    d.search.match = viewer::SearchMatch::Wildcard;
    d.sidePane = {viewer::PaneContent::None, QStringLiteral("Sketch Preview"), false, 200};
    d.previewPane = {viewer::PaneContent::None, QStringLiteral("Memo Preview"), false, 100};
    d.commands = talknoteCommands(d);
    // 40 pixels below 800 of screen, 50 at exactly 800, 70 beyond.
    d.toolbarWidthBands = true;
    d.toolbarMiddleBandEnd = 800;
    d.rules.exactlyOneRow = true;
    // It opens on its first row: the newest recording.
    d.rules.firstSelection = viewer::FirstSelection::FirstRow;
    d.dbCorruptedText = QStringLiteral("ERROR: Database corrupted! Please add a new user first.");
    d.launchRefusalText =
        QStringLiteral("ERROR: Please close any popup before opening another program.");
    d.printAllText = QStringLiteral("Prints all records.");
    d.aboutText = QStringLiteral("Talknote Version 2.0");
    d.addFailureText = viewer::texts::kCannotAdd;
    d.editFailureText = viewer::texts::kCannotAdd;
    d.archiveFailureText = viewer::texts::kCannotAdd;
    d.reportLayout = QStringLiteral("Talknote.rpt");
}

viewer::ListQuery TalknoteProgram::prepareListQuery(viewer::RecordDoc& doc) {
    // A synchronisation may have brought another clock setting.
    m_timeFormat = doc.readTimeFormat();
    return {.table = QStringLiteral("Voice"), .where = QStringLiteral("RecordID >= 0")};
}

viewer::ListRow TalknoteProgram::listRow(const Recordset& row, const viewer::RecordDoc& doc) const {
    viewer::ListRow list;
    list.id = static_cast<qint32>(row.value(kRecordId).toLongLong());
    list.texts = {row.value(kNotes).toString(),
                  formatListDate(row.value(kRecDate).toDateTime(), doc.dateFormat(), m_timeFormat)};
    return list;
}

void TalknoteProgram::storingRecord(viewer::RecordChange& change, QVariantMap& record) {
    Q_UNUSED(change);
    record.insert(QStringLiteral("RecDate"), QDateTime::currentDateTime());
}

void TalknoteProgram::archivingRecord(viewer::RecordMove& move) {
    const Recordset source = move.from.openRecordset(
        RecordsetType::Snapshot, QStringLiteral("SELECT * FROM Voice WHERE RecordID = ?"),
        {move.id});
    if (!source.isEof())
        move.record.insert(source.fieldName(kModifyDate), source.value(kModifyDate));
}

QVariantMap TalknoteProgram::printTexts(const Recordset& row, const viewer::RecordDoc& doc) const {
    return {{QStringLiteral("strVoiceDate"), doc.formatDate(row.value(QStringLiteral("RecDate")))}};
}

} // namespace talknote
