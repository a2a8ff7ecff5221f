// How many of N simulated devices one search lists, how many replies are lost and
// whether the program's own count of the loss is the true one; run the way an
// installer runs the program: as an ordinary user, with the receive buffer such a
// user gets on a stock desktop and the shipped send pause.
//
// Usage: bench_discovery_burst [N...]   (default 1000 5000 10000)
//
// Started as root it moves into a network namespace of its own (only loopback, so
// no other simulator on the machine answers) and then drops to uid/gid 65534 before
// anything else runs. Each device answers every request it gets: from k search
// sockets that is 2k replies per device, all of which should be read.
#include "discovery/device_record.h"
#include "discovery/search_transport.h"
#include "platform/code_page.h"
#include "platform/ipv4.h"
#include "tests/support/child_process.h"

#include <grp.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

using namespace trelvik;
using namespace std::chrono;

namespace {

// What an unprivileged socket gets on a stock Debian desktop: net.core.rmem_max.
constexpr int kStockReceiveBuffer = 212992;
constexpr uid_t kNobody = 65534;
constexpr uint32_t kFleetBase = 0x7F000801; // 127.0.8.1

struct BurstResult {
    std::size_t listed = 0;
    uint64_t expected = 0;   // replies the fleet sent to the search sockets
    uint64_t accepted = 0;   // replies the program read
    uint64_t lostCounted = 0;
    uint64_t lostFound = 0;  // expected less accepted
    double ms = 0;           // first request sent to last row listed
};

bool OwnDevice(const DeviceRecord& row)
{
    uint32_t address = ParseDottedIp(row.Ip());
    return address >= kFleetBase && address < 0x7F080000;
}

// Root: a namespace of our own, then an ordinary user. Returns a line for the output.
std::string BecomeOrdinaryUser()
{
    if (::geteuid() != 0)
        return "running as uid " + std::to_string(::geteuid()) + " (not root: no namespace of its own, "
               "other simulators on this machine's loopback may answer too)";
    if (::unshare(CLONE_NEWNET) != 0)
        return "could not make a network namespace; running as root";
    auto ip = [](std::vector<std::string> args) {
        args.insert(args.begin(), "ip");
        return test::RunCommand(args).exitCode == 0;
    };
    // Searches go to 224.111.111.1 and 255.255.255.255: both stay on loopback here.
    if (!ip({"link", "set", "lo", "up"}) || !ip({"route", "add", "default", "dev", "lo"}))
        return "could not set up loopback in the namespace";
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0)
        return "could not drop root; running as root";
    return "started as root: own network namespace (loopback only), then dropped to uid/gid 65534";
}

BurstResult RunBurst(std::size_t devices, int interfaces)
{
    std::mutex lock;
    std::condition_variable wake;
    bool pending = false;
    DiscoveryOptions options; // shipped timings, the 50 ms send pause included
    options.receiveBufferBytes = kStockReceiveBuffer;
    std::vector<LocalInterface> sockets;
    for (int i = 0; i < interfaces; ++i)
        sockets.push_back({"lo", 0x7F000001u + static_cast<uint32_t>(i)});
    SearchTransport transport([sockets] { return sockets; },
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
    std::vector<ReceivedReply> batch;
    BurstResult r;
    r.expected = 2ull * static_cast<uint64_t>(interfaces) * devices;
    DiscoveryLoss before = transport.Loss();
    auto start = steady_clock::now();
    auto last = start;
    // As the CLI does: the send pauses run beside the listing, not in front of it.
    std::thread sender([&] { transport.SendSearch(); });
    auto drain = [&] {
        while (transport.TakeReplies(batch, 1024) > 0)
            for (const ReceivedReply& reply : batch)
                if (table.Add(reply.bytes, codec, reply.from) == DeviceTable::AddResult::kAdded &&
                    OwnDevice(table.Rows().back())) {
                    ++r.listed;
                    last = steady_clock::now();
                }
    };
    // Until every reply is read or counted lost, or nothing more comes for a while.
    auto quiet = steady_clock::now();
    uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock l(lock);
            wake.wait_for(l, milliseconds(50), [&] { return pending; });
            pending = false;
        }
        drain();
        uint64_t now = transport.Stats().accepted + (transport.Loss() - before).Total();
        if (now != seen) {
            seen = now;
            quiet = steady_clock::now();
        }
        if (now >= r.expected || steady_clock::now() - quiet > milliseconds(1500))
            break;
    }
    sender.join();
    drain();
    r.accepted = transport.Stats().accepted;
    r.lostCounted = (transport.Loss() - before).Total();
    r.lostFound = r.expected > r.accepted ? r.expected - r.accepted : 0;
    r.ms = duration<double, std::milli>(last - start).count();
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::size_t> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(std::strtoul(argv[i], nullptr, 10));
    if (counts.empty())
        counts = {1000, 5000, 10000};

    std::printf("%s\n", BecomeOrdinaryUser().c_str());
    {
        SocketHandle probe = OpenUdpSocket({0x7F000001, 0}, false);
        std::printf("receive buffer: asked %d bytes without FORCE (the stock net.core.rmem_max cap), granted %d; "
                    "send pause 50 ms as shipped; uid %d\n",
                    kStockReceiveBuffer, probe.IsValid() ? SetReceiveBuffer(probe, kStockReceiveBuffer) : 0,
                    static_cast<int>(::geteuid()));
    }

    std::vector<std::string> figures;
    std::printf("%-8s %-12s %5s %8s %10s %12s %12s %10s\n", "devices", "replies", "itfs", "listed", "replies",
                "lost(count)", "lost(found)", "ms");
    for (std::size_t n : counts) {
        for (int spreadMs : {0, 150}) {
            test::ChildProcess fleet({TRELVIK_DEVICE_PATH, "--no-http", "--count", std::to_string(n), "--base-ip",
                                      FormatDottedIp(kFleetBase), "--spread-ms", std::to_string(spreadMs)});
            if (!fleet.WaitForLine("ready", seconds(60))) {
                std::fprintf(stderr, "trelvik-device did not start\n");
                return 1;
            }
            const char* how = spreadMs == 0 ? "at once" : "over 150 ms";
            for (int interfaces : {1, 4}) {
                BurstResult r = RunBurst(n, interfaces);
                std::printf("%-8zu %-12s %5d %8zu %5llu/%-6llu %12llu %12llu %10.1f\n", n, how, interfaces, r.listed,
                            static_cast<unsigned long long>(r.accepted), static_cast<unsigned long long>(r.expected),
                            static_cast<unsigned long long>(r.lostCounted),
                            static_cast<unsigned long long>(r.lostFound), r.ms);
                char line[320];
                std::snprintf(line, sizeof line,
                              "figure\tdiscovery burst (uid %d, 212992-byte buffer)\t%zu devices %s, %d interface%s: "
                              "listed / replies lost as counted / as found / first request to last row\t%zu / %llu / "
                              "%llu / %.1f\tms\n",
                              static_cast<int>(::geteuid()), n, how, interfaces, interfaces == 1 ? "" : "s",
                              r.listed, static_cast<unsigned long long>(r.lostCounted),
                              static_cast<unsigned long long>(r.lostFound), r.ms);
                figures.push_back(line);
            }
        }
    }
    for (const std::string& line : figures)
        std::printf("%s", line.c_str());
    return 0;
}
