/*
 * Turns a database error or a failed write into the file and reason the user reads, each overload
 * ending in the one that takes plain strings, so that the layout is the same for both.
 */
#include "viewers/common/Failures.h"

#include "platform/db/DbError.h"
#include "platform/files/Files.h"
#include "platform/ui/Prompter.h"
#include "viewers/common/RecordProgram.h"

namespace viewer {

namespace ui = platform::ui;

QString failureText(const QString& text, const QString& file, const QString& reason) {
    return ui::fileFailureText(text, file, reason);
}

QString failureText(const QString& text, const platform::db::DbError& error) {
    return failureText(text, error.file(), platform::db::plainReason(error));
}

QString failureText(const QString& text, const platform::files::WriteFailure& failure) {
    return failureText(text, failure.path, failure.reason());
}

void reportFailure(ui::Prompter& prompter, const QString& text) {
    ui::messageBox(prompter, texts::kError, text, ui::ButtonSet::Ok, ui::Icon::Warning);
}

// The text is put together first, so both kinds of report show the same box.
void reportFailure(ui::Prompter& prompter, const QString& text,
                   const platform::db::DbError& error) {
    reportFailure(prompter, failureText(text, error));
}

} // namespace viewer
