#pragma once
// What the record commands show the user while they run: the session dialog's
// progress bar during long transfers, and the one message that tells the user
// the handheld's memory ran full. The commands reach the window only through
// this seam, so they run headless; the default does nothing.

#include <QString>

class CommandFeedback {
public:
    virtual ~CommandFeedback() = default;

    // The session dialog's progress bar, range 0..100.
    virtual void ShowProgress() {}
    virtual void HideProgress() {}
    virtual void SetProgressPosition(int /*percent*/) {}
    // The session dialog's own message pump, so the bar repaints while a
    // block transfer keeps the thread busy.
    virtual void PumpSession() {}

    // The handheld refused a write for lack of memory, the first time in this
    // session. The control window is told to close (it hides and stays in
    // service), then the user reads `text` in a message box.
    virtual void CloseControlWindow() {}
    virtual void ShowMemoryFullMessage(const QString& /*text*/) {}
};

// The feedback every command uses; a do-nothing one until the session dialog
// installs its own. nullptr restores the do-nothing one. The object must
// outlive its use.
void SetCommandFeedback(CommandFeedback* feedback);
CommandFeedback& GetCommandFeedback();
