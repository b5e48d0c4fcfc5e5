#pragma once
// The simulator's fixture file: the owner, the state and the databases the
// handheld starts with. The format is described in sim/README.md.

#include "sim/SimApplication.h"
#include "sim/SimDatabase.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

enum class PdaState { Normal, Reset, FailedLastSession };

struct Fixture {
    std::optional<std::string> ownerFirstName;
    std::optional<std::string> ownerLastName;
    std::optional<PdaState> state;
    std::vector<SimDatabase> databases;
    // Bytes of memory for databases, records and applications; absent: no limit.
    std::optional<std::size_t> memoryCapacity;
    // How many applications the handheld takes; absent: no limit.
    std::optional<std::size_t> applicationLimit;
    std::vector<SimApplication> applications;
};

// The owner-name reply may announce at most this many bytes.
inline constexpr std::size_t kMaxOwnerReplyLength = 220;
// Bytes of the owner-name reply after its length word.
std::size_t ownerReplyLength(const std::string& firstName, const std::string& lastName);
// False (with *error set) when a name holds a zero byte or the reply would
// be longer than the PC accepts.
bool ownerNamesFit(const std::string& firstName, const std::string& lastName, std::string* error);

// Parses the whole text; on the first bad line returns nullopt and sets
// *error to a message that starts with "line N: ".
std::optional<Fixture> parseFixture(std::string_view text, std::string* error);
// Reads and parses a file; a file that cannot be read is an error too.
std::optional<Fixture> loadFixtureFile(const std::string& path, std::string* error);

// The lines of a fixture that give a handheld `db` as it stands: its name,
// information block, handle, next id and listing option, then each record
// with its fields as hex. What only the PC's writes make (the padding and the
// lengths a writer announced, an id range, the database's text) is left out.
std::string formatFixtureDatabase(const SimDatabase& db);

} // namespace sim
