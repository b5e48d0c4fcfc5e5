#pragma once
// A report layout: which table a report reads, in which order, and which
// columns it prints under which headings. Layouts are small text files of
// "key = value" lines that come with the installation:
//
//   title  = Anniversaries
//   table  = Anniversary1
//   order  = AnniDate, Content
//   column = Date, strAnniDate
//   column = Title, Content
//   picture = Memo.bmp
//
// A picture is printed below the rows when the file of that plain name is in
// the run's picture folder (ReportJob::pictureFolder).
//
// Blank lines and lines starting with "#" are ignored. Names must be plain
// identifiers: a layout file is outside input and never reaches SQL as text
// that could be anything but a name.

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace platform::report {

struct ReportColumn {
    QString heading;
    QString field;
};

struct ReportLayout {
    QString title;
    QString table;
    QStringList order;
    std::vector<ReportColumn> columns;
    QString picture{}; // a file name without folder; empty: none
};

struct LayoutResult {
    std::optional<ReportLayout> layout;
    QString error; // "file:line: what" when the layout could not be read
};

LayoutResult parseLayout(const QString& text, const QString& fileName = QString());
LayoutResult readLayoutFile(const QString& path);

// True for a name made of letters, digits and "_", not starting with a digit.
bool isPlainName(const QString& name);

} // namespace platform::report
