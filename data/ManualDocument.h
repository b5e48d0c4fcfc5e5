#pragma once
// The user manual as a printed document: its Markdown source laid out on A4
// pages with page numbers, each chapter on a page of its own. The build
// writes it as manual.pdf; the tests render it again to compare.

#include <QByteArray>
#include <QString>

namespace kavri::manual {

inline constexpr char kTitle[] = "Kavri Desktop User Manual";

// The PDF of the manual. Needs a QGuiApplication (for the fonts).
QByteArray renderPdf(const QString& markdown);

// Writes the manual to `pdfPath` (whole or not at all, so a failed run
// leaves no half-written manual). The number of pages written, or
// 0 with *error.
int writePdf(const QString& markdown, const QString& pdfPath, QString* error);

// The pages a PDF file holds (its page objects); -1 when it is not a PDF.
int pdfPageCount(const QByteArray& pdf);

} // namespace kavri::manual
