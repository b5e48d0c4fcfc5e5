// The kavri-sim program: prints the device, serves, and writes its transcript
// when it is told to stop.

#include "PtyPeer.h"
#include "WireBytes.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using simtest::PtyPeer;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

namespace fs = std::filesystem;

// Runs the real program as a child process, one at a time, with its files in a scratch directory.
// A test writes a fixture, calls launch() and talks to the returned device through a PtyPeer. It
// then reaps the child with stopAndWait() or waitExit(), which both reset m_pid.
class SimProgramTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running in parallel out of each other's directory.
        m_dir = fs::temp_directory_path() / ("simprogram" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
    }
    void TearDown() override {
        // Reached with a live child when an ASSERT left the test early. The check matters: kill()
        // with -1 would signal every process the user may signal. The child is reaped before its
        // directory goes, so it can't write there afterwards.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        fs::remove_all(m_dir);
    }

    static std::string readAll(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path write(const std::string& name, const std::string& content) {
        const fs::path p = m_dir / name;
        // The temporary stream closes at the end of this statement, so the content is on file
        // before a child opens it.
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }

    // Starts the program; returns the first line it prints (the device).
    std::string launch(std::vector<std::string> args) {
        int out[2];
        if (::pipe(out) != 0) {
            return {};
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        args.insert(args.begin(), KAVRI_SIM_PROGRAM);
        // The pointers refer to the strings inside args, so args must not change from here until
        // the spawn.
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        const int rc =
            posix_spawn(&m_pid, KAVRI_SIM_PROGRAM, &actions, nullptr, argv.data(), environ);
        // The parent's copy of the write end has to be closed next. While it stays open, the read
        // below would never see end of file from a child that exits without printing.
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0) {
            ::close(out[0]);
            m_pid = -1;
            return {};
        }
        std::string line;
        char c;
        // Blocks until the child has printed a whole line or its output ends. A program that exits
        // without printing therefore gives an empty string, which the rejection tests expect.
        while (::read(out[0], &c, 1) == 1 && c != '\n') {
            line.push_back(c);
        }
        ::close(out[0]);
        return line;
    }

    // Gives the exit code, or -1 if a signal ended the child. A result of 0 thus shows that the
    // program handled SIGTERM and exited by itself. Read the transcript only after this returns,
    // since it is written on stopping.
    int stopAndWait() {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // For runs that end by themselves: no signal is sent, so this would block on a program that
    // goes on serving.
    int waitExit() {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path m_dir;
    pid_t m_pid = -1;
};

TEST_F(SimProgramTest, ServesTheFixtureAndWritesTheTranscript) {
    const fs::path fixture = write("fixture.txt", "owner \"A\" \"B\"\nstate reset\n");
    const fs::path transcript = m_dir / "transcript.txt";
    const std::string device =
        launch({"--fixture", fixture, "--attention", "--transcript", transcript});
    ASSERT_FALSE(device.empty());
    {
        PtyPeer peer(device);
        ASSERT_TRUE(peer.isOpen());
        // The attention byte repeats every second until a session opens, so
        // one may cross any reply; skip them.
        auto nextReply = [&peer] {
            simtest::Bytes b = peer.read(1);
            // An empty read ends the loop too, so a missing reply fails the matcher instead of
            // looping.
            while (!b.empty() && b[0] == 0x03) {
                b = peer.read(1);
            }
            return b;
        };
        EXPECT_THAT(peer.read(1), ElementsAre(0x03));
        peer.send({0x61});
        EXPECT_THAT(nextReply(), ElementsAre(0x05));
        peer.send({0x9E});
        EXPECT_THAT(nextReply(), ElementsAre(0x9F));
    }
    EXPECT_EQ(stopAndWait(), 0);

    const std::string text = readAll(transcript);
    EXPECT_THAT(text, HasSubstr("SIM>PC 0x03"));
    EXPECT_THAT(text, HasSubstr("PC>SIM 0x61"));
    EXPECT_THAT(text, HasSubstr("--- commands\n"));
    EXPECT_THAT(text, HasSubstr("QueryState -> 0x9F"));
}

TEST_F(SimProgramTest, ServesTheFixturesDatabases) {
    // The doubled backslash puts the two characters \0 in the fixture text. A real zero byte would
    // cut the string short here.
    const fs::path fixture = write("fixture.txt", "memory 4096\n"
                                                  "database \"Memo\" handle=0x44332211\n"
                                                  "record id=16 \"Hi\\0\"\n");
    const std::string device = launch({"--fixture", fixture});
    ASSERT_FALSE(device.empty());
    PtyPeer peer(device);
    ASSERT_TRUE(peer.isOpen());
    peer.send({0x11});
    EXPECT_THAT(peer.read(1), ElementsAre(0x12));
    peer.send(
        simtest::cat({{0x13, 'M', 'e', 'm', 'o', 0x00}, simtest::sumOf({'M', 'e', 'm', 'o'})}));
    // 0x14, length 10, the handle, no information block, six trailer bytes.
    const simtest::Bytes reply = peer.read(15);
    // Must stop the test on a short reply, because the next check takes the first 9 bytes. 15 is
    // the 0x14, four length bytes and 10 of content: 4 for the handle, 6 for the trailer. The
    // handle 0x44332211 arrives lowest byte first.
    ASSERT_EQ(reply.size(), 15u);
    EXPECT_THAT(simtest::Bytes(reply.begin(), reply.begin() + 9),
                ElementsAre(0x14, 0x0A, 0x00, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44));
    EXPECT_EQ(stopAndWait(), 0);
}

// With --link the program names the link it points at its device, which is
// what a port is mapped to, and takes it away when it stops.
TEST_F(SimProgramTest, PrintsTheLinkItPointsAtItsDevice) {
    const fs::path fixture = write("fixture.txt", "owner \"A\" \"B\"\n");
    const fs::path link = m_dir / "cradle";
    ASSERT_EQ(launch({"--fixture", fixture, "--link", link}), link.string());
    EXPECT_EQ(fs::read_symlink(link).string().rfind("/dev/pts/", 0), 0u);
    {
        PtyPeer peer(link.string());
        ASSERT_TRUE(peer.isOpen());
        peer.send({0x3A});
        EXPECT_THAT(peer.read(1), ElementsAre(0x3B));
    }
    EXPECT_EQ(stopAndWait(), 0);
    // symlink_status looks at the link itself. Following it would report a leftover link as gone
    // once its device had vanished.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

// What the benches read back from a child handheld: the records each
// database holds and the bytes each way; --silent answers nothing.
TEST_F(SimProgramTest, SilentHandheldReportsItsDatabasesAndBytes) {
    const fs::path fixture = write("fixture.txt", "database \"Memo\"\n"
                                                  "record id=16 \"Hi\\0\"\n"
                                                  "record id=17 \"Ho\\0\"\n"
                                                  "database \"Empty \\\"one\\\"\"\n");
    const fs::path report = m_dir / "report.txt";
    const std::string device =
        launch({"--fixture", fixture, "--silent", "--no-command-log", "--transcript", report});
    ASSERT_FALSE(device.empty());
    {
        PtyPeer peer(device);
        ASSERT_TRUE(peer.isOpen());
        peer.send({0x3A});
        EXPECT_TRUE(peer.read(1, std::chrono::milliseconds(300)).empty());
    }
    EXPECT_EQ(stopAndWait(), 0);

    const std::string text = readAll(report);
    EXPECT_THAT(text, HasSubstr("--- database \"Memo\" 2 records\n"));
    EXPECT_THAT(text, HasSubstr("--- database \"Empty \"one\"\" 0 records\n"));
    // The single ping byte is counted although it got no answer.
    EXPECT_THAT(text, HasSubstr("--- bytes 1 from the PC, 0 to the PC\n"));
    EXPECT_THAT(text, testing::Not(HasSubstr("Ping")));
}

TEST_F(SimProgramTest, AttentionNeedsTheCommandLog) {
    const fs::path fixture = write("fixture.txt", "state normal\n");
    // Refused options exit with 2, a fixture that can't be parsed with 1.
    EXPECT_TRUE(launch({"--fixture", fixture, "--attention", "--no-command-log"}).empty());
    EXPECT_EQ(waitExit(), 2);
}

TEST_F(SimProgramTest, RejectsABadFixtureNamingTheLine) {
    const fs::path fixture = write("bad.txt", "database \"A\"\nrecord id=x\n");
    EXPECT_TRUE(launch({"--fixture", fixture}).empty());
    EXPECT_EQ(waitExit(), 1);
    // A second launch is fine here because waitExit() has already reaped the first child.
    EXPECT_TRUE(launch({"--no-such-option"}).empty());
    EXPECT_EQ(waitExit(), 2);
}

} // namespace
