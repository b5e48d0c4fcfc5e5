#pragma once
// Pivane's hidden main window: it owns the serial port, the tray icon and the
// running session dialog, opens the configured COM port (asking for another
// when it cannot), starts a session when the handheld asks for one, and keeps
// the hidden control window through which the suite's other programs reach
// Pivane. It is never shown.

#include "sync/host/SessionState.h"
#include "sync/link/ComPort.h"
#include "sync/link/PortFollower.h"

#include <QIcon>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class CRemoteControlDlg;
class CSyncApp;
class QLabel;
class QSystemTrayIcon;

// Messages posted to the main window.
constexpr quint32 WM_TRAY_NOTIFY = 0x406;
constexpr quint32 WM_SESSION_ENDED = 0x40F;
constexpr quint32 WM_START_SESSION = 0x424;
constexpr quint32 WM_SERIAL_DATA = 0x432;

// What the tray icon reports with WM_TRAY_NOTIFY.
constexpr int kTrayLeftButtonDown = 513;
constexpr int kTrayRightButtonDown = 516;

// The tray menu's commands.
constexpr int ID_CONFIGURATION = 32771;
constexpr int ID_SHOW_LOG = 32776;
constexpr int ID_ALERT_SOUND = 32778;
constexpr int ID_APP_ABOUT = 32774;
constexpr int ID_APP_EXIT = 32775;

// The rates the cradle speaks; any other stored rate is replaced by the last.
constexpr int kBaudRates[] = {9600, 19200, 28800, 38400, 57600};
constexpr int kDefaultBaudRate = 57600;
constexpr int kDefaultPort = 2;

// Program-wide values of the shell. Plain values: only the user-interface
// thread touches them.
extern int g_bOneShot;   // "/S": one session at once, then quit
extern int g_bPortOpen;  // the COM port is open
extern int g_bAboutOpen; // the About box is up
// The exit status the last PostQuitMessage asked for, and whether one was
// posted at all.
extern int g_nQuitStatus;
extern int g_bQuitPosted;
extern class CTrayDlg* g_pTrayDlg;

// Pivane's picture, drawn here rather than loaded, for the tray, the windows
// and the About box.
QIcon PivaneIcon();

// Quits the program between sessions with `status` as its exit status; while
// a session runs the request is dropped (see QuitGuard).
void PostQuitMessage(int status = 0);

struct TrayMenuEntry {
    int id = 0; // 0 for the separator
    QString text;
    bool checkable = false;
    bool checked = false;
};

class CTrayDlg : public QWidget {
    Q_OBJECT
public:
    // Makes the session dialog for one session. The dialog runs the session
    // and, when it has ended, posts WM_SESSION_ENDED to this window, which
    // then deletes it. Without a factory (no session driver in this build)
    // the handheld's request is answered and the session ends at once.
    using SessionFactory = std::function<std::unique_ptr<QObject>(CTrayDlg& tray)>;

    explicit CTrayDlg(CSyncApp* app = nullptr);
    ~CTrayDlg() override;

    // The window's start: control window, port, hooks, one-shot session, Core.
    void OnInitDialog();

    void SetSessionFactory(SessionFactory factory) { m_sessionFactory = std::move(factory); }
    // Posts one of the messages above; it is handled on a later turn of the
    // event loop.
    void PostMessage(quint32 message, int lParam = 0);

    // 1 when the port is open; 0 when it is not and the program is quitting.
    int OpenComPort();
    // Reads the port and rate into m_nPort and m_nBaudRate; 1 when a value
    // was missing or unusable (defaults then stand in), 0 otherwise.
    int ReadComSettings();
    // After ReadComSettings found something missing: the settings file and
    // what is wrong with it, in plain words.
    QString ComSettingsReason() const;
    static bool SaveSerialPort(const QString& port);
    // The rate the port is opened with: a stored rate the cradle does not
    // speak becomes 57600.
    static int UsableBaudRate(int baudRate);

    // The tray icon: added once, then its tip changed.
    void AddTrayIcon(const QString& tip);
    void SetTrayTip(const QString& tip);
    QString TrayTip() const { return m_szTip; }
    // What the icon shows: at most 63 characters of the tip.
    QString ShownTrayTip() const;
    bool IsIconAdded() const { return m_bIconAdded; }
    // No tray on this desktop: the window shows instead of the icon.
    bool IsStandInWindow() const { return m_bStandInWindow; }

    // The tray menu as it would open now; empty while it must not open (a
    // session runs or the About box is up).
    std::vector<TrayMenuEntry> MenuModel() const;
    void OnContextMenu(QPoint position);
    void OnTrayNotify(int lParam);

    void OnStartSession();
    void OnSessionEnded();
    // Quits with the outcome of the last session (or of the port's opening)
    // as the exit status. One that did not finish is said on the error
    // output and, when the session could not write it, in sync.log.
    void QuitWithOutcome();
    void OnSerialData();

    QObject* SessionDlg() const { return m_pSessionDlg.get(); }
    CRemoteControlDlg* ControlDlg() const { return m_pControlDlg.get(); }
    CComPort& Port() { return m_port; }
    // Follows the port's device while Pivane runs (null before the start).
    PortFollower* Follower() const { return m_portFollower.get(); }
    // What the window says while it stands in for the tray icon.
    QString StatusText() const;

    int m_nPort = kDefaultPort;
    int m_nBaudRate = kDefaultBaudRate;
    // The values ReadComSettings could not use.
    QStringList m_unusableSettings;

protected:
    bool event(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void RunCommand(int id);
    void DeleteSessionDlg();
    // The port did not open and the user (or nobody) chose to stop.
    int PortNotOpened(const QString& reason);
    // The port's device went away, or came back: said on the error output,
    // and in the tray tip and the window between sessions.
    void OnPortGone(const QString& line);
    void OnPortBack(const QString& line);
    void ShowPortState();

    CSyncApp* m_pApp;
    std::unique_ptr<QObject> m_pSessionDlg;
    std::unique_ptr<CRemoteControlDlg> m_pControlDlg;
    CComPort m_port;
    std::unique_ptr<PortFollower> m_portFollower;
    QString m_szTip;
    std::unique_ptr<QSystemTrayIcon> m_trayIcon;
    bool m_bIconAdded = false;
    bool m_bStandInWindow = false;
    QLabel* m_pStatusLabel = nullptr;
    SessionFactory m_sessionFactory;
};
