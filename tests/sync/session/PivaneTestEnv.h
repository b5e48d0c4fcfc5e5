#pragma once
// What a test that runs Pivane needs to itself: its own settings store, its
// own runtime folder (where the single-instance lock lives) and its own
// session bus (where the title "Pivane" lives), so that test programs running
// side by side never see each other's Pivane. Set up in main(), before the
// application object, since Qt reads the bus address once.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pivane_test {

class IsolatedEnvironment {
public:
    IsolatedEnvironment() {
        m_ok = m_root.isValid();
        if (!m_ok)
            return;
        for (const char* sub : {"config", "data", "run"})
            QDir(m_root.path()).mkpath(QString::fromLatin1(sub));
        QFile::setPermissions(path("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_CONFIG_HOME", path("config").toLocal8Bit());
        qputenv("XDG_DATA_HOME", path("data").toLocal8Bit());
        qputenv("XDG_RUNTIME_DIR", path("run").toLocal8Bit());
        m_ok = startBus();
    }
    ~IsolatedEnvironment() {
        if (m_busPid > 0) {
            ::kill(m_busPid, SIGTERM);
            ::waitpid(m_busPid, nullptr, 0);
        }
    }
    IsolatedEnvironment(const IsolatedEnvironment&) = delete;
    IsolatedEnvironment& operator=(const IsolatedEnvironment&) = delete;

    bool ok() const { return m_ok; }
    QString path(const char* sub) const {
        return QDir(m_root.path()).filePath(QString::fromLatin1(sub));
    }
    QString root() const { return m_root.path(); }

private:
    // A bus daemon of the test's own. It ends with the test, also when the
    // test crashes (the kernel signals it when its parent goes).
    bool startBus() {
        int fds[2];
        if (::pipe(fds) != 0)
            return false;
        const pid_t child = ::fork();
        if (child < 0)
            return false;
        if (child == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::dup2(fds[1], STDOUT_FILENO);
            // It complains about limits it may not raise; not the test's business.
            const int quiet = ::open("/dev/null", O_WRONLY);
            if (quiet >= 0)
                ::dup2(quiet, STDERR_FILENO);
            ::close(fds[0]);
            ::close(fds[1]);
            ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        m_busPid = child;
        QByteArray address;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            address += c;
        ::close(fds[0]);
        address = address.trimmed();
        if (address.isEmpty())
            return false;
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        return true;
    }

    QTemporaryDir m_root;
    pid_t m_busPid = 0;
    bool m_ok = false;
};

} // namespace pivane_test
