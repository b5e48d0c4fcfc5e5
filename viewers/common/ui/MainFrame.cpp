#include "viewers/common/ui/MainFrame.h"

#include "platform/bus/Messages.h"
#include "platform/files/Files.h"
#include "platform/process/Process.h"
#include "platform/ui/Prompter.h"
#include "viewers/common/PrintFlow.h"
#include "viewers/common/RecordDoc.h"
#include "viewers/common/ui/CellTextDelegate.h"
#include "viewers/common/ui/SearchDlg.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTextEdit>
#include <QToolBar>
#include <QVBoxLayout>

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

} // namespace

MainFrame::MainFrame(RecordDoc& doc, HandshakeTitles titles, HandshakeBus* bus, QWidget* parent)
    : QMainWindow(parent), m_doc(doc), m_list(doc),
      m_handshake(*this, bus ? *bus : m_platformBus, doc.descriptor().launchRefusalText,
                  std::move(titles)),
      m_runner(this) {
    buildPanes();
    buildActions();
    statusBar()->showMessage(QStringLiteral("Ready"));
    connect(&m_list, &RecordList::updated, this, &MainFrame::followList);
    connect(&m_list, &RecordList::archiveViewChanged, this, &MainFrame::archiveViewChanged);
    setWindowTitle(frameTitle());
    m_busWindow.setHandler([this](quint32 message, qlonglong, qlonglong) -> qlonglong {
        m_handshake.handle(message);
        return 0;
    });
    m_busWindow.setTitle(frameTitle());
    m_list.initialFill();
}

MainFrame::~MainFrame() = default;

QString MainFrame::frameTitle() const {
    const QString word = m_doc.descriptor().word;
    return m_doc.isArchive() ? platform::bus::viewerArchiveTitle(word)
                             : platform::bus::viewerTitle(word);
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
    for (std::size_t c = 0; c < d.columns.size(); ++c)
        header->resizeSection(static_cast<int>(c), d.columns[c].width);
    for (std::size_t visual = 0; visual < d.displayOrder.size(); ++visual)
        header->moveSection(header->visualIndex(d.displayOrder[visual]), static_cast<int>(visual));
    m_list.model()->setIcon(QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation));
    connect(header, &QHeaderView::sectionClicked, this,
            [this](int column) { m_list.sortByColumn(column); });
    connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (!m_following && current.isValid())
                    m_list.selectRow(current.row());
            });

    m_preview = new QTextEdit;
    m_preview->setReadOnly(true);
    m_calendar = new QCalendarWidget;
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::ISOWeekNumbers);

    m_previewPane = makePane(QStringLiteral("Preview"), m_preview, [this] {
        m_doc.setPreviewPaneVisible(false);
        m_previewPane->hide();
        m_previewToggle->setChecked(false);
    });
    auto* side = new QWidget;
    m_sideLayout = new QVBoxLayout(side);
    m_sideLayout->setContentsMargins(0, 0, 0, 0);
    m_sideLayout->addWidget(m_calendar, 1);
    m_sidePane = makePane(QString(), side, [this] {
        m_doc.setSidePaneVisible(false);
        m_sidePane->hide();
        m_sideToggle->setChecked(false);
    });

    auto* inner = new QSplitter(Qt::Vertical);
    inner->addWidget(m_view);
    inner->addWidget(m_previewPane);
    inner->setSizes({300, 100});
    auto* outer = new QSplitter(Qt::Horizontal);
    outer->addWidget(inner);
    outer->addWidget(m_sidePane);
    outer->setSizes({520, 200});
    m_previewPane->setVisible(m_doc.previewPaneVisible());
    m_sidePane->setVisible(m_doc.sidePaneVisible());

    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* caption = new QLabel(platform::bus::viewerTitle(d.word));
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

void MainFrame::buildActions() {
    const ProgramDescriptor& d = m_doc.descriptor();
    auto make = [this](const QString& text, const QString& button, QKeySequence key,
                       std::function<void()> slot) {
        auto* action = new QAction(text, this);
        action->setIconText(button);
        if (!key.isEmpty())
            action->setShortcut(key);
        connect(action, &QAction::triggered, this, std::move(slot));
        return action;
    };
    const bool canEdit = m_doc.program().hasEditDialog();
    QAction* newRecord = make(QStringLiteral("&New"), QStringLiteral("New"),
                              QKeySequence(Qt::CTRL | Qt::Key_N), [this] {
                                  if (m_editor)
                                      m_editor(true);
                              });
    QAction* edit = make(QStringLiteral("&Edit"), QStringLiteral("Edit"),
                         QKeySequence(Qt::CTRL | Qt::Key_E), [this] {
                             if (m_editor && m_list.model()->rowCount() > 0)
                                 m_editor(false);
                         });
    connect(m_view, &QTableView::doubleClicked, edit, &QAction::trigger);
    newRecord->setEnabled(canEdit);
    edit->setEnabled(canEdit);
    QAction* remove = make(QStringLiteral("&Delete"), QStringLiteral("Delete"),
                           QKeySequence(Qt::CTRL | Qt::Key_D), [this] { m_list.deleteSelected(); });
    remove->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_D), QKeySequence(Qt::Key_Delete)});
    QAction* cut = make(QStringLiteral("Cu&t"), QStringLiteral("Cut"),
                        QKeySequence(Qt::CTRL | Qt::Key_X), [this] { m_list.cutSelected(); });
    QAction* copy = make(QStringLiteral("&Copy"), QStringLiteral("Copy"),
                         QKeySequence(Qt::CTRL | Qt::Key_C), [this] { m_list.copySelected(); });
    QAction* paste = make(QStringLiteral("&Paste"), QStringLiteral("Paste"),
                          QKeySequence(Qt::CTRL | Qt::Key_V), [this] { m_list.paste(); });
    QAction* find = make(QStringLiteral("&Search"), QStringLiteral("Search"),
                         QKeySequence(Qt::CTRL | Qt::Key_F), [this] { search(); });
    QAction* print = make(QStringLiteral("&Print..."), QStringLiteral("Print"),
                          QKeySequence(Qt::CTRL | Qt::Key_P),
                          [this] { this->print(platform::report::Destination::Printer); });
    QAction* preview = make(QStringLiteral("Print Pre&view"), QString(), {},
                            [this] { this->print(platform::report::Destination::Window); });
    QAction* about =
        make(QStringLiteral("&About %1...").arg(d.word), QStringLiteral("About"), {}, [this, d] {
            ui::messageBox(m_doc.prompter(), QStringLiteral("About %1").arg(d.word), d.aboutText,
                           ui::ButtonSet::Ok, ui::Icon::Information);
        });
    QAction* help = make(QStringLiteral("&Help Topics"), QString(), {}, [this] {
        if (const auto manual =
                platform::files::locate(m_doc.programFolder(), QStringLiteral("manual.pdf")))
            platform::process::openDocument(*manual);
    });
    QAction* exit = make(QStringLiteral("E&xit"), QString(), {}, [this] { close(); });
    m_archiveView =
        make(QStringLiteral("&Archive"), QString(), {}, [this] { m_list.toggleArchiveView(); });
    m_archiveRecord =
        make(QStringLiteral("&Archive"), QStringLiteral("Archive"),
             QKeySequence(Qt::CTRL | Qt::Key_A), [this] { m_list.archiveSelected(); });
    QAction* emptyArchive =
        make(QStringLiteral("E&mpty Archive"), QString(), {}, [this] { m_list.emptyArchive(); });
    for (QAction* action : {m_archiveView, m_archiveRecord, emptyArchive})
        action->setEnabled(d.hasArchive);
    m_sideToggle = make(d.sidePaneMenuText, QString(), {}, [this] { toggleSidePane(); });
    m_previewToggle = make(d.previewPaneMenuText, QString(), {}, [this] { togglePreviewPane(); });
    for (QAction* toggle : {m_sideToggle, m_previewToggle})
        toggle->setCheckable(true);
    m_sideToggle->setChecked(m_doc.sidePaneVisible());
    m_previewToggle->setChecked(m_doc.previewPaneVisible());

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addActions({newRecord, edit, remove});
    file->addSeparator();
    file->addActions({m_archiveView, emptyArchive});
    file->addSeparator();
    file->addActions({print, preview});
    file->addSeparator();
    file->addAction(exit);
    QMenu* editMenu = menuBar()->addMenu(QStringLiteral("&Edit"));
    editMenu->addActions({cut, copy, paste});
    editMenu->addSeparator();
    editMenu->addAction(m_archiveRecord);
    editMenu->addSeparator();
    editMenu->addAction(find);
    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    view->addActions({m_sideToggle, m_previewToggle});
    QMenu* helpMenu = menuBar()->addMenu(QStringLiteral("&Help"));
    helpMenu->addActions({help, about});

    QToolBar* bar = addToolBar(QStringLiteral("Toolbar"));
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->setMovable(false);
    bar->addActions({newRecord, edit, remove, m_archiveRecord});
    bar->addSeparator();
    bar->addActions({cut, copy, paste});
    bar->addSeparator();
    bar->addAction(find);
    bar->addSeparator();
    bar->addAction(print);
    bar->addSeparator();
    bar->addAction(about);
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
    m_preview->setPlainText(m_doc.preview());
    // The setting counts Sunday as 0.
    const int start = m_doc.readStartOfWeek();
    m_calendar->setFirstDayOfWeek(start <= 0 || start > 6 ? Qt::Sunday
                                                          : static_cast<Qt::DayOfWeek>(start));
}

void MainFrame::archiveViewChanged(bool archive) {
    m_archiveView->setText(archive ? QStringLiteral("&Current") : QStringLiteral("&Archive"));
    m_archiveRecord->setText(archive ? QStringLiteral("&Restore") : QStringLiteral("&Archive"));
    m_archiveRecord->setIconText(archive ? QStringLiteral("Restore") : QStringLiteral("Archive"));
    setWindowTitle(frameTitle());
    m_busWindow.setTitle(frameTitle());
}

bool MainFrame::popupOpen() const {
    // A dialog of this program that is not the frame itself (one titled like
    // the frame does not count).
    const QWidget* popup = QApplication::activeModalWidget();
    return popup && popup != this && popup->windowTitle() != windowTitle();
}

void MainFrame::reload() {
    m_list.refill(0);
}

void MainFrame::showRefusal(const QString& text) {
    ui::messageBox(m_doc.prompter(), texts::kError, text, ui::ButtonSet::Ok, ui::Icon::Warning);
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
}

void MainFrame::addSidePaneControl(QWidget* control) {
    m_sideLayout->insertWidget(m_sideLayout->count() - 1, control);
}

void MainFrame::setRecordEditor(std::function<void(bool newRecord)> editor) {
    m_editor = std::move(editor);
}

void MainFrame::print(platform::report::Destination destination) {
    printRecords(m_doc, m_runner, destination);
}

void MainFrame::search() {
    SearchDlg dialog(m_doc, this);
    if (dialog.exec() == QDialog::Accepted && dialog.chosenId() != 0) {
        m_doc.program().showingRecord(m_doc, dialog.chosenId());
        m_list.refill(dialog.chosenId());
    }
}

void MainFrame::toggleSidePane() {
    m_doc.setSidePaneVisible(!m_doc.sidePaneVisible());
    m_sidePane->setVisible(m_doc.sidePaneVisible());
    m_sideToggle->setChecked(m_doc.sidePaneVisible());
}

void MainFrame::togglePreviewPane() {
    m_doc.setPreviewPaneVisible(!m_doc.previewPaneVisible());
    m_previewPane->setVisible(m_doc.previewPaneVisible());
    m_previewToggle->setChecked(m_doc.previewPaneVisible());
}

} // namespace viewer
