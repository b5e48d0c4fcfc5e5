// kavri-flash-sim: the handheld's side of the operating-system update on a
// pseudo-terminal. Prints the device path, serves until SIGINT, SIGTERM or
// SIGHUP, then reports what it received.

#include "sim/flash/FlashHandheld.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace {

void usage() {
    std::cerr << "usage: kavri-flash-sim --loader FILE --image FILE [--pace BAUD] [--no-done]\n"
                 "                       [--battery-at BLOCK] [--silence-at BLOCK]\n"
                 "  --loader FILE, --image FILE  the payloads the PC must send, byte for byte\n"
                 "  --pace BAUD         take and answer bytes at the line speed of BAUD\n"
                 "  --no-done           no reply 2 after the image (the PC finishes on its own)\n"
                 "  --battery-at BLOCK  report a low battery instead of acknowledging that block\n"
                 "  --silence-at BLOCK  never acknowledge that block (0 = the first)\n";
}

// An empty file counts as read and gives no bytes; only a file that cannot be opened returns false
// here. What *bytes held before is replaced.
bool readFile(const std::string& path, sim::Bytes* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::string loaderPath;
    std::string imagePath;
    int pace = 0;
    bool done = true;
    // Blocks count from 0, so -1 stands for no fault. For pace above, 0 stands for no pacing.
    int batteryAt = -1;
    int silenceAt = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that needs a value but comes last matches no branch below and ends in the
        // usage text, like an unknown one. The ++i in the branches steps over the value so that it
        // is not read as an option.
        const bool hasValue = i + 1 < argc;
        if (arg == "--loader" && hasValue) {
            loaderPath = argv[++i];
        } else if (arg == "--image" && hasValue) {
            imagePath = argv[++i];
        } else if (arg == "--pace" && hasValue) {
            pace = std::atoi(argv[++i]);
        } else if (arg == "--battery-at" && hasValue) {
            batteryAt = std::atoi(argv[++i]);
        } else if (arg == "--silence-at" && hasValue) {
            silenceAt = std::atoi(argv[++i]);
        } else if (arg == "--no-done") {
            done = false;
        } else {
            usage();
            return 2;
        }
    }
    // A wrong command line ends with 2, unreadable payload files or a failed start with 1, a stop
    // by signal with 0.
    if (loaderPath.empty() || imagePath.empty() || pace < 0) {
        usage();
        return 2;
    }
    sim::Bytes loader;
    sim::Bytes image;
    if (!readFile(loaderPath, &loader) || !readFile(imagePath, &image)) {
        std::cerr << "kavri-flash-sim: cannot read the payload files\n";
        return 1;
    }

    sigset_t signals;
    sigemptyset(&signals);
    // A blocked signal that arrives before sigwait is reached stays pending, so a stop during
    // start-up is not lost: it ends the wait at once.
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&signals, s);
    }
    // Blocked before any thread starts, so only sigwait below takes them.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // The payloads move into the handheld; loader and image must not be used after this.
    sim::FlashHandheld handheld(std::move(loader), std::move(image));
    if (pace > 0) {
        handheld.setPacing(pace);
    }
    handheld.setDoneReply(done);
    // Faults are set before start() so that they are in place when the first block arrives.
    if (batteryAt >= 0) {
        handheld.injectFault(sim::FlashPoint::Block, sim::FlashFault::batteryLow(), batteryAt);
    }
    if (silenceAt >= 0) {
        handheld.injectFault(sim::FlashPoint::Block, sim::FlashFault::silence(), silenceAt);
    }
    std::string error;
    if (!handheld.start(&error)) {
        std::cerr << "kavri-flash-sim: " << error << "\n";
        return 1;
    }
    // endl flushes, so a script reading through a pipe has the path while this program still runs.
    std::cout << handheld.devicePath() << std::endl;

    int signal = 0;
    sigwait(&signals, &signal);
    handheld.stop();

    const sim::FlashReport r = handheld.report();
    // The report goes to stderr, which leaves stdout with the device path alone. "as expected"
    // says only that no differing byte was noted: a payload cut short can read that way too, so
    // compare the byte count as well.
    std::cerr << "--- handshake " << (r.handshakeComplete ? "complete" : "incomplete") << "\n"
              << "--- loader " << r.loaderReceived << " bytes, "
              << (r.loaderMismatch ? "differs at " + std::to_string(*r.loaderMismatch)
                                   : "as expected")
              << "\n"
              << "--- image " << r.imageReceived << " bytes, "
              << (r.imageMismatch ? "differs at " + std::to_string(*r.imageMismatch)
                                  : "as expected")
              << (r.imageComplete ? ", complete" : "") << "\n"
              << "--- blocks acknowledged " << r.blocksAcknowledged << "\n"
              << "--- stray bytes " << r.strayBytes << "\n"
              << "--- bytes " << r.bytesFromPc << " from the PC, " << r.bytesToPc << " to the PC\n";
    return 0;
}
