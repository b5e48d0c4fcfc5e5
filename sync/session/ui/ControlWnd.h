#pragma once
// Pivane's hidden control window, titled "Pivane": the suite's other programs
// find it by that title to make Pivane quit (2027) or to refuse the session
// that is starting (2034). It is never shown; a request to close it (the
// command layer sends one when the handheld's memory is full) leaves it
// serving.

#include "platform/bus/BusWindow.h"

#include <QObject>
#include <QtGlobal>

class CTrayDlg;

class CRemoteControlDlg : public QObject {
    Q_OBJECT
public:
    explicit CRemoteControlDlg(CTrayDlg* tray, QObject* parent = nullptr);
    ~CRemoteControlDlg() override;

    // True when other programs can reach the window by its title now.
    bool IsReachable() const { return m_window.isReachable(); }
    // What a message sent or posted to the window does; the bus calls this.
    qlonglong OnMessage(quint32 message, qlonglong wParam, qlonglong lParam);

private:
    CTrayDlg* m_pTrayDlg;
    platform::bus::BusWindow m_window;
};
