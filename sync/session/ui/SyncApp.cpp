/*
 * Starts the tray program, runs its event loop and carries out the tray menu's commands. Run calls
 * InitInstance, which takes the instance lock before it sets the handlers and creates the tray
 * window, and turns the outcome into an exit code. The flags g_bOneShot, g_bQuitPosted and
 * g_nQuitStatus are set afresh at start-up, and Run reads the last two to learn whether start-up
 * already asked to quit. Menu choices arrive through OnCommand, which passes them to one method
 * per command.
 */
#include "sync/session/ui/SyncApp.h"

#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/files/Files.h"
#include "platform/instance/InstanceLock.h"
#include "platform/process/Process.h"
#include "platform/settings/Settings.h"
#include "platform/sound/Sound.h"
#include "platform/syncsettings/SyncSettings.h"
#include "platform/ui/Prompter.h"
#include "sync/host/SessionPrompts.h"
#include "sync/host/SessionState.h"
#include "sync/link/ReceiveWaits.h"
#include "sync/records/UserLookup.h"
#include "sync/session/ui/AboutDlg.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

namespace settings = platform::settings;

namespace {

const QString kAppPathValue = QStringLiteral("AppPath");
const QString kLastUserValue = QStringLiteral("LastUser");

// A value that is not there and one that is empty both come back as an empty string, so callers
// need just one test, isEmpty().
QString SharedValue(const QString& name) {
    return settings::readValue(settings::Hive::CurrentUser, settings::kSharedKey, name)
        .value_or(QString());
}

void ShowFileNotFound(const QString& text) {
    CFileNotFoundDlg dialog;
    dialog.m_strText = text;
    dialog.DoModal();
}

} // namespace

CSyncApp::CSyncApp() = default;

// The tray window goes first, so whatever its destruction sets off still finds both handlers in
// place. The members follow in reverse order of declaration, which keeps the instance lock held
// until after the quit guard is gone.
CSyncApp::~CSyncApp() {
    m_pTrayDlg.reset();
    SetConnectionLossHandler(nullptr);
    SetSyncBeepHandler(nullptr);
}

// The parser takes the first list entry as the program's name and skips it. Whole arguments are
// compared, so "Pivane /s" gives true and "Pivane C:/sync" gives false.
bool CSyncApp::HasOneShotSwitch(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("/S"),
                                 QStringLiteral("Run one session at once, then quit."));
    // An option this program does not know is no reason not to start; the
    // switch is looked for among the other arguments all the same.
    parser.parse(arguments);
    for (const QString& argument : parser.positionalArguments()) {
        if (argument.compare(QLatin1String("/S"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool CSyncApp::InitInstance(const QStringList& arguments) {
    // These are reset before the tray window exists, because its start-up may post a quit that Run
    // looks for afterwards; clearing them later would lose that request.
    g_bOneShot = HasOneShotSwitch(arguments) ? 1 : 0;
    g_bQuitPosted = 0;
    g_nQuitStatus = 0;

    m_lockUnavailable.clear();
    m_lock = std::make_unique<platform::instance::InstanceLock>(kPivaneInstanceName);
    // Failure has two meanings, and Run tells them apart by m_lockUnavailable: it stays empty when
    // another instance holds the lock, and takes the reason when the lock could not be made.
    if (!m_lock->tryAcquire(2)) {
        if (!m_lock->heldByAnother())
            m_lockUnavailable = m_lock->unavailableReason();
        m_lock.reset();
        return false;
    }

    // A request to quit that comes while a session runs is dropped.
    m_quitGuard = std::make_unique<QuitGuard>();
    // The flag is read at each beep, so a change made by OnAlertSound counts from the next beep
    // without setting the handler again.
    SetSyncBeepHandler([](platform::sound::Alert kind) {
        if (g_bAlertSound) {
            platform::sound::alert(kind);
        }
    });
    SetConnectionLossHandler([] {
        CConnectionLossDlg dialog;
        dialog.DoModal();
    });

    m_pTrayDlg = std::make_unique<CTrayDlg>(this);
    // Handed over before OnInitDialog, so the factory is already in place for anything the window
    // starts there.
    m_pTrayDlg->SetSessionFactory(m_sessionFactory);
    m_pTrayDlg->OnInitDialog();
    return true;
}

int CSyncApp::Run(const QStringList& arguments) {
    // Lives until Run returns, and so covers the start-up as well as the whole event loop.
    const platform::files::ScopedProgramFolder confined(ProgramFolder());
    if (!InitInstance(arguments)) {
        if (!m_lockUnavailable.isEmpty()) {
            // No other Pivane is known to run: this one cannot tell, and says
            // what keeps it from starting.
            const QString text = QStringLiteral("Pivane cannot start: ") + m_lockUnavailable;
            // Written and flushed before the error box, so a script reading the error output gets
            // the reason without waiting for someone to close the box.
            std::fprintf(stderr, "Pivane: %s\n", text.toLocal8Bit().constData());
            std::fflush(stderr);
            ShowErrorBox(text);
            return kLockUnavailableExitCode;
        }
        // No window, but a script that started this copy must learn that no
        // session ran.
        std::fputs("Pivane: another Pivane is already running; this one ends without a "
                   "session.\n",
                   stderr);
        return kAnotherInstanceExitCode;
    }
    // The start-up may already have decided to end (a port that did not
    // open). Its request can have been served while the start-up waited on
    // the event loop, before there was a loop to end; exec() would then
    // never return.
    if (g_bQuitPosted) {
        // A quit event still in the queue was meant for the loop that is now skipped; it is
        // removed so that it cannot end another loop later.
        QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::Quit);
        return g_nQuitStatus;
    }
    const int result = QCoreApplication::exec();
    // A non-zero result of the loop wins; otherwise the recorded status counts. With 0 from exec()
    // and 5 in g_nQuitStatus, Run returns 5.
    return result != 0 ? result : g_nQuitStatus;
}

// Works before and after start-up: the kept copy is what InitInstance passes on, and a tray window
// that already exists gets the new factory at once.
void CSyncApp::SetSessionFactory(CTrayDlg::SessionFactory factory) {
    m_sessionFactory = std::move(factory);
    if (m_pTrayDlg) {
        m_pTrayDlg->SetSessionFactory(m_sessionFactory);
    }
}

void CSyncApp::OnCommand(int id) {
    switch (id) {
    case ID_CONFIGURATION:
        OnConfiguration();
        break;
    case ID_SHOW_LOG:
        OnShowLog();
        break;
    case ID_ALERT_SOUND:
        OnAlertSound();
        break;
    case ID_APP_ABOUT:
        OnAbout();
        break;
    case ID_APP_EXIT:
        OnExit();
        break;
    default:
        break;
    }
}

void CSyncApp::OnConfiguration() {
    QString programFolder = SharedValue(kAppPathValue);
    const QString lastUser = SharedValue(kLastUserValue);

    // Fallbacks for a user the database does not hold: a LastUser of "Ann" gives the name "Ann"
    // and the folder "Ann\". A match found below replaces both.
    QString userName = lastUser;
    QString userFolder = lastUser + QLatin1Char('\\');
    const auto profile =
        platform::files::locate(programFolder.isEmpty() ? QDir::currentPath() : programFolder,
                                QStringLiteral("profile.mdb"));
    try {
        // Thrown rather than shown here, so a missing profile.mdb ends like a database error: in
        // the catch below, with a message box and no settings window.
        if (!profile) {
            throw platform::db::DbError(
                platform::db::ErrorCode::InvalidPath,
                QStringLiteral("'%1' is not a valid path.").arg(programFolder));
        }
        platform::db::Database db = platform::db::openDatabase(*profile);
        const UserMatch user = FindUser(db, lastUser);
        if (user.result == UserMatch::Result::Ambiguous) {
            // The settings of one would be shown, and changed, for the other.
            platform::ui::messageBox(platform::ui::prompter(), QStringLiteral("Pi-Vane"),
                                     AmbiguousUserText(user.names, *profile),
                                     platform::ui::ButtonSet::Ok, platform::ui::Icon::Error);
            return;
        }
        if (user.found()) {
            userName = user.userName;
            userFolder = user.path;
        }
    } catch (const platform::db::DbError& e) {
        platform::ui::messageBox(platform::ui::prompter(), QStringLiteral("Pi-Vane"), e.message(),
                                 platform::ui::ButtonSet::Ok, platform::ui::Icon::Error);
        return;
    }
    // Changes the current directory of the whole process, and nothing here sets it back. An empty
    // or vanished folder leaves it as it was.
    if (!programFolder.isEmpty() && QFileInfo(programFolder).isDir()) {
        QDir::setCurrent(programFolder);
    }
    // A result of 0 is taken to mean that the settings window could not be brought up.
    if (platform::syncsettings::ShowPivaneManager(userName, programFolder, userFolder) == 0) {
        ShowFileNotFound(QStringLiteral("PivaneManager.dll is missing!"));
    }
}

void CSyncApp::OnShowLog() {
    const QString program = platform::process::findSuiteProgram(kLogViewerProgram);
    // The empty path is tested first, so no start is tried without a program. Not found and not
    // started lead to the same message.
    if (program.isEmpty() ||
        !platform::process::startDetached(program, {}, ProgramFolder()).started) {
        ShowFileNotFound(QStringLiteral("View Log program is missing!"));
    }
}

void CSyncApp::OnAlertSound() {
    g_bAlertSound = g_bAlertSound ? 0 : 1;
}

void CSyncApp::OnAbout() {
    CAboutDlg dialog;
    dialog.DoModal();
}

// While a session runs the command does nothing, and it is not remembered: the user has to choose
// it again afterwards.
void CSyncApp::OnExit() {
    if (!g_bSessionRunning) {
        PostQuitMessage();
    }
}

// The lookup comes first so that a program not found and a program that failed to start give
// different warnings. Both return false without a message box.
bool CSyncApp::StartCore() {
    const QString program = platform::process::findSuiteProgram(kCoreProgram);
    if (program.isEmpty()) {
        qWarning().noquote() << "Pivane: the program" << kCoreProgram
                             << "was not found beside Pivane or on the PATH; Pivane runs "
                                "without it";
        return false;
    }
    const platform::process::StartResult started =
        platform::process::startDetached(program, {}, ProgramFolder());
    if (!started) {
        qWarning().noquote() << "Pivane:" << started.error;
    }
    return started.started;
}

QString CSyncApp::ProgramFolder() {
    return settings::programFolder();
}
