// set-ip-range on a LAN of the test's own: a PC, a fleet of simulated devices and a
// host holding one of the addresses the range would hand out.
#include "tests/support/child_process.h"
#include "tests/support/netns_lab.h"
#include "tests/support/reachable_copies.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

namespace trelvik::test {
namespace {

using namespace std::chrono_literals;

// Upper limits, not delays: a wait for a log line ends as soon as the line is there, and only a
// failing test uses them up.
constexpr auto kLineTimeout = 10s;
constexpr auto kRunDeadline = 60s;
const std::string kCli = TRELVIK_CLI_PATH;
const std::string kDevice = TRELVIK_DEVICE_PATH;

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// mac -> {to, outcome} from the command's JSON array.
struct Outcome {
    // An empty string stands for "no value": a device that was not found has neither address, an
    // ambiguous one has no `to`.
    std::string from, to, outcome;
};

// Returns a vector and not a map because the order of the rows is part of what the tests check.
// Parsing runs without exceptions: broken text becomes a discarded value, which is no array, so
// the test is marked failed and gets an empty list.
std::vector<std::pair<std::string, Outcome>> Outcomes(const std::string& out)
{
    std::vector<std::pair<std::string, Outcome>> found;
    nlohmann::json list = nlohmann::json::parse(out, nullptr, false);
    if (!list.is_array()) {
        ADD_FAILURE() << "no JSON array on standard output: " << out;
        return found;
    }
    for (const nlohmann::json& item : list)
        found.push_back({item["mac"].get<std::string>(),
                         {item["from"].get<std::string>(), item["to"].get<std::string>(),
                          item["outcome"].get<std::string>()}});
    return found;
}

// PC 10.10.1.2, three simulated devices reporting 10.10.1.200-202, and a host at
// 10.10.1.12 that answers pings and is no device. Two more hosts, "twin" and
// "forger", run devices only for the tests that need rows to clash.
class BatchLab : public testing::Test {
protected:
    // The network is built once and shared by the tests of the suite; the simulated devices are
    // started anew for each test.
    static void SetUpTestSuite()
    {
        // Only kept here. SetUp() turns it into a skip for each test, so a machine that cannot
        // build namespaces reports skipped tests and not failed ones.
        s_skipReason = NetnsLab::Unavailable();
        if (!s_skipReason.empty())
            return;
        s_lab = std::make_unique<NetnsLab>();
        // The chain stops at the first step that fails, so LastError() is asked right after that
        // step.
        bool built = s_lab->AddSegment("lan") && s_lab->Connect("pc", "eth0", "lan", "10.10.1.2/24") &&
                     s_lab->Connect("host", "eth0", "lan", "10.10.1.12/24") &&
                     s_lab->Connect("fleet", "eth0", "lan", "10.10.1.200/24") &&
                     s_lab->Connect("twin", "eth0", "lan", "10.10.1.210/24") &&
                     s_lab->Connect("forger", "eth0", "lan", "10.10.1.211/24");
        if (!built)
            s_skipReason = "cannot build the namespace LAN: " + s_lab->LastError();
    }
    static void TearDownTestSuite() { s_lab.reset(); }

    void SetUp() override
    {
        if (!s_skipReason.empty())
            GTEST_SKIP() << s_skipReason;
        m_fleet = std::make_unique<ChildProcess>(s_lab->Exec(
            "fleet", {kDevice, "--count", "3", "--base-ip", "10.10.1.200", "--no-http", "--verbose", "--listen-any"}));
        ASSERT_TRUE(m_fleet->Started());
        // Nothing may be sent before this line is out: a request that arrives while the devices
        // are still starting could be lost.
        ASSERT_TRUE(m_fleet->WaitForLine("ready", kLineTimeout)) << m_fleet->Output();
    }

    static CommandResult Cli(std::vector<std::string> args, std::vector<std::string> prefix = {},
                             const std::string& cli = kCli)
    {
        args.insert(args.begin(), {cli, "set-ip-range"});
        args.insert(args.end(), {"--interface", "10.10.1.2", "--wait", "1"});
        prefix.insert(prefix.end(), args.begin(), args.end());
        return RunCommand(s_lab->Exec("pc", prefix), {}, kRunDeadline);
    }

    // The set-network requests each of `devices` logged before now: a request that
    // names no device goes out last and marks how far each log must be read.
    std::vector<std::vector<std::string>> SeenRequests(const std::vector<ChildProcess*>& devices)
    {
        CommandResult marker = RunCommand(s_lab->Exec("pc", {kCli, "set-ip", "--target", "10.10.1.250", "--mac-crc",
                                                             "1", "--new-ip", "10.10.1.251", "--interface",
                                                             "10.10.1.2"}),
                                          {}, kRunDeadline);
        EXPECT_EQ(marker.exitCode, 0) << marker.err;
        // Compares address and check value too, so that a real request which a device ignored is
        // not mistaken for the marker.
        auto isMarker = [](const std::string& l) { return Contains(l, "set-network ignored: 10.10.1.250 crc 1"); };
        std::vector<std::vector<std::string>> seen;
        for (ChildProcess* device : devices) {
            EXPECT_TRUE(device->WaitForLine(isMarker, kLineTimeout)) << device->Output();
            std::vector<std::string>& lines = seen.emplace_back();
            // Applied and ignored requests both count, since an ignored one was sent all the same.
            // Other verbose output is dropped.
            for (const std::string& line : device->Lines())
                if (line.rfind("set-network", 0) == 0 && !isMarker(line))
                    lines.push_back(line);
        }
        return seen;
    }

    // Whether any set-network request reached the fleet before now.
    bool AnySent() { return !SeenRequests({m_fleet.get()}).front().empty(); }

    static std::unique_ptr<ChildProcess> StartDevice(const std::string& host, const std::string& ip,
                                                     const std::string& mac)
    {
        auto device = std::make_unique<ChildProcess>(
            s_lab->Exec(host, {kDevice, "--count", "1", "--base-ip", ip, "--mac-base", mac, "--no-http", "--verbose",
                               "--listen-any"}));
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has one
        // to return. A device that failed to start is still handed back, with the failure
        // recorded.
        EXPECT_TRUE(device->Started());
        EXPECT_TRUE(device->WaitForLine("ready", kLineTimeout)) << device->Output();
        return device;
    }

    // Goes with the fixture of each test, and so before TearDownTestSuite() takes the network
    // apart.
    std::unique_ptr<ChildProcess> m_fleet;
    // Stays null when namespaces are unavailable. Test bodies use it unchecked and rely on the
    // skip in SetUp().
    static inline std::unique_ptr<NetnsLab> s_lab;
    static inline std::string s_skipReason;
};

constexpr const char* kMac1 = "00:1A:2B:00:00:01";
constexpr const char* kMac2 = "00:1A:2B:00:00:02";
constexpr const char* kMac3 = "00:1A:2B:00:00:03";

// Three runs against one fleet: a plan without --yes that must send nothing, the same arguments
// with --yes, and a repeat that must find nothing left to do.
TEST_F(BatchLab, MovesDevicesPastATakenAddressAndLeavesThemAloneTheSecondTime)
{
    // Order given, spelling as typed: lower case and dashes.
    const std::vector<std::string> picked{"--start", "10.10.1.10", "--format", "json", "00-1a-2b-00-00-03", kMac1,
                                          "00:1a:2b:00:00:02", "00:1A:2B:00:00:99"};
    std::vector<std::string> unconfirmed = picked;
    CommandResult plan = Cli(unconfirmed);
    // Status 1 stands for a run in which some device did not get its address, here because nobody
    // confirmed. The tests below expect 2 where the command refuses to go ahead at all.
    EXPECT_EQ(plan.exitCode, 1) << plan.out << plan.err;
    EXPECT_TRUE(Contains(plan.err, "nothing sent")) << plan.err;
    EXPECT_FALSE(AnySent()) << m_fleet->Output();
    auto planned = Outcomes(plan.out);
    ASSERT_EQ(planned.size(), 4u) << plan.out;
    EXPECT_EQ(planned[0].second.outcome, "planned");
    // Addresses follow the order of the MACs as given: the third device is planned for .10, the
    // first for .11, and the second skips .12 and takes .13.
    EXPECT_EQ(planned[2].second.to, "10.10.1.13") << "10.10.1.12 answers the check";

    std::vector<std::string> confirmed = picked;
    confirmed.push_back("--yes");
    CommandResult run = Cli(confirmed);
    EXPECT_EQ(run.exitCode, 1) << "a MAC not found fails the run\n" << run.out << run.err;
    auto outcomes = Outcomes(run.out);
    ASSERT_EQ(outcomes.size(), 4u) << run.out;
    // MACs come back in upper case with colons, however they were typed. The unknown one keeps its
    // place in the list but gets no address.
    const std::pair<std::string, Outcome> expected[] = {
        {kMac3, {"10.10.1.202", "10.10.1.10", "moved"}},
        {kMac1, {"10.10.1.200", "10.10.1.11", "moved"}},
        {kMac2, {"10.10.1.201", "10.10.1.13", "moved"}},
        {"00:1A:2B:00:00:99", {"", "", "not_found"}},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(outcomes[i].first, expected[i].first) << i;
        EXPECT_EQ(outcomes[i].second.from, expected[i].second.from) << i;
        EXPECT_EQ(outcomes[i].second.to, expected[i].second.to) << i;
        EXPECT_EQ(outcomes[i].second.outcome, expected[i].second.outcome) << i;
    }
    // The rows above are the command's own account; this line is the device's, and shows that the
    // change really arrived.
    EXPECT_TRUE(m_fleet->WaitForLine(
        [](const std::string& l) { return Contains(l, "set-network applied: 10.10.1.202 crc 162 -> 10.10.1.10"); },
        kLineTimeout))
        << m_fleet->Output();

    // The same devices again: each already holds its planned address.
    CommandResult again = Cli({"--start", "10.10.1.10", "--format", "json", kMac3, kMac1, kMac2});
    // The order matters: it leads to the same plan, .10, .11 and .13, as before. An address held
    // by the very device it is planned for must not count as taken, or the devices would move on
    // with each run.
    EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
    for (const auto& [mac, o] : Outcomes(again.out))
        EXPECT_EQ(o.outcome, "unchanged") << mac << " " << o.to << "\n" << again.out;
}

TEST_F(BatchLab, PlanOffATerminalWithoutYesSendsNothing)
{
    // The command has no terminal here, so it cannot ask and must stop at the plan.
    CommandResult run = Cli({"--start", "10.10.1.20", "--all"});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    // Table: the three devices in list order (the order they answered in), planned
    // from 10.10.1.20 on.
    std::istringstream table(run.out);
    std::vector<std::string> to, from;
    // Reads the table four words at a time and passes over whatever is not a planned row, such as
    // a heading. This relies on each row having four words; an empty column would shift all that
    // follow.
    for (std::string mac, f, t, outcome; table >> mac >> f >> t >> outcome;)
        if (outcome == "planned") {
            from.push_back(f);
            to.push_back(t);
        }
    EXPECT_EQ(to, (std::vector<std::string>{"10.10.1.20", "10.10.1.21", "10.10.1.22"})) << run.out;
    // Which device answers first is not fixed, so the old addresses are sorted before the
    // comparison. The new ones are not: they are handed out from the top row down.
    std::sort(from.begin(), from.end());
    EXPECT_EQ(from, (std::vector<std::string>{"10.10.1.200", "10.10.1.201", "10.10.1.202"})) << run.out;
    EXPECT_TRUE(Contains(run.err, "pass --yes")) << run.err;
    EXPECT_FALSE(AnySent()) << m_fleet->Output();
}

TEST_F(BatchLab, NoIcmpSocketStopsBeforeSendingUnlessNoCheck)
{
    // A lower bound above the upper one is an empty range, so no group may open an unprivileged
    // ICMP socket. The raw socket has to go as well, which is why the command below runs without
    // root and without capabilities.
    ASSERT_EQ(RunCommand(s_lab->Exec("pc", {"sysctl", "-qw", "net.ipv4.ping_group_range=1 0"}), {}, kRunDeadline)
                  .exitCode,
              0);
    ReachableCopies copies;
    const std::string cli = copies.Add(kCli);
    // The command runs as another user below, from the path returned here and not from kCli; an
    // empty path means that the copy failed.
    ASSERT_FALSE(cli.empty()) << copies.LastError();
    // No settings file of root's: nobody could not read it.
    const std::vector<std::string> nobody{"setpriv",          "--reuid=65534",       "--regid=65534",
                                          "--clear-groups",   "--inh-caps=-all",     "--bounding-set=-all",
                                          "env",              "HOME=/nonexistent",   "XDG_CONFIG_HOME=/nonexistent"};
    // --yes is given, so a missing confirmation cannot be what stops this run.
    CommandResult refused = Cli({"--start", "10.10.1.30", "--yes", kMac1}, nobody, cli);
    EXPECT_EQ(refused.exitCode, 2) << refused.out << refused.err;
    // The message has to name both the kernel setting and the capability, as either one would make
    // the check possible.
    for (const char* part : {"无法检查", "net.ipv4.ping_group_range", "CAP_NET_RAW"})
        EXPECT_TRUE(Contains(refused.err, part)) << refused.err;
    EXPECT_FALSE(AnySent()) << m_fleet->Output();

    // Same user, same address, only the check left out: the move now succeeds, so the check was
    // the one obstacle.
    CommandResult unchecked =
        Cli({"--start", "10.10.1.30", "--yes", "--no-check", "--format", "json", kMac1}, nobody, cli);
    EXPECT_EQ(unchecked.exitCode, 0) << unchecked.out << unchecked.err;
    auto outcomes = Outcomes(unchecked.out);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].second.to, "10.10.1.30");
    EXPECT_EQ(outcomes[0].second.outcome, "moved");
}

TEST_F(BatchLab, OnATerminalTheUserIsAsked)
{
    // script(1) gives the command a terminal and passes the answer through to it.
    auto onTerminal = [&](const std::string& answer) {
        // One string and not an argument list, because script hands it to a shell; that rules out
        // Cli(). --yes is left out so that the question comes up.
        std::string command = kCli + " set-ip-range --start 10.10.1.40 --no-check --wait 1 --interface 10.10.1.2 " +
                              kMac2;
        // -e passes on the exit status of the command, which the assertions need, and -q keeps
        // script's own messages out of the output.
        return RunCommand(s_lab->Exec("pc", {"script", "-qec", command, "/dev/null"}), {.input = answer},
                          kRunDeadline);
    };
    CommandResult cancelled = onTerminal("n\n");
    EXPECT_EQ(cancelled.exitCode, 1) << cancelled.out << cancelled.err;
    // On a terminal both output streams of the command end up together, so the question is looked
    // for in `out`.
    EXPECT_TRUE(Contains(cancelled.out, "send 1 set-network request(s)?")) << cancelled.out;
    EXPECT_FALSE(AnySent()) << m_fleet->Output();

    CommandResult confirmed = onTerminal("y\n");
    EXPECT_EQ(confirmed.exitCode, 0) << confirmed.out << confirmed.err;
    // Matches the padding too: 11 characters and 6 spaces, then 10 and 7, so columns 17 wide. A
    // change to the table layout has to be repeated here.
    EXPECT_TRUE(Contains(confirmed.out, "10.10.1.201      10.10.1.40       moved")) << confirmed.out;
}

// A set-network request names its target by address and check value. Two devices that share both
// cannot be told apart, and a MAC listed twice does not say which row is meant.
TEST_F(BatchLab, AmbiguousDevicesAreLeftAloneAndTheOthersMoved)
{
    // The twin reports the first device's address, with a MAC whose check value is
    // the first device's too; the forger repeats the second device's MAC at the
    // address of the host that answers pings.
    auto twin = StartDevice("twin", "10.10.1.200", "00:1A:2B:00:01:06");
    auto forger = StartDevice("forger", "10.10.1.12", kMac2);
    // Tests the set-up and not the command: if the twin's MAC gave a different check value, there
    // would be no clash and the rest would prove nothing.
    CommandResult search = RunCommand(
        s_lab->Exec("pc", {kCli, "search", "--wait", "1", "--format", "json", "--interface", "10.10.1.2"}), {},
        kRunDeadline);
    std::vector<int> checkValues;
    for (const nlohmann::json& row : nlohmann::json::parse(search.out, nullptr, false))
        if (row.is_object() && row["ip"] == "10.10.1.200")
            checkValues.push_back(row["mac_crc"].get<int>());
    ASSERT_EQ(checkValues.size(), 2u) << search.out;
    ASSERT_EQ(checkValues[0], checkValues[1]) << "the two devices at 10.10.1.200 must share a check value";

    CommandResult run = Cli({"--start", "10.10.1.20", "--all", "--yes", "--format", "json"});
    EXPECT_EQ(run.exitCode, 1) << "an ambiguous device fails the run\n" << run.out << run.err;
    // With --all the rows follow the order of the answers, which varies, so they are looked up by
    // MAC. Rows with an equal MAC fold into one, and the repeated MAC counts once among the four.
    std::map<std::string, Outcome> outcomes;
    for (const auto& [mac, o] : Outcomes(run.out))
        outcomes[mac] = o;
    const std::pair<std::string, Outcome> expected[] = {
        {kMac1, {"10.10.1.200", "", "ambiguous"}},
        {"00:1A:2B:00:01:06", {"10.10.1.200", "", "ambiguous"}},
        {kMac2, {"", "", "ambiguous"}},
        {kMac3, {"10.10.1.202", "10.10.1.20", "moved"}},
    };
    EXPECT_EQ(outcomes.size(), 4u) << run.out;
    for (const auto& [mac, o] : expected) {
        // Indexing adds an empty entry for a MAC that is missing, so a lost row shows up as a
        // mismatch here.
        EXPECT_EQ(outcomes[mac].from, o.from) << mac;
        EXPECT_EQ(outcomes[mac].to, o.to) << mac;
        EXPECT_EQ(outcomes[mac].outcome, o.outcome) << mac;
    }
    EXPECT_TRUE(Contains(run.err, std::string(kMac1) + ": nothing sent, the request (address 10.10.1.200"))
        << run.err;
    EXPECT_TRUE(Contains(run.err, std::string(kMac2) + ": nothing sent, its MAC is listed 2 times")) << run.err;

    // Only the device that could be told apart was sent anything.
    std::vector<std::vector<std::string>> seen = SeenRequests({m_fleet.get(), twin.get(), forger.get()});
    // Holds for ignored requests as well, since devices also log those meant for others.
    for (const auto& lines : seen)
        for (const std::string& line : lines)
            EXPECT_TRUE(Contains(line, ": 10.10.1.202 crc 162 -> 10.10.1.20 ")) << line;
    // Without this the loop above would pass on empty logs.
    EXPECT_FALSE(seen[0].empty()) << m_fleet->Output();
}

// A plan from a spreadsheet: each listed MAC gets its line's address, with the
// line's gateway where it gives one; the address check, the ambiguity rules and the
// outcomes are those of a range.
TEST_F(BatchLab, PlanFromStandardInputGivesEachDeviceItsLine)
{
    // Mixes what a plan may contain: Windows line ends, a heading, a comment, an empty line, a MAC
    // in lower case with dashes, and lines that stop early or end in an empty field.
    const std::string plan = "MAC,IP,Mask,Gateway,DNS\r\n"
                             "# the cameras\r\n"
                             "00-1a-2b-00-00-02,10.10.1.12\r\n"                       // answers the check
                             "\r\n" +
                             std::string(kMac3) + ",10.10.1.77,255.255.255.0,10.10.1.254,\r\n" +
                             kMac1 + ",10.10.1.200\r\n" +                             // already there
                             "00:1A:2B:00:00:99,10.10.1.99\r\n";
    // Cli() has no way to pass standard input, and "--plan -" reads the plan from there.
    auto run = [&](std::vector<std::string> more) {
        std::vector<std::string> args{kCli, "set-ip-range", "--plan", "-", "--format", "json", "--interface",
                                      "10.10.1.2", "--wait", "1"};
        args.insert(args.end(), more.begin(), more.end());
        return RunCommand(s_lab->Exec("pc", args), {.input = plan}, kRunDeadline);
    };
    CommandResult result = run({"--yes"});
    EXPECT_EQ(result.exitCode, 1) << "a device without its address fails the run\n" << result.out << result.err;
    const std::pair<std::string, Outcome> expected[] = {
        {kMac2, {"10.10.1.201", "", "no_address"}},
        {kMac3, {"10.10.1.202", "10.10.1.77", "moved"}},
        {kMac1, {"10.10.1.200", "10.10.1.200", "unchanged"}},
        {"00:1A:2B:00:00:99", {"", "", "not_found"}},
    };
    auto outcomes = Outcomes(result.out);
    ASSERT_EQ(outcomes.size(), std::size(expected)) << result.out;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        EXPECT_EQ(outcomes[i].first, expected[i].first) << i;
        EXPECT_EQ(outcomes[i].second.from, expected[i].second.from) << i;
        EXPECT_EQ(outcomes[i].second.to, expected[i].second.to) << i;
        EXPECT_EQ(outcomes[i].second.outcome, expected[i].second.outcome) << i;
    }
    // One request, to the one device moved (its copies arrive too and are ignored).
    const std::string request = ": 10.10.1.202 crc 162 -> 10.10.1.77 mask 255.255.255.0 gw 10.10.1.254 dns 10.10.1.1 ";
    std::vector<std::string> seen = SeenRequests({m_fleet.get()}).front();
    // Exactly one device may apply the request. The loop after it accepts ignored copies but no
    // other content, which shows that the remaining lines of the plan caused no request.
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(),
                            [&](const std::string& l) { return l.starts_with("set-network applied" + request); }),
              1)
        << m_fleet->Output();
    for (const std::string& line : seen)
        EXPECT_TRUE(Contains(line, request)) << line;
}

TEST_F(BatchLab, AnInvalidPlanLineStopsTheRunBeforeAnythingIsSent)
{
    struct Case {
        const char* name;
        std::string plan;
        // Each of these must appear on standard error, so a case cannot pass by being refused for
        // some other reason.
        std::vector<std::string> says;
        bool fifo = false; // the plan is a named pipe nobody writes to
    };
    // A valid line placed before the bad one: it must not be carried out either.
    const std::string good = std::string(kMac1) + ",10.10.1.50\n";
    const Case cases[] = {
        {"not a MAC", good + "# next\n00:1A:2B:00:00,10.10.1.51\n", {"plan.csv: 第 3 行", "00:1A:2B:00:00"}},
        {"address twice", good + kMac2 + ",10.10.1.50\n", {"plan.csv: 第 2 行", "10.10.1.50", "第 1 行"}},
        // Known bad only once the device is found: the search comes first, the request never.
        {"loopback for a device on the LAN", good + kMac2 + ",127.0.9.9\n", {"plan.csv: 第 2 行", "127.0.9.9"}},
        {"last octet 255", good + kMac3 + ",10.10.2.255,255.255.0.0\n", {"plan.csv: 第 2 行", "非法IP"}},
        // As large as a plan may be, one line: refused without splitting it all.
        {"16 MiB of commas", std::string((16 << 20) - 1, ',') + "\n", {"plan.csv: 第 1 行"}},
        // Opening it must not wait for a writer: refused at once, as no regular file.
        {"a named pipe", "", {"cannot read the plan", "plan.csv"}, true},
    };
    // The process id keeps test processes that run at the same time out of each other's files.
    const std::string file = "/tmp/trelvik-plan-" + std::to_string(::getpid()) + "/plan.csv";
    for (const Case& c : cases) {
        ASSERT_EQ(RunCommand({"mkdir", "-p", file.substr(0, file.rfind('/'))}).exitCode, 0);
        // Needed before each case: mkfifo() fails on a name that exists, and opening a leftover
        // pipe for writing would block.
        std::filesystem::remove(file);
        if (c.fifo)
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0) << c.name;
        else
            std::ofstream(file) << c.plan;
        // --yes and --no-check take away the other reasons to stop, which leaves the plan itself.
        CommandResult run = Cli({"--plan", file, "--yes", "--no-check"});
        EXPECT_EQ(run.exitCode, 2) << c.name << ": " << run.out << run.err;
        for (const std::string& part : c.says)
            EXPECT_TRUE(Contains(run.err, part)) << c.name << ": " << run.err;
        EXPECT_TRUE(Contains(run.err, "nothing sent")) << c.name << ": " << run.err;
    }
    // The file is gone from here on. The first command below is refused for combining --plan with
    // --all, the second because there is nothing to read.
    std::filesystem::remove_all(file.substr(0, file.rfind('/')));
    CommandResult both = Cli({"--plan", file, "--all"});
    EXPECT_EQ(both.exitCode, 2) << both.out << both.err;
    CommandResult missing = Cli({"--plan", file, "--yes"});
    EXPECT_EQ(missing.exitCode, 2) << missing.out << missing.err;
    EXPECT_TRUE(Contains(missing.err, "cannot read the plan")) << missing.err;
    // One look is enough for all the runs above, as the fleet's log goes back to the start of the
    // test.
    EXPECT_FALSE(AnySent()) << m_fleet->Output();
}

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    // Part of the message expected on standard error; status 2 alone would not tell one refusal
    // from another.
    std::string says;
};

TEST_F(BatchLab, UsageErrorsSendNothing)
{
    const UsageCase cases[] = {
        {"NeitherMacNorAll", {"--start", "10.10.1.10"}, "--all"},
        {"BothMacAndAll", {"--start", "10.10.1.10", "--all", kMac1}, "--all"},
        {"BadMac", {"--start", "10.10.1.10", "00:1A:2B:00:00"}, "not a MAC"},
        {"BadStart", {"--start", "10.10.1", kMac1}, "--start is not"},
        {"MaskWithHoles", {"--start", "10.10.1.10", "--mask", "255.0.255.0", kMac1}, "子网掩码 255.0.255.0 无效"},
        {"BadGateway", {"--start", "10.10.1.10", "--gateway", "gw", kMac1}, "--gateway is not"},
        {"ZeroMask", {"--start", "224.0.0.10", "--mask", "0.0.0.0", "--yes", "--all"}, "子网掩码 0.0.0.0 无效"},
        {"MaskLongerThanSlash30", {"--start", "10.10.1.10", "--mask", "255.255.255.254", "--yes", kMac1},
         "子网掩码 255.255.255.254 无效"},
        {"MulticastStart", {"--start", "224.0.0.10", "--no-check", "--yes", "--all"}, "地址 224.0.0.10 是组播地址"},
        {"ReservedStart", {"--start", "240.0.0.2", "--no-check", "--yes", kMac1}, "地址 240.0.0.2 是保留地址"},
        {"ReservedStartBelowTheBroadcast", {"--start", "255.255.255.2", "--no-check", "--yes", kMac1},
         "地址 255.255.255.2 是保留地址"},
        {"ThisNetworkStart", {"--start", "0.0.0.2", "--no-check", "--yes", kMac1}, "地址 0.0.0.2 不能分配给设备"},
        {"LoopbackStartForDevicesOnTheLan", {"--start", "127.0.9.50", "--no-check", "--yes", kMac3, kMac1},
         "地址 127.0.9.50 是本机回环地址"},
    };
    for (const UsageCase& c : cases) {
        CommandResult run = Cli(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.name << ": " << run.out << run.err;
        EXPECT_TRUE(Contains(run.err, c.says)) << c.name << ": " << run.err;
    }
    // Checked once after the loop, so a failure does not say which case sent something; the fleet
    // output printed with it shows the request.
    EXPECT_FALSE(AnySent()) << m_fleet->Output();
}

} // namespace
} // namespace trelvik::test
