// What trelvik-cli reads from an ONVIF camera agrees with Debian's onvif-util, a
// client nobody here wrote, logged in to the same simulated camera. onvif-util
// finds the camera by a multicast Probe first, so both run in namespaces of the
// test's own, joined by a veth pair with a multicast route.
#include "tests/support/child_process.h"
#include "tests/support/netns_lab.h"
#include "tests/support/test_time.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <regex>

namespace trelvik {
namespace {

using namespace std::chrono_literals;

// Serves as the namespace's interface address and as the simulator's base address. With `--count
// 0` the only camera gets the base address itself.
constexpr const char* kCamera = "10.10.8.64";
// Shared by the simulated camera and both clients. It goes unquoted into a shell command below, so
// it must hold no characters special to the shell.
constexpr const char* kPassword = "util-Pw-41";

class OnvifUtilLan : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Checked before the namespaces are built, since the comparison is pointless without the
        // other client.
        if (::access("/usr/bin/onvif-util", X_OK) != 0)
            GTEST_SKIP() << "onvif-util is not installed (Debian package onvif-tools, in scripts/install-deps.sh)";
        std::string why = test::NetnsLab::Unavailable();
        if (!why.empty())
            GTEST_SKIP() << "no network namespaces here: " << why;
        m_lab = std::make_unique<test::NetnsLab>();
        test::NetnsLab& lab = *m_lab;
        bool ok = lab.AddSegment("seg") && lab.Connect("pc", "pcA", "seg", "10.10.8.2/24") &&
                  lab.Connect("cam", "eth0", "seg", std::string(kCamera) + "/24") &&
                  lab.Ip("pc", {"route", "add", "224.0.0.0/4", "dev", "pcA"}) &&
                  lab.Ip("cam", {"route", "add", "224.0.0.0/4", "dev", "eth0"});
        ASSERT_TRUE(ok) << lab.LastError();
    }

    // `clockOffset` is in seconds, negative for a camera whose clock is behind. Call it through
    // ASSERT_NO_FATAL_FAILURE, because its own ASSERT ends only this function.
    void StartCamera(long long clockOffset)
    {
        m_camera = std::make_unique<test::ChildProcess>(
            m_lab->Exec("cam", {TRELVIK_DEVICE_PATH, "--count", "0", "--onvif", "1", "--listen-any", "--base-ip", kCamera,
                                "--http-port", "8080", "--onvif-clock-offset", std::to_string(clockOffset)}),
            test::ChildOptions{.env = {std::string("TRELVIK_SIM_ONVIF_PASSWORD=") + kPassword},
                               .withoutUserSettings = true});
        ASSERT_TRUE(m_camera->WaitForLine("ready", test::Patience())) << m_camera->Output();
    }

    // Passes the login through the environment and returns the result unchecked. The camera serves
    // HTTP on 8080, so callers add that port to the address.
    test::CommandResult Cli(std::vector<std::string> args)
    {
        args.insert(args.begin(), TRELVIK_CLI_PATH);
        return test::RunCommand(m_lab->Exec("pc", args),
                                {.env = {"TRELVIK_DEVICE_USER=admin", std::string("TRELVIK_DEVICE_PASSWORD=") + kPassword,
                                         "TRELVIK_LANGUAGE=en"},
                                 .withoutUserSettings = true},
                                test::Patience());
    }

    // Declared before the camera so that it is destroyed after it: the process ends before its
    // namespace goes.
    std::unique_ptr<test::NetnsLab> m_lab;
    std::unique_ptr<test::ChildProcess> m_camera;
};

// Returns the first capture group of each match, in the order of the text, so `pattern` needs a
// group: `Token \d+: (\S+)` on "Token 0: abc" gives "abc". No match gives an empty list.
std::vector<std::string> AllMatches(const std::string& text, const std::string& pattern)
{
    std::vector<std::string> found;
    std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
        found.push_back((*it)[1].str());
    return found;
}

TEST_F(OnvifUtilLan, ClockProfilesAndStreamAddressesAgree)
{
    // 95 seconds is far outside the tolerances below, so a client that ignored the camera's clock
    // and reported 0 would fail.
    ASSERT_NO_FATAL_FAILURE(StartCamera(-95));
    // onvif-util reads its commands from standard input, then logs in with a
    // UsernameToken written in the camera's time.
    std::string script = m_lab->Namespace("pc");
    // The commands are piped in, which takes a shell, so the namespace is entered inside the
    // pipeline and only for onvif-util. The shell returns the status of the last command in a
    // pipeline, so exitCode is that of onvif-util, not of printf.
    test::CommandResult util = test::RunCommand(
        {"sh", "-c",
         "printf 'get time\\nget profiles\\nget rtsp 0\\nget rtsp 1\\nquit\\n' | ip netns exec " + script +
             " /usr/bin/onvif-util -u admin -p " + kPassword + " " + kCamera},
        {}, test::Patience());
    ASSERT_EQ(util.exitCode, 0) << util.out << util.err;
    ASSERT_NE(util.out.find("successfully connected"), std::string::npos) << util.out << util.err;

    test::CommandResult info = Cli({"onvif-info", std::string(kCamera) + ":8080", "--format", "json"});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    test::CommandResult streams = Cli({"stream-uris", std::string(kCamera) + ":8080", "--format", "json"});
    ASSERT_EQ(streams.exitCode, 0) << streams.err;

    std::vector<std::string> offsets = AllMatches(util.out, R"(Time Offset: (-?\d+) seconds)");
    ASSERT_EQ(offsets.size(), 1u) << util.out;
    long long ours = nlohmann::json::parse(info.out)[0]["clock_offset_s"].get<long long>();
    // Each reads the clock once at its own moment: a second apart at most.
    EXPECT_NEAR(static_cast<double>(std::stoll(offsets[0])), static_cast<double>(ours), 1.0) << util.out << info.out;
    // Checked against the configured value as well, since two clients misreading the clock in the
    // same way would still agree. Anything from -97 to -93 passes.
    EXPECT_NEAR(static_cast<double>(ours), -95.0, 2.0);

    std::vector<std::string> tokens, uris;
    for (const auto& row : nlohmann::json::parse(streams.out)) {
        tokens.push_back(row["profile"]);
        uris.push_back(row["uri"]);
    }
    // Comparing vectors checks number and order as well as content: the CLI must list the profiles
    // in the order onvif-util prints them.
    EXPECT_EQ(AllMatches(util.out, R"(Token \d+: (\S+))"), tokens) << util.out;
    // onvif-util prints an address only for the profiles asked for, 0 and 1, so the CLI has to
    // list exactly those two, in that order.
    EXPECT_EQ(AllMatches(util.out, R"((rtsp://\S+))"), uris) << util.out;
    // Two empty lists would also have compared equal above.
    EXPECT_EQ(uris.size(), 2u);
}

} // namespace
} // namespace trelvik
