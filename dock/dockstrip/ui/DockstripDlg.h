#pragma once
// The launch bar's window "Kavri Desktop - Dockstrip": its start-up (the
// shared key, the user, the program list, Pivane and Core), the program
// buttons that launch one viewer at a time, the session handshake with
// Pivane, the menu of commands and dialogs, and the exit sequence.

#include "dock/dockstrip/BarHandshake.h"
#include "dock/dockstrip/BarLink.h"
#include "dock/dockstrip/BarProfile.h"
#include "dock/dockstrip/Launcher.h"
#include "dock/dockstrip/PivaneControl.h"
#include "dock/dockstrip/ProgramList.h"
#include "dock/dockstrip/ui/AppBarWindow.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QMenu;

namespace platform::bus {
class BusWindow;
class TitleWatch;
} // namespace platform::bus

namespace dockstrip {

class BarButtons;

// What the bar is started with; tests, which share one bus, name their own
// titles, programs and waits.
struct BarSetup {
    QString programFolder;
    BarTitles titles;
    LaunchTimes launch;
    PivaneTimes pivane;
    QString pivaneProgram = QStringLiteral("Pivane");
    QString coreProgram = QStringLiteral("Core");
    QString logProgram = QStringLiteral("Tracereader");
    QString pivaneLock;
    // The user manager (Rosterkeep's ShowRosterkeep unless a test gives its own).
    std::function<int(QString* user, QString* appPath, QString* userPath)> userManager;
    // The desktop's docking (nullptr: the real one).
    std::function<std::unique_ptr<DockShell>()> shell;
};

class DockstripDlg : public AppBarWindow, private LaunchHost, private HandshakeHost {
    Q_OBJECT
public:
    explicit DockstripDlg(BarSetup setup, QWidget* parent = nullptr);
    ~DockstripDlg() override;

    // The start-up; false when the bar ended during it (`ended` was emitted).
    bool OnInitDialog();
    // The exit sequence (Close, Exit, Escape, a WM_CLOSE from another program).
    void OnExit();

    // The menu commands.
    void OnPivaneSetup();
    void OnViewLog();
    void OnOpenPivane();
    void OnClosePivane();
    void OnSystemSetup();
    void OnUserManagement();
    void OnInstallApplication();
    void OnToggleAlwaysOnTop();
    void OnToggleAutoHide();
    void OnHelpTopics();
    void OnAbout();
    void OnProgramList();

    // Program button i was clicked.
    void OnProgramButton(int button);
    void LaunchProgram(const ProgramEntry& program);

    // The bar's menu, built afresh as the Part of a click shows it.
    std::unique_ptr<QMenu> makeMenu();

    BarButtons& buttons() const { return *m_buttons; }
    Launcher& launcher() const { return *m_launcher; }
    PivaneControl& pivane() const { return *m_pivane; }
    BarHandshake& handshake() const { return *m_handshake; }
    QString user() const { return m_user; }
    QString userFolder() const { return m_userPath; }
    QString programFolder() const { return m_setup.programFolder; }
    bool isEnding() const { return m_ending; }

    // Runs a message as if it came over the bus to the bar's title.
    qlonglong deliver(quint32 message);

    static const QString kTitle;

signals:
    // The bar has ended; the program ends with this code.
    void ended(int code);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // LaunchHost
    void hideBar() override;
    void showBar() override;
    void bringUp(const QString& title) override;
    void launchFailed(const QString& text) override;
    // HandshakeHost
    QList<quint64> popups() const override;
    bool launching() const override { return m_launcher->busy(); }
    qlonglong launchContinue() override { return m_launcher->onLaunchContinue(); }
    void setBarEnabled(bool enabled) override;
    void showRefusal(const QString& text) override;
    void showSyncRefusal(const QString& text) override;
    QString currentUser() const override { return m_user; }
    QString readLastUser() const override;
    std::vector<ProgramEntry> programs() const override;
    void switchUser(const QString& user) override;
    void exitRequested() override { OnExit(); }

    // The bar's commands run only while it is not ending and no session runs.
    bool acts() const;

    qlonglong onMessage(quint32 message);
    // The user manager until it returns nonzero; false when it left no user
    // (the bar then ends).
    bool runUserManager();
    // Pivane again for the new user, when it ran.
    void restartPivaneIfRunning();
    void readPrograms();
    void layoutButtons(Edge edge);
    void error(const QString& caption, const QString& text);
    bool askCloseViewer();
    platform::process::StartResult startProgram(const QString& name);
    void end(int code);

    BarSetup m_setup;
    BusLink m_link;
    std::unique_ptr<platform::bus::BusWindow> m_window;
    BarButtons* m_buttons = nullptr;
    std::unique_ptr<Launcher> m_launcher;
    std::unique_ptr<BarHandshake> m_handshake;
    std::unique_ptr<platform::bus::TitleWatch> m_pivaneWatch;
    std::unique_ptr<PivaneControl> m_pivane;
    BarProfile m_profile;
    QString m_user;
    QString m_userPath;
    std::vector<ProgramEntry> m_programs;
    bool m_programListOpen = false;
    int m_firstRow = 1;
    bool m_ending = false;
    bool m_ended = false;
    // Why the bar cannot go on; the exit then ends it with status 1.
    QString m_endReason;
};

} // namespace dockstrip
