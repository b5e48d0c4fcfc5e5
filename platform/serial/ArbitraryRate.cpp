/*
 * Sets and reads line rates as plain numbers through termios2, changing nothing but the speed.
 */
#include "platform/serial/ArbitraryRate.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace platform::serial::detail {

bool setArbitraryRate(int fd, int rate) {
    struct termios2 tio {};
    if (::ioctl(fd, TCGETS2, &tio) != 0) {
        return false;
    }
    // Both speed fields are cleared first, since BOTHER or-ed onto an old rate constant would
    // leave a mixed code.
    tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = static_cast<speed_t>(rate);
    tio.c_ospeed = static_cast<speed_t>(rate);
    return ::ioctl(fd, TCSETS2, &tio) == 0;
}

std::optional<int> readArbitraryRate(int fd) {
    struct termios2 tio {};
    if (::ioctl(fd, TCGETS2, &tio) != 0) {
        return std::nullopt;
    }
    return static_cast<int>(tio.c_ospeed);
}

} // namespace platform::serial::detail
