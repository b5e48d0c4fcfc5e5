#include "tools/firmflash/FlashSession.h"

#include "platform/settings/Settings.h"
#include "tools/firmflash/FlashPortSettings.h"
#include "tools/firmflash/FlashWindow.h"

#include <QDir>
#include <algorithm>

namespace settings = platform::settings;
namespace ui = platform::ui;

namespace firmflash {

namespace {

const QString kErrorCaption = QStringLiteral("Error");
const QString kConnectionText =
    QStringLiteral("ERROR: Cannot get response from Kavri. Please check the connection.");
constexpr quint8 kHandshake[] = {0x03, 0x01, 0xC0, 0xBA};
// A run the line took short gets one more try after this pause.
constexpr std::chrono::milliseconds kRetryPause{100};

} // namespace

const QString FlashSession::kConfirmationText =
    QStringList{
        QStringLiteral("This program will upgrade your Kavri's operating system to RUVO 1.3.02."),
        QStringLiteral("Please note that RUVO 1.3.02 requires Kavri Desktop software version 2.0."),
        QStringLiteral(
            "You can obtain these files from https://www.qentu.example/kavri/downloads."),
        QString(),
        QStringLiteral("Please perform the following tasks before continuing:"),
        QString(),
        QStringLiteral("1. Be sure you have the Kavri Desktop 2.0 install files on your PC."),
        QStringLiteral(
            "2. Use the Kavri's System Information tool to verify the Kavri's batteries"),
        QStringLiteral("are fully charged."),
        QStringLiteral("3. To protect your data, back it up to your current Kavri Desktop."),
        QStringLiteral("4. On the Kavri, tap the Pi-Vane Application."),
        QStringLiteral("5. On your PC, close the Pi-Vane Manager program."),
        QStringLiteral("6. Do not close Windows or disconnect the Kavri while the upgrade is in"),
        QStringLiteral("progress."),
        QString(),
        QStringLiteral("Click OK to continue or Cancel to exit."),
    }
        .join(QLatin1Char('\n'));

FlashSession::FlashSession(FlashWindow& window, ui::Prompter& prompter,
                           const FlashPayloads& payloads, FlashTimings timings, FlashClock& clock,
                           QObject* parent)
    : QObject(parent), m_window(window), m_prompter(prompter), m_payloads(payloads),
      m_timings(timings), m_handshakeDeadline(clock, [this] { OnHandshakeTimeout(); }),
      m_blockDeadline(clock, [this] { OnBlockTimeout(); }),
      m_finalTick(clock, [this] { OnFinalTick(); }) {
}

FlashSession::~FlashSession() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_worker.joinable()) {
        m_worker.join();
    }
    m_port.SetOwner({});
    m_port.Close();
}

int FlashSession::Percent(qint64 position, qint64 total) {
    const qint64 value = position * 100 / (total + kFinalPhaseSpan);
    return static_cast<int>(std::clamp<qint64>(value, 0, 100));
}

int FlashSession::ExitStatus(Outcome outcome) {
    switch (outcome) {
    case Outcome::Completed:
        return 0;
    case Outcome::PortFailed:
        return 2;
    case Outcome::NoHandshakeReply:
    case Outcome::NoBlockReply:
    case Outcome::LineLost:
        return 4;
    case Outcome::Running:
    case Outcome::Cancelled:
    case Outcome::PayloadMissing:
    case Outcome::WriteFailed:
    case Outcome::BatteryLow:
    case Outcome::Aborted:
        break;
    }
    return 1;
}

bool FlashSession::Start() {
    if (ui::messageBox(m_prompter, QStringLiteral("Kavri OS Update"), kConfirmationText,
                       ui::ButtonSet::OkCancel, ui::Icon::Information) != ui::Button::Ok) {
        End(Outcome::Cancelled);
        return false;
    }
    m_abortRequested = false;
    m_flashRunning = false;
    m_streamingStarted = false;
    if (!OpenPort()) {
        return false;
    }
    m_port.SetOwner([this] { OnDeviceReply(); });
    m_workerRunning = true;
    m_worker = std::thread(&FlashSession::RunWorker, this);
    return true;
}

int FlashSession::ReadPortSettings() {
    const FlashPortSettings found = readFlashPortSettings();
    if (!found.baudRate) {
        return 2;
    }
    m_nBaudRate = *found.baudRate;
    m_nPort = found.port;
    return 0;
}

bool FlashSession::OpenPort() {
    // Without a `ComSetting` the port number is unknown: the port dialog
    // comes at once instead of a guess.
    const bool known = ReadPortSettings() != 2;
    if (known) {
        m_nBaudRate = usableBaudRate(m_nBaudRate);
    }
    m_port.m_nPort = m_nPort;
    m_port.m_nBaudRate = m_nBaudRate;
    m_port.m_nByteSizeIndex = 1;
    m_port.m_nParityIndex = 0;
    m_port.m_nStopBitsIndex = 0;
    if (known && m_port.Open()) {
        return true;
    }
    m_window.RunPortDialog(m_port, known ? QStringLiteral("Cannot open ") + PortFailure()
                                         : MissingRateReason());
    if ((known || m_port.m_nPort != 0) && m_port.Open()) {
        return true;
    }
    // Which port, its device and why, as Pivane says it.
    const QString why = m_port.m_nPort == 0 ? QStringLiteral("No port was chosen.") : PortFailure();
    Finish(Outcome::PortFailed, kErrorCaption,
           QStringLiteral("ERROR: Fail to open COM port.\n") + why, ui::Icon::Warning);
    return false;
}

QString FlashSession::PortFailure() const {
    return QStringLiteral("COM%1: %2").arg(m_port.m_nPort).arg(m_port.LastReason());
}

QString FlashSession::MissingRateReason() {
    return QStringLiteral("%1: no value \"ComSetting\" under %2, so the port is not known.")
        .arg(QDir::toNativeSeparators(settings::hivePath(settings::Hive::CurrentUser)),
             flashSettingsKey());
}

void FlashSession::OnDeviceReply() {
    quint8 buffer[kReadChunk];
    // Everything waiting is read, also after the end, so that the watcher
    // does not keep calling for bytes nobody takes.
    for (;;) {
        // Taken before the read: a done reply that was on its way before the
        // first payload byte went out answers nothing (such as one that
        // follows the ready reply in the same read).
        const bool payloadOut = m_payloadStarted;
        const int count = m_port.Read(buffer, kReadChunk);
        if (count <= 0) {
            break;
        }
        for (int i = 0; i < count && !m_ended; ++i) {
            HandleReply(buffer[i], payloadOut);
        }
    }
    EndIfLineLost();
}

void FlashSession::HandleReply(quint8 byte, bool payloadOut) {
    switch (static_cast<Reply>(byte)) {
    case Reply::Ready: {
        if (m_streamingStarted) {
            return;
        }
        m_window.SetStatus(QStringLiteral("Update OS in progress..."));
        m_handshakeDeadline.Stop();
        for (const PayloadId id : {PayloadId::Loader, PayloadId::Image}) {
            auto bytes = m_payloads.Load(id);
            if (!bytes) {
                m_streamingStarted = true;
                Finish(Outcome::PayloadMissing, kErrorCaption,
                       QStringLiteral("ERROR: Cannot open %1 resource data!").arg(payloadWord(id)),
                       ui::Icon::Warning);
                return;
            }
            (id == PayloadId::Loader ? m_loader : m_image) = std::move(*bytes);
        }
        m_total = m_loader.size() + m_image.size();
        {
            std::lock_guard lock(m_mutex);
            m_streamingStarted = true;
        }
        m_wake.notify_all();
        return;
    }
    case Reply::BlockReceived: {
        std::lock_guard lock(m_mutex);
        m_blockAcknowledged = true;
    }
        m_wake.notify_all();
        return;
    case Reply::UpdateDone:
        // Before the first payload byte nothing can have been updated: an
        // answer to the handshake, or noise, not the end of an update.
        if (!payloadOut) {
            return;
        }
        ShowProgress(100);
        Complete(QStringLiteral("Update completed.\nPlease hard reset the Kavri"));
        return;
    case Reply::BatteryLow:
        Finish(Outcome::BatteryLow, kErrorCaption,
               QStringLiteral("ERROR: Battery low.\nPlease replace the battery"),
               ui::Icon::Warning);
        return;
    }
}

void FlashSession::OnAbort() {
    if (m_ended) {
        return;
    }
    const ui::Button answer =
        ui::messageBox(m_prompter, QStringLiteral("Abort"), QStringLiteral("Abort the update?"),
                       ui::ButtonSet::YesNo, ui::Icon::Question);
    if (answer != ui::Button::Yes || m_ended) {
        return;
    }
    if (m_flashRunning) {
        RequestAbort(Outcome::Aborted);
    } else {
        End(Outcome::Aborted);
    }
}

void FlashSession::OnHandshakeTimeout() {
    // A reply that came in time but was not read yet is in time.
    OnDeviceReply();
    if (m_ended || m_streamingStarted) {
        return;
    }
    TimedOut(Outcome::NoHandshakeReply,
             QStringLiteral("ERROR: Cannot get response from Kavri, please check the COM port "
                            "configuration."),
             ui::Icon::Information);
}

void FlashSession::OnBlockTimeout() {
    OnDeviceReply();
    // An acknowledgement that came in time (read just now or before), or the
    // deadline of a wait that is over, is no time-out.
    if (m_ended || m_waitingBlock != m_timedBlock || m_blockAcknowledged) {
        return;
    }
    TimedOut(Outcome::NoBlockReply, kConnectionText, ui::Icon::Warning);
}

void FlashSession::TimedOut(Outcome outcome, const QString& text, ui::Icon icon) {
    // The box first; the transfer goes on while it is up (an acknowledgement
    // still ends a block wait) and stops as soon as it is closed.
    ui::messageBox(m_prompter, kErrorCaption, text, ui::ButtonSet::Ok, icon);
    if (m_ended) {
        return;
    }
    if (!m_flashRunning) {
        End(outcome);
        return;
    }
    RequestAbort(outcome);
}

void FlashSession::ShowProgress(int percent) {
    if (percent < m_shownProgress) {
        return;
    }
    m_shownProgress = percent;
    m_window.SetProgress(percent);
}

bool FlashSession::EndIfLineLost() {
    if (!m_finishing || m_ended || !m_port.LineLost()) {
        return false;
    }
    Finish(Outcome::LineLost, kErrorCaption, kConnectionText, ui::Icon::Warning);
    return true;
}

void FlashSession::StartFinalPhase() {
    if (m_ended) {
        return;
    }
    m_finishing = true;
    // A line that hung up while the last bytes went out is read here first.
    OnDeviceReply();
    if (m_ended) {
        return;
    }
    m_finalTicks = 0;
    m_finalTick.Start(m_timings.finalTick);
    m_waitDialogShown = true;
    m_window.ShowWaitDialog();
}

void FlashSession::OnFinalTick() {
    // The completion by the ticks promises a system written on a live line.
    OnDeviceReply();
    if (m_ended) {
        return;
    }
    if (m_abortRequested) {
        End(m_abortReason);
        return;
    }
    ++m_finalTicks;
    const int percent = Percent(m_total + qint64(kFinalTickSpan) * m_finalTicks, m_total);
    ShowProgress(percent);
    if (percent >= 100) {
        Complete(QStringLiteral("Update completed.\nPlease hard reset the Kavri."));
        return;
    }
    m_finalTick.Continue(m_timings.finalTick);
}

bool FlashSession::Conclude(Outcome outcome) {
    if (m_ended) {
        return false;
    }
    m_ended = true;
    m_outcome = outcome;
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_handshakeDeadline.Stop();
    m_blockDeadline.Stop();
    m_finalTick.Stop();
    return true;
}

void FlashSession::End(Outcome outcome) {
    if (!Conclude(outcome)) {
        return;
    }
    if (m_waitDialogShown) {
        m_window.CloseWaitDialog();
    }
    m_window.EndDialog();
}

void FlashSession::Finish(Outcome outcome, const QString& caption, const QString& text,
                          ui::Icon icon) {
    if (!Conclude(outcome)) {
        return;
    }
    if (m_waitDialogShown) {
        m_window.CloseWaitDialog();
    }
    ui::messageBox(m_prompter, caption, text, ui::ButtonSet::Ok, icon);
    m_window.EndDialog();
}

void FlashSession::Complete(const QString& text) {
    if (m_ended) {
        return;
    }
    // Recorded before the box: the handheld has its new system whether or
    // not the box is ever closed.
    settings::writeValue(settings::Hive::CurrentUser, settings::kSharedKey,
                         QStringLiteral("Version"), QStringLiteral("2.0"));
    Finish(Outcome::Completed, QStringLiteral("Completed"), text, ui::Icon::Information);
}

void FlashSession::RequestAbort(Outcome reason) {
    m_abortReason = reason;
    {
        std::lock_guard lock(m_mutex);
        m_abortRequested = true;
    }
    m_wake.notify_all();
}

void FlashSession::Post(std::function<void()> call) {
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

// ---- worker thread ----

void FlashSession::RunWorker() {
    if (SendHandshake()) {
        bool go;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_streamingStarted || m_stop; });
            go = !m_stop;
        }
        if (go) {
            FlashImages();
        }
    }
    m_workerRunning = false;
}

bool FlashSession::SendHandshake() {
    Post([this] {
        if (!m_ended) {
            m_handshakeDeadline.Start(m_timings.handshakeReply);
        }
    });
    for (const quint8 byte : kHandshake) {
        // Port number 0 opens nothing: the bytes go nowhere and the
        // handshake's time-out tells the user.
        if (m_port.IsOpen() && !WriteRun(reinterpret_cast<const char*>(&byte), 1, false)) {
            return false;
        }
        if (!SleepUnlessStopped(m_timings.handshakeGap)) {
            return false;
        }
    }
    return true;
}

bool FlashSession::FlashImages() {
    m_flashRunning = true;

    const qint64 loaderSize = m_loader.size();
    for (qint64 i = 0; i < loaderSize; i += kLoaderProgressStep) {
        const int run = static_cast<int>(std::min<qint64>(kLoaderProgressStep, loaderSize - i));
        if (!WriteRun(m_loader.constData() + i, run)) {
            return false;
        }
        const int percent = Percent(i, m_total);
        Post([this, percent] { ShowProgress(percent); });
    }
    // The pause is the handheld's, after the whole loader has reached it.
    if (!WaitForLine() || !SleepUnlessStopped(m_timings.loaderPause)) {
        KeepGoing();
        return false;
    }
    m_blockAcknowledged = false;

    // A wait follows byte i for every nonzero multiple i of the block size
    // below size - block size: the first after 3,073 bytes, then every
    // 3,072; what follows the last wait goes without one.
    const qint64 imageSize = m_image.size();
    qint64 next = 0;
    for (int block = 0;; ++block) {
        const qint64 i = qint64(kBlockSize) * (block + 1);
        if (i >= imageSize - kBlockSize) {
            break;
        }
        if (!WriteRun(m_image.constData() + next, static_cast<int>(i + 1 - next))) {
            return false;
        }
        next = i + 1;
        if (!WaitForBlock(block, loaderSize + i)) {
            return false;
        }
    }
    if (next < imageSize &&
        !WriteRun(m_image.constData() + next, static_cast<int>(imageSize - next))) {
        return false;
    }
    // The handheld's two minutes begin once it has the last byte.
    if (!WaitForLine()) {
        KeepGoing();
        return false;
    }
    Post([this] { StartFinalPhase(); });
    return true;
}

bool FlashSession::WaitForBlock(int block, qint64 position) {
    // The time-out is the handheld's: it starts once the block has reached it.
    if (!WaitForLine()) {
        KeepGoing();
        return false;
    }
    m_waitingBlock = block;
    Post([this, block] {
        if (!m_ended) {
            m_timedBlock = block;
            m_blockDeadline.Start(m_timings.blockReply);
        }
    });
    {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return m_blockAcknowledged || Stopping(); });
    }
    m_waitingBlock = -1;
    if (!KeepGoing()) {
        return false;
    }
    m_blockAcknowledged = false;
    const int percent = Percent(position, m_total);
    Post([this, percent] {
        m_blockDeadline.Stop();
        ShowProgress(percent);
    });
    return true;
}

bool FlashSession::KeepGoing() {
    if (m_stop) {
        return false;
    }
    if (m_abortRequested) {
        Post([this] { End(m_abortReason); });
        return false;
    }
    return true;
}

bool FlashSession::WriteRun(const char* bytes, int count, bool payload) {
    const auto* data = reinterpret_cast<const quint8*>(bytes);
    const auto wait = [this](CFlashPort::Clock::time_point until) {
        return SleepUntilUnlessStopped(until);
    };
    int sent = 0;
    // A run the line took short gets one more try after a pause.
    for (int attempt = 0; attempt < 2 && sent < count; ++attempt) {
        if (attempt > 0 && !SleepUnlessStopped(kRetryPause)) {
            break;
        }
        const int now = m_port.Write(data + sent, count - sent, wait);
        m_bytesWritten += now;
        sent += now;
        if (now > 0 && payload) {
            m_payloadStarted = true;
        }
        if (Stopping()) {
            break;
        }
    }
    if (!KeepGoing()) {
        return false;
    }
    if (sent == count) {
        return true;
    }
    Post([this] {
        Finish(Outcome::WriteFailed, kErrorCaption,
               QStringLiteral("ERROR: Cannot send to Kavri. Please check the connection."),
               ui::Icon::Warning);
    });
    return false;
}

bool FlashSession::WaitForLine() {
    return SleepUntilUnlessStopped(m_port.LineFreeAt());
}

bool FlashSession::SleepUnlessStopped(std::chrono::milliseconds pause) {
    return SleepUntilUnlessStopped(CFlashPort::Clock::now() + pause);
}

bool FlashSession::SleepUntilUnlessStopped(CFlashPort::Clock::time_point until) {
    std::unique_lock lock(m_mutex);
    return !m_wake.wait_until(lock, until, [this] { return Stopping(); });
}

} // namespace firmflash
