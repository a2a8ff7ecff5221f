#include "discovery/search_targets.h"
#include "discovery/search_setup.h"

#include "platform/ipv4.h"
#include "platform/settings.h"

#include <gtest/gtest.h>

#include <map>

namespace trelvik {
namespace {

using namespace std::chrono_literals;

uint32_t Ip(const char* text)
{
    return *ParseIpv4Strict(text);
}

TEST(SearchTargetSpec, ReadsAddressesBlocksAndRanges)
{
    struct Case {
        const char* spec;
        const char* first; // nullptr: refused
        const char* last;
    };
    const Case cases[] = {
        {"10.62.1.7", "10.62.1.7", "10.62.1.7"},
        {" 10.62.1.7 ", "10.62.1.7", "10.62.1.7"},
        {"10.62.1.0/24", "10.62.1.0", "10.62.1.255"},
        {"10.62.1.77/24", "10.62.1.0", "10.62.1.255"}, // the block that holds the address
        {"10.62.0.0/16", "10.62.0.0", "10.62.255.255"},
        {"10.62.1.9/32", "10.62.1.9", "10.62.1.9"},
        {"10.62.1.8/31", "10.62.1.8", "10.62.1.9"},
        {"10.62.1.10-10.62.1.20", "10.62.1.10", "10.62.1.20"},
        {"10.62.1.10 - 10.62.1.10", "10.62.1.10", "10.62.1.10"},
        {"10.62.1.255-10.62.2.1", "10.62.1.255", "10.62.2.1"},
        {"10.0.0.0/15", nullptr, nullptr},      // wider than a /16
        {"10.0.0.0/33", nullptr, nullptr},
        {"10.0.0.0/", nullptr, nullptr},
        {"10.0.0.0/+24", nullptr, nullptr},
        {"10.0.0.0/024", nullptr, nullptr},
        {"10.62.1.20-10.62.1.10", nullptr, nullptr}, // backwards
        {"10.62.1.20-", nullptr, nullptr},
        {"10.62.1", nullptr, nullptr},
        {"10.62.1.256", nullptr, nullptr},
        {"camera.local", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        std::optional<AddressRange> range = ParseTargetSpec(c.spec);
        if (!c.first) {
            EXPECT_FALSE(range) << c.spec;
            continue;
        }
        ASSERT_TRUE(range) << c.spec;
        EXPECT_EQ(FormatDottedIp(range->first), c.first) << c.spec;
        EXPECT_EQ(FormatDottedIp(range->last), c.last) << c.spec;
    }
}

TEST(SearchTargetList, CountsEachAddressOnceAndBoundsTheTotal)
{
    struct Case {
        const char* name;
        std::vector<std::string> entries;
        TargetListFault fault;
        uint64_t count;
        std::size_t ranges;
    };
    const Case cases[] = {
        {"nothing", {}, TargetListFault::kNone, 0, 0},
        {"an empty setting", {""}, TargetListFault::kNone, 0, 0},
        {"one block", {"10.62.1.0/24"}, TargetListFault::kNone, 256, 1},
        {"a comma list in one entry", {"10.62.1.0/24, 10.63.0.1"}, TargetListFault::kNone, 257, 2},
        {"overlapping blocks", {"10.62.1.0/24", "10.62.1.100-10.62.2.9"}, TargetListFault::kNone, 266, 1},
        {"adjacent blocks join", {"10.62.2.0/24", "10.62.1.0/24"}, TargetListFault::kNone, 512, 1},
        {"one address twice", {"10.62.1.5", "10.62.1.5/32"}, TargetListFault::kNone, 1, 1},
        {"exactly a /16", {"10.62.0.0/16"}, TargetListFault::kNone, 65536, 1},
        {"a /16 and the same /16 again", {"10.62.0.0/16", "10.62.7.0/24"}, TargetListFault::kNone, 65536, 1},
        {"a /16 and one more", {"10.62.0.0/16", "10.63.0.0"}, TargetListFault::kTooMany, 65537, 0},
        {"two /16", {"10.62.0.0/16,10.64.0.0/16"}, TargetListFault::kTooMany, 131072, 0},
        {"every device address by ranges", {"1.0.0.0-223.255.255.255"}, TargetListFault::kTooMany, 3741319168ull, 0},
        {"one bad entry spoils all", {"10.62.1.0/24", "10.62.1.0/8"}, TargetListFault::kBadSpec, 0, 0},
    };
    for (const Case& c : cases) {
        TargetList list = ParseTargetList(c.entries);
        EXPECT_EQ(list.fault, c.fault) << c.name;
        EXPECT_EQ(list.count, c.count) << c.name;
        EXPECT_EQ(list.ranges.size(), c.ranges) << c.name;
        EXPECT_EQ(TargetListMessage(list).empty(), c.fault == TargetListFault::kNone) << c.name;
    }
    // The message names the count, so that the user sees by how much the list is over.
    EXPECT_NE(TargetListMessage(ParseTargetList({"10.62.0.0/16", "10.64.0.0/16"})).find("131072"), std::string::npos);
    EXPECT_NE(TargetListMessage(ParseTargetList({"a, 10.62.1.0/8"})).find("a"), std::string::npos);
}

// A target follows the rule of a typed device address: blocks no device can hold
// are refused whole, with the address and its reason; loopback, which the user
// may name, stays.
TEST(SearchTargetList, RefusesBlocksNoDeviceCanHold)
{
    struct Case {
        const char* spec;
        const char* address; // the one the message names; nullptr: accepted
        const char* reason;  // a word of DeviceTargetMessage's for that address
    };
    const Case cases[] = {
        {"224.0.0.0/16", "224.0.0.0", "组播"},
        {"239.255.255.0/24", "239.255.255.0", "组播"},
        {"223.255.255.250-224.0.0.3", "224.0.0.0", "组播"},
        {"240.0.0.0/16", "240.0.0.0", "保留"},
        {"255.255.0.0/16", "255.255.0.0", "保留"},
        {"255.255.255.255", "255.255.255.255", "广播"},
        {"0.0.0.0/16", "0.0.0.0", "0.0.0.0/8"},
        {"0.255.255.255-1.0.0.5", "0.255.255.255", "0.0.0.0/8"},
        {"0.0.0.0-255.255.255.255", "0.0.0.0", "0.0.0.0/8"},
        {"1.0.0.0-1.0.0.5", nullptr, nullptr},
        {"223.255.255.0/24", nullptr, nullptr},
        {"127.0.1.0/24", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        TargetList list = ParseTargetList({std::string("10.62.1.0/24, ") + c.spec});
        if (!c.address) {
            EXPECT_EQ(list.fault, TargetListFault::kNone) << c.spec;
            continue;
        }
        EXPECT_EQ(list.fault, TargetListFault::kNoDevice) << c.spec;
        EXPECT_TRUE(list.ranges.empty()) << c.spec << ": nothing is sent";
        std::string message = TargetListMessage(list);
        for (const char* part : {c.spec, c.address, c.reason})
            EXPECT_NE(message.find(part), std::string::npos) << c.spec << ": " << message << " lacks " << part;
    }
}

TEST(SearchTargetList, WalksAndFindsItsAddresses)
{
    TargetList list = ParseTargetList({"10.62.1.250-10.62.1.252", "10.62.1.9", "10.62.3.0/31"});
    ASSERT_EQ(list.count, 6u);
    const char* expected[] = {"10.62.1.9", "10.62.1.250", "10.62.1.251", "10.62.1.252", "10.62.3.0", "10.62.3.1"};
    for (uint64_t i = 0; i < list.count; ++i) {
        EXPECT_EQ(FormatDottedIp(list.At(i)), expected[i]) << i;
        EXPECT_TRUE(list.Contains(list.At(i))) << expected[i];
    }
    for (const char* outside : {"10.62.1.8", "10.62.1.10", "10.62.1.253", "10.62.2.255", "10.62.3.2", "0.0.0.0"})
        EXPECT_FALSE(list.Contains(Ip(outside))) << outside;

    AddTargetAddresses(list, {Ip("10.62.1.10"), Ip("10.62.1.9"), Ip("10.70.0.1")});
    EXPECT_EQ(list.count, 8u) << "a new address beside a block joins it, one already there counts once";
    EXPECT_TRUE(list.Contains(Ip("10.62.1.10")));
    EXPECT_TRUE(list.Contains(Ip("10.70.0.1")));
}

// Drives a pacer as a sender would whose every wake-up comes `late` after the
// time it asked for, and counts what leaves in each whole second.
std::map<long, uint32_t> SendsPerSecond(uint32_t rate, std::chrono::microseconds late, uint64_t datagrams,
                                        std::chrono::steady_clock::duration stallAt = {},
                                        std::chrono::milliseconds stall = {})
{
    using Clock = std::chrono::steady_clock;
    Clock::time_point start{};
    SendPacer pacer(rate, start);
    Clock::time_point now = start;
    bool stalled = false;
    std::map<long, uint32_t> bins;
    for (uint64_t i = 0; i < datagrams; ++i) {
        if (!pacer.MaySend(now))
            now = pacer.NextSend() + late;
        if (!stalled && stall.count() > 0 && now - start >= stallAt) {
            now += stall; // the sender was held up, as by a busy machine
            stalled = true;
        }
        pacer.Sent(now);
        ++bins[static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(now - start).count())];
    }
    return bins;
}

TEST(SendPacer, NoSecondHoldsMoreThanTheRateAndATenth)
{
    struct Case {
        const char* name;
        uint32_t rate;
        std::chrono::microseconds late;
        std::chrono::milliseconds stall;
    };
    const Case cases[] = {
        {"the default rate, punctual", static_cast<uint32_t>(kDefaultTargetRate), 0us, 0ms},
        {"the default rate, waking 60 us late", static_cast<uint32_t>(kDefaultTargetRate), 60us, 0ms},
        {"the default rate, held up 700 ms", static_cast<uint32_t>(kDefaultTargetRate), 0us, 700ms},
        {"the highest rate, waking 1 ms late", static_cast<uint32_t>(kMaxTargetRate), 1000us, 0ms},
        {"the highest rate, held up 2 s", static_cast<uint32_t>(kMaxTargetRate), 0us, 2000ms},
        {"one a second", 1, 0us, 0ms},
        {"three a second, held up", 3, 10us, 5000ms},
    };
    for (const Case& c : cases) {
        uint64_t datagrams = uint64_t{c.rate} * 5;
        std::map<long, uint32_t> bins = SendsPerSecond(c.rate, c.late, datagrams, 1500ms, c.stall);
        uint64_t total = 0;
        for (const auto& [second, sent] : bins) {
            EXPECT_LE(sent, c.rate + c.rate / 10) << c.name << ", second " << second;
            total += sent;
        }
        EXPECT_EQ(total, datagrams) << c.name;
        // A punctual sender keeps the rate: five seconds' worth takes five seconds.
        if (c.late == 0us && c.stall == 0ms) {
            EXPECT_EQ(bins.rbegin()->first, 4) << c.name;
        }
    }
}

TEST(SendPacer, CatchesUpAtMostOneBurstAfterAStall)
{
    using Clock = std::chrono::steady_clock;
    Clock::time_point start{};
    SendPacer pacer(2000, start);
    EXPECT_EQ(pacer.Burst(), 20u);
    Clock::time_point late = start + 1s; // 2000 slots behind
    int burst = 0;
    while (pacer.MaySend(late)) {
        pacer.Sent(late);
        ++burst;
    }
    EXPECT_EQ(burst, 20);
    EXPECT_EQ(pacer.NextSend(), late + 500us);
    EXPECT_EQ(SendPacer(1, start).Burst(), 1u) << "a slow rate still sends";
}

TEST(ReplyVia, TargetOnlyWhereTheLocalSearchCouldNotReach)
{
    TargetList targets = ParseTargetList({"10.62.1.0/24", "10.61.1.64"});
    std::vector<LocalSubnet> subnets{{Ip("10.61.1.2"), Ip("255.255.255.0")}};
    struct Case {
        const char* from;
        bool local;
        ReplyVia expected;
    };
    const Case cases[] = {
        {"10.62.1.10", true, ReplyVia::kTarget},  // behind the router
        {"10.61.1.64", true, ReplyVia::kLocal},   // a target on the LAN answers the local search too
        {"10.61.1.64", false, ReplyVia::kTarget}, // ... unless there was none
        {"10.61.1.65", true, ReplyVia::kLocal},   // no target
        {"127.0.0.1", false, ReplyVia::kTarget},  // no local search: a proxy's reply answered a target too
        {"10.20.0.64", true, ReplyVia::kLocal},   // another subnet's device on the LAN, no target
        {"0.0.0.0", true, ReplyVia::kLocal},      // sender not known
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClassifyReplyVia(Ip(c.from), targets, subnets, c.local), c.expected) << c.from << " " << c.local;
    for (bool local : {true, false})
        EXPECT_EQ(ClassifyReplyVia(Ip("10.62.1.10"), TargetList{}, subnets, local), ReplyVia::kLocal)
            << "without targets every row came through the local search";
    EXPECT_EQ(ReplyViaName(ReplyVia::kLocal), "local");
    EXPECT_EQ(ReplyViaName(ReplyVia::kTarget), "target");
}

TEST(SearchTargetDefaults, AreTheShippedValues)
{
    EXPECT_EQ(kDefaultTargetRate, 2000u);
    EXPECT_EQ(kMinTargetRate, 1u);
    EXPECT_EQ(kMaxTargetRate, 100000u);
    EXPECT_EQ(kMaxSearchTargets, 65536u);
}

// Both windows search as the settings say: a faulty target list is set aside with
// its reason, an unknown protocol name searches with both.
TEST(SearchSetupTest, TheSettingsAsEveryWindowSearches)
{
    Settings settings;
    settings.interfaces = "127.0.0.1, lo";
    settings.searchTargets = "127.0.60.0/30";
    settings.targetRate = 50;
    settings.protocols = "onvif";
    settings.maxDevices = 7;
    SearchSetup setup = SearchSetupOf(settings);
    EXPECT_EQ(setup.interfaces, (std::vector<std::string>{"127.0.0.1", "lo"}));
    ASSERT_TRUE(setup.plan);
    EXPECT_EQ(setup.plan->rate, 50u);
    EXPECT_EQ(setup.plan->targets.fault, TargetListFault::kNone);
    EXPECT_TRUE(setup.targetsFault.empty());
    EXPECT_EQ(setup.protocols, (SearchProtocols{.family = false, .onvif = true}));
    EXPECT_EQ(setup.maxDevices, 7u);

    settings.searchTargets = "127.0.60.300";
    settings.protocols = "smoke-signals";
    setup = SearchSetupOf(settings);
    EXPECT_FALSE(setup.plan);
    EXPECT_FALSE(setup.targetsFault.empty());
    EXPECT_EQ(setup.protocols, SearchProtocols{});
    EXPECT_TRUE(setup.protocolsUnknown) << "a command refuses what a window searches past";
}

// A command line's --interface, --target, --protocol and --no-local stand in for
// the settings; what it leaves out still comes from them.
TEST(SearchSetupTest, WhatACommandLineGivesStandsInForTheSettings)
{
    Settings settings;
    settings.interfaces = "127.0.0.1";
    settings.searchTargets = "127.0.60.300"; // at fault, but given targets replace it
    settings.targetRate = 50;
    settings.protocols = "smoke-signals";
    SearchOverrides given;
    given.interfaces = {"lo"};
    given.targets = {"127.0.61.1", "127.0.62.0/31"};
    given.protocols = SearchProtocols{.family = true, .onvif = false};
    given.noLocal = true;
    SearchSetup setup = SearchSetupOf(settings, given);
    EXPECT_EQ(setup.interfaces, (std::vector<std::string>{"lo"}));
    ASSERT_TRUE(setup.plan) << setup.targetsFault;
    EXPECT_EQ(setup.plan->targets.count, 3u);
    EXPECT_EQ(setup.plan->rate, 50u);
    EXPECT_FALSE(setup.plan->local);
    EXPECT_EQ(setup.protocols, (SearchProtocols{.family = true, .onvif = false}));
    EXPECT_FALSE(setup.protocolsUnknown);

    // Only the targets given: the interfaces and protocols are the settings' again.
    settings.protocols = "family";
    setup = SearchSetupOf(settings, {.targets = {"127.0.61.1"}});
    EXPECT_EQ(setup.interfaces, (std::vector<std::string>{"127.0.0.1"}));
    ASSERT_TRUE(setup.plan);
    EXPECT_TRUE(setup.plan->local);
    EXPECT_EQ(setup.protocols, (SearchProtocols{.family = true, .onvif = false}));
    setup = SearchSetupOf(settings, {.targets = {"127.0.61.9-127.0.61.1"}});
    EXPECT_FALSE(setup.plan);
    EXPECT_NE(setup.targetsFault.find("127.0.61.9-127.0.61.1"), std::string::npos) << setup.targetsFault;
}

} // namespace
} // namespace trelvik
