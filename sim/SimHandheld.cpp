/*
 * Plays the handheld's side of a serial conversation over a pseudo-terminal. One serving thread
 * reads the line into a queue, takes the next byte as an opcode and runs the handler for that
 * command; send() puts out a reply, or what an armed fault makes of it, and finish() logs the
 * exchange. The public methods run on the caller's threads and share settings, databases, log and
 * transcript with the serving thread under one mutex, while a condition variable tells waiting
 * callers of progress. stop() sets a flag and wakes the thread through an eventfd, and a
 * LinkClosed exception then unwinds it out of the handler it is in.
 */
#include "sim/SimHandheld.h"

#include "sim/SimHandheldImpl.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

namespace sim {

// The parentheses appear only when there are arguments: an attention, logged without any, reads
// "SendAttention -> 0x03".
std::string CommandLogEntry::line() const {
    std::string out = name;
    if (!arguments.empty()) {
        out += "(" + arguments + ")";
    }
    out += " -> " + result;
    return out;
}

// The switch has no default, so a compiler that checks enum switches can point out a new Command
// without a name. The view refers to a string literal and stays valid for good.
std::string_view commandName(Command command) {
    switch (command) {
    case Command::Wake:
        return "Wake";
    case Command::Attention:
        return "Attention";
    case Command::BeginSession:
        return "BeginSession";
    case Command::BeginSync:
        return "BeginSync";
    case Command::BeginSystemTransfer:
        return "BeginSystemTransfer";
    case Command::BeginRead:
        return "BeginRead";
    case Command::BeginWrite:
        return "BeginWrite";
    case Command::BeginInstall:
        return "BeginInstall";
    case Command::Ping:
        return "Ping";
    case Command::EndIdReset:
        return "EndIdReset";
    case Command::Status:
        return "Status";
    case Command::EndToDoSync:
        return "EndToDoSync";
    case Command::EndAnniversarySync:
        return "EndAnniversarySync";
    case Command::EndSchedulerSync:
        return "EndSchedulerSync";
    case Command::QueryState:
        return "QueryState";
    case Command::SetClock:
        return "SetClock";
    case Command::GetOwnerNames:
        return "GetOwnerNames";
    case Command::EndSession:
        return "EndSession";
    case Command::OpenDatabase:
        return "OpenDatabase";
    case Command::ListRecords:
        return "ListRecords";
    case Command::ListRecordsWithKey:
        return "ListRecordsWithKey";
    case Command::ListArchived:
        return "ListArchived";
    case Command::ReadRecord:
        return "ReadRecord";
    case Command::ReadField:
        return "ReadField";
    case Command::DeleteRecord:
        return "DeleteRecord";
    case Command::WriteRecord:
        return "WriteRecord";
    case Command::WriteCategory:
        return "WriteCategory";
    case Command::WriteLargeRecord:
        return "WriteLargeRecord";
    case Command::SetNextRecordId:
        return "SetNextRecordId";
    case Command::SetIdRange:
        return "SetIdRange";
    case Command::CreateDatabase:
        return "CreateDatabase";
    case Command::AddDatabaseRecords:
        return "AddDatabaseRecords";
    case Command::InstallApplication:
        return "InstallApplication";
    case Command::Unknown:
        return "Unknown";
    }
    // Reached only by a value that is none of the enumerators, such as one made by a cast.
    return "Unknown";
}

Fault Fault::silence(FaultPoint point) {
    Fault f;
    f.kind = FaultKind::Silence;
    f.point = point;
    return f;
}

// send() waits out the delay before the first byte of the reply and then sends the reply
// unchanged.
Fault Fault::late(std::chrono::milliseconds delay, FaultPoint point) {
    Fault f;
    f.kind = FaultKind::Delay;
    f.point = point;
    f.delay = delay;
    return f;
}

// The one byte goes out in place of the whole reply, and send() reports Replaced to the handler.
Fault Fault::refuse(std::uint8_t byte, FaultPoint point) {
    Fault f;
    f.kind = FaultKind::Refuse;
    f.point = point;
    f.refusal = byte;
    return f;
}

// send() does not act on this kind; the handler has to put the length into its reply. The value is
// signed, so a negative length can be announced too.
Fault Fault::badLength(std::int32_t announcedLength, FaultPoint point) {
    Fault f;
    f.kind = FaultKind::BadLength;
    f.point = point;
    f.announcedLength = announcedLength;
    return f;
}

Fault Fault::dropBlock(int block, int times) {
    Fault f;
    f.kind = FaultKind::DropBlock;
    f.point = FaultPoint::Block;
    f.block = block;
    f.times = times;
    return f;
}

// The pause between keep-alives travels in the delay field, which for this kind does not mean a
// late reply.
Fault Fault::keepAlive(int count, std::chrono::milliseconds interval) {
    Fault f;
    f.kind = FaultKind::KeepAlive;
    f.point = FaultPoint::Result;
    f.keepAlives = count;
    f.delay = interval;
    return f;
}

// Works on a copy, so one fault can serve as the pattern for several. Fault::silence().onBlock(2)
// leaves other blocks alone and hits block 2, unless the exchange has a single reply, where point
// and block are not compared.
Fault Fault::onBlock(int index) const {
    Fault f = *this;
    f.point = FaultPoint::Block;
    f.block = index;
    return f;
}

// Setting a record id changes how the fault is picked up: takeFault() passes over it, and it waits
// in the list until takeRecordFault() is called with that id.
Fault Fault::forRecord(std::uint32_t id) const {
    Fault f = *this;
    f.recordId = id;
    return f;
}

// Without a name the id matches in whichever database the request addresses; the name narrows it
// to one.
Fault Fault::forRecord(std::uint32_t id, const std::string& name) const {
    Fault f = forRecord(id);
    f.database = name;
    return f;
}

Fault Fault::cutLink(FaultPoint point) {
    Fault f;
    f.kind = FaultKind::CutLink;
    f.point = point;
    return f;
}

// ---------------------------------------------------------------------------
// The serving thread

void SimHandheld::Impl::poke() {
    // Without an eventfd, as before start(), there is no thread to wake. An attention asked for
    // then stays counted until a later wake-up collects it.
    if (wake.valid()) {
        const std::uint64_t one = 1;
        // A full counter still wakes poll(); nothing to do on failure.
        [[maybe_unused]] const auto n = ::write(wake.get(), &one, sizeof one);
    }
}

// Body of the serving thread. It leaves the loop only through LinkClosed, thrown on stop(), on a
// cut link or when the line fails.
void SimHandheld::Impl::serve() {
    try {
        for (;;) {
            // Bytes still queued belong to a further request that arrived together with the last
            // one, so the simulator is not idle yet.
            if (input.empty()) {
                {
                    std::lock_guard lock(mutex);
                    awaitingRequest = true;
                }
                changed.notify_all();
            }
            const auto byte = nextByte(std::nullopt);
            if (byte) {
                dispatch(*byte);
            }
        }
    } catch (const LinkClosed&) {
    }
    {
        // Releases a commandLog() caller that would otherwise sit out its full waiting time.
        std::lock_guard lock(mutex);
        replyUnlogged = false; // no entry comes any more
    }
    changed.notify_all();
}

// Bytes of one call share one time stamp, counted from start().
void SimHandheld::Impl::record(Direction direction, const std::uint8_t* bytes, std::size_t count) {
    const auto at = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started);
    {
        std::lock_guard lock(mutex);
        // Only the entries depend on this switch; the byte totals below grow either way, so
        // waitForBytesToPc() works with the transcript off.
        if (transcriptEnabled) {
            for (std::size_t i = 0; i < count; ++i) {
                transcript.push_back({direction, bytes[i], at});
            }
        }
        (direction == Direction::SimToPc ? bytesToPc : bytesFromPc) += count;
    }
    changed.notify_all();
}

// One round of waiting, until the line or the eventfd has something, the deadline passes or a
// signal interrupts. It does not say which, so callers loop and test their own condition. Call it
// without the mutex, which it takes itself.
void SimHandheld::Impl::pump(std::optional<Clock::time_point> deadline) {
    if (stopping.load()) {
        throw LinkClosed{};
    }
    // A negative timeout lets poll() wait without limit.
    int timeout = -1;
    if (deadline) {
        // Rounded up: with 0.4 ms left, rounding down would give poll() a timeout of 0 and the
        // caller would spin until the deadline. This way it sleeps 1 ms.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
        // A deadline already past gives 0, so poll() still takes one look at the descriptors.
        timeout = static_cast<int>(std::max<std::int64_t>(0, left.count()));
    }
    pollfd fds[2] = {{wake.get(), POLLIN, 0}, {link->master(), POLLIN, 0}};
    const int n = ::poll(fds, 2, timeout);
    if (n < 0) {
        if (errno == EINTR) {
            return;
        }
        throw LinkClosed{};
    }
    if (fds[0].revents & POLLIN) {
        std::uint64_t count = 0;
        // Reading sets the eventfd's counter back to zero. Without it poll() would return at once
        // from here on.
        [[maybe_unused]] const auto r = ::read(wake.get(), &count, sizeof count);
        if (stopping.load()) {
            throw LinkClosed{};
        }
        int attentions = 0;
        {
            std::lock_guard lock(mutex);
            // Several pokes can merge into one wake-up, so the number of attentions comes from
            // this counter: three calls to sendAttention() before one wake-up still send three
            // bytes.
            attentions = std::exchange(attentionRequests, 0);
        }
        for (int i = 0; i < attentions; ++i) {
            // This runs inside whatever wait the thread is in, so an attention byte can also fall
            // in the middle of an exchange. The mutex is free here because write() takes it.
            write(Bytes{0x03});
            std::lock_guard lock(mutex);
            note({"SendAttention", "", "0x03"});
        }
        if (attentions > 0) {
            changed.notify_all();
        }
    }
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
        {
            // Must come before the read(). Callers test these flags together with the unread bytes
            // on the line; after a read they would find the line empty and the flag still up, and
            // take a busy simulator for an idle one.
            std::lock_guard lock(mutex);
            awaitingRequest = false;
            waitingForPc = false;
        }
        std::uint8_t buf[4096];
        const ssize_t got = ::read(link->master(), buf, sizeof buf);
        if (got > 0) {
            record(Direction::PcToSim, buf, static_cast<std::size_t>(got));
            // One read can bring the end of one request and the start of the next; what a handler
            // does not take stays queued for dispatch().
            input.insert(input.end(), buf, buf + got);
        } else if (got < 0 && errno != EAGAIN && errno != EINTR) {
            // The held slave descriptor should make this impossible; do not
            // spin on a dead descriptor if it happens anyway.
            ::poll(fds, 1, 20);
        }
    }
}

// Returns nullopt only when a deadline was given and passed with the queue empty; without a
// deadline it returns a byte or throws LinkClosed.
std::optional<std::uint8_t> SimHandheld::Impl::nextByte(std::optional<Clock::time_point> deadline) {
    // Waiting on the PC: it is not done with the exchange, and a look at the
    // log must not wait for this one's entry.
    if (input.empty() && replyUnlogged.load()) {
        {
            std::lock_guard lock(mutex);
            replyUnlogged = false;
        }
        changed.notify_all();
    }
    while (input.empty()) {
        // Tested only while the queue is empty, so a byte that has already arrived is handed out
        // even after the deadline.
        if (deadline && Clock::now() >= *deadline) {
            return std::nullopt;
        }
        {
            std::lock_guard lock(mutex);
            // Set again in each round, because pump() clears it when bytes arrive.
            waitingForPc = true;
        }
        changed.notify_all();
        pump(deadline);
    }
    const std::uint8_t b = input.front();
    input.pop_front();
    return b;
}

// `count` is the size `out` should reach, not the number of bytes to add: with 1 byte in `out` and
// a count of 5, four more are read. On false, `out` keeps what did arrive.
bool SimHandheld::Impl::readRequest(std::size_t count, Bytes& out) {
    std::chrono::milliseconds timeout;
    {
        std::lock_guard lock(mutex);
        timeout = requestTimeout;
    }
    // One deadline for the whole request, so a PC that sends a byte now and then cannot stretch
    // it.
    const auto deadline = Clock::now() + timeout;
    while (out.size() < count) {
        const auto b = nextByte(deadline);
        if (!b) {
            return false;
        }
        out.push_back(*b);
    }
    return true;
}

// Takes back the end of what record() has just entered: of 10 bytes recorded and 4 taken by the
// line, the last 6 go.
void SimHandheld::Impl::unrecordTail(std::size_t count) {
    std::lock_guard lock(mutex);
    // clearTranscript() may have run in between.
    if (transcriptEnabled) {
        transcript.resize(transcript.size() - std::min(count, transcript.size()));
    }
    // Limited like the entries, since a counter set to zero in the meantime would wrap around to a
    // huge number.
    bytesToPc -= std::min(count, bytesToPc);
}

void SimHandheld::Impl::write(const Bytes& bytes) {
    std::optional<std::chrono::nanoseconds> pace;
    {
        std::lock_guard lock(mutex);
        // Copied under the mutex, so a change of pacing takes effect with the next write and the
        // lock is not held while the bytes go out.
        pace = byteTime;
    }
    if (!pace) {
        writeNow(bytes.data(), bytes.size());
        return;
    }
    // Each byte when the one before it has left the line; a byte that finds
    // the line idle goes at once. Timed from the schedule, not from the
    // last wake-up, so late wake-ups do not add up to a slower line.
    for (const std::uint8_t byte : bytes) {
        const auto now = Clock::now();
        if (lineFreeAt > now) {
            std::this_thread::sleep_until(lineFreeAt);
        } else {
            // After a pause the schedule starts afresh. Kept in the past, it would let a run of
            // bytes out without any spacing until it caught up.
            lineFreeAt = now;
        }
        writeNow(&byte, 1);
        lineFreeAt += *pace;
    }
}

// Returns only when the line has taken every byte; otherwise it throws LinkClosed.
void SimHandheld::Impl::writeNow(const std::uint8_t* bytes, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        if (stopping.load()) {
            throw LinkClosed{};
        }
        // Into the transcript first: a test that has read the reply must find
        // it there. What the line did not take comes out again.
        const std::size_t chunk = count - done;
        record(Direction::SimToPc, bytes + done, chunk);
        const ssize_t n = ::write(link->master(), bytes + done, chunk);
        // A failed write returns -1 and counts as nothing taken, so the whole chunk leaves the
        // transcript again and is offered anew in the next round.
        const std::size_t taken = n > 0 ? static_cast<std::size_t>(n) : 0;
        if (taken < chunk) {
            unrecordTail(chunk - taken);
        }
        done += taken;
        // The line took something, so the rest is tried at once, without waiting.
        if (n > 0) {
            continue;
        }
        // EAGAIN means the line is full and EINTR that a signal came in between; both lead to
        // another try. Other errors end the serving.
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            throw LinkClosed{};
        }
        // The PC is not reading; wait until it does or we are told to stop.
        {
            std::lock_guard lock(mutex);
            waitingForRoom = true;
        }
        changed.notify_all();
        // The eventfd is watched but not read here, so an attention that arrives meanwhile stays
        // pending for pump().
        pollfd fds[2] = {{wake.get(), POLLIN, 0}, {link->master(), POLLOUT, 0}};
        ::poll(fds, 2, 100);
        std::lock_guard lock(mutex);
        waitingForRoom = false;
    }
}

// Waits with pump() and not with a plain sleep, so that stop() can end the wait and bytes from the
// PC are still recorded and queued.
void SimHandheld::Impl::waitFor(std::chrono::milliseconds delay) {
    const auto deadline = Clock::now() + delay;
    while (Clock::now() < deadline) {
        pump(deadline);
    }
}

// Ends the conversation but not the thread: the caller has to throw LinkClosed afterwards, and
// stop() is still needed to join.
void SimHandheld::Impl::cutLink() {
    link->close();
    {
        std::lock_guard lock(mutex);
        cut = true;
    }
    changed.notify_all();
}

// Picks the fault for a request before its handler runs. Silence from fallSilentAfter() comes
// first, then faults armed for this command in the order they were armed, then the one for the
// next command.
std::optional<Fault> SimHandheld::Impl::takeFault(Command command, bool answered) {
    std::lock_guard lock(mutex);
    // A hung handheld answers nothing at all, whatever else was armed.
    if (answered && repliesLeft) {
        // The counter stays at 0, so each later answered command is silenced too. After
        // fallSilentAfter(2) two answered commands get replies and the third and those after it
        // get none.
        if (*repliesLeft == 0) {
            return Fault::silence();
        }
        --*repliesLeft;
    }
    for (auto it = commandFaults.begin(); it != commandFaults.end(); ++it) {
        // A fault for one record waits until a request names it.
        if (it->command != command || it->fault.recordId) {
            continue;
        }
        // Copied first, because erasing the entry below destroys it.
        Fault fault = it->fault;
        // Armed with 3, the fault serves three requests and is removed with the third. Armed with
        // 0 or less, it is not counted and stays until clearFaults().
        if (it->remaining > 0 && --it->remaining == 0) {
            commandFaults.erase(it);
        }
        return fault;
    }
    // A command that has no answer does not use this fault up; it waits for one that has.
    if (answered && nextFault) {
        return std::exchange(nextFault, std::nullopt);
    }
    return std::nullopt;
}

// For handlers, once they have read which record the request is about. A fault already chosen by
// takeFault() takes precedence, and the record's fault then stays armed.
void SimHandheld::Impl::takeRecordFault(Exchange& ex, std::uint32_t id, std::uint32_t handle) {
    if (ex.fault) {
        return;
    }
    std::lock_guard lock(mutex);
    for (auto it = commandFaults.begin(); it != commandFaults.end(); ++it) {
        // An empty recordId compares unequal to any id, so faults armed without a record are
        // passed over here.
        if (it->command != ex.command || it->fault.recordId != id) {
            continue;
        }
        if (!it->fault.database.empty()) {
            const SimDatabase* db = databaseByHandle(handle);
            // A handle that belongs to no database cannot match a fault that names one; the fault
            // stays armed.
            if (db == nullptr || db->name != it->fault.database) {
                continue;
            }
        }
        ex.fault = it->fault;
        if (it->remaining > 0 && --it->remaining == 0) {
            commandFaults.erase(it);
        }
        return;
    }
}

namespace {

// Faults that change what a reply says, rather than whether and when it
// goes, are applied by the handlers themselves.
bool faultHits(const Exchange& ex, FaultPoint point, int block) {
    if (!ex.fault || ex.fault->kind == FaultKind::BadLength ||
        ex.fault->kind == FaultKind::DropBlock || ex.fault->kind == FaultKind::KeepAlive) {
        return false;
    }
    // With a single reply there is nothing to choose between, so the fault hits it whatever point
    // it was armed for.
    if (ex.singleReply) {
        return true;
    }
    // The block number counts only at the Block point; elsewhere it is ignored.
    return ex.fault->point == point && (point != FaultPoint::Block || ex.fault->block == block);
}

} // namespace

// Tells what send() would do at this point without sending anything or using the fault up, so a
// handler can ask before it commits to an effect.
SendOutcome SimHandheld::Impl::planned(const Exchange& ex, FaultPoint point, int block) const {
    if (!faultHits(ex, point, block)) {
        return SendOutcome::Sent;
    }
    switch (ex.fault->kind) {
    case FaultKind::Silence:
    case FaultKind::CutLink:
        return SendOutcome::Withheld;
    case FaultKind::Refuse:
        return SendOutcome::Replaced;
    // A late reply still arrives whole and so counts as sent. faultHits() filters out the three
    // kinds below before the switch.
    case FaultKind::Delay:
    case FaultKind::BadLength:
    case FaultKind::DropBlock:
    case FaultKind::KeepAlive:
        break;
    }
    return SendOutcome::Sent;
}

// Sends one reply, or one block of a reply, and tells the handler what the PC got: the reply,
// another byte in its place, or nothing.
SendOutcome SimHandheld::Impl::send(Exchange& ex, const Bytes& bytes, FaultPoint point, int block) {
    {
        std::lock_guard lock(mutex);
        // Raised before the first byte goes out: a PC that reacts at once and asks for the log
        // then waits for the entry.
        replyUnlogged = true;
    }
    if (!faultHits(ex, point, block)) {
        write(bytes);
        return SendOutcome::Sent;
    }
    // A copy, because the reset on the next line destroys the original while the switch still
    // needs it.
    const Fault fault = *ex.fault;
    ex.fault.reset(); // one fault per request
    switch (fault.kind) {
    case FaultKind::Silence:
        // The note is added behind any result the handler has already written: "ok" becomes "ok
        // silence (fault)".
        ex.entry.result += (ex.entry.result.empty() ? "" : " ") + std::string("silence (fault)");
        return SendOutcome::Withheld;
    case FaultKind::Delay:
        waitFor(fault.delay);
        write(bytes);
        ex.entry.result += (ex.entry.result.empty() ? "" : " ") + std::string("late ") +
                           std::to_string(fault.delay.count()) + " ms (fault)";
        return SendOutcome::Sent;
    case FaultKind::Refuse:
        write(Bytes{fault.refusal});
        ex.entry.result += (ex.entry.result.empty() ? "" : " ") + std::string("refused ") +
                           hexByte(fault.refusal) + " (fault)";
        return SendOutcome::Replaced;
    case FaultKind::CutLink:
        ex.entry.result += (ex.entry.result.empty() ? "" : " ") + std::string("link cut (fault)");
        cutLink();
        // The exception skips the finish() in dispatch(), so the entry has to be logged here.
        finish(ex);
        throw LinkClosed{};
    case FaultKind::BadLength:
    case FaultKind::DropBlock:
    case FaultKind::KeepAlive:
        break;
    }
    write(bytes);
    return SendOutcome::Sent;
}

void SimHandheld::Impl::finish(Exchange& ex) {
    // send() resets a fault it applies, so one left over here did not take effect there at any
    // point of this exchange.
    if (ex.fault) {
        ex.entry.result += " (armed fault not applicable)";
    }
    {
        std::lock_guard lock(mutex);
        // The entry is moved away, so finish() must be the last use of the exchange. Logging and
        // clearing the flag share one lock, so a commandLog() woken by the flag finds the entry.
        note(std::move(ex.entry));
        replyUnlogged = false;
    }
    changed.notify_all();
}

void SimHandheld::Impl::dispatch(std::uint8_t opcode) {
    const CommandSpec* def = findCommand(opcode);
    Exchange ex;
    ex.opcode = opcode;
    // An unknown byte is dropped alone and gets no reply; the byte after it is tried as an opcode.
    // Armed faults and the count of replies left are not touched.
    if (def == nullptr) {
        ex.command = Command::Unknown;
        ex.entry = {"Unknown", hexByte(opcode), "ignored"};
        finish(ex);
        return;
    }
    ex.command = def->command;
    ex.entry.name = std::string(commandName(def->command));
    // Taken before the handler runs; a fault tied to a record can only be found later, when the
    // handler knows the id.
    ex.fault = takeFault(def->command, def->answered);
    (this->*(def->handler))(*def, ex);
    finish(ex);
}

// ---------------------------------------------------------------------------
// The public face

SimHandheld::SimHandheld() : d(std::make_unique<Impl>()) {
}

// The thread must be joined before it is destroyed, or std::thread ends the program.
SimHandheld::~SimHandheld() {
    stop();
}

// Opens a new pseudo-terminal and starts the thread. Databases, settings, armed faults and the log
// carry over from an earlier run.
bool SimHandheld::start(std::string* error) {
    // Also true after a cut link, when the thread has ended but was not joined; stop() has to come
    // before a new start().
    if (d->thread.joinable()) {
        if (error != nullptr) {
            *error = "the simulator already runs";
        }
        return false;
    }
    auto link = PtyLink::open(error);
    if (!link) {
        return false;
    }
    if (const std::string name = deviceLink();
        !name.empty() && !pointLink(name, link->slavePath(), error)) {
        return false;
    }
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake.valid()) {
        if (error != nullptr) {
            *error = "eventfd failed";
        }
        return false;
    }
    d->link = std::move(link);
    d->wake = std::move(wake);
    // stop() left this set; the new thread would otherwise quit at its first wait.
    d->stopping = false;
    // Bytes left over from an earlier run would be taken for opcodes.
    d->input.clear();
    d->started = Impl::Clock::now();
    {
        std::lock_guard lock(d->mutex);
        d->devicePath = d->link->slavePath();
        d->cut = false;
    }
    // Started last, since the thread uses the link and the eventfd without a lock. The plain
    // pointer holds because the destructor joins the thread before the Impl goes away.
    d->thread = std::thread([impl = d.get()] { impl->serve(); });
    return true;
}

void SimHandheld::stop() {
    // Makes a second call, or one without a start(), do nothing.
    if (!d->thread.joinable()) {
        return;
    }
    // The flag comes before the poke: woken the other way round, the thread could find it still
    // clear and go back to sleep.
    d->stopping = true;
    d->poke();
    // The thread uses both descriptors until it ends, so they are closed only after the join.
    d->thread.join();
    d->link.reset();
    d->wake.reset();
    if (const std::string name = deviceLink(); !name.empty()) {
        // devicePath() returns a stored copy, so the path can still be read although the link is
        // gone.
        removeLinkTo(name, devicePath());
    }
}

bool SimHandheld::running() const {
    // A cut link ends the thread but leaves it joinable, so the cut is tested as well.
    return d->thread.joinable() && !linkCut();
}

std::string SimHandheld::devicePath() const {
    std::lock_guard lock(d->mutex);
    return d->devicePath;
}

void SimHandheld::setDeviceLink(std::string path) {
    std::lock_guard lock(d->mutex);
    d->deviceLink = std::move(path);
}

std::string SimHandheld::deviceLink() const {
    std::lock_guard lock(d->mutex);
    return d->deviceLink;
}

bool SimHandheld::linkCut() const {
    std::lock_guard lock(d->mutex);
    return d->cut;
}

// Both names are checked before either is stored, so on false the old pair stays whole.
bool SimHandheld::setOwnerNames(std::string firstName, std::string lastName) {
    if (!ownerNamesFit(firstName, lastName, nullptr)) {
        return false;
    }
    std::lock_guard lock(d->mutex);
    d->firstName = std::move(firstName);
    d->lastName = std::move(lastName);
    return true;
}

std::string SimHandheld::ownerFirstName() const {
    std::lock_guard lock(d->mutex);
    return d->firstName;
}

std::string SimHandheld::ownerLastName() const {
    std::lock_guard lock(d->mutex);
    return d->lastName;
}

void SimHandheld::setState(PdaState state) {
    std::lock_guard lock(d->mutex);
    d->state = state;
    d->sessionUnclosed = false;
    d->stateHeld = false;
}

// Unlike setState(), keeps the reported state fixed: a session left open no longer turns Normal
// into FailedLastSession. The next setState() lifts the hold.
void SimHandheld::holdState(PdaState state) {
    std::lock_guard lock(d->mutex);
    d->state = state;
    d->sessionUnclosed = false;
    d->stateHeld = true;
}

PdaState SimHandheld::state() const {
    std::lock_guard lock(d->mutex);
    // The failed state is derived on each call and not stored. Only Normal gives way to it; a
    // Reset state is reported as Reset even with a session left open.
    if (d->sessionUnclosed && !d->stateHeld && d->state == PdaState::Normal) {
        return PdaState::FailedLastSession;
    }
    return d->state;
}

std::optional<SimDateTime> SimHandheld::clock() const {
    std::lock_guard lock(d->mutex);
    return d->clock;
}

Phase SimHandheld::phase() const {
    std::lock_guard lock(d->mutex);
    return d->phase;
}

void SimHandheld::addDatabase(SimDatabase database) {
    std::lock_guard lock(d->mutex);
    // Copied because the database is moved into the map in the same call that needs its name as
    // key.
    const std::string name = database.name;
    if (database.handle == 0) {
        const auto old = d->databases.find(name);
        // Handle 0 asks for one to be chosen. A database that replaces another of the same name
        // keeps the old handle, so a handle given out earlier still leads to it.
        database.handle = old != d->databases.end() ? old->second.handle : d->takeHandleLocked();
    }
    d->databases.insert_or_assign(name, std::move(database));
}

bool SimHandheld::addRecord(const std::string& database, SimRecord record) {
    std::lock_guard lock(d->mutex);
    const auto it = d->databases.find(database);
    // Record ids are unique within a database; a second record with the same id is turned away and
    // the first stays as it is.
    if (it == d->databases.end() || it->second.find(record.id) != nullptr) {
        return false;
    }
    it->second.records.push_back(std::move(record));
    return true;
}

// Returns a copy taken under the mutex; later writes from the PC do not show in it.
std::optional<SimDatabase> SimHandheld::database(const std::string& name) const {
    std::lock_guard lock(d->mutex);
    const auto it = d->databases.find(name);
    if (it == d->databases.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::vector<std::string> SimHandheld::databaseNames() const {
    std::lock_guard lock(d->mutex);
    std::vector<std::string> names;
    for (const auto& [name, db] : d->databases) {
        names.push_back(name);
    }
    return names;
}

void SimHandheld::clearDatabases() {
    std::lock_guard lock(d->mutex);
    d->databases.clear();
}

std::optional<std::uint32_t> SimHandheld::databaseHandle(const std::string& name) const {
    std::lock_guard lock(d->mutex);
    const auto it = d->databases.find(name);
    if (it == d->databases.end()) {
        return std::nullopt;
    }
    return it->second.handle;
}

// Removes nothing that is already stored, even when the new capacity is below memoryUsed().
void SimHandheld::setMemoryCapacity(std::optional<std::size_t> bytes) {
    std::lock_guard lock(d->mutex);
    d->memoryCapacity = bytes;
}

std::size_t SimHandheld::memoryUsed() const {
    std::lock_guard lock(d->mutex);
    return d->usedMemoryLocked();
}

void SimHandheld::setApplicationLimit(std::optional<std::size_t> limit) {
    std::lock_guard lock(d->mutex);
    d->applicationLimit = limit;
}

void SimHandheld::addApplication(SimApplication application) {
    std::lock_guard lock(d->mutex);
    d->applications.push_back(std::move(application));
}

std::vector<SimApplication> SimHandheld::applications() const {
    std::lock_guard lock(d->mutex);
    return d->applications;
}

void SimHandheld::setPhaseChecks(bool on) {
    std::lock_guard lock(d->mutex);
    d->phaseChecks = on;
}

// Runs under one lock, so the serving thread cannot meet a half-applied fixture. Databases and
// applications are replaced even by empty lists; the other settings change only where the fixture
// gives them.
void SimHandheld::applyFixture(const Fixture& fixture) {
    std::lock_guard lock(d->mutex);
    // One name alone is ignored, and the present pair stays.
    if (fixture.ownerFirstName && fixture.ownerLastName) {
        d->firstName = *fixture.ownerFirstName;
        d->lastName = *fixture.ownerLastName;
    }
    if (fixture.state) {
        d->state = *fixture.state;
        // A hold set by holdState() is left in force, so it then applies to the fixture's state.
        d->sessionUnclosed = false;
    }
    d->databases.clear();
    // The fixture's own handles first, so that a handle chosen here cannot
    // take one that a later database names.
    for (const SimDatabase& db : fixture.databases) {
        if (db.handle != 0) {
            d->databases.insert_or_assign(db.name, db);
        }
    }
    // Copies each database, since the fixture is const and the chosen handle has to be written
    // into it.
    for (SimDatabase db : fixture.databases) {
        if (db.handle == 0) {
            db.handle = d->takeHandleLocked();
            d->databases.insert_or_assign(db.name, std::move(db));
        }
    }
    d->applications = fixture.applications;
    if (fixture.memoryCapacity) {
        // A fixture without a capacity keeps the limit set earlier; it does not lift it.
        d->memoryCapacity = fixture.memoryCapacity;
    }
    if (fixture.applicationLimit) {
        d->applicationLimit = fixture.applicationLimit;
    }
}

// The file is parsed to the end before anything is applied, so a bad line leaves the handheld as
// it was.
bool SimHandheld::loadFixture(const std::string& path, std::string* error) {
    const auto fixture = loadFixtureFile(path, error);
    if (!fixture) {
        return false;
    }
    applyFixture(*fixture);
    return true;
}

// Returns before the byte is sent; the serving thread sends it the next time it handles a wake-up.
void SimHandheld::sendAttention() {
    {
        std::lock_guard lock(d->mutex);
        ++d->attentionRequests;
    }
    d->poke();
}

void SimHandheld::injectFault(Command command, const Fault& fault, int times) {
    std::lock_guard lock(d->mutex);
    d->commandFaults.push_back({command, fault, times});
}

void SimHandheld::injectNextCommandFault(const Fault& fault) {
    std::lock_guard lock(d->mutex);
    // There is room for one such fault; a second call replaces the first if it has not been used
    // yet.
    d->nextFault = fault;
}

void SimHandheld::fallSilentAfter(int commands) {
    std::lock_guard lock(d->mutex);
    // A negative count becomes 0: silent from the next answered command on.
    d->repliesLeft = std::max(commands, 0);
}

// A fault that a running exchange has already taken is a copy and still takes effect.
void SimHandheld::clearFaults() {
    std::lock_guard lock(d->mutex);
    d->commandFaults.clear();
    d->nextFault.reset();
    d->repliesLeft.reset();
}

// Each readRequest() reads this once at its start, so a wait already under way keeps the old
// limit.
void SimHandheld::setRequestTimeout(std::chrono::milliseconds timeout) {
    std::lock_guard lock(d->mutex);
    d->requestTimeout = timeout;
}

void SimHandheld::setTransferTimeout(std::chrono::milliseconds timeout) {
    std::lock_guard lock(d->mutex);
    d->transferTimeout = timeout;
}

void SimHandheld::setReplyPacing(std::optional<int> baudRate) {
    std::lock_guard lock(d->mutex);
    if (baudRate && *baudRate > 0) {
        // A byte takes ten bit times on the line: start bit, eight data bits, stop bit. In
        // nanoseconds, 9600 baud gives 10,000,000,000 / 9600 = 1,041,666 per byte. No rate, zero
        // or a negative one turns pacing off.
        d->byteTime = std::chrono::nanoseconds(10'000'000'000LL / *baudRate);
    } else {
        d->byteTime.reset();
    }
}

void SimHandheld::setCommandLogEnabled(bool on) {
    std::lock_guard lock(d->mutex);
    d->commandLogEnabled = on;
    if (!on) {
        // The dropped entries stay in the count, so waitForCommands() does not fall back: with 5
        // entries logged, the total is still 5 afterwards.
        d->unloggedCommands += d->log.size();
        d->log = {};
    }
}

void SimHandheld::setTranscriptEnabled(bool on) {
    std::lock_guard lock(d->mutex);
    d->transcriptEnabled = on;
    if (!on) {
        d->transcript = {};
    }
}

SimHandheld::ByteCounts SimHandheld::byteCounts() const {
    std::lock_guard lock(d->mutex);
    return {d->bytesFromPc, d->bytesToPc};
}

std::vector<TranscriptEntry> SimHandheld::transcript() const {
    std::lock_guard lock(d->mutex);
    return d->transcript;
}

namespace {

Bytes bytesOf(const std::vector<TranscriptEntry>& transcript, Direction direction) {
    Bytes out;
    for (const TranscriptEntry& e : transcript) {
        if (e.direction == direction) {
            out.push_back(e.byte);
        }
    }
    return out;
}

} // namespace

// Built from the transcript, so it is empty while that is switched off; byteCounts() still has the
// totals.
Bytes SimHandheld::bytesFromPc() const {
    return bytesOf(transcript(), Direction::PcToSim);
}

Bytes SimHandheld::bytesToPc() const {
    return bytesOf(transcript(), Direction::SimToPc);
}

// Waits two seconds at most; if the exchange is still not logged by then, the log is returned as
// it stands.
std::vector<CommandLogEntry> SimHandheld::commandLog() const {
    std::unique_lock lock(d->mutex);
    // The serving thread notes an exchange just after its reply; a caller
    // that acts on the reply sees the entry too.
    d->changed.wait_for(lock, std::chrono::seconds(2), [&] { return !d->replyUnlogged.load(); });
    return d->log;
}

int SimHandheld::checksumErrors() const {
    std::lock_guard lock(d->mutex);
    return d->checksumErrors;
}

// Also starts the totals behind waitForCommands() and waitForBytesToPc() again from zero.
void SimHandheld::clearTranscript() {
    std::lock_guard lock(d->mutex);
    d->transcript.clear();
    d->bytesToPc = 0;
    d->bytesFromPc = 0;
    d->log.clear();
    d->unloggedCommands = 0;
}

std::string SimHandheld::formatTranscript() const {
    std::string out;
    char line[64];
    for (const TranscriptEntry& e : transcript()) {
        const auto us = e.at.count();
        // The time is split into seconds and six digits of microseconds: 1234567 prints as
        // 1.234567, with the seconds padded to six places so that the columns line up.
        std::snprintf(line, sizeof line, "%6lld.%06lld %s 0x%02X\n",
                      static_cast<long long>(us / 1000000), static_cast<long long>(us % 1000000),
                      e.direction == Direction::PcToSim ? "PC>SIM" : "SIM>PC", e.byte);
        out += line;
    }
    return out;
}

std::string SimHandheld::formatCommandLog() const {
    std::string out;
    for (const CommandLogEntry& e : commandLog()) {
        out += e.line() + "\n";
    }
    return out;
}

// `count` is a total since the last clearTranscript(), not a number of further commands: with 2
// logged, a count of 3 waits for one more.
bool SimHandheld::waitForCommands(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(d->mutex);
    return d->changed.wait_for(lock, timeout,
                               [&] { return d->log.size() + d->unloggedCommands >= count; });
}

// Idle means that the thread waits for an opcode with its queue empty and nothing unread on the
// line. The conditions are tested before the deadline, so a zero timeout still gives one honest
// look.
bool SimHandheld::waitUntilIdle(std::chrono::milliseconds timeout) const {
    const auto deadline = Impl::Clock::now() + timeout;
    std::unique_lock lock(d->mutex);
    for (;;) {
        // Under the mutex: the serving thread clears the flag before it reads,
        // so bytes it has taken from the line are never both unread and unseen.
        if (d->cut)
            return true; // nothing more is answered on a cut line
        // Without a link, as after stop(), this does not hold and the call runs into its timeout.
        if (d->awaitingRequest && d->link && !d->unreadFromPc())
            return true;
        if (Impl::Clock::now() >= deadline)
            return false;
        // The flag's change is signalled; bytes arriving on the line are not.
        d->changed.wait_for(lock, std::chrono::milliseconds(2));
    }
}

// Asks for less than waitUntilIdle(): it is enough that the simulator can do no more until the PC
// acts, even in the middle of a request. Without a link it returns true at once.
bool SimHandheld::waitUntilServed(std::chrono::milliseconds timeout) const {
    const auto deadline = Impl::Clock::now() + timeout;
    std::unique_lock lock(d->mutex);
    for (;;) {
        // As in waitUntilIdle, under the mutex.
        if (d->cut || !d->link)
            return true;
        // A full line counts whatever is unread, because the thread reads nothing more until the
        // PC has made room.
        if (d->waitingForRoom || (d->waitingForPc && !d->unreadFromPc()))
            return true;
        if (Impl::Clock::now() >= deadline)
            return false;
        d->changed.wait_for(lock, std::chrono::milliseconds(2));
    }
}

// A zero timeout makes poll() only look, so this does not block under the mutex. The link must
// exist; callers test that first.
bool SimHandheld::Impl::unreadFromPc() const {
    pollfd fd{link->master(), POLLIN, 0};
    return ::poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN) != 0;
}

// Compares with the running total, which stop() and start() leave alone; only clearTranscript()
// sets it back.
bool SimHandheld::waitForBytesToPc(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(d->mutex);
    return d->changed.wait_for(lock, timeout, [&] { return d->bytesToPc >= count; });
}

} // namespace sim
