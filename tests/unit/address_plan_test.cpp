#include "netconfig/address_batch.h"
#include "netconfig/address_plan.h"
#include "platform/ipv4.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace trelvik {
namespace {

uint32_t Ip(const std::string& text)
{
    return *ParseIpv4Strict(text);
}

struct Device {
    const char* mac;
    const char* current;
};

struct Expected {
    const char* mac;
    const char* to; // "" for no address
    PlanStep step;
};

struct PlanCase {
    const char* name;
    std::vector<Device> picked;
    std::vector<Device> others; // listed, not picked
    const char* start;
    const char* mask;
    const char* gateway; // "" left empty
    const char* dns;
    std::vector<const char*> taken;
    std::vector<Expected> plan;
};

const PlanCase kCases[] = {
    {"ThreeFactoryDevicesCountUpFromStart",
     {{"A", "192.168.1.168"}, {"B", "192.168.1.168"}, {"C", "192.168.1.168"}},
     {},
     "10.0.0.10", "255.255.255.0", "10.0.0.1", "10.0.0.1", {},
     {{"A", "10.0.0.10", PlanStep::kMove}, {"B", "10.0.0.11", PlanStep::kMove}, {"C", "10.0.0.12", PlanStep::kMove}}},
    {"TakenAddressesAreSkipped",
     {{"A", "192.168.1.168"}, {"B", "192.168.1.168"}},
     {},
     "10.0.0.10", "255.255.255.0", "10.0.0.1", "10.0.0.1", {"10.0.0.10", "10.0.0.12"},
     {{"A", "10.0.0.11", PlanStep::kMove}, {"B", "10.0.0.13", PlanStep::kMove}}},
    {"AnotherListedDeviceKeepsItsAddress",
     {{"A", "192.168.1.168"}},
     {{"X", "10.0.0.10"}},
     "10.0.0.10", "255.255.255.0", "10.0.0.1", "10.0.0.1", {},
     {{"A", "10.0.0.11", PlanStep::kMove}}},
    {"DevicesAlreadyInPlaceAreLeftAlone",
     {{"B", "10.0.0.11"}, {"A", "10.0.0.10"}, {"C", "10.0.0.99"}},
     {},
     "10.0.0.10", "255.255.255.0", "10.0.0.1", "10.0.0.1", {"10.0.0.10", "10.0.0.11"},
     {{"B", "10.0.0.11", PlanStep::kUnchanged}, {"A", "10.0.0.10", PlanStep::kUnchanged},
      {"C", "10.0.0.12", PlanStep::kMove}}},
    {"TwoDevicesSharingAnAddressBothMove",
     {{"A", "10.0.0.10"}, {"B", "10.0.0.10"}},
     {},
     "10.0.0.10", "255.255.255.0", "10.0.0.1", "10.0.0.1", {},
     {{"A", "10.0.0.11", PlanStep::kMove}, {"B", "10.0.0.12", PlanStep::kMove}}},
    {"GatewayAndDnsInsideTheRangeAreSkipped",
     {{"A", "1.1.1.1"}, {"B", "1.1.1.1"}, {"C", "1.1.1.1"}},
     {},
     "10.0.0.10", "255.255.255.0", "10.0.0.11", "10.0.0.13", {},
     {{"A", "10.0.0.10", PlanStep::kMove}, {"B", "10.0.0.12", PlanStep::kMove}, {"C", "10.0.0.14", PlanStep::kMove}}},
    {"EmptyGatewayDefaultsToDotOneWhichIsSkipped",
     {{"A", "1.1.1.1"}, {"B", "1.1.1.1"}},
     {},
     "10.0.0.0", "255.255.255.0", "", "", {},
     {{"A", "10.0.0.2", PlanStep::kMove}, {"B", "10.0.0.3", PlanStep::kMove}}},
    {"RangeExhaustedBeforeTheBroadcastAddress",
     {{"A", "1.1.1.1"}, {"B", "1.1.1.1"}, {"C", "1.1.1.1"}},
     {},
     "10.0.0.252", "255.255.255.0", "10.0.0.1", "10.0.0.1", {"10.0.0.253"},
     {{"A", "10.0.0.252", PlanStep::kMove}, {"B", "10.0.0.254", PlanStep::kMove}, {"C", "", PlanStep::kNoAddress}}},
    {"SmallSubnetNeverNetworkOrBroadcast",
     {{"A", "1.1.1.1"}, {"B", "1.1.1.1"}, {"C", "1.1.1.1"}},
     {},
     "10.0.0.8", "255.255.255.252", "10.0.0.1", "10.0.0.1", {},
     {{"A", "10.0.0.9", PlanStep::kMove}, {"B", "10.0.0.10", PlanStep::kMove}, {"C", "", PlanStep::kNoAddress}}},
    {"WideMaskSkipsDotZeroAndDot255",
     {{"A", "1.1.1.1"}, {"B", "1.1.1.1"}},
     {},
     "10.0.1.254", "255.255.0.0", "10.0.0.1", "10.0.0.1", {},
     {{"A", "10.0.1.254", PlanStep::kMove}, {"B", "10.0.2.1", PlanStep::kMove}}},
    {"ADeviceLaterInTheListDoesNotLoseItsOwnAddress",
     {{"A", "1.1.1.1"}, {"B", "10.0.0.10"}},
     {},
     "10.0.0.10", "255.255.255.0", "10.0.0.1", "10.0.0.1", {},
     {{"A", "10.0.0.11", PlanStep::kMove}, {"B", "10.0.0.10", PlanStep::kUnchanged}}},
    {"AnotherAddressClaimedForTheSameMacIsNotItsOwn",
     {{"A", "10.0.0.50"}},
     {{"A", "10.0.0.10"}},
     "10.0.0.10", "255.255.255.0", "10.0.0.1", "10.0.0.1", {"10.0.0.10"},
     {{"A", "10.0.0.11", PlanStep::kMove}}},
};

TEST(AddressPlan, Table)
{
    for (const PlanCase& c : kCases) {
        AddressPlanRequest request;
        for (const Device& d : c.picked)
            request.devices.push_back({d.mac, Ip(d.current)});
        for (const Device& d : c.picked)
            request.listed.push_back({d.mac, Ip(d.current)});
        for (const Device& d : c.others)
            request.listed.push_back({d.mac, Ip(d.current)});
        request.start = Ip(c.start);
        request.mask = Ip(c.mask);
        request.gateway = *c.gateway ? Ip(c.gateway) : 0;
        request.dns = *c.dns ? Ip(c.dns) : 0;
        std::set<uint32_t> taken;
        for (const char* t : c.taken)
            taken.insert(Ip(t));
        request.taken = [&taken](uint32_t a) { return taken.count(a) > 0; };

        std::vector<PlannedAddress> plan = PlanAddresses(request);
        ASSERT_EQ(plan.size(), c.plan.size()) << c.name;
        for (std::size_t i = 0; i < plan.size(); ++i) {
            const Expected& e = c.plan[i];
            EXPECT_EQ(plan[i].mac, e.mac) << c.name << " #" << i;
            EXPECT_EQ(plan[i].from, Ip(c.picked[i].current)) << c.name << " #" << i;
            EXPECT_EQ(plan[i].to, *e.to ? Ip(e.to) : 0u)
                << c.name << " #" << i << ": planned " << FormatDottedIp(plan[i].to);
            EXPECT_EQ(plan[i].step, e.step) << c.name << " #" << i;
        }
    }
}

TEST(AddressPlan, ExhaustedWideSubnetStaysQuick)
{
    // Every address of a /16 taken: each device must not scan the whole range again.
    AddressPlanRequest request;
    for (int i = 0; i < 2000; ++i)
        request.devices.push_back({"M" + std::to_string(i), Ip("1.1.1.1")});
    request.start = Ip("10.0.0.0");
    request.mask = Ip("255.255.0.0");
    request.gateway = Ip("10.0.0.1");
    request.dns = Ip("10.0.0.1");
    std::size_t calls = 0;
    request.taken = [&calls](uint32_t) {
        ++calls;
        return true;
    };
    std::vector<PlannedAddress> plan = PlanAddresses(request);
    ASSERT_EQ(plan.size(), 2000u);
    for (const PlannedAddress& p : plan)
        EXPECT_EQ(p.step, PlanStep::kNoAddress);
    EXPECT_LT(calls, 70000u) << "the taken addresses were checked again for each device";
}

DeviceRecord Row(const char* mac, const char* ip, const char* crc = "7")
{
    DeviceRecord row;
    row.texts[kColMac] = mac;
    row.texts[kColIp] = ip;
    row.texts[kColMacCrc] = crc;
    return row;
}

TEST(AddressBatch, PicksByMacInGivenOrderWhateverTheSpelling)
{
    std::vector<DeviceRecord> rows{Row("AA:BB:CC:00:00:01", "10.0.0.5", "17"), Row("AA:BB:CC:00:00:02", "10.0.0.6")};
    std::vector<BatchEntry> picked =
        PickDevicesByMac(rows, {"aa-bb-cc-00-00-02", "AA:BB:CC:00:00:09", "aa:bb:cc:00:00:01", "AA:BB:CC:00:00:02"});
    ASSERT_EQ(picked.size(), 3u) << "a MAC given twice counts once";
    EXPECT_EQ(picked[0].mac, "AA:BB:CC:00:00:02");
    EXPECT_EQ(picked[0].outcome, BatchOutcome::kPlanned);
    EXPECT_EQ(picked[1].mac, "AA:BB:CC:00:00:09");
    EXPECT_EQ(picked[1].outcome, BatchOutcome::kNotFound);
    EXPECT_EQ(picked[2].from, Ip("10.0.0.5"));
    EXPECT_EQ(picked[2].macCrc, 17);
    EXPECT_EQ(NormalizeMac("AA:BB:CC:00:00"), "");
    EXPECT_EQ(NormalizeMac("AA:BB:CC:00:00:0G"), "");
    EXPECT_EQ(NormalizeMac("AA.BB.CC.00.00.01"), "");
}

// A checker that answers for some addresses and records every round it was asked.
struct FakeCheck {
    std::set<uint32_t> answering;
    std::vector<std::vector<uint32_t>> rounds;
    PingFailure failure = PingFailure::kNone;

    BatchAddressChecker Checker()
    {
        return [this](const std::vector<uint32_t>& addresses) {
            rounds.push_back(addresses);
            std::vector<PingResult> results;
            for (uint32_t a : addresses) {
                PingResult r;
                if (failure != PingFailure::kNone)
                    r = {PingOutcome::kNotChecked, failure, {}};
                else
                    r.outcome = answering.count(a) ? PingOutcome::kAnswered : PingOutcome::kNoAnswer;
                results.push_back(r);
            }
            return results;
        };
    }
};

std::vector<uint32_t> Range(const char* first, int count)
{
    std::vector<uint32_t> addresses;
    for (int i = 0; i < count; ++i)
        addresses.push_back(Ip(first) + static_cast<uint32_t>(i));
    return addresses;
}

TEST(AddressBatch, TakenAddressesAmongThePlanCostNoSecondRound)
{
    std::vector<DeviceRecord> rows{Row("M1", "192.168.1.168"), Row("M2", "192.168.1.168"),
                                   Row("M3", "192.168.1.168")};
    std::vector<BatchEntry> entries = PickAllDevices(rows);
    entries.push_back({"M9", 0, 0, 0, BatchOutcome::kNotFound});
    BatchSettings settings;
    settings.start = Ip("10.0.0.10");
    settings.gateway = Ip("10.0.0.1");
    FakeCheck fake;
    fake.answering = {Ip("10.0.0.11"), Ip("10.0.0.13")};
    BatchCheckReport report = PlanBatch(entries, rows, settings, fake.Checker());
    EXPECT_FALSE(report.unavailable);
    ASSERT_EQ(fake.rounds.size(), 1u);
    // The plan first, then spare addresses after it, all in one go.
    EXPECT_EQ(fake.rounds[0], Range("10.0.0.10", 11));
    EXPECT_EQ(entries[0].to, Ip("10.0.0.10"));
    EXPECT_EQ(entries[1].to, Ip("10.0.0.12"));
    EXPECT_EQ(entries[2].to, Ip("10.0.0.14"));
    EXPECT_EQ(entries[3].outcome, BatchOutcome::kNotFound);
    EXPECT_EQ(report.taken, 2u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(entries[i].outcome, BatchOutcome::kPlanned) << i;
}

TEST(AddressBatch, PlansAgainPastTakenAddressesCheckingEachAddressOnce)
{
    std::vector<DeviceRecord> rows{Row("M1", "1.1.1.1"), Row("M2", "1.1.1.1")};
    std::vector<BatchEntry> entries = PickAllDevices(rows);
    BatchSettings settings;
    settings.start = Ip("10.0.0.10");
    settings.gateway = Ip("10.0.0.1");
    FakeCheck fake;
    for (uint32_t a : Range("10.0.0.11", 30))
        fake.answering.insert(a);
    PlanBatch(entries, rows, settings, fake.Checker());
    ASSERT_GE(fake.rounds.size(), 2u);
    std::set<uint32_t> seen;
    for (const auto& round : fake.rounds)
        for (uint32_t a : round)
            EXPECT_TRUE(seen.insert(a).second) << FormatDottedIp(a) << " checked twice";
    EXPECT_EQ(entries[0].to, Ip("10.0.0.10"));
    EXPECT_EQ(entries[1].to, Ip("10.0.0.41"));
    EXPECT_EQ(entries[1].outcome, BatchOutcome::kPlanned);
}

TEST(AddressBatch, RoundsRunningOutLeaveUncheckedDevicesWithoutAddress)
{
    std::vector<DeviceRecord> rows{Row("M1", "1.1.1.1"), Row("M2", "1.1.1.1")};
    std::vector<BatchEntry> entries = PickAllDevices(rows);
    BatchSettings settings;
    settings.start = Ip("10.0.0.10");
    settings.gateway = Ip("10.0.0.1");
    settings.maxCheckRounds = 1;
    FakeCheck fake;
    for (uint32_t a : Range("10.0.0.11", 30))
        fake.answering.insert(a);
    PlanBatch(entries, rows, settings, fake.Checker());
    EXPECT_EQ(fake.rounds.size(), 1u);
    EXPECT_EQ(entries[0].outcome, BatchOutcome::kPlanned);
    EXPECT_EQ(entries[0].to, Ip("10.0.0.10"));
    EXPECT_EQ(entries[1].outcome, BatchOutcome::kNoAddress) << "its next candidate was never checked";
    EXPECT_EQ(entries[1].to, 0u);
}

TEST(AddressBatch, NoIcmpSocketStopsThePlan)
{
    std::vector<DeviceRecord> rows{Row("M1", "1.1.1.1")};
    std::vector<BatchEntry> entries = PickAllDevices(rows);
    BatchSettings settings;
    settings.start = Ip("10.0.0.10");
    FakeCheck fake;
    fake.failure = PingFailure::kNotPermitted;
    BatchCheckReport report = PlanBatch(entries, rows, settings, fake.Checker());
    EXPECT_TRUE(report.unavailable);
    EXPECT_EQ(report.failure.failure, PingFailure::kNotPermitted);
    EXPECT_EQ(fake.rounds.size(), 1u);
}

TEST(AddressBatch, FormFillsGatewayAndDnsAsSetIpDoes)
{
    BatchEntry entry{"M1", Ip("1.1.1.1"), Ip("10.0.3.20"), 42, BatchOutcome::kPlanned};
    BatchSettings settings;
    settings.mask = Ip("255.255.0.0");
    NetworkForm form = BatchForm(entry, settings);
    EXPECT_EQ(form.origIp, Ip("1.1.1.1"));
    EXPECT_EQ(form.newIp, Ip("10.0.3.20"));
    EXPECT_EQ(form.netMask, Ip("255.255.0.0"));
    EXPECT_EQ(form.gateway, Ip("10.0.3.1"));
    EXPECT_EQ(form.dns, Ip("10.0.3.1"));
    EXPECT_EQ(form.macCrc, 42);
}

} // namespace
} // namespace trelvik
