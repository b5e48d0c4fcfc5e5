#pragma once
// Keeps Pivane on its handheld's port while the device behind it goes away
// and comes back: a USB adapter unplugged and plugged in again, a
// pseudo-terminal closed and another one mapped to the same COM number, the
// port pointed at another device while Pivane runs.
//
// It notices the line hanging up (the port's reads find it), the device node
// gone or replaced and the port's mapping changed (a check once a second
// between sessions), lets go of the dead device, says so, and from then on
// tries, once a second, to open the port again where the settings now point.
// A running session is left alone: its waits end it on the lost line, and the
// port is opened again once it is over.
//
// Where the port points is opened again whatever device number it names
// now: the kernel gives a pseudo-terminal's number to the next one opened at
// once (a new simulated handheld), and an adapter plugged in again may come
// back under another. The line is taken back once it opens and does not hang
// up at once.

#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>

class CComPort;

class PortFollower {
public:
    static constexpr std::chrono::milliseconds kCheckInterval{1000};

    // `gone` and `back` are told each change with a line for the user.
    PortFollower(CComPort& port, std::function<void(const QString& line)> gone,
                 std::function<void(const QString& line)> back);
    ~PortFollower();
    PortFollower(const PortFollower&) = delete;
    PortFollower& operator=(const PortFollower&) = delete;

    // The checks begin; the port is open (or was meant to be).
    void Start();
    // One check now, as the timer makes it.
    void Check();

    // How many checks have run (a test of what does not happen waits for
    // some to pass).
    int ChecksMade() const { return m_checks; }
    bool IsGone() const { return m_gone; }
    // The port that went ("COM5") and the device it was on.
    QString FollowedPort() const;
    const QString& GoneDevice() const { return m_device; }
    // "COM5 (/dev/ttyUSB0) is gone: the line hung up"; empty while it is not.
    QString GoneLine() const;

private:
    void Lost(const QString& reason);
    // Opens the port where the settings now point; true when the line there
    // is taken.
    bool Reopen();

    CComPort& m_port;
    std::function<void(const QString&)> m_goneHandler;
    std::function<void(const QString&)> m_backHandler;
    QTimer m_timer;
    int m_checks = 0;
    bool m_gone = false;
    int m_portNumber = 0;
    QString m_device;
    QString m_reason;
};
