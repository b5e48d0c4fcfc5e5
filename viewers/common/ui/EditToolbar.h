#pragma once
// The toolbar above an edit dialog's text: Undo, Cut, Copy, Paste, Delete
// and Select All on that text (the desktop clipboard, unlike the record
// commands of the list).

class QPlainTextEdit;
class QToolBar;

namespace viewer {

QToolBar* makeEditToolbar(QPlainTextEdit* edit);

} // namespace viewer
