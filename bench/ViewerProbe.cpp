// Loaded into a viewer program by bench_viewer_list (LD_PRELOAD), so that the
// program that runs is the one a user starts: times its start from the first
// turn of its event loop to its list's first painted rows, what follows until
// the events queued by then are done (the list's length among them), and
// then, when asked, held PageDown on the list, each press from its key to its
// list painted. What it saw goes to the file KAVRI_PROBE_OUT names, one line
// each, and the program then quits. Without KAVRI_PROBE_OUT it does nothing.
//
// Lines (times CLOCK_MONOTONIC and the process's CPU, in nanoseconds):
//   exec <wall> <cpu>            the event loop's first turn
//   rows <wall> <cpu> <rows>     the list's first paint done; its rows then
//   settled <wall> <cpu> <rows>  what was queued until then done
//   press <wall_ns> <cpu_ns>     one PageDown: its key to its paint done
//   unwrapped                    a paint came outside a window's update

#include <QAbstractItemModel>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <ctime>
#include <string>

namespace {

qint64 nanos(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<qint64>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

class Probe : public QObject {
public:
    Probe(QString out, int presses) : m_out(std::move(out)), m_presses(presses) {}

    void start() {
        qApp->installEventFilter(this);
        QMetaObject::invokeMethod(this, &Probe::loopStarted, Qt::QueuedConnection);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event == m_delivering)
            return false;
        if (event->type() == QEvent::Paint && isListViewport(watched)) {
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
        const QEvent::Type type = event->type();
        const bool window = watched->isWindowType() ||
                            (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow());
        if (!window ||
            (type != QEvent::Expose && type != QEvent::UpdateRequest && type != QEvent::Paint))
            return false;
        // The window's update is delivered here, so that its end (the list
        // painted and the window's picture handed on) is seen.
        QEvent* outer = m_delivering;
        m_delivering = event;
        ++m_depth;
        QCoreApplication::sendEvent(watched, event);
        --m_depth;
        m_delivering = outer;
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
        if (m_pressing) {
            m_pressing = false;
            m_fallback.stop();
            m_lines += "press " + std::to_string(nanos(CLOCK_MONOTONIC) - m_pressWall) + ' ' +
                       std::to_string(nanos(CLOCK_THREAD_CPUTIME_ID) - m_pressCpu) + '\n';
            QMetaObject::invokeMethod(this, &Probe::press, Qt::QueuedConnection);
            return;
        }
        if (m_rowsSeen)
            return;
        m_rowsSeen = true;
        m_lines += stamp("rows", true);
        QMetaObject::invokeMethod(this, &Probe::settled, Qt::QueuedConnection);
    }

    void settled() {
        m_lines += stamp("settled", true);
        m_fallback.setSingleShot(true);
        m_fallback.callOnTimeout(this, [this] { finish(); });
        press();
    }

    void press() {
        QTableView* view = m_presses > 0 ? listView() : nullptr;
        if (!view) {
            finish();
            return;
        }
        --m_presses;
        m_pressing = true;
        m_pressWall = nanos(CLOCK_MONOTONIC);
        m_pressCpu = nanos(CLOCK_THREAD_CPUTIME_ID);
        // A held key: each press repeats the last.
        QKeyEvent down(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier, QString(), true);
        QCoreApplication::sendEvent(view, &down);
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_PageDown, Qt::NoModifier, QString(), true);
        QCoreApplication::sendEvent(view, &up);
        // A press that paints nothing (the list's end) ends the run.
        m_fallback.start(5000);
    }

    void finish() {
        if (std::FILE* file = std::fopen(m_out.toLocal8Bit().constData(), "w")) {
            std::fputs(m_lines.c_str(), file);
            std::fclose(file);
        }
        QCoreApplication::exit(0);
    }

    QString m_out;
    int m_presses = 0;
    std::string m_lines;
    QEvent* m_delivering = nullptr;
    int m_depth = 0;
    bool m_listPainted = false;
    bool m_unwrapped = false;
    bool m_rowsSeen = false;
    bool m_pressing = false;
    qint64 m_pressWall = 0;
    qint64 m_pressCpu = 0;
    QTimer m_fallback;
};

void startProbe() {
    const QString out = qEnvironmentVariable("KAVRI_PROBE_OUT");
    if (out.isEmpty() || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    auto* probe = new Probe(out, qEnvironmentVariableIntValue("KAVRI_PROBE_PAGEDOWNS"));
    probe->setParent(qApp);
    probe->start();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startProbe)
