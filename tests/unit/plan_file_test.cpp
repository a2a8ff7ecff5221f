// An address plan from a spreadsheet: the file's rules, and the batch it plans.
#include "netconfig/address_batch.h"
#include "netconfig/plan_file.h"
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

struct Planned {
    std::size_t line;
    const char* mac;
    const char* ip;
    const char* mask; // "" not given
    const char* gateway;
    const char* dns;
};

struct FileCase {
    const char* name;
    std::string text;
    std::vector<Planned> lines; // empty when the file is invalid
    std::size_t errorLine;      // of the invalid file
    const char* errorSays;
};

TEST(PlanFile, LinesAndTheFirstInvalidOne)
{
    const FileCase cases[] = {
        {"two fields", "00:1a:2b:00:00:01,10.0.0.5\n", {{1, "00:1A:2B:00:00:01", "10.0.0.5", "", "", ""}}, 0, ""},
        {"all five, spreadsheet style",
         "\xEF\xBB\xBFMAC,IP,Mask,Gateway,DNS\r\n\"00-1A-2B-00-00-02\", 10.0.1.7 ,255.255.0.0,10.0.0.1,8.8.8.8\r\n",
         {{2, "00:1A:2B:00:00:02", "10.0.1.7", "255.255.0.0", "10.0.0.1", "8.8.8.8"}}, 0, ""},
        {"blank, comment and empty fields",
         "# site A\n\n  \nmac,ip\n00:1A:2B:00:00:01,10.0.0.5,,10.0.0.254\n\t# later\n00:1A:2B:00:00:02,10.0.0.6,,,\n",
         {{5, "00:1A:2B:00:00:01", "10.0.0.5", "", "10.0.0.254", ""}, {7, "00:1A:2B:00:00:02", "10.0.0.6", "", "", ""}},
         0, ""},
        {"a header after a device", "00:1A:2B:00:00:01,10.0.0.5\nmac,ip\n", {}, 2, "第 2 行"},
        {"not a MAC", "mac,ip\n00:1A:2B:00:00,10.0.0.5\n", {}, 2, "00:1A:2B:00:00"},
        {"not an address", "00:1A:2B:00:00:01,10.0.0\n", {}, 1, "10.0.0"},
        {"no address", "00:1A:2B:00:00:01,\n", {}, 1, "第 1 行"},
        {"one field", "00:1A:2B:00:00:01\n", {}, 1, "mac,ip"},
        {"six fields", "00:1A:2B:00:00:01,10.0.0.5,255.255.255.0,10.0.0.1,10.0.0.1,x\n", {}, 1, "mac,ip"},
        {"a spreadsheet's empty columns past the fifth", "00:1A:2B:00:00:01,10.0.0.5,,,,, ,,\t,\r\n",
         {{1, "00:1A:2B:00:00:01", "10.0.0.5", "", "", ""}}, 0, ""},
        {"a field far past the fifth", "00:1A:2B:00:00:01,10.0.0.5,,,,,,,,x\n", {}, 1, "mac,ip"},
        {"bad gateway", "00:1A:2B:00:00:01,10.0.0.5,,10.0.0.256\n", {}, 1, "10.0.0.256"},
        {"bad mask", "# a\n00:1A:2B:00:00:01,10.0.0.5,255.0.255.0\n", {}, 2, "255.0.255.0"},
        {"MAC twice", "00:1A:2B:00:00:01,10.0.0.5\n00:1a:2b:00:00:01,10.0.0.6\n", {}, 2, "第 1 行"},
        {"address twice", "00:1A:2B:00:00:01,10.0.0.5\n00:1A:2B:00:00:02,10.0.0.5\n", {}, 2, "10.0.0.5"},
        {"the invalid line stops a later valid one", "x,y\n00:1A:2B:00:00:01,10.0.0.5\n", {}, 1, "x"},
        {"nothing planned", "# only a comment\nmac,ip\n", {}, 0, "没有设备"},
        {"empty", "", {}, 0, "没有设备"},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        PlanFile plan = ParsePlanFile(c.text);
        ASSERT_EQ(plan.lines.size(), c.lines.size());
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            const Planned& want = c.lines[i];
            const PlanLine& got = plan.lines[i];
            EXPECT_EQ(got.line, want.line);
            EXPECT_EQ(got.mac, want.mac);
            EXPECT_EQ(got.ip, Ip(want.ip));
            auto optional = [](const char* text) { return *text ? std::optional(Ip(text)) : std::nullopt; };
            EXPECT_EQ(got.mask, optional(want.mask));
            EXPECT_EQ(got.gateway, optional(want.gateway));
            EXPECT_EQ(got.dns, optional(want.dns));
        }
        EXPECT_EQ(plan.error.has_value(), c.lines.empty());
        if (plan.error) {
            EXPECT_EQ(plan.error->line, c.errorLine);
            EXPECT_NE(plan.error->message.find(c.errorSays), std::string::npos) << plan.error->message;
            if (c.errorLine > 0) {
                EXPECT_EQ(plan.error->message.rfind("第 " + std::to_string(c.errorLine) + " 行", 0), 0u)
                    << plan.error->message;
            }
        }
    }
}

TEST(PlanFile, ALineOfMillionsOfCommasIsRefusedNamingItsLine)
{
    // Split only as far as a line may hold fields: the whole line is never made
    // into millions of them (bench: ./build/release/tests/unit/unit_netconfig with
    // this test alone under /usr/bin/time).
    std::string text(std::size_t{16} << 20, ',');
    text += "\n00:1A:2B:00:00:01,10.0.0.5\n";
    PlanFile plan = ParsePlanFile(text);
    ASSERT_TRUE(plan.error);
    EXPECT_EQ(plan.error->line, 1u);
    EXPECT_EQ(plan.error->message.rfind("第 1 行", 0), 0u) << plan.error->message.substr(0, 200);
    EXPECT_LT(plan.error->message.size(), 200u) << "the message quotes no line of commas";
}

DeviceRecord Row(const char* mac, const char* ip, const char* crc = "7")
{
    DeviceRecord row;
    row.texts[kColMac] = mac;
    row.texts[kColIp] = ip;
    row.texts[kColMacCrc] = crc;
    return row;
}

// Answers the check for `answering`, records what was asked.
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

std::vector<PlanLine> Lines(const std::string& text)
{
    PlanFile plan = ParsePlanFile(text);
    EXPECT_FALSE(plan.error) << plan.error->message;
    return plan.lines;
}

TEST(PlanBatch, EachListedMacGetsItsLinesAddressWithTheOutcomesOfARange)
{
    std::vector<DeviceRecord> rows{Row("00:1A:2B:00:00:01", "127.0.9.1", "1"), Row("00:1A:2B:00:00:02", "127.0.9.2", "2"),
                                   Row("00:1A:2B:00:00:03", "127.0.9.3", "3"), Row("00:1A:2B:00:00:04", "127.0.9.4", "4"),
                                   Row("00:1A:2B:00:00:05", "127.0.9.5", "5"),
                                   // Two rows that the same request reaches.
                                   Row("00:1A:2B:00:00:06", "127.0.9.6", "6"), Row("00:1A:2B:00:00:07", "127.0.9.6", "6")};
    std::vector<PlanLine> lines = Lines("mac,ip,mask,gateway,dns\n"
                                        "00:1A:2B:00:00:03,127.0.9.30\n"            // moved, the batch's settings
                                        "00:1A:2B:00:00:01,127.0.9.1\n"             // already there
                                        "00:1A:2B:00:00:02,127.0.9.4\n"             // another listed row reports it
                                        "00:1A:2B:00:00:04,127.0.9.40\n"            // answers the check
                                        "00:1A:2B:00:00:05,127.0.10.50,255.255.0.0,127.0.10.1,127.0.10.2\n"
                                        "00:1A:2B:00:00:99,127.0.9.99\n"            // not listed
                                        "00:1A:2B:00:00:06,127.0.9.60\n");          // ambiguous
    std::vector<BatchEntry> entries = PickDevicesByMac(rows, PlanMacs(lines));
    BatchSettings settings;
    settings.gateway = Ip("127.0.9.254");
    FakeCheck fake;
    fake.answering = {Ip("127.0.9.40")};
    BatchCheckReport report;
    ASSERT_FALSE(PlanBatchFromLines(entries, rows, lines, settings, fake.Checker(), report));

    struct Want {
        const char* mac;
        BatchOutcome outcome;
        const char* to; // "" none
    };
    const Want want[] = {
        {"00:1A:2B:00:00:03", BatchOutcome::kPlanned, "127.0.9.30"},
        {"00:1A:2B:00:00:01", BatchOutcome::kUnchanged, "127.0.9.1"},
        {"00:1A:2B:00:00:02", BatchOutcome::kNoAddress, ""},
        {"00:1A:2B:00:00:04", BatchOutcome::kNoAddress, ""},
        {"00:1A:2B:00:00:05", BatchOutcome::kPlanned, "127.0.10.50"},
        {"00:1A:2B:00:00:99", BatchOutcome::kNotFound, ""},
        {"00:1A:2B:00:00:06", BatchOutcome::kAmbiguous, ""},
    };
    ASSERT_EQ(entries.size(), std::size(want));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].mac, want[i].mac) << i;
        EXPECT_EQ(entries[i].outcome, want[i].outcome) << want[i].mac;
        EXPECT_EQ(entries[i].to, *want[i].to ? Ip(want[i].to) : 0u) << want[i].mac;
    }
    // Only the addresses to be sent are checked, in one round.
    ASSERT_EQ(fake.rounds.size(), 1u);
    EXPECT_EQ(fake.rounds[0], (std::vector<uint32_t>{Ip("127.0.9.30"), Ip("127.0.9.40"), Ip("127.0.10.50")}));
    EXPECT_EQ(report.taken, 1u);

    // Each request carries its line's values, the batch's where the line has none.
    NetworkForm batchs = BatchForm(entries[0], settings);
    EXPECT_EQ(batchs.netMask, kDefaultNetMask);
    EXPECT_EQ(batchs.gateway, Ip("127.0.9.254"));
    EXPECT_EQ(batchs.dns, Ip("127.0.9.1")) << "set-ip's default DNS";
    NetworkForm own = BatchForm(entries[4], settings);
    EXPECT_EQ(own.origIp, Ip("127.0.9.5"));
    EXPECT_EQ(own.netMask, Ip("255.255.0.0"));
    EXPECT_EQ(own.gateway, Ip("127.0.10.1"));
    EXPECT_EQ(own.dns, Ip("127.0.10.2"));
}

// A line whose values set-ip would refuse for its device makes the plan invalid:
// nothing is checked, the line is named.
TEST(PlanBatch, ALineTheRulesRefuseForItsDeviceStopsThePlan)
{
    struct Case {
        const char* name;
        const char* current;
        const char* line;
        const char* says;
    };
    const Case cases[] = {
        {"last octet 255", "10.0.0.5", "00:1A:2B:00:00:01,10.0.0.255,255.255.0.0", "非法IP"},
        {"last octet 0", "10.0.0.5", "00:1A:2B:00:00:01,10.0.1.0,255.255.0.0", "非法IP"},
        {"loopback for a device on the LAN", "10.0.0.5", "00:1A:2B:00:00:01,127.0.9.9", "127.0.9.9"},
        {"broadcast of its subnet", "10.0.0.5", "00:1A:2B:00:00:01,10.0.0.127,255.255.255.128", "10.0.0.127"},
        {"multicast", "10.0.0.5", "00:1A:2B:00:00:01,224.0.0.9", "224.0.0.9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DeviceRecord> rows{Row("00:1A:2B:00:00:02", "10.0.0.6"), Row("00:1A:2B:00:00:01", c.current)};
        std::vector<PlanLine> lines = Lines(std::string("# plan\n00:1A:2B:00:00:02,10.0.0.60\n") + c.line + "\n");
        std::vector<BatchEntry> entries = PickDevicesByMac(rows, PlanMacs(lines));
        FakeCheck fake;
        BatchCheckReport report;
        std::optional<PlanFileError> refused =
            PlanBatchFromLines(entries, rows, lines, BatchSettings{}, fake.Checker(), report);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->line, 3u);
        EXPECT_EQ(refused->message.rfind("第 3 行", 0), 0u) << refused->message;
        EXPECT_NE(refused->message.find(c.says), std::string::npos) << refused->message;
        EXPECT_TRUE(fake.rounds.empty());
    }
}

TEST(PlanBatch, NoIcmpSocketSendsNothing)
{
    std::vector<DeviceRecord> rows{Row("00:1A:2B:00:00:01", "10.0.0.5")};
    std::vector<PlanLine> lines = Lines("00:1A:2B:00:00:01,10.0.0.50\n");
    std::vector<BatchEntry> entries = PickDevicesByMac(rows, PlanMacs(lines));
    FakeCheck fake;
    fake.failure = PingFailure::kNotPermitted;
    BatchCheckReport report;
    ASSERT_FALSE(PlanBatchFromLines(entries, rows, lines, BatchSettings{}, fake.Checker(), report));
    EXPECT_TRUE(report.unavailable);
    EXPECT_NE(entries[0].outcome, BatchOutcome::kPlanned);
}

} // namespace
} // namespace trelvik
