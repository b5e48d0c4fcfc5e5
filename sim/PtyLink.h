#pragma once
// The pseudo-terminal pair the simulator serves on. The simulator keeps a
// descriptor of the slave side open for its whole life, so the PC can open
// and close the device as often as it likes without the master side ever
// seeing a hang-up.

#include <memory>
#include <string>

namespace sim {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release();
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

// Points the symbolic link `linkPath` at `target`, made anew in one step (a
// link made beside it takes its place), so that whoever follows the path sees
// a new link and never a moment without one. Only a link is replaced:
// anything else at `linkPath` is put back and refused. False with *error set
// when it cannot be done.
bool pointLink(const std::string& linkPath, const std::string& target, std::string* error);
// Removes the link at `linkPath` when it still leads to `target` (nobody has
// pointed it elsewhere since).
void removeLinkTo(const std::string& linkPath, const std::string& target);

class PtyLink {
public:
    // Opens a raw pair; nullptr with *error set when it cannot.
    static std::unique_ptr<PtyLink> open(std::string* error);

    int master() const { return m_master.get(); }
    const std::string& slavePath() const { return m_slavePath; }
    bool isOpen() const { return m_master.valid(); }
    // Cuts the line: the PC's next read sees the device gone.
    void close();

private:
    PtyLink() = default;

    UniqueFd m_master;
    UniqueFd m_heldSlave;
    std::string m_slavePath;
};

} // namespace sim
