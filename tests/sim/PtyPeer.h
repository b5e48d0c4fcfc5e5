#pragma once
// The PC end of the line for the simulator's tests: plain POSIX reads and
// writes on the slave device, nothing shared with the suite's own serial code.

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace simtest {

using Bytes = std::vector<std::uint8_t>;

class PtyPeer {
public:
    explicit PtyPeer(const std::string& devicePath);
    ~PtyPeer();
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    void close();

    void send(const Bytes& bytes);
    void send(std::initializer_list<std::uint8_t> bytes) { send(Bytes(bytes)); }
    // Up to `count` bytes; fewer when the deadline passes or the line is gone.
    Bytes read(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // True when the line reports end of file or an error before the deadline.
    bool waitForHangup(std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    int m_fd = -1;
};

} // namespace simtest
