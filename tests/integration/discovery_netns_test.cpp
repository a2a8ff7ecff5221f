// A PC with two interfaces and devices on both segments, in namespaces of the test's own.
#include "discovery/search_session.h"
#include "platform/ipv4.h"
#include "tests/support/child_process.h"
#include "tests/support/test_time.h"
#include "tests/support/netns_lab.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <thread>

namespace trelvik {
namespace {

using namespace std::chrono_literals;

class TwoSegmentLan : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why = test::NetnsLab::Unavailable();
        if (!why.empty())
            GTEST_SKIP() << "no network namespaces here: " << why;
        m_lab = std::make_unique<test::NetnsLab>();
        test::NetnsLab& lab = *m_lab;
        bool ok = lab.AddSegment("segA") && lab.AddSegment("segB") &&
                  lab.Connect("pc", "pcA", "segA", "10.10.1.2/24") &&
                  lab.Connect("pc", "pcB", "segB", "10.10.2.2/24") &&
                  lab.Connect("devA", "eth0", "segA", "10.10.1.64/24") &&
                  lab.Connect("devB", "eth0", "segB", "10.10.2.64/24") &&
                  lab.Connect("devC", "eth0", "segA", "10.10.1.100/24") &&
                  lab.Connect("devC", "eth1", "segB", "10.10.2.100/24");
        ASSERT_TRUE(ok) << lab.LastError();
    }

    // Devices in a namespace of their own answer the test's PC there: --listen-any
    // unless the test says where they listen.
    void StartDevices(const std::string& host, std::vector<std::string> args, bool listenAny = true)
    {
        args.insert(args.begin(), TRELVIK_DEVICE_PATH);
        args.push_back("--no-http");
        if (listenAny)
            args.push_back("--listen-any");
        auto fleet = std::make_unique<test::ChildProcess>(m_lab->Exec(host, args));
        ASSERT_TRUE(fleet->WaitForLine("ready", test::Patience())) << "trelvik-device in " << host << " did not start";
        m_fleets.push_back(std::move(fleet));
    }

    std::unique_ptr<test::NetnsLab> m_lab;
    std::vector<std::unique_ptr<test::ChildProcess>> m_fleets;
};

TEST_F(TwoSegmentLan, DevicesOnBothSegmentsListedOnce)
{
    ASSERT_NO_FATAL_FAILURE(StartDevices("devA", {"--count", "3", "--base-ip", "10.10.1.64"}));
    ASSERT_NO_FATAL_FAILURE(StartDevices(
        "devB", {"--count", "2", "--base-ip", "10.10.2.64", "--unlisted", "1", "--mac-base", "00:1A:2B:00:01:01"}));
    // devC sits on both segments: it hears both sockets' copies, by multicast and broadcast.
    ASSERT_NO_FATAL_FAILURE(StartDevices(
        "devC", {"--count", "1", "--base-ip", "10.10.1.100", "--type", "NVR", "--mac-base", "00:1A:2B:00:02:01"}));

    test::CommandResult result =
        test::RunCommand(m_lab->Exec("pc", {TRELVIK_CLI_PATH, "search", "--wait", "2", "--format", "json"}),
                         {.env = {"TRELVIK_INTERFACES="}});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    nlohmann::json devices = nlohmann::json::parse(result.out);
    std::map<std::string, int> seen;
    for (const auto& device : devices)
        ++seen[device["ip"].get<std::string>()];
    std::map<std::string, int> expected{{"10.10.1.64", 1},  {"10.10.1.65", 1}, {"10.10.1.66", 1},
                                        {"10.10.2.64", 1},  {"10.10.2.65", 1}, {"10.10.1.100", 1}};
    EXPECT_EQ(seen, expected) << result.out;
}

TEST_F(TwoSegmentLan, SearchFromOneInterfaceOnlyReachesItsSegment)
{
    ASSERT_NO_FATAL_FAILURE(StartDevices("devA", {"--count", "2", "--base-ip", "10.10.1.64"}));
    ASSERT_NO_FATAL_FAILURE(StartDevices("devB", {"--count", "2", "--base-ip", "10.10.2.64"}));
    test::CommandResult result = test::RunCommand(
        m_lab->Exec("pc", {TRELVIK_CLI_PATH, "search", "--wait", "1", "--format", "csv", "--interface", "pcB"}),
        {.env = {"TRELVIK_INTERFACES="}});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out.find("10.10.1.64"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("10.10.2.64"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("10.10.2.65"), std::string::npos) << result.out;
}

// Runs `body` on a thread of its own inside the network namespace `ns`: the sockets
// and the interface list it makes, and the threads it starts, belong to that namespace.
void RunInNamespace(const std::string& ns, const std::function<void()>& body)
{
    std::thread worker([&] {
        int fd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << "namespace " << ns << " not found";
        int rc = ::setns(fd, CLONE_NEWNET);
        ::close(fd);
        ASSERT_EQ(rc, 0) << "could not enter " << ns;
        body();
    });
    worker.join();
}

bool HasSocketOn(const std::vector<Ipv4Endpoint>& sockets, uint32_t address)
{
    return std::any_of(sockets.begin(), sockets.end(), [&](const Ipv4Endpoint& s) { return s.address == address; });
}

std::size_t RowsOn(const SearchSession& session, const std::string& prefix)
{
    const auto& rows = session.Devices().Rows();
    return static_cast<std::size_t>(
        std::count_if(rows.begin(), rows.end(), [&](const DeviceRecord& r) { return r.Ip().starts_with(prefix); }));
}

TEST_F(TwoSegmentLan, AnAddressThatComesAndGoesIsSearchedFromWhileItIsThere)
{
    // pcB is up, but has no address yet: a cable that is not plugged in.
    ASSERT_TRUE(m_lab->Ip("pc", {"addr", "del", "10.10.2.2/24", "dev", "pcB"})) << m_lab->LastError();
    ASSERT_NO_FATAL_FAILURE(StartDevices("devA", {"--count", "2", "--base-ip", "10.10.1.64"}));
    ASSERT_NO_FATAL_FAILURE(
        StartDevices("devB", {"--count", "3", "--base-ip", "10.10.2.64", "--mac-base", "00:1A:2B:00:01:01"}));
    constexpr uint32_t kPcB = 0x0A0A0202; // 10.10.2.2
    DiscoveryOptions options;
    options.timing.sendPause = 20ms;
    RunInNamespace(m_lab->Namespace("pc"), [&] {
        CodePageConverter codec("UTF-8");
        SearchSession session(AllowedInterfaces({}), codec, options);

        ASSERT_EQ(session.Search(1s), 2u) << "loopback and pcA";
        EXPECT_FALSE(HasSocketOn(session.Transport().LiveSockets(), kPcB));
        EXPECT_EQ(RowsOn(session, "10.10.1."), 2u);
        EXPECT_EQ(RowsOn(session, "10.10.2."), 0u);

        // Plugged in after start-up: the next search goes out on it too.
        ASSERT_TRUE(m_lab->Ip("pc", {"addr", "add", "10.10.2.2/24", "dev", "pcB"})) << m_lab->LastError();
        ASSERT_EQ(session.Search(1s), 3u);
        EXPECT_TRUE(HasSocketOn(session.Transport().LiveSockets(), kPcB));
        EXPECT_EQ(RowsOn(session, "10.10.2."), 3u);
        for (const DeviceRecord& row : session.Devices().Rows()) {
            if (row.Ip().starts_with("10.10.2.")) {
                EXPECT_EQ(FormatDottedIp(row.replyFrom), "10.10.2.64") << "the one host that answers for devB's fleet";
            }
        }

        // Pulled out again: its socket is closed and no longer paced for.
        ASSERT_TRUE(m_lab->Ip("pc", {"addr", "del", "10.10.2.2/24", "dev", "pcB"})) << m_lab->LastError();
        ASSERT_EQ(session.Search(1s), 2u);
        EXPECT_FALSE(HasSocketOn(session.Transport().LiveSockets(), kPcB));
        EXPECT_EQ(RowsOn(session, "10.10.2."), 0u);
        EXPECT_EQ(RowsOn(session, "10.10.1."), 2u);
    });
}

// Without being told otherwise the simulator answers only what arrives on
// loopback: another host's search reaches it and gets nothing back. Told an
// interface, it answers there.
TEST_F(TwoSegmentLan, SimulatorIsSilentToOtherHostsUnlessToldWhereToListen)
{
    ASSERT_NO_FATAL_FAILURE(StartDevices("devA", {"--count", "1", "--base-ip", "10.10.1.64", "--verbose"}, false));
    ASSERT_NO_FATAL_FAILURE(StartDevices(
        "devB", {"--count", "1", "--base-ip", "10.10.2.64", "--listen-interface", "eth0", "--mac-base", "00:1A:2B:00:01:01"},
        false));
    test::CommandResult result =
        test::RunCommand(m_lab->Exec("pc", {TRELVIK_CLI_PATH, "search", "--wait", "2", "--format", "csv"}),
                         {.env = {"TRELVIK_INTERFACES="}});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out.find("10.10.1.64"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("10.10.2.64"), std::string::npos) << result.out;
    // The search did reach devA: its silence is its own choice.
    EXPECT_TRUE(m_fleets[0]->WaitForLine([](const std::string& line) { return line.starts_with("ignored from 10.10.1.2:"); },
                                         test::Patience()))
        << m_fleets[0]->Output();
}

} // namespace
} // namespace trelvik
