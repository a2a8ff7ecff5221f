#include "netconfig/address_batch.h"
#include "netconfig/address_plan.h"
#include "netconfig/new_address_rule.h"
#include "netconfig/target_clash.h"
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
    {"StartOfAKindNoDeviceMayHold",
     {{"A", "10.0.0.5"}},
     {},
     "224.0.0.10", "255.255.255.0", "", "", {},
     {{"A", "", PlanStep::kNoAddress}}},
    {"LoopbackOnlyForADeviceOnLoopback",
     {{"A", "127.0.9.10"}, {"B", "10.0.0.5"}},
     {},
     "127.0.9.50", "255.255.255.0", "", "", {},
     {{"A", "127.0.9.50", PlanStep::kMove}, {"B", "", PlanStep::kNoAddress}}},
    {"ZeroMaskHandsOutNothing",
     {{"A", "1.1.1.1"}},
     {},
     "10.0.0.10", "0.0.0.0", "", "", {},
     {{"A", "", PlanStep::kNoAddress}}},
    {"Slash31HandsOutNothing",
     {{"A", "1.1.1.1"}},
     {},
     "10.0.0.10", "255.255.255.254", "", "", {},
     {{"A", "", PlanStep::kNoAddress}}},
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

TEST(AddressBatch, APlannedEntrySaysWhereItsRequestGoesWhenItsReplyCameFromElsewhere)
{
    std::vector<DeviceRecord> rows{Row("AA:BB:CC:00:00:01", "10.66.66.66"), Row("AA:BB:CC:00:00:02", "10.62.1.7")};
    rows[0].replyFrom = Ip("10.62.1.66");
    rows[1].replyFrom = Ip("10.62.1.7");
    std::vector<BatchEntry> entries = PickAllDevices(rows);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].replyFrom, Ip("10.62.1.66"));
    std::string note = BatchOutcomeNote(entries[0], rows);
    EXPECT_NE(note.find("10.62.1.66"), std::string::npos) << note;
    // The outcome column stays empty until there is an outcome.
    EXPECT_EQ(BatchOutcomeText(entries[0], rows), "");
    EXPECT_EQ(BatchOutcomeNote(entries[1], rows), "") << "its reply came from the address it reports";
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

DeviceRecord NumberedRow(const char* number, const char* mac, const char* ip, const char* crc)
{
    DeviceRecord row = Row(mac, ip, crc);
    row.texts[kColIndex] = number;
    return row;
}

// Two devices share an address and check value; a forged row repeats a third
// device's MAC (spelled another way) at another address; the last two each share
// only one of address and check value with the first.
std::vector<DeviceRecord> ClashingRows()
{
    return {NumberedRow("1", "00:1A:2B:00:00:01", "127.0.9.10", "172"),
            NumberedRow("2", "00:1A:2B:00:01:06", "127.0.9.10", "172"),
            NumberedRow("3", "00:1A:2B:00:00:02", "127.0.9.11", "5"),
            NumberedRow("4", "00:1a:2b:00:00:02", "127.0.9.60", "5"),
            NumberedRow("5", "00:1A:2B:00:00:03", "127.0.9.10", "9"),
            NumberedRow("6", "00:1A:2B:00:00:04", "127.0.9.12", "172")};
}

TEST(TargetClash, SharedTargetOrRepeatedMacIsAmbiguous)
{
    std::vector<DeviceRecord> rows = ClashingRows();
    struct Case {
        const char* name;
        TargetClash clash;
        std::vector<std::size_t> sameTarget, sameMac;
    } cases[] = {
        {"SharedAddressAndCheckValue", FindTargetClash(rows, 0), {0, 1}, {0}},
        {"TheOtherOfThePair", FindTargetClash(rows, 1), {0, 1}, {1}},
        {"MacInTwoRows", FindTargetClash(rows, 2), {2}, {2, 3}},
        {"SameAddressOtherCheckValue", FindTargetClash(rows, 4), {4}, {4}},
        {"SameCheckValueOtherAddress", FindTargetClash(rows, 5), {5}, {5}},
        {"TypedAddressOfThePair", FindTargetClash(rows, Ip("127.0.9.10"), 172, ""), {0, 1}, {}},
        {"TypedAddressOfOneDevice", FindTargetClash(rows, Ip("127.0.9.12"), 172, ""), {5}, {}},
        {"TypedAddressNobodyHolds", FindTargetClash(rows, Ip("127.0.9.99"), 172, ""), {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.clash.sameTarget, c.sameTarget) << c.name;
        EXPECT_EQ(c.clash.sameMac, c.sameMac) << c.name;
        EXPECT_EQ(c.clash.Ambiguous(), c.sameTarget.size() > 1 || c.sameMac.size() > 1) << c.name;
    }
    std::string pair = TargetClashMessage(FindTargetClash(rows, 0), rows);
    for (const char* part : {"序号 1, 2", "127.0.9.10", "172", "未发送任何请求"})
        EXPECT_NE(pair.find(part), std::string::npos) << part << " in: " << pair;
    std::string mac = TargetClashMessage(FindTargetClash(rows, 2), rows);
    for (const char* part : {"00:1A:2B:00:00:02", "序号 3, 4", "未发送任何请求"})
        EXPECT_NE(mac.find(part), std::string::npos) << part << " in: " << mac;
    EXPECT_EQ(TargetClashMessage(FindTargetClash(rows, 5), rows), "");
}

TEST(AddressBatch, AmbiguousPicksAreLeftAloneAndTheOthersPlanned)
{
    std::vector<DeviceRecord> rows = ClashingRows();
    std::vector<BatchEntry> all = PickAllDevices(rows);
    ASSERT_EQ(all.size(), 5u) << "one entry per MAC, however spelt";
    const BatchOutcome picked[] = {BatchOutcome::kAmbiguous, BatchOutcome::kAmbiguous, BatchOutcome::kAmbiguous,
                                   BatchOutcome::kPlanned, BatchOutcome::kPlanned};
    for (std::size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(all[i].outcome, picked[i]) << all[i].mac;
    EXPECT_EQ(all[2].from, 0u) << "which of its rows is the device cannot be told";
    EXPECT_EQ(all[2].clash.sameMac, (std::vector<std::size_t>{2, 3}));
    EXPECT_EQ(all[0].from, Ip("127.0.9.10"));

    std::vector<BatchEntry> byMac =
        PickDevicesByMac(rows, {"00-1a-2b-00-00-02", "00:1A:2B:00:01:06", "00:1a:2b:00:00:03"});
    ASSERT_EQ(byMac.size(), 3u);
    EXPECT_EQ(byMac[0].outcome, BatchOutcome::kAmbiguous);
    EXPECT_EQ(byMac[1].outcome, BatchOutcome::kAmbiguous);
    EXPECT_EQ(byMac[2].outcome, BatchOutcome::kPlanned);

    BatchSettings settings;
    settings.start = Ip("127.0.9.10");
    settings.gateway = Ip("127.0.9.1");
    FakeCheck fake;
    PlanBatch(all, rows, settings, fake.Checker());
    // Every address a row reports stays where it is; the ambiguous get nothing.
    const std::pair<BatchOutcome, const char*> planned[] = {
        {BatchOutcome::kAmbiguous, ""}, {BatchOutcome::kAmbiguous, ""}, {BatchOutcome::kAmbiguous, ""},
        {BatchOutcome::kPlanned, "127.0.9.13"}, {BatchOutcome::kUnchanged, "127.0.9.12"}};
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].outcome, planned[i].first) << all[i].mac;
        EXPECT_EQ(all[i].to, *planned[i].second ? Ip(planned[i].second) : 0u) << all[i].mac;
    }
    EXPECT_EQ(BatchOutcomeName(BatchOutcome::kAmbiguous), "ambiguous");
    EXPECT_FALSE(BatchSucceeded(all));
}

struct SettingsCase {
    const char* name;
    const char* start;
    const char* mask;
    std::vector<const char*> devices; // current addresses of the picked devices
    NewAddressFault fault;
};

TEST(AddressBatch, SettingsAreJudgedByTheNewAddressRule)
{
    const SettingsCase cases[] = {
        {"PlainRange", "10.0.0.10", "255.255.255.0", {"192.168.1.168"}, NewAddressFault::kNone},
        {"StartAtTheNetworkAddressIsSkippedNotRefused", "10.0.0.0", "255.255.255.0", {}, NewAddressFault::kNone},
        {"Multicast", "224.0.0.10", "255.255.255.0", {}, NewAddressFault::kMulticast},
        {"Reserved", "240.0.0.2", "255.255.255.0", {}, NewAddressFault::kReserved},
        {"ReservedBelowTheBroadcast", "255.255.255.2", "255.255.255.0", {}, NewAddressFault::kReserved},
        {"ThisNetwork", "0.0.0.2", "255.255.255.0", {}, NewAddressFault::kThisNetwork},
        {"ZeroMask", "10.0.0.10", "0.0.0.0", {}, NewAddressFault::kMask},
        {"Slash31", "10.0.0.10", "255.255.255.254", {}, NewAddressFault::kMask},
        {"LoopbackWithoutDevices", "127.0.9.50", "255.255.255.0", {}, NewAddressFault::kNone},
        {"LoopbackForDevicesOnLoopback", "127.0.9.50", "255.255.255.0", {"127.0.9.10", "127.0.1.3"},
         NewAddressFault::kNone},
        {"LoopbackWithOneDeviceOnTheLan", "127.0.9.50", "255.255.255.0", {"127.0.9.10", "10.0.0.5"},
         NewAddressFault::kLoopback},
    };
    for (const SettingsCase& c : cases) {
        BatchSettings settings;
        settings.start = Ip(c.start);
        settings.mask = Ip(c.mask);
        std::vector<BatchEntry> entries;
        for (const char* current : c.devices)
            entries.push_back({"M", Ip(current), 0, 0, BatchOutcome::kPlanned, {}});
        // Devices that get no address do not count.
        entries.push_back({"N", 0, 0, 0, BatchOutcome::kNotFound, {}});
        entries.push_back({"X", Ip("10.9.9.9"), 0, 0, BatchOutcome::kAmbiguous, {}});
        BatchSettingsCheck check = CheckBatchSettings(settings, entries);
        EXPECT_EQ(check.fault, c.fault) << c.name;
        EXPECT_EQ(check.message.empty(), c.fault == NewAddressFault::kNone) << c.name << ": " << check.message;
    }
    BatchSettings loopback;
    loopback.start = Ip("127.0.9.50");
    std::string message =
        CheckBatchSettings(loopback, {{"M", Ip("10.0.0.5"), 0, 0, BatchOutcome::kPlanned, {}}}).message;
    EXPECT_NE(message.find("10.0.0.5"), std::string::npos) << "names the device that is not on loopback: " << message;
}

TEST(AddressBatch, TakenAddressesAmongThePlanCostNoSecondRound)
{
    // Factory devices share an address; their check values tell them apart.
    std::vector<DeviceRecord> rows{Row("M1", "192.168.1.168", "1"), Row("M2", "192.168.1.168", "2"),
                                   Row("M3", "192.168.1.168", "3")};
    std::vector<BatchEntry> entries = PickAllDevices(rows);
    entries.push_back({"M9", 0, 0, 0, BatchOutcome::kNotFound, {}});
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
    std::vector<DeviceRecord> rows{Row("M1", "1.1.1.1", "1"), Row("M2", "1.1.1.1", "2")};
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
    std::vector<DeviceRecord> rows{Row("M1", "1.1.1.1", "1"), Row("M2", "1.1.1.1", "2")};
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
    BatchEntry entry{"M1", Ip("1.1.1.1"), Ip("10.0.3.20"), 42, BatchOutcome::kPlanned, {}};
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
