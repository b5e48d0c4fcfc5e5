#pragma once
// The handheld's serial port: opened with fixed line settings, written in
// whole requests, read for whatever is waiting, and watched so that its owner
// hears when bytes arrive.

#include "platform/serial/SerialDevice.h"
#include "platform/serial/SerialWatcher.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class CComPort {
public:
    CComPort();
    virtual ~CComPort();
    CComPort(const CComPort&) = delete;
    CComPort& operator=(const CComPort&) = delete;

    // Settings for the next Open. The indices select from {7, 8} data bits,
    // {none, odd, even} parity and {one, one and a half, two} stop bits.
    int m_nPort = 0; // 1 = "COM1"; 0 means no port
    int m_nBaudRate = 57600;
    int m_nByteSizeIndex = 1;
    int m_nParityIndex = 0;
    int m_nStopBitsIndex = 0;
    int m_bXonXoff = 0; // kept for the callers; flow control is always off

    // 1 when the port is open (also for port 0, which only closes), 0 when
    // the device is missing, in use or refuses the settings (LastError says
    // which). Whatever was open before is closed first.
    int Open();
    // 1 when an open port was closed, 0 when nothing was open. The watcher is
    // stopped and gone before the device is closed.
    int Close();
    // Writes the settings fields to the open port; nonzero on success.
    int ApplySettings();

    // Bytes written, after whatever was queued; 0 at once when the port is
    // not open.
    int Write(const quint8* bytes, int count);
    int WriteByte(quint8 byte);
    // The command layer composes a request here and the waits send it: bytes
    // queued go out in order with the next Flush (or Write), in as few
    // write() calls as the driver takes. Nothing is queued on a closed port.
    void Queue(const quint8* bytes, int count);
    // Sends what is queued; false when the line refused part of it (the rest
    // is dropped: a request cut short is answered by silence either way).
    bool Flush();
    bool HasQueued() const { return !m_queued.isEmpty(); }
    // write() calls and reads that found bytes since Open, for the tests and
    // benches.
    qint64 WriteCalls() const { return m_nWriteCalls; }
    qint64 ReadCalls() const { return m_nReadCalls; }
    // Blocks until bytes are waiting (or the line hung up), for at most `ms`
    // milliseconds; true when Read has something to say. False at once on a
    // closed port or a lost line.
    bool WaitReadable(int ms);
    // How long one byte takes on the line at the current settings (start
    // bit, data bits, parity and stop bits).
    std::chrono::microseconds ByteTime() const;
    // Up to `max` waiting bytes; 0 when nothing waits or the port is closed.
    int Read(quint8* buffer, int max);

    // Called from the event loop when bytes are waiting; calls the owner.
    virtual void OnRxChar();
    // The owner's handler, which must read what is waiting (the watcher calls it
    // again while more waits or the line hangs up). Without an
    // owner the port is not watched and bytes wait in the driver.
    void SetOwner(std::function<void()> onSerialData);

    int OpenPort() const { return m_nOpenPort; }
    bool IsOpen() const { return m_bRunning != 0; }
    // The line hung up (adapter unplugged, pseudo-terminal closed) since Open;
    // the watcher stopped so that a dead line cannot keep the loop busy.
    bool LineLost() const { return m_bLineLost; }
    bool IsWatching() const { return m_watcher && m_watcher->isEnabled(); }
    // Called once when the line is found hung up (from inside the read that
    // found it: the handler must only take note and act later).
    void SetLineLostHandler(std::function<void()> onLineLost);
    // The device the open port is on (as the settings named it); empty
    // while closed.
    QString DevicePath() const;
    // The line hung up, found without reading (LineLost needs a read).
    bool HungUp() const;
    // Its device number; nullopt while closed.
    std::optional<quint64> DeviceNumber() const;
    // Whether the node the port was opened by is still that device. Why not,
    // in `reason`.
    bool StillOnDevice(QString* reason = nullptr) const;
    const QString& LastError() const { return m_strLastError; }
    // Why the last Open failed, for the user: the device and the reason in
    // plain words ("/dev/ttyS1: no such device").
    const QString& LastReason() const { return m_strLastReason; }
    // The reason alone (platform::serial::kNoSuchDeviceReason ...).
    const QString& LastCause() const { return m_strLastCause; }
    // What the device path was when the open port was opened by it; nullopt
    // while closed.
    std::optional<platform::serial::PathMark> OpenedThrough() const;

private:
    platform::serial::LineSettings CurrentSettings(QString* error) const;
    void UpdateWatcher();

    int m_nOpenPort = 0;
    int m_bRunning = 0;
    bool m_bLineLost = false;
    QString m_strLastError;
    QString m_strLastReason;
    QString m_strLastCause;
    std::unique_ptr<platform::serial::SerialDevice> m_device;
    std::unique_ptr<platform::serial::SerialWatcher> m_watcher;
    std::function<void()> m_owner;
    std::function<void()> m_lineLost;
    QByteArray m_queued;
    qint64 m_nWriteCalls = 0;
    qint64 m_nReadCalls = 0;
};

// The one port, owned by the main window; the command layer sends through it.
extern CComPort* g_pComPort;
