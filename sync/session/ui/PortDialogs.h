#pragma once
// The two questions the port opening asks: which COM port to use when the
// stored settings cannot be read, and which other port to try when the chosen
// one would not open. Each keeps its rules here and is shown through the
// prompter, so the rules run without a window.

#include "platform/ui/Prompter.h"
#include "sync/host/SessionPrompts.h"

#include <QString>
#include <QStringList>

// The ports the dialogs offer.
constexpr int kFirstListedPort = 1;
constexpr int kLastListedPort = 4;

// "The stored settings are unusable": choose one of COM1-COM4, or Exit.
class CRegistryComPortDlg {
public:
    static constexpr const char* kId = "dialog-175";

    // The list index chosen with OK (0 = COM1 .. 3 = COM4).
    int m_nSelectedPort = 0;
    // A line under the message naming the settings file and what is wrong.
    QString m_strReason;

    platform::ui::PromptRequest Request() const;
    // kDialogOk with m_nSelectedPort set, or kDialogCancel for Exit (and Escape).
    int DoModal(platform::ui::Prompter& prompter);
};

// "Cannot open COMn": choose another port of COM1-COM4, or Cancel.
class CComPortRetryDlg {
public:
    static constexpr const char* kId = "dialog-188";

    int m_nResult = 0;     // the list index chosen with OK
    int m_nFailedPort = 0; // the port that would not open, left out of the list
    QString m_strMessage;  // the first line, "Cannot open COM3"

    QStringList Ports() const;
    platform::ui::PromptRequest Request() const;
    // kDialogOk with m_nResult set, kDialogCancel with m_nResult 0.
    int DoModal(platform::ui::Prompter& prompter);

    // The port number behind a list index, given the port left out.
    static int PortForIndex(int index, int failedPort);
};
