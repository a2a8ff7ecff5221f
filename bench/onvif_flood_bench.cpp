// When `trelvik-cli search --protocol onvif` ends, and how much memory it takes,
// while a host that heard its first Probe answers it with 64 KiB ProbeMatches at
// 200 a second for 8 seconds, each declaring one namespace as long as the datagram
// and naming it in 64 Types items. A simulated camera answers as well; each run
// says whether it was listed. Then, in this process, how long WsDiscoverySearch::Stop
// takes while such datagrams arrive ten times as fast (the goal: under 100 ms).
//
// Usage: bench_onvif_flood [--runs N] [--wait S] [--flood-seconds S] [--rate R] [--cli PATH]
//        (5 runs, --wait 2, 8 s, 200/s, the trelvik-cli built beside it)
//
// Started as root it moves into a network namespace of its own (loopback only, a
// multicast route on it: nothing leaves the machine, no other program hears the
// Probes), and runs each search through setpriv as uid/gid 65534 with
// TRELVIK_INTERFACES=127.0.0.1 and the shipped timings (the Probe sockets keep the
// system's default receive buffer). The goal: every run ends within its wait + 0.5 s, below 100 MiB.
#include "discovery/ws_discovery_search.h"
#include "tests/support/child_process.h"
#include "tests/support/probe_match_flood.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace trelvik;

namespace {

constexpr const char* kCameraIp = "127.0.1.2";

struct Run {
    double seconds = 0;
    double peakMiB = 0;
    bool cameraListed = false;
    uint64_t floodSent = 0;
    int exitCode = -1;
};

bool ListsCamera(const std::string& out)
{
    nlohmann::json rows = nlohmann::json::parse(out, nullptr, false);
    if (!rows.is_array())
        return false;
    for (const nlohmann::json& row : rows)
        if (row.value("ip", "") == kCameraIp && row.value("protocol", "") == "onvif")
            return true;
    return false;
}

Run RunOnce(const std::string& cli, double waitSeconds, const test::ProbeMatchFloodOptions& flood)
{
    test::ProbeMatchFlooder flooder(flood);
    char wait[32];
    std::snprintf(wait, sizeof wait, "%g", waitSeconds);
    std::vector<std::string> argv{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", cli,
                                  "search", "--protocol", "onvif", "--wait", wait, "--format", "json"};
    test::MeasuredRun measured =
        test::RunMeasured(argv,
                          {"TRELVIK_INTERFACES=127.0.0.1", "HOME=/nonexistent", "XDG_CONFIG_HOME=/nonexistent",
                           "TRELVIK_LANGUAGE=en"},
                          std::chrono::seconds(120));
    Run run;
    run.floodSent = flooder.Sent();
    flooder.Stop();
    run.seconds = measured.seconds;
    run.peakMiB = measured.peakKiB / 1024.0;
    run.exitCode = measured.exitCode;
    run.cameraListed = ListsCamera(measured.out);
    if (measured.exitCode != 0)
        std::fprintf(stderr, "trelvik-cli exit %d\n", measured.exitCode);
    return run;
}

// How long Stop() takes once a flooded search has read for a while.
double StopMilliseconds(test::ProbeMatchFloodOptions flood)
{
    flood.ratePerSecond *= 10;
    test::ProbeMatchFlooder flooder(flood);
    WsDiscoverySearch search([] { return std::vector<LocalInterface>{{"lo", 0x7F000001}}; }, [] {});
    search.Start(std::chrono::seconds(30));
    for (int i = 0; i < 1000 && flooder.Sent() < 200; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto start = std::chrono::steady_clock::now();
    search.Stop();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

template <typename T>
void Summary(const char* what, std::vector<T> values, const char* unit)
{
    std::sort(values.begin(), values.end());
    std::printf("%-26s min %7.2f  median %7.2f  max %7.2f %s\n", what, static_cast<double>(values.front()),
                static_cast<double>(values[values.size() / 2]), static_cast<double>(values.back()), unit);
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 5;
    double waitSeconds = 2;
    test::ProbeMatchFloodOptions flood;
    std::string cli = TRELVIK_CLI_PATH;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--wait") == 0)
            waitSeconds = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--flood-seconds") == 0)
            flood.length = std::chrono::milliseconds(static_cast<long>(std::atof(argv[i + 1]) * 1000));
        else if (std::strcmp(argv[i], "--rate") == 0)
            flood.ratePerSecond = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--cli") == 0)
            cli = argv[i + 1];
    }
    std::string why = test::EnterLoopbackNamespace();
    if (!why.empty()) {
        std::printf("skipped: %s\n", why.c_str());
        return 0;
    }
    test::ChildProcess camera({TRELVIK_DEVICE_PATH, "--no-http", "--count", "0", "--onvif", "1", "--base-ip", kCameraIp});
    if (!camera.WaitForLine("ready", std::chrono::seconds(30))) {
        std::fprintf(stderr, "trelvik-device did not start: %s\n", camera.Output().c_str());
        return 1;
    }
    std::printf("own network namespace (loopback only); trelvik-cli as uid/gid 65534, TRELVIK_INTERFACES=127.0.0.1\n");
    std::printf("flood: %zu-byte ProbeMatches at %.0f/s for %.1f s from the first Probe; search --wait %g\n",
                flood.datagramBytes, flood.ratePerSecond, flood.length.count() / 1000.0, waitSeconds);
    std::vector<double> seconds, peaks;
    int listed = 0, late = 0, large = 0;
    for (int i = 0; i < runs; ++i) {
        Run run = RunOnce(cli, waitSeconds, flood);
        std::printf("run %d: exit %d, ended after %.2f s, peak %.1f MiB, camera %s, flood datagrams sent %llu\n",
                    i + 1, run.exitCode, run.seconds, run.peakMiB, run.cameraListed ? "listed" : "NOT listed",
                    static_cast<unsigned long long>(run.floodSent));
        std::fflush(stdout);
        seconds.push_back(run.seconds);
        peaks.push_back(run.peakMiB);
        listed += run.cameraListed ? 1 : 0;
        late += run.seconds > waitSeconds + 0.5 ? 1 : 0;
        large += run.peakMiB >= 100 ? 1 : 0;
    }
    std::vector<double> stops;
    for (int i = 0; i < runs; ++i)
        stops.push_back(StopMilliseconds(flood));
    Summary("end time", seconds, "s");
    Summary("peak resident", peaks, "MiB");
    Summary("Stop() under the flood x10", stops, "ms");
    std::printf("camera listed in %d of %d runs; %d ended later than wait + 0.5 s; %d reached 100 MiB\n", listed, runs,
                late, large);
    std::printf("figure\tonvif-flood\tend time median / peak MiB median\t%.2f / %.1f\t\n",
                [&] { auto v = seconds; std::sort(v.begin(), v.end()); return v[v.size() / 2]; }(),
                [&] { auto v = peaks; std::sort(v.begin(), v.end()); return v[v.size() / 2]; }());
    bool slowStop = *std::max_element(stops.begin(), stops.end()) >= 100;
    return late == 0 && large == 0 && listed == runs && !slowStop ? 0 : 1;
}
