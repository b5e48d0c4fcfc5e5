/*
 * Drives one serial device through open, queued writes, waiting, reads and close. Open builds the
 * line settings, takes the device and puts a watcher on its descriptor; the watcher calls
 * OnRxChar, which passes on to the owner. Requests gather in m_queued until Flush, Write or Close
 * sends them; WaitReadable sends nothing itself, so a request must be flushed before its answer is
 * awaited. A read that finds the line hung up sets m_bLineLost, which stops the watcher and the
 * waits until the next Open.
 */
#include "sync/link/ComPort.h"

#include "platform/serial/PortNames.h"

#include <algorithm>
#include <chrono>
#include <poll.h>
#include <thread>

namespace serial = platform::serial;

CComPort* g_pComPort = nullptr;

namespace {

// Lets the line and the handheld settle after DTR changes, before the next
// open or the first command.
constexpr std::chrono::milliseconds kSettlePause{50};

} // namespace

CComPort::CComPort() = default;

CComPort::~CComPort() {
    Close();
    // The global may name another port by now; only a pointer to this object would be left
    // dangling.
    if (g_pComPort == this) {
        g_pComPort = nullptr;
    }
}

// Turns the index fields into line settings. An index outside its table leaves the settings partly
// filled and puts a message in `error`, which is how the callers tell failure.
serial::LineSettings CComPort::CurrentSettings(QString* error) const {
    serial::LineSettings settings;
    settings.baudRate = m_nBaudRate;
    static constexpr int kDataBits[] = {7, 8};
    static constexpr serial::Parity kParities[] = {serial::Parity::None, serial::Parity::Odd,
                                                   serial::Parity::Even};
    static constexpr serial::StopBits kStopBits[] = {
        serial::StopBits::One, serial::StopBits::OneAndHalf, serial::StopBits::Two};
    if (m_nByteSizeIndex < 0 || m_nByteSizeIndex > 1 || m_nParityIndex < 0 || m_nParityIndex > 2 ||
        m_nStopBitsIndex < 0 || m_nStopBitsIndex > 2) {
        *error = QStringLiteral("invalid line settings");
        return settings;
    }
    settings.dataBits = kDataBits[m_nByteSizeIndex];
    settings.parity = kParities[m_nParityIndex];
    settings.stopBits = kStopBits[m_nStopBitsIndex];
    return settings;
}

int CComPort::Open() {
    m_strLastError.clear();
    m_strLastReason.clear();
    m_strLastCause.clear();
    // Port 0 counts as success although nothing is open afterwards.
    if (m_nPort == 0) {
        Close();
        return 1;
    }
    Close();

    QString error;
    const serial::LineSettings settings = CurrentSettings(&error);
    if (!error.isEmpty()) {
        m_strLastError = error;
        m_strLastReason = error;
        m_strLastCause = error;
        return 0;
    }
    const QString path = serial::devicePathForPort(m_nPort);
    QString reason;
    auto device = serial::SerialDevice::open(path, settings, &error, &reason);
    if (!device) {
        // One failure in three forms: by COM name, by device path, and the bare reason.
        m_strLastError = QStringLiteral("COM%1: %2").arg(m_nPort).arg(error);
        m_strLastReason = path + QStringLiteral(": ") + reason;
        m_strLastCause = reason;
        return 0;
    }
    m_device = std::move(device);
    m_queued.clear();
    m_nWriteCalls = 0;
    m_nReadCalls = 0;
    // Must be clear before UpdateWatcher below, which keeps the watcher off while it is set.
    m_bLineLost = false;
    m_bRunning = 1;
    m_watcher = std::make_unique<serial::SerialWatcher>(m_device->fd(), [this] { OnRxChar(); });
    UpdateWatcher();

    m_device->setDtr(true);
    m_nOpenPort = m_nPort;
    std::this_thread::sleep_for(kSettlePause);
    return 1;
}

int CComPort::Close() {
    if (!m_bRunning) {
        return 0;
    }
    // A request still queued goes out before the line drops.
    Flush();
    m_bRunning = 0;
    // The watcher goes first: once the descriptor is closed its number can be
    // reused, and a watcher still registered on it would report someone
    // else's file.
    m_watcher.reset();
    m_device->setDtr(false);
    m_device->purge();
    m_device.reset();
    m_nOpenPort = 0;
    std::this_thread::sleep_for(kSettlePause);
    return 1;
}

// Changes an open port without closing it. Bad index fields are refused before the device is
// touched.
int CComPort::ApplySettings() {
    if (!m_device) {
        return 0;
    }
    QString error;
    const serial::LineSettings settings = CurrentSettings(&error);
    if (!error.isEmpty() || !m_device->configure(settings, &error)) {
        m_strLastError = error;
        return 0;
    }
    return 1;
}

int CComPort::Write(const quint8* bytes, int count) {
    if (!m_device || count <= 0) {
        return 0;
    }
    // Queued bytes were composed earlier and must reach the line first. The count returned covers
    // `bytes` alone, not what this flush sent.
    Flush();
    ++m_nWriteCalls;
    return m_device->write(bytes, count);
}

int CComPort::WriteByte(quint8 byte) {
    return Write(&byte, 1);
}

void CComPort::Queue(const quint8* bytes, int count) {
    if (m_device && count > 0) {
        m_queued.append(reinterpret_cast<const char*>(bytes), count);
    }
}

// An empty queue is a success without a write call. In the other cases the queue ends up empty,
// whether or not the device took the bytes.
bool CComPort::Flush() {
    if (m_queued.isEmpty()) {
        return true;
    }
    const int count = static_cast<int>(m_queued.size());
    bool whole = false;
    if (m_device) {
        ++m_nWriteCalls;
        whole =
            m_device->write(reinterpret_cast<const quint8*>(m_queued.constData()), count) == count;
    }
    // Kept allocated: the next request is about as long as this one.
    m_queued.resize(0);
    return whole;
}

std::chrono::microseconds CComPort::ByteTime() const {
    // In half bits, for the one and a half stop bits.
    const int dataBits = m_nByteSizeIndex == 0 ? 7 : 8;
    const int parityBits = m_nParityIndex == 0 ? 0 : 1;
    const int stopHalfBits = m_nStopBitsIndex == 0 ? 2 : (m_nStopBitsIndex == 1 ? 3 : 4);
    // One start bit, the data bits and the parity bit, doubled, plus the stop bits: 8 data bits,
    // no parity and one stop bit give 2 * 9 + 2 = 20 half bits. At 57600 baud that is 20 * 500000
    // / 57600 = 173 microseconds.
    const qint64 halfBits = 2 * (1 + dataBits + parityBits) + stopHalfBits;
    // A rate of 0 would divide by zero, so the field's default stands in.
    const qint64 baud = m_nBaudRate > 0 ? m_nBaudRate : 57600;
    return std::chrono::microseconds(std::max<qint64>(1, halfBits * 500000 / baud));
}

bool CComPort::WaitReadable(int ms) {
    if (!m_device || m_bLineLost) {
        return false;
    }
    pollfd pfd{m_device->fd(), POLLIN, 0};
    // A negative timeout would make poll wait without end; as 0 it only checks. A failed poll
    // returns -1 and counts as nothing waiting.
    const int ready = ::poll(&pfd, 1, std::max(ms, 0));
    // A hang-up counts too: the read that follows finds the line lost.
    return ready > 0;
}

int CComPort::Read(quint8* buffer, int max) {
    if (!m_device) {
        return 0;
    }
    const serial::ReadResult result = m_device->read(buffer, max);
    if (result.count > 0) {
        ++m_nReadCalls;
    }
    // Only the first read that finds the loss gets in here, so the handler runs once per Open. The
    // flag is set and the watcher stopped before the handler is called, and bytes that came with
    // the same read are still returned.
    if (result.lineLost && !m_bLineLost) {
        m_bLineLost = true;
        UpdateWatcher();
        if (m_lineLost) {
            m_lineLost();
        }
    }
    return result.count;
}

void CComPort::SetLineLostHandler(std::function<void()> onLineLost) {
    m_lineLost = std::move(onLineLost);
}

QString CComPort::DevicePath() const {
    return m_device ? m_device->path() : QString();
}

// A loss that a read already found is remembered; otherwise the device is asked.
bool CComPort::HungUp() const {
    return m_bLineLost || (m_device && m_device->hungUp());
}

std::optional<serial::PathMark> CComPort::OpenedThrough() const {
    return m_device ? m_device->openedThrough() : std::nullopt;
}

std::optional<quint64> CComPort::DeviceNumber() const {
    return m_device ? m_device->deviceNumber() : std::nullopt;
}

// On a closed port this is false and `reason` is left untouched.
bool CComPort::StillOnDevice(QString* reason) const {
    return m_device && m_device->isAt(m_device->path(), reason);
}

void CComPort::OnRxChar() {
    if (m_owner) {
        m_owner();
    }
}

// An empty function takes the owner away and turns the watcher off at once.
void CComPort::SetOwner(std::function<void()> onSerialData) {
    m_owner = std::move(onSerialData);
    UpdateWatcher();
}

// Has to run whenever the owner or m_bLineLost changes. Without a watcher it does nothing; Open
// calls it for the new one, so an owner set while the port was closed takes effect then.
void CComPort::UpdateWatcher() {
    if (m_watcher) {
        // A readable descriptor that nobody reads, or a dead line that is
        // always readable, would wake the event loop without end.
        m_watcher->setEnabled(m_owner && !m_bLineLost);
    }
}
