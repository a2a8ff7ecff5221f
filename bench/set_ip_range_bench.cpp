// set-ip-range of N simulated devices: time from the first search to the last
// outcome, and how much of it the address check takes. Run the way an installer
// runs the CLI: as an ordinary user, the shipped time-outs and send pauses.
//
// Usage: bench_set_ip_range [N]   (default 100)
//
// Started as root it moves into a network namespace of its own: the fleet answers
// on loopback, the new addresses 10.99.0.0/24 lead nowhere (so every candidate costs
// the full check time-out, as free addresses on a LAN do) except 10.99.0.7, which is
// held on loopback and answers. It allows ICMP datagram sockets for every group, as
// Debian's own sysctl defaults do, then drops to uid/gid 65534.
#include "discovery/search_session.h"
#include "netconfig/address_batch.h"
#include "platform/code_page.h"
#include "platform/ipv4.h"
#include "tests/support/child_process.h"
#include "tests/support/reachable_copies.h"

#include <grp.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

using namespace trelvik;
using namespace std::chrono;

namespace {

constexpr uid_t kNobody = 65534;

// The fleet is started after the drop: its program must be one that user can reach.
std::string BecomeOrdinaryUser(test::ReachableCopies& programs)
{
    if (::geteuid() != 0)
        return "running as uid " + std::to_string(::geteuid()) +
               " (not root: no namespace of its own; other simulators on loopback may answer, and "
               "127.0.0.0/8 answers every check)";
    if (::unshare(CLONE_NEWNET) != 0)
        return "could not make a network namespace; running as root";
    auto ip = [](std::vector<std::string> args) {
        args.insert(args.begin(), "ip");
        return test::RunCommand(args).exitCode == 0;
    };
    if (!ip({"link", "set", "lo", "up"}) || !ip({"route", "add", "default", "dev", "lo"}) ||
        !ip({"address", "add", "10.99.0.7/32", "dev", "lo"}))
        return "could not set up loopback in the namespace";
    std::ofstream("/proc/sys/net/ipv4/ping_group_range") << "0 2147483647\n";
    if (!programs.GiveTo(kNobody, kNobody))
        return programs.LastError() + "; running as root";
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0)
        return "could not drop root; running as root";
    return "started as root: own network namespace (loopback only), ICMP datagram sockets allowed, "
           "then dropped to uid/gid 65534";
}

double Ms(steady_clock::duration d)
{
    return duration<double, std::milli>(d).count();
}

} // namespace

int main(int argc, char** argv)
{
    std::size_t n = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
    test::ReachableCopies programs;
    const std::string device = programs.Add(TRELVIK_DEVICE_PATH);
    if (device.empty()) {
        std::fprintf(stderr, "%s\n", programs.LastError().c_str());
        return 1;
    }
    std::printf("%s\n", BecomeOrdinaryUser(programs).c_str());
    test::ChildProcess fleet(
        {device, "--no-http", "--count", std::to_string(n), "--base-ip", "127.0.9.1"});
    if (!fleet.WaitForLine("ready", seconds(60))) {
        std::fprintf(stderr, "trelvik-device did not start\n");
        return 1;
    }

    BatchSettings settings; // shipped check time-out
    settings.start = *ParseIpv4Strict("10.99.0.2");
    settings.mask = *ParseIpv4Strict("255.255.255.0");
    auto wait = milliseconds(3000); // the CLI's --wait default
    CodePageConverter codec("UTF-8");
    SearchSession session(AllowedInterfaces({"127.0.0.1"}), codec);

    steady_clock::duration checkTime{};
    std::size_t checkedAddresses = 0;
    BatchAddressChecker icmp = IcmpAddressChecker(settings.checkTimeout);
    BatchAddressChecker timed = [&](const std::vector<uint32_t>& addresses) {
        auto from = steady_clock::now();
        std::vector<PingResult> results = icmp(addresses);
        checkTime += steady_clock::now() - from;
        checkedAddresses += addresses.size();
        return results;
    };

    auto start = steady_clock::now();
    session.Search(wait);
    auto searched = steady_clock::now();
    std::vector<BatchEntry> entries = PickAllDevices(session.Devices().Rows());
    BatchCheckReport report = PlanBatch(entries, session.Devices().Rows(), settings, timed);
    auto planned = steady_clock::now();
    if (report.unavailable) {
        std::fprintf(stderr, "no ICMP socket: %d\n", static_cast<int>(report.failure.failure));
        return 1;
    }
    steady_clock::time_point lastSent = planned;
    RunBatch(session, entries, settings, wait, [&](const BatchEntry&) { lastSent = steady_clock::now(); });
    auto end = steady_clock::now();

    std::map<std::string_view, int> outcomes;
    for (const BatchEntry& e : entries)
        ++outcomes[BatchOutcomeName(e.outcome)];
    std::string counts;
    for (const auto& [name, count] : outcomes)
        counts += std::string(name) + " " + std::to_string(count) + ", ";
    std::printf("uid %d, %zu devices listed of %zu, check time-out %lld ms, search wait %lld ms, send pause 50 ms\n",
                static_cast<int>(::geteuid()), entries.size(), n,
                static_cast<long long>(settings.checkTimeout.count()), static_cast<long long>(wait.count()));
    std::printf("outcomes: %s%zu addresses checked in %d round(s), %zu answered\n", counts.c_str(),
                report.checked, report.rounds, report.taken);
    std::printf("%-34s %10s\n", "phase", "ms");
    std::printf("%-34s %10.1f\n", "search", Ms(searched - start));
    std::printf("%-34s %10.1f\n", "plan incl. address check", Ms(planned - searched));
    std::printf("%-34s %10.1f\n", "  of it the address check", Ms(checkTime));
    std::printf("%-34s %10.1f\n", "send set-network requests", Ms(lastSent - planned));
    std::printf("%-34s %10.1f\n", "search again, confirm", Ms(end - lastSent));
    std::printf("%-34s %10.1f\n", "start to last outcome", Ms(end - start));
    std::printf("figure\tset-ip-range (uid %d)\t%zu devices: start to last outcome / address check (%zu addresses, "
                "%d rounds)\t%.1f / %.1f\tms\n",
                static_cast<int>(::geteuid()), n, checkedAddresses, report.rounds, Ms(end - start), Ms(checkTime));
    return BatchSucceeded(entries) ? 0 : 1;
}
