#pragma once
// The launch bar's tests: a program folder with stand-in programs (scripts
// that start dockstrip_stub in a role), titles of their own on the shared
// test bus, and waits on the event loop with generous bounds.

#include "platform/bus/Bus.h"
#include "platform/bus/Messages.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>

namespace bartest {

inline const QString kStub = QStringLiteral(KAVRI_BAR_STUB);

// Timers and the bus need an application object; the tests with windows
// make a QApplication in their own main().
inline void ensureApp() {
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "dockstrip-test";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
}

// Serves the event loop until `done` holds; false after `bound` ms.
inline bool waitFor(const std::function<bool()>& done, int bound = 60000) {
    QDeadlineTimer deadline(bound);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// Titles no other test of the shared bus uses.
inline QString unique(const char* word) {
    return QStringLiteral("%1 %2")
        .arg(QString::fromLatin1(word))
        .arg(QCoreApplication::applicationPid());
}

// An executable script `name` in `folder` that runs the stub with `arguments`.
inline void writeScript(const QString& folder, const QString& name, const QStringList& arguments,
                        const QString& interpreter = QStringLiteral("/bin/sh")) {
    QFile file(folder + QLatin1Char('/') + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QString line = QStringLiteral("exec '") + kStub + QLatin1Char('\'');
    for (const QString& argument : arguments)
        line += QStringLiteral(" '") + argument + QLatin1Char('\'');
    file.write(("#!" + interpreter + "\n" + line + "\n").toUtf8());
    file.close();
    file.setPermissions(file.permissions() | QFile::ExeOwner);
}

// Lines of a stub's log file.
inline QStringList logLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Closes a stand-in viewer or Pivane still running at the end of a test.
inline void closeWindow(const QString& title, quint32 message = platform::bus::WM_CLOSE) {
    if (platform::bus::exists(title))
        platform::bus::post(title, message);
    waitFor([&] { return !platform::bus::exists(title); }, 30000);
}

} // namespace bartest
