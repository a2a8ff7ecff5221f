// How long `trelvik-cli search --protocol onvif --onvif-details` takes to ask 1000
// simulated cameras that answer each request after 50 ms, beside the bound that
// asking 8 at a time sets: cameras x requests per camera x 50 ms / 8. The goal: the
// asking within 1.25 times that bound, peak memory under 100 MiB.
//
// Usage: bench_onvif_details [--cameras N] [--delay-ms D] [--wait S] [--runs R]
//        (1000 cameras, 50 ms, --wait 3, 1 run)
//
// Started as root it moves into a network namespace of its own (loopback only:
// nothing leaves the machine) and runs trelvik-cli through setpriv as uid/gid
// 65534 with TRELVIK_INTERFACES=127.0.0.1 and the shipped timings. The asking
// takes the run's time less the search's wait, which a search always waits out.
#include "tests/support/child_process.h"
#include "tests/support/probe_match_flood.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace trelvik;

namespace {

// GetSystemDateAndTime, then GetDeviceInformation.
constexpr int kRequestsPerCamera = 2;
constexpr int kCamerasAtOnce = 8;

} // namespace

int main(int argc, char** argv)
{
    int cameras = 1000, delayMs = 50, runs = 1;
    double waitSeconds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--cameras") == 0)
            cameras = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--delay-ms") == 0)
            delayMs = std::max(0, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--wait") == 0)
            waitSeconds = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
    }
    std::string why = test::EnterLoopbackNamespace();
    if (!why.empty()) {
        std::printf("skipped: %s\n", why.c_str());
        return 0;
    }
    test::ChildProcess fleet({TRELVIK_DEVICE_PATH, "--count", "0", "--onvif", std::to_string(cameras), "--base-ip",
                              "127.0.2.1", "--onvif-delay-ms", std::to_string(delayMs), "--max-connections", "1000"},
                             {.env = {"TRELVIK_SIM_ONVIF_PASSWORD=bench-pw"}, .withoutUserSettings = true});
    if (!fleet.WaitForLine("ready", std::chrono::seconds(120))) {
        std::fprintf(stderr, "trelvik-device did not start: %s\n", fleet.Output().c_str());
        return 1;
    }
    char wait[32];
    std::snprintf(wait, sizeof wait, "%g", waitSeconds);
    std::printf("own network namespace (loopback only); trelvik-cli as uid/gid 65534, TRELVIK_INTERFACES=127.0.0.1\n");
    std::printf("%d cameras answering each request after %d ms; search --wait %s\n", cameras, delayMs, wait);
    bool met = true;
    for (int run = 1; run <= runs; ++run) {
        test::MeasuredRun measured = test::RunMeasured(
            {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", TRELVIK_CLI_PATH, "search", "--protocol",
             "onvif", "--wait", wait, "--onvif-details", "--format", "json"},
            {"TRELVIK_INTERFACES=127.0.0.1", "HOME=/nonexistent", "XDG_CONFIG_HOME=/nonexistent", "TRELVIK_LANGUAGE=en",
             "TRELVIK_DEVICE_USER=admin", "TRELVIK_DEVICE_PASSWORD=bench-pw"},
            std::chrono::seconds(600));
        nlohmann::json rows = nlohmann::json::parse(measured.out, nullptr, false);
        int found = 0, answered = 0;
        if (rows.is_array()) {
            for (const nlohmann::json& row : rows) {
                found += row.value("protocol", "") == "onvif" ? 1 : 0;
                answered += row.contains("manufacturer") && row["manufacturer"].is_string() ? 1 : 0;
            }
        }
        double asking = measured.seconds - waitSeconds;
        double bound = found * kRequestsPerCamera * (delayMs / 1000.0) / kCamerasAtOnce;
        double peakMiB = measured.peakKiB / 1024.0;
        std::printf("run %d: exit %d, %d cameras listed, %d answered; asking %.2f s, bound %.2f s (x1.25 = %.2f s), "
                    "peak %.1f MiB\n",
                    run, measured.exitCode, found, answered, asking, bound, bound * 1.25, peakMiB);
        std::printf("figure\tonvif-details\tasking s / bound s / peak MiB\t%.2f / %.2f / %.1f\t\n", asking, bound,
                    peakMiB);
        std::fflush(stdout);
        met = met && measured.exitCode == 0 && answered == found && asking <= bound * 1.25 && peakMiB < 100;
    }
    return met ? 0 : 1;
}
