/*
 * Runs the launch bar from start to exit: it settles the user, reads the program list, lays out
 * the buttons, starts the companion programs and carries out the menu's commands. OnInitDialog()
 * has to succeed before the commands are of use, since it creates the toolbar they work on. Clicks
 * and menu items pass through acts(), which turns them away once the bar is ending or while the
 * handshake forbids them. Bus messages go to the handshake, except the close request, which asks
 * it for an exit. The orderly way out is OnExit(), which can still be called off at its questions;
 * end() then hides the bar and reports the exit code once.
 */
#include "dock/dockstrip/ui/DockstripDlg.h"

#include "data/InstalledData.h"
#include "dock/dockstrip/AppBarIni.h"
#include "dock/dockstrip/LogonEntry.h"
#include "dock/dockstrip/ProgramFolder.h"
#include "dock/dockstrip/SharedKey.h"
#include "dock/dockstrip/ViewerWindows.h"
#include "dock/dockstrip/ui/BarButtons.h"
#include "dock/handfitter/Handfitter.h"
#include "dock/hostfitter/Hostfitter.h"
#include "dock/rosterkeep/Rosterkeep.h"
#include "dock/unitprefs/Unitprefs.h"
#include "platform/bus/BusWindow.h"
#include "platform/bus/TitleWatch.h"
#include "platform/db/DbError.h"
#include "platform/files/Files.h"
#include "platform/instance/InstanceNames.h"
#include "platform/process/Process.h"
#include "platform/syncsettings/SyncSettings.h"
#include "platform/ui/Prompter.h"
#include "platform/ui/QtPrompter.h"
#include "platform/ui/Unattended.h"
#include "platform/ui/WindowOpenings.h"
#include "sync/records/NewUserFolder.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QShortcut>
#include <QToolButton>
#include <algorithm>
#include <cstdio>

namespace dockstrip {

namespace bus = platform::bus;
namespace ui = platform::ui;

const QString DockstripDlg::kTitle = bus::kTitleDockstrip;

namespace texts {
const QString kProgramName = QStringLiteral("Dockstrip");
const QString kCannotOpenProfile = QStringLiteral("ERROR: Cannot open profile.mdb");
const QString kCannotOpenPrograms = QStringLiteral("ERROR: Cannot open program.mdb");
const QString kError = QStringLiteral("Error");
const QString kRegistryError = QStringLiteral("ERROR: Registry error.");
const QString kCannotOpenPivane = QStringLiteral("ERROR: Cannot open Pi-Vane Manager.");
const QString kMenuTip = QStringLiteral("Kavri Desktop Dockstrip Menu\"");
const QString kCloseTip = QStringLiteral("Exit Kavri Desktop Dockstrip");
const QString kCloseViewers =
    QStringLiteral("This will close any active Kavri Desktop application.");
const QString kWarning = QStringLiteral("Warning");
const QString kAbout = QStringLiteral("&About Dockstrip...");
// %1 takes the program folder and %2 the folder of the installed data; OnHelpTopics() fills in
// both.
const QString kNoManual =
    QStringLiteral("ERROR: The manual manual.pdf is neither in the program folder %1 nor in %2.");
} // namespace texts

// Builds and connects the parts; the bus window and the toolbar come only with OnInitDialog(), so
// appBar() is still null here. The profile takes its folder from m_setup, because `setup` has been
// moved from by then. That needs m_setup to be declared before m_profile.
DockstripDlg::DockstripDlg(BarSetup setup, QWidget* parent)
    : AppBarWindow(parent), m_setup(std::move(setup)), m_profile(m_setup.programFolder) {
    // A caller can supply its own user manager; this default stands in only when none was given.
    if (!m_setup.userManager) {
        m_setup.userManager = [](QString* user, QString* appPath, QString* userPath) {
            // Nobody could choose a user: the bar cannot go on without one.
            if (!ui::displayAvailable()) {
                std::fputs("No display: the user manager cannot be shown; Dockstrip ends without a "
                           "user.\n",
                           stderr);
                return static_cast<int>(RosterkeepResult::NoUserLeft);
            }
            return ShowRosterkeep(user, appPath, userPath);
        };
    }
    // Has to be filled in before PivaneControl is made below, which is handed the name.
    if (m_setup.pivaneLock.isEmpty())
        m_setup.pivaneLock = platform::instance::kPivaneInstanceName;
    setWindowTitle(kTitle);
    m_buttons =
        new BarButtons(*this, {m_setup.programFolder, QCoreApplication::applicationDirPath()});
    // startAppBar() expects the window to have its size already.
    resize(126, 37);
    m_launcher = std::make_unique<Launcher>(static_cast<LaunchHost&>(*this), m_link,
                                            m_setup.programFolder, m_setup.launch);
    m_handshake =
        std::make_unique<BarHandshake>(static_cast<HandshakeHost&>(*this), m_link, m_setup.titles);
    // A session whose Pivane goes without saying it ended is over all the same.
    m_pivaneWatch = std::make_unique<bus::TitleWatch>(m_setup.titles.pivane);
    connect(m_pivaneWatch.get(), &bus::TitleWatch::gone, m_handshake.get(),
            &BarHandshake::onPivaneGone);
    // Pivane is started through startProgram(), so it is looked for in the same places as the
    // other programs.
    m_pivane = std::make_unique<PivaneControl>(
        m_link, [this] { return startProgram(m_setup.pivaneProgram); }, m_setup.titles.pivane,
        m_setup.pivaneLock, m_setup.pivane);
    // A restart reports its outcome later, through this signal. Once the bar is ending a failure
    // no longer matters, and a box would only hold up the exit.
    connect(m_pivane.get(), &PivaneControl::restarted, this,
            [this](bool ok, const QString& problem) {
                if (!ok && !m_ending)
                    error(texts::kError,
                          QStringLiteral("ERROR: Pi-Vane Manager does not run: %1.").arg(problem));
            });

    connect(this, &AppBarWindow::relayoutRequested, this,
            [this](Edge edge) { layoutButtons(edge); });
    connect(m_buttons, &BarButtons::programClicked, this, &DockstripDlg::OnProgramButton);
    connect(m_buttons, &BarButtons::cycleLeftClicked, this, [this] {
        if (!acts())
            return;
        // The row counts from 1. No value means there is nothing further to the left, and the
        // buttons stay as they are.
        if (const auto row = ButtonLayout::cycleLeft(m_firstRow)) {
            m_firstRow = *row;
            readPrograms();
            m_buttons->shift(appBar()->currentEdge(), m_programs, m_firstRow);
        }
    });
    connect(m_buttons, &BarButtons::cycleRightClicked, this, [this] {
        if (!acts())
            return;
        // Unlike cycling left, this needs the list read first: its present length decides whether
        // there are more programs to the right.
        readPrograms();
        if (const auto row = ButtonLayout::cycleRight(m_firstRow, m_buttons->last().shownCount,
                                                      static_cast<int>(m_programs.size()))) {
            m_firstRow = *row;
            m_buttons->shift(appBar()->currentEdge(), m_programs, m_firstRow);
        }
    });
    connect(m_buttons, &BarButtons::aboutClicked, this, &DockstripDlg::OnAbout);
    connect(m_buttons, &BarButtons::closeClicked, this, &DockstripDlg::OnExit);
    // A QLabel has no click signal, so eventFilter() watches for the press that opens the menu.
    m_buttons->menuIcon()->installEventFilter(this);
    // The program list editor has no menu item.
    auto* programList = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+P")), this);
    connect(programList, &QShortcut::activated, this, &DockstripDlg::OnProgramList);
}

DockstripDlg::~DockstripDlg() = default;

// A program that cannot be found gives a result carrying only an error text, and nothing is
// started. Each caller tests the result and chooses between a box and a line on stderr.
platform::process::StartResult DockstripDlg::startProgram(const QString& name) {
    const QString file = ProgramFolder::findProgram(m_setup.programFolder, name);
    if (file.isEmpty()) {
        platform::process::StartResult result;
        result.error =
            QStringLiteral(
                "%1 was not found beside Dockstrip, in the program folder or on the PATH")
                .arg(name);
        return result;
    }
    return platform::process::startDetached(file, {}, m_setup.programFolder);
}

void DockstripDlg::error(const QString& caption, const QString& text) {
    ui::messageBox(ui::prompter(), caption, text, ui::ButtonSet::Ok, ui::Icon::Warning);
}

// Works once; later calls return at the first test, so ended() is emitted a single time. It sets
// m_ending itself because OnInitDialog() also calls it directly, without OnExit(). The window is
// hidden rather than closed, since closeEvent() refuses every close.
void DockstripDlg::end(int code) {
    if (m_ended)
        return;
    m_ended = true;
    m_ending = true;
    if (m_window)
        m_window->clearTitle();
    hide();
    emit ended(code);
}

// The order counts: the toolbar first, then the program folder, the user, the program list, the
// layout and last the companion programs. False means the start failed. The failures that go
// through OnExit() come before m_programListOpen is set, so no question about viewers is asked.
// Those that set m_endReason end with code 1; a user manager that leaves no user sets none, and
// the bar ends with 0.
bool DockstripDlg::OnInitDialog() {
    // From here on other programs can reach the bar. The handshake that answers them has existed
    // since the constructor. A message's two parameters are dropped; only its number counts.
    m_window = std::make_unique<bus::BusWindow>(
        m_setup.titles.bar,
        [this](quint32 message, qlonglong, qlonglong) { return onMessage(message); });
    // Everything below that uses appBar() depends on this call. Without a shell from the setup a
    // null pointer goes in, and the toolbar uses the desktop's own.
    startAppBar(m_setup.shell ? m_setup.shell() : nullptr);

    // The key and Pivane's start at logon.
    m_user = SharedKey::readLastUser();
    const QString pivaneFile =
        ProgramFolder::findProgram(m_setup.programFolder, m_setup.pivaneProgram);
    // When Pivane's file is not found, the logon entry is made with the bare program name instead.
    SharedKey::fillMissing(m_setup.programFolder,
                           LogonEntry(pivaneFile.isEmpty() ? m_setup.pivaneProgram : pivaneFile,
                                      m_setup.programFolder));
    QString problem;
    if (!ProgramFolder::seed(m_setup.programFolder, &problem)) {
        error(texts::kProgramName, texts::kCannotOpenPrograms + QStringLiteral("\n") + problem);
        m_endReason = problem;
        OnExit();
        return false;
    }

    BarProfile::Settled settled = m_profile.settle(m_user);
    if (settled.outcome == BarProfile::Settled::Outcome::CannotOpen) {
        error(texts::kProgramName,
              texts::kCannotOpenProfile + QStringLiteral("\n") + settled.problem);
        m_endReason = settled.problem;
        OnExit();
        return false;
    }
    // The settled user can differ from the one read from the key, so the later steps use this one.
    m_user = settled.user;
    m_userPath = settled.userPath;
    if (settled.outcome == BarProfile::Settled::Outcome::NeedUserManager) {
        // Two users of one name: the user manager is where one is renamed.
        if (!settled.problem.isEmpty())
            error(texts::kProgramName, settled.problem);
        // The user manager writes its choice straight into m_user and m_userPath. A Pivane already
        // running is then restarted, as the user may have changed.
        if (!runUserManager()) {
            OnExit();
            return false;
        }
        restartPivaneIfRunning();
    }

    // Saved only now that the user is settled. A failure goes straight to end(), so neither the
    // placement nor the profile's backup is written and Pivane is not asked to quit.
    if (!SharedKey::saveUserAndFolder(m_user, m_setup.programFolder)) {
        error(texts::kError, texts::kRegistryError);
        end(1);
        return false;
    }

    try {
        // Not done through readPrograms(), which swallows a read error: at the start a list that
        // cannot be read ends the bar.
        m_programs = ProgramList::read(platform::files::resolve(
            QDir(m_setup.programFolder).filePath(ProgramFolder::kProgramList)));
        m_programListOpen = true;
    } catch (const platform::db::DbError& e) {
        error(texts::kProgramName, texts::kCannotOpenPrograms + QStringLiteral("\n") + e.what());
        m_endReason = QString::fromUtf8(e.what());
        OnExit();
        return false;
    }
    // Rows count from 1, so the first layout begins with the first program.
    m_firstRow = 1;

    m_buttons->menuIcon()->setToolTip(texts::kMenuTip);
    m_buttons->closeButton()->setToolTip(texts::kCloseTip);
    layoutButtons(appBar()->currentEdge());

    const AppBarIni ini = AppBarIni::read();
    // The toggles flip the state, so each is called only when the state differs from the file;
    // with auto-hide already on, a saved 1 would otherwise switch it off. Only a stored 1 turns
    // auto-hide on and only a stored 0 takes the bar off the top. A missing value changes nothing.
    if (ini.autoHide && *ini.autoHide == 1 && !appBar()->state().autoHide)
        appBar()->toggleAutoHide();
    if (ini.alwaysOnTop && *ini.alwaysOnTop == 0 && appBar()->state().alwaysOnTop)
        appBar()->toggleAlwaysOnTop();

    if (!m_profile.refreshBackup(&problem))
        std::fprintf(stderr, "Dockstrip: profile.bak was not refreshed: %s\n", qPrintable(problem));

    // Neither a failed start of Pivane nor one of Core stops the bar: both are only written to
    // stderr, and the bar is shown all the same.
    if (SharedKey::syncManagerOn() && !m_pivane->running()) {
        if (const auto started = m_pivane->start(); !started)
            std::fprintf(stderr, "Dockstrip: Pivane was not started: %s\n",
                         qPrintable(started.error));
    }
    if (const auto core = startProgram(m_setup.coreProgram); !core)
        std::fprintf(stderr, "Dockstrip: Core was not started: %s\n", qPrintable(core.error));
    show();
    return true;
}

// Shows the user manager until it gives a final answer. A result of 0 asks again, any other value
// that is not one of the two failures means a user was chosen, and false means the bar has to end.
bool DockstripDlg::runUserManager() {
    // A copy: whatever the user manager writes here lasts from one round to the next but never
    // changes the bar's own program folder.
    QString folder = m_setup.programFolder;
    for (;;) {
        // The user manager cannot open an unusable profile either; asking again
        // and again would never end.
        const ProfileProbe probe = probeProfile(m_profile.profilePath());
        // Probed anew in every round, since the file may go away while the user manager is open.
        if (probe.state == ProfileState::Missing || probe.state == ProfileState::Unusable) {
            error(texts::kProgramName,
                  texts::kCannotOpenProfile + QStringLiteral("\n") +
                      (probe.problem.isEmpty() ? m_profile.profilePath() : probe.problem));
            return false;
        }
        const int result = m_setup.userManager(&m_user, &folder, &m_userPath);
        if (result == static_cast<int>(RosterkeepResult::NoUserLeft))
            return false;
        if (result == static_cast<int>(RosterkeepResult::CannotOpen)) {
            // The user manager said so; it would say it again at every OK.
            m_endReason = QStringLiteral("the user manager cannot read the users of %1")
                              .arg(m_profile.profilePath());
            return false;
        }
        if (result != 0)
            return true;
    }
}

void DockstripDlg::restartPivaneIfRunning() {
    if (m_pivane->running())
        m_pivane->restart();
}

// If the read throws, the assignment never happens and the bar goes on with the list it had.
void DockstripDlg::readPrograms() {
    try {
        m_programs = ProgramList::read(platform::files::resolve(
            QDir(m_setup.programFolder).filePath(ProgramFolder::kProgramList)));
        m_programListOpen = true;
    } catch (const platform::db::DbError& e) {
        std::fprintf(stderr, "Dockstrip: the program list cannot be read: %s\n", e.what());
    }
}

std::vector<ProgramEntry> DockstripDlg::programs() const {
    // Returns a copy, so a later read of the list does not change what the caller holds.
    return m_programs;
}

// The layout may settle on another first row than the one asked for, so the row is taken back from
// the result. Otherwise the next click would count from the wrong program. The toolbar gets the
// result last.
void DockstripDlg::layoutButtons(Edge edge) {
    readPrograms();
    const ButtonLayout::Result result = m_buttons->layout(edge, m_programs, m_user, m_firstRow);
    m_firstRow = result.firstRow;
    ButtonLayout::apply(*appBar(), edge, result);
}

qlonglong DockstripDlg::deliver(quint32 message) {
    return onMessage(message);
}

// Serves both the bus window and deliver(). A close request never reaches the handshake's own
// onMessage(); any other message is answered there.
qlonglong DockstripDlg::onMessage(quint32 message) {
    if (message == bus::WM_CLOSE) {
        // Answered first: the exit asks its questions after the sender goes on.
        m_handshake->requestExit();
        return 0;
    }
    return m_handshake->onMessage(message);
}

// The common gate for commands: closed for good once m_ending is set, and closed for a time
// whenever the handshake does not let the bar act.
bool DockstripDlg::acts() const {
    return !m_ending && m_handshake->mayAct();
}

// The launch.

void DockstripDlg::OnProgramButton(int button) {
    if (!acts())
        return;
    readPrograms();
    // With the first row at 4, button 2 gives 4 - 1 + 2 = 5, the sixth program. The list was just
    // read again and may have become shorter, so a row past its end is ignored.
    const std::size_t row = static_cast<std::size_t>(m_firstRow - 1 + button);
    if (row < m_programs.size())
        LaunchProgram(m_programs[row]);
}

void DockstripDlg::LaunchProgram(const ProgramEntry& program) {
    m_launcher->launch(m_programs, program);
}

void DockstripDlg::hideBar() {
    hide();
}

void DockstripDlg::showBar() {
    // Once the exit has begun, the bar must not come back on the screen.
    if (!m_ending)
        show();
}

void DockstripDlg::bringUp(const QString& title) {
    // Covers both a missing shell and one that cannot raise the window. The user gets no box, only
    // a line on stderr.
    if (!dockShell() || !dockShell()->bringUp(title))
        std::fprintf(stderr, "Dockstrip: %s runs already; this desktop cannot bring it up\n",
                     qPrintable(title));
}

void DockstripDlg::launchFailed(const QString& text) {
    error(texts::kError, text);
}

// The handshake.

QList<quint64> DockstripDlg::popups() const {
    // The box that refused a session is the bar's own notice, not the user's.
    QWidgetList popups = ui::modalWindows();
    // The notice is recognised by its object name, the same constant that showSyncRefusal() uses
    // as its id.
    popups.removeIf([](const QWidget* window) {
        return window->objectName() == bus::SessionParticipant::kRefusalNotice;
    });
    return ui::openingsOf(popups);
}

void DockstripDlg::setBarEnabled(bool enabled) {
    setEnabled(enabled);
    // A menu opened before the session would still offer its commands.
    if (!enabled) {
        if (QWidget* menu = QApplication::activePopupWidget())
            menu->close();
    }
}

void DockstripDlg::showRefusal(const QString& text) {
    error(texts::kError, text);
}

void DockstripDlg::showSyncRefusal(const QString& text) {
    // Built as a request instead of going through error(), which has no way to pass an id.
    ui::PromptRequest notice =
        ui::messageRequest(texts::kError, text, ui::ButtonSet::Ok, ui::Icon::Warning);
    notice.id = bus::SessionParticipant::kRefusalNotice;
    ui::prompter().ask(notice);
}

QString DockstripDlg::readLastUser() const {
    return SharedKey::readLastUser();
}

// The name is taken over before the outcome is looked at, so a user manager opened here starts
// from the user asked for. An unreadable profile, or a user manager that leaves no user, ends the
// bar. Otherwise the new layout puts the name in the label.
void DockstripDlg::switchUser(const QString& user) {
    if (m_ending)
        return;
    const BarProfile::Settled settled = m_profile.lookup(user);
    m_user = user;
    if (settled.outcome == BarProfile::Settled::Outcome::CannotOpen) {
        error(texts::kProgramName,
              texts::kCannotOpenProfile + QStringLiteral("\n") + settled.problem);
        OnExit();
        return;
    }
    if (settled.outcome == BarProfile::Settled::Outcome::Found) {
        m_userPath = settled.userPath;
    } else {
        if (!runUserManager()) {
            OnExit();
            return;
        }
        restartPivaneIfRunning();
    }
    layoutButtons(appBar()->currentEdge());
}

// The commands.

bool DockstripDlg::askCloseViewer() {
    // Only a Yes counts as consent; any other answer is taken as No.
    return ui::messageBox(ui::prompter(), texts::kWarning, texts::kCloseViewers,
                          ui::ButtonSet::YesNo, ui::Icon::Question) == ui::Button::Yes;
}

void DockstripDlg::OnPivaneSetup() {
    if (!acts())
        return;
    QString user = m_user;
    QString folder = m_setup.programFolder;
    QString userFolder = m_userPath;
    // The manager gets copies, so nothing it does to its arguments reaches the bar's own user and
    // folders.
    platform::syncsettings::ShowPivaneManager(user, folder, userFolder);
}

void DockstripDlg::OnViewLog() {
    if (!acts())
        return;
    if (const auto started = startProgram(m_setup.logProgram); !started)
        std::fprintf(stderr, "Dockstrip: %s\n", qPrintable(started.error));
}

void DockstripDlg::OnOpenPivane() {
    if (!acts())
        return;
    // A Pivane that runs already is left alone, without a message.
    if (m_pivane->running())
        return;
    if (const auto started = m_pivane->start(); !started)
        error(texts::kError, texts::kCannotOpenPivane + QStringLiteral("\n") + started.error);
}

void DockstripDlg::OnClosePivane() {
    if (!acts())
        return;
    m_pivane->quit();
}

void DockstripDlg::OnSystemSetup() {
    if (!acts())
        return;
    const QString user = m_user;
    ShowUnitprefs(&user);
}

void DockstripDlg::OnUserManagement() {
    if (!acts())
        return;
    readPrograms();
    QStringList viewers;
    // The first call fills `viewers` and the second closes them, so their order is fixed and the
    // second runs only after consent. A No, or a viewer that does not close, leaves the users
    // untouched. The question is the same for every viewer, hence the unused name.
    if (!ViewerWindows::confirmClosing(
            m_link, m_programs, [this](const QString&) { return askCloseViewer(); }, &viewers) ||
        !m_handshake->closeViewers(viewers))
        return;
    if (!runUserManager()) {
        OnExit();
        return;
    }
    restartPivaneIfRunning();
    // Checks that the profile still opens for the chosen user. Unlike in switchUser(), a failure
    // here is only reported and the bar goes on.
    const BarProfile::Settled settled = m_profile.lookup(m_user);
    if (settled.outcome == BarProfile::Settled::Outcome::CannotOpen)
        error(texts::kProgramName,
              texts::kCannotOpenProfile + QStringLiteral("\n") + settled.problem);
    layoutButtons(appBar()->currentEdge());
}

void DockstripDlg::OnInstallApplication() {
    if (!acts())
        return;
    ShowHandfitter(m_setup.programFolder, m_userPath);
    // The working directory belongs to the whole process; this sets it to the program folder
    // wherever the dialog left it.
    QDir::setCurrent(m_setup.programFolder);
}

void DockstripDlg::OnToggleAlwaysOnTop() {
    if (!acts())
        return;
    appBar()->toggleAlwaysOnTop();
}

void DockstripDlg::OnToggleAutoHide() {
    if (!acts())
        return;
    appBar()->toggleAutoHide();
}

void DockstripDlg::OnHelpTopics() {
    if (!acts())
        return;
    // The program folder's copy, else the one installed with the programs.
    const std::optional<QString> manual =
        TemplateFile(m_setup.programFolder, ProgramFolder::kManual);
    if (!manual) {
        // Both folders go into one arg() call, so a percent sign in the first path is not mistaken
        // for the second placeholder.
        error(texts::kError, texts::kNoManual.arg(QDir::toNativeSeparators(m_setup.programFolder),
                                                  kavri::installedDataFolder()));
        return;
    }
    // The opener may start and only then find that what claims PDF files
    // cannot show them: that is said as it ends.
    const QString file = *manual;
    // Used twice: called directly when the opener fails at once, and by the opener when it fails
    // later. By then this function has returned, which is why the file name is captured by value.
    const auto failed = [this, file](const platform::process::OpenProblem& problem) {
        error(texts::kError, platform::process::manualNotShownText(file, problem));
    };
    if (const auto problem = platform::process::openDocumentChecked(file, this, failed);
        !problem.isEmpty())
        failed(problem);
}

void DockstripDlg::OnAbout() {
    if (!acts())
        return;
    QMessageBox::about(
        this, QStringLiteral("About Dockstrip"),
        QStringLiteral("Kavri Desktop Dockstrip\nVersion 2.0\n\nThe launch bar of the "
                       "Kavri desktop suite."));
}

void DockstripDlg::OnProgramList() {
    if (!acts())
        return;
    ShowHostfitter();
    // The editor may have changed the list; the layout reads it again.
    layoutButtons(appBar()->currentEdge());
}

// Built anew for each opening, so the check marks show the toolbar's present state. Every command
// tests acts() again when chosen, because a session may begin while the menu is open.
std::unique_ptr<QMenu> DockstripDlg::makeMenu() {
    auto menu = std::make_unique<QMenu>(QStringLiteral("Dockstrip"));
    QMenu* pivane = menu->addMenu(QStringLiteral("&Pi-Vane"));
    pivane->addAction(QStringLiteral("Pi-Vane &Setup"), this, &DockstripDlg::OnPivaneSetup);
    pivane->addSeparator();
    pivane->addAction(QStringLiteral("&View Log"), this, &DockstripDlg::OnViewLog);
    pivane->addSeparator();
    pivane->addAction(QStringLiteral("&Open Pi-Vane Manager"), this, &DockstripDlg::OnOpenPivane);
    pivane->addAction(QStringLiteral("&Close Pi-Vane Manager"), this, &DockstripDlg::OnClosePivane);
    menu->addSeparator();
    menu->addAction(QStringLiteral("&System Setup"), this, &DockstripDlg::OnSystemSetup);
    menu->addSeparator();
    menu->addAction(QStringLiteral("User Management"), this, &DockstripDlg::OnUserManagement);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Install &PDA Application"), this,
                    &DockstripDlg::OnInstallApplication);
    menu->addSeparator();
    QAction* top =
        menu->addAction(QStringLiteral("Always On &Top"), this, &DockstripDlg::OnToggleAlwaysOnTop);
    top->setCheckable(true);
    top->setChecked(appBar()->state().alwaysOnTop);
    QAction* hide =
        menu->addAction(QStringLiteral("Auto &Hide"), this, &DockstripDlg::OnToggleAutoHide);
    hide->setCheckable(true);
    hide->setChecked(appBar()->state().autoHide);
    menu->addSeparator();
    menu->addAction(QStringLiteral("&Help Topics"), this, &DockstripDlg::OnHelpTopics);
    menu->addAction(QStringLiteral("&About"), this, &DockstripDlg::OnAbout);
    menu->addSeparator();
    menu->addAction(QStringLiteral("E&xit"), this, &DockstripDlg::OnExit);
    return menu;
}

void DockstripDlg::contextMenuEvent(QContextMenuEvent* event) {
    // exec() returns only when the menu has closed, so the temporary menu lives long enough.
    if (acts())
        makeMenu()->exec(event->globalPos());
}

bool DockstripDlg::eventFilter(QObject* watched, QEvent* event) {
    // The press is swallowed whether or not a menu opens. If it were passed on, it could reach the
    // bar's own mouse handling, which drags the window.
    if (watched == m_buttons->menuIcon() && event->type() == QEvent::MouseButtonPress) {
        // The filter sees the press even while the bar is disabled.
        if (!acts())
            return true;
        QLabel* icon = m_buttons->menuIcon();
        makeMenu()->exec(icon->mapToGlobal(icon->rect().bottomLeft()));
        return true;
    }
    return AppBarWindow::eventFilter(watched, event);
}

void DockstripDlg::closeEvent(QCloseEvent* event) {
    // The window never closes by itself: the close turns into an exit request, and end() hides the
    // bar once the exit has gone through.
    event->ignore();
    if (!m_ending)
        m_handshake->requestExit();
}

void DockstripDlg::keyPressEvent(QKeyEvent* event) {
    // Escape asks for the exit just as the menu item does, and the key goes no further.
    if (event->key() == Qt::Key_Escape) {
        OnExit();
        return;
    }
    AppBarWindow::keyPressEvent(event);
}

// The exit.

void DockstripDlg::OnExit() {
    if (!acts())
        return;
    // The questions and the viewers come first: a No, or a viewer that stays
    // for its open edit, leaves the bar and the synchronisation as they were.
    if (m_programListOpen) {
        // Skipped when the start failed before the list was read: there are no known programs
        // whose viewers could be asked about.
        readPrograms();
        QStringList viewers;
        if (!ViewerWindows::confirmClosing(
                m_link, m_programs, [this](const QString&) { return askCloseViewer(); },
                &viewers) ||
            !m_handshake->closeViewers(viewers))
            return;
    }
    // From here on there is no way back. Commands, user switches and showBar() do nothing any
    // more, and a failed Pivane restart is no longer reported.
    m_ending = true;
    // Done while the window still stands in its place, before end() hides it.
    savePlacement();
    if (SharedKey::syncManagerOn())
        m_pivane->quit();
    // Pivane still has its window right after the request: Core then ends
    // itself once neither the bar nor Pivane runs.
    if (!m_link.exists(m_setup.titles.pivane) && m_link.exists(m_setup.titles.agent))
        m_link.post(m_setup.titles.agent, bus::WM_CLOSE);
    QString problem;
    // A backup that fails is only noted on stderr; it neither stops the exit nor changes the exit
    // code.
    if (!m_profile.refreshBackup(&problem))
        std::fprintf(stderr, "Dockstrip: profile.bak was not refreshed: %s\n", qPrintable(problem));
    // A reason was left by a failed start or by a user manager that could not read the users; it
    // turns the exit code from 0 into 1.
    if (!m_endReason.isEmpty()) {
        std::fprintf(stderr, "Dockstrip ends: %s.\n", qPrintable(m_endReason));
        end(1);
        return;
    }
    end(0);
}

} // namespace dockstrip
