// The upgrade stream end to end against trelvik-device on loopback: every
// result code the device's faults can cause, the bytes it received, its
// shutdown while it holds a connection, and trelvik-cli's exit codes.
#include "sim/crc32.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_time.h"
#include "upgrade/upgrade_messages.h"
#include "upgrade/upgrade_stream.h"
#include "upgrade/upgrade_transfer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <stop_token>
#include <thread>

using namespace trelvik;
using namespace trelvik::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr UpgradeTimeouts kShort{1000ms, 1000ms, 1000ms};
const auto kLineTimeout = Patience();

// One simulated device on loopback, started with `extraArgs` and --verbose.
class SimulatedDevice {
public:
    explicit SimulatedDevice(const std::vector<std::string>& extraArgs, std::string ip = "127.0.55.1", int count = 1)
        : m_ip(std::move(ip)), m_process(Arguments(extraArgs, m_ip, count))
    {
        if (m_process.WaitForLine("ready", kLineTimeout)) {
            for (int n = 1; n <= count; ++n)
                m_targets.push_back(DeviceTarget(n));
            m_port = DeviceHttpPort(m_process).value_or(0);
        }
    }

    bool Ready() const { return m_port > 0; }
    const std::string& Ip() const { return m_ip; }
    int Port() const { return m_port; }
    std::string Target() const { return m_ip + ":" + std::to_string(m_port); }
    // "IP:PORT" of each device of the fleet, from the first.
    const std::vector<std::string>& Targets() const { return m_targets; }
    ChildProcess& Process() { return m_process; }

    // The first line of the device's output that `match` accepts.
    std::optional<std::string> WaitForLine(const ChildProcess::LineMatch& match)
    {
        std::optional<std::size_t> at = m_process.WaitForLine(match, kLineTimeout);
        return at ? std::optional(m_process.Lines()[*at]) : std::nullopt;
    }

private:
    std::string DeviceTarget(int n) const
    {
        const std::string prefix = "device " + std::to_string(n) + " ip=";
        for (const std::string& line : m_process.Lines())
            if (line.starts_with(prefix))
                return line.substr(prefix.size(), line.find(' ', prefix.size()) - prefix.size()) + ":" +
                       std::to_string(DeviceHttpPort(m_process, n).value_or(0));
        return {};
    }

    static std::vector<std::string> Arguments(const std::vector<std::string>& extra, const std::string& ip, int count)
    {
        std::vector<std::string> argv{TRELVIK_DEVICE_PATH, "--base-ip", ip, "--count", std::to_string(count),
                                      "--verbose"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return argv;
    }

    std::string m_ip;
    ChildProcess m_process;
    int m_port = 0;
    std::vector<std::string> m_targets;
};

enum class Content { kRandom, kMarked, kSparse };

// A temporary folder that makes upgrade packages.
class TempDir : public test::TempFolder {
public:
    TempDir() : TempFolder("trelvik-upgrade") {}

    fs::path Package(Content content, std::uint64_t size, const std::string& name = "fw.package") const
    {
        fs::path file = Path() / name;
        if (content == Content::kSparse) {
            { std::ofstream create(file); }
            fs::resize_file(file, size);
            return file;
        }
        std::mt19937 random(static_cast<unsigned>(size));
        std::string bytes(size, '\0');
        for (char& b : bytes)
            b = static_cast<char>(random());
        if (content == Content::kMarked)
            bytes.replace(0, 6, "TRVBAD");
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }
};

std::uint32_t FileCrc32(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buffer(1 << 16);
    std::uint32_t crc = 0;
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
        crc = sim::Crc32Update(crc, buffer.data(), static_cast<std::size_t>(in.gcount()));
    return crc;
}

std::size_t OpenDescriptors()
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

struct FaultCase {
    const char* name;
    std::vector<std::string> simArgs;
    Content content;
    std::uint64_t size;
    UpgradeTimeouts timeouts;
    int expected;
    bool deviceGetsEveryByte;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class DeviceFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(DeviceFaults, GiveTheirResultCode)
{
    const FaultCase& c = GetParam();
    TempDir dir;
    fs::path package = dir.Package(c.content, c.size);
    SimulatedDevice device(c.simArgs);
    ASSERT_TRUE(device.Ready()) << device.Process().Output();

    std::size_t descriptors = OpenDescriptors();
    int result = UploadUpgradePackageFile(device.Ip(), device.Port(), package, c.timeouts);
    EXPECT_EQ(result, c.expected) << UpgradeResultDetail(result) << "\n" << device.Process().Output();
    EXPECT_EQ(OpenDescriptors(), descriptors) << "socket or file left open";

    if (c.deviceGetsEveryByte) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "bytes=%llu of=%llu crc32=%08x",
                      static_cast<unsigned long long>(c.size), static_cast<unsigned long long>(c.size),
                      unsigned{FileCrc32(package)});
        auto line = device.WaitForLine([](const std::string& l) { return l.starts_with("upgrade device 1 "); });
        ASSERT_TRUE(line) << device.Process().Output();
        EXPECT_NE(line->find(expected), std::string::npos) << *line << "\nexpected " << expected;
    }
}

UpgradeTimeouts WithSend(std::chrono::milliseconds send)
{
    UpgradeTimeouts t = kShort;
    t.send = send;
    return t;
}

UpgradeTimeouts WithReceive(std::chrono::milliseconds receive)
{
    UpgradeTimeouts t = kShort;
    t.receive = receive;
    return t;
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeviceFaults,
    testing::Values(
        FaultCase{"accepted_one_block", {}, Content::kRandom, 1280, kShort, kUpgradeAccepted, true},
        FaultCase{"accepted_block_and_byte", {}, Content::kRandom, 1281, kShort, kUpgradeAccepted, true},
        FaultCase{"accepted_one_byte", {}, Content::kRandom, 1, kShort, kUpgradeAccepted, true},
        FaultCase{"accepted_3_mib_odd", {}, Content::kRandom, (3 << 20) + 7, kShort, kUpgradeAccepted, true},
        FaultCase{"refused_by_switch", {"--upgrade-refuse"}, Content::kRandom, 5000, kShort, kUpgradeFormatRefused,
                  true},
        FaultCase{"refused_by_marker", {}, Content::kMarked, 5000, kShort, kUpgradeFormatRefused, true},
        FaultCase{"given_status", {"--upgrade-status", "7"}, Content::kRandom, 5000, kShort, 7, true},
        FaultCase{"no_acknowledgement", {"--upgrade-no-ack"}, Content::kRandom, 5000, WithReceive(300ms),
                  kUpgradeNoAcknowledgement, false},
        FaultCase{"closed_without_reply", {"--upgrade-no-reply"}, Content::kRandom, 5000, kShort,
                  kUpgradeNoFinalReply, true},
        FaultCase{"reply_without_at_signs", {"--upgrade-bad-reply"}, Content::kRandom, 5000, kShort,
                  kUpgradeNoFinalReply, true},
        // Far more than the socket buffers hold, so that a send has to wait on the reader.
        FaultCase{"slow_reader", {"--upgrade-slow-ms", "50"}, Content::kSparse, 64 << 20, WithSend(300ms),
                  kUpgradeSendFailed, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeviceRefusingConnections, Gives203)
{
    TempDir dir;
    fs::path package = dir.Package(Content::kRandom, 100);
    // A port bound on the device's address but not listening refuses the connection.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.55.1", &sa.sin_addr);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    EXPECT_EQ(UploadUpgradePackageFile("127.0.55.1", ntohs(sa.sin_port), package, kShort), kUpgradeConnectFailed);
    ::close(fd);
}

TEST(UploadUpgradePackage, SendsAFileFromItsStartWhereverItWasPositioned)
{
    TempDir dir;
    fs::path package = dir.Package(Content::kRandom, 4000);
    SimulatedDevice device({});
    ASSERT_TRUE(device.Ready()) << device.Process().Output();
    std::ifstream file(package, std::ios::binary);
    std::string all(5000, '\0');
    file.read(all.data(), static_cast<std::streamsize>(all.size())); // more than there is
    ASSERT_TRUE(file.eof() && file.fail());

    EXPECT_EQ(UploadUpgradePackage(device.Ip(), device.Port(), std::move(file), kShort), kUpgradeAccepted);
    char expected[64];
    std::snprintf(expected, sizeof expected, "bytes=4000 of=4000 crc32=%08x", unsigned{FileCrc32(package)});
    auto line = device.WaitForLine([](const std::string& l) { return l.starts_with("upgrade device 1 "); });
    ASSERT_TRUE(line) << device.Process().Output();
    EXPECT_NE(line->find(expected), std::string::npos) << *line;
}

// A stop request while the package goes out: the upgrade returns cancelled
// without waiting out any time-out, and the device sees the stream cut short
// (its own account says incomplete), never a package taken whole.
TEST(UploadUpgradePackage, AStopCutsTheTransferAtOnce)
{
    TempDir dir;
    constexpr std::uint64_t kSize = 4 * 1024 * 1024;
    fs::path package = dir.Package(Content::kRandom, kSize);
    SimulatedDevice device({"--upgrade-slow-ms", "100"});
    ASSERT_TRUE(device.Ready()) << device.Process().Output();
    std::stop_source stop;
    std::atomic<bool> started{false};
    auto progress = [&](std::uint64_t sent, std::uint64_t) {
        if (sent > 0)
            started = true;
    };
    // Time-outs far beyond the test's run: only the stop can end it early.
    constexpr UpgradeTimeouts kLong{600s, 600s, 600s};
    std::future<int> result = std::async(std::launch::async, [&] {
        return UploadUpgradePackageFile(device.Ip(), device.Port(), package, kLong, progress, stop.get_token());
    });
    for (auto end = std::chrono::steady_clock::now() + Scaled(60s); !started && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(started) << device.Process().Output();
    stop.request_stop();
    ASSERT_EQ(result.wait_for(Scaled(60s)), std::future_status::ready);
    EXPECT_EQ(result.get(), kUpgradeCancelled);
    auto line = device.WaitForLine([](const std::string& l) { return l.starts_with("upgrade device 1 "); });
    ASSERT_TRUE(line) << device.Process().Output();
    EXPECT_NE(line->find("incomplete"), std::string::npos) << *line;
}

struct HeldCase {
    const char* name;
    std::vector<std::string> simArgs;
    std::uint64_t size;
    int expected;
};

void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }

class HeldConnection : public testing::TestWithParam<HeldCase> {};

// The sender keeps the default 20-second time-outs: the device's shutdown, not a
// time-out, has to end the transfer.
TEST_P(HeldConnection, DoesNotDelayTheDevicesShutdown)
{
    const HeldCase& c = GetParam();
    TempDir dir;
    fs::path package = dir.Package(Content::kSparse, c.size);
    SimulatedDevice device(c.simArgs);
    ASSERT_TRUE(device.Ready()) << device.Process().Output();

    std::promise<void> underway;
    std::atomic<bool> told{false};
    auto transfer = std::async(std::launch::async, [&] {
        return UploadUpgradePackageFile(device.Ip(), device.Port(), package, UpgradeTimeouts{},
                                        [&](std::uint64_t sent, std::uint64_t) {
                                            if (sent > 0 && !told.exchange(true))
                                                underway.set_value();
                                        });
    });
    if (c.expected == kUpgradeNoAcknowledgement)
        ASSERT_TRUE(device.WaitForLine([](const std::string& l) { return l.ends_with("not acknowledged"); }));
    else
        ASSERT_EQ(underway.get_future().wait_for(Patience()), std::future_status::ready);

    std::optional<int> exit = device.Process().Stop(Patience());
    ASSERT_TRUE(exit) << "the device did not end while holding an upgrade connection";
    EXPECT_EQ(*exit, 0);
    ASSERT_EQ(transfer.wait_for(Patience()), std::future_status::ready);
    EXPECT_EQ(transfer.get(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Faults, HeldConnection,
                         testing::Values(HeldCase{"unacknowledged", {"--upgrade-no-ack"}, 5000,
                                                  kUpgradeNoAcknowledgement},
                                         HeldCase{"slow_reader", {"--upgrade-slow-ms", "1000"}, 64 << 20,
                                                  kUpgradeSendFailed},
                                         HeldCase{"stalled", {"--upgrade-fault", "stall"}, 64 << 20,
                                                  kUpgradeSendFailed}),
                         [](const auto& info) { return std::string(info.param.name); });

struct CliCase {
    const char* name;
    std::optional<std::vector<std::string>> simArgs; // nothing: no device
    bool addRefusingTarget;                          // a second target that refuses connections
    Content content;
    std::uint64_t size;
    bool omitFile;
    int expectedExit;
    std::vector<std::string> inStdout;
    std::vector<std::string> inStderr;
};

void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }

class CliUpgrade : public testing::TestWithParam<CliCase> {};

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST_P(CliUpgrade, ExitsWithTheOutcome)
{
    const CliCase& c = GetParam();
    TempDir dir;
    fs::path package = dir.Package(c.content, c.size);
    std::optional<SimulatedDevice> device;
    std::vector<std::string> argv{TRELVIK_CLI_PATH, "upgrade"};
    if (c.simArgs) {
        device.emplace(*c.simArgs);
        ASSERT_TRUE(device->Ready()) << device->Process().Output();
        argv.push_back(device->Target());
    }
    int refusing = -1;
    std::string refusingTarget;
    if (c.addRefusingTarget) {
        refusing = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(refusing, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        socklen_t len = sizeof sa;
        ::getsockname(refusing, reinterpret_cast<sockaddr*>(&sa), &len);
        refusingTarget = "127.0.0.1:" + std::to_string(ntohs(sa.sin_port));
        argv.push_back(refusingTarget);
    }
    if (!c.omitFile)
        argv.push_back(package.string());
    argv.insert(argv.end(), {"--timeout", "2"});

    CommandResult run = RunCommand(argv);
    if (refusing >= 0)
        ::close(refusing);

    EXPECT_EQ(run.exitCode, c.expectedExit) << "stdout:\n" << run.out << "stderr:\n" << run.err;
    for (const std::string& part : c.inStdout)
        EXPECT_TRUE(Contains(run.out, part)) << "missing in stdout: " << part << "\n" << run.out;
    for (const std::string& part : c.inStderr)
        EXPECT_TRUE(Contains(run.err, part)) << "missing in stderr: " << part << "\n" << run.err;
    if (c.addRefusingTarget) {
        EXPECT_TRUE(Contains(run.err, refusingTarget + " failed: result 203")) << run.err;
        EXPECT_FALSE(Contains(run.err, device->Target() + " failed")) << "a device that accepted is not a failure\n"
                                                                    << run.err;
    }
    // Progress is no result: it stays off standard output, and on success it is all
    // that standard error holds.
    EXPECT_FALSE(Contains(run.out, " bytes (")) << run.out;
    if (c.expectedExit == 0) {
        std::istringstream lines(run.err);
        for (std::string line; std::getline(lines, line);)
            EXPECT_TRUE(Contains(line, ": sent ")) << "not a progress line: " << line;
    }
}

const std::string kSuccess(kUpgradeSuccessMessage);
const std::string kFormatError(kUpgradeFormatErrorMessage);
const std::string kNetworkError(kUpgradeNetworkErrorMessage);

INSTANTIATE_TEST_SUITE_P(
    Table, CliUpgrade,
    testing::Values(
        CliCase{"accepted", std::vector<std::string>{}, false, Content::kRandom, 300000, false, 0,
                {std::string(kUpgradeStartMessage), kSuccess}, {"sent 300000 of 300000 bytes (100%)"}},
        CliCase{"one_of_two_unreachable", std::vector<std::string>{}, true, Content::kRandom, 5000, false, 1,
                {kSuccess, kNetworkError}, {}},
        CliCase{"format_refused", std::vector<std::string>{"--upgrade-refuse"}, false, Content::kRandom, 5000, false,
                1, {kFormatError}, {"failed: result 1 "}},
        CliCase{"given_status", std::vector<std::string>{"--upgrade-status", "9"}, false, Content::kRandom, 5000,
                false, 1, {kNetworkError}, {"failed: result 9 "}},
        CliCase{"no_acknowledgement", std::vector<std::string>{"--upgrade-no-ack"}, false, Content::kRandom, 5000,
                false, 1, {kNetworkError}, {"failed: result 204 "}},
        CliCase{"empty_package", std::vector<std::string>{}, false, Content::kRandom, 0, false, 1, {kNetworkError},
                {"failed: result 103 "}},
        CliCase{"no_file_operand", std::vector<std::string>{}, false, Content::kRandom, 10, true, 2, {},
                {"needs at least one HOST[:PORT] and the package FILE"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CliUpgradeUsage, RefusesABadPortBeforeSending)
{
    TempDir dir;
    fs::path package = dir.Package(Content::kRandom, 10);
    CommandResult run = RunCommand({TRELVIK_CLI_PATH, "upgrade", "127.0.0.1:70000", package.string()});
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_TRUE(Contains(run.err, "127.0.0.1:70000")) << run.err;
    EXPECT_FALSE(Contains(run.out, std::string(kUpgradeStartMessage))) << run.out;
}

// Several devices at a time, one of them refusing the package: each device has
// its own start and outcome lines, the refusing one alone is reported as failed,
// every other device got the package whole, and the exit code is as for one
// device after another. With 1 the lines come strictly in the targets' order.
struct ParallelCase {
    const char* name;
    std::string parallel; // empty: the option left out
    bool stderrOnTerminal;
};

void PrintTo(const ParallelCase& c, std::ostream* os) { *os << c.name; }

class CliParallelUpgrade : public testing::TestWithParam<ParallelCase> {};

TEST_P(CliParallelUpgrade, OneRefusingDeviceAmongAcceptingOnes)
{
    const ParallelCase& c = GetParam();
    TempDir dir;
    constexpr std::uint64_t kSize = 200000;
    fs::path package = dir.Package(Content::kRandom, kSize);
    SimulatedDevice fleet({}, "127.0.55.11", 3);
    SimulatedDevice refusing({"--upgrade-refuse"}, "127.0.55.21");
    ASSERT_TRUE(fleet.Ready()) << fleet.Process().Output();
    ASSERT_TRUE(refusing.Ready()) << refusing.Process().Output();
    std::vector<std::string> targets{fleet.Targets()[0], refusing.Target(), fleet.Targets()[1], fleet.Targets()[2]};
    std::vector<std::string> argv{TRELVIK_CLI_PATH, "upgrade"};
    argv.insert(argv.end(), targets.begin(), targets.end());
    argv.insert(argv.end(), {package.string(), "--timeout", "10"});
    if (!c.parallel.empty())
        argv.insert(argv.end(), {"--parallel", c.parallel});
    ChildOptions options;
    options.stderrOnTerminal = c.stderrOnTerminal;

    CommandResult run = RunCommand(argv, options, 120s);
    ASSERT_EQ(run.exitCode, 1) << "stdout:\n" << run.out << "stderr:\n" << run.err;

    std::vector<std::string> lines;
    std::istringstream out(run.out);
    for (std::string line; std::getline(out, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 2 * targets.size()) << run.out;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        std::string start = targets[i] + ": " + std::string(kUpgradeStartMessage);
        std::string outcome = targets[i] + ": " + (i == 1 ? kFormatError : kSuccess);
        auto startAt = std::find(lines.begin(), lines.end(), start);
        auto outcomeAt = std::find(lines.begin(), lines.end(), outcome);
        ASSERT_NE(startAt, lines.end()) << start << "\n" << run.out;
        ASSERT_NE(outcomeAt, lines.end()) << outcome << "\n" << run.out;
        EXPECT_LT(startAt, outcomeAt) << run.out;
        if (c.parallel.empty() || c.parallel == "1") {
            EXPECT_EQ(startAt - lines.begin(), static_cast<std::ptrdiff_t>(2 * i)) << run.out;
            EXPECT_EQ(outcomeAt - lines.begin(), static_cast<std::ptrdiff_t>(2 * i + 1)) << run.out;
        }
        bool failed = Contains(run.err, "upgrade of " + targets[i] + " failed: result ");
        EXPECT_EQ(failed, i == 1) << targets[i] << "\n" << run.err;
    }
    EXPECT_TRUE(Contains(run.err, "upgrade of " + refusing.Target() + " failed: result 1 ")) << run.err;

    char received[64];
    std::snprintf(received, sizeof received, "bytes=%llu of=%llu crc32=%08x", static_cast<unsigned long long>(kSize),
                  static_cast<unsigned long long>(kSize), unsigned{FileCrc32(package)});
    for (int n = 1; n <= 3; ++n) {
        std::string prefix = "upgrade device " + std::to_string(n) + " ";
        auto line = fleet.WaitForLine([&](const std::string& l) { return l.starts_with(prefix); });
        ASSERT_TRUE(line) << fleet.Process().Output();
        EXPECT_NE(line->find(std::string(received) + " reply=@0@"), std::string::npos) << *line;
    }

    for (const std::string& target : targets) {
        if (c.stderrOnTerminal) {
            // A bar per device, drawn in place: the last one drawn reads 100%.
            EXPECT_TRUE(Contains(run.err, target + " [##############################] 100%")) << run.err;
            EXPECT_FALSE(Contains(run.err, ": sent ")) << run.err;
        } else {
            EXPECT_TRUE(Contains(run.err, target + ": sent 200000 of 200000 bytes (100%)")) << run.err;
        }
    }
    if (c.stderrOnTerminal)
        EXPECT_TRUE(Contains(run.err, "\x1b[J")) << "progress lines are redrawn in place";
    else
        EXPECT_FALSE(Contains(run.err, "\x1b[")) << "no redrawing off a terminal";
}

INSTANTIATE_TEST_SUITE_P(Table, CliParallelUpgrade,
                         testing::Values(ParallelCase{"default_one_after_another", "", false},
                                         ParallelCase{"one", "1", false}, ParallelCase{"three", "3", false},
                                         ParallelCase{"sixteen", "16", false},
                                         ParallelCase{"three_on_a_terminal", "3", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A --parallel that is not 1 to 16 is a usage error before anything is sent.
TEST(CliUpgradeUsage, RefusesABadParallelCountBeforeSending)
{
    TempDir dir;
    fs::path package = dir.Package(Content::kRandom, 10);
    LoopbackListener listener;
    ASSERT_TRUE(listener.Ok());
    for (const char* value : {"0", "17", "-1", "abc", "", "2x", " 3", "1.5", "99999999999999999999"}) {
        CommandResult run = RunCommand({TRELVIK_CLI_PATH, "upgrade", "127.0.0.1:" + listener.Port(), package.string(),
                                        "--parallel", value});
        EXPECT_EQ(run.exitCode, 2) << '"' << value << "\"\n" << run.err;
        EXPECT_TRUE(Contains(run.err, "--parallel")) << run.err;
        EXPECT_FALSE(Contains(run.out, std::string(kUpgradeStartMessage))) << run.out;
    }
    EXPECT_EQ(listener.Accepted(), 0);
}


// A device that fails in the middle of the package: the outcome its fault calls
// for, within the time-outs given, and the next device of the run gets its
// package whole as if nothing had happened.
struct MidStreamCase {
    const char* name;
    const char* fault;
    std::uint64_t at;   // package bytes the device reads before the fault
    std::uint64_t size; // of the package
    int expected;
};

void PrintTo(const MidStreamCase& c, std::ostream* os) { *os << c.name; }

class CliMidStreamFault : public testing::TestWithParam<MidStreamCase> {};

TEST_P(CliMidStreamFault, FailsThatDeviceAloneWithItsOutcome)
{
    const MidStreamCase& c = GetParam();
    TempDir dir;
    fs::path package = dir.Package(Content::kRandom, c.size);
    SimulatedDevice faulty({"--upgrade-fault", c.fault, "--upgrade-fault-at", std::to_string(c.at)}, "127.0.55.31");
    SimulatedDevice healthy({}, "127.0.55.41");
    ASSERT_TRUE(faulty.Ready()) << faulty.Process().Output();
    ASSERT_TRUE(healthy.Ready()) << healthy.Process().Output();

    CommandResult run = RunCommand(
        {TRELVIK_CLI_PATH, "upgrade", faulty.Target(), healthy.Target(), package.string(), "--timeout", "1"}, {}, 120s);
    EXPECT_EQ(run.exitCode, 1) << "stdout:\n" << run.out << "stderr:\n" << run.err;
    EXPECT_TRUE(Contains(run.err, "upgrade of " + faulty.Target() + " failed: result " + std::to_string(c.expected) +
                                      " "))
        << run.err;
    EXPECT_TRUE(Contains(run.out, faulty.Target() + ": " + kNetworkError)) << run.out;
    EXPECT_TRUE(Contains(run.out, healthy.Target() + ": " + kSuccess)) << run.out;
    EXPECT_TRUE(faulty.WaitForLine([](const std::string& l) { return l.ends_with(" fault"); }))
        << "the fault never struck\n" << faulty.Process().Output();

    char received[64];
    std::snprintf(received, sizeof received, "bytes=%llu of=%llu crc32=%08x", static_cast<unsigned long long>(c.size),
                  static_cast<unsigned long long>(c.size), unsigned{FileCrc32(package)});
    auto line = healthy.WaitForLine([](const std::string& l) { return l.starts_with("upgrade device 1 "); });
    ASSERT_TRUE(line) << healthy.Process().Output();
    EXPECT_NE(line->find(std::string(received) + " reply=@0@"), std::string::npos) << *line;
}

// 16 MiB is far more than the socket buffers hold: a fault before its end meets
// the sender still sending.
constexpr std::uint64_t kLong = 16 << 20;

INSTANTIATE_TEST_SUITE_P(
    Table, CliMidStreamFault,
    testing::Values(MidStreamCase{"reset_at_the_start", "reset", 0, kLong, kUpgradeSendFailed},
                    MidStreamCase{"reset_midway", "reset", (1 << 20) + 5, kLong, kUpgradeSendFailed},
                    MidStreamCase{"reset_after_the_last_byte", "reset", 300000, 300000, kUpgradeNoFinalReply},
                    MidStreamCase{"stall_at_the_start", "stall", 0, kLong, kUpgradeSendFailed},
                    MidStreamCase{"stall_midway", "stall", (1 << 20) + 5, kLong, kUpgradeSendFailed},
                    MidStreamCase{"stall_after_the_last_byte", "stall", 300000, 300000, kUpgradeNoFinalReply},
                    MidStreamCase{"garbage_at_the_start", "garbage", 0, 300000, kUpgradeNoFinalReply},
                    MidStreamCase{"garbage_midway", "garbage", 150001, 300000, kUpgradeNoFinalReply},
                    MidStreamCase{"garbage_in_a_long_package", "garbage", (1 << 20) + 5, kLong,
                                  kUpgradeNoFinalReply}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
