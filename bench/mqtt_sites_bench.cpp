// One site of 10 000 devices published to Debian's mosquitto on loopback: how long
// after the watch's first search `trelvik-cli sites` lists every device.
// Usage: bench_mqtt_sites [devices]          (default 10000; bound 5 s)
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

#include <nlohmann/json.hpp>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr double kBoundSeconds = 5.0;

// A loopback port nobody listens on now: mosquitto cannot say which port it got.
int FreeLoopbackPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// The devices of site `bench` that one run of `sites` lists; -1 when it failed.
long SitesListed(const std::string& url, const trelvik::test::ChildOptions& options, double& seconds)
{
    auto start = Clock::now();
    trelvik::test::CommandResult result = trelvik::test::RunCommand(
        {TRELVIK_CLI_PATH, "sites", "--mqtt", url, "--format", "json", "--wait", "20"}, options, 60s);
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (result.exitCode != 0)
        return -1;
    nlohmann::json sites = nlohmann::json::parse(result.out, nullptr, false);
    if (!sites.is_array())
        return -1;
    for (const auto& site : sites)
        if (site["site"] == "bench")
            return static_cast<long>(site["devices"].size());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    int devices = argc > 1 ? std::atoi(argv[1]) : 10000;
    trelvik::test::TempFolder folder("trelvik-mqtt-bench");
    int port = FreeLoopbackPort();
    if (!folder.Valid() || port < 0) {
        std::fprintf(stderr, "bench_mqtt_sites: no folder or no free port\n");
        return 1;
    }
    std::string url = "mqtt://127.0.0.1:" + std::to_string(port);
    folder.Write("mosquitto.conf", "user root\nlistener " + std::to_string(port) +
                                       " 127.0.0.1\nallow_anonymous true\nlog_dest stderr\nlog_type information\n");
    trelvik::test::ChildProcess broker({"mosquitto", "-c", (folder.Path() / "mosquitto.conf").string()},
                                       {.mergeStderr = true});
    if (!broker.WaitForLine([](const std::string& l) { return l.find(" running") != std::string::npos; }, 30s)) {
        std::fprintf(stderr, "bench_mqtt_sites: mosquitto did not start:\n%s\n", broker.Output().c_str());
        return 1;
    }
    trelvik::test::ChildProcess fleet({TRELVIK_DEVICE_PATH, "--no-http", "--count", std::to_string(devices),
                                       "--base-ip", "127.0.100.1", "--mac-base", "02:4D:42:00:00:01"});
    if (!fleet.WaitForLine("ready", 60s)) {
        std::fprintf(stderr, "bench_mqtt_sites: trelvik-device did not start\n");
        return 1;
    }
    trelvik::test::ChildOptions options{
        .env = {"TRELVIK_INTERFACES=127.0.0.1", "XDG_CONFIG_HOME=" + folder.String()}, .withoutUserSettings = true};
    // The shipped defaults but for the watch's interval, long enough for one search of them all.
    trelvik::test::ChildProcess watch({TRELVIK_CLI_PATH, "search", "--watch", "30", "--wait", "3", "--format", "json",
                                       "--mqtt", url, "--site", "bench"},
                                      options);
    long found = 0;
    std::size_t line = 0;
    while (found < devices) {
        std::optional<std::size_t> next = watch.WaitForLine(
            [](const std::string& l) { return l.starts_with("{\"event\":\"found\""); }, 60s, line);
        if (!next) {
            std::fprintf(stderr, "bench_mqtt_sites: the watch found %ld of %d devices\n", found, devices);
            return 1;
        }
        line = *next + 1;
        ++found;
    }
    auto searched = Clock::now();
    double runSeconds = 0;
    long listed = 0;
    int runs = 0;
    while (listed < devices && Clock::now() - searched < 60s) {
        listed = SitesListed(url, options, runSeconds);
        ++runs;
    }
    double seconds = std::chrono::duration<double>(Clock::now() - searched).count();
    std::printf("figure\tmqtt sites (%d devices, loopback broker)\tevery retained state listed by sites after the "
                "watch's first search (%d run(s) of sites)\t%.2f (bound %.0f)\ts\n",
                devices, runs, seconds, kBoundSeconds);
    std::printf("figure\tmqtt sites (%d devices, loopback broker)\tone run of sites reading them all\t%.2f\ts\n",
                devices, runSeconds);
    if (listed < devices) {
        std::fprintf(stderr, "bench_mqtt_sites: sites listed %ld of %d devices\n", listed, devices);
        return 1;
    }
    return seconds <= kBoundSeconds ? 0 : 2;
}
