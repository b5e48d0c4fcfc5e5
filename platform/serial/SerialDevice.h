#pragma once
// A serial line opened the way the handheld link needs it: raw (every byte
// value passes unchanged both ways), non-blocking, and held by one program at
// a time. Works on real ports, USB adapters and pseudo-terminals alike.

#include <QString>
#include <QtGlobal>
#include <memory>
#include <optional>

namespace platform::serial {

enum class Parity { None, Odd, Even };
enum class StopBits { One, OneAndHalf, Two };

struct LineSettings {
    int baudRate = 57600;
    int dataBits = 8; // 7 or 8
    Parity parity = Parity::None;
    StopBits stopBits = StopBits::One;
};

struct ReadResult {
    int count = 0;         // bytes placed in the buffer; 0 when nothing is waiting
    bool lineLost = false; // the device is gone or hung up; further reads give nothing
};

// Why a device would not open, in plain words: for errno values of open(2)
// ("no such device", "permission denied: add yourself to the group dialout
// ..."), and the refusals of our own below.
QString plainOpenReason(int errnoValue);
inline const QString kNoSuchDeviceReason = QStringLiteral("no such device");
inline const QString kNotASerialLineReason = QStringLiteral("not a serial line");
inline const QString kInUseReason = QStringLiteral("in use by another program");
// Followed by whose terminal it is (describeTerminalUse).
inline const QString kTerminalInUseReason = QStringLiteral("a terminal in use, not taken");
// Followed by why the processes cannot be seen.
inline const QString kTerminalUnseenReason =
    QStringLiteral("a pseudo-terminal whose user cannot be told, not taken");
// Whether `reason` refused the line for what it is (somebody's terminal, or
// perhaps somebody's): that stands for as long as the same device is there.
bool refusedAsTerminal(const QString& reason);

// The device number (major and minor) of the character device `path` names;
// nullopt when it names none.
std::optional<quint64> deviceNumberOf(const QString& path);
// Whether the number is a pseudo-terminal's. Such a line, once hung up, is
// gone for good, and its number is soon given to an unrelated terminal.
bool isPseudoTerminal(quint64 deviceNumber);

// What a path itself is, not what it leads to: a link (with its target) or
// a node, told apart from the one made in its place later. A link removed and
// made again, or pointed elsewhere, is another mark even where it names the
// same target.
struct PathMark {
    quint64 filesystem = 0;
    quint64 inode = 0;
    qint64 changedNs = 0;
    bool isLink = false;
    QByteArray target;
    quint64 device = 0; // a device node's number
    bool operator==(const PathMark&) const = default;
};
// nullopt when nothing is there.
std::optional<PathMark> pathMarkOf(const QString& path);
// The same of the node at the end of `path`'s links: a device node made anew
// (a pseudo-terminal's number given to the next one, an adapter plugged in
// again) is another mark, unless it was made within the same tick of the
// file system's clock. nullopt when the path leads nowhere.
std::optional<PathMark> nodeMarkOf(const QString& path);

class SerialDevice {
public:
    // Opens `path` exclusively and puts it in raw mode with `settings` before
    // anything it receives is kept: bytes that came in under the previous
    // settings are thrown away. A line that is somebody's terminal
    // (terminalInUse) is refused before any of that: it is left as it was,
    // with its input unread; so is a pseudo-terminal while the processes that
    // could have it as their terminal cannot be seen. nullptr and a reason in `error` on failure
    // (missing device, in use, a terminal, settings the driver refuses);
    // `reason`, when given, says why in words for the person who has to put
    // it right (plainOpenReason).
    static std::unique_ptr<SerialDevice> open(const QString& path, const LineSettings& settings,
                                              QString* error, QString* reason = nullptr);

    ~SerialDevice();
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;

    // Applies new line settings to the open device; raw mode is kept.
    bool configure(const LineSettings& settings, QString* error);

    // Writes all `count` bytes unless the driver's queue stays full for two
    // seconds or the line fails; returns how many went out.
    int write(const quint8* data, int count);

    // Takes up to `max` waiting bytes without blocking.
    ReadResult read(quint8* buffer, int max);

    // Raises or drops DTR. Lines without modem control (pseudo-terminals)
    // refuse the request; that counts as done, since they have no DTR to set.
    bool setDtr(bool on);

    // Throws away what is queued in both directions.
    void purge();

    // The rate the driver holds for output, in bits per second.
    std::optional<int> currentBaudRate() const;

    // Whether `path` still names the device this line was opened on: false
    // once the node is gone or is another device (an adapter plugged in
    // again under the old name while this one still holds the old device).
    // Why not, in plain words, in `reason`.
    bool isAt(const QString& path, QString* reason = nullptr) const;
    // The other end hung up (an adapter unplugged, a pseudo-terminal's
    // master closed), seen without reading what is waiting.
    bool hungUp() const;
    // The device's number (major and minor), as deviceNumberOf gives it.
    std::optional<quint64> deviceNumber() const;

    int fd() const { return m_fd; }
    const QString& path() const { return m_path; }
    // What `path` was just before the line was opened by it.
    const std::optional<PathMark>& openedThrough() const { return m_openedThrough; }

private:
    SerialDevice(int fd, QString path);

    int m_fd = -1;
    QString m_path;
    std::optional<PathMark> m_openedThrough;
    // Set only once the line is ours: a refused line keeps its own mode.
    bool m_exclusive = false;
};

} // namespace platform::serial
