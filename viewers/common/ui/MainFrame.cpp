#include "viewers/common/ui/MainFrame.h"

#include "platform/bus/Messages.h"
#include "platform/db/DbError.h"
#include "platform/files/Files.h"
#include "platform/process/Process.h"
#include "platform/ui/Prompter.h"
#include "platform/ui/QtPrompter.h"
#include "platform/ui/WindowOpenings.h"
#include "viewers/common/Failures.h"
#include "viewers/common/PrintFlow.h"
#include "viewers/common/RecordDoc.h"
#include "viewers/common/ui/CalendarWeeks.h"
#include "viewers/common/ui/CellTextDelegate.h"
#include "viewers/common/ui/LockIndicators.h"
#include "viewers/common/ui/SearchDlg.h"
#include "viewers/common/ui/ViewerIcons.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace viewer {

namespace ui = platform::ui;

namespace {

// A pane: its caption bar with a close button above its content.
QWidget* makePane(const QString& caption, QWidget* content, const std::function<void()>& onClose) {
    auto* pane = new QWidget;
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    auto* bar = new QWidget;
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(4, 0, 2, 0);
    barLayout->addWidget(new QLabel(caption), 1);
    auto* close = new QPushButton(QStringLiteral("x"));
    close->setFlat(true);
    close->setFixedSize(16, 15);
    close->setToolTip(QStringLiteral("Close"));
    QObject::connect(close, &QPushButton::clicked, onClose);
    barLayout->addWidget(close);
    layout->addWidget(bar);
    layout->addWidget(content, 1);
    return pane;
}

// How often the session lock is looked at: a session waits a few seconds for
// the programs holding the folder to step aside.
constexpr int kSessionLockInterval = 1000;

} // namespace

MainFrame::MainFrame(RecordDoc& doc, HandshakeTitles titles, HandshakeBus* bus, QWidget* parent)
    : QMainWindow(parent), m_doc(doc), m_list(doc),
      m_handshake(*this, bus ? *bus : m_platformBus, doc.descriptor().launchRefusalText,
                  std::move(titles)),
      m_pivaneWatch(m_handshake.titles().pivane), m_runner(this) {
    connect(&m_pivaneWatch, &platform::bus::TitleWatch::gone, this,
            [this] { m_handshake.onPivaneGone(); });
    buildPanes();
    buildActions();
    m_locks = new LockIndicators(*statusBar());
    // The idle text comes back whenever a menu prompt goes.
    connect(statusBar(), &QStatusBar::messageChanged, this, [this](const QString& message) {
        if (message.isEmpty())
            statusBar()->showMessage(idleText());
    });
    statusBar()->showMessage(idleText());
    connect(&m_list, &RecordList::updated, this, &MainFrame::followList);
    connect(&m_list, &RecordList::archiveViewChanged, this, &MainFrame::archiveViewChanged);
    setWindowTitle(frameTitle());
    m_busWindow.setHandler([this](quint32 message, qlonglong, qlonglong) -> qlonglong {
        // The launch bar closes the viewers of a user it leaves, and at its
        // exit, as a window closes on WM_CLOSE: after the sender has its answer.
        if (message == platform::bus::WM_CLOSE) {
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
            return 0;
        }
        m_handshake.handle(message);
        return 0;
    });
    m_busWindow.setTitle(frameTitle());
    // A long list's length comes after the window has shown its first rows.
    m_list.setCountAfterPaint(true);
    m_view->viewport()->installEventFilter(this);
    m_list.initialFill();
    fitColumns();
    // A session that could not tell this viewer over the bus (a timer's,
    // or one under way as it started) is known by its lock. Looked at first
    // once the window is up, so that a viewer started during a session
    // starts stepped aside.
    connect(&m_sessionLockWatch, &QTimer::timeout, this,
            [this] { m_handshake.onSessionLock(m_doc.sessionRunning()); });
    m_sessionLockWatch.start(kSessionLockInterval);
    QTimer::singleShot(0, this, [this] { m_handshake.onSessionLock(m_doc.sessionRunning()); });
}

void MainFrame::setEnabled(bool enabled) {
    QMainWindow::setEnabled(enabled);
    // Only a session disables the frame; its hold says so to the session.
    m_doc.setAside(!enabled);
    statusBar()->showMessage(idleText());
}

QString MainFrame::idleText() const {
    // A window on show but disabled says why, and that it does not stay so.
    return isEnabled() ? texts::kReady : texts::kWaitingForSession.arg(m_doc.lastUser());
}

MainFrame::~MainFrame() = default;

QString MainFrame::frameTitle() const {
    const QString word = m_doc.descriptor().word;
    return m_doc.isArchive() ? platform::bus::viewerArchiveTitle(word)
                             : platform::bus::viewerTitle(word);
}

QAction* MainFrame::action(Command command) const {
    const auto found = m_actions.find(command);
    return found == m_actions.end() ? nullptr : found->second;
}

QAction* MainFrame::ownAction(const QString& name) const {
    const auto found = m_ownActions.find(name);
    return found == m_ownActions.end() ? nullptr : found->second;
}

void MainFrame::buildPanes() {
    const ProgramDescriptor& d = m_doc.descriptor();
    m_view = new QTableView;
    m_view->setModel(m_list.model());
    m_view->setItemDelegate(new CellTextDelegate(m_view));
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setShowGrid(false);
    m_view->setWordWrap(false);
    m_view->verticalHeader()->hide();
    // Rows of one fixed height: the view never measures them one by one.
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_view->verticalHeader()->setDefaultSectionSize(m_view->fontMetrics().height() + 6);
    QHeaderView* header = m_view->horizontalHeader();
    header->setSectionsMovable(true);
    header->setHighlightSections(false);
    for (std::size_t c = 0; c < d.columns.size(); ++c) {
        header->resizeSection(static_cast<int>(c), d.columns[c].width);
        if (d.columns[c].stretch)
            header->setSectionResizeMode(static_cast<int>(c), QHeaderView::Stretch);
    }
    for (std::size_t visual = 0; visual < d.displayOrder.size(); ++visual)
        header->moveSection(header->visualIndex(d.displayOrder[visual]), static_cast<int>(visual));
    std::map<QString, QVariant> icons;
    for (const ListColumn& column : d.columns) {
        for (const auto& [text, name] : column.icons)
            icons.emplace(name, namedIcon(name));
    }
    m_list.model()->setIcons(std::move(icons));
    connect(header, &QHeaderView::sectionClicked, this,
            [this](int column) { m_list.sortByColumn(column); });
    connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (!m_following && current.isValid())
                    m_list.selectRow(current.row());
            });
    m_clickTimer = new QTimer(this);
    m_clickTimer->setSingleShot(true);
    connect(m_clickTimer, &QTimer::timeout, this, &MainFrame::runPendingClick);
    connect(m_view, &QTableView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            cellClicked(index.row(), index.column());
    });
    connect(m_view, &QTableView::doubleClicked, this, &MainFrame::rowDoubleClicked);

    auto* previewContent = new QWidget;
    m_previewLayout = new QVBoxLayout(previewContent);
    m_previewLayout->setContentsMargins(0, 0, 0, 0);
    if (d.previewPane.content == PaneContent::Text) {
        m_preview = new QTextEdit;
        m_preview->setReadOnly(true);
        m_previewLayout->addWidget(m_preview);
    }
    auto* side = new QWidget;
    m_sideLayout = new QVBoxLayout(side);
    m_sideLayout->setContentsMargins(5, 5, 5, 5);
    // The calendar (Qt's widget and its pictures) costs as much as the rest
    // of the panes: it comes once the window has painted its list.
    m_calendarDue = d.sidePane.content == PaneContent::Calendar;
    m_sideLayout->addStretch(1);

    m_previewPane = makePane(d.previewPane.caption, previewContent, [this] {
        m_doc.setPreviewPaneVisible(false);
        m_previewPane->hide();
        if (m_previewToggle)
            m_previewToggle->setChecked(false);
    });
    m_sidePane = makePane(d.sidePane.caption, side, [this] {
        m_doc.setSidePaneVisible(false);
        m_sidePane->hide();
        if (m_sideToggle)
            m_sideToggle->setChecked(false);
    });

    auto* inner = new QSplitter(Qt::Vertical);
    inner->addWidget(m_view);
    inner->addWidget(m_previewPane);
    inner->setSizes({300, d.previewPane.size});
    auto* outer = new QSplitter(Qt::Horizontal);
    outer->addWidget(inner);
    outer->addWidget(m_sidePane);
    outer->setSizes({520, d.sidePane.size});
    m_previewPane->setVisible(m_doc.previewPaneVisible());
    m_sidePane->setVisible(m_doc.sidePaneVisible());

    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* caption =
        new QLabel(d.caption.isEmpty() ? platform::bus::viewerTitle(d.word) : d.caption);
    caption->setAlignment(Qt::AlignCenter);
    QFont font(QStringLiteral("Arial"));
    font.setBold(true);
    font.setPixelSize(20);
    caption->setFont(font);
    caption->setFixedHeight(31);
    layout->addWidget(caption);
    layout->addWidget(outer, 1);
    setCentralWidget(central);
}

void MainFrame::fitColumns() {
    // At first start every column is at least as wide as its heading, so no
    // heading is cut ("Status" in a 45-pixel column).
    QHeaderView* header = m_view->horizontalHeader();
    for (int c = 0; c < header->count(); ++c)
        header->resizeSection(c, std::max(header->sectionSize(c), header->sectionSizeHint(c)));
}

std::function<void()> MainFrame::handler(Command command) {
    switch (command) {
    case Command::New:
        return [this] {
            if (m_editor)
                m_editor(true);
        };
    case Command::Edit:
        return [this] {
            if (m_editor && m_list.recordSelected())
                m_editor(false);
        };
    case Command::Delete:
        return [this] { m_list.deleteSelected(); };
    case Command::Cut:
        return [this] { m_list.cutSelected(); };
    case Command::Copy:
        return [this] { m_list.copySelected(); };
    case Command::Paste:
        return [this] { m_list.paste(); };
    case Command::ArchiveRecord:
        return [this] { m_list.archiveSelected(); };
    case Command::ArchiveView:
        return [this] { m_list.toggleArchiveView(); };
    case Command::EmptyArchive:
        return [this] { m_list.emptyArchive(); };
    case Command::Search:
        return [this] { search(); };
    case Command::Print:
        return [this] { print(platform::report::Destination::Printer); };
    case Command::PrintPreview:
        return [this] { print(platform::report::Destination::Window); };
    case Command::PrintSetup:
        return [this] { printSetup(); };
    case Command::Exit:
        return [this] { close(); };
    case Command::SidePane:
        return [this] { toggleSidePane(); };
    case Command::PreviewPane:
        return [this] { togglePreviewPane(); };
    case Command::StatusBar:
        return [this] { toggleStatusBar(); };
    case Command::HelpTopics:
        return [this] {
            const auto notShown = [this](const QString& text) {
                ui::messageBox(m_doc.prompter(), texts::kError, text, ui::ButtonSet::Ok,
                               ui::Icon::Warning);
            };
            const auto manual =
                platform::files::locate(m_doc.programFolder(), QStringLiteral("manual.pdf"));
            if (!manual || !platform::files::isFile(*manual)) {
                notShown(QStringLiteral("ERROR: The manual manual.pdf is not in the program "
                                        "folder %1; Dockstrip puts it there as it starts.")
                             .arg(QDir::toNativeSeparators(m_doc.programFolder())));
                return;
            }
            // The desktop's opener may start and only then find nothing that
            // shows PDF files: that is said too, while this window is there.
            const QString file = *manual;
            const auto failed = [file, notShown](const platform::process::OpenProblem& problem) {
                notShown(platform::process::manualNotShownText(file, problem));
            };
            if (const auto problem = platform::process::openDocumentChecked(file, this, failed);
                !problem.isEmpty())
                failed(problem);
        };
    case Command::About:
        return [this] {
            const ProgramDescriptor& d = m_doc.descriptor();
            ui::messageBox(m_doc.prompter(), QStringLiteral("About %1").arg(d.word), d.aboutText,
                           ui::ButtonSet::Ok, ui::Icon::Information);
        };
    case Command::Own:
        break;
    }
    return {};
}

void MainFrame::runCommand(const std::function<void()>& command) {
    // A database error never ends the program: whatever a command's own
    // handling left unsaid is told, and the list shows what is stored now.
    try {
        command();
    } catch (const platform::db::DbError& error) {
        reportFailure(m_doc.prompter(), QString(), error);
        m_list.refill(m_doc.currRecord());
    }
}

void MainFrame::buildActions() {
    const ProgramDescriptor& d = m_doc.descriptor();
    const std::vector<CommandSpec> table = d.commands.empty() ? standardCommands(d) : d.commands;
    QToolBar* bar = addToolBar(QStringLiteral("Toolbar"));
    m_toolbar = bar;
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar->setIconSize(QSize(22, 20));
    bar->setMovable(false);
    std::map<QString, QMenu*> menus;
    bool toolbarStarted = false;
    std::vector<std::pair<const CommandSpec*, QAction*>> buttons;
    for (const CommandSpec& row : table) {
        QMenu*& menu = menus[row.menu];
        if (!menu)
            menu = menuBar()->addMenu(row.menu);
        if (row.text.isEmpty()) {
            menu->addSeparator();
            continue;
        }
        auto* action = new QAction(row.text, this);
        action->setIconText(row.button.isEmpty() ? row.text : row.button);
        action->setStatusTip(row.prompt);
        QList<QKeySequence> keys;
        for (const QString& key : row.keys)
            keys.append(QKeySequence::fromString(key, QKeySequence::PortableText));
        action->setShortcuts(keys);
        action->setEnabled(row.enabled);
        if (row.command == Command::Own) {
            m_ownActions[row.name] = action;
        } else {
            m_actions[row.command] = action;
            if (std::function<void()> slot = handler(row.command))
                connect(action, &QAction::triggered, this,
                        [this, slot = std::move(slot)] { runCommand(slot); });
        }
        menu->addAction(action);
        addAction(action); // its keys work whichever menu holds it
        if (!row.button.isEmpty()) {
            action->setIcon(commandIcon(row.command));
            buttons.push_back({&row, action});
        }
    }
    std::stable_sort(buttons.begin(), buttons.end(), [](const auto& a, const auto& b) {
        return a.first->toolbarPosition < b.first->toolbarPosition;
    });
    for (const auto& [row, action] : buttons) {
        if (row->separatorBefore && toolbarStarted)
            bar->addSeparator();
        bar->addAction(action);
        toolbarStarted = true;
        if (d.toolbarWidthBands) {
            const QScreen* screen = QGuiApplication::primaryScreen();
            const ButtonWidths widths =
                toolbarButtonWidths(screen ? screen->availableGeometry().width() : 0, d);
            if (QWidget* button = bar->widgetForAction(action)) {
                button->setMinimumWidth(widths.least);
                button->setMaximumWidth(widths.most);
            }
        }
    }
    const bool canEdit = m_doc.program().hasEditDialog();
    for (const Command command : {Command::New, Command::Edit}) {
        if (QAction* a = action(command); a && !canEdit)
            a->setEnabled(false);
    }
    if (!d.search.available) {
        if (QAction* find = action(Command::Search))
            find->setEnabled(false);
    }
    m_archiveView = action(Command::ArchiveView);
    m_archiveRecord = action(Command::ArchiveRecord);
    m_sideToggle = action(Command::SidePane);
    m_previewToggle = action(Command::PreviewPane);
    m_statusToggle = action(Command::StatusBar);
    for (QAction* toggle : {m_sideToggle, m_previewToggle, m_statusToggle}) {
        if (toggle)
            toggle->setCheckable(true);
    }
    if (m_sideToggle) {
        m_sideToggle->setChecked(m_doc.sidePaneVisible());
        if (d.sidePane.content == PaneContent::None)
            m_sideToggle->setEnabled(false);
    }
    if (m_previewToggle) {
        m_previewToggle->setChecked(m_doc.previewPaneVisible());
        if (d.previewPane.content == PaneContent::None)
            m_previewToggle->setEnabled(false);
    }
    if (m_statusToggle)
        m_statusToggle->setChecked(true);
}

void MainFrame::followList() {
    m_following = true;
    const int row = m_list.selectedRow();
    if (row >= 0) {
        m_view->selectRow(row);
        m_view->scrollTo(m_list.model()->index(row, 0));
    } else {
        m_view->clearSelection();
    }
    m_following = false;
    if (m_preview)
        m_preview->setPlainText(m_doc.preview());
    if (m_calendar) {
        m_calendar->setFirstDayOfWeek(firstDayOfWeek(m_doc.readStartOfWeek()));
    }
}

void MainFrame::archiveViewChanged(bool archive) {
    if (m_archiveView)
        m_archiveView->setText(archive ? QStringLiteral("&Current") : QStringLiteral("&Archive"));
    if (m_archiveRecord) {
        m_archiveRecord->setText(archive ? QStringLiteral("&Restore") : QStringLiteral("&Archive"));
        m_archiveRecord->setIconText(archive ? QStringLiteral("Restore")
                                             : QStringLiteral("Archive"));
    }
    setWindowTitle(frameTitle());
    m_busWindow.setTitle(frameTitle());
}

QList<quint64> MainFrame::popups() const {
    // A dialog of this program that is not the frame itself (one titled like
    // the frame does not count), nor the box that refused a session: that is
    // the program's own notice and may stand over the user's dialog or alone.
    QWidgetList popups = ui::modalWindows();
    popups.removeIf([this](const QWidget* window) {
        return window == this || window->windowTitle() == windowTitle() ||
               window->objectName() == platform::bus::SessionParticipant::kRefusalNotice;
    });
    return ui::openingsOf(popups);
}

void MainFrame::reload() {
    emit reloading();
    m_list.refill(0);
}

void MainFrame::showRefusal(const QString& text) {
    warnLater(text, QString());
}

void MainFrame::showSyncRefusal(const QString& text) {
    warnLater(text, platform::bus::SessionParticipant::kRefusalNotice,
              [this] { m_handshake.onNoticeClosed(); });
}

void MainFrame::warnLater(const QString& text, const QString& id, std::function<void()> closed) {
    // After the handler has answered: the program that asked waits for no box.
    QMetaObject::invokeMethod(
        this,
        [this, text, id, closed = std::move(closed)] {
            ui::PromptRequest box =
                ui::messageRequest(texts::kError, text, ui::ButtonSet::Ok, ui::Icon::Warning);
            box.id = id;
            // The box runs its own event loop: the frame may be gone when it returns.
            const QPointer<MainFrame> frame(this);
            m_doc.prompter().ask(box);
            if (frame && closed)
                closed();
        },
        Qt::QueuedConnection);
}

void MainFrame::quit(int exitCode) {
    // Like a posted quit message: the handler returns to the sender first.
    QMetaObject::invokeMethod(
        qApp, [exitCode] { QCoreApplication::exit(exitCode); }, Qt::QueuedConnection);
}

void MainFrame::addComboBand(const QString& label, QWidget* control) {
    QToolBar* band = addToolBar(label);
    band->setMovable(false);
    band->addWidget(new QLabel(label));
    band->addWidget(control);
    m_bands.push_back(band);
    wrapBands();
}

void MainFrame::wrapBands() {
    if (m_bands.empty() || !m_toolbar)
        return;
    int needed = m_toolbar->sizeHint().width();
    for (const QToolBar* band : m_bands)
        needed += band->sizeHint().width();
    // Whatever the window's frame takes, the line is as wide as the window.
    const bool wrap = needed > width();
    for (QToolBar* band : m_bands) {
        if (wrap && !toolBarBreak(band))
            insertToolBarBreak(band);
        else if (!wrap && toolBarBreak(band))
            removeToolBarBreak(band);
    }
}

void MainFrame::cellClicked(int row, int column) {
    const auto& columns = m_doc.descriptor().columns;
    const bool command = column >= 0 && column < static_cast<int>(columns.size()) &&
                         columns[static_cast<std::size_t>(column)].clickCommand;
    if (!command) {
        m_list.clickCell(row, column);
        return;
    }
    // The row is highlighted at once; its command waits to see whether this
    // is the first click of a double click.
    if (row != m_list.selectedRow())
        m_list.selectRow(row);
    m_pendingClick = {row, column, m_list.selectedId()};
    m_clickTimer->start(QApplication::doubleClickInterval());
}

void MainFrame::runPendingClick() {
    const PendingClick click = std::exchange(m_pendingClick, PendingClick{});
    // A refill meanwhile (a synchronisation) may have put another record there.
    if (click.row < 0 || click.row >= m_list.model()->rowCount() ||
        m_list.model()->rowAt(click.row).id != click.id)
        return;
    m_list.clickCell(click.row, click.column);
}

void MainFrame::rowDoubleClicked() {
    m_clickTimer->stop();
    m_pendingClick = {};
    if (QAction* edit = action(Command::Edit))
        edit->trigger();
}

QCalendarWidget* MainFrame::calendar() {
    if (m_calendarDue) {
        m_calendarDue = false;
        m_calendar = new QCalendarWidget;
        // The weeks are the program's own (its edit dialog counts them); the
        // calendar shows none rather than ISO numbers that would disagree.
        m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        m_calendar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        m_calendar->setFirstDayOfWeek(firstDayOfWeek(m_doc.readStartOfWeek()));
        // Below the program's controls, above the stretch.
        m_sideLayout->insertWidget(m_sideLayout->count() - 1, m_calendar);
        // Shown and laid out at once, at its own height, on a pane already
        // shown (a widget added to a shown one would wait for the event loop).
        m_calendar->show();
        m_sideLayout->activate();
        emit calendarBuilt(m_calendar);
    }
    return m_calendar;
}

void MainFrame::onCalendar(QObject* context, std::function<void(QCalendarWidget&)> use) {
    if (m_calendar) {
        use(*m_calendar);
    } else if (m_calendarDue) {
        connect(
            this, &MainFrame::calendarBuilt, context,
            [use = std::move(use)](QCalendarWidget* calendar) { use(*calendar); },
            Qt::SingleShotConnection);
    }
}

bool MainFrame::event(QEvent* event) {
    const bool handled = QMainWindow::event(event);
    if (event->type() == QEvent::Resize)
        wrapBands();
    if (event->type() == QEvent::Paint && m_calendarDue)
        QMetaObject::invokeMethod(this, &MainFrame::calendar, Qt::QueuedConnection);
    return handled;
}

bool MainFrame::eventFilter(QObject* watched, QEvent* event) {
    // Before the paint: what the list queues then comes after it.
    if (event->type() == QEvent::Paint && watched == m_view->viewport())
        m_list.painted();
    return QMainWindow::eventFilter(watched, event);
}

void MainFrame::addSidePaneControl(QWidget* control) {
    // Above the calendar (or the pane's own content), in the order added.
    const int before = m_calendar ? m_sideLayout->indexOf(m_calendar) : m_sideLayout->count() - 1;
    m_sideLayout->insertWidget(before, control);
}

void MainFrame::setSidePaneContent(QWidget* content) {
    m_sideLayout->insertWidget(m_sideLayout->count() - 1, content, 1);
}

void MainFrame::setPreviewPaneContent(QWidget* content) {
    m_previewLayout->addWidget(content, 1);
}

void MainFrame::setRecordEditor(std::function<void(bool newRecord)> editor) {
    m_editor = std::move(editor);
}

void MainFrame::print(platform::report::Destination destination) {
    printRecords(m_doc, m_runner, destination);
}

void MainFrame::printSetup() {
    m_runner.printerSetup();
}

void MainFrame::search() {
    SearchDlg dialog(m_doc, this);
    if (dialog.exec() == QDialog::Accepted && dialog.chosenId() != 0)
        showFoundRecord(dialog.chosenId());
}

void MainFrame::showFoundRecord(qint32 id) {
    m_list.showRecord(id);
    emit searchChose(id);
}

void MainFrame::toggleSidePane() {
    if (m_doc.descriptor().sidePane.content == PaneContent::None)
        return;
    m_doc.setSidePaneVisible(!m_doc.sidePaneVisible());
    m_sidePane->setVisible(m_doc.sidePaneVisible());
    if (m_sideToggle)
        m_sideToggle->setChecked(m_doc.sidePaneVisible());
}

void MainFrame::togglePreviewPane() {
    if (m_doc.descriptor().previewPane.content == PaneContent::None)
        return;
    m_doc.setPreviewPaneVisible(!m_doc.previewPaneVisible());
    m_previewPane->setVisible(m_doc.previewPaneVisible());
    if (m_previewToggle)
        m_previewToggle->setChecked(m_doc.previewPaneVisible());
}

void MainFrame::toggleStatusBar() {
    statusBar()->setVisible(!statusBar()->isVisible());
    if (m_statusToggle)
        m_statusToggle->setChecked(statusBar()->isVisible());
}

} // namespace viewer
