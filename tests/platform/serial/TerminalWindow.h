#pragma once
// A terminal window as the tests need one: a new pseudo-terminal whose "shell"
// (a child process) made a session of its own, took the terminal as its
// controlling terminal and waits in its foreground group, reading nothing.
// What the window's user typed stays in the line's input until somebody reads
// it. Plain POSIX calls only, nothing of the code under test.

#include <QByteArray>
#include <QString>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

class TerminalWindow {
public:
    // The kernel gives the new terminal the lowest free number.
    TerminalWindow() {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128] = {};
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0 ||
            ::ptsname_r(m_master, name, sizeof name) != 0) {
            return;
        }
        int ready[2];
        int hold[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) {
            return;
        }
        if (::pipe2(hold, O_CLOEXEC) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            // Only system calls from here on: the test may run threads.
            ::close(ready[0]);
            ::close(hold[1]);
            const int line = ::setsid() < 0 ? -1 : ::open(name, O_RDWR);
            if (line < 0 || ::ioctl(line, TIOCSCTTY, 0) != 0 || ::tcsetpgrp(line, ::getpid()) != 0)
                ::_exit(1);
            const char up = 1;
            if (::write(ready[1], &up, 1) != 1)
                ::_exit(1);
            // Until the window closes (or the test ends).
            char nothing;
            while (::read(hold[0], &nothing, 1) < 0 && errno == EINTR) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(hold[0]);
        m_hold = hold[1];
        char up = 0;
        ssize_t got;
        do {
            got = ::read(ready[0], &up, 1);
        } while (got < 0 && errno == EINTR);
        ::close(ready[0]);
        if (child < 0) {
            return;
        }
        m_shell = child;
        if (got != 1 || up != 1) {
            return;
        }
        m_path = QString::fromLocal8Bit(name);
        // The test's own look at the line, changing nothing on it.
        m_view = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }
    ~TerminalWindow() {
        if (m_hold >= 0) {
            ::close(m_hold);
        }
        if (m_shell > 0) {
            ::waitpid(m_shell, nullptr, 0);
        }
        if (m_view >= 0) {
            ::close(m_view);
        }
        if (m_master >= 0) {
            ::close(m_master);
        }
    }
    TerminalWindow(const TerminalWindow&) = delete;
    TerminalWindow& operator=(const TerminalWindow&) = delete;

    bool ok() const { return m_view >= 0; }
    const QString& path() const { return m_path; }
    // The session (and foreground group) whose terminal it is.
    pid_t shell() const { return m_shell; }

    termios mode() const {
        termios tio{};
        ::tcgetattr(m_view, &tio);
        return tio;
    }
    // As the window's user types it, Enter included; true once the line
    // waits to be read (the kernel hands typed bytes on a moment later).
    bool typeLine(const QByteArray& text) {
        const QByteArray keys = text + '\n';
        const int before = waitingInput();
        if (::write(m_master, keys.constData(), static_cast<size_t>(keys.size())) != keys.size())
            return false;
        for (int tries = 0; tries < 500; ++tries) {
            if (waitingInput() >= before + keys.size())
                return true;
            ::usleep(10000);
        }
        return false;
    }
    // Bytes typed and not read yet (whole lines, in the terminal's line mode).
    int waitingInput() const {
        int count = -1;
        ::ioctl(m_view, FIONREAD, &count);
        return count;
    }
    bool exclusive() const {
        int on = 0;
        ::ioctl(m_view, TIOCGEXCL, &on);
        return on != 0;
    }

private:
    int m_master = -1;
    int m_view = -1;
    int m_hold = -1;
    pid_t m_shell = -1;
    QString m_path;
};

// Whether two terminal modes are the same in everything a user would notice.
inline bool sameMode(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && ::cfgetispeed(&a) == ::cfgetispeed(&b) &&
           ::cfgetospeed(&a) == ::cfgetospeed(&b);
}
