#pragma once
// What a viewer says when a database or a file fails one of its commands:
// the command's own text first, as the user has always read it ("ERROR:
// Cannot add new record. Record may already exists."), then which file
// failed and why (in use by another program, the disk full, damaged), so the
// user knows what to put right.

#include <QString>

namespace platform::db {
class DbError;
}
namespace platform::files {
struct WriteFailure;
}
namespace platform::ui {
class Prompter;
}

namespace viewer {

// `text`, then the file and the reason on a paragraph of their own; the
// reason alone when no file is known. An empty `text` gives the file and
// the reason only.
QString failureText(const QString& text, const QString& file, const QString& reason);
QString failureText(const QString& text, const platform::db::DbError& error);
QString failureText(const QString& text, const platform::files::WriteFailure& failure);

// The text in a warning box captioned "Error".
void reportFailure(platform::ui::Prompter& prompter, const QString& text);
void reportFailure(platform::ui::Prompter& prompter, const QString& text,
                   const platform::db::DbError& error);

} // namespace viewer
