/*
 * Opens a pseudo-terminal pair and manages a symbolic link that can lead to it. PtyLink::open goes
 * from the master to the slave's name, a held slave descriptor and raw mode; if a step fails, the
 * half-built object is destroyed and its UniqueFd members close what was opened. pointLink and
 * removeLinkTo work on paths alone, so closing a PtyLink leaves a link standing until removeLinkTo
 * is called with the same target.
 */
#include "sim/PtyLink.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        // The other object is emptied before our old descriptor is closed, so the number has one
        // owner throughout.
        reset(other.release());
    }
    return *this;
}

// Hands ownership to the caller, who must now close the descriptor.
int UniqueFd::release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

// The new descriptor must not be the one already held, which is closed first. Without an argument
// this just closes.
void UniqueFd::reset(int fd) {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    m_fd = fd;
}

namespace {

bool makeRaw(int fd) {
    termios tio{};
    // Starting from the current settings keeps those that the lines below do not touch.
    if (tcgetattr(fd, &tio) != 0) {
        return false;
    }
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    // A blocking read returns as soon as one byte is there, with no timer.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, B57600);
    cfsetospeed(&tio, B57600);
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

// Reads errno, so it must run before another call can change it.
std::string systemError(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

} // namespace

bool pointLink(const std::string& linkPath, const std::string& target, std::string* error) {
    auto fail = [error](std::string message) {
        if (error != nullptr) {
            *error = std::move(message);
        }
        return false;
    };
    // The process id and the counter keep names apart between processes and threads, as in
    // "dev.new-1234-1". The name stays in the link's own directory because a rename cannot cross
    // file systems.
    static std::atomic<unsigned> made{0};
    const std::string beside =
        linkPath + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(++made);
    if (::symlink(target.c_str(), beside.c_str()) != 0) {
        return fail(systemError("symlink"));
    }
    // Goes round again only when the path was occupied at the first rename and gone by the second.
    for (;;) {
        if (::renameat2(AT_FDCWD, beside.c_str(), AT_FDCWD, linkPath.c_str(), RENAME_NOREPLACE) ==
            0) {
            return true;
        }
        if (errno != EEXIST) {
            break;
        }
        // Swapped, not replaced: what was there is looked at once it is
        // beside, where nobody can change it under us any more.
        if (::renameat2(AT_FDCWD, beside.c_str(), AT_FDCWD, linkPath.c_str(), RENAME_EXCHANGE) !=
            0) {
            if (errno == ENOENT) {
                continue; // gone meanwhile: made afresh above
            }
            break;
        }
        struct stat old {};
        // lstat looks at the entry itself; stat would follow an old link and report its target.
        if (::lstat(beside.c_str(), &old) == 0 && !S_ISLNK(old.st_mode)) {
            // Only once the user's file is back in its place is what stands
            // beside our own link; if it cannot go back it stays, said.
            if (::renameat2(AT_FDCWD, beside.c_str(), AT_FDCWD, linkPath.c_str(),
                            RENAME_EXCHANGE) != 0) {
                return fail(linkPath + " is not a link: not replaced, and it could not be put " +
                            "back (" + systemError("rename") + "); it is now " + beside);
            }
            ::unlink(beside.c_str());
            return fail(linkPath + " is not a link: not replaced");
        }
        ::unlink(beside.c_str());
        return true;
    }
    // The text is built before the unlink, which could overwrite errno.
    const std::string message = systemError(("cannot make the link " + linkPath).c_str());
    ::unlink(beside.c_str());
    return fail(message);
}

void removeLinkTo(const std::string& linkPath, const std::string& target) {
    char leads[4096];
    // readlink adds no closing zero, so the length marks the end. It fails on anything that is not
    // a link, and nothing is removed then. The stored text is compared as it stands, not resolved.
    const ssize_t length = ::readlink(linkPath.c_str(), leads, sizeof leads);
    if (length > 0 && std::string(leads, static_cast<size_t>(length)) == target) {
        ::unlink(linkPath.c_str());
    }
}

std::unique_ptr<PtyLink> PtyLink::open(std::string* error) {
    auto fail = [error](std::string message) -> std::unique_ptr<PtyLink> {
        if (error != nullptr) {
            *error = std::move(message);
        }
        return nullptr;
    };
    // The constructor is private, which rules out std::make_unique.
    std::unique_ptr<PtyLink> link(new PtyLink);
    link->m_master.reset(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!link->m_master.valid()) {
        return fail(systemError("posix_openpt"));
    }
    const int master = link->m_master.get();
    // The slave cannot be opened until the master has been unlocked, so this comes before the open
    // below.
    if (grantpt(master) != 0 || unlockpt(master) != 0) {
        return fail(systemError("grantpt/unlockpt"));
    }
    char name[128];
    if (ptsname_r(master, name, sizeof name) != 0) {
        return fail(systemError("ptsname_r"));
    }
    link->m_slavePath = name;
    // On Linux a master read fails with EIO once the last slave descriptor is closed; this one
    // prevents that. O_NOCTTY keeps the terminal from becoming the process's controlling terminal.
    link->m_heldSlave.reset(::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!link->m_heldSlave.valid()) {
        return fail(systemError("open slave"));
    }
    // The line discipline belongs to the slave; setting it through both
    // descriptors makes the PC's first open see a raw 8-bit line with no echo.
    if (!makeRaw(link->m_heldSlave.get()) || !makeRaw(master)) {
        return fail(systemError("tcsetattr"));
    }
    // The flag is added to those already set; master reads then return EAGAIN instead of waiting.
    const int flags = fcntl(master, F_GETFL);
    if (flags < 0 || fcntl(master, F_SETFL, flags | O_NONBLOCK) != 0) {
        return fail(systemError("fcntl"));
    }
    return link;
}

// Calling this twice is harmless, as reset skips an empty descriptor. The slave path is kept, so
// it can still be given to removeLinkTo.
void PtyLink::close() {
    m_master.reset();
    m_heldSlave.reset();
}

} // namespace sim
