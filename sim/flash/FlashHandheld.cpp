/*
 * Plays the device end of a flashing session over a pseudo-terminal, moving through handshake,
 * optional loader, image and finished phases. A serving thread started by start() waits for input,
 * reads it and passes it on byte by byte; each byte may advance the phase and earn a reply, which
 * an injected fault can alter, hold back or follow with a cut link. Callers on other threads
 * configure the session and watch a report, both shared under one mutex, and a pipe wakes the
 * serving thread for a stop or a release.
 */
#include "sim/flash/FlashHandheld.h"

#include "sim/PtyLink.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace sim {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint8_t kHandshake[] = {0x03, 0x01, 0xC0, 0xBA};
// Between the pieces of a split reply: long enough for the PC to read them apart.
constexpr std::chrono::milliseconds kSplitGap{20};
// A paced line that carried nothing for this long starts a new schedule.
constexpr std::chrono::milliseconds kIdleLine{50};

// Phases only move forward. Loader is skipped when the loader is empty, and nothing leads out of
// Finished.
enum class Phase { Handshake, Loader, Image, Finished };

} // namespace

struct FlashHandheld::Impl {
    // Set in the constructor, before the serving thread exists, and only read afterwards, so
    // neither loader nor image needs the mutex.
    Bytes loader;
    Bytes image;
    std::unique_ptr<PtyLink> link;
    UniqueFd wakeRead;
    UniqueFd wakeWrite;
    std::thread thread;
    std::atomic<bool> stopping{false};

    // Guards the members from here to releaseWanted. It is not recursive, so it must be released
    // before calling update(), reply() or send(), which lock it themselves.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    // Written only by the serving thread, under the mutex. That thread may therefore read it
    // without locking, while other threads must lock.
    FlashReport report;
    std::optional<std::chrono::nanoseconds> byteTime;
    bool doneReply = true;
    // Keyed by point and position. An entry is erased when its point is reached, so each fault
    // acts once.
    std::map<std::pair<FlashPoint, int>, FlashFault> faults;
    std::optional<Bytes> held;
    bool releaseWanted = false;

    // Serving thread only.
    Phase phase = Phase::Handshake;
    std::size_t handshakeMatched = 0;
    int nextBlock = 0;
    // When the inbound line finishes carrying the bytes already taken; outFreeAt is the same for
    // replies. Both let pacing follow a running schedule instead of adding up sleep errors.
    Clock::time_point inFreeAt{};
    Clock::time_point outFreeAt{};

    void serve();
    bool waitReadable(Clock::time_point until);
    void take(std::uint8_t byte, Clock::time_point arrival);
    void reply(FlashPoint point, int block, std::optional<std::uint8_t> byte,
               Clock::time_point arrival);
    void send(const Bytes& bytes);
    void sendReleased();
    void update(const std::function<void(FlashReport&)>& change);
};

FlashHandheld::FlashHandheld(Bytes loader, Bytes image) : d(std::make_unique<Impl>()) {
    d->loader = std::move(loader);
    d->image = std::move(image);
}

FlashHandheld::~FlashHandheld() {
    stop();
}

// Counts the block replies an image earns, by the same condition as take(): a block counts only if
// more than one further block's worth of bytes follows it. With 3072-byte blocks, 10000 bytes give
// 2, since 6144 and 9216 are below 10000 but 12288 is not; 6144 bytes give 0.
int FlashHandheld::blockCount(std::size_t imageSize) {
    int count = 0;
    while (std::size_t(kBlockSize) * (count + 1) + kBlockSize < imageSize) {
        ++count;
    }
    return count;
}

bool FlashHandheld::start(std::string* error) {
    d->link = PtyLink::open(error);
    if (!d->link) {
        return false;
    }
    int fds[2];
    // Non-blocking, so that waitReadable() can drain the pipe until it is empty without getting
    // stuck on the last read.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (error != nullptr) {
            *error = "pipe2 failed";
        }
        return false;
    }
    d->wakeRead.reset(fds[0]);
    d->wakeWrite.reset(fds[1]);
    d->stopping = false;
    d->thread = std::thread([this] { d->serve(); });
    return true;
}

// Does nothing if no thread is running, so the destructor can call it after an explicit stop. The
// flag is set before the write, so the thread finds it set once the pipe has woken it from poll.
void FlashHandheld::stop() {
    if (!d->thread.joinable()) {
        return;
    }
    d->stopping = true;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(d->wakeWrite.get(), &byte, 1);
    d->thread.join();
}

const std::string& FlashHandheld::devicePath() const {
    static const std::string none;
    return d->link ? d->link->slavePath() : none;
}

void FlashHandheld::setPacing(std::optional<int> baudRate) {
    std::lock_guard lock(d->mutex);
    if (baudRate && *baudRate > 0) {
        // Ten bit times per byte, in nanoseconds: 115200 baud gives 86805 ns. No rate, zero or a
        // negative rate turns pacing off.
        d->byteTime = std::chrono::nanoseconds(10'000'000'000LL / *baudRate);
    } else {
        d->byteTime.reset();
    }
}

void FlashHandheld::setDoneReply(bool on) {
    std::lock_guard lock(d->mutex);
    d->doneReply = on;
}

void FlashHandheld::injectFault(FlashPoint point, const FlashFault& fault, int at) {
    std::lock_guard lock(d->mutex);
    // Only these two points occur repeatedly. Block positions count from 0, Loader positions are
    // the number of loader bytes received, from 1; so Loader with 5 acts after the fifth byte.
    // Other points are stored under 0, which is what take() looks up. A second fault for the same
    // place replaces the first.
    const bool counted = point == FlashPoint::Block || point == FlashPoint::Loader;
    d->faults[{point, counted ? at : 0}] = fault;
}

void FlashHandheld::releaseHeld() {
    {
        std::lock_guard lock(d->mutex);
        d->releaseWanted = true;
    }
    // The serving thread sends it, as it sends every reply.
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(d->wakeWrite.get(), &byte, 1);
}

FlashReport FlashHandheld::report() const {
    std::lock_guard lock(d->mutex);
    return d->report;
}

// The predicate runs with the mutex held, so it must judge by the report it is given; calling
// report() or another locking method from it would deadlock. On timeout the result is the
// predicate's last answer.
bool FlashHandheld::waitFor(const std::function<bool(const FlashReport&)>& done,
                            std::chrono::milliseconds timeout) const {
    std::unique_lock lock(d->mutex);
    return d->changed.wait_for(lock, timeout, [&] { return done(d->report); });
}

void FlashHandheld::Impl::update(const std::function<void(FlashReport&)>& change) {
    {
        std::lock_guard lock(mutex);
        change(report);
    }
    changed.notify_all();
}

// Returns true once input is readable and the line is free at the given time, false when serving
// should end. Release requests are handled in here, also while the line is still busy.
bool FlashHandheld::Impl::waitReadable(Clock::time_point until) {
    for (;;) {
        if (stopping || !link->isOpen()) {
            return false;
        }
        const auto now = Clock::now();
        int timeout = -1;
        if (until > now) {
            // Rounded up: rounding down would give a zero timeout in the last fraction of a
            // millisecond and make the loop spin.
            timeout =
                static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(until - now).count());
        }
        // Until the line has carried the bytes taken so far, only the wake-up counts.
        const bool lineDue = until <= now;
        // Reached with the loader complete and no image byte taken yet. If the line is empty at
        // that moment, the PC has paused between the two, and the report records it.
        if (lineDue && phase == Phase::Image && report.imageReceived == 0 && !loader.empty()) {
            pollfd line{link->master(), POLLIN, 0};
            if (::poll(&line, 1, 0) == 0) {
                update([](FlashReport& r) { r.silentBeforeImage = true; });
            }
        }
        pollfd fds[2] = {{wakeRead.get(), POLLIN, 0},
                         {link->master(), short(lineDue ? POLLIN : 0), 0}};
        const int n = ::poll(fds, 2, lineDue ? -1 : timeout);
        if (n < 0 && errno != EINTR) {
            return false;
        }
        if (stopping) {
            return false;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            char drain[16];
            // Several wake-ups may have piled up. One drain covers them all, because what is
            // wanted is kept in flags and not in the bytes.
            while (::read(wakeRead.get(), drain, sizeof drain) > 0) {
            }
            sendReleased();
        }
        if (lineDue && (fds[1].revents & POLLIN) != 0) {
            return true;
        }
        if (lineDue && (fds[1].revents & (POLLHUP | POLLERR)) != 0) {
            // The PC has the slave closed: wait for it to come back.
            ::poll(fds, 1, 20);
        }
    }
}

void FlashHandheld::Impl::serve() {
    std::uint8_t buffer[512];
    while (waitReadable(inFreeAt)) {
        std::optional<std::chrono::nanoseconds> pace;
        {
            std::lock_guard lock(mutex);
            pace = byteTime;
        }
        // Paced, a read takes what a line would have brought by now: a
        // little at a time, more when a late wake-up left the schedule
        // behind, so that late wake-ups do not slow the line down.
        auto now = Clock::now();
        std::size_t most = sizeof buffer;
        if (pace) {
            if (inFreeAt < now - kIdleLine) {
                inFreeAt = now; // the line was idle: a new burst starts
            }
            const auto behind = now > inFreeAt ? (now - inFreeAt) / *pace : 0;
            // At 86805 ns per byte, a schedule 10 ms behind is 115 bytes late, so up to 179 bytes
            // are read. The floor of 64 keeps reads useful when nothing is overdue.
            most =
                std::clamp<std::size_t>(64 + static_cast<std::size_t>(behind), 64, sizeof buffer);
        }
        const ssize_t n = ::read(link->master(), buffer, most);
        if (n <= 0) {
            // These errors, like a read of nothing, are temporary: on Linux a pty master reports
            // EIO while no one has the slave open. Others end the serving thread.
            if (n < 0 && errno != EAGAIN && errno != EIO && errno != EINTR) {
                return;
            }
            continue;
        }
        now = Clock::now();
        if (!pace || inFreeAt < now - kIdleLine) {
            inFreeAt = now;
        }
        update([n](FlashReport& r) { r.bytesFromPc += static_cast<std::uint64_t>(n); });
        // The link is tested before each byte because a reply to an earlier one may have cut it.
        for (ssize_t i = 0; i < n && link->isOpen(); ++i) {
            if (pace) {
                // Added before the byte is handled, so the arrival time is when its last bit is
                // in. Unpaced, it stays at the read time, which is already past, and reply() does
                // not wait for it.
                inFreeAt += *pace;
            }
            take(buffer[i], inFreeAt);
        }
    }
}

void FlashHandheld::Impl::take(std::uint8_t byte, Clock::time_point arrival) {
    switch (phase) {
    case Phase::Handshake:
        if (byte == kHandshake[handshakeMatched]) {
            ++handshakeMatched;
        } else {
            update([](FlashReport& r) { ++r.strayBytes; });
            // The mismatching byte may itself begin a new handshake: 03 01 03 01 C0 BA succeeds,
            // with the second 03 counted as stray. Falling back to 1 is enough because 03 occurs
            // only once in the sequence.
            handshakeMatched = byte == kHandshake[0] ? 1 : 0;
        }
        if (handshakeMatched == std::size(kHandshake)) {
            phase = loader.empty() ? Phase::Image : Phase::Loader;
            update([](FlashReport& r) { r.handshakeComplete = true; });
            reply(FlashPoint::Ready, 0, kReady, arrival);
        }
        return;
    case Phase::Loader: {
        const std::size_t at = report.loaderReceived; // written by this thread only
        const bool wrong = byte != loader[at];
        update([&](FlashReport& r) {
            ++r.loaderReceived;
            if (wrong && !r.loaderMismatch) {
                r.loaderMismatch = at;
            }
        });
        reply(FlashPoint::Loader, static_cast<int>(at + 1), std::nullopt, arrival);
        if (at + 1 == loader.size()) {
            phase = Phase::Image;
            reply(FlashPoint::LoaderEnd, 0, std::nullopt, arrival);
        }
        return;
    }
    case Phase::Image: {
        const std::size_t at = report.imageReceived;
        // The size test comes first to protect the index: with an empty image, the first byte is
        // already past the end.
        const bool wrong = at >= image.size() || byte != image[at];
        const std::size_t received = at + 1;
        update([&](FlashReport& r) {
            ++r.imageReceived;
            if (wrong && !r.imageMismatch) {
                r.imageMismatch = at;
            }
        });
        // The PC waits after byte 3072 * (k + 1), k = 0, 1, ..., while that is
        // short of the last block.
        const std::size_t blockEnd = std::size_t(kBlockSize) * (nextBlock + 1);
        // The reply waits for the first byte after the block. For 10000 bytes that is at 3073 and
        // 6145 received, but not at 9217, as 9216 + 3072 exceeds the image.
        if (received == blockEnd + 1 && blockEnd + kBlockSize < image.size()) {
            reply(FlashPoint::Block, nextBlock, kBlockReceived, arrival);
            ++nextBlock;
            update([](FlashReport& r) { ++r.blocksAcknowledged; });
        }
        if (received >= image.size()) {
            phase = Phase::Finished;
            update([](FlashReport& r) { r.imageComplete = true; });
            bool done;
            {
                std::lock_guard lock(mutex);
                done = doneReply;
            }
            if (done) {
                reply(FlashPoint::Done, 0, kDone, arrival);
            }
        }
        return;
    }
    case Phase::Finished:
        update([](FlashReport& r) { ++r.strayBytes; });
        return;
    }
}

// Sends what a point in the session earns, or what a fault makes of it. It runs on the serving
// thread, so its sleeps also hold up the reading of further input.
void FlashHandheld::Impl::reply(FlashPoint point, int block, std::optional<std::uint8_t> byte,
                                Clock::time_point arrival) {
    std::optional<FlashFault> fault;
    {
        std::lock_guard lock(mutex);
        const auto found = faults.find({point, block});
        if (found != faults.end()) {
            fault = found->second;
            faults.erase(found);
        }
    }
    if (!fault && !byte) {
        return; // a point where the handheld says nothing
    }
    // Not before the byte that earns it has come down the line.
    if (arrival > Clock::now()) {
        std::this_thread::sleep_until(arrival);
    }
    if (fault && fault->delay.count() > 0) {
        std::this_thread::sleep_for(fault->delay);
    }
    const Bytes plain = byte ? Bytes{*byte} : Bytes{};
    if (!fault) {
        if (!plain.empty()) {
            send(plain);
        }
        return;
    }
    // An empty replacement suppresses the answer itself, while the bytes before and after it are
    // still sent.
    const Bytes answer = fault->replacement.value_or(plain);
    if (fault->held) {
        Bytes all = fault->before;
        all.insert(all.end(), answer.begin(), answer.end());
        all.insert(all.end(), fault->after.begin(), fault->after.end());
        {
            std::lock_guard lock(mutex);
            held = std::move(all);
        }
        update([](FlashReport& r) { r.replyHeld = true; });
        // A held reply ends here, so the fault's apart and cut settings have no effect on it.
        return;
    }
    if (fault->apart) {
        for (const Bytes* piece :
             {&std::as_const(fault->before), &answer, &std::as_const(fault->after)}) {
            if (!piece->empty()) {
                send(*piece);
                std::this_thread::sleep_for(kSplitGap);
            }
        }
    } else {
        Bytes all = fault->before;
        all.insert(all.end(), answer.begin(), answer.end());
        all.insert(all.end(), fault->after.begin(), fault->after.end());
        if (!all.empty()) {
            send(all);
        }
    }
    if (fault->cut) {
        link->close();
        update([](FlashReport& r) { r.linkCut = true; });
    }
}

void FlashHandheld::Impl::sendReleased() {
    std::optional<Bytes> bytes;
    {
        std::lock_guard lock(mutex);
        // Both a request and a held reply are needed; otherwise the flags stay as they are.
        if (!releaseWanted || !held) {
            return;
        }
        releaseWanted = false;
        bytes = std::move(held);
        held.reset();
    }
    send(*bytes);
    update([](FlashReport& r) { r.replyHeld = false; });
}

void FlashHandheld::Impl::send(const Bytes& bytes) {
    std::optional<std::chrono::nanoseconds> pace;
    {
        std::lock_guard lock(mutex);
        pace = byteTime;
    }
    if (pace) {
        // One write for all: a merged reply must reach the PC together.
        const auto now = Clock::now();
        if (outFreeAt > now) {
            std::this_thread::sleep_until(outFreeAt);
        }
        // The line is booked for the whole reply: 3 bytes at 86805 ns keep it busy for 260415 ns,
        // and the next send() waits that out.
        outFreeAt = std::max(outFreeAt, now) + *pace * static_cast<long>(bytes.size());
    }
    std::size_t done = 0;
    // A write may take only part of the bytes, so the rest is retried. The wait for room is
    // limited to 100 ms so that a stop is noticed even if the PC reads nothing; only bytes
    // actually written are counted.
    while (done < bytes.size() && link->isOpen() && !stopping) {
        const ssize_t n = ::write(link->master(), bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        pollfd fd{link->master(), POLLOUT, 0};
        ::poll(&fd, 1, 100);
    }
    update([&](FlashReport& r) { r.bytesToPc += done; });
}

} // namespace sim
