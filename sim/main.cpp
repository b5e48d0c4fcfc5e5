// kavri-sim: a simulated handheld on a pseudo-terminal, for trying the suite
// without the device. Prints the device path (or the link to it), serves until SIGINT or SIGTERM,
// then writes the transcript, the command log, how many records each database
// holds and the bytes each way.

#include "sim/SimHandheld.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <string>

namespace {

void usage() {
    std::cerr
        << "usage: kavri-sim --fixture FILE [--attention] [--pace BAUD] [--no-transcript] "
           "[--no-command-log] [--silent] [--transcript FILE] [--link PATH]\n"
           "  --fixture FILE     owner, state and databases of the handheld (see sim/README.md)\n"
           "  --attention        send the attention byte every second until the PC opens a "
           "session\n"
           "  --pace BAUD        send replies at the line speed of BAUD (57600 on a cradle)\n"
           "  --no-transcript    keep no byte transcript (byte counts and commands only)\n"
           "  --no-command-log   keep no command log (not with --attention, which reads it)\n"
           "  --silent           read every request and answer none\n"
           "  --transcript FILE  write the transcript and command log there instead of stderr\n"
           "  --link PATH        point the symbolic link PATH at the device (made anew, in one "
           "step) and print PATH instead of the device: map the port to it\n";
}

} // namespace

int main(int argc, char** argv) {
    std::string fixturePath;
    std::string transcriptPath;
    std::string linkPath;
    bool attention = false;
    bool transcript = true;
    bool commandLog = true;
    bool silent = false;
    // 0 means no pacing. It can only come from this default, as --pace refuses 0.
    int pace = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Without a value after it, an option fails its test here, falls through to the last
        // branch and ends in the usage text.
        if (arg == "--fixture" && i + 1 < argc) {
            fixturePath = argv[++i];
        } else if (arg == "--transcript" && i + 1 < argc) {
            transcriptPath = argv[++i];
        } else if (arg == "--link" && i + 1 < argc) {
            linkPath = argv[++i];
        } else if (arg == "--attention") {
            attention = true;
        } else if (arg == "--no-transcript") {
            transcript = false;
        } else if (arg == "--no-command-log") {
            commandLog = false;
        } else if (arg == "--silent") {
            silent = true;
        } else if (arg == "--pace" && i + 1 < argc) {
            pace = std::atoi(argv[++i]);
            // atoi gives 0 for text that is no number, so this one test refuses words, zero and
            // negative speeds alike.
            if (pace <= 0) {
                usage();
                return 2;
            }
        } else {
            usage();
            return 2;
        }
    }
    // The loop below stops sending attention bytes once it finds BeginSession in the command log.
    // Without a log it would never find it, so the two options are refused together.
    if (fixturePath.empty() || (attention && !commandLog)) {
        usage();
        return 2;
    }

    sim::SimHandheld handheld;
    // The settings are all made before start(), so the first request already meets them. Without
    // --link the path is empty, and the device path is printed instead.
    handheld.setDeviceLink(linkPath);
    handheld.setTranscriptEnabled(transcript);
    handheld.setCommandLogEnabled(commandLog);
    if (silent) {
        handheld.fallSilentAfter(0);
    }
    if (pace > 0) {
        handheld.setReplyPacing(pace);
    }
    std::string error;
    // The fixture is loaded before serving starts, so a bad file ends the program before a device
    // path is printed.
    if (!handheld.loadFixture(fixturePath, &error)) {
        std::cerr << "kavri-sim: " << error << "\n";
        return 1;
    }

    // Block the stop signals before the serving thread exists so that only
    // this thread receives them, through sigtimedwait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // SIGHUP is taken too, so closing the terminal ends the loop in the ordinary way and the
    // report is still written.
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    if (!handheld.start(&error)) {
        std::cerr << "kavri-sim: " << error << "\n";
        return 1;
    }
    std::cout << (linkPath.empty() ? handheld.devicePath() : linkPath) << std::endl;

    // This is both the longest wait for a stop signal and the gap between two attention bytes.
    const timespec second{1, 0};
    for (;;) {
        // The first attention byte goes out before the first wait. The log is searched from its
        // start on each pass; once a session is seen, attention stays off and the search ends for
        // good.
        if (attention) {
            bool sessionSeen = false;
            for (const auto& entry : handheld.commandLog()) {
                if (entry.name == "BeginSession") {
                    sessionSeen = true;
                }
            }
            if (sessionSeen) {
                attention = false;
            } else {
                handheld.sendAttention();
            }
        }
        // A timeout or an interrupted wait returns -1 and the loop goes round again; only a signal
        // number, which is above 0, ends it.
        const int sig = sigtimedwait(&stopSignals, nullptr, &second);
        if (sig > 0) {
            break;
        }
    }
    handheld.stop();

    // The figures are read after stop(), once serving has ended.
    const auto counts = handheld.byteCounts();
    std::string report =
        handheld.formatTranscript() + "--- commands\n" + handheld.formatCommandLog();
    for (const std::string& name : handheld.databaseNames()) {
        // A name that yields no database is reported with 0 records instead of being followed
        // through an empty result.
        const auto db = handheld.database(name);
        report += "--- database \"" + name + "\" " + std::to_string(db ? db->records.size() : 0) +
                  " records\n";
    }
    report += "--- bytes " + std::to_string(counts.fromPc) + " from the PC, " +
              std::to_string(counts.toPc) + " to the PC\n";
    if (transcriptPath.empty()) {
        std::cerr << report;
    } else {
        std::ofstream out(transcriptPath, std::ios::binary | std::ios::trunc);
        out << report;
        // A stream that failed to open stays failed through the write, so this check covers a path
        // that cannot be opened as well.
        if (!out) {
            std::cerr << "kavri-sim: cannot write " << transcriptPath << "\n";
            return 1;
        }
    }
    return 0;
}
