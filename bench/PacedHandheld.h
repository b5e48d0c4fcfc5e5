#pragma once
// The simulated handheld as the benches meet it: the kavri-sim program in a
// child process, so that the bench process holds only the PC's side and its
// CPU time and memory are the PC's alone. The child gets its databases in a
// fixture file, replies paced at the cradle's rate (or unpaced), keeps no
// transcript and no command log, and on stopping reports the bytes it
// exchanged and the records each database holds. It is stopped when the bench
// stops it, killed when the object goes, and killed by the kernel when the
// bench dies first.

#include "platform/settings/Settings.h"
#include "sim/SimDatabase.h"
#include "sim/SimFixture.h"
#include "sim/SimHandheld.h"
#include "sync/link/ComPort.h"
#include "sync/link/ReceiveWaits.h"

#include <QString>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#ifndef KAVRI_SIM_PROGRAM
#error "KAVRI_SIM_PROGRAM names the kavri-sim program (bench/CMakeLists.txt)"
#endif

namespace bench {

class ChildHandheld {
public:
    struct Options {
        // Replies at this baud rate; nullopt: as fast as the pseudo-terminal
        // takes them.
        std::optional<int> pace = sim::SimHandheld::kDefaultBaudRate;
        // Reads every request and answers none.
        bool silent = false;
    };
    // What the child reports when it stops.
    struct Served {
        sim::SimHandheld::ByteCounts bytes;
        std::map<std::string, std::size_t> records; // by database name
    };

    ChildHandheld() = default;
    ~ChildHandheld() { kill(); }
    ChildHandheld(const ChildHandheld&) = delete;
    ChildHandheld& operator=(const ChildHandheld&) = delete;

    // Starts a child serving `databases` (stopping one still running); false
    // with *error set when it could not.
    bool start(const std::vector<sim::SimDatabase>& databases, const Options& options,
               std::string* error) {
        kill();
        if (!m_folder.isValid())
            return fail(error, "no temporary folder");
        const std::string fixture =
            m_folder.filePath(QStringLiteral("handheld.fixture")).toStdString();
        {
            std::ofstream out(fixture, std::ios::binary | std::ios::trunc);
            for (const sim::SimDatabase& db : databases)
                out << sim::formatFixtureDatabase(db);
            if (!out.flush())
                return fail(error, "cannot write " + fixture);
        }
        std::vector<std::string> args = {KAVRI_SIM_PROGRAM, "--fixture", fixture, "--no-transcript",
                                         "--no-command-log"};
        if (options.pace) {
            args.push_back("--pace");
            args.push_back(std::to_string(*options.pace));
        }
        if (options.silent)
            args.push_back("--silent");
        const bool started = spawn(args, error);
        // The child has read the fixture once it names its device (or failed).
        std::remove(fixture.c_str());
        return started;
    }

    const std::string& devicePath() const { return m_device; }

    // Stops the child and reads its report; nullopt when it did not end well.
    std::optional<Served> stop() {
        if (m_pid <= 0)
            return std::nullopt;
        ::kill(m_pid, SIGTERM);
        std::string report;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_report, buffer, sizeof buffer);
            if (n > 0) {
                report.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                break;
            }
        }
        const int status = reap();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return std::nullopt;
        return parseReport(report);
    }

private:
    static bool fail(std::string* error, const std::string& why) {
        if (error)
            *error = why;
        return false;
    }

    bool spawn(const std::vector<std::string>& args, std::string* error) {
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int out[2];
        int err[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return fail(error, "no pipe");
        if (::pipe2(err, O_CLOEXEC) != 0) {
            ::close(out[0]);
            ::close(out[1]);
            return fail(error, "no pipe");
        }
        const pid_t parent = ::getpid();
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only async-signal-safe calls between fork and exec. The child
            // dies with the bench; it inherits none of the bench's files (the
            // PC's port and databases) beyond its two pipes.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(127);
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(err[1], STDERR_FILENO);
            ::close_range(3, ~0U, 0);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        m_report = err[0];
        if (m_pid < 0) {
            ::close(out[0]);
            ::close(err[0]);
            m_report = -1;
            m_pid = -1;
            return fail(error, "cannot start " + args[0]);
        }
        // The first line on its output is the device; a fixture of a few tens
        // of MB takes the child some seconds to read.
        std::string line;
        pollfd ready{out[0], POLLIN, 0};
        char c = 0;
        while (::poll(&ready, 1, 120000) == 1 && ::read(out[0], &c, 1) == 1 && c != '\n')
            line.push_back(c);
        ::close(out[0]);
        if (c != '\n' || line.empty()) {
            kill();
            return fail(error, "kavri-sim named no device");
        }
        m_device = line;
        return true;
    }

    int reap() {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
        ::close(m_report);
        m_report = -1;
        m_device.clear();
        return status;
    }

    void kill() {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        reap();
    }

    // The report's last lines: `--- database "Name" N records` for each
    // database and `--- bytes N from the PC, M to the PC`.
    static std::optional<Served> parseReport(const std::string& report) {
        Served served;
        bool haveBytes = false;
        std::size_t pos = 0;
        while (pos < report.size()) {
            std::size_t end = report.find('\n', pos);
            if (end == std::string::npos)
                end = report.size();
            const std::string line = report.substr(pos, end - pos);
            pos = end + 1;
            unsigned long long from = 0;
            unsigned long long to = 0;
            if (std::sscanf(line.c_str(), "--- bytes %llu from the PC, %llu to the PC", &from,
                            &to) == 2) {
                served.bytes.fromPc = from;
                served.bytes.toPc = to;
                haveBytes = true;
                continue;
            }
            static const std::string kDatabase = "--- database \"";
            const std::size_t close = line.rfind("\" ");
            if (line.rfind(kDatabase, 0) == 0 && close != std::string::npos &&
                close >= kDatabase.size())
                served.records[line.substr(kDatabase.size(), close - kDatabase.size())] =
                    std::strtoull(line.c_str() + close + 2, nullptr, 10);
        }
        if (!haveBytes)
            return std::nullopt;
        return served;
    }

    QTemporaryDir m_folder;
    pid_t m_pid = -1;
    int m_report = -1;
    std::string m_device;
};

// Maps COM`portNumber` to `handheld`'s device and opens `port` there as the
// link's port. False when it does not open.
inline bool openPortOn(const ChildHandheld& handheld, CComPort& port, int portNumber) {
    port.Close();
    platform::settings::writeValue(
        platform::settings::Hive::CurrentUser, platform::settings::kPortMapKey,
        QStringLiteral("COM%1").arg(portNumber), QString::fromStdString(handheld.devicePath()));
    port.m_nPort = portNumber;
    port.SetOwner([&port] { ReceiveSerialData(port); });
    const bool ok = port.Open() == 1;
    g_pComPort = &port;
    return ok;
}

} // namespace bench
