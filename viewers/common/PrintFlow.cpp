/*
 * Asks whether to print all records or the highlighted one, prepares the data and hands one job to
 * the report runner. Nothing is written until the user has pressed OK. Then the program's hook
 * runs, the texts go into the report table and are committed, and the highlighted record's picture
 * is put into the program folder for as long as the run lasts. The runner's result decides the
 * outcome, and a failure is told in one message box.
 */
#include "viewers/common/PrintFlow.h"

#include "data/InstalledData.h"
#include "platform/db/DbError.h"
#include "platform/db/Transaction.h"
#include "platform/files/Files.h"
#include "platform/ui/Prompter.h"
#include "viewers/common/RecordDoc.h"

#include <QDir>
#include <QFile>

namespace viewer {

namespace ui = platform::ui;
using platform::report::Destination;
using platform::report::ReportJob;

// Highlighted record 42 of a report table Notes gives {Notes.RecordID} = 42; for all records the
// program supplies its own formula.
QString printFormula(const RecordDoc& doc, PrintChoice choice) {
    if (choice == PrintChoice::AllRecords)
        return doc.program().printAllFormula(doc);
    return QStringLiteral("{%1.RecordID} = %2")
        .arg(doc.descriptor().reportTable)
        .arg(doc.currRecord());
}

namespace {

std::optional<PrintChoice> askPrintOption(const RecordDoc& doc) {
    ui::PromptRequest request;
    request.id = QStringLiteral("print-option");
    request.kind = ui::PromptKind::Choice;
    request.caption = texts::kPrintOptionCaption;
    request.text = texts::kPrintOptionText;
    request.choices = {doc.descriptor().printAllText, texts::kPrintHighlighted};
    request.radioChoices = true;
    request.selected = 0;
    request.buttons = ui::standardButtons(ui::ButtonSet::OkCancel);
    request.defaultButton = ui::Button::Ok;
    request.escapeButton = ui::Button::Cancel;
    const ui::PromptAnswer answer = doc.prompter().ask(request);
    if (answer.button != ui::Button::Ok)
        return std::nullopt;
    // The answer is an index into the choices above: 0 is all records, 1 the highlighted one.
    return answer.choice == 1 ? PrintChoice::HighlightedRecord : PrintChoice::AllRecords;
}

// The layouts read these columns; every record row of the report's table
// gets them (not only the rows the list shows: "all records" prints rows a
// filter hides), in one transaction, before the report opens the file itself.
void writePrintTexts(RecordDoc& doc) {
    platform::db::Transaction texts(doc.recordDb());
    // Rows with a negative id are no records and are left as they are.
    platform::db::Recordset rows = doc.recordDb().openRecordset(
        platform::db::RecordsetType::Dynaset,
        QStringLiteral("SELECT * FROM [%1] WHERE RecordID >= 0").arg(doc.descriptor().reportTable));
    for (; !rows.isEof(); rows.moveNext()) {
        const QVariantMap values = doc.program().printTexts(rows, doc);
        rows.edit();
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            rows.setValue(it.key(), it.value());
        rows.update();
    }
    texts.commit();
}

// The highlighted record's attachment as the file the one-record layout
// prints, for the length of one run: gone again when the run is over, and
// never left from an earlier run when the record has none.
class RunPicture {
public:
    RunPicture(RecordDoc& doc, bool highlighted) {
        const QString name = doc.descriptor().reportPicture;
        // With the path left empty the destructor removes nothing.
        if (!highlighted || name.isEmpty())
            return;
        m_path = QDir(doc.programFolder()).filePath(name);
        platform::files::removeFile(m_path);
        const Attachments& files = doc.attachments();
        if (!files.active())
            return;
        if (const std::optional<QString> source =
                files.pathOf(doc.attachmentNameOf(doc.currRecord())))
            platform::files::copyFile(*source, m_path);
    }
    ~RunPicture() {
        if (!m_path.isEmpty())
            platform::files::removeFile(m_path);
    }
    // A copy going out of scope would remove the file while the run still needs it.
    RunPicture(const RunPicture&) = delete;
    RunPicture& operator=(const RunPicture&) = delete;

private:
    QString m_path;
};

} // namespace

PrintOutcome printRecords(RecordDoc& doc, platform::report::ReportRunner& runner,
                          Destination destination, const QString& layoutFolder) {
    const std::optional<PrintChoice> choice = askPrintOption(doc);
    if (!choice)
        return PrintOutcome::Cancelled;
    int result = 0;
    try {
        doc.program().printing(doc);
        writePrintTexts(doc);
        const ProgramDescriptor& d = doc.descriptor();
        const bool highlighted = *choice == PrintChoice::HighlightedRecord;
        // Lives to the end of the try block, so the file is there while run() works and gone
        // before any failure message, also when an error is thrown.
        const RunPicture picture(doc, highlighted);
        ReportJob job;
        // One record gets its own layout only where the descriptor names one, else the common one;
        // a layout not found is passed on as an empty path and left to the runner.
        job.layoutFile =
            platform::files::locate(layoutFolder, highlighted && !d.reportLayoutOne.isEmpty()
                                                      ? d.reportLayoutOne
                                                      : d.reportLayout)
                .value_or(QString());
        job.pictureFolder = doc.programFolder();
        job.databaseFile = doc.recordDatabaseFile();
        job.formula = printFormula(doc, *choice);
        job.destination = destination;
        result = runner.run(job);
    } catch (const platform::db::DbError&) {
        // Counts as a failed run, so a database error ends in the same warning as a non-zero
        // result from the runner.
        result = -1;
    }
    if (result == 0)
        return PrintOutcome::Printed;
    ui::messageBox(doc.prompter(), texts::kError, texts::kCannotPrint, ui::ButtonSet::Ok,
                   ui::Icon::Warning);
    return PrintOutcome::Failed;
}

PrintOutcome printRecords(RecordDoc& doc, platform::report::ReportRunner& runner,
                          Destination destination) {
    return printRecords(doc, runner, destination, kavri::installedDataFolder());
}

} // namespace viewer
