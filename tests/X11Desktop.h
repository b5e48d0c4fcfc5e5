#pragma once
// A desktop of the test's own, as the README's recipe makes one: an Xvfb on
// a display it picks itself and, now or later, openbox as its window manager.
// Both end with the object. Link xcb.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QStandardPaths>
#include <QStringList>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <xcb/xcb.h>

namespace kavritest {

class X11Desktop {
public:
    static constexpr int kStartMs = 60000;

    ~X11Desktop() { stop(); }

    // Empty when the desktop runs; otherwise why it does not (the caller
    // skips its test then). A loaded machine running many such desktops at
    // once can lose one start; only three lost in a row count.
    QString start(QSize screen = QSize(1024, 768), bool windowManager = true) {
        QStringList problems;
        for (int attempt = 0; attempt < 3; ++attempt) {
            const QString problem = startOnce(screen, windowManager);
            if (problem.isEmpty())
                return problem;
            problems << problem;
            stop();
            if (problem.endsWith(QLatin1String(" is not installed")))
                break;
        }
        return problems.join(QLatin1String("; "));
    }

    // Empty once openbox manages the display.
    QString startWindowManager() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        m_wm.setProcessEnvironment(env);
        m_wm.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_wm.start(QStandardPaths::findExecutable(QStringLiteral("openbox")), {});
        if (!m_wm.waitForStarted(kStartMs))
            return QStringLiteral("openbox did not start: ") + m_wm.errorString();
        // Wall time, not a count of pauses: on a loaded machine each look at
        // the display can take longer than the pause after it.
        const QDeadlineTimer deadline(kStartMs);
        while (!deadline.hasExpired()) {
            if (windowManagerReady())
                return QString();
            // Waiting on the process, not sleeping, lets QProcess see it end.
            if (m_wm.state() == QProcess::NotRunning || m_wm.waitForFinished(100))
                return QStringLiteral("openbox ended at once");
        }
        return QStringLiteral("openbox did not take the display ") + m_display;
    }

    QString display() const { return m_display; }

    // Holds the window manager still, as a loaded machine can, until it is
    // let go: what happens meanwhile reaches it all at once afterwards.
    void pauseWindowManager(bool paused) {
        if (m_wm.state() == QProcess::Running)
            ::kill(static_cast<pid_t>(m_wm.processId()), paused ? SIGSTOP : SIGCONT);
    }

    // The environment of a program on this desktop.
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // The X libraries keep allocations to the end of the process; the
        // programs' own code is checked for leaks by the other tests.
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        return env;
    }

private:
    QString startOnce(QSize screen, bool windowManager) {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            return QStringLiteral("Xvfb is not installed");
        if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
            return QStringLiteral("openbox is not installed");
        // The server picks a free display itself and names it once it
        // accepts connections.
        m_server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"),
                              QStringLiteral("-screen"), QStringLiteral("0"),
                              QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()),
                              QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                              // Without it the server resets whenever its last
                              // client leaves: each look at the display below
                              // would close openbox's connection as it comes
                              // up and make the server compile its keymap anew.
                              QStringLiteral("-noreset")});
        QByteArray number;
        while (!number.contains('\n') && m_server.waitForReadyRead(kStartMs))
            number += m_server.readAllStandardOutput();
        if (!number.contains('\n'))
            return QStringLiteral("Xvfb did not start: ") +
                   QString::fromLocal8Bit(m_server.readAllStandardError()).trimmed();
        m_display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
        return windowManager ? startWindowManager() : QString();
    }

    void stop() {
        pauseWindowManager(false);
        for (QProcess* p : {&m_wm, &m_server}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(10000))
                    p->kill();
                p->waitForFinished(10000);
            }
        }
    }

public:
    static xcb_atom_t atom(xcb_connection_t* c, const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return found;
    }
    // The 32-bit items of a property.
    static std::vector<uint32_t> property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name,
                                          xcb_atom_t type) {
        std::vector<uint32_t> items;
        xcb_get_property_reply_t* reply =
            xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 1024), nullptr);
        if (reply && reply->format == 32) {
            const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
            items.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return items;
    }

private:
    // A window manager runs once it names its check window and says it keeps
    // docks' struts, as openbox does when it has taken the display.
    bool windowManagerReady() const {
        int screenNumber = 0;
        xcb_connection_t* c = xcb_connect(m_display.toLatin1().constData(), &screenNumber);
        bool ready = false;
        if (!xcb_connection_has_error(c)) {
            xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
            for (int i = 0; i < screenNumber; ++i)
                xcb_screen_next(&it);
            const xcb_window_t root = it.data->root;
            const std::vector<uint32_t> check =
                property(c, root, atom(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW);
            const std::vector<uint32_t> supported =
                property(c, root, atom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM);
            const xcb_atom_t strut = atom(c, "_NET_WM_STRUT_PARTIAL");
            ready = !check.empty() &&
                    std::find(supported.begin(), supported.end(), strut) != supported.end();
        }
        xcb_disconnect(c);
        return ready;
    }

    QProcess m_server;
    QProcess m_wm;
    QString m_display;
};

} // namespace kavritest
