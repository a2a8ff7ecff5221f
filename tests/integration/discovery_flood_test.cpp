// A search answered by 1000 devices while junk floods the search socket as fast as
// this machine can send it. TRELVIK_FLOOD_SECONDS sets the flood's length (2 s).
#include "discovery/ipv4.h"
#include "discovery/search_session.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>

namespace trelvik {
namespace {

using namespace std::chrono_literals;

long ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

bool IsOwn(const std::string& ip)
{
    uint32_t address = ParseDottedIp(ip);
    return address >= 0x7F002801 && address < 0x7F003000; // 127.0.40.1 onwards
}

TEST(DiscoveryFlood, EveryDeviceListedWhileJunkFloodsTheSocket)
{
    const char* env = std::getenv("TRELVIK_FLOOD_SECONDS");
    auto flood = std::chrono::milliseconds(static_cast<long>((env ? std::atof(env) : 2.0) * 1000));
    test::ChildProcess fleet({TRELVIK_DEVICE_BIN, "--no-http", "--count", "1000", "--base-ip", "127.0.40.1"});
    ASSERT_TRUE(fleet.WaitForLine("ready", 30s));

    CodePageConverter codec("UTF-8");
    SearchSession session([] { return std::vector<LocalInterface>{{"lo", 0x7F000001}}; }, codec);
    session.Transport().OpenSearchSockets();
    Ipv4Endpoint target{0x7F000001, session.Transport().LiveSockets().at(0).port};

    std::atomic<bool> stop{false};
    std::atomic<uint64_t> junkSent{0};
    std::thread flooder([&] {
        SocketHandle sender = OpenUdpSocket({0x7F000001, 0}, false);
        std::mt19937 random(7);
        std::vector<uint8_t> junk(2000);
        for (uint8_t& b : junk)
            b = static_cast<uint8_t>(random());
        SearchReplyFields fields;
        fields.devType = "IPCAMERA";
        ReplyBlock broken = BuildSearchReply(fields);
        broken[kOffKind] = kKindSearchRequest;
        while (!stop) {
            std::size_t length = random() % junk.size();
            bool sent = (junkSent % 3 == 0) ? SendDatagram(sender, target, broken.data(), broken.size())
                                            : SendDatagram(sender, target, junk.data(), length);
            junkSent += sent ? 1 : 0;
        }
    });

    std::this_thread::sleep_for(200ms); // let the flood reach full rate first
    long before = ResidentKiB();
    ASSERT_EQ(session.Search(flood), 1u);
    long after = ResidentKiB();
    stop = true;
    flooder.join();

    std::size_t own = 0;
    for (const DeviceRecord& row : session.Devices().Rows())
        own += IsOwn(row.Ip()) ? 1 : 0;
    DiscoveryStats stats = session.Transport().Stats();
    // The figures for scripts/bench.sh, which runs the long form.
    std::printf("figure\tload\t1000 devices, %.0f s junk flood: listed / junk read / memory growth\t%zu / %llu / %ld KiB\t\n",
                flood.count() / 1000.0, own, static_cast<unsigned long long>(stats.rejected + stats.oversized),
                after - before);
    EXPECT_EQ(own, 1000u) << "junk sent " << junkSent << ", datagrams read " << stats.datagrams << ", rejected "
                          << stats.rejected;
    // Junk is dropped as it is read: memory must not follow the flood.
    EXPECT_LT(after - before, 16 * 1024) << "resident memory grew by " << (after - before) << " KiB";
    EXPECT_GT(stats.rejected + stats.oversized, 1000u) << "the flood did not reach the socket";
}

} // namespace
} // namespace trelvik
