// Re-addressing and the address check on a LAN of the test's own, in network
// namespaces: a PC, a simulated device on another subnet, a host that answers pings
// and a listener that records what goes over the wire.
#include "tests/support/child_process.h"
#include "tests/support/test_time.h"
#include "tests/support/netns_lab.h"
#include "tests/support/reachable_copies.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

namespace trelvik::test {
namespace {

using namespace std::chrono_literals;

const auto kLineTimeout = Patience();
const auto kRunDeadline = Patience();
const std::string kCli = TRELVIK_CLI_PATH;
const std::string kDevice = TRELVIK_DEVICE_PATH;
const std::string kCapture = TRELVIK_UDP_CAPTURE_PATH;

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// "datagram from=A:P to=D kind=3 orig=..." -> {from: A:P, to: D, ...}
std::map<std::string, std::string> Fields(const std::string& line)
{
    // Each word is split at its first '=', so a value may itself hold one. Words without '=', such
    // as the leading "datagram", are dropped, and of two words with the same key the later one
    // wins.
    std::map<std::string, std::string> fields;
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
        std::size_t eq = word.find('=');
        if (eq != std::string::npos)
            fields[word.substr(0, eq)] = word.substr(eq + 1);
    }
    return fields;
}

std::string Address(const std::string& endpoint)
{
    return endpoint.substr(0, endpoint.find(':'));
}

// Search requests from the same PC pass the listener too; only these count.
bool IsSetNetworkDatagram(const std::string& line)
{
    // rfind with position 0 matches only at the start of the line. The spaces around kind=3 keep
    // kind=30 from matching and need another field to follow on the line.
    return line.rfind("datagram ", 0) == 0 && Contains(line, " kind=3 ");
}

// Waits for `count` set-network datagrams at the listener and returns their fields.
std::vector<std::map<std::string, std::string>> Datagrams(ChildProcess& capture, std::size_t count)
{
    // Holds fewer than `count` entries when a wait runs out, so callers check the size before they
    // index into it.
    std::vector<std::map<std::string, std::string>> found;
    std::size_t from = 0;
    while (found.size() < count) {
        std::optional<std::size_t> index = capture.WaitForLine(IsSetNetworkDatagram, kLineTimeout, from);
        if (!index)
            break;
        found.push_back(Fields(capture.Lines()[*index]));
        // Starting again on the line just taken would return the same datagram once more.
        from = *index + 1;
    }
    return found;
}

bool IsReady(const std::string& line)
{
    return line == "ready";
}

// One segment "lan": the PC 10.10.1.2, a host 10.10.1.64 that answers pings and runs
// the listener, and a device on the other subnet 10.20.0.0/24. The device's
// namespace routes everything out of its interface, so that its unicast reply
// reaches a PC outside its subnet, as a device with a default route would.
class ReaddressLab : public testing::Test {
protected:
    // Runs once for the suite: the tests share this LAN, while each one starts its own device and
    // listener in the namespaces named here.
    static void SetUpTestSuite()
    {
        BuildLab([](NetnsLab& lab) {
            return lab.AddSegment("lan") && lab.Connect("pc", "eth0", "lan", "10.10.1.2/24") &&
                   lab.Connect("host", "eth0", "lan", "10.10.1.64/24") &&
                   lab.Connect("device", "eth0", "lan", "10.20.0.64/24") &&
                   lab.Ip("device", {"route", "add", "default", "dev", "eth0"});
        });
    }
    static void TearDownTestSuite() { s_lab.reset(); }

    // Builds the suite's LAN with `build`, or notes why the suite is skipped.
    static void BuildLab(const std::function<bool(NetnsLab&)>& build)
    {
        // Assigned first, since the static may still hold the reason of another suite that uses
        // this fixture.
        s_skipReason = NetnsLab::Unavailable();
        if (!s_skipReason.empty())
            return;
        s_lab = std::make_unique<NetnsLab>();
        if (!build(*s_lab))
            s_skipReason = "cannot build the namespace LAN: " + s_lab->LastError();
    }

    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running, which is what lets the bodies use
        // Lab() without a null check: s_lab is null when namespaces are unavailable.
        if (!s_skipReason.empty())
            GTEST_SKIP() << s_skipReason;
    }

    static NetnsLab& Lab() { return *s_lab; }

    // Starts one simulated device at 10.20.0.64 that logs every request.
    static void StartDevice(std::unique_ptr<ChildProcess>& device)
    {
        device = std::make_unique<ChildProcess>(
            Lab().Exec("device", {kDevice, "--count", "1", "--base-ip", "10.20.0.64", "--no-http", "--verbose", "--listen-any"}));
        ASSERT_TRUE(device->Started());
        ASSERT_TRUE(device->WaitForLine(IsReady, kLineTimeout)) << device->Output();
    }

    // `role` is the namespace to listen in: "host" on the single LAN, "listener" on the
    // two-segment one. Start it before the command under test, as it records only what arrives
    // while it runs.
    static void StartListener(std::unique_ptr<ChildProcess>& capture, const std::string& role)
    {
        capture = std::make_unique<ChildProcess>(Lab().Exec(role, {kCapture}));
        ASSERT_TRUE(capture->Started());
        ASSERT_TRUE(capture->WaitForLine(IsReady, kLineTimeout)) << capture->Output();
    }

    static CommandResult Cli(std::vector<std::string> args)
    {
        args.insert(args.begin(), kCli);
        return RunCommand(Lab().Exec("pc", args), {}, kRunDeadline);
    }

    // The devices a search from the PC lists: address -> MAC check value.
    static std::map<std::string, int> Search()
    {
        CommandResult run = Cli({"search", "--wait", "1", "--format", "json", "--interface", "10.10.1.2"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        std::map<std::string, int> devices;
        // With exceptions off, bad JSON yields a discarded value, which is not an array. The test
        // is then marked failed and gets an empty map, so its own check for the device's address
        // fails as well.
        nlohmann::json list = nlohmann::json::parse(run.out, nullptr, false);
        if (!list.is_array()) {
            ADD_FAILURE() << "search printed no JSON list: " << run.out << run.err;
            return devices;
        }
        for (const nlohmann::json& item : list)
            devices[item["ip"].get<std::string>()] = item["mac_crc"].get<int>();
        return devices;
    }

    // TwoInterfaceLab uses these same statics through its base. That works because googletest
    // finishes one suite, tear-down included, before it sets up the next.
    static inline std::unique_ptr<NetnsLab> s_lab;
    static inline std::string s_skipReason;
};

TEST_F(ReaddressLab, DeviceOnAnotherSubnetIsFoundAtItsNewAddress)
{
    std::unique_ptr<ChildProcess> device;
    StartDevice(device);
    std::map<std::string, int> before = Search();
    ASSERT_EQ(before.count("10.20.0.64"), 1u) << "the device outside the PC's subnet must still be found";
    std::string crc = std::to_string(before["10.20.0.64"]);

    CommandResult run = Cli({"set-ip", "--target", "10.20.0.64", "--mac-crc", crc, "--new-ip", "10.10.1.50",
                             "--interface", "10.10.1.2"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(Contains(run.out, "gateway 10.10.1.1 (filled in)")) << run.out;
    EXPECT_TRUE(Contains(run.out, "dns 10.10.1.1 (filled in)")) << run.out;
    std::string applied = "set-network applied: 10.20.0.64 crc " + crc +
                          " -> 10.10.1.50 mask 255.255.255.0 gw 10.10.1.1 dns 10.10.1.1";
    // The device must have applied the change before the second search starts; otherwise it could
    // still answer with its old address.
    ASSERT_TRUE(device->WaitForLine([&](const std::string& l) { return Contains(l, applied); }, kLineTimeout))
        << device->Output();

    std::map<std::string, int> after = Search();
    EXPECT_EQ(after.size(), 1u);
    EXPECT_EQ(after.count("10.10.1.50"), 1u) << "the device must be listed at its new address";
    EXPECT_EQ(after.count("10.20.0.64"), 0u);
}

TEST_F(ReaddressLab, WrongMacCheckValueChangesNothing)
{
    std::unique_ptr<ChildProcess> device;
    StartDevice(device);
    std::map<std::string, int> before = Search();
    ASSERT_EQ(before.count("10.20.0.64"), 1u);
    // Adding 1 modulo 256 gives a value that differs from the real one and stays in the accepted
    // range 0 to 255: 41 becomes 42, and 255 becomes 0 instead of 256, which the command would
    // refuse before sending.
    std::string wrong = std::to_string((before["10.20.0.64"] + 1) % 256);

    CommandResult run = Cli({"set-ip", "--target", "10.20.0.64", "--mac-crc", wrong, "--new-ip", "10.10.1.77",
                             "--interface", "10.10.1.2"});
    // Exit code 0 means only that the request was sent. The refusal shows in the device's log.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Both copies, multicast and broadcast, reach the device and are refused.
    std::string ignored = "set-network ignored: 10.20.0.64 crc " + wrong + " -> 10.10.1.77";
    auto isIgnored = [&](const std::string& l) { return Contains(l, ignored); };
    std::optional<std::size_t> first = device->WaitForLine(isIgnored, kLineTimeout);
    ASSERT_TRUE(first) << device->Output();
    ASSERT_TRUE(device->WaitForLine(isIgnored, kLineTimeout, *first + 1)) << device->Output();
    // Checked only after both copies are logged, so a late copy cannot be applied after this look
    // at the output.
    EXPECT_FALSE(Contains(device->Output(), "set-network applied")) << device->Output();

    std::map<std::string, int> after = Search();
    EXPECT_EQ(after.count("10.20.0.64"), 1u);
    EXPECT_EQ(after.count("10.10.1.77"), 0u);
}

TEST_F(ReaddressLab, DhcpAloneIsACompleteRequest)
{
    std::unique_ptr<ChildProcess> device, capture;
    StartDevice(device);
    StartListener(capture, "host");
    std::map<std::string, int> before = Search();
    ASSERT_EQ(before.count("10.20.0.64"), 1u);
    std::string crc = std::to_string(before["10.20.0.64"]);

    CommandResult run = Cli({"set-ip", "--target", "10.20.0.64", "--mac-crc", crc, "--dhcp", "--interface",
                             "10.10.1.2"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_FALSE(Contains(run.out, "filled in")) << "nothing to fill in without --new-ip: " << run.out;
    std::string applied = "set-network applied: 10.20.0.64 crc " + crc + " -> dhcp";
    EXPECT_TRUE(device->WaitForLine([&](const std::string& l) { return Contains(l, applied); }, kLineTimeout))
        << device->Output();

    auto datagrams = Datagrams(*capture, 2);
    ASSERT_EQ(datagrams.size(), 2u) << capture->Output();
    EXPECT_EQ(datagrams[0]["to"], "224.111.111.1");
    EXPECT_EQ(datagrams[1]["to"], "255.255.255.255");
    for (auto& d : datagrams) {
        EXPECT_EQ(d["kind"], "3");
        // The datagram goes to every host on the LAN, so it names the one device it is meant for
        // by its current address and check value.
        EXPECT_EQ(d["orig"], "10.20.0.64");
        EXPECT_EQ(d["crc"], crc);
        EXPECT_EQ(d["dhcp"], "1");
        EXPECT_EQ(d["address-fields"], "zero");
        EXPECT_EQ(d["len"], "256");
    }
}

struct RefusedCase {
    const char* name;
    std::vector<std::string> args;
    std::string says; // part of the message on standard error
    // 2 when an argument is refused, 1 when the gateway question gets no yes.
    int exitCode;
};

// That nothing was sent cannot be awaited directly, so the test ends with one valid request as a
// marker and checks that it is the first set-network datagram the listener saw. Its check value 7
// appears in no refused case, so a request that got out earlier would show up with another value.
TEST_F(ReaddressLab, RefusedRequestsSendNothing)
{
    std::unique_ptr<ChildProcess> capture;
    StartListener(capture, "host");
    const std::vector<std::string> itf{"--interface", "10.10.1.2"};
    // --yes answers the gateway question in advance, so that question cannot be what stops a case
    // built from this list.
    const std::vector<std::string> device{"--target", "10.20.0.64", "--mac-crc", "1", "--yes"};
    auto to = [&](std::vector<std::string> rest) {
        rest.insert(rest.begin(), device.begin(), device.end());
        return rest;
    };
    const RefusedCase cases[] = {
        {"TargetNotDotted", {"--target", "10.20.0", "--mac-crc", "1", "--dhcp"}, "--target is not a dotted", 2},
        {"TargetOctetTooLarge", {"--target", "10.20.0.300", "--mac-crc", "1", "--dhcp"}, "--target is not", 2},
        {"MacCrcTooLarge", {"--target", "10.20.0.64", "--mac-crc", "256", "--dhcp"}, "--mac-crc must be", 2},
        {"MacCrcNegative", {"--target", "10.20.0.64", "--mac-crc=-1", "--dhcp"}, "--mac-crc must be", 2},
        {"MacCrcNotANumber", {"--target", "10.20.0.64", "--mac-crc", "x1", "--dhcp"}, "--mac-crc must be", 2},
        {"NewIpNotDotted", to({"--new-ip", "10.10.1.x"}), "--new-ip is not", 2},
        {"MaskNotDotted", to({"--new-ip", "10.10.1.9", "--mask", "255.255.0"}), "--mask is not", 2},
        {"GatewayNotDotted", to({"--new-ip", "10.10.1.9", "--gateway", "gw"}), "--gateway is not", 2},
        {"DnsNotDotted", to({"--new-ip", "10.10.1.9", "--dns", "1.2.3.4.5"}), "--dns is not", 2},
        {"NeitherNewIpNorDhcp", {"--target", "10.20.0.64", "--mac-crc", "1"}, "--new-ip or --dhcp", 2},
        {"NewIpLastOctetZero", to({"--new-ip", "10.10.1.0"}), "非法IP 地址", 2},
        {"NewIpLastOctet255", to({"--new-ip", "10.10.1.255"}), "非法IP 地址", 2},
        {"MulticastWithZeroMask", to({"--new-ip", "224.0.0.10", "--mask", "0.0.0.0"}), "子网掩码 0.0.0.0 无效", 2},
        {"MaskLongerThanSlash30", to({"--new-ip", "10.10.1.9", "--mask", "255.255.255.254"}),
         "子网掩码 255.255.255.254 无效", 2},
        {"MaskShorterThanSlash8", to({"--new-ip", "10.10.1.9", "--mask", "254.0.0.0"}), "子网掩码 254.0.0.0 无效", 2},
        {"Multicast", to({"--new-ip", "224.0.0.10"}), "地址 224.0.0.10 是组播地址", 2},
        {"Reserved", to({"--new-ip", "240.0.0.2"}), "地址 240.0.0.2 是保留地址", 2},
        {"ReservedBelowTheBroadcast", to({"--new-ip", "255.255.255.2"}), "地址 255.255.255.2 是保留地址", 2},
        {"ThisNetwork", to({"--new-ip", "0.0.0.2"}), "地址 0.0.0.2 不能分配给设备", 2},
        {"LoopbackForADeviceOnTheLan", to({"--new-ip", "127.0.0.5"}), "地址 127.0.0.5 是本机回环地址", 2},
        {"NetworkAddressOfItsSubnet", to({"--new-ip", "10.10.1.128", "--mask", "255.255.255.128"}),
         "子网 10.10.1.128/25 的网络地址", 2},
        {"BroadcastAddressOfItsSubnet", to({"--new-ip", "10.10.1.127", "--mask", "255.255.255.128"}),
         "子网 10.10.1.0/25 的广播地址", 2},
        {"GatewayQuestionUnansweredOffTerminal",
         {"--target", "10.20.0.64", "--mac-crc", "1", "--new-ip", "10.10.1.9", "--gateway", "10.10.2.1"},
         "IP和网关不在同一网段,确认修改?", 1},
    };
    for (const RefusedCase& c : cases) {
        std::vector<std::string> args{"set-ip"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), itf.begin(), itf.end());
        CommandResult run = Cli(args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << ": " << run.err;
        EXPECT_TRUE(Contains(run.err, c.says)) << c.name << ": " << run.err;
    }

    // The first request to reach the wire must be this one, sent after all the refusals.
    CommandResult marker = Cli({"set-ip", "--target", "10.20.0.64", "--mac-crc", "7", "--new-ip", "10.10.1.10",
                                "--mask", "255.255.0.0", "--gateway", "10.10.2.1", "--yes", "--interface",
                                "10.10.1.2"});
    ASSERT_EQ(marker.exitCode, 0) << marker.out << marker.err;
    EXPECT_TRUE(Contains(marker.out, "IP和网关不在同一网段,确认修改?")) << marker.out;
    EXPECT_TRUE(Contains(marker.out, "dns 10.10.1.1 (filled in)")) << marker.out;
    EXPECT_FALSE(Contains(marker.out, "gateway 10.10.1.1")) << "a typed gateway is kept: " << marker.out;
    auto datagrams = Datagrams(*capture, 1);
    ASSERT_EQ(datagrams.size(), 1u) << capture->Output();
    std::map<std::string, std::string> first = datagrams[0];
    EXPECT_EQ(first["crc"], "7") << capture->Output();
    EXPECT_EQ(first["new"], "10.10.1.10");
    EXPECT_EQ(first["mask"], "255.255.0.0");
    EXPECT_EQ(first["gw"], "10.10.2.1");
    EXPECT_EQ(first["dns"], "10.10.1.1");
    EXPECT_EQ(first["dhcp"], "0");
}

// Cancels one request and then confirms another. Check value 12 marks the cancelled one and 11 the
// confirmed one, so the first datagram at the listener tells which of them was sent.
TEST_F(ReaddressLab, GatewayQuestionIsAskedOnATerminal)
{
    std::unique_ptr<ChildProcess> capture;
    StartListener(capture, "host");
    // script(1) gives the command a terminal and passes the answer through to it.
    auto onTerminal = [&](const std::string& crc, const std::string& answer) {
        // A single string, because script -c passes it to a shell. -e makes script exit with the
        // command's own code, which the checks below need, -q drops its start and end messages,
        // and /dev/null takes the typescript.
        std::string command = kCli + " set-ip --target 10.20.0.64 --mac-crc " + crc +
                              " --new-ip 10.10.1.10 --gateway 10.10.2.1 --interface 10.10.1.2";
        return RunCommand(Lab().Exec("pc", {"script", "-qec", command, "/dev/null"}), {.input = answer},
                          kRunDeadline);
    };
    CommandResult cancelled = onTerminal("12", "n\n");
    EXPECT_EQ(cancelled.exitCode, 1) << cancelled.out << cancelled.err;
    // A terminal carries standard output and standard error together, so the question is looked
    // for in `out` here.
    EXPECT_TRUE(Contains(cancelled.out, "IP和网关不在同一网段,确认修改?")) << cancelled.out;
    CommandResult confirmed = onTerminal("11", "y\n");
    EXPECT_EQ(confirmed.exitCode, 0) << confirmed.out << confirmed.err;

    auto datagrams = Datagrams(*capture, 1);
    ASSERT_EQ(datagrams.size(), 1u) << capture->Output();
    EXPECT_EQ(datagrams[0]["crc"], "11") << "the cancelled request must not have been sent\n" << capture->Output();
    EXPECT_EQ(datagrams[0]["gw"], "10.10.2.1");
}

struct PingCase {
    const char* name;
    // "1 0" is an empty range, low above high, so no group may open an ICMP datagram socket; "0
    // 2147483647" lets every group do so.
    const char* pingGroupRange; // of the PC's namespace
    bool unprivileged;          // run as nobody, without CAP_NET_RAW
    const char* address;
    const char* timeoutMs;
    // 0 when the address answers, 1 when nothing answers, 2 when the check could not be made.
    int exitCode;
    std::string out;                    // exact standard output line, or empty
    std::vector<std::string> errSays;   // parts of standard error
};

// The three outcomes must stay apart: a check that cannot be made must not read as a free address.
// Root with the empty range is left with raw sockets, an unprivileged user with the full range has
// only datagram sockets, and one with the empty range has neither.
TEST_F(ReaddressLab, PingTellsTakenFreeAndUnchecked)
{
    const PingCase cases[] = {
        {"HostOnTheLanAnswersOverRawSocket", "1 0", false, "10.10.1.64", "2000", 0, "警告! IP地址已经存在!\n", {}},
        {"UnusedAddressStaysSilent", "1 0", false, "10.10.1.200", "300", 1, "IP地址可用\n", {}},
        {"LoopbackAnswers", "1 0", false, "127.0.0.1", "2000", 0, "警告! IP地址已经存在!\n", {}},
        {"DatagramSocketForAnUnprivilegedUser", "0 2147483647", true, "10.10.1.64", "2000", 0,
         "警告! IP地址已经存在!\n", {}},
        {"DatagramSocketUnusedAddress", "0 2147483647", true, "10.10.1.200", "300", 1, "IP地址可用\n", {}},
        {"NoIcmpSocketAllowedIsNotFree", "1 0", true, "10.10.1.200", "300", 2, "",
         {"无法检查", "net.ipv4.ping_group_range", "CAP_NET_RAW"}},
    };
    ReachableCopies copies;
    // The unprivileged runs use this copy, since uid 65534 may have no access to the folders above
    // the built program. An empty path means that the copy failed.
    const std::string nobodysCli = copies.Add(kCli);
    ASSERT_FALSE(nobodysCli.empty()) << copies.LastError();
    for (const PingCase& c : cases) {
        // Set anew for each case, as the value of the case before stays in the PC's namespace. The
        // setting is kept per network namespace, so the machine's own does not change.
        ASSERT_TRUE(RunCommand(Lab().Exec("pc", {"sysctl", "-qw", std::string("net.ipv4.ping_group_range=") +
                                                                c.pingGroupRange}),
                               {}, kRunDeadline)
                        .exitCode == 0)
            << c.name;
        std::vector<std::string> argv;
        // setpriv drops the user, the groups and the inheritable and bounding capability sets, so
        // the command it then executes has no CAP_NET_RAW.
        if (c.unprivileged)
            argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--inh-caps=-all",
                    "--bounding-set=-all"};
        argv.insert(argv.end(), {c.unprivileged ? nobodysCli : kCli, "ping", c.address, "--timeout", c.timeoutMs});
        CommandResult run = RunCommand(Lab().Exec("pc", argv), {}, kRunDeadline);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << ": " << run.out << run.err;
        // An exact comparison: the case that cannot check has an empty `out`, so it must print
        // neither verdict.
        EXPECT_EQ(run.out, c.out) << c.name << ": " << run.err;
        for (const std::string& part : c.errSays)
            EXPECT_TRUE(Contains(run.err, part)) << c.name << ": " << run.err;
    }
}

// A PC with two interfaces on two segments and a listener on both segments.
class TwoInterfaceLab : public ReaddressLab {
protected:
    static void SetUpTestSuite()
    {
        // capA and capB belong to the one namespace "listener", so a single process records both
        // segments and its log gives one order across them.
        BuildLab([](NetnsLab& lab) {
            return lab.AddSegment("lanA") && lab.AddSegment("lanB") &&
                   lab.Connect("pc", "pcA", "lanA", "10.10.1.2/24") &&
                   lab.Connect("pc", "pcB", "lanB", "10.10.2.2/24") &&
                   lab.Connect("listener", "capA", "lanA", "10.10.1.99/24") &&
                   lab.Connect("listener", "capB", "lanB", "10.10.2.99/24");
        });
    }
};

TEST_F(TwoInterfaceLab, SendsSocketBySocketMulticastThenBroadcast)
{
    std::unique_ptr<ChildProcess> capture;
    StartListener(capture, "listener");
    CommandResult run = Cli({"set-ip", "--target", "10.10.1.64", "--mac-crc", "9", "--new-ip", "10.10.1.70",
                             "--interface", "10.10.1.2", "--interface", "10.10.2.2"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(Contains(run.out, "sent on 2 interface(s)")) << run.out;

    auto datagrams = Datagrams(*capture, 4);
    ASSERT_EQ(datagrams.size(), 4u) << capture->Output();
    const std::pair<std::string, std::string> expected[] = {
        {"10.10.1.2", "224.111.111.1"},
        {"10.10.1.2", "255.255.255.255"},
        {"10.10.2.2", "224.111.111.1"},
        {"10.10.2.2", "255.255.255.255"},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(Address(datagrams[i]["from"]), expected[i].first) << "datagram " << i << "\n" << capture->Output();
        EXPECT_EQ(datagrams[i]["to"], expected[i].second) << "datagram " << i << "\n" << capture->Output();
        EXPECT_EQ(datagrams[i]["orig"], "10.10.1.64");
        EXPECT_EQ(datagrams[i]["new"], "10.10.1.70");
    }
    // Each pair leaves from one socket.
    EXPECT_EQ(datagrams[0]["from"], datagrams[1]["from"]);
    // `from` holds address and port, so equal values mean the same local port as well.
    EXPECT_EQ(datagrams[2]["from"], datagrams[3]["from"]);
}

} // namespace
} // namespace trelvik::test
