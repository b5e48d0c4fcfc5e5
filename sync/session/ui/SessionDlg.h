#pragma once
// The small window that stands on the screen while a session runs: the
// handheld owner's name, the transfer pictures, a status line, the remaining
// record count and the Stop button. It runs the session inside its start timer,
// collects the session log and tells the other programs that a session starts
// or ended. The rules it follows live in CSessionLog, CProgramNotifier,
// CTransferAnimation and the prompts of SessionPrompts.h; this class joins them
// to a window.

#include "platform/db/Workspace.h"
#include "sync/host/ProgramNotifier.h"
#include "sync/host/SessionHost.h"
#include "sync/link/CommandFeedback.h"
#include "sync/session/SessionLog.h"
#include "sync/session/ui/TransferAnimation.h"
#include "sync/session/ui/TrayDlg.h"

#include <QDialog>
#include <QRect>
#include <QString>
#include <QTimer>
#include <array>
#include <functional>
#include <vector>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

class CSessionDlg : public QDialog, public SessionHost {
    Q_OBJECT
public:
    using SessionRunner = std::function<void(CSessionDlg&)>;
    using TrayTipHandler = std::function<void(const QString&)>;

    // The start timer: the session begins this long after the window appears.
    static constexpr int kStartDelayMs = 300;
    static constexpr int kAnimationStepMs = 1000;

    explicit CSessionDlg(QWidget* parent = nullptr);
    ~CSessionDlg() override;

    // Places the window, centred, and arms the start timer; the session shows
    // it once the other programs have stepped aside. The session flags are
    // set as a new session expects them, and the record commands show their
    // progress in this window from now until it is destroyed.
    void CreateModeless();

    // What the start timer runs (the session driver); the tray window's tip
    // (the window that owns the tray icon sets it).
    void SetSessionRunner(SessionRunner runner) { m_runSession = std::move(runner); }
    void SetTrayTipHandler(TrayTipHandler handler) { m_setTrayTip = std::move(handler); }

    // Where Program.mdb and the users' folders are: the program folder (unless
    // set, the current directory at the time of use, which the session makes
    // the program folder) and the user's stored folder ("3\"), empty while no
    // user is known.
    void SetProgramFolder(const QString& folder) { m_strProgramFolder = folder; }
    QString ProgramFolder() const;
    void SetUserPath(const QString& userPath) override { m_strUserPath = userPath; }
    // The windows told besides the viewers (tests use titles of their own).
    void SetNotifyTitles(NotifyTitles titles) { m_notifier = CProgramNotifier(std::move(titles)); }

    // --- the log ------------------------------------------------------------------
    void ClearLog() override { m_log.Clear(); }
    void AppendLog(const QString& text) override { m_log.Append(text); }
    const QString& LogText() const { return m_log.Text(); }
    // Into the user's folder (the program folder while no user is known).
    bool WriteLogFile() override;
    QString LogFileFailure() const override { return m_log.Failure(); }

    // --- the other programs -------------------------------------------------------
    NotifyResult NotifyDesktopPrograms(quint32 message) override;

    // --- what the session shows ---------------------------------------------------
    void Pump() override;
    void SetStatus(const QString& text) override;
    QString Status() const override;
    void SetOwnerLabel(const QString& text) override;
    int AskConflict(const std::vector<ConflictRow>& rows, bool* applyToAll) override;
    // "Remain: n rec"; ClearRemaining empties it.
    void SetRemaining(int count) override;
    void ClearRemaining() override;
    QProgressBar* ProgressBar() const { return m_progress; }
    QListWidget* FileList() const { return m_fileList; }
    QPushButton* StopButton() const { return m_stopButton; }

    void StartAnimation() override;
    void StopAnimation() override;
    void SetAnimationIdle() override;
    const CTransferAnimation& Animation() const { return m_animation; }

    // The Stop button: asks, and on Yes stops the session at once.
    void OnStop();
    // Enter (and Escape, and the close box): closes the window, but not while
    // the session runs.
    void OnOK();

    platform::db::Workspace& SessionWorkspace() override { return m_workspace; }

    // What the session driver asks of the window.
    void ShowSession() override { show(); }
    void HideSession() override { hide(); }
    void RaiseSession() override { raise(); }
    void SetStopEnabled(bool on) override;
    void SetTrayTip(const QString& tip) override;
    // Runs the handler, when one is set; else WM_SESSION_ENDED goes to the
    // tray window.
    void SessionEnded() override;

    // What the session does at its very end instead of telling the tray window
    // (tests watch it).
    void SetSessionEndedHandler(std::function<void()> handler) {
        m_sessionEnded = std::move(handler);
    }
    std::function<void()> m_sessionEnded;

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

public slots:
    void accept() override;
    void reject() override;

private:
    // What the record commands show: the progress bar, the memory-full notice.
    class Feedback : public CommandFeedback {
    public:
        explicit Feedback(CSessionDlg& dialog) : m_dialog(dialog) {}
        void ShowProgress() override;
        void HideProgress() override;
        void SetProgressPosition(int percent) override;
        void PumpSession() override;
        void CloseControlWindow() override;
        void ShowMemoryFullMessage(const QString& text) override;

    private:
        CSessionDlg& m_dialog;
    };

    void OnStartTimer();
    void OnAnimationTimer();
    void ApplyUserStop();

    CSessionLog m_log;
    CTransferAnimation m_animation;
    CProgramNotifier m_notifier;
    Feedback m_feedback{*this};
    std::vector<QImage> m_pictures;
    std::array<QRect, 3> m_pictureRects;
    QTimer m_startTimer;
    QTimer m_animationTimer;
    SessionRunner m_runSession;
    TrayTipHandler m_setTrayTip;
    platform::db::Workspace m_workspace;
    QString m_strProgramFolder;
    QString m_strUserPath;
    QString m_strNotifiedProgramPath;

    QLabel* m_owner;
    QLabel* m_status;
    QLabel* m_remaining;
    QProgressBar* m_progress;
    QListWidget* m_fileList;
    QPushButton* m_stopButton;
};

// The factory the tray window runs for each session: a session dialog that
// runs the session driver from its start timer.
CTrayDlg::SessionFactory MakeSessionFactory();
