#pragma once
// The report runner of the programs: the layout rendered with Qt's printing,
// to a printer chosen in Qt's print dialog, into Qt's print preview, or (for
// tests and headless runs) straight into a PDF file.

#include "platform/report/ReportRunner.h"

#include <QPointer>
#include <QWidget>
#include <memory>

class QPrinter;

namespace platform::report {

enum class RunFailure { None = 0, Layout = 1, Data = 2, Output = 3 };

class QtReportRunner : public ReportRunner {
public:
    explicit QtReportRunner(QWidget* parent = nullptr);
    ~QtReportRunner() override;
    int run(const ReportJob& job) override;
    // Print Setup: the printer and its settings the next runs start from.
    // False when the user cancelled.
    bool printerSetup();

    // Instead of dialogs, every run writes this PDF file (empty: dialogs again).
    void setPdfOutput(const QString& path) { m_pdfOutput = path; }
    // The plain text of the last document rendered, for tests and logs.
    QString lastRenderedText() const { return m_lastText; }
    QString lastError() const { return m_lastError; }

private:
    QPrinter& printer();

    QPointer<QWidget> m_parent;
    std::unique_ptr<QPrinter> m_printer;
    QString m_pdfOutput;
    QString m_lastText;
    QString m_lastError;
};

} // namespace platform::report
