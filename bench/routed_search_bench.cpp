// The targeted search's sending rate, as an installer meets it: the shipped
// trelvik-cli, run as an ordinary user, searches a /16 behind a router with the
// default TargetRate, then again at ten times that rate. Every datagram is counted
// where it arrives and binned by the second: no second may hold more than the rate
// and a tenth, and the /16 at the default rate must be out within 40 s.
//
// Usage: routed_search_bench            (needs root: namespaces of its own)
//
// Two namespaces of its own joined by a veth pair: "pc" (10.61.1.2) routes
// 10.62.0.0/16 to "sink" (10.61.1.1), which takes the whole /16 as local addresses,
// so that every request is delivered to one socket there and nothing leaves the
// machine. The receiving thread alone enters the sink's namespace.
#include "discovery/discovery_packet.h"
#include "platform/settings.h"
#include "platform/socket_handle.h"
#include "tests/support/child_process.h"
#include "tests/support/reachable_copies.h"
#include "tests/support/temp_folder.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace trelvik;
using namespace std::chrono;

namespace {

constexpr const char* kNobody = "65534";
constexpr uint64_t kTargets = 65536; // 10.62.0.0/16
constexpr double kMostSeconds = 40;

struct Namespaces {
    std::string pc = "trelvik-rb-pc-" + std::to_string(::getpid());
    std::string sink = "trelvik-rb-sink-" + std::to_string(::getpid());
    bool made = false;

    static bool Run(const std::vector<std::string>& argv)
    {
        test::CommandResult run = test::RunCommand(argv, {}, seconds(20));
        if (run.exitCode != 0)
            std::fprintf(stderr, "failed: %s: %s\n", argv.back().c_str(), run.err.c_str());
        return run.exitCode == 0;
    }

    bool Make()
    {
        made = true;
        return Run({"ip", "netns", "add", pc}) && Run({"ip", "netns", "add", sink}) &&
               Run({"ip", "-n", pc, "link", "add", "eth0", "type", "veth", "peer", "name", "eth0", "netns", sink}) &&
               Run({"ip", "-n", pc, "addr", "add", "10.61.1.2/24", "dev", "eth0"}) &&
               Run({"ip", "-n", sink, "addr", "add", "10.61.1.1/24", "dev", "eth0"}) &&
               Run({"ip", "-n", pc, "link", "set", "lo", "up"}) && Run({"ip", "-n", pc, "link", "set", "eth0", "up"}) &&
               Run({"ip", "-n", sink, "link", "set", "lo", "up"}) &&
               Run({"ip", "-n", sink, "link", "set", "eth0", "up"}) &&
               Run({"ip", "-n", pc, "route", "add", "10.62.0.0/16", "via", "10.61.1.1"}) &&
               // The sink takes every address of the /16 as its own.
               Run({"ip", "-n", sink, "route", "add", "local", "10.62.0.0/16", "dev", "lo"});
    }

    ~Namespaces()
    {
        if (!made)
            return;
        test::RunCommand({"ip", "netns", "del", pc}, {}, seconds(20));
        test::RunCommand({"ip", "netns", "del", sink}, {}, seconds(20));
    }
};

// Counts the search requests that reach the sink, by the second of their arrival.
class Sink {
public:
    explicit Sink(const std::string& ns) : m_thread([this, ns] { Receive(ns); })
    {
        while (!m_ready && !m_failed)
            std::this_thread::sleep_for(milliseconds(5));
    }
    ~Sink()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    bool Ready() const { return m_ready; }

    // Starts counting afresh.
    void Reset()
    {
        m_reset = true;
        while (m_reset)
            std::this_thread::sleep_for(milliseconds(1));
    }
    // Waits until `count` arrived or `patience` passed without one.
    std::vector<steady_clock::time_point> Wait(uint64_t count, milliseconds patience)
    {
        auto last = steady_clock::now();
        std::size_t seen = 0;
        while (m_count < count && steady_clock::now() - last < patience) {
            if (m_count != seen) {
                seen = m_count;
                last = steady_clock::now();
            }
            std::this_thread::sleep_for(milliseconds(10));
        }
        m_stop = true;
        m_thread.join();
        m_thread = std::thread();
        return m_arrivals;
    }

private:
    void Receive(const std::string& ns)
    {
        // setns moves this thread alone: the rest of the benchmark stays where it was.
        int fd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) {
            m_failed = true;
            return;
        }
        ::close(fd);
        SocketHandle socket = OpenUdpSocket({0, kDiscoveryPort}, false);
        int big = 64 << 20;
        ::setsockopt(socket.Get(), SOL_SOCKET, SO_RCVBUFFORCE, &big, sizeof big);
        if (!socket.IsValid()) {
            m_failed = true;
            return;
        }
        m_ready = true;
        std::vector<uint8_t> buffer(2048);
        std::vector<int> fds{socket.Get()};
        WakeEvent wake;
        std::vector<bool> ready;
        while (!m_stop) {
            if (m_reset) {
                m_arrivals.clear();
                m_count = 0;
                m_reset = false;
            }
            WaitReadable(fds, wake, milliseconds(20), ready);
            std::size_t length = 0;
            while (ReceiveDatagram(socket, buffer, length) == ReceiveStatus::kDatagram) {
                if (length == kRequestSize && buffer[kOffKind] == kKindSearchRequest) {
                    m_arrivals.push_back(steady_clock::now());
                    ++m_count;
                }
            }
        }
    }

    std::atomic<bool> m_ready{false}, m_failed{false}, m_stop{false}, m_reset{false};
    std::atomic<uint64_t> m_count{0};
    std::vector<steady_clock::time_point> m_arrivals;
    std::thread m_thread;
};

struct Outcome {
    double seconds = 0;  // the CLI's run, start to exit
    uint64_t arrived = 0;
    uint32_t busiestSecond = 0;
    bool ok = false;
};

Outcome RunOnce(const Namespaces& ns, const std::string& cli, const std::string& config, uint32_t rate, Sink& sink)
{
    std::ofstream(config + "/trelvik/trelvik.conf") << "[Trelvik]\nTargetRate=" << rate << "\n";
    sink.Reset();
    std::vector<std::string> argv{"ip",          "netns",      "exec", ns.pc,         "setpriv",
                                  std::string("--reuid=") + kNobody, std::string("--regid=") + kNobody,
                                  "--clear-groups", cli, "search", "--no-local", "--target", "10.62.0.0/16",
                                  "--wait", "0", "--format", "json"};
    auto start = steady_clock::now();
    test::CommandResult run =
        test::RunCommand(argv, {.env = {"XDG_CONFIG_HOME=" + config}, .withoutUserSettings = true}, seconds(120));
    Outcome outcome;
    outcome.seconds = duration<double>(steady_clock::now() - start).count();
    std::vector<steady_clock::time_point> arrivals = sink.Wait(kTargets, milliseconds(1000));
    outcome.arrived = arrivals.size();
    std::map<long, uint32_t> bins;
    for (steady_clock::time_point at : arrivals)
        ++bins[static_cast<long>(duration_cast<seconds>(at - arrivals.front()).count())];
    for (const auto& [second, count] : bins)
        outcome.busiestSecond = std::max(outcome.busiestSecond, count);
    outcome.ok = run.exitCode == 0;
    if (!outcome.ok)
        std::fprintf(stderr, "trelvik-cli exited %d: %s\n", run.exitCode, run.err.c_str());
    return outcome;
}

} // namespace

int main()
{
    if (::geteuid() != 0) {
        std::printf("skipped: not root: needs network namespaces of its own and setpriv to uid 65534\n");
        return 0;
    }
    Namespaces ns;
    if (!ns.Make())
        return 1;
    test::ReachableCopies copies;
    std::string cli = copies.Add(TRELVIK_CLI_PATH);
    test::TempFolder config("trelvik-rb");
    std::filesystem::create_directories(config.Path() / "trelvik");
    std::filesystem::permissions(config.Path(), std::filesystem::perms::all);
    std::filesystem::permissions(config.Path() / "trelvik", std::filesystem::perms::all);
    if (cli.empty() || !config.Valid())
        return 1;

    bool passed = true;
    const uint32_t rates[] = {static_cast<uint32_t>(kDefaultTargetRate), static_cast<uint32_t>(kDefaultTargetRate) * 10};
    for (uint32_t rate : rates) {
        Sink sink(ns.sink);
        if (!sink.Ready()) {
            std::fprintf(stderr, "cannot listen in the sink's namespace\n");
            return 1;
        }
        Outcome outcome = RunOnce(ns, cli, config.String(), rate, sink);
        uint32_t most = rate + rate / 10;
        bool rateHeld = outcome.busiestSecond <= most;
        bool inTime = rate != kDefaultTargetRate || outcome.seconds <= kMostSeconds;
        passed = passed && outcome.ok && rateHeld && inTime && outcome.arrived == kTargets;
        std::printf("figure\ttargeted search\t/16 at TargetRate %u: run\t%.1f\ts\n", rate, outcome.seconds);
        std::printf("figure\ttargeted search\t/16 at TargetRate %u: busiest second\t%u\tdatagrams (at most %u)\n",
                    rate, outcome.busiestSecond, most);
        std::printf("figure\ttargeted search\t/16 at TargetRate %u: arrived\t%llu\tof %llu\n", rate,
                    static_cast<unsigned long long>(outcome.arrived), static_cast<unsigned long long>(kTargets));
        if (!rateHeld)
            std::printf("FAIL: a second held more than the rate and a tenth\n");
        if (!inTime)
            std::printf("FAIL: the /16 took longer than %.0f s at the default rate\n", kMostSeconds);
    }
    std::printf("%s\n", passed ? "passed" : "FAILED");
    return passed ? 0 : 1;
}
