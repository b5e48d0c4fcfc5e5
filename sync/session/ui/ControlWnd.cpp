#include "sync/session/ui/ControlWnd.h"

#include "sync/session/ui/TrayDlg.h"
#include "platform/bus/Messages.h"

#include <QDebug>

namespace bus = platform::bus;

CRemoteControlDlg::CRemoteControlDlg(CTrayDlg* tray, QObject* parent)
    : QObject(parent), m_pTrayDlg(tray) {
    m_window.setHandler([this](quint32 message, qlonglong wParam, qlonglong lParam) {
        return OnMessage(message, wParam, lParam);
    });
    if (!m_window.setTitle(bus::kTitlePivaneControl)) {
        // Pivane still synchronises; only the other programs cannot make it
        // quit or step aside. The window takes the title once it is free.
        qWarning().noquote() << "Pivane: the other programs of the suite cannot reach this one"
                             << "(no session bus, or the title" << bus::kTitlePivaneControl
                             << "is taken)";
    }
}

CRemoteControlDlg::~CRemoteControlDlg() = default;

qlonglong CRemoteControlDlg::OnMessage(quint32 message, qlonglong, qlonglong) {
    switch (message) {
    case bus::WM_LAUNCH_CONTINUE:
        // Posted, so the sender gets its answer before the program goes; a
        // session that runs drops the request.
        PostQuitMessage();
        return 0;
    case bus::WM_SYNC_REFUSED:
        // Only noted: the session acts on it between its steps.
        g_bCancelledByOther = 1;
        return 0;
    case bus::WM_CLOSE:
        // The window stays and keeps serving.
        return 0;
    default:
        return 0;
    }
}
