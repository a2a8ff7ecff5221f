// trelvik-cli search against trelvik-device, loopback only.
#include "tests/support/child_process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

extern char** environ;

namespace trelvik {
namespace {

using namespace std::chrono_literals;

const test::ChildOptions kLoopbackEnv{.env = {"TRELVIK_INTERFACES=127.0.0.1"}};

class CliSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_fleet = std::make_unique<test::ChildProcess>(std::vector<std::string>{
            TRELVIK_DEVICE_BIN, "--no-http", "--count", "3", "--base-ip", "127.0.16.1", "--type", "IPCAMERA",
            "--type", "DVS", "--dvs-type", "4", "--model", "Cam, \"Pro\""});
        ASSERT_TRUE(m_fleet->WaitForLine("ready", 10s));
    }
    std::unique_ptr<test::ChildProcess> m_fleet;
};

TEST_F(CliSearch, JsonHasEveryKeyWithNumbersAsNumbers)
{
    test::CommandResult r =
        test::RunCommand({TRELVIK_CLI_BIN, "search", "--wait", "1", "--format", "json"}, kLoopbackEnv);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("searching"), std::string::npos) << "no status line off a terminal: " << r.err;
    // Only the test's own fleet: other simulators on this machine may answer too.
    nlohmann::json devices = nlohmann::json::array();
    for (const nlohmann::json& d : nlohmann::json::parse(r.out))
        if (d["ip"].get<std::string>().starts_with("127.0.16."))
            devices.push_back(d);
    ASSERT_EQ(devices.size(), 3u);
    const nlohmann::json& dvs = devices[1];
    EXPECT_GT(dvs["index"].get<int>(), devices[0]["index"].get<int>());
    EXPECT_EQ(dvs["type"], "DVS");
    EXPECT_EQ(dvs["model"], "Cam, \"Pro\"");
    EXPECT_EQ(dvs["ip"], "127.0.16.2");
    EXPECT_EQ(dvs["http_port"], 80);
    EXPECT_EQ(dvs["rtsp_port"], 554);
    EXPECT_EQ(dvs["mac"], "00:1A:2B:00:00:02");
    EXPECT_EQ(dvs["channels"], 1);
    EXPECT_TRUE(dvs["mac_crc"].is_number());
    EXPECT_EQ(dvs["device_info"], 0x22A14);
    EXPECT_EQ(dvs["reply_from"], "127.0.0.1") << "the simulator answers from loopback for every device";
}

TEST_F(CliSearch, CsvQuotesWhereNeededAndTableHasHeadings)
{
    test::CommandResult csv = test::RunCommand({TRELVIK_CLI_BIN, "search", "--wait", "1", "--format", "csv"}, kLoopbackEnv);
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    EXPECT_EQ(csv.out.substr(0, csv.out.find('\n')),
              "index,type,model,ip,http_port,rtsp_port,mac,channels,mac_crc,device_info");
    EXPECT_NE(csv.out.find(",IPCAMERA,\"Cam, \"\"Pro\"\"\",127.0.16.1,80,554,00:1A:2B:00:00:01,1,"), std::string::npos)
        << csv.out;

    test::CommandResult table = test::RunCommand({TRELVIK_CLI_BIN, "search", "--wait", "1"}, kLoopbackEnv);
    ASSERT_EQ(table.exitCode, 0) << table.err;
    EXPECT_EQ(table.out.rfind("序号  设备类型", 0), 0u) << table.out;
    // The reply came from 127.0.0.1, not from the address the device reports: marked, with a note.
    EXPECT_NE(table.out.find("127.0.16.3*"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("\n* the reply came from another address"), std::string::npos) << table.out;
    EXPECT_TRUE(table.err.empty()) << table.err;
}

TEST_F(CliSearch, RowsPastMaxDevicesAreCountedOnStandardError)
{
    std::filesystem::path config = std::filesystem::temp_directory_path() /
                                   ("trelvik-cli-max-" + std::to_string(::getpid()));
    std::filesystem::create_directories(config / "trelvik");
    std::ofstream(config / "trelvik" / "trelvik.conf") << "MaxDevices=2\n";
    test::CommandResult r = test::RunCommand(
        {TRELVIK_CLI_BIN, "search", "--wait", "1", "--format", "json"},
        {.env = {"TRELVIK_INTERFACES=127.0.0.1", "XDG_CONFIG_HOME=" + config.string()}});
    std::filesystem::remove_all(config);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out).size(), 2u);
    // Three devices of the test's own answered (others on this machine may add to them).
    std::size_t at = r.err.find(" more devices were not listed (at most 2 rows; the setting MaxDevices raises it)");
    ASSERT_NE(at, std::string::npos) << r.err;
    std::size_t start = r.err.rfind(' ', at - 1) + 1;
    EXPECT_GE(std::stoul(r.err.substr(start, at - start)), 1u) << r.err;
}

struct TerminalRun {
    int exitCode = -1;
    std::string out;  // the pipe
    std::string err;  // what the terminal received
};

// Runs the CLI with its standard error on a pseudo-terminal and its standard output
// on a pipe, as `trelvik-cli search > devices.txt` typed at a terminal.
TerminalRun RunWithTerminalStderr(const std::vector<std::string>& args, const std::string& env)
{
    TerminalRun run;
    int master = -1, slave = -1;
    int out[2];
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        return run;
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, slave, 2);
    std::vector<std::string> environment{env};
    for (char** e = environ; *e; ++e)
        if (!std::string(*e).starts_with("TRELVIK_"))
            environment.emplace_back(*e);
    std::vector<char*> envp, argv;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings = args;
    for (std::string& a : argStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(slave);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(master);
        ::close(out[0]);
        return run;
    }
    // Both until they end: the terminal gives EIO once the child's side is closed.
    pollfd fds[2] = {{master, POLLIN, 0}, {out[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.err, &run.out};
    int open = 2;
    while (open > 0 && ::poll(fds, 2, 60000) > 0) {
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            ::close(fds[i].fd);
            fds[i].fd = -1;
            --open;
        }
    }
    for (pollfd& fd : fds)
        if (fd.fd >= 0)
            ::close(fd.fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST_F(CliSearch, TerminalShowsWhatTheSearchDoesAndWipesItBeforeTheResult)
{
    TerminalRun r = RunWithTerminalStderr({TRELVIK_CLI_BIN, "search", "--wait", "1.5", "--format", "csv"},
                                          "TRELVIK_INTERFACES=127.0.0.1");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(",127.0.16.3,"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("searching"), std::string::npos) << "the status stays off the result: " << r.out;
    EXPECT_NE(r.err.find("\r\033[Ksearching from 1 interface(s): 2 s left, "), std::string::npos) << r.err;
    // Other simulators on the machine may answer too: the counts shown grow to at
    // least this test's fleet and never pass the rows printed.
    std::size_t rows = static_cast<std::size_t>(std::count(r.out.begin(), r.out.end(), '\n')) - 1;
    std::size_t most = 0;
    const std::regex count(R"(, (\d+) device\(s\) so far)");
    for (auto it = std::sregex_iterator(r.err.begin(), r.err.end(), count); it != std::sregex_iterator(); ++it)
        most = std::max(most, static_cast<std::size_t>(std::stoul((*it)[1])));
    EXPECT_GE(most, 3u) << "the fleet's replies are counted while the search waits: " << r.err;
    EXPECT_LE(most, rows) << r.err << "\n" << r.out;
    // The last thing on the terminal wipes the line, so the prompt starts clean.
    EXPECT_TRUE(r.err.ends_with("\r\033[K")) << r.err;
}

TEST(CliSearchFailure, NoSocketIsAnErrorWithOneLine)
{
    // 192.0.2.1 is no local address, so no socket opens and nothing is sent.
    test::CommandResult r = test::RunCommand({TRELVIK_CLI_BIN, "search", "--wait", "0.1", "--interface", "192.0.2.1"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("no search socket"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
    EXPECT_TRUE(r.out.empty());
}

} // namespace
} // namespace trelvik
