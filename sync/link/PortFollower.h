#pragma once
// Keeps Pivane on its handheld's port while the device behind it goes away
// and comes back: a USB adapter unplugged and plugged in again, the simulated
// handheld started anew behind its link, the port pointed at another device
// while Pivane runs.
//
// It notices the line hanging up (the port's reads find it), the device node
// gone or replaced and the port's mapping changed (a check once a second
// between sessions), lets go of the dead device, says so, and from then on
// tries, once a second, to open the port again where the settings now point.
// A running session is left alone: its waits end it on the lost line, and the
// port is opened again once it is over.
//
// A device is followed by its path, never by its number. A pseudo-terminal
// that hung up is gone for good, and the kernel gives its number to the next
// one opened, whoever opens it (a terminal window, another Pivane's simulated
// handheld): the same path is taken again only once it is a link made or
// pointed anew since the port was opened (as the simulator's link, or a udev
// /dev/serial/by-id/ name), or once the port is mapped elsewhere. What is
// there is opened without changing anything first, and a line that is
// somebody's terminal is not taken (SerialDevice::open); why the port is not
// taken is said, once for each reason, and the waiting goes on.
//
// A terminal refused is not opened (nor the processes looked through) again
// until the path, or the node it leads to, changes: a link pointed anew, the
// port mapped anew, the terminal closed and its number given to a new one. A
// terminal left open after its session ended is noticed only so.

#include "platform/serial/SerialDevice.h"

#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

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
    // Why what the port names now is not taken ("a terminal in use, not
    // taken: ..."); empty while nothing is there.
    const QString& NotTakenReason() const { return m_notTaken; }

private:
    void Lost(const QString& reason);
    // Opens the port where the settings now point; true when the line there
    // is taken.
    bool Reopen();
    // Whether `path` is a link made or pointed anew since the lost line was
    // opened by it.
    bool RePointed(const QString& path) const;
    // Says why the port is not taken, unless that was said last.
    void NotTaken(const QString& reason);

    // What a path is and leads to, as cheap to look at as a path can be.
    struct Look {
        QString path;
        std::optional<platform::serial::PathMark> itself;
        std::optional<platform::serial::PathMark> leadsTo;
        bool operator==(const Look&) const = default;
    };
    static Look LookAt(const QString& path);

    CComPort& m_port;
    std::function<void(const QString&)> m_goneHandler;
    std::function<void(const QString&)> m_backHandler;
    QTimer m_timer;
    int m_checks = 0;
    bool m_gone = false;
    int m_portNumber = 0;
    QString m_device;
    QString m_reason;
    // The lost line was a pseudo-terminal, opened through this.
    bool m_lostTerminal = false;
    std::optional<platform::serial::PathMark> m_lostThrough;
    QString m_notTaken;
    // Where the port was when its line was refused as somebody's terminal.
    std::optional<Look> m_refusedAt;
};
