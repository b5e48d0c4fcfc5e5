#pragma once
// What the benchmarks measure besides wall time: the process's and the
// calling thread's CPU time, the process's memory, and the time a number of bytes takes on the
// cradle's line.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <malloc.h>

namespace bench {

inline double cpuSeconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}
inline double threadCpuSeconds() {
    return cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
}
// All threads of the process: with the handheld in a child process, the
// PC's whole cost (its helper threads included).
inline double processCpuSeconds() {
    return cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

// The PC's CPU over a stretch of work, the process's and the calling
// thread's.
struct CpuSpan {
    double process = 0;
    double thread = 0;
};
class CpuClock {
public:
    CpuClock() : m_process(processCpuSeconds()), m_thread(threadCpuSeconds()) {}
    void addTo(CpuSpan& total) const {
        total.process += processCpuSeconds() - m_process;
        total.thread += threadCpuSeconds() - m_thread;
    }

private:
    double m_process;
    double m_thread;
};

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); 0 when unreadable.
inline double statusKiB(const char* field) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return 0;
    char line[256];
    double kib = 0;
    const std::size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
            kib = std::strtod(line + length + 1, nullptr);
            break;
        }
    }
    std::fclose(status);
    return kib;
}

// Peak memory from here on: the heap's free memory is handed back to the
// system first (else a routine that reuses what the set-up freed shows no
// growth at all), then the kernel's high-water mark is set back to the
// present resident size (Linux >= 4.0), which is returned in KiB. Growth is
// then statusKiB("VmHWM") minus that.
inline double resetPeakKiB() {
    malloc_trim(0);
    if (std::FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", clear);
        std::fclose(clear);
    }
    return statusKiB("VmRSS");
}

// 8N1: a start bit, 8 data bits and a stop bit for every byte.
inline double wireSeconds(double bytes, int baudRate) {
    return bytes * 10.0 / baudRate;
}

} // namespace bench
