#pragma once
// The flashing itself, without a window: the confirmation, opening the port,
// the handshake, the loader sent blind, the image in blocks the handheld
// acknowledges, the final phase, and the replies, time-outs and Abort that
// can end it. The user-interface thread runs the replies, the timers and
// Abort; one worker thread writes the handshake and then, once the handheld
// is ready, the payloads.
//
// Bytes from the handheld are read until none are left and every one is
// acted on, in order. The image goes out only after the handshake has.
//
// Every end (a reply that ends the update, a time-out's box, Abort) stops the
// writing at once, also in the middle of a payload, so the program ends with
// its dialog. Waits that hang on the handheld (the pause after the loader,
// each block's time-out, the final phase) begin once the line has carried
// what was written, not when it was queued.

#include "platform/ui/Prompter.h"
#include "tools/firmflash/FlashDeadline.h"
#include "tools/firmflash/FlashPayloads.h"
#include "tools/firmflash/FlashPort.h"

#include <QByteArray>
#include <QObject>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace firmflash {

class FlashWindow;

// How long the handheld gets and how the final phase is paced; tests shorten
// them.
struct FlashTimings {
    std::chrono::milliseconds handshakeReply{5000}; // for the ready reply
    std::chrono::milliseconds blockReply{5000};     // for each block's acknowledgement
    std::chrono::milliseconds finalTick{1000};      // one step of the final phase
    std::chrono::milliseconds loaderPause{2000};    // between the loader and the image
    std::chrono::milliseconds handshakeGap{100};    // after each handshake byte
};

// The handheld's single-byte replies.
enum class Reply : quint8 { Ready = 5, BlockReceived = 1, UpdateDone = 2, BatteryLow = 8 };

class FlashSession : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        Running,
        Completed,  // `Version` written
        Cancelled,  // at the confirmation, nothing touched
        PortFailed, // not even after the port dialog
        PayloadMissing,
        NoHandshakeReply, // timer 3
        NoBlockReply,     // timer 1
        WriteFailed,      // the line took a write short, twice
        BatteryLow,
        Aborted,
        LineLost, // the line hung up while the handheld wrote its system
    };

    static constexpr int kBlockSize = 3072;
    static constexpr int kLoaderProgressStep = 3000;
    static constexpr int kFinalPhaseSpan = 120000;
    static constexpr int kFinalTickSpan = 1000;
    static constexpr int kReadChunk = 100;

    // The time-outs run on `clock`; a test passes one it moves itself.
    FlashSession(FlashWindow& window, platform::ui::Prompter& prompter,
                 const FlashPayloads& payloads, FlashTimings timings = {},
                 FlashClock& clock = steadyFlashClock(), QObject* parent = nullptr);
    ~FlashSession() override;

    // The confirmation, the port, then the handshake. False when the program
    // ended already (cancelled, no port); the window has been told.
    bool Start();

    // 2 when `ComSetting` is missing from the key read, else 0; fills the port
    // number and rate it found.
    int ReadPortSettings();
    // Settings, the port, the port dialog on failure and one more try; false
    // after "ERROR: Fail to open COM port.".
    bool OpenPort();

    // The serial watcher's call: reads what waits, acts on every byte.
    void OnDeviceReply();
    // The Abort button, and Enter and Escape on the main dialog.
    void OnAbort();

    Outcome outcome() const { return m_outcome; }
    // The program's exit status for an outcome, as a script reads it (the
    // same numbers as Pivane's): 0 only for a system written whole, 2 the
    // port did not open, 4 the handheld did not answer or the line was lost,
    // 1 anything else that ended the run early (cancelled, no payload, a
    // short write, a low battery, an abort, still running).
    static int ExitStatus(Outcome outcome);
    CFlashPort& port() { return m_port; }
    bool waitDialogShown() const { return m_waitDialogShown; }
    // Bytes handed to the port so far, the handshake's included.
    qint64 BytesWritten() const { return m_bytesWritten; }
    // The transfer thread has not ended yet.
    bool WorkerRunning() const { return m_workerRunning; }

    // Why the port did not open: "COM<n>: <device>: <reason>".
    QString PortFailure() const;
    // Why the port dialog comes first: no `ComSetting` in the key read.
    static QString MissingRateReason();

    // The progress value for a position, as the bar shows it.
    static int Percent(qint64 position, qint64 total);

    static const QString kConfirmationText;

private:
    // `payloadOut`: a payload byte had gone out before the byte was read.
    void HandleReply(quint8 byte, bool payloadOut);
    void OnHandshakeTimeout();
    void OnBlockTimeout();
    void OnFinalTick();
    // The bar only moves forward: a block's value posted by the worker may
    // arrive after the done reply has shown 100.
    void ShowProgress(int percent);
    // A time-out's box, then the end (or, while the worker runs, its stop).
    void TimedOut(Outcome outcome, const QString& text, platform::ui::Icon icon);
    // The final phase has nothing to write, so only the port tells of a line
    // that hung up; true when that ended the update.
    bool EndIfLineLost();
    void StartFinalPhase();

    // Marks the end once: the worker stops, the timers too; false when the
    // end came already.
    bool Conclude(Outcome outcome);
    // Ends the dialog (and the program) with `outcome`.
    void End(Outcome outcome);
    // A box, then the end; nothing after the first end.
    void Finish(Outcome outcome, const QString& caption, const QString& text,
                platform::ui::Icon icon);
    void Complete(const QString& text);
    // The worker stops writing at once and ends the dialog.
    void RequestAbort(Outcome reason);

    // Worker thread. Each step is false once the transfer is to end.
    void RunWorker();
    bool SendHandshake();
    bool FlashImages();
    bool WriteRun(const char* bytes, int count, bool payload = true);
    bool WaitForBlock(int block, qint64 position);
    // Until the line has carried what was written.
    bool WaitForLine();
    bool SleepUnlessStopped(std::chrono::milliseconds pause);
    bool SleepUntilUnlessStopped(CFlashPort::Clock::time_point until);
    // False once an end or an abort came; an abort then ends the dialog.
    bool KeepGoing();
    bool Stopping() const { return m_stop || m_abortRequested; }
    void Post(std::function<void()> call);

    FlashWindow& m_window;
    platform::ui::Prompter& m_prompter;
    const FlashPayloads& m_payloads;
    const FlashTimings m_timings;

    int m_nPort = 0;
    int m_nBaudRate = 57600;
    CFlashPort m_port;

    QByteArray m_loader;
    QByteArray m_image;
    qint64 m_total = 0;

    // Between the threads.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::atomic<bool> m_blockAcknowledged{false};
    std::atomic<bool> m_streamingStarted{false};
    std::atomic<bool> m_abortRequested{false};
    std::atomic<bool> m_flashRunning{false};
    std::atomic<bool> m_stop{false};
    // The first payload byte went out: a done reply read after that is the
    // end of an update, one read before it an answer to nothing.
    std::atomic<bool> m_payloadStarted{false};
    std::atomic<bool> m_workerRunning{false};
    std::atomic<int> m_waitingBlock{-1};
    std::atomic<qint64> m_bytesWritten{0};
    std::thread m_worker;

    // User-interface thread only.
    FlashDeadline m_handshakeDeadline; // timer 3
    FlashDeadline m_blockDeadline;     // timer 1
    FlashDeadline m_finalTick;         // timer 2
    int m_timedBlock = -1;
    bool m_finishing = false;
    int m_finalTicks = 0;
    int m_shownProgress = -1;
    bool m_ended = false;
    bool m_waitDialogShown = false;
    Outcome m_abortReason = Outcome::Aborted;
    Outcome m_outcome = Outcome::Running;
};

} // namespace firmflash
