#pragma once
// A started simulator with a plain POSIX peer on its line, for the tests of
// the record and database commands.

#include "PtyPeer.h"
#include "WireBytes.h"
#include "sim/SimHandheld.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace simtest {

using namespace std::chrono_literals;

class SimLinkFixture : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(sim.start(&error)) << error;
        peer = std::make_unique<PtyPeer>(sim.devicePath());
        ASSERT_TRUE(peer->isOpen());
    }

    Bytes exchange(const Bytes& request, std::size_t replyBytes) {
        peer->send(request);
        return peer->read(replyBytes);
    }

    void toWritePhase() { ASSERT_EQ(exchange({0x44}, 1), Bytes{0x48}); }
    void toReadPhase() { ASSERT_EQ(exchange({0x43}, 1), Bytes{0x47}); }
    void toInstallPhase() { ASSERT_EQ(exchange({0x3C}, 1), Bytes{0x3D}); }

    // Whatever the handheld still had to say comes before the ping's answer.
    void expectNothingThenPing() { EXPECT_EQ(exchange({0x3A}, 1), Bytes{0x3B}); }

    // The log line of the n-th request (1-based), once it is there.
    std::string logLine(std::size_t n) {
        if (!sim.waitForCommands(n, 5s)) {
            return "(no log entry " + std::to_string(n) + ")";
        }
        return sim.commandLog()[n - 1].line();
    }

    sim::SimHandheld sim;
    std::unique_ptr<PtyPeer> peer;
};

// A field's length prefix: 7-bit groups, lowest first, shifted left by one,
// bit 0 on the last.
inline Bytes prefixOf(std::uint32_t length) {
    Bytes out;
    do {
        auto group = static_cast<std::uint8_t>((length & 0x7F) << 1);
        length >>= 7;
        if (length == 0) {
            group |= 1;
        }
        out.push_back(group);
    } while (length != 0);
    return out;
}

inline Bytes bodyOf(const std::vector<Bytes>& fields) {
    Bytes out;
    for (const Bytes& f : fields) {
        out = cat({out, prefixOf(static_cast<std::uint32_t>(f.size())), f});
    }
    return out;
}

// A 16-byte record header.
inline Bytes headerOf(std::uint32_t bodyLength, std::uint32_t id, std::uint32_t date,
                      std::uint16_t fieldCount, std::uint8_t category, std::uint8_t flags) {
    return cat({le32(bodyLength), le32(id), le32(date), le16(fieldCount), Bytes{category, flags}});
}

inline sim::SimRecord makeRecord(std::uint32_t id, std::vector<Bytes> fields,
                                 std::uint8_t flags = 0) {
    sim::SimRecord r;
    r.id = id;
    r.date = 0x36DF0800;
    r.flags = flags;
    r.fields = std::move(fields);
    return r;
}

} // namespace simtest
