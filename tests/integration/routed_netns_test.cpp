// Devices behind a router, in network namespaces of the test's own: the installer's
// PC on 10.61.1.0/24, a router with forwarding on, and simulated devices on
// 10.62.1.0/24. The local search stays on the PC's segment; unicast requests to the
// device net cross the router, and so do the set-network request, the web commands
// and the upgrade.
#include "tests/support/child_process.h"
#include "tests/support/netns_lab.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_time.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <map>
#include <memory>

namespace trelvik::test {
namespace {

const auto kLineTimeout = Patience();
const auto kRunDeadline = Patience();
const std::string kCli = TRELVIK_CLI_PATH;
const std::string kDevice = TRELVIK_DEVICE_PATH;

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

struct Listed {
    std::string mac;
    int macCrc = 0;
    std::string via;
    int httpPort = 0;
    std::string replyFrom;
};

class RoutedLab : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_skipReason = NetnsLab::Unavailable();
        if (!s_skipReason.empty())
            return;
        s_lab = std::make_unique<NetnsLab>();
        NetnsLab& lab = *s_lab;
        bool built = lab.AddSegment("installer") && lab.AddSegment("devices") &&
                     lab.Connect("pc", "eth0", "installer", "10.61.1.2/24") &&
                     lab.Connect("router", "eth0", "installer", "10.61.1.1/24") &&
                     lab.Connect("router", "eth1", "devices", "10.62.1.1/24") &&
                     lab.Connect("dev", "eth0", "devices", "10.62.1.64/24") &&
                     lab.Ip("dev", {"addr", "add", "10.62.1.65/24", "dev", "eth0"}) &&
                     lab.Ip("dev", {"addr", "add", "10.62.1.66/24", "dev", "eth0"}) &&
                     // Where set-ip moves a device: the simulator only claims an address, a
                     // real device would answer ARP for it, so the device host holds it.
                     lab.Ip("dev", {"addr", "add", "10.62.1.90/24", "dev", "eth0"}) &&
                     lab.Ip("pc", {"route", "add", "10.62.0.0/16", "via", "10.61.1.1"}) &&
                     lab.Ip("dev", {"route", "add", "default", "via", "10.62.1.1"});
        if (built) {
            CommandResult forward =
                RunCommand(lab.Exec("router", {"sysctl", "-qw", "net.ipv4.ip_forward=1"}), {}, kRunDeadline);
            built = forward.exitCode == 0;
            if (!built)
                s_skipReason = "cannot turn forwarding on in the router's namespace: " + forward.err;
        } else {
            s_skipReason = "cannot build the namespace LAN: " + lab.LastError();
        }
        if (!built)
            return;
        // Three devices at .64 to .66, each address on the device host, every port served.
        s_devices = std::make_unique<ChildProcess>(
            lab.Exec("dev", {kDevice, "--count", "3", "--base-ip", "10.62.1.64", "--listen-any", "--verbose",
                             "--http-port", "0", "--firmware", "V2.4.6 routed"}));
        if (!s_devices->Started() || !s_devices->WaitForLine([](const std::string& l) { return l == "ready"; },
                                                             kLineTimeout))
            s_skipReason = "the simulated devices did not start: " + s_devices->Output();
    }
    static void TearDownTestSuite()
    {
        s_devices.reset();
        s_lab.reset();
    }

    void SetUp() override
    {
        if (!s_skipReason.empty())
            GTEST_SKIP() << s_skipReason;
    }

    static CommandResult Cli(std::vector<std::string> args, std::vector<std::string> env = {})
    {
        args.insert(args.begin(), kCli);
        env.push_back("XDG_CONFIG_HOME=" + s_config.Path().string());
        return RunCommand(s_lab->Exec("pc", args), {.env = env, .withoutUserSettings = true}, kRunDeadline);
    }

    // The devices a search from the PC lists, by address.
    static std::map<std::string, Listed> Search(std::vector<std::string> more = {},
                                                 std::vector<std::string> env = {})
    {
        std::vector<std::string> args{"search", "--wait", "1", "--format", "json"};
        args.insert(args.end(), more.begin(), more.end());
        CommandResult run = Cli(args, env);
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        std::map<std::string, Listed> devices;
        nlohmann::json list = nlohmann::json::parse(run.out, nullptr, false);
        if (!list.is_array()) {
            ADD_FAILURE() << "search printed no JSON list: " << run.out << run.err;
            return devices;
        }
        for (const nlohmann::json& item : list) {
            const nlohmann::json& from = item["reply_from"];
            devices[item["ip"].get<std::string>()] = {item["mac"].get<std::string>(), item["mac_crc"].get<int>(),
                                                      item["via"].get<std::string>(), item["http_port"].get<int>(),
                                                      from.is_string() ? from.get<std::string>() : ""};
        }
        return devices;
    }

    // The ONVIF rows a search from the PC lists: address and what they answered.
    static std::map<std::string, std::string> OnvifRows(std::vector<std::string> more)
    {
        std::vector<std::string> args{"search", "--wait", "1", "--format", "json"};
        args.insert(args.end(), more.begin(), more.end());
        CommandResult run = Cli(args);
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        std::map<std::string, std::string> rows;
        nlohmann::json list = nlohmann::json::parse(run.out, nullptr, false);
        if (!list.is_array()) {
            ADD_FAILURE() << "search printed no JSON list: " << run.out << run.err;
            return rows;
        }
        for (const nlohmann::json& item : list)
            if (item["protocol"] == "onvif")
                rows[item["ip"].get<std::string>()] = item["via"].get<std::string>();
        return rows;
    }

    static inline std::unique_ptr<NetnsLab> s_lab;
    static inline std::unique_ptr<ChildProcess> s_devices;
    static inline TempFolder s_config{"trelvik-routed"};
    static inline std::string s_skipReason;
};

TEST_F(RoutedLab, OnlyTargetsReachTheDevicesBehindTheRouter)
{
    EXPECT_TRUE(Search().empty()) << "the local search must not cross the router";

    std::map<std::string, Listed> found = Search({"--target", "10.62.1.0/24"});
    ASSERT_EQ(found.size(), 3u);
    for (const char* ip : {"10.62.1.64", "10.62.1.65", "10.62.1.66"}) {
        ASSERT_EQ(found.count(ip), 1u) << ip;
        EXPECT_EQ(found[ip].via, "target") << ip;
    }

    // The same from the variable and with the local search left out; a range works as a block.
    EXPECT_EQ(Search({}, {"TRELVIK_SEARCH_TARGETS=10.62.1.60-10.62.1.70"}).size(), 3u);
    EXPECT_EQ(Search({"--no-local", "--target", "10.62.1.64"}).size(), 3u)
        << "one device host answers for every device it serves";
}

TEST_F(RoutedLab, OnvifCamerasBehindTheRouterAnswerTheProbesSentToTargets)
{
    // Cameras of another maker on the device net, beside the family's devices.
    ChildProcess cameras(s_lab->Exec("dev", {kDevice, "--count", "0", "--onvif", "2", "--base-ip", "10.62.1.70",
                                             "--mac-base", "00:1A:2B:00:07:01", "--port", "0", "--no-http", "--listen-any", "--verbose"}));
    ASSERT_TRUE(cameras.Started() &&
                cameras.WaitForLine([](const std::string& l) { return l == "ready"; }, kLineTimeout))
        << cameras.Output();
    // The cameras log each Probe as it arrives, before they answer: once a search
    // has ended, its Probes are all in the pipe, and a short read takes them in.
    auto probesSeen = [&](std::size_t from) {
        cameras.WaitForLine([](const std::string&) { return false; }, std::chrono::milliseconds(300), from);
        const std::vector<std::string>& lines = cameras.Lines();
        std::size_t probes = 0;
        for (std::size_t i = from; i < lines.size(); ++i)
            probes += lines[i].starts_with("probe ") ? 1 : 0;
        return probes;
    };

    EXPECT_TRUE(OnvifRows({"--protocol", "onvif"}).empty()) << "multicast Probes must not cross the router";
    EXPECT_EQ(probesSeen(0), 0u);

    const std::map<std::string, std::string> expected{{"10.62.1.70", "target"}, {"10.62.1.71", "target"}};
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::size_t probes; // two kinds of Probe per target address the device host holds, each sent once
    };
    const Case cases[] = {
        // The device host holds .64 to .66 and .90 of the block: only Probes to those arrive.
        {"a block, with the local search", {"--protocol", "onvif", "--target", "10.62.1.0/24"}, 8},
        {"targets only", {"--protocol", "onvif", "--no-local", "--target", "10.62.1.64"}, 2},
        {"both protocols", {"--target", "10.62.1.64-10.62.1.66"}, 6},
    };
    for (const Case& c : cases) {
        std::size_t logged = cameras.Lines().size();
        EXPECT_EQ(OnvifRows(c.args), expected) << c.name;
        EXPECT_EQ(probesSeen(logged), c.probes) << c.name << "\n" << cameras.Output();
    }
    // The family's search still lists its own devices beside the cameras.
    EXPECT_EQ(Search({"--protocol", "family", "--target", "10.62.1.0/24"}).size(), 3u);
}

TEST_F(RoutedLab, TargetListsThatCannotBeSearchedAreRefused)
{
    struct Case {
        std::vector<std::string> args;
        std::string said;
    };
    const Case cases[] = {
        {{"--target", "10.62.0.0/16", "--target", "10.63.0.0/24"}, "65792"},
        {{"--target", "10.62.0.0/15"}, "10.62.0.0/15"},
        {{"--target", "10.62.1.9-10.62.1.1"}, "10.62.1.9-10.62.1.1"},
        {{"--no-local"}, "--no-local"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"search", "--wait", "0"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CommandResult run = Cli(args);
        EXPECT_EQ(run.exitCode, 2) << c.said << ": " << run.err;
        EXPECT_TRUE(Contains(run.err, c.said)) << run.err;
    }
    CommandResult fromVariable = Cli({"search", "--wait", "0"}, {"TRELVIK_SEARCH_TARGETS=10.0.0.0/8"});
    EXPECT_EQ(fromVariable.exitCode, 2) << fromVariable.err;
}

TEST_F(RoutedLab, SetIpMovesADeviceWithinTheRoutedSubnet)
{
    std::map<std::string, Listed> before = Search({"--target", "10.62.1.0/24"});
    ASSERT_EQ(before.count("10.62.1.66"), 1u);
    std::string crc = std::to_string(before["10.62.1.66"].macCrc);

    std::size_t logged = s_devices->Lines().size();
    CommandResult run = Cli({"set-ip", "--target", "10.62.1.66", "--mac-crc", crc, "--new-ip", "10.62.1.90"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(Contains(run.out, "sent by unicast to 10.62.1.66")) << run.out;
    ASSERT_TRUE(s_devices->WaitForLine(
        [&](const std::string& l) { return Contains(l, "set-network applied: 10.62.1.66 crc " + crc + " -> 10.62.1.90"); },
        kLineTimeout, logged))
        << s_devices->Output();

    std::map<std::string, Listed> after = Search({"--target", "10.62.1.0/24"});
    EXPECT_EQ(after.count("10.62.1.90"), 1u) << "the device must be listed at its new address";
    EXPECT_EQ(after.count("10.62.1.66"), 0u);

    // Back where it was, for the other tests.
    logged = s_devices->Lines().size();
    CommandResult back = Cli({"set-ip", "--target", "10.62.1.90", "--mac-crc", crc, "--new-ip", "10.62.1.66"});
    EXPECT_EQ(back.exitCode, 0) << back.err;
    EXPECT_TRUE(Contains(back.out, "sent by unicast to 10.62.1.90")) << back.out << back.err;
    EXPECT_TRUE(s_devices->WaitForLine(
        [&](const std::string& l) { return Contains(l, "set-network applied: 10.62.1.90 crc " + crc); },
        kLineTimeout, logged))
        << s_devices->Output();
}

TEST_F(RoutedLab, SetIpRangeMovesAndConfirmsADeviceBehindTheRouter)
{
    std::map<std::string, Listed> before = Search({"--target", "10.62.1.0/24"});
    ASSERT_EQ(before.count("10.62.1.66"), 1u);
    std::string crc = std::to_string(before["10.62.1.66"].macCrc);

    std::size_t logged = s_devices->Lines().size();
    CommandResult run = Cli({"set-ip-range", "--target", "10.62.1.64", "--start", "10.62.1.90", "--no-check",
                             "--yes", "--wait", "1", "--format", "json", before["10.62.1.66"].mac});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(Contains(run.out, "\"moved\"")) << run.out;
    EXPECT_TRUE(s_devices->WaitForLine(
        [&](const std::string& l) {
            return Contains(l, "set-network applied: 10.62.1.66 crc " + crc + " -> 10.62.1.90") &&
                   Contains(l, "from 10.61.1.2:");
        },
        kLineTimeout, logged))
        << s_devices->Output();

    logged = s_devices->Lines().size();
    CommandResult back = Cli({"set-ip", "--target", "10.62.1.90", "--mac-crc", crc, "--new-ip", "10.62.1.66"});
    EXPECT_EQ(back.exitCode, 0) << back.err;
    EXPECT_TRUE(s_devices->WaitForLine(
        [&](const std::string& l) { return Contains(l, "set-network applied: 10.62.1.90 crc " + crc); },
        kLineTimeout, logged))
        << s_devices->Output();
}

TEST_F(RoutedLab, WebCommandsAndUpgradeCrossTheRouter)
{
    std::map<std::string, Listed> found = Search({"--target", "10.62.1.64"});
    ASSERT_EQ(found.count("10.62.1.65"), 1u);
    std::string target = "10.62.1.65:" + std::to_string(found["10.62.1.65"].httpPort);

    CommandResult version = Cli({"firmware-version", "10.62.1.65", "--port", std::to_string(found["10.62.1.65"].httpPort)},
                                {"TRELVIK_DEVICE_USER=admin", "TRELVIK_DEVICE_PASSWORD=admin"});
    EXPECT_EQ(version.exitCode, 0) << version.err;
    EXPECT_EQ(version.out, "V2.4.6 routed\n");
    CommandResult p2p = Cli({"p2p-get", "10.62.1.65", "--port", std::to_string(found["10.62.1.65"].httpPort)},
                            {"TRELVIK_DEVICE_USER=admin", "TRELVIK_DEVICE_PASSWORD=admin"});
    EXPECT_EQ(p2p.exitCode, 0) << p2p.out << p2p.err;

    std::filesystem::path package = s_config.Path() / "fw.package";
    {
        std::ofstream out(package, std::ios::binary);
        for (int i = 0; i < 50000; ++i)
            out.put(static_cast<char>(i * 7));
    }
    CommandResult upgrade = Cli({"upgrade", target, package.string(), "--timeout", "10"});
    EXPECT_EQ(upgrade.exitCode, 0) << upgrade.out << upgrade.err;
    EXPECT_TRUE(s_devices->WaitForLine([](const std::string& l) { return Contains(l, "bytes=50000 of=50000"); },
                                       kLineTimeout))
        << s_devices->Output();
}

TEST_F(RoutedLab, RequestsGoWhereTheReplyCameFromNotWhereItPoints)
{
    // The device host gives up 10.62.1.66 and 10.62.1.90: a device reporting either
    // is reached only through its reply's sender, 10.62.1.64.
    struct GiveBack {
        ~GiveBack()
        {
            for (const char* cidr : {"10.62.1.66/24", "10.62.1.90/24"})
                s_lab->Ip("dev", {"addr", "replace", cidr, "dev", "eth0"});
        }
    } giveBack;
    ASSERT_TRUE(s_lab->Ip("dev", {"addr", "del", "10.62.1.66/24", "dev", "eth0"})) << s_lab->LastError();
    std::map<std::string, Listed> before = Search({"--no-local", "--target", "10.62.1.64"});
    ASSERT_EQ(before.count("10.62.1.66"), 1u);
    ASSERT_EQ(before["10.62.1.66"].replyFrom, "10.62.1.64");
    std::string crc = std::to_string(before["10.62.1.66"].macCrc);

    std::size_t logged = s_devices->Lines().size();
    CommandResult run = Cli({"set-ip", "--target", "10.62.1.66", "--reply-from", "10.62.1.64", "--mac-crc", crc,
                             "--new-ip", "10.62.1.90"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(Contains(run.out, "sent by unicast to 10.62.1.64 (its reply came from there, not from 10.62.1.66)"))
        << run.out;
    EXPECT_TRUE(s_devices->WaitForLine(
        [&](const std::string& l) { return Contains(l, "set-network applied: 10.62.1.66 crc " + crc + " -> 10.62.1.90"); },
        kLineTimeout, logged))
        << s_devices->Output();

    // A batch takes the sender from the search it makes.
    ASSERT_TRUE(s_lab->Ip("dev", {"addr", "del", "10.62.1.90/24", "dev", "eth0"})) << s_lab->LastError();
    logged = s_devices->Lines().size();
    CommandResult back = Cli({"set-ip-range", "--target", "10.62.1.64", "--start", "10.62.1.66",
                              "--no-check", "--yes", "--wait", "1", "--format", "json", before["10.62.1.66"].mac});
    EXPECT_EQ(back.exitCode, 0) << back.out << back.err;
    EXPECT_TRUE(Contains(back.out, "\"moved\"")) << back.out;
    EXPECT_TRUE(Contains(back.err, "its reply came from 10.62.1.64, not from 10.62.1.90: the request goes there by unicast"))
        << back.err;
    EXPECT_TRUE(s_devices->WaitForLine(
        [&](const std::string& l) { return Contains(l, "set-network applied: 10.62.1.90 crc " + crc + " -> 10.62.1.66"); },
        kLineTimeout, logged))
        << s_devices->Output();
}

} // namespace
} // namespace trelvik::test
