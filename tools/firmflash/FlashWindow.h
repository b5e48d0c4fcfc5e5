#pragma once
// What the flash program's rules need of its windows: the main dialog's status
// line, bar and percentage, the "Don't reset" dialog, the port dialog, and the
// end of the dialog (which ends the program). Called on the user-interface
// thread only.

#include <QString>

class CFlashPort;

namespace firmflash {

class FlashWindow {
public:
    virtual ~FlashWindow() = default;
    virtual void SetStatus(const QString& text) = 0;
    // The bar takes the value; the text beside it shows "<value>%".
    virtual void SetProgress(int percent) = 0;
    // Dialog 134 up (modeless here, the main dialog disabled while it is), and
    // down again.
    virtual void ShowWaitDialog() = 0;
    virtual void CloseWaitDialog() = 0;
    // The port dialog, modal, for `port`: it fills the port number and rate
    // on OK and leaves them as they were on Cancel. `reason` says why it is
    // asked: the port, its device and why it would not open, or the setting
    // that is missing.
    virtual void RunPortDialog(CFlashPort& port, const QString& reason) = 0;
    virtual void EndDialog() = 0;
};

} // namespace firmflash
