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

#include "platform/ui/Prompter.h"
#include "tools/firmflash/FlashPayloads.h"
#include "tools/firmflash/FlashPort.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>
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
    };

    static constexpr int kBlockSize = 3072;
    static constexpr int kLoaderProgressStep = 3000;
    static constexpr int kFinalPhaseSpan = 120000;
    static constexpr int kFinalTickSpan = 1000;
    static constexpr int kReadChunk = 100;

    FlashSession(FlashWindow& window, platform::ui::Prompter& prompter,
                 const FlashPayloads& payloads, FlashTimings timings = {},
                 QObject* parent = nullptr);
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
    // port did not open, 4 the handheld did not answer, 1 anything else
    // that ended the run early (cancelled, no payload, a short write, a low
    // battery, an abort, still running).
    static int ExitStatus(Outcome outcome);
    CFlashPort& port() { return m_port; }
    bool waitDialogShown() const { return m_waitDialogShown; }

    // The progress value for a position, as the bar shows it.
    static int Percent(qint64 position, qint64 total);

    static const QString kConfirmationText;

private:
    void HandleReply(quint8 byte);
    void OnHandshakeTimeout();
    void OnBlockTimeout();
    void OnFinalTick();
    // The bar only moves forward: a block's value posted by the worker may
    // arrive after the done reply has shown 100.
    void ShowProgress(int percent);
    // A time-out's box, then the end (or, while the worker runs, its stop).
    void TimedOut(Outcome outcome, const QString& text, platform::ui::Icon icon);

    // Marks the end once: the worker stops, the timers too; false when the
    // end came already.
    bool Conclude(Outcome outcome);
    // Ends the dialog (and the program) with `outcome`.
    void End(Outcome outcome);
    // A box, then the end; nothing after the first end.
    void Finish(Outcome outcome, const QString& caption, const QString& text,
                platform::ui::Icon icon);
    void Complete(const QString& text);
    // The worker ends the dialog at its next look at the flag.
    void RequestAbort(Outcome reason);

    // Worker thread.
    void RunWorker();
    bool SendHandshake();
    bool FlashImages();
    bool WriteRun(const char* bytes, int count);
    bool WaitForBlock(int block, qint64 position);
    bool SleepUnlessStopped(std::chrono::milliseconds pause);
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
    std::atomic<int> m_waitingBlock{-1};
    std::thread m_worker;

    // User-interface thread only.
    QTimer m_handshakeTimer; // 3
    QTimer m_blockTimer;     // 1
    QTimer m_finalTimer;     // 2
    int m_timedBlock = -1;
    int m_finalTicks = 0;
    int m_shownProgress = -1;
    bool m_ended = false;
    bool m_waitDialogShown = false;
    Outcome m_abortReason = Outcome::Aborted;
    Outcome m_outcome = Outcome::Running;
};

} // namespace firmflash
