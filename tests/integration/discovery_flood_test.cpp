// A search answered by 1000 devices while a flood hits the search socket as fast as
// this machine can send it: junk, valid replies of ever new devices, or the same
// device over and over. TRELVIK_FLOOD_SECONDS sets the flood's length (2 s).
#include "discovery/search_session.h"
#include "platform/ipv4.h"
#include "tests/support/child_process.h"
#include "tests/support/test_time.h"
#include "tests/support/junk_flood.h"
#include "tests/support/process_memory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <future>

namespace trelvik {
namespace {

using namespace std::chrono_literals;

bool IsOwn(const std::string& ip)
{
    uint32_t address = ParseDottedIp(ip);
    return address >= 0x7F002801 && address < 0x7F003000; // 127.0.40.1 onwards
}

struct FloodCase {
    const char* name;
    test::FloodKind kind;
};

class DiscoveryFlood : public ::testing::TestWithParam<FloodCase> {};

TEST_P(DiscoveryFlood, EveryDeviceListedAndMemoryBounded)
{
    const FloodCase& c = GetParam();
    const char* env = std::getenv("TRELVIK_FLOOD_SECONDS");
    auto flood = std::chrono::milliseconds(static_cast<long>((env ? std::atof(env) : 2.0) * 1000));
    test::ChildProcess fleet({TRELVIK_DEVICE_PATH, "--no-http", "--count", "1000", "--base-ip", "127.0.40.1"});
    ASSERT_TRUE(fleet.WaitForLine("ready", test::Scaled(60s)));

    CodePageConverter codec("UTF-8");
    SearchSession session([] { return std::vector<LocalInterface>{{"lo", 0x7F000001}}; }, codec);
    session.Transport().OpenSearchSockets();
    Ipv4Endpoint target{0x7F000001, session.Transport().LiveSockets().at(0).port};

    test::JunkFlooder flooder(target, c.kind);

    std::this_thread::sleep_for(200ms); // let the flood reach full rate first
    long before = test::ResidentKiB();
    ASSERT_EQ(session.Search(flood), 1u);
    long after = test::ResidentKiB();
    flooder.Stop();

    std::size_t own = 0, flooders = 0;
    for (const DeviceRecord& row : session.Devices().Rows()) {
        own += IsOwn(row.Ip()) ? 1 : 0;
        flooders += row.texts[kColModel] == "FLOOD" ? 1 : 0;
    }
    DiscoveryStats stats = session.Transport().Stats();
    const DiscoveryLoss& loss = session.LastLoss();
    // The figures for scripts/bench.sh, which runs the long form.
    std::printf("figure\tload\t1000 devices, %.0f s %s flood: listed / flood sent / rows / not listed / lost / "
                "memory growth\t%zu / %llu / %zu / %llu / %llu / %ld KiB\t\n",
                flood.count() / 1000.0, c.name, own, static_cast<unsigned long long>(flooder.Sent()),
                session.Devices().Size(), static_cast<unsigned long long>(session.Devices().NotListed()),
                static_cast<unsigned long long>(loss.Total()), after - before);
    EXPECT_EQ(own, 1000u) << "flood sent " << flooder.Sent() << ", datagrams read " << stats.datagrams
                          << ", lost " << loss.kernel << " + " << loss.queue;
    EXPECT_GT(stats.datagrams, 2000u) << "the flood did not reach the socket";
    EXPECT_LE(session.Devices().Size(), kDefaultMaxDevices);
    switch (c.kind) {
    case test::FloodKind::kJunk:
        EXPECT_GT(stats.rejected + stats.oversized, 1000u);
        break;
    case test::FloodKind::kValidDevices:
        // Every made-up device is either a row, counted past the bound, or a counted loss.
        EXPECT_GT(flooders, 1000u);
        if (session.Devices().Size() == kDefaultMaxDevices) {
            EXPECT_GT(session.Devices().NotListed(), 0u);
        }
        break;
    case test::FloodKind::kOneDevice:
        EXPECT_EQ(flooders, 1u);
        EXPECT_EQ(session.Devices().NotListed(), 0u);
        break;
    }
    if (!test::kUnderSanitizer) {
        // Rows are bounded and everything else is dropped as it is read.
        EXPECT_LT(after - before, 64 * 1024) << "resident memory grew by " << (after - before) << " KiB";
    }
}

// However replies come, a search ends by its clock: replies that never stop and are
// listed as they come (every pass finds new ones), and a flood of new devices listed
// more slowly than it comes (past the row bound, each one reported to a slow
// listener), as a slow or busy machine meets a faster flood. Neither flood stops
// before the search has ended.
TEST(DiscoveryFloodDeadline, SearchEndsWhileRepliesKeepComing)
{
    struct Case {
        const char* name;
        test::FloodKind kind;
        double perSecond;          // 0: as fast as this machine sends
        bool slowListing;
    };
    const Case cases[] = {
        {"a steady stream listed as it comes", test::FloodKind::kOneDevice, 5000, false},
        {"a flood listed more slowly than it comes", test::FloodKind::kValidDevices, 0, true},
    };
    for (const Case& c : cases) {
        CodePageConverter codec("UTF-8");
        SearchSession session([] { return std::vector<LocalInterface>{{"lo", 0x7F000001}}; }, codec);
        session.SetProtocols({true, false});
        std::atomic<uint64_t> unlisted{0};
        if (c.slowListing) {
            session.SetMaxDevices(0);
            session.SetUnlistedListener([&](const std::string&) {
                ++unlisted;
                std::this_thread::sleep_for(20us);
            });
        }
        session.Transport().OpenSearchSockets();
        test::JunkFlooder flooder({0x7F000001, session.Transport().LiveSockets().at(0).port}, c.kind, 0, c.perSecond);
        auto search = std::async(std::launch::async, [&] { return session.Search(300ms); });
        if (search.wait_for(test::Scaled(60s)) != std::future_status::ready) { // a hang guard only
            session.Interrupt();
            ADD_FAILURE() << c.name << ": the search did not end by its deadline";
            continue;
        }
        EXPECT_EQ(search.get(), 1u) << c.name;
        if (c.slowListing) {
            EXPECT_GT(unlisted.load(), 0u) << c.name;
            EXPECT_GT(session.Transport().QueuedReplies(), 0u) << c.name << ": it ended by its clock";
        } else {
            EXPECT_GE(session.Devices().Size(), 1u) << c.name << ": the stream's device is listed";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Floods, DiscoveryFlood,
                         ::testing::Values(FloodCase{"junk", test::FloodKind::kJunk},
                                           FloodCase{"distinct devices", test::FloodKind::kValidDevices},
                                           FloodCase{"one device", test::FloodKind::kOneDevice}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == ' ')
                                     ch = '_';
                             return name;
                         });

} // namespace
} // namespace trelvik
