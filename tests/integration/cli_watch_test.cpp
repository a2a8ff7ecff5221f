// trelvik-cli search --watch against trelvik-device, loopback only.
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace trelvik {
namespace {

using namespace std::chrono_literals;

const test::ChildOptions kLoopbackEnv{.env = {"TRELVIK_INTERFACES=127.0.0.1"}};

// Generous: searches run every second, but a loaded sanitizer machine is slow.
constexpr auto kEventDeadline = 60s;
// Reads in what a child has already written: its lines reach the test only on a wait.
constexpr auto kDrain = 200ms;
// Far below the hour that the interrupted search or pause would otherwise last.
constexpr auto kStopDeadline = 30s;

// MACs of this process's own devices: other simulators on the machine answer too,
// and their devices come and go with their tests.
std::string OwnMacPrefix()
{
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "02:7E:%02X:%02X:", (::getpid() >> 8) & 0xFF, ::getpid() & 0xFF);
    return prefix;
}

// `replyFromDefault`: the devices answer from the address the system picks, not
// their own, as a device behind a proxy does.
std::unique_ptr<test::ChildProcess> StartDevices(int count, int firstHost, const std::string& macSuffix,
                                                 bool replyFromDefault = false)
{
    std::vector<std::string> argv{TRELVIK_DEVICE_PATH, "--no-http", "--count", std::to_string(count), "--base-ip",
                                  "127.0.46." + std::to_string(firstHost), "--mac-base", OwnMacPrefix() + macSuffix};
    if (replyFromDefault)
        argv.push_back("--reply-from-default");
    return std::make_unique<test::ChildProcess>(std::move(argv));
}

// A JSON event line about one of this process's devices: {event, mac, ip}.
struct OwnEvent {
    std::string event;
    std::string mac;
    std::string ip;
};

std::optional<OwnEvent> ParseOwnEvent(const std::string& line)
{
    nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
    if (!event.is_object() || !event.contains("mac") || !event["mac"].get<std::string>().starts_with(OwnMacPrefix()))
        return std::nullopt;
    return OwnEvent{event["event"], event["mac"], event["ip"]};
}

// Waits for the event `event` about device `mac` from line `from` on; its line number.
std::optional<std::size_t> WaitForEvent(test::ChildProcess& watch, const std::string& event, const std::string& mac,
                                        std::size_t from)
{
    return watch.WaitForLine(
        [&](const std::string& line) {
            std::optional<OwnEvent> own = ParseOwnEvent(line);
            return own && own->event == event && own->mac == mac;
        },
        kEventDeadline, from);
}

// This process's events among lines [from, to).
std::vector<std::string> OwnEvents(const test::ChildProcess& watch, std::size_t from, std::size_t to)
{
    std::vector<std::string> events;
    for (std::size_t i = from; i < to && i < watch.Lines().size(); ++i)
        if (std::optional<OwnEvent> own = ParseOwnEvent(watch.Lines()[i]))
            events.push_back(own->event + " " + own->mac + " " + own->ip);
    return events;
}

TEST(CliWatch, ReportsDevicesThatStartAndStopAndEndsWithZeroOnSigterm)
{
    const std::string first = OwnMacPrefix() + "00:01";
    const std::string second = OwnMacPrefix() + "00:02";
    const std::string later = OwnMacPrefix() + "01:01";
    std::unique_ptr<test::ChildProcess> site = StartDevices(2, 1, "00:01");
    ASSERT_TRUE(site->WaitForLine("ready", 10s));

    test::ChildProcess watch({TRELVIK_CLI_PATH, "search", "--watch", "1", "--format", "json"}, kLoopbackEnv);
    std::optional<std::size_t> foundFirst = WaitForEvent(watch, "found", first, 0);
    std::optional<std::size_t> foundSecond = WaitForEvent(watch, "found", second, 0);
    ASSERT_TRUE(foundFirst && foundSecond) << watch.Output();
    // Every line is one JSON object: a search's row keys and the event.
    nlohmann::json line = nlohmann::json::parse(watch.Lines()[*foundFirst]);
    std::vector<std::string> keys;
    for (const auto& [key, value] : line.items())
        keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"channels", "device_info", "event", "http_port", "index", "ip", "mac",
                                              "mac_crc", "model", "protocol", "reply_from", "rtsp_port", "type", "via"}));
    EXPECT_EQ(line["ip"], "127.0.46.1");

    std::unique_ptr<test::ChildProcess> newcomer = StartDevices(1, 11, "01:01");
    ASSERT_TRUE(newcomer->WaitForLine("ready", 10s));
    std::size_t beforeNewcomer = watch.Lines().size();
    std::optional<std::size_t> foundLater = WaitForEvent(watch, "found", later, beforeNewcomer);
    ASSERT_TRUE(foundLater) << watch.Output();
    EXPECT_EQ(ParseOwnEvent(watch.Lines()[*foundLater])->ip, "127.0.46.11");

    ASSERT_EQ(site->Stop(), 0);
    std::size_t stopped = watch.Lines().size();
    std::optional<std::size_t> goneFirst = WaitForEvent(watch, "gone", first, stopped);
    std::optional<std::size_t> goneSecond = WaitForEvent(watch, "gone", second, stopped);
    ASSERT_TRUE(goneFirst && goneSecond) << watch.Output();

    // Up to there, the devices came once each, went once each, and the one still
    // answering neither changed nor went.
    std::size_t end = std::max(*goneFirst, *goneSecond) + 1;
    std::vector<std::string> events = OwnEvents(watch, 0, end);
    std::sort(events.begin(), events.end());
    EXPECT_EQ(events, (std::vector<std::string>{"found " + first + " 127.0.46.1", "found " + second + " 127.0.46.2",
                                                "found " + later + " 127.0.46.11", "gone " + first + " 127.0.46.1",
                                                "gone " + second + " 127.0.46.2"}))
        << watch.Output();

    EXPECT_EQ(watch.Stop(kStopDeadline), 0) << watch.Output();
}

// The local ports of the process's UDP sockets, from /proc: the search's and the
// WS-Discovery one, in no order that can be relied on.
std::set<int> UdpPortsOf(int pid)
{
    std::set<std::string> sockets;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        std::error_code error;
        std::string target = std::filesystem::read_symlink(fd.path(), error).string();
        if (!error && target.starts_with("socket:["))
            sockets.insert(target.substr(8, target.size() - 9));
    }
    std::set<int> ports;
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line); // the headings
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        if (sockets.contains(inode))
            ports.insert(std::stoi(local.substr(local.find(':') + 1), nullptr, 16));
    }
    return ports;
}

// A device listed once, then kept out of every later search's rows by devices that
// answer before it (MaxDevices 2), still answers: it is never reported gone, as the
// dialog never greys a device that answers.
TEST(CliWatch, DeviceKeptOutOfTheRowsByTheBoundIsNotGone)
{
    test::TempFolder config("trelvik-watch-config");
    ASSERT_TRUE(config.Valid());
    config.Write("trelvik/trelvik.conf", "MaxDevices=2\n");
    test::ChildOptions options = kLoopbackEnv;
    options.env.push_back("XDG_CONFIG_HOME=" + config.String());

    // It answers each search 300 ms late: once the early ones come, the rows are full.
    const std::string late = OwnMacPrefix() + "03:01";
    auto lateDevice = std::make_unique<test::ChildProcess>(std::vector<std::string>{
        TRELVIK_DEVICE_PATH, "--no-http", "--count", "1", "--base-ip", "127.0.46.31", "--mac-base", late,
        "--delay-ms", "300", "--verbose"});
    ASSERT_TRUE(lateDevice->WaitForLine("ready", 10s));
    test::ChildProcess watch({TRELVIK_CLI_PATH, "search", "--watch", "1", "--wait", "1", "--format", "json"},
                             options);
    ASSERT_TRUE(WaitForEvent(watch, "found", late, 0)) << watch.Output();

    std::unique_ptr<test::ChildProcess> early = StartDevices(2, 32, "03:02");
    ASSERT_TRUE(early->WaitForLine("ready", 10s));
    const std::size_t crowded = watch.Lines().size();
    ASSERT_TRUE(WaitForEvent(watch, "found", OwnMacPrefix() + "03:02", crowded)) << watch.Output();
    // Five searches more of this watch's (a multicast and a broadcast copy each; other
    // tests search too): three misses would have made it gone by the end of the fourth.
    const std::set<int> ports = UdpPortsOf(watch.Pid());
    ASSERT_FALSE(ports.empty());
    auto fromWatch = [&](const std::string& line) {
        constexpr std::string_view prefix = "search from 127.0.0.1:";
        if (!line.starts_with(prefix))
            return false;
        return ports.contains(std::atoi(line.c_str() + prefix.size()));
    };
    lateDevice->WaitForLine([](const std::string&) { return false; }, kDrain); // takes in what it logged so far
    int copies = 0;
    ASSERT_TRUE(lateDevice->WaitForLine(
        [&](const std::string& line) { return fromWatch(line) && ++copies == 10; }, kEventDeadline,
        lateDevice->Lines().size()))
        << lateDevice->Output();
    // The watch has printed what the fourth changed before the fifth went out.
    watch.WaitForLine([](const std::string&) { return false; }, kDrain);
    for (const std::string& event : OwnEvents(watch, crowded, watch.Lines().size()))
        EXPECT_FALSE(event.starts_with("gone " + late)) << watch.Output();
    EXPECT_EQ(watch.Stop(kStopDeadline), 0) << watch.Output();
}

// Whether the process has blocked SIGINT and SIGTERM in its main thread: the watch
// takes them from then on.
bool BlocksStopSignals(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (!line.starts_with("SigBlk:"))
            continue;
        unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
        auto bit = [](int signal) { return 1ULL << (signal - 1); };
        return (mask & bit(SIGINT)) && (mask & bit(SIGTERM));
    }
    return false;
}

struct StopCase {
    const char* name;
    const char* wait;   // the search's wait; the watch's interval is an hour
    const char* format;
    int signal;
    bool afterFirstEvent; // otherwise as soon as the signals are taken, within the first search
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class CliWatchStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(CliWatchStop, SignalEndsTheWatchPromptlyWithZero)
{
    const StopCase& c = GetParam();
    const std::string mac = OwnMacPrefix() + "02:01";
    std::unique_ptr<test::ChildProcess> site = StartDevices(1, 21, "02:01", true);
    ASSERT_TRUE(site->WaitForLine("ready", 10s));

    test::ChildProcess watch({TRELVIK_CLI_PATH, "search", "--watch", "3600", "--wait", c.wait, "--format", c.format},
                             kLoopbackEnv);
    if (c.afterFirstEvent) {
        // The table marks a found device with "+" and shows the row's cells.
        ASSERT_TRUE(watch.WaitForLine([&](const std::string& line) { return line.starts_with("+  ") &&
                                                                            line.find(mac) != std::string::npos; },
                                      kEventDeadline))
            << watch.Output();
        EXPECT_TRUE(watch.WaitForLine([](const std::string& line) { return line.starts_with("* the reply came"); },
                                      kEventDeadline))
            << "the loopback reply is marked and the mark explained: " << watch.Output();
    } else {
        auto deadline = std::chrono::steady_clock::now() + kEventDeadline;
        while (!BlocksStopSignals(watch.Pid()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(BlocksStopSignals(watch.Pid()));
    }
    ASSERT_EQ(::kill(watch.Pid(), c.signal), 0);
    EXPECT_EQ(watch.WaitForEnd(kStopDeadline), 0) << watch.Output();
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliWatchStop,
    ::testing::Values(StopCase{"SigtermDuringThePause", "1", "table", SIGTERM, true},
                      StopCase{"SigintDuringTheSearch", "3600", "json", SIGINT, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    const char* message;
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class CliWatchUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(CliWatchUsage, RefusedBeforeSearching)
{
    std::vector<std::string> argv{TRELVIK_CLI_PATH, "search"};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    test::CommandResult r = test::RunCommand(argv, kLoopbackEnv);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliWatchUsage,
    ::testing::Values(UsageCase{"Zero", {"--watch", "0"}, "--watch takes whole seconds from 1 to 86400: '0'"},
                      UsageCase{"Fraction", {"--watch", "1.5"}, "--watch takes whole seconds"},
                      UsageCase{"Negative", {"--watch=-3"}, "--watch takes whole seconds"},
                      UsageCase{"Word", {"--watch", "often"}, "--watch takes whole seconds"},
                      UsageCase{"PastADay", {"--watch", "86401"}, "--watch takes whole seconds"},
                      UsageCase{"Csv", {"--watch", "1", "--format", "csv"}, "not CSV (use --format json)"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace trelvik
