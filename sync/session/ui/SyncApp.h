#pragma once
// Pivane's application object: the start-up (one instance, the one-shot
// switch), the hidden main window, and the tray menu's commands.

#include "platform/instance/InstanceNames.h"
#include "sync/session/AutoStart.h"
#include "sync/session/ui/TrayDlg.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QuitGuard;
namespace platform::instance {
class InstanceLock;
}

using platform::instance::kPivaneInstanceName;

// The exit status of a Pivane that ends because another one runs.
inline constexpr int kAnotherInstanceExitCode = 3;
// The exit status of a Pivane that cannot make its instance lock (a full
// disk, a read-only folder): it cannot tell whether another one runs.
inline constexpr int kLockUnavailableExitCode = 9;

// The programs Pivane starts, found beside it or on the PATH.
inline const QString kCoreProgram = QStringLiteral("Core");
inline const QString kLogViewerProgram = QStringLiteral("Tracereader");

class CSyncApp : public QObject {
    Q_OBJECT
public:
    CSyncApp();
    ~CSyncApp() override;

    // True when "/S" (in either case) is one of the arguments after the
    // program's name, as an argument of its own: a path or a word that
    // contains "/s" is not the switch.
    static bool HasOneShotSwitch(const QStringList& arguments);

    // The start-up. False when another Pivane runs: this one then ends
    // without a window or a word; or when its instance lock could not be
    // made, which LockUnavailable() then says.
    bool InitInstance(const QStringList& arguments);
    // Why the instance lock could not be made (the file and the reason);
    // empty when it was made or another Pivane holds it.
    QString LockUnavailable() const { return m_lockUnavailable; }
    // InitInstance, then the event loop until the program quits; the exit code.
    // When another Pivane runs: one line on the error output and
    // kAnotherInstanceExitCode; when the lock could not be made: the error
    // box and a line on the error output that say why, and
    // kLockUnavailableExitCode.
    int Run(const QStringList& arguments);

    CTrayDlg* TrayDlg() const { return m_pTrayDlg.get(); }
    void SetSessionFactory(CTrayDlg::SessionFactory factory);

    // The tray menu's commands.
    void OnCommand(int id);
    void OnConfiguration();
    void OnShowLog();
    void OnAlertSound();
    void OnAbout();
    void OnExit();

    // Starts Core hidden in the program folder; its absence is reported on
    // the error output and otherwise ignored. False when it did not start.
    bool StartCore();

    // The program folder (the shared key's AppPath), or the current folder
    // when none is recorded or it does not exist.
    static QString ProgramFolder();
    // A program of the suite: beside Pivane, else on the PATH; empty when
    // neither has it.

private:
    std::unique_ptr<platform::instance::InstanceLock> m_lock;
    QString m_lockUnavailable;
    std::unique_ptr<QuitGuard> m_quitGuard;
    std::unique_ptr<CTrayDlg> m_pTrayDlg;
    CTrayDlg::SessionFactory m_sessionFactory;
};
