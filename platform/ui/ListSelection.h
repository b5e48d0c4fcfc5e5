#pragma once
// The entry of a single-selection list that a command acts on. A list keeps
// a current entry even after a Ctrl+click took its highlight away; a command
// acts only on what the user sees highlighted.

class QListWidget;

namespace platform::ui {

// The highlighted entry's row; -1 when none is highlighted.
int highlightedRow(const QListWidget& list);

} // namespace platform::ui
