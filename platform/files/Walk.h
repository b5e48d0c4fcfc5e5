#pragma once
// The files layer's own way to a path: the folder that holds a path's last
// name is opened by walking from an open descriptor of the program folder,
// and whatever is then made, replaced, renamed or removed there is done
// relative to that descriptor. The decision "this lies inside" and the act
// are about the same folder: a folder on the way swapped for a link a moment
// later changes nothing, the act still lands in the folder that was walked.
// For platform/files and the database layer's opens (platform/db), which
// keep to the same folders under the same rule.

#include <QByteArray>
#include <QString>
#include <filesystem>
#include <memory>
#include <optional>

namespace platform::files::walk {

// An open descriptor, closed when the last holder lets it go.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor();
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : m_fd(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept;

    int get() const { return m_fd; }
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    explicit operator bool() const { return m_fd >= 0; }

private:
    int m_fd;
};
using Folder = std::shared_ptr<const Descriptor>;

// Whether the last name of a path is taken as it stands (a link there is the
// thing acted on: replaced, renamed or removed as a link) or followed, under
// the same rules as the folders on the way (to read what it leads to).
enum class Last { AsNamed, Followed };

// Where a path's last name lies.
struct Spot {
    Folder folder;    // the folder that holds the name, open (null on failure)
    QByteArray name;  // the name in it, as the file system takes it
    bool confined = false; // reached from the program folder: a link at the
                           // name, met later, is not followed
    int error = 0;    // why the folder could not be reached (ENOENT, ENOTDIR,
                      // EACCES, ...); ELOOP when refused for a link
    QString leadsTo;  // for a refusal: where the path leads through that link
    bool aside = false; // for a refusal: the link stays in the program folder
                        // but leaves the folder it stands in
    bool inPlace = false; // for a refusal: the link stands in the program folder
                          // in place of one of its folders (a user's folder)
    bool loop = false;  // for a refusal: links that lead round in a loop

    bool ok() const { return error == 0; }
    bool refused() const { return !leadsTo.isEmpty(); }
    int fd() const { return folder ? folder->get() : -1; }
};

// The spot of `path` (absolute or relative to the working folder). A path
// named inside the program folder (programFolder(), by its own spelling or
// where it leads) is walked from the program folder's descriptor: a link on
// the way is followed only where it leads below the folder it stands in
// (and so never out of the program folder, nor from one user's folder into
// another's), and never where it stands in the program folder itself in
// place of one of its folders (one user's folder would be another's); any
// other link refuses the path. A path named elsewhere, or with no program
// folder set, has its folder opened by its path.
Spot spotOf(const QString& path, Last last);

// Opens the file at `spot` (flags as for open(2)); a link there is not
// followed where the spot was reached from the program folder.
int openAt(const Spot& spot, int flags, unsigned mode = 0);

// Where `start` leads with every link on the way followed, also the last
// one and one that points nowhere yet (whose target a write would make):
// what canonical() gives for a path that exists, and for one that does not
// yet. ".." goes up from where the link led, as the system takes it.
// nullopt for a loop of links or a link that cannot be read. By path: for
// what a message says, never for a decision to act.
std::optional<std::filesystem::path> followLinks(const std::filesystem::path& start);

// `parent` and one more name, with one separator between them.
QString appendComponent(const QString& parent, const QString& name);

// For tests: walks as on a kernel without openat2 while it lives.
void setWithoutOpenat2(bool without);
bool withoutOpenat2();

} // namespace platform::files::walk
