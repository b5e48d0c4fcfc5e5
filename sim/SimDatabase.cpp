#include "sim/SimDatabase.h"

#include <algorithm>

namespace sim {

Bytes SimRecord::body() const {
    return encodeBody(fields);
}

Bytes SimRecord::header() const {
    Bytes out;
    appendU32(out, static_cast<std::uint32_t>(body().size()));
    appendU32(out, id);
    appendU32(out, date);
    appendU16(out, static_cast<std::uint16_t>(fields.size()));
    out.push_back(category);
    out.push_back(flags);
    return out;
}

const SimRecord* SimDatabase::find(std::uint32_t id) const {
    const auto it = std::find_if(records.begin(), records.end(),
                                 [id](const SimRecord& r) { return r.id == id; });
    return it == records.end() ? nullptr : &*it;
}

SimRecord* SimDatabase::find(std::uint32_t id) {
    const auto it = std::find_if(records.begin(), records.end(),
                                 [id](const SimRecord& r) { return r.id == id; });
    return it == records.end() ? nullptr : &*it;
}

} // namespace sim
