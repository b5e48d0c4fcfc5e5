#pragma once
// The handheld's side of the operating-system update, on a pseudo-terminal of
// its own: it waits for the four handshake bytes 0x03 0x01 0xC0 0xBA and
// answers 5 (ready), takes the loader and then the image, checks both byte by
// byte against what it was given, answers 1 after every image block the PC
// waits on (the first after 3,073 bytes, then every 3,072, none in the last
// 3,072 bytes and a bit), and 2 (done) after the last image byte. Faults
// replace, withhold, split or wrap those replies, or cut the line.
//
// Written from the protocol's description alone; it shares no code with the
// PC's side (tools/firmflash/).

#include "sim/SimCodec.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace sim {

// Where a reply goes: the 5 after the handshake, the 1 after image block k
// (0 = the first), the 2 after the last image byte. During the loader and
// after its last byte the handheld says nothing, but a fault can send
// something or cut the line there: after loader byte n (Loader, n counted
// from 1) or while the PC pauses before the image (LoaderEnd).
enum class FlashPoint { Ready, Loader, LoaderEnd, Block, Done };

struct FlashFault {
    std::optional<Bytes> replacement;   // sent instead of the reply; empty: nothing
    Bytes before;                       // sent ahead of the reply
    Bytes after;                        // sent behind it
    bool apart = false;                 // before, reply and after in writes of their own, apart
    bool cut = false;                   // the line is cut once the reply (if any) is out
    bool held = false;                  // kept back until releaseHeld()
    std::chrono::milliseconds delay{0}; // the handheld takes this long to answer

    static FlashFault silence() { return {Bytes{}, {}, {}, false, false}; }
    // A byte the PC has no meaning for, in place of the reply.
    static FlashFault refuse(std::uint8_t byte = 0x15) {
        return {Bytes{byte}, {}, {}, false, false};
    }
    static FlashFault batteryLow() { return {Bytes{0x08}, {}, {}, false, false}; }
    // The reply with other bytes in the same write.
    static FlashFault merged(Bytes before, Bytes after) {
        return {std::nullopt, std::move(before), std::move(after), false, false};
    }
    // The reply with other bytes in writes of their own just before and after.
    static FlashFault split(Bytes before, Bytes after) {
        return {std::nullopt, std::move(before), std::move(after), true, false};
    }
    // The reply as usual (if there is one), then the line cut.
    static FlashFault cutLink() { return {std::nullopt, {}, {}, false, true}; }
    // The line cut instead of the reply.
    static FlashFault cutSilently() { return {Bytes{}, {}, {}, false, true}; }
    // The reply kept back until the test lets it go.
    static FlashFault heldBack() { return {std::nullopt, {}, {}, false, false, true}; }
    // The reply as usual, after the handheld has worked for `delay`.
    static FlashFault late(std::chrono::milliseconds delay) {
        return {std::nullopt, {}, {}, false, false, false, delay};
    }
};

struct FlashReport {
    bool handshakeComplete = false;
    std::size_t loaderReceived = 0;
    std::size_t imageReceived = 0;
    // The first offset whose byte differs from the expected one.
    std::optional<std::size_t> loaderMismatch;
    std::optional<std::size_t> imageMismatch;
    int blocksAcknowledged = 0;
    bool imageComplete = false;
    // Bytes that belong to nothing: noise before the handshake, anything after the image.
    std::size_t strayBytes = 0;
    std::uint64_t bytesFromPc = 0;
    std::uint64_t bytesToPc = 0;
    bool linkCut = false;
    bool replyHeld = false; // a heldBack() reply waits for releaseHeld()
    // The line fell silent between the loader and the image: the PC paused
    // after the handheld had the whole loader, not while it was still queued.
    bool silentBeforeImage = false;

    // Loader and image whole and exact.
    bool exact(std::size_t loaderSize, std::size_t imageSize) const {
        return loaderReceived == loaderSize && imageReceived == imageSize && !loaderMismatch &&
               !imageMismatch;
    }
};

class FlashHandheld {
public:
    static constexpr int kBlockSize = 3072;
    static constexpr std::uint8_t kReady = 5;
    static constexpr std::uint8_t kBlockReceived = 1;
    static constexpr std::uint8_t kDone = 2;

    FlashHandheld(Bytes loader, Bytes image);
    ~FlashHandheld();
    FlashHandheld(const FlashHandheld&) = delete;
    FlashHandheld& operator=(const FlashHandheld&) = delete;

    bool start(std::string* error);
    void stop();
    const std::string& devicePath() const;

    // How many block acknowledgements the image earns.
    static int blockCount(std::size_t imageSize);

    // Takes the PC's bytes and sends replies no faster than a line of
    // `baudRate` (10 bits a byte) carries them; nullopt (the default): at once.
    void setPacing(std::optional<int> baudRate);
    // The 2 after the last image byte; without it the PC finishes on its own.
    void setDoneReply(bool on);
    // For the reply at `point`: for Block, the block `at` (0 = the first);
    // for Loader, after loader byte `at` (1 = the first).
    void injectFault(FlashPoint point, const FlashFault& fault, int at = 0);
    // Sends the reply a heldBack() fault kept back, now.
    void releaseHeld();

    FlashReport report() const;
    // True once `done` holds for the report, false after `timeout`.
    bool waitFor(const std::function<bool(const FlashReport&)>& done,
                 std::chrono::milliseconds timeout) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace sim
