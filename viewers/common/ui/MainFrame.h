#pragma once
// The main window of every viewer: menu bar, toolbar, status bar, a caption,
// the record list with the preview pane below it and the side pane to its
// right, and the window other programs find by its title and send the
// handshake messages to. Everything it does with records goes through the
// document and RecordList.

#include "platform/bus/BusWindow.h"
#include "platform/bus/TitleWatch.h"
#include "platform/report/QtReportRunner.h"
#include "viewers/common/Handshake.h"
#include "viewers/common/RecordList.h"

#include <QMainWindow>
#include <QTimer>
#include <functional>
#include <map>
#include <vector>

class QAction;
class QCalendarWidget;
class QSplitter;
class QTableView;
class QTextEdit;
class QTimer;
class QToolBar;
class QVBoxLayout;

namespace viewer {

class LockIndicators;
class RecordDoc;

class MainFrame : public QMainWindow, public HandshakeHost {
    Q_OBJECT
public:
    // `titles` and `bus` are for tests, which share one bus; a null bus is the
    // suite's own.
    explicit MainFrame(RecordDoc& doc, HandshakeTitles titles = {}, HandshakeBus* bus = nullptr,
                       QWidget* parent = nullptr);
    ~MainFrame() override;

    RecordList& list() { return m_list; }
    QTableView* listView() const { return m_view; }
    // The preview pane's text, and the side pane's calendar; null where the
    // program's pane shows something else. The calendar is built after the
    // window's first paint, or here when asked for before.
    QTextEdit* previewPane() const { return m_preview; }
    QCalendarWidget* calendar();
    // Runs `use` with the side pane's calendar once it is built (now, when it
    // is), while `context` lives; never where the pane has no calendar.
    void onCalendar(QObject* context, std::function<void(QCalendarWidget&)> use);
    // The action of a command the program's table lists; null when it is left out.
    QAction* action(Command command) const;
    // The action of one of the program's own commands, by its name.
    QAction* ownAction(const QString& name) const;
    LockIndicators& lockIndicators() const { return *m_locks; }
    platform::report::QtReportRunner& reportRunner() { return m_runner; }
    // The title other programs look for.
    QString frameTitle() const;
    // What the status bar says while no menu prompt is shown.
    QString idleText() const;

    // A modal dialog or message box of the viewer other than the session's
    // refusal notice is open.
    bool popupOpen() const { return !popups().isEmpty(); }

    // HandshakeHost
    QList<quint64> popups() const override;
    void setEnabled(bool enabled) override;
    void minimise() override { showMinimized(); }
    void reload() override;
    void showRefusal(const QString& text) override;
    void showSyncRefusal(const QString& text) override;
    void quit(int exitCode) override;

    // A program's own controls: a band of the tool bar area with a label and
    // a control, and a control above the side pane's calendar.
    void addComboBand(const QString& label, QWidget* control);
    void addSidePaneControl(QWidget* control);
    // A pane whose content is the program's own (a picture, a note).
    void setSidePaneContent(QWidget* content);
    void setPreviewPaneContent(QWidget* content);
    // What New (true), Edit and a double click on a row (false) open; Edit
    // only while the list has rows.
    void setRecordEditor(std::function<void(bool newRecord)> editor);

    void print(platform::report::Destination destination);
    void printSetup();
    void search();
    // Selects a record Find chose.
    void showFoundRecord(qint32 id);
    void toggleSidePane();
    void togglePreviewPane();
    void toggleStatusBar();

signals:
    // A synchronisation ended: the program's own boxes refill (keeping what
    // was chosen) before the list does.
    void reloading();
    // A search chose the record `id`; the list shows it.
    void searchChose(qint32 id);
    // The side pane's calendar was built.
    void calendarBuilt(QCalendarWidget* calendar);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildActions();
    void buildPanes();
    void fitColumns();
    // A click in a command column waits the double-click time: a double
    // click opens Edit and runs no command.
    void cellClicked(int row, int column);
    void runPendingClick();
    void rowDoubleClicked();
    // The bands go below the toolbar when the window is too narrow to hold
    // them beside it, as a rebar wraps its bands.
    void wrapBands();
    std::function<void()> handler(Command command);
    void runCommand(const std::function<void()>& command);
    void followList();
    void archiveViewChanged(bool archive);
    // A warning box named `id` once the handler has answered; `closed` runs
    // when the user has closed it, while the frame is still there.
    void warnLater(const QString& text, const QString& id, std::function<void()> closed = {});

    RecordDoc& m_doc;
    RecordList m_list;
    PlatformHandshakeBus m_platformBus;
    Handshake m_handshake;
    // Pivane's window: a session it leaves without 2025 ends when it goes.
    platform::bus::TitleWatch m_pivaneWatch;
    // Looks at the session lock of the user's folder now and then.
    QTimer m_sessionLockWatch;
    platform::bus::BusWindow m_busWindow;
    platform::report::QtReportRunner m_runner;
    QTableView* m_view = nullptr;
    QTextEdit* m_preview = nullptr;
    QCalendarWidget* m_calendar = nullptr;
    bool m_calendarDue = false; // the pane shows a calendar not built yet
    QWidget* m_sidePane = nullptr;
    QVBoxLayout* m_sideLayout = nullptr;
    QVBoxLayout* m_previewLayout = nullptr;
    LockIndicators* m_locks = nullptr;
    std::map<Command, QAction*> m_actions;
    std::map<QString, QAction*> m_ownActions;
    std::function<void(bool newRecord)> m_editor;
    QWidget* m_previewPane = nullptr;
    QAction* m_archiveView = nullptr;
    QAction* m_archiveRecord = nullptr;
    QAction* m_sideToggle = nullptr;
    QAction* m_previewToggle = nullptr;
    QAction* m_statusToggle = nullptr;
    QToolBar* m_toolbar = nullptr;
    std::vector<QToolBar*> m_bands;
    QTimer* m_clickTimer = nullptr;
    struct PendingClick {
        int row = -1;
        int column = -1;
        qint32 id = 0;
    } m_pendingClick;
    bool m_following = false;
};

} // namespace viewer
