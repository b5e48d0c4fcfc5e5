#pragma once
// What the viewers give the report component for one run, and the component
// itself as an interface, so the print flow is tested with a fake runner.

#include <QString>

namespace platform::report {

enum class Destination { Window = 0, Printer = 1 };

struct ReportJob {
    QString layoutFile;   // the layout (ReportLayout.h)
    QString databaseFile; // the database the report reads itself
    QString formula;      // selection formula; empty: every row
    Destination destination = Destination::Printer;
    // Where the pictures a layout names lie (the program folder); empty: none.
    QString pictureFolder;
};

class ReportRunner {
public:
    virtual ~ReportRunner() = default;
    // 0 when the report ran (or the user cancelled the printer's own dialog);
    // anything else is a failure.
    virtual int run(const ReportJob& job) = 0;
};

} // namespace platform::report
