#include "platform/serial/SerialDevice.h"

#include "platform/serial/ArbitraryRate.h"
#include "platform/serial/TerminalUse.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace platform::serial {
namespace {

constexpr int kWriteStallMs = 2000;

QString errnoText(const QString& what, int err) {
    return QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(err)));
}

// The rates that have a termios constant of their own; the others go through
// the arbitrary-rate interface.
std::optional<speed_t> standardSpeed(int rate) {
    switch (rate) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        return std::nullopt;
    }
}

bool applySettings(int fd, const LineSettings& settings, QString* error) {
    auto fail = [error](const QString& why) {
        if (error) {
            *error = why;
        }
        return false;
    };
    if (settings.baudRate <= 0) {
        return fail(QStringLiteral("invalid baud rate %1").arg(settings.baudRate));
    }
    if (settings.dataBits != 7 && settings.dataBits != 8) {
        return fail(QStringLiteral("unsupported data bits %1").arg(settings.dataBits));
    }
    if (settings.stopBits == StopBits::OneAndHalf) {
        return fail(QStringLiteral("one and a half stop bits are not supported"));
    }

    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        const int err = errno;
        return fail(errnoText(QStringLiteral("cannot read line settings"), err));
    }
    // Raw: no line editing, no signals from 0x03, no CR/LF translation, no
    // XON/XOFF eating 0x11 and 0x13, no echo, no output processing.
    tio.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                     IXANY | IMAXBEL | IUCLC);
    tio.c_oflag &= ~OPOST;
    tio.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    tio.c_cflag |= CREAD | CLOCAL | (settings.dataBits == 8 ? CS8 : CS7);
    if (settings.parity != Parity::None) {
        tio.c_cflag |= PARENB;
        if (settings.parity == Parity::Odd) {
            tio.c_cflag |= PARODD;
        }
        tio.c_iflag |= INPCK;
    } else {
        tio.c_iflag &= ~INPCK;
    }
    if (settings.stopBits == StopBits::Two) {
        tio.c_cflag |= CSTOPB;
    }
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;

    const auto speed = standardSpeed(settings.baudRate);
    // A placeholder for rates without a constant; replaced right after.
    const speed_t requested = speed.value_or(B38400);
    ::cfsetispeed(&tio, requested);
    ::cfsetospeed(&tio, requested);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        const int err = errno;
        return fail(errnoText(QStringLiteral("line settings refused"), err));
    }
    if (!speed && !detail::setArbitraryRate(fd, settings.baudRate)) {
        const int err = errno;
        return fail(errnoText(
            QStringLiteral("baud rate %1 is not supported on this line").arg(settings.baudRate),
            err));
    }
    return true;
}

} // namespace

QString plainOpenReason(int err) {
    switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return kNoSuchDeviceReason;
    case EACCES:
    case EPERM:
        return QStringLiteral("permission denied: add yourself to the group dialout "
                              "(sudo usermod -aG dialout $USER) and log in again");
    case EBUSY:
        return kInUseReason;
    default:
        return QString::fromLocal8Bit(std::strerror(err));
    }
}

std::unique_ptr<SerialDevice> SerialDevice::open(const QString& path, const LineSettings& settings,
                                                 QString* error, QString* reason) {
    const auto because = [reason](const QString& why) {
        if (reason) {
            *reason = why;
        }
    };
    const QByteArray native = path.toLocal8Bit();
    // Before the open: a link pointed elsewhere after it has another mark.
    std::optional<PathMark> mark = pathMarkOf(path);
    // Opening changes nothing on the line: no controlling terminal is taken,
    // and no wait for a carrier.
    const int fd = ::open(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (error) {
            *error = errnoText(QStringLiteral("cannot open %1").arg(path), err);
        }
        because(plainOpenReason(err));
        return nullptr;
    }
    // From here on the destructor closes the descriptor on every failure path.
    std::unique_ptr<SerialDevice> device(new SerialDevice(fd, path));
    device->m_openedThrough = std::move(mark);

    if (!::isatty(fd)) {
        if (error) {
            *error = QStringLiteral("%1 is not a serial line").arg(path);
        }
        because(kNotASerialLineReason);
        return nullptr;
    }
    // Looked at on the descriptor just opened, before anything is changed
    // or read: a terminal window or a login that got this name is left as it
    // was.
    QString unseen;
    if (const std::optional<TerminalUse> use = terminalInUse(fd, &unseen)) {
        const QString whose = describeTerminalUse(*use);
        if (error) {
            *error = QStringLiteral("%1 is %2: not taken").arg(path, whose);
        }
        because(kTerminalInUseReason + QStringLiteral(": ") + whose);
        return nullptr;
    }
    // Unseen, a pseudo-terminal may be anybody's terminal window. A serial
    // port's own device stays usable: a console on it is set up on purpose,
    // and the handheld is on such a port far more often than not.
    if (!unseen.isEmpty() && isPseudoTerminal(device->deviceNumber().value_or(0))) {
        if (error) {
            *error = QStringLiteral("%1 is a pseudo-terminal whose user cannot be told (%2): not "
                                    "taken")
                         .arg(path, unseen);
        }
        because(kTerminalUnseenReason + QStringLiteral(": ") + unseen);
        return nullptr;
    }
    // The lock keeps out programs that would share the line even where
    // TIOCEXCL does not (a privileged process ignores it).
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (error) {
            *error = QStringLiteral("%1 is in use by another program").arg(path);
        }
        because(kInUseReason);
        return nullptr;
    }
    ::ioctl(fd, TIOCEXCL);
    device->m_exclusive = true;
    QString refused;
    if (!applySettings(fd, settings, &refused)) {
        if (error) {
            *error = refused;
        }
        because(refused);
        return nullptr;
    }
    // Whatever arrived before raw mode was taken in cooked mode and may have
    // been changed or swallowed; none of it is worth keeping.
    device->purge();
    return device;
}

SerialDevice::SerialDevice(int fd, QString path) : m_fd(fd), m_path(std::move(path)) {
}

SerialDevice::~SerialDevice() {
    // Exclusive mode stays on the line after our close while any other
    // descriptor (a pseudo-terminal's owner) keeps it open, and would lock us
    // out of our own next open.
    if (m_exclusive) {
        ::ioctl(m_fd, TIOCNXCL);
    }
    ::close(m_fd);
}

bool SerialDevice::configure(const LineSettings& settings, QString* error) {
    return applySettings(m_fd, settings, error);
}

int SerialDevice::write(const quint8* data, int count) {
    int written = 0;
    while (written < count) {
        const ssize_t n = ::write(m_fd, data + written, static_cast<size_t>(count - written));
        if (n > 0) {
            written += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd pfd{m_fd, POLLOUT, 0};
            const int ready = ::poll(&pfd, 1, kWriteStallMs);
            if (ready > 0 && (pfd.revents & POLLOUT)) {
                continue;
            }
            if (ready < 0 && errno == EINTR) {
                continue;
            }
        }
        break;
    }
    return written;
}

ReadResult SerialDevice::read(quint8* buffer, int max) {
    if (max <= 0) {
        return {};
    }
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, static_cast<size_t>(max));
        if (n > 0) {
            return {static_cast<int>(n), false};
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return {};
        }
        // 0 (hung up) or a hard error such as EIO once the other end of a
        // pseudo-terminal or a USB adapter has gone.
        return {0, true};
    }
}

std::optional<quint64> deviceNumberOf(const QString& path) {
    struct stat named {};
    if (::stat(path.toLocal8Bit().constData(), &named) != 0 || !S_ISCHR(named.st_mode)) {
        return std::nullopt;
    }
    return static_cast<quint64>(named.st_rdev);
}

bool isPseudoTerminal(quint64 deviceNumber) {
    // The majors of the Unix98 pseudo-terminals' slave sides.
    const unsigned int major = ::major(static_cast<dev_t>(deviceNumber));
    return major >= 136 && major <= 143;
}

namespace {

PathMark markOf(const struct stat& itself) {
    PathMark mark;
    mark.filesystem = static_cast<quint64>(itself.st_dev);
    mark.inode = static_cast<quint64>(itself.st_ino);
    mark.changedNs = static_cast<qint64>(itself.st_ctim.tv_sec) * 1000000000 +
                     static_cast<qint64>(itself.st_ctim.tv_nsec);
    mark.isLink = S_ISLNK(itself.st_mode);
    if (S_ISCHR(itself.st_mode)) {
        mark.device = static_cast<quint64>(itself.st_rdev);
    }
    return mark;
}

} // namespace

bool refusedAsTerminal(const QString& reason) {
    return reason.startsWith(kTerminalInUseReason) || reason.startsWith(kTerminalUnseenReason);
}

std::optional<PathMark> nodeMarkOf(const QString& path) {
    struct stat node {};
    if (::stat(path.toLocal8Bit().constData(), &node) != 0) {
        return std::nullopt;
    }
    return markOf(node);
}

std::optional<PathMark> pathMarkOf(const QString& path) {
    const QByteArray native = path.toLocal8Bit();
    struct stat itself {};
    if (::lstat(native.constData(), &itself) != 0) {
        return std::nullopt;
    }
    PathMark mark = markOf(itself);
    if (mark.isLink) {
        char target[4096];
        const ssize_t length = ::readlink(native.constData(), target, sizeof target);
        if (length > 0) {
            mark.target = QByteArray(target, static_cast<int>(length));
        }
    }
    return mark;
}

bool SerialDevice::hungUp() const {
    // Asking for no event still reports a hang-up or an error.
    pollfd pfd{m_fd, 0, 0};
    return ::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

std::optional<quint64> SerialDevice::deviceNumber() const {
    struct stat opened {};
    if (::fstat(m_fd, &opened) != 0) {
        return std::nullopt;
    }
    return static_cast<quint64>(opened.st_rdev);
}

bool SerialDevice::isAt(const QString& path, QString* reason) const {
    const auto because = [reason](const QString& why) {
        if (reason) {
            *reason = why;
        }
        return false;
    };
    const std::optional<quint64> opened = deviceNumber();
    if (!opened) {
        const int err = errno;
        return because(QString::fromLocal8Bit(std::strerror(err)));
    }
    struct stat named {};
    if (::stat(path.toLocal8Bit().constData(), &named) != 0) {
        const int err = errno;
        return because(err == ENOENT ? QStringLiteral("the device is gone")
                                     : QString::fromLocal8Bit(std::strerror(err)));
    }
    // A character device is the driver's number, whatever node names it.
    if (deviceNumberOf(path) != opened) {
        return because(QStringLiteral("the device was replaced"));
    }
    return true;
}

bool SerialDevice::setDtr(bool on) {
    int bits = TIOCM_DTR;
    if (::ioctl(m_fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0) {
        return true;
    }
    return errno == ENOTTY || errno == EINVAL || errno == ENOTSUP;
}

void SerialDevice::purge() {
    ::tcflush(m_fd, TCIOFLUSH);
}

std::optional<int> SerialDevice::currentBaudRate() const {
    return detail::readArbitraryRate(m_fd);
}

} // namespace platform::serial
