/*
 * Lays Markdown out as an A4 PDF in memory and stores it as a file. writePdf takes the bytes from
 * renderPdf, counts their pages with pdfPageCount and goes to the disk only when there is at least
 * one. A failure comes back as 0 with a text in *error, so the caller must pass a valid pointer.
 */
#include "data/ManualDocument.h"

#include "platform/files/Files.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace kavri::manual {

QByteArray renderPdf(const QString& markdown) {
    QTextDocument document;
    QFont font = document.defaultFont();
    font.setPointSizeF(10);
    document.setDefaultFont(font);
    document.setMarkdown(markdown);
    // Each chapter (a second-level heading) starts a page.
    QTextCursor cursor(&document);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() != 2)
            continue;
        cursor.setPosition(block.position());
        // setBlockFormat replaces the whole format, so the page break is added to a copy of the
        // heading's own; a fresh format would drop its heading level and margins.
        QTextBlockFormat format = block.blockFormat();
        format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        cursor.setBlockFormat(format);
    }

    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setTitle(QString::fromLatin1(kTitle));
    writer.setCreator(QStringLiteral("Kavri Desktop"));
    // Unpaginated, the document is broken into the writer's pages with
    // margins and page numbers at the foot.
    document.print(&writer);
    return pdf;
}

int writePdf(const QString& markdown, const QString& pdfPath, QString* error) {
    const QByteArray pdf = renderPdf(markdown);
    const int pages = pdfPageCount(pdf);
    // Covers both -1 (not a PDF) and 0 (no page objects).
    if (pages <= 0) {
        *error = QStringLiteral("the manual was not laid out");
        return 0;
    }
    if (!platform::files::writeFile(pdfPath, pdf)) {
        *error = QStringLiteral("%1: cannot be written").arg(pdfPath);
        return 0;
    }
    return pages;
}

int pdfPageCount(const QByteArray& pdf) {
    if (!pdf.startsWith("%PDF-"))
        return -1;
    // Page objects, not the page tree ("/Type /Pages").
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?![A-Za-z])"));
    int count = 0;
    // Latin-1 maps each byte to one character, so binary streams in the file cannot upset the
    // conversion.
    for (auto it = page.globalMatch(QString::fromLatin1(pdf)); it.hasNext(); it.next())
        ++count;
    return count;
}

} // namespace kavri::manual
