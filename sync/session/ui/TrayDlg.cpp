#include "sync/session/ui/TrayDlg.h"

#include "platform/settings/Settings.h"
#include "platform/sound/Sound.h"
#include "platform/ui/Prompter.h"
#include "platform/ui/Unattended.h"
#include "sync/host/SessionHost.h"
#include "sync/host/SessionOutcome.h"
#include "sync/host/SessionState.h"
#include "sync/link/PdaProtocol.h"
#include "sync/link/ReceiveWaits.h"
#include "sync/session/SessionLog.h"
#include "sync/session/ui/ControlWnd.h"
#include "sync/session/ui/PortDialogs.h"
#include "sync/session/ui/SyncApp.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSystemTrayIcon>
#include <algorithm>
#include <chrono>
#include <cstdio>

namespace settings = platform::settings;

int g_bOneShot = 0;
int g_bPortOpen = 0;
int g_bAboutOpen = 0;
int g_nQuitStatus = 0;
int g_bQuitPosted = 0;
CTrayDlg* g_pTrayDlg = nullptr;

namespace {

const QString kComSettingValue = QStringLiteral("ComSetting");
const QString kSerialPortValue = QStringLiteral("SerialPort");
// The first paint's tip, two blanks and all; once the program has been busy
// (a session, the port gone and back) it shows the session's idle tip.
const QString kStartTip = QStringLiteral("Pi-Vane:  Idle");
const QString kWaitingText =
    QStringLiteral("Pi-Vane waits for the handheld in its cradle.\n"
                   "Press the sync button on the handheld; right-click here for the menu.");

// The tip buffer holds 99 characters and a terminator; the tray shows 63.
constexpr int kTipBufferChars = 99;
constexpr int kShownTipChars = 63;
// "COMn" and its terminating zero: anything shorter names no port.
constexpr int kShortestPortValueSize = 5;

// The start and end of a session are marked by a plain tone.
constexpr int kSessionBeepHz = 500;
constexpr std::chrono::milliseconds kSessionBeepLength{500};

// A message for the main window, carried through Qt's event queue.
class TrayMessageEvent : public QEvent {
public:
    static QEvent::Type EventType() {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    TrayMessageEvent(quint32 message, int lParam)
        : QEvent(EventType()), m_message(message), m_lParam(lParam) {}
    quint32 m_message;
    int m_lParam;
};

// The decimal value at the start of the text, as C's atoi reads it: "57600"
// and "57600 baud" give 57600, text without a leading number gives 0.
int LeadingNumber(const QString& text) {
    const QString trimmed = text.trimmed();
    int end = 0;
    if (end < trimmed.size() &&
        (trimmed[end] == QLatin1Char('-') || trimmed[end] == QLatin1Char('+'))) {
        ++end;
    }
    while (end < trimmed.size() && trimmed[end].isDigit()) {
        ++end;
    }
    bool ok = false;
    const int value = trimmed.left(end).toInt(&ok);
    return ok ? value : 0;
}

} // namespace

QIcon PivaneIcon() {
    // A handheld standing in its cradle: dark case, lit screen, two keys.
    QIcon icon;
    for (const int size : {16, 22, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(size / 32.0, size / 32.0);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x2f, 0x5d, 0x8a));
        painter.drawRoundedRect(QRectF(3, 24, 26, 6), 2, 2); // cradle
        painter.setBrush(QColor(0x30, 0x30, 0x38));
        painter.drawRoundedRect(QRectF(8, 2, 16, 25), 3, 3); // case
        painter.setBrush(QColor(0xb8, 0xe0, 0x9a));
        painter.drawRect(QRectF(10.5, 5, 11, 12)); // screen
        painter.setBrush(QColor(0xd0, 0xd0, 0xd8));
        painter.drawEllipse(QRectF(11, 19.5, 3.5, 3.5));
        painter.drawEllipse(QRectF(17.5, 19.5, 3.5, 3.5));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

void PostQuitMessage(int status) {
    if (auto* app = QCoreApplication::instance()) {
        g_nQuitStatus = status;
        g_bQuitPosted = 1;
        QCoreApplication::postEvent(app, new QEvent(QEvent::Quit));
    }
}

CTrayDlg::CTrayDlg(CSyncApp* app) : m_pApp(app) {
    setWindowIcon(PivaneIcon());
    resize(1, 1);
}

CTrayDlg::~CTrayDlg() {
    m_portFollower.reset();
    SetStartSessionHandler(nullptr);
    SetReceiveCallback(nullptr);
    m_pSessionDlg.reset();
    m_pControlDlg.reset();
    if (m_trayIcon) {
        m_trayIcon->hide();
    }
    m_trayIcon.reset();
    m_port.Close();
    if (g_pComPort == &m_port) {
        g_pComPort = nullptr;
    }
    if (g_pTrayDlg == this) {
        g_pTrayDlg = nullptr;
    }
}

void CTrayDlg::OnInitDialog() {
    m_pControlDlg = std::make_unique<CRemoteControlDlg>(this);

    m_bIconAdded = false;
    m_pSessionDlg.reset();
    g_pComPort = &m_port;
    g_pTrayDlg = this;
    g_bSessionRunning = 0;
    g_bPcInitiated = 1;
    g_bAlertSound = 1;
    // The handheld's attention byte arrives inside the receive path; the
    // session starts from the message queue, never from there.
    SetStartSessionHandler([this] { PostMessage(WM_START_SESSION); });

    OpenComPort();
    hide();
    AddTrayIcon(kStartTip);
    // One session at once has no later one to keep the port for.
    if (!g_bOneShot) {
        m_portFollower = std::make_unique<PortFollower>(
            m_port, [this](const QString& line) { OnPortGone(line); },
            [this](const QString& line) { OnPortBack(line); });
        m_portFollower->Start();
    }

    // Without an open port OpenComPort has already asked to quit.
    if (g_bOneShot && g_bPortOpen) {
        PostMessage(WM_START_SESSION);
    }
    m_port.SetOwner([this] { OnSerialData(); });

    if (m_pApp) {
        m_pApp->StartCore();
    }
}

void CTrayDlg::PostMessage(quint32 message, int lParam) {
    QCoreApplication::postEvent(this, new TrayMessageEvent(message, lParam));
}

bool CTrayDlg::event(QEvent* event) {
    if (event->type() != TrayMessageEvent::EventType()) {
        return QWidget::event(event);
    }
    const auto* message = static_cast<TrayMessageEvent*>(event);
    switch (message->m_message) {
    case WM_START_SESSION:
        OnStartSession();
        break;
    case WM_SESSION_ENDED:
        OnSessionEnded();
        break;
    case WM_SERIAL_DATA:
        OnSerialData();
        break;
    case WM_TRAY_NOTIFY:
        OnTrayNotify(message->m_lParam);
        break;
    default:
        break;
    }
    return true;
}

int CTrayDlg::ReadComSettings() {
    int missing = 0;
    m_unusableSettings.clear();
    const auto rate =
        settings::readValue(settings::Hive::CurrentUser, settings::kSharedKey, kComSettingValue);
    if (!rate) {
        // No rate recorded: the cradle's usual one, nothing to ask about.
        m_nBaudRate = kDefaultBaudRate;
    } else {
        m_nBaudRate = LeadingNumber(*rate);
    }

    const auto port =
        settings::readValue(settings::Hive::CurrentUser, settings::kSharedKey, kSerialPortValue);
    const auto size =
        settings::storedSize(settings::Hive::CurrentUser, settings::kSharedKey, kSerialPortValue);
    if (!port || !size || *size < kShortestPortValueSize) {
        m_nPort = kDefaultPort;
        missing = 1;
        m_unusableSettings << kSerialPortValue;
    } else {
        m_nPort = LeadingNumber(port->mid(3));
        // "COMX" or "COM0" names no port; opening port 0 would only close the
        // line and count as success, so it is treated as a missing value.
        if (m_nPort < 1) {
            m_nPort = kDefaultPort;
            missing = 1;
            m_unusableSettings << kSerialPortValue;
        }
    }
    return missing;
}

QString CTrayDlg::ComSettingsReason() const {
    const QString file = settings::hivePath(settings::Hive::CurrentUser);
    const QString problem = settings::hiveProblem(settings::Hive::CurrentUser);
    if (!problem.isEmpty())
        return file + QStringLiteral(": ") + problem;
    QStringList names;
    for (const QString& name : m_unusableSettings)
        names << QLatin1Char('"') + name + QLatin1Char('"');
    return file + QStringLiteral(": no usable value ") + names.join(QStringLiteral(", ")) +
           QStringLiteral(" under ") + settings::kSharedKey;
}

int CTrayDlg::UsableBaudRate(int baudRate) {
    return std::find(std::begin(kBaudRates), std::end(kBaudRates), baudRate) != std::end(kBaudRates)
               ? baudRate
               : kDefaultBaudRate;
}

bool CTrayDlg::SaveSerialPort(const QString& port) {
    return settings::writeValue(settings::Hive::CurrentUser, settings::kSharedKey, kSerialPortValue,
                                port);
}

int CTrayDlg::OpenComPort() {
    platform::ui::Prompter& prompter = platform::ui::prompter();
    if (ReadComSettings()) {
        CRegistryComPortDlg dialog;
        // Which file and what is wrong: the message alone does not say what to mend.
        dialog.m_strReason = ComSettingsReason();
        std::fprintf(stderr, "Pivane: %s\n", dialog.m_strReason.toLocal8Bit().constData());
        if (dialog.DoModal(prompter) != kDialogOk) {
            return PortNotOpened(dialog.m_strReason);
        }
        m_nPort = dialog.m_nSelectedPort + 1;
    }
    m_nBaudRate = UsableBaudRate(m_nBaudRate);

    for (;;) {
        m_port.m_nPort = m_nPort;
        m_port.m_nBaudRate = m_nBaudRate;
        m_port.m_nByteSizeIndex = 1;
        m_port.m_nParityIndex = 0;
        m_port.m_nStopBitsIndex = 0;
        m_port.m_bXonXoff = 0;
        if (m_port.Open() == 1) {
            SaveSerialPort(QStringLiteral("COM%1").arg(m_nPort));
            g_bPortOpen = 1;
            SetReceiveCallback(IdleReceiveCallback);
            return 1;
        }
        CComPortRetryDlg dialog;
        dialog.m_nFailedPort = m_nPort;
        dialog.m_strMessage = QStringLiteral("Cannot open COM%1").arg(m_nPort);
        // Which device and why: the message alone does not say what to mend.
        if (!m_port.LastReason().isEmpty()) {
            dialog.m_strMessage += QLatin1Char('\n') + m_port.LastReason();
            std::fprintf(stderr, "Pivane: COM%d: %s\n", m_nPort,
                         m_port.LastReason().toLocal8Bit().constData());
        }
        if (dialog.DoModal(prompter) != kDialogOk) {
            return PortNotOpened(
                m_port.LastReason().isEmpty()
                    ? dialog.m_strMessage
                    : QStringLiteral("COM%1: %2").arg(m_nPort).arg(m_port.LastReason()));
        }
        m_nPort = CComPortRetryDlg::PortForIndex(dialog.m_nResult, m_nPort);
    }
}

int CTrayDlg::PortNotOpened(const QString& reason) {
    g_bPortOpen = 0;
    ResetSessionOutcome();
    NoteSessionOutcome(SessionStatus::PortNotOpened,
                       QStringLiteral("the port did not open: ") + reason);
    QuitWithOutcome();
    return 0;
}

void CTrayDlg::QuitWithOutcome() {
    const SessionOutcome& outcome = g_sessionOutcome;
    // A session whose outcome is its unwritten log said so as it ended.
    if (outcome.status != SessionStatus::Completed &&
        outcome.status != SessionStatus::LogNotWritten) {
        const QString line = SessionOutcomeLine(outcome);
        std::fprintf(stderr, "Pivane: %s\n", line.toLocal8Bit().constData());
        if (g_bOneShot && !outcome.logWritten && outcome.logFailure.isEmpty()) {
            // Nobody may be watching a one-shot run: the log says it too, in
            // the user's folder when the session knew the user, else in the
            // program folder. A log the session could not write was said
            // already, and would not be written now either.
            CSessionLog log;
            log.Append(CSessionLog::HeaderLine(QDateTime::currentDateTime(), 1, 1));
            log.Append(line);
            const QString folder = CSessionLog::LogFolder(CSyncApp::ProgramFolder(), g_strUserPath);
            if (!log.WriteLogFile(folder)) {
                std::fprintf(stderr, "Pivane: the session log was not written: %s\n",
                             log.Failure().toLocal8Bit().constData());
            }
        }
        std::fflush(stderr);
    }
    PostQuitMessage(static_cast<int>(outcome.status));
}

void CTrayDlg::AddTrayIcon(const QString& tip) {
    if (m_bIconAdded) {
        // Adding an icon that is there already fails and leaves its tip.
        return;
    }
    m_trayIcon = std::make_unique<QSystemTrayIcon>(PivaneIcon());
    connect(m_trayIcon.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger) {
                    OnTrayNotify(kTrayLeftButtonDown);
                } else if (reason == QSystemTrayIcon::Context) {
                    OnTrayNotify(kTrayRightButtonDown);
                }
            });
    m_bIconAdded = true;
    // A desktop without a tray (stock GNOME, a bare window manager) would
    // leave the user nothing to click: the window itself then stands in for
    // the icon, with the tip as its title and the tray menu on a right click.
    m_bStandInWindow =
        !QSystemTrayIcon::isSystemTrayAvailable() && platform::ui::displayAvailable();
    SetTrayTip(tip);
    if (!m_bStandInWindow) {
        m_trayIcon->show();
        hide();
        return;
    }
    m_pStatusLabel = new QLabel(kWaitingText, this);
    m_pStatusLabel->setMargin(12);
    m_pStatusLabel->adjustSize();
    resize(m_pStatusLabel->size());
    // Shown, not minimised: where there is no tray there may be no task list
    // either, and a minimised window could never be brought back.
    showNormal();
}

void CTrayDlg::SetTrayTip(const QString& tip) {
    m_szTip = tip.left(kTipBufferChars);
    if (m_trayIcon) {
        m_trayIcon->setToolTip(ShownTrayTip());
        m_bIconAdded = true;
    }
    if (m_bStandInWindow) {
        setWindowTitle(ShownTrayTip());
    } else {
        hide();
    }
}

void CTrayDlg::contextMenuEvent(QContextMenuEvent* event) {
    if (m_bStandInWindow) {
        OnContextMenu(event->globalPos());
    }
}

QString CTrayDlg::ShownTrayTip() const {
    return m_szTip.left(kShownTipChars);
}

std::vector<TrayMenuEntry> CTrayDlg::MenuModel() const {
    if (g_bSessionRunning || g_bAboutOpen) {
        return {};
    }
    return {
        {ID_CONFIGURATION, QStringLiteral("&Configuration"), false, false},
        {ID_SHOW_LOG, QStringLiteral("&View log"), false, false},
        {ID_ALERT_SOUND, QStringLiteral("&Alert sound"), true, g_bAlertSound != 0},
        {ID_APP_ABOUT, QStringLiteral("&About"), false, false},
        {0, QString(), false, false},
        {ID_APP_EXIT, QStringLiteral("&Exit"), false, false},
    };
}

void CTrayDlg::OnContextMenu(QPoint position) {
    const std::vector<TrayMenuEntry> model = MenuModel();
    if (model.empty()) {
        return;
    }
    QMenu menu;
    for (const TrayMenuEntry& entry : model) {
        if (entry.id == 0) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(entry.text);
        action->setData(entry.id);
        action->setCheckable(entry.checkable);
        action->setChecked(entry.checked);
    }
    if (position == QPoint(-1, -1)) {
        position = mapToGlobal(QPoint(5, 5));
    }
    QAction* chosen = menu.exec(position);
    if (chosen) {
        RunCommand(chosen->data().toInt());
    }
}

void CTrayDlg::RunCommand(int id) {
    if (m_pApp) {
        m_pApp->OnCommand(id);
    }
}

void CTrayDlg::OnTrayNotify(int lParam) {
    if (lParam == kTrayLeftButtonDown) {
        // Brings the session dialog to the front, when one is up.
        if (auto* dialog = qobject_cast<QWidget*>(m_pSessionDlg.get())) {
            dialog->showMinimized();
            dialog->showNormal();
            dialog->raise();
            dialog->activateWindow();
        }
    } else if (lParam == kTrayRightButtonDown) {
        OnContextMenu(QCursor::pos());
    }
}

void CTrayDlg::OnStartSession() {
    if (!g_bPortOpen && OpenComPort() == 0) {
        return;
    }
    if (g_bAlertSound) {
        platform::sound::beep(kSessionBeepHz, kSessionBeepLength);
    }
    PdaCmdAttention();
    SetReceiveCallback(nullptr);

    if (m_pSessionDlg) {
        OnSessionEnded();
    }
    if (!m_sessionFactory) {
        // Nothing here can run a session: the handheld's request is answered
        // and dropped, and Pivane waits for the next one.
        qWarning().noquote() << "Pivane: this build has no session driver; the handheld's "
                                "request to synchronise was not served";
        SetReceiveCallback(IdleReceiveCallback);
        g_bPcInitiated = 1;
        PostMessage(WM_SESSION_ENDED);
        return;
    }
    m_pSessionDlg = m_sessionFactory(*this);
}

void CTrayDlg::DeleteSessionDlg() {
    if (m_pSessionDlg) {
        // Later, not now: the dialog may still be on the call stack of the
        // event that got here.
        m_pSessionDlg.release()->deleteLater();
    }
}

void CTrayDlg::OnSessionEnded() {
    DeleteSessionDlg();
    if (m_portFollower && m_portFollower->IsGone())
        ShowPortState();
    if (g_bOneShot) {
        QuitWithOutcome();
    }
}

void CTrayDlg::OnSerialData() {
    ReceiveSerialData(m_port);
}

QString CTrayDlg::StatusText() const {
    if (m_portFollower && m_portFollower->IsGone()) {
        // Why what is there now is not the handheld's, on a line of its own.
        const QString& notTaken = m_portFollower->NotTakenReason();
        return m_portFollower->GoneLine() + QStringLiteral(".\n") +
               (notTaken.isEmpty() ? QString() : notTaken + QStringLiteral(".\n")) +
               QStringLiteral("Pi-Vane opens it again as soon as it is back.");
    }
    return kWaitingText;
}

void CTrayDlg::OnPortGone(const QString& line) {
    g_bPortOpen = 0;
    std::fprintf(stderr, "Pivane: %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
    // A running session keeps its own tip; its end brings this one back.
    if (!g_bSessionRunning)
        ShowPortState();
}

void CTrayDlg::OnPortBack(const QString& line) {
    g_bPortOpen = 1;
    SetReceiveCallback(IdleReceiveCallback);
    std::fprintf(stderr, "Pivane: %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
    ShowPortState();
}

void CTrayDlg::ShowPortState() {
    const bool gone = m_portFollower && m_portFollower->IsGone();
    // What happened first, the device after it: the tip shows 63 characters.
    SetTrayTip(gone ? QStringLiteral("Pi-Vane: %1 is gone (%2)")
                          .arg(m_portFollower->FollowedPort(), m_portFollower->GoneDevice())
                    : SessionHost::kTrayTipIdle);
    if (m_pStatusLabel) {
        m_pStatusLabel->setText(StatusText());
        m_pStatusLabel->adjustSize();
        resize(m_pStatusLabel->size());
    }
}
