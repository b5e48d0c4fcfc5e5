// A docked bar on a real X server with a window manager: the strip it
// reserves is taken off the screen's available area, so another window,
// maximised, leaves it free. Each case starts its own Xvfb (on a display it
// picks) and openbox, so no strip of an earlier case can linger on the
// desktop it reads; the test is skipped when they cannot start.

#include "dock/dockstrip/X11DockShell.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <xcb/xcb.h>

using namespace dockstrip;

namespace {

constexpr int kStartMs = 60000;
constexpr int kProbeMs = 120000;

// One X server with a window manager.
class X11Desktop {
public:
    ~X11Desktop() {
        for (QProcess* p : {&m_wm, &m_server}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(10000))
                    p->kill();
                p->waitForFinished(10000);
            }
        }
    }

    // Empty when the desktop runs; otherwise why it does not.
    QString start() {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            return QStringLiteral("Xvfb is not installed");
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (openbox.isEmpty())
            return QStringLiteral("openbox is not installed");
        // The server picks a free display itself and names it once it
        // accepts connections.
        m_server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"),
                              QStringLiteral("-screen"), QStringLiteral("0"),
                              QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                              QStringLiteral("tcp")});
        QByteArray number;
        while (!number.contains('\n') && m_server.waitForReadyRead(kStartMs))
            number += m_server.readAllStandardOutput();
        if (!number.contains('\n'))
            return QStringLiteral("Xvfb did not start: ") +
                   QString::fromLocal8Bit(m_server.readAllStandardError()).trimmed();
        m_display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        m_wm.setProcessEnvironment(env);
        m_wm.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_wm.start(openbox, {});
        if (!m_wm.waitForStarted(kStartMs))
            return QStringLiteral("openbox did not start: ") + m_wm.errorString();
        for (int waited = 0; waited < kStartMs; waited += 100) {
            if (windowManagerReady())
                return QString();
            if (m_wm.state() == QProcess::NotRunning)
                return QStringLiteral("openbox ended at once");
            QThread::msleep(100);
        }
        return QStringLiteral("openbox did not take the display ") + m_display;
    }

    QString display() const { return m_display; }

private:
    bool windowManagerReady() const {
        int screen = 0;
        xcb_connection_t* c = xcb_connect(m_display.toLatin1().constData(), &screen);
        const bool ready =
            !xcb_connection_has_error(c) && X11DockShell(
                                                c, [] { return xcb_window_t(XCB_NONE); }, screen)
                                                .canDock();
        xcb_disconnect(c);
        return ready;
    }

    QProcess m_server;
    QProcess m_wm;
    QString m_display;
};

class X11DockTest : public ::testing::Test {
protected:
    // Runs the bar on `desktop`; the rectangles it reports by name.
    static std::map<QString, QRect> probe(const X11Desktop& desktop, const QString& edge) {
        QProcess bar;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), desktop.display());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // The X libraries keep allocations to the end of the process; the
        // toolbar's own code is checked for leaks by the other tests.
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        bar.setProcessEnvironment(env);
        bar.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        bar.start(QStringLiteral(KAVRI_BAR_PROBE),
                  {QStringLiteral("--edge"), edge, QStringLiteral("--probe")});
        EXPECT_TRUE(bar.waitForFinished(kProbeMs));
        EXPECT_EQ(bar.exitCode(), 0) << "the desktop never settled";
        std::map<QString, QRect> rects;
        for (const QByteArray& line : bar.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> words = line.split(' ');
            if (words.size() == 5)
                rects[QString::fromLatin1(words[0])] =
                    QRect(words[1].toInt(), words[2].toInt(), words[3].toInt(), words[4].toInt());
        }
        return rects;
    }
};

TEST_F(X11DockTest, ADockedBarReservesItsEdgeAndAFloatingOneNothing) {
    const QRect screen(0, 0, 1024, 768);
    const int thickness = 39;
    const struct {
        const char* edge;
        QRect bar;
        QRect available;
    } cases[] = {
        {"top", {0, 0, 1024, thickness}, {0, thickness, 1024, 768 - thickness}},
        {"bottom", {0, 768 - thickness, 1024, thickness}, {0, 0, 1024, 768 - thickness}},
        {"floating", {}, screen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edge);
        X11Desktop desktop;
        if (const QString problem = desktop.start(); !problem.isEmpty())
            GTEST_SKIP() << "no X server with a window manager could start ("
                         << problem.toStdString() << ")";
        const std::map<QString, QRect> rects = probe(desktop, QString::fromLatin1(c.edge));
        for (const auto& [name, rect] : rects)
            std::printf("%s: %s %d,%d %dx%d\n", c.edge, qPrintable(name), rect.x(), rect.y(),
                        rect.width(), rect.height());
        ASSERT_EQ(rects.count("SCREEN"), 1u);
        EXPECT_EQ(rects.at("SCREEN"), screen);
        if (!c.bar.isNull()) {
            EXPECT_EQ(rects.at("BAR"), c.bar);
        }
        EXPECT_EQ(rects.at("AVAILABLE"), c.available);
        // The maximised window keeps clear of the strip.
        EXPECT_TRUE(c.available.contains(rects.at("OTHER")));
        if (!c.bar.isNull()) {
            EXPECT_FALSE(rects.at("OTHER").intersects(c.bar));
        }
    }
}

} // namespace
