#pragma once
// The kernel's arbitrary-rate interface (termios2 with BOTHER). It lives in a
// file of its own because the kernel's termios structures clash with glibc's.

#include <optional>

namespace platform::serial::detail {

// Sets both directions of the open line to `rate` bits per second; false with
// errno set when the driver refuses.
bool setArbitraryRate(int fd, int rate);

// The output rate the driver holds, in bits per second.
std::optional<int> readArbitraryRate(int fd);

} // namespace platform::serial::detail
