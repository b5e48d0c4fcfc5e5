// Loaded into a viewer program by bench_viewer_list (LD_PRELOAD), so that the
// program that runs is the one a user starts: notes when its list is first
// painted and first painted with rows, what follows until the events queued
// by then are done (the list's length among them), and then, as asked
// (KAVRI_PROBE_ACTION):
//   start  nothing more;
//   keys   says "kavri-probe: ready" on its standard output once the window
//          is active with the list focused, then times each press of the key
//          KAVRI_PROBE_KEY ("PageDown", the default, or "Down") that reaches
//          the list (the bench sends a held key's presses through the window
//          system) from its arrival to the end of the paint that follows it,
//          until KAVRI_PROBE_KEYS presses are painted (or none has come for
//          three seconds);
//   new    opens New as the menu does, puts KAVRI_PROBE_NEW_TEXT into the
//          dialog's first text box and KAVRI_PROBE_NEW_DATE (yyyy-MM-dd)
//          into its first date box, presses its OK and times from the press
//          to the end of the list's paint in which the current row shows
//          KAVRI_PROBE_NEW_SHOWS;
//   edit   opens Edit as the menu does on the current record, then presses
//          in turn the buttons KAVRI_PROBE_EDIT_PRESSES names (their texts
//          without "&" and end blanks, separated by "|"), each in the modal
//          dialog on show then, a moment after it shows; before the last,
//          the OK, puts KAVRI_PROBE_NEW_TEXT into that dialog's text box,
//          and times from that press to the end of the list's paint in
//          which the current row shows KAVRI_PROBE_NEW_SHOWS;
//   find   opens Search as the menu does, types KAVRI_PROBE_FIND_TEXT into
//          its text box, presses its Search button and times from the press
//          to the end of the dialog's paint that shows the hits; then
//          chooses the first hit, presses OK and times from there to the end
//          of the list's paint in which the current row shows
//          KAVRI_PROBE_FIND_TEXT.
// With KAVRI_PROBE_EMPTY set, the list's first paint counts as its rows
// painted (a table without records paints none). What it saw goes to the
// file KAVRI_PROBE_OUT names, one line each, and the program then quits.
// Without KAVRI_PROBE_OUT it does nothing.
//
// Lines (times CLOCK_MONOTONIC; CPU the process's since it began, in
// nanoseconds):
//   exec <wall> <cpu>              the event loop's first turn
//   list <wall> <cpu> <rows>       the list's first paint done; its rows then
//   rows <wall> <cpu> <rows>       the first paint of the list with rows done
//   settled <wall> <cpu> <rows>    what was queued until then done
//   press <arrival> <painted> <cpu_ns>
//                                  one PageDown: its arrival in the program
//                                  and the end of the paint after it; the
//                                  user-interface thread's CPU between them
//   newok <wall_ns> <cpu_ns>       OK to the new record painted (the
//                                  user-interface thread's CPU)
//   editok <wall_ns> <cpu_ns>      OK to the edited record painted
//   find <wall_ns> <cpu_ns> <hits> Search to its hits painted
//   findok <wall_ns> <cpu_ns>      OK to the hit painted current in the list
//   unwrapped                      a paint came outside a window's update
//   timeout                        what was asked did not end in time
//                                  (KAVRI_PROBE_DEADLINE_S, else 60 s)

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

qint64 nanos(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<qint64>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

class Probe : public QObject {
public:
    Probe(QString out, QString action)
        : m_out(std::move(out)), m_action(std::move(action)),
          m_keys(qEnvironmentVariableIntValue("KAVRI_PROBE_KEYS")),
          m_key(qEnvironmentVariable("KAVRI_PROBE_KEY") == QLatin1String("Down")
                    ? Qt::Key_Down
                    : Qt::Key_PageDown),
          m_empty(qEnvironmentVariableIsSet("KAVRI_PROBE_EMPTY")) {}

    void start() {
        qApp->installEventFilter(this);
        QMetaObject::invokeMethod(this, &Probe::loopStarted, Qt::QueuedConnection);
        // Whatever happens, the program ends and says what it saw.
        m_deadline.setSingleShot(true);
        m_deadline.callOnTimeout(this, [this] {
            m_lines += "timeout\n";
            // What was on show then, for whoever looks into it.
            if (QWidget* modal = QApplication::activeModalWidget())
                m_lines += "modal " + modal->windowTitle().toStdString() + '\n';
            if (const QTableView* view = listView(); view && view->currentIndex().isValid()) {
                const QAbstractItemModel* model = view->model();
                std::string texts;
                for (int column = 0; column < model->columnCount(); ++column)
                    texts += ' ' + model->data(model->index(view->currentIndex().row(), column))
                                       .toString()
                                       .toStdString();
                m_lines += "current" + texts + '\n';
            }
            finish();
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event == m_delivering)
            return false;
        const QEvent::Type type = event->type();
        if (type == QEvent::Paint && isListViewport(watched)) {
            m_listPainted = true;
            if (m_depth == 0 && !m_unwrapped) {
                // Not inside an update this probe delivers: noted, and timed
                // once the paint's turn of the loop is over.
                m_unwrapped = true;
                m_lines += "unwrapped\n";
                QMetaObject::invokeMethod(this, &Probe::paintDone, Qt::QueuedConnection);
            }
            return false;
        }
        if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && m_ready &&
            isList(qobject_cast<QTableView*>(watched))) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() != m_key)
                return false;
            // Presses lost end the run once none has come for a while; a
            // release says little, as a held key's repeats come as releases
            // and presses.
            m_quiet.start(3000);
            if (type == QEvent::KeyPress)
                m_pending.push_back({nanos(CLOCK_MONOTONIC), nanos(CLOCK_THREAD_CPUTIME_ID)});
            return false;
        }
        if (type == QEvent::Show &&
            (m_action == QLatin1String("new") || m_action == QLatin1String("find")) && !m_dialog) {
            if (auto* dialog = qobject_cast<QDialog*>(watched); dialog && dialog->isModal())
                m_dialog = dialog;
            return false;
        }
        const bool window = watched->isWindowType() ||
                            (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow());
        if (!window ||
            (type != QEvent::Expose && type != QEvent::UpdateRequest && type != QEvent::Paint))
            return false;
        const bool dialogWindow =
            m_dialog && (watched == m_dialog || watched == m_dialog->windowHandle());
        if (dialogWindow && !m_dialogPainted)
            m_dialogPainted = true;
        // The window's update is delivered here, so that its end (the list
        // painted and the window's picture handed on) is seen.
        QEvent* outer = m_delivering;
        m_delivering = event;
        ++m_depth;
        QCoreApplication::sendEvent(watched, event);
        --m_depth;
        m_delivering = outer;
        if (m_depth == 0 && m_dialogPainted && !m_okPressed && !m_okDue) {
            // A person reads the dialog and types before pressing OK.
            m_okDue = true;
            QTimer::singleShot(
                300, this, m_action == QLatin1String("find") ? &Probe::search : &Probe::pressOk);
        }
        if (m_depth == 0 && dialogWindow && m_searchPressed && !m_hitsShown) {
            m_hitsShown = true;
            m_lines += "find " + std::to_string(nanos(CLOCK_MONOTONIC) - m_searchWall) + ' ' +
                       std::to_string(nanos(CLOCK_THREAD_CPUTIME_ID) - m_searchCpu) + ' ' +
                       std::to_string(m_hits) + '\n';
            // A person looks at the hit before choosing it.
            QTimer::singleShot(300, this, &Probe::chooseHit);
        }
        if (m_depth == 0 && m_listPainted)
            paintDone();
        return true;
    }

private:
    // The record list: a table over the viewers' list model (a calendar's
    // month is a table too).
    static bool isList(const QTableView* view) {
        return view && view->model() &&
               qstrcmp(view->model()->metaObject()->className(), "viewer::RecordListModel") == 0;
    }

    static bool isListViewport(QObject* watched) {
        const auto* view = qobject_cast<QTableView*>(watched->parent());
        return isList(view) && view->viewport() == watched;
    }

    QTableView* listView() const {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible())
                continue;
            for (QTableView* view : top->findChildren<QTableView*>()) {
                if (isList(view))
                    return view;
            }
        }
        return nullptr;
    }

    int rows() const {
        const QTableView* view = listView();
        return view && view->model() ? view->model()->rowCount() : -1;
    }

    std::string stamp(const char* what, bool withRows) const {
        std::string line = std::string(what) + ' ' + std::to_string(nanos(CLOCK_MONOTONIC)) + ' ' +
                           std::to_string(nanos(CLOCK_PROCESS_CPUTIME_ID));
        if (withRows)
            line += ' ' + std::to_string(rows());
        return line + '\n';
    }

    void loopStarted() {
        // Something turned the loop before the program's exec: wait for it.
        if (QThread::currentThread()->loopLevel() == 0) {
            QMetaObject::invokeMethod(this, &Probe::loopStarted, Qt::QueuedConnection);
            return;
        }
        m_lines += stamp("exec", false);
    }

    void paintDone() {
        m_listPainted = false;
        if (!m_listSeen) {
            m_listSeen = true;
            m_lines += stamp("list", true);
        }
        if (!m_rowsSeen) {
            if (rows() <= 0 && !m_empty)
                return;
            m_rowsSeen = true;
            m_lines += stamp("rows", true);
            QMetaObject::invokeMethod(this, &Probe::settled, Qt::QueuedConnection);
            return;
        }
        if (!m_pending.empty()) {
            const qint64 painted = nanos(CLOCK_MONOTONIC);
            const qint64 cpu = nanos(CLOCK_THREAD_CPUTIME_ID);
            for (const Pending& press : m_pending) {
                if (m_pressesPainted++ < m_keys)
                    m_lines += "press " + std::to_string(press.arrival) + ' ' +
                               std::to_string(painted) + ' ' + std::to_string(cpu - press.cpu) +
                               '\n';
            }
            m_pending.clear();
            if (m_pressesPainted >= m_keys)
                QMetaObject::invokeMethod(this, &Probe::finish, Qt::QueuedConnection);
            return;
        }
        if (m_okPressed && !m_newShown && currentRowShows(m_newShows)) {
            m_newShown = true;
            m_lines += (m_action == QLatin1String("find")   ? "findok "
                        : m_action == QLatin1String("edit") ? "editok "
                                                            : "newok ") +
                       std::to_string(nanos(CLOCK_MONOTONIC) - m_okWall) + ' ' +
                       std::to_string(nanos(CLOCK_THREAD_CPUTIME_ID) - m_okCpu) + '\n';
            QMetaObject::invokeMethod(this, &Probe::finish, Qt::QueuedConnection);
        }
    }

    bool currentRowShows(const QString& text) const {
        const QTableView* view = listView();
        if (!view || text.isEmpty() || !view->currentIndex().isValid())
            return false;
        const QAbstractItemModel* model = view->model();
        const int row = view->currentIndex().row();
        for (int column = 0; column < model->columnCount(); ++column) {
            if (model->data(model->index(row, column)).toString().contains(text))
                return true;
        }
        return false;
    }

    void settled() {
        m_lines += stamp("settled", true);
        if (m_action == QLatin1String("keys")) {
            m_deadline.start(deadlineMs());
            makeReady();
        } else if (m_action == QLatin1String("new")) {
            m_deadline.start(deadlineMs());
            m_newShows = qEnvironmentVariable("KAVRI_PROBE_NEW_SHOWS");
            // A person finds the menu after the window is up.
            QTimer::singleShot(300, this, [this] { openCommand(QStringLiteral("&New")); });
        } else if (m_action == QLatin1String("edit")) {
            m_deadline.start(deadlineMs());
            m_newShows = qEnvironmentVariable("KAVRI_PROBE_NEW_SHOWS");
            m_presses = qEnvironmentVariable("KAVRI_PROBE_EDIT_PRESSES")
                            .split(QLatin1Char('|'), Qt::SkipEmptyParts);
            QTimer::singleShot(300, this, [this] {
                openCommand(QStringLiteral("&Edit"));
                editStep();
            });
        } else if (m_action == QLatin1String("find")) {
            m_deadline.start(deadlineMs());
            m_newShows = qEnvironmentVariable("KAVRI_PROBE_FIND_TEXT");
            QTimer::singleShot(300, this, [this] { openCommand(QStringLiteral("&Search")); });
        } else {
            finish();
        }
    }

    static int deadlineMs() {
        const int seconds = qEnvironmentVariableIntValue("KAVRI_PROBE_DEADLINE_S");
        return (seconds > 0 ? seconds : 60) * 1000;
    }

    // Keys go where the window system's focus is: the list's window active,
    // the list its focus.
    void makeReady() {
        QTableView* view = listView();
        if (!view) {
            finish();
            return;
        }
        if (!view->window()->isActiveWindow())
            view->window()->activateWindow();
        if (QApplication::focusWidget() != view)
            view->setFocus(Qt::OtherFocusReason);
        if (!view->window()->isActiveWindow() || QApplication::focusWidget() != view) {
            QTimer::singleShot(20, this, &Probe::makeReady);
            return;
        }
        m_ready = true;
        m_quiet.setSingleShot(true);
        m_quiet.callOnTimeout(this, [this] {
            if (m_pending.empty())
                finish();
        });
        std::fputs("kavri-probe: ready\n", stdout);
        std::fflush(stdout);
    }

    // The menu's command of that text.
    void openCommand(const QString& text) {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* frame = qobject_cast<QMainWindow*>(top);
            if (!frame || !frame->isVisible())
                continue;
            for (QAction* action : frame->findChildren<QAction*>()) {
                // The command, not the menu of the same text.
                if (action->text() == text && action->isEnabled() && !action->menu()) {
                    // As the menu does: from the event loop, whose turn the
                    // dialog's own loop then takes.
                    QMetaObject::invokeMethod(action, &QAction::trigger, Qt::QueuedConnection);
                    return;
                }
            }
        }
        m_lines += text == QLatin1String("&New") ? "no-new\n" : "no-command\n";
        finish();
    }

    // The search dialog's text typed, its Search button pressed.
    void search() {
        QDialog* dialog = m_dialog;
        auto* text = dialog ? dialog->findChild<QLineEdit*>() : nullptr;
        QPushButton* button = nullptr;
        if (dialog) {
            for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
                if (b->text() == QLatin1String("Search"))
                    button = b;
            }
        }
        if (!text || !button) {
            m_lines += "no-search\n";
            finish();
            return;
        }
        text->setText(m_newShows);
        m_searchPressed = true;
        m_searchWall = nanos(CLOCK_MONOTONIC);
        m_searchCpu = nanos(CLOCK_THREAD_CPUTIME_ID);
        button->click();
        if (auto* hits = dialog->findChild<QListWidget*>())
            m_hits = hits->count();
        dialog->update();
    }

    // The first hit chosen, OK pressed: the list shows it.
    void chooseHit() {
        QDialog* dialog = m_dialog;
        auto* hits = dialog ? dialog->findChild<QListWidget*>() : nullptr;
        auto* buttons = dialog ? dialog->findChild<QDialogButtonBox*>() : nullptr;
        if (!hits || hits->count() == 0 || !buttons || !buttons->button(QDialogButtonBox::Ok)) {
            m_lines += "no-hit\n";
            finish();
            return;
        }
        hits->setCurrentRow(0);
        m_okPressed = true;
        m_okWall = nanos(CLOCK_MONOTONIC);
        m_okCpu = nanos(CLOCK_THREAD_CPUTIME_ID);
        buttons->button(QDialogButtonBox::Ok)->click();
    }

    // KAVRI_PROBE_NEW_TEXT into the dialog's text box: the first of many
    // lines, else the first line of its own (not the one inside a date or
    // list box).
    static void putText(QWidget* dialog) {
        const QString text = qEnvironmentVariable("KAVRI_PROBE_NEW_TEXT");
        if (text.isEmpty())
            return;
        if (auto* box = dialog->findChild<QPlainTextEdit*>()) {
            box->setPlainText(text);
            return;
        }
        for (QLineEdit* line : dialog->findChildren<QLineEdit*>()) {
            if (!qobject_cast<QAbstractSpinBox*>(line->parent()) &&
                !qobject_cast<QComboBox*>(line->parent())) {
                line->setText(text);
                return;
            }
        }
    }

    // The button of that text (without "&" and blanks at its ends) in
    // `dialog`, shown and enabled.
    static QAbstractButton* buttonIn(QWidget* dialog, const QString& text) {
        for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
            if (button->text().remove(QLatin1Char('&')).trimmed() == text && button->isVisible() &&
                button->isEnabled())
                return button;
        }
        return nullptr;
    }

    // The next of the edit's presses, once its dialog has been on show for a
    // moment: a person reads it first. A press that opens a dialog of its
    // own returns only when that one closes, so the step after it is asked
    // for before it.
    void editStep() {
        if (m_finished || m_pressed >= m_presses.size())
            return;
        QWidget* dialog = QApplication::activeModalWidget();
        QAbstractButton* button = dialog ? buttonIn(dialog, m_presses[m_pressed]) : nullptr;
        if (!button) {
            m_stepSeen = nullptr;
            QTimer::singleShot(20, this, &Probe::editStep);
            return;
        }
        if (m_stepSeen != button) {
            m_stepSeen = button;
            QTimer::singleShot(300, this, &Probe::editStep);
            return;
        }
        m_stepSeen = nullptr;
        if (++m_pressed == m_presses.size()) {
            putText(dialog);
            m_okPressed = true;
            m_okWall = nanos(CLOCK_MONOTONIC);
            m_okCpu = nanos(CLOCK_THREAD_CPUTIME_ID);
        } else {
            QTimer::singleShot(20, this, &Probe::editStep);
        }
        button->click();
    }

    void pressOk() {
        QDialog* dialog = m_dialog;
        if (!dialog) {
            finish();
            return;
        }
        putText(dialog);
        const QDate date =
            QDate::fromString(qEnvironmentVariable("KAVRI_PROBE_NEW_DATE"), Qt::ISODate);
        if (date.isValid()) {
            if (auto* box = dialog->findChild<QDateTimeEdit*>())
                box->setDate(date);
        }
        QPushButton* ok = nullptr;
        if (auto* buttons = dialog->findChild<QDialogButtonBox*>()) {
            for (QAbstractButton* button : buttons->buttons()) {
                if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole)
                    ok = qobject_cast<QPushButton*>(button);
            }
        }
        if (!ok) {
            m_lines += "no-ok\n";
            finish();
            return;
        }
        m_okPressed = true;
        m_okWall = nanos(CLOCK_MONOTONIC);
        m_okCpu = nanos(CLOCK_THREAD_CPUTIME_ID);
        ok->click();
    }

    void finish() {
        if (m_finished)
            return;
        m_finished = true;
        if (std::FILE* file = std::fopen(m_out.toLocal8Bit().constData(), "w")) {
            std::fputs(m_lines.c_str(), file);
            std::fclose(file);
        }
        // Every loop of the thread ends, a dialog's included.
        QCoreApplication::exit(0);
    }

    struct Pending {
        qint64 arrival;
        qint64 cpu;
    };

    QString m_out;
    QString m_action;
    int m_keys = 0;
    int m_key = Qt::Key_PageDown;
    bool m_empty = false;
    std::string m_lines;
    QEvent* m_delivering = nullptr;
    int m_depth = 0;
    bool m_listPainted = false;
    bool m_unwrapped = false;
    bool m_listSeen = false;
    bool m_rowsSeen = false;
    bool m_ready = false;
    bool m_finished = false;
    std::vector<Pending> m_pending;
    int m_pressesPainted = 0;
    QTimer m_quiet;
    QPointer<QDialog> m_dialog;
    bool m_dialogPainted = false;
    bool m_okDue = false;
    bool m_okPressed = false;
    bool m_newShown = false;
    bool m_searchPressed = false;
    bool m_hitsShown = false;
    int m_hits = 0;
    qint64 m_searchWall = 0;
    qint64 m_searchCpu = 0;
    QString m_newShows;
    QStringList m_presses;
    qsizetype m_pressed = 0;
    QPointer<QAbstractButton> m_stepSeen;
    qint64 m_okWall = 0;
    qint64 m_okCpu = 0;
    QTimer m_deadline;
};

void startProbe() {
    const QString out = qEnvironmentVariable("KAVRI_PROBE_OUT");
    if (out.isEmpty() || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    const QString action = qEnvironmentVariable("KAVRI_PROBE_ACTION", QStringLiteral("start"));
    auto* probe = new Probe(out, action);
    probe->setParent(qApp);
    probe->start();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startProbe)
