// How many of N simulated devices one search lists, and how fast, on loopback.
// Usage: bench_discovery_burst [N...]   (default 100 1000 5000)
#include "discovery/search_transport.h"
#include "discovery/device_record.h"
#include "discovery/ipv4.h"
#include "platform/code_page.h"
#include "tests/support/child_process.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

using namespace trelvik;
using namespace std::chrono;

namespace {

struct BurstResult {
    std::size_t listed = 0;
    uint64_t accepted = 0;
    double seconds = 0; // first request sent to last row decoded
};

// The fleet this benchmark starts reports 127.0.8.1 onwards; other simulators on the
// machine may answer the same broadcast and are not counted.
bool IsOwnAddress(const std::string& ip)
{
    uint32_t address = ParseDottedIp(ip);
    return address >= 0x7F000801 && address < 0x7F080000;
}

bool OwnDevice(const DeviceTable& table)
{
    return IsOwnAddress(table.Rows().back().Ip());
}

BurstResult RunBurst(std::size_t devices, int receiveBuffer)
{
    std::mutex lock;
    std::condition_variable wake;
    bool pending = false;
    DiscoveryOptions options;
    options.receiveBufferBytes = receiveBuffer;
    options.timing.sendPause = milliseconds(0);
    SearchTransport transport([] { return std::vector<LocalInterface>{{"lo", 0x7F000001}}; },
                              [&] {
                                  std::lock_guard g(lock);
                                  pending = true;
                                  wake.notify_one();
                              },
                              options);
    transport.StartReceiving();
    transport.OpenSearchSockets();

    CodePageConverter codec("UTF-8");
    DeviceTable table;
    auto start = steady_clock::now();
    transport.SendSearch();
    auto last = start;
    auto deadline = start + seconds(5);
    std::size_t own = 0;
    while (own < devices && steady_clock::now() < deadline) {
        {
            std::unique_lock l(lock);
            wake.wait_until(l, deadline, [&] { return pending; });
            pending = false;
        }
        while (auto reply = transport.TakeReply())
            if (table.Add(*reply, codec) == DeviceTable::AddResult::kAdded && OwnDevice(table)) {
                ++own;
                last = steady_clock::now();
            }
    }
    // Late copies may still arrive; give them a moment so "accepted" is complete.
    std::this_thread::sleep_for(milliseconds(300));
    while (auto reply = transport.TakeReply())
        if (table.Add(*reply, codec) == DeviceTable::AddResult::kAdded && OwnDevice(table))
            ++own;
    return {own, transport.Stats().accepted, duration<double>(last - start).count()};
}

std::string Figure(std::size_t n, const char* variant, const BurstResult& r)
{
    char line[256];
    std::snprintf(line, sizeof line, "figure\tdiscovery burst\t%zu devices%s: listed / lost / first request to last row\t%zu / %zu / %.1f\tms\n",
                  n, variant, r.listed, n - r.listed, r.seconds * 1000);
    return line;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::size_t> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(std::strtoul(argv[i], nullptr, 10));
    if (counts.empty())
        counts = {100, 1000, 5000};

    std::vector<std::string> figures;
    std::printf("%-8s %-22s %8s %8s %10s %10s\n", "devices", "receive buffer", "listed", "lost", "replies", "ms");
    for (std::size_t n : counts) {
        trelvik::test::ChildProcess fleet({TRELVIK_DEVICE_BIN, "--no-http", "--count", std::to_string(n),
                                           "--base-ip", "127.0.8.1"});
        if (!fleet.WaitForLine("ready", seconds(30))) {
            std::fprintf(stderr, "trelvik-device did not start\n");
            return 1;
        }
        for (int buffer : {0, 8 << 20}) {
            BurstResult r = RunBurst(n, buffer);
            const char* label = buffer == 0 ? "system default" : "8 MiB (as shipped)";
            std::printf("%-8zu %-22s %8zu %8zu %7lu/%-4zu %8.1f\n", n, label, r.listed, n - r.listed,
                        static_cast<unsigned long>(r.accepted), 2 * n, r.seconds * 1000);
            figures.push_back(Figure(n, buffer == 0 ? ", default receive buffer" : "", r));
        }
    }
    for (const std::string& line : figures)
        std::printf("%s", line.c_str());
    return 0;
}
