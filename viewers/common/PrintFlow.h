#pragma once
// Print and Print Preview of a viewer: the Print Option question, the date
// texts written into the list's rows (the layouts print those), then one run
// of the report component on the database file on show.

#include "platform/report/ReportRunner.h"

#include <QString>

namespace viewer {

class RecordDoc;

enum class PrintOutcome { Cancelled, Printed, Failed };

enum class PrintChoice { AllRecords = 1, HighlightedRecord = 2 };

// The selection formula of a choice.
QString printFormula(const RecordDoc& doc, PrintChoice choice);

// `layoutFolder` holds the layouts (the installed data unless a test names
// another folder).
PrintOutcome printRecords(RecordDoc& doc, platform::report::ReportRunner& runner,
                          platform::report::Destination destination, const QString& layoutFolder);
PrintOutcome printRecords(RecordDoc& doc, platform::report::ReportRunner& runner,
                          platform::report::Destination destination);

} // namespace viewer
