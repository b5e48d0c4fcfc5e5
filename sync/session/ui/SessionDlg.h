#pragma once
// The small window that stands on the screen while a session runs: the
// handheld owner's name, the transfer pictures, a status line, the remaining
// record count and the Stop button. It runs the session inside its start timer,
// collects the session log and tells the other programs that a session starts
// or ended. The rules it follows live in CSessionLog, CProgramNotifier,
// CTransferAnimation and the prompts of SessionPrompts.h; this class joins them
// to a window.

#include "sync/link/CommandFeedback.h"
#include "sync/session/ProgramNotifier.h"
#include "sync/session/SessionLog.h"
#include "sync/session/ui/TransferAnimation.h"
#include "platform/db/Workspace.h"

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
struct PdaRecordHeader;
enum class JotKind : int;
enum class OwnerMatch : int;
enum class UserDbResult : int;

class CSessionDlg : public QDialog {
    Q_OBJECT
public:
    using SessionRunner = std::function<void(CSessionDlg&)>;
    using TrayTipHandler = std::function<void(const QString&)>;

    static inline const QString kTerminatedByUser = QStringLiteral("Terminated by user");
    static inline const QString kTrayTipIdle = QStringLiteral("Pi-Vane: Idle");
    // The start timer: the session begins this long after the window appears.
    static constexpr int kStartDelayMs = 300;
    static constexpr int kAnimationStepMs = 1000;

    explicit CSessionDlg(QWidget* parent = nullptr);
    ~CSessionDlg() override;

    // Shows the window, centred, and arms the start timer. The session flags
    // are set as a new session expects them, and the record commands show
    // their progress in this window from now until it is destroyed.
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
    void SetUserPath(const QString& userPath) { m_strUserPath = userPath; }
    // The windows told besides the viewers (tests use titles of their own).
    void SetNotifyTitles(NotifyTitles titles) { m_notifier = CProgramNotifier(std::move(titles)); }

    // --- the log ------------------------------------------------------------------
    void ClearLog() { m_log.Clear(); }
    void AppendLog(const QString& text) { m_log.Append(text); }
    const QString& LogText() const { return m_log.Text(); }
    // Into the user's folder (the program folder while no user is known).
    bool WriteLogFile();

    // --- the other programs -------------------------------------------------------
    NotifyResult NotifyDesktopPrograms(quint32 message);

    // --- what the session shows ---------------------------------------------------
    void SetStatus(const QString& text);
    QString Status() const;
    void SetOwnerLabel(const QString& text);
    // "Remain: n rec"; ClearRemaining empties it.
    void SetRemaining(int count);
    void ClearRemaining();
    QProgressBar* ProgressBar() const { return m_progress; }
    QListWidget* FileList() const { return m_fileList; }
    QPushButton* StopButton() const { return m_stopButton; }

    void StartAnimation();
    void StopAnimation();
    void SetAnimationIdle();
    const CTransferAnimation& Animation() const { return m_animation; }

    // The Stop button: asks, and on Yes stops the session at once.
    void OnStop();
    // Enter (and Escape, and the close box): closes the window, but not while
    // the session runs.
    void OnOK();

    platform::db::Workspace& SessionWorkspace() { return m_workspace; }

    QString m_strPdaUser;
    QString m_strUserName;
    int m_bNewUser = 0;
    int m_nRemaining = 0;

    // System settings copy (sync/profiles/SystemSettingsCopy.cpp)
    // 0 done, 1 failed or stopped.
    int SyncSystemSettings();

    // Handwriting data and installation onto the handheld
    // (sync/profiles/JotData.cpp, AppInstall.cpp, DbInstall.cpp)
    int BackupJotDatabases();
    int RestoreJotDatabases();
    int CountJotMacroFiles();
    void DeleteStaleJotMacroFiles(const std::vector<PdaRecordHeader>& records);
    void UploadJotFiles(quint32 handle, JotKind kind);
    int InstallApplications();
    int InstallApplicationFile(const QString& path);
    int InstallDatabases();
    int InstallDatabaseFile(const QString& path);

    // Owner matching, SyncID and station (sync/profiles/OwnerMatching.cpp,
    // OwnerRecord.cpp, OwnerBackup.cpp)
    // The whole owner matching: the owner's names and SyncID from the handheld,
    // the user's databases opened (then `writeLogHeader` runs), dialog 180
    // where no user matches, the SyncID settled and the station checked.
    // `owner` receives the matched user's name. Sets m_strPdaUser, the status
    // line, the owner label and, for a new user, m_bNewUser.
    OwnerMatch MatchOwner(const std::function<void(UserDbResult)>& writeLogHeader,
                          QString& owner);
    // The same from the opened databases on, for a driver that read the names
    // and SyncID and opened the databases itself; `first` and `last` come back
    // as the user chose them.
    OwnerMatch DecideOwner(QString& first, QString& last, UserDbResult opened);
    // 0 nothing changed, 1 this PC took a station, 2 the handheld got the PC's
    // station back, 3 cancelled (early exit), 4 not readable (ordinary ending).
    int CheckStation(const QString& userName);
    // The setup records' backup and restore are free functions
    // (sync/profiles/OwnerBackup.h), called with m_strUserName.

    // --- Session driver and conduit dispatch (sync/session/SessionDriver.cpp,
    // sync/session/ConduitDispatch.cpp) ----------------------------------------
    // The whole session, from the first byte to the session-ended message.
    void RunSession();
    // The owner's names from the handheld: 0 read, 1 not.
    int ReadOwnerNames(QString& first, QString& last);
    // 1 when no LastUser is recorded, 0 when one is.
    int ReadLastUser();
    // Offers to put the saved profile back when the profile lists no user.
    void CheckProfileRestore();
    // What the session does at its very end instead of telling the tray window
    // (tests watch it); by default WM_SESSION_ENDED goes to the tray window.
    void SetSessionEndedHandler(std::function<void()> handler) {
        m_sessionEnded = std::move(handler);
    }
    // The dispatchers: 0 success or skipped, nonzero failure.
    int RunSystemConduit();
    int RunSchedulerConduit();
    int RunSchRepeatConduit();
    int RunSchExceptionConduit();
    int RunExpenseTypeConduit();
    int RunExpenseConduit();
    int RunAnniversaryConduit();
    int RunPhonebookConduit();
    int RunEmailConduit();
    int RunEmailMessageConduit();
    int RunMemoConduit();
    int RunSketchConduit();
    int RunToDoConduit();
    int RunVoiceConduit();
    std::function<void()> m_sessionEnded;
    // --- end of session driver and conduit dispatch ---------------------------

    // Anniversary conduit (sync/conduits/Anniversary.cpp)
    // The three mode routines: 0 done, 1 failed or stopped.
    int SyncAnniversaryPdaToPc();
    int SyncAnniversaryPcToPda();
    int SyncAnniversaryTwoWay();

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

// Serves the events waiting right now, while the session is alive: the Stop
// button, other programs' messages, serial data. A request to quit the
// program is dropped meanwhile (QuitGuard). Always 0.
int PumpSessionMessages(CSessionDlg& dialog);
