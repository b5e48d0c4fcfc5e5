/*
 * Shows a running synchronisation and lets the user stop it. CreateModeless() resets the shared
 * session flags, installs the command feedback and starts a one-shot timer, whose handler runs the
 * session on the window's own thread. The window stays alive because its methods pump messages,
 * and through such a pump the Stop button can be clicked in mid-session. ApplyUserStop() then only
 * sets flags for the session to find. The window hides through OnOK(), and not before
 * g_bSessionAlive is 0.
 */
#include "sync/session/ui/SessionDlg.h"

#include "platform/bus/Bus.h"
#include "platform/ui/Prompter.h"
#include "sync/host/SessionPrompts.h"
#include "sync/host/SessionState.h"
#include "sync/link/ReceiveWaits.h"
#include "sync/session/SessionDriver.h"
#include "sync/session/ui/ConflictDlg.h"
#include "sync/session/ui/HoverBitmapButton.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

namespace {

// The window's layout in pixels: 198 x 79 dialog units of the system font.
constexpr int kWidth = 297;
constexpr int kHeight = 130;
constexpr int kPictureTop = 26;
constexpr int kStopButtonId = 1036;

} // namespace

CSessionDlg::CSessionDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint),
      m_pictures(MakeTransferPictures()),
      m_workspace(QStringLiteral("PDAWorkspace"), QStringLiteral("Admin")) {
    setWindowTitle(platform::bus::kTitleSessionDialog);
    setModal(false);
    setFixedSize(kWidth, kHeight);

    m_owner = new QLabel(this);
    m_owner->setObjectName(QStringLiteral("owner"));
    m_owner->setGeometry(10, 6, kWidth - 20, 16);
    m_owner->setAlignment(Qt::AlignCenter);

    // Three places, left to right, for the pictures.
    const int gap = (kWidth - 3 * kPictureSize) / 4;
    // Three pictures leave four gaps of equal width; what the integer division drops ends up at
    // the right edge.
    for (int i = 0; i < 3; ++i)
        m_pictureRects[i] =
            QRect(gap + i * (kPictureSize + gap), kPictureTop, kPictureSize, kPictureSize);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setGeometry(10, 92, 200, 16);

    m_remaining = new QLabel(this);
    m_remaining->setObjectName(QStringLiteral("remaining"));
    m_remaining->setGeometry(10, 108, 100, 16);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setGeometry(110, 110, 100, 12);
    m_progress->setTextVisible(false);
    // Fixed at 0 to 100, the range SetProgressPosition() cuts its values to.
    m_progress->setRange(0, 100);
    m_progress->hide();

    // Filled by the installation and handwriting steps with a folder listing;
    // never shown.
    m_fileList = new QListWidget(this);
    m_fileList->setObjectName(QStringLiteral("fileList"));
    m_fileList->hide();

    auto* stop = new CHoverBitmapButton(QStringLiteral("&Stop"), kStopButtonId, this);
    stop->SetOwnerDraw(true);
    m_stopButton = stop;
    m_stopButton->setObjectName(QStringLiteral("stop"));
    m_stopButton->setGeometry(kWidth - 80, 96, 70, 26);
    m_stopButton->setAutoDefault(false);
    connect(m_stopButton, &QPushButton::clicked, this, &CSessionDlg::OnStop);

    m_startTimer.setSingleShot(true);
    m_startTimer.setInterval(kStartDelayMs);
    connect(&m_startTimer, &QTimer::timeout, this, &CSessionDlg::OnStartTimer);
    m_animationTimer.setInterval(kAnimationStepMs);
    connect(&m_animationTimer, &QTimer::timeout, this, &CSessionDlg::OnAnimationTimer);
}

CSessionDlg::~CSessionDlg() {
    // A later dialog may have installed its own feedback, which must stay. This one's has to go,
    // or the shared pointer would lead into a destroyed dialog.
    if (&GetCommandFeedback() == &m_feedback)
        SetCommandFeedback(nullptr);
}

void CSessionDlg::CreateModeless() {
    m_animation.SetIdle();
    g_bSessionAlive = 1;
    // An earlier stop left this at 1 and g_bShowConnectionLoss at 0, so both are put back before
    // the session starts.
    g_bStopRequested = 0;
    g_bShowConnectionLoss = 1;
    // The window's centre goes to the screen's. With 1920 by 1080 available at the origin, (959,
    // 539) less (148, 64) puts the corner at (811, 475).
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    SetCommandFeedback(&m_feedback);
    // The session starts from the timer and not here, so the caller gets back to its event loop
    // first.
    m_startTimer.start();
}

void CSessionDlg::OnStartTimer() {
    // While this is set, OnOK() refuses to hide the window.
    g_bSessionAlive = 1;
    if (m_runSession)
        m_runSession(*this);
}

QString CSessionDlg::ProgramFolder() const {
    return m_strProgramFolder.isEmpty() ? QDir::currentPath() : m_strProgramFolder;
}

bool CSessionDlg::WriteLogFile() {
    return m_log.WriteLogFile(CSessionLog::LogFolder(ProgramFolder(), m_strUserPath));
}

NotifyResult CSessionDlg::NotifyDesktopPrograms(quint32 message) {
    NotifyResult result = m_notifier.Notify(message, m_workspace, ProgramFolder());
    // An empty path leaves the one from an earlier notification in place, so a later call that
    // finds no viewer does not wipe it.
    if (!result.viewerPath.isEmpty())
        m_strNotifiedProgramPath = result.viewerPath;
    return result;
}

void CSessionDlg::SetStatus(const QString& text) {
    m_status->setText(text);
    // The session holds the thread, so the new text is painted only if messages are pumped. The
    // pump can also run OnStop(), so the session may be stopped by the time this returns.
    PumpSessionMessages(*this);
}

QString CSessionDlg::Status() const {
    return m_status->text();
}

void CSessionDlg::SetOwnerLabel(const QString& text) {
    m_owner->setText(text);
}

int CSessionDlg::AskConflict(const std::vector<ConflictRow>& rows, bool* applyToAll) {
    CConflictDlg dialog;
    // Rows beyond the tenth are not shown: 12 rows give 10.
    dialog.m_nRows = std::min<int>(static_cast<int>(rows.size()), CConflictDlg::kMaxRows);
    dialog.m_nCols = 2;
    dialog.m_nColWidth[0] = CConflictDlg::kLabelWidthTwips;
    dialog.m_nColWidth[1] = CConflictDlg::kValueWidthTwips;
    for (int r = 0; r < dialog.m_nRows; ++r) {
        const ConflictRow& row = rows[static_cast<std::size_t>(r)];
        dialog.m_nRowHeight[r] = row.heightTwips;
        // Label and value lie side by side, the layout View() reads: row 3 uses elements 6 and 7.
        // The label goes into both grids.
        dialog.m_strPcCell[2 * r] = row.label;
        dialog.m_strPcCell[2 * r + 1] = row.pcValue;
        dialog.m_strPdaCell[2 * r] = row.label;
        dialog.m_strPdaCell[2 * r + 1] = row.pdaValue;
    }
    dialog.m_strCaption = CConflictDlg::kCaption;
    dialog.m_strMessage = CConflictDlg::kMessage;
    // The return value is not needed. The dialog object is new, so a dismissal leaves
    // kConflictDoNotSync and an m_bApplyToAll of 0, which is what the caller then gets.
    dialog.DoModal();
    *applyToAll = dialog.m_bApplyToAll != 0;
    return dialog.m_nResult;
}

void CSessionDlg::SetRemaining(int count) {
    m_nRemaining = count;
    m_remaining->setText(QStringLiteral("Remain: %1 rec").arg(count));
}

void CSessionDlg::ClearRemaining() {
    // Only the text goes; m_nRemaining keeps the last count.
    m_remaining->clear();
}

void CSessionDlg::StartAnimation() {
    m_animation.Start();
    // update() only schedules the drawing; the pump below gives it a chance to happen while the
    // session holds the thread.
    update(m_pictureRects[0]);
    m_animationTimer.start();
    PumpSessionMessages(*this);
}

void CSessionDlg::StopAnimation() {
    m_animation.Stop();
    m_animationTimer.stop();
}

void CSessionDlg::SetAnimationIdle() {
    m_animation.SetIdle();
}

void CSessionDlg::OnAnimationTimer() {
    // When Step() returns false, nothing is redrawn or pumped.
    if (!m_animation.Step())
        return;
    update(m_pictureRects[1]);
    PumpSessionMessages(*this);
}

void CSessionDlg::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    QPainter painter(this);
    const int indices[3] = {m_animation.LeftIndex(), m_animation.MiddleIndex(),
                            m_animation.RightIndex()};
    for (int i = 0; i < 3; ++i) {
        const int index = indices[i];
        // An index outside the list leaves its place empty.
        if (index >= 0 && index < static_cast<int>(m_pictures.size()))
            painter.drawImage(m_pictureRects[i].topLeft(), m_pictures[index]);
    }
}

void CSessionDlg::OnStop() {
    SyncBeep(platform::sound::Alert::Question);
    CStopSessionDlg question;
    // Any answer but OK leaves the flags alone, and the session goes on.
    if (question.DoModal() != kDialogOk)
        return;
    ApplyUserStop();
}

void CSessionDlg::ApplyUserStop() {
    // Cleared before the OnOK() at the end, which would otherwise leave the window open.
    g_bSessionAlive = 0;
    g_bUserStopped = 1;
    g_bStopRequested = 1;
    g_bShowConnectionLoss = 0;
    AppendLog(kTerminatedByUser);
    g_bPcInitiated = 1;
    if (m_setTrayTip)
        m_setTrayTip(kTrayTipIdle);
    // The other programs may go on at once; the session below the pump ends at
    // its next test and tells them again.
    NotifyDesktopPrograms(platform::bus::WM_SYNC_FINISHED);
    OnOK();
}

void CSessionDlg::OnOK() {
    if (g_bSessionAlive)
        return;
    hide();
}

void CSessionDlg::accept() {
    OnOK();
}

// Escape would close the window and hide the Stop button with it while the
// session goes on; it counts as Enter.
void CSessionDlg::reject() {
    OnOK();
}

// Enter is the dialog's OK whichever control has the focus; the Stop button is
// no default button that Enter could press.
void CSessionDlg::keyPressEvent(QKeyEvent* event) {
    // The keypad's Enter arrives with KeypadModifier. With Shift, Ctrl or Alt held, the keys go on
    // to QDialog.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            OnOK();
            return;
        case Qt::Key_Escape:
            reject();
            return;
        default:
            break;
        }
    }
    QDialog::keyPressEvent(event);
}

void CSessionDlg::closeEvent(QCloseEvent* event) {
    // Accepting the event would let Qt hide the window in mid-session; ignored, hiding is left to
    // OnOK() and its test.
    event->ignore();
    OnOK();
}

void CSessionDlg::Feedback::ShowProgress() {
    m_dialog.m_progress->show();
}

void CSessionDlg::Feedback::HideProgress() {
    m_dialog.m_progress->hide();
}

void CSessionDlg::Feedback::SetProgressPosition(int percent) {
    // QProgressBar ignores a value outside its range, so 104 would leave the bar where it was; cut
    // to 100, it fills.
    m_dialog.m_progress->setValue(std::clamp(percent, 0, 100));
}

void CSessionDlg::Feedback::PumpSession() {
    PumpSessionMessages(m_dialog);
}

void CSessionDlg::Feedback::CloseControlWindow() {
    // The control window answers this message and stays open.
    platform::bus::send(platform::bus::kTitlePivaneControl, platform::bus::WM_CLOSE);
}

void CSessionDlg::Feedback::ShowMemoryFullMessage(const QString& text) {
    platform::ui::messageBox(platform::ui::prompter(), kPromptCaption, text,
                             platform::ui::ButtonSet::Ok, platform::ui::Icon::Warning);
}

void CSessionDlg::Pump() {
    PumpWaitMessages();
}

void CSessionDlg::SetStopEnabled(bool on) {
    m_stopButton->setEnabled(on);
    // Draws the button at once, without waiting for the busy session to pump.
    if (on)
        m_stopButton->repaint();
}

void CSessionDlg::SetTrayTip(const QString& tip) {
    if (m_setTrayTip)
        m_setTrayTip(tip);
}

void CSessionDlg::SessionEnded() {
    // An installed handler replaces the message to the tray. With neither handler nor tray, the
    // end goes unreported.
    if (m_sessionEnded)
        m_sessionEnded();
    else if (g_pTrayDlg)
        g_pTrayDlg->PostMessage(WM_SESSION_ENDED);
}

CTrayDlg::SessionFactory MakeSessionFactory() {
    return [](CTrayDlg& tray) -> std::unique_ptr<QObject> {
        auto dialog = std::make_unique<CSessionDlg>();
        dialog->SetSessionRunner([](CSessionDlg& dlg) { RunSession(dlg); });
        // The handler holds a reference to the tray, so the tray has to outlive the dialog.
        dialog->SetTrayTipHandler([&tray](const QString& tip) { tray.SetTrayTip(tip); });
        // Comes after both handlers are set, because it starts the timer that calls the runner.
        // The caller owns the returned dialog, and destroying it withdraws its feedback.
        dialog->CreateModeless();
        return dialog;
    };
}
