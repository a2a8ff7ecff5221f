// A search answered by 1000 devices while junk floods the search socket as fast as
// this machine can send it. TRELVIK_FLOOD_SECONDS sets the flood's length (2 s).
#include "discovery/ipv4.h"
#include "discovery/search_session.h"
#include "tests/support/child_process.h"
#include "tests/support/junk_flood.h"
#include "tests/support/process_memory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace trelvik {
namespace {

using namespace std::chrono_literals;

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

    test::JunkFlooder flooder(target);

    std::this_thread::sleep_for(200ms); // let the flood reach full rate first
    long before = test::ResidentKiB();
    ASSERT_EQ(session.Search(flood), 1u);
    long after = test::ResidentKiB();
    flooder.Stop();

    std::size_t own = 0;
    for (const DeviceRecord& row : session.Devices().Rows())
        own += IsOwn(row.Ip()) ? 1 : 0;
    DiscoveryStats stats = session.Transport().Stats();
    // The figures for scripts/bench.sh, which runs the long form.
    std::printf("figure\tload\t1000 devices, %.0f s junk flood: listed / junk read / memory growth\t%zu / %llu / %ld KiB\t\n",
                flood.count() / 1000.0, own, static_cast<unsigned long long>(stats.rejected + stats.oversized),
                after - before);
    EXPECT_EQ(own, 1000u) << "junk sent " << flooder.Sent() << ", datagrams read " << stats.datagrams << ", rejected "
                          << stats.rejected;
    // Junk is dropped as it is read: memory must not follow the flood.
    EXPECT_LT(after - before, 16 * 1024) << "resident memory grew by " << (after - before) << " KiB";
    EXPECT_GT(stats.rejected + stats.oversized, 1000u) << "the flood did not reach the socket";
}

} // namespace
} // namespace trelvik
