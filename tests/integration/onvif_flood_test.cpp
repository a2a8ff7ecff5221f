// trelvik-cli's ONVIF search while a host that heard its first Probe floods the
// Probe's port with 64 KiB ProbeMatches, each holding one namespace as long as the
// datagram: the search returns, lists the real camera and stays small. Inside a
// network namespace of the test's own (loopback only); the short form of
// bench/onvif_flood_bench.cpp, which measures the end time.
#include "tests/support/child_process.h"
#include "tests/support/probe_match_flood.h"
#include "tests/support/test_time.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace trelvik {
namespace {

using namespace std::chrono_literals;

TEST(OnvifFlood, SearchReturnsListsTheCameraAndStaysSmall)
{
    std::string why = test::EnterLoopbackNamespace();
    if (!why.empty())
        GTEST_SKIP() << why;
    test::ChildProcess camera({TRELVIK_DEVICE_PATH, "--no-http", "--count", "0", "--onvif", "1", "--base-ip",
                               "127.0.1.2"});
    ASSERT_TRUE(camera.WaitForLine("ready", test::Scaled(30s))) << camera.Output();
    test::ProbeMatchFloodOptions options;
    options.length = 4s; // longer than the search's wait
    test::ProbeMatchFlooder flooder(options);
    ASSERT_TRUE(flooder.Listening());

    // As a user runs it: an ordinary account, shipped settings.
    std::vector<std::string> argv{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", TRELVIK_CLI_PATH,
                                  "search", "--protocol", "onvif", "--wait", "1", "--format", "json"};
    test::MeasuredRun run = test::RunMeasured(
        argv, {"TRELVIK_INTERFACES=127.0.0.1", "HOME=/nonexistent", "XDG_CONFIG_HOME=/nonexistent"},
        test::Scaled(60s)); // a hang guard only
    uint64_t sent = flooder.Sent();
    flooder.Stop();
    ASSERT_NE(run.exitCode, -1) << "the search did not end";
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_TRUE(flooder.HeardProbe());
    EXPECT_GT(sent, 20u) << "the flood did not run while the search waited";

    nlohmann::json rows = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_TRUE(rows.is_array()) << run.out;
    std::size_t cameras = 0, flooders = 0;
    for (const nlohmann::json& row : rows) {
        std::string ip = row.value("ip", "");
        cameras += ip == "127.0.1.2" && row.value("protocol", "") == "onvif" ? 1 : 0;
        flooders += ip.starts_with("10.66.") ? 1 : 0;
    }
    EXPECT_EQ(cameras, 1u) << run.out.substr(0, 2000);
    EXPECT_GT(flooders, 0u) << "the flood's matches were read as matches";
    if (!test::kUnderSanitizer) {
        EXPECT_LT(run.peakKiB, 100 * 1024) << "peak resident size of trelvik-cli";
    }
}

} // namespace
} // namespace trelvik
