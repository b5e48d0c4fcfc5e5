/*
 * Checks LineClient over real loopback connections, with a ScriptedServer playing the other side
 * from a list of steps. Each test connects to the port the server was given, then compares the
 * lines read, or the NetError left after a failed call. A failed readLine gives nullopt, and the
 * cause is read from error().
 */
#include "platform/net/LineClient.h"

#include "tests/platform/net/ScriptedServer.h"

#include <gtest/gtest.h>

using platform::net::LineClient;
using platform::net::NetError;
using testing_support::ScriptedServer;
using namespace std::chrono_literals;

namespace {

// Time-outs that a loaded machine never reaches while the peer is talking.
constexpr auto kGenerous = 30s;

TEST(LineClientTest, LinesArrivingInPiecesAreReadWholeWithTheirEndsDropped) {
    // The first line is split across two sends. The second send also holds a line ended by a bare
    // LF and the start of a third, whose CR and LF arrive 50 ms apart.
    ScriptedServer server({ScriptedServer::send("+OK one"), ScriptedServer::pause(50),
                           ScriptedServer::send(" piece\r\nbare lf\nlast\r"),
                           ScriptedServer::pause(50), ScriptedServer::send("\n"),
                           ScriptedServer::expect("QUIT")});
    LineClient client(kGenerous);
    ASSERT_TRUE(client.connectTo(QStringLiteral("127.0.0.1"), server.port()));
    EXPECT_EQ(client.readLine(), QByteArray("+OK one piece"));
    EXPECT_EQ(client.readLine(), QByteArray("bare lf"));
    EXPECT_EQ(client.readLine(), QByteArray("last"));
    ASSERT_TRUE(client.send("QUIT\r\n"));
    // The server reads on after its script until the connection ends, so the client must close
    // before waitUntilDone, which would otherwise block.
    client.close();
    server.waitUntilDone();
    EXPECT_EQ(server.mismatch(), QString());
}

// A close ends the wait with Closed (not TimedOut) however long the idle
// time-out is; silence ends it with TimedOut.
TEST(LineClientTest, CloseAndSilenceEndTheWaitWithTheirOwnErrors) {
    struct Case {
        const char* name;
        std::vector<ScriptedServer::Step> script;
        std::chrono::milliseconds timeout;
        NetError error;
    };
    // The closing cases get 600 s, so a client that missed the close would hang visibly instead of
    // passing; only the silent case is meant to run out its 200 ms.
    const Case cases[] = {
        {"cut mid-line",
         {ScriptedServer::send("+OK hel"), ScriptedServer::close()},
         600s,
         NetError::Closed},
        {"closed at once", {ScriptedServer::close()}, 600s, NetError::Closed},
        {"silence", {ScriptedServer::send("+OK half")}, 200ms, NetError::TimedOut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(c.script);
        LineClient client(c.timeout);
        ASSERT_TRUE(client.connectTo(QStringLiteral("localhost"), server.port()));
        // The partial "+OK hel" or "+OK half" must not be handed out as a line.
        EXPECT_EQ(client.readLine(), std::nullopt);
        EXPECT_EQ(client.error(), c.error);
        EXPECT_FALSE(client.errorString().isEmpty());
    }
}

TEST(LineClientTest, ALineLongerThanTheLimitFailsAndClosesTheConnection) {
    // No line end is ever sent, so the client has to give up on length alone, once past 1000 of
    // the 5000 bytes.
    ScriptedServer server({ScriptedServer::send(QByteArray(5000, 'x'))});
    LineClient client(kGenerous);
    client.setMaxLineLength(1000);
    ASSERT_TRUE(client.connectTo(QStringLiteral("127.0.0.1"), server.port()));
    EXPECT_EQ(client.readLine(), std::nullopt);
    EXPECT_EQ(client.error(), NetError::LineTooLong);
    EXPECT_FALSE(client.isOpen());
}

TEST(LineClientTest, UnknownHostsAndClosedPortsFailToConnect) {
    LineClient client(kGenerous);
    // The top-level name "invalid" is reserved and never resolves.
    EXPECT_FALSE(client.connectTo(QStringLiteral("no-such-host.invalid"), 110));
    EXPECT_EQ(client.error(), NetError::HostNotFound);

    quint16 freePort = 0;
    {
        // This server only lends a port number: no client connects, and its destructor closes the
        // listener, so the connection attempt below is refused.
        ScriptedServer server({ScriptedServer::close()});
        freePort = server.port();
    }
    EXPECT_FALSE(client.connectTo(QStringLiteral("127.0.0.1"), freePort));
    EXPECT_EQ(client.error(), NetError::ConnectFailed);
    EXPECT_FALSE(client.send("NOOP\r\n"));
    // The failed send replaces the earlier ConnectFailed with its own error.
    EXPECT_EQ(client.error(), NetError::NotConnected);
}

} // namespace
