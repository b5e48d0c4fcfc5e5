/*
 * Runs one report job from layout file to output. run() reads the layout, has buildReport make a
 * document from the database rows, then sends it to a PDF file, a preview window or a printer, in
 * that order of precedence. A failure at a step returns its RunFailure code. The QPrinter is
 * shared between printerSetup() and later runs, so choices made in one dialog carry over to the
 * next.
 */
#include "platform/report/QtReportRunner.h"

#include "platform/report/ReportDocument.h"
#include "platform/report/ReportLayout.h"

#include <QPageLayout>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTextDocument>

namespace platform::report {

QtReportRunner::QtReportRunner(QWidget* parent) : m_parent(parent) {
}

// Defined here because the header only forward-declares QPrinter, and the unique_ptr needs the
// complete type to delete it.
QtReportRunner::~QtReportRunner() = default;

QPrinter& QtReportRunner::printer() {
    // Created on first use, so a run that writes a PDF needs no QPrinter.
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *m_printer;
}

bool QtReportRunner::printerSetup() {
    QPrintDialog dialog(&printer(), m_parent);
    dialog.setWindowTitle(QStringLiteral("Print Setup"));
    return dialog.exec() == QDialog::Accepted;
}

int QtReportRunner::run(const ReportJob& job) {
    m_lastError.clear();
    const LayoutResult layout = readLayoutFile(job.layoutFile);
    if (!layout.layout) {
        m_lastError = layout.error;
        return static_cast<int>(RunFailure::Layout);
    }
    BuiltReport built =
        buildReport(*layout.layout, job.databaseFile, job.formula, job.pictureFolder);
    if (!built.document) {
        m_lastError = built.error;
        return static_cast<int>(RunFailure::Data);
    }
    // Kept before any output starts, so it is set even when the user cancels; a run that fails
    // earlier leaves the previous text in place.
    m_lastText = built.document->toPlainText();
    QTextDocument& document = *built.document;

    if (!m_pdfOutput.isEmpty()) {
        QPdfWriter writer(m_pdfOutput);
        writer.setTitle(layout.layout->title);
        writer.setPageOrientation(QPageLayout::Landscape);
        document.print(&writer);
        return 0;
    }
    // The printer chosen in Print Setup, or in an earlier run.
    QPrinter& printer = this->printer();
    printer.setDocName(layout.layout->title);
    if (job.destination == Destination::Window) {
        QPrintPreviewDialog preview(&printer, m_parent);
        // The preview may ask for the pages repeatedly. Capturing the document by reference works
        // because exec() blocks until the window closes, while built still owns it.
        QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                         [&document](QPrinter* target) { document.print(target); });
        preview.exec();
        return 0;
    }
    QPrintDialog dialog(&printer, m_parent);
    if (dialog.exec() != QDialog::Accepted)
        return 0;
    if (!printer.isValid()) {
        m_lastError = QStringLiteral("the printer cannot be used");
        return static_cast<int>(RunFailure::Output);
    }
    document.print(&printer);
    return printer.printerState() == QPrinter::Error ? static_cast<int>(RunFailure::Output) : 0;
}

} // namespace platform::report
