#include "discovery/site_watch.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace trelvik {
namespace {

// A row of device `id` (one letter) at the last octet `host`; `index` is the row
// number of the search that listed it.
DeviceRecord Row(char id, int host, int index = 1)
{
    DeviceRecord row;
    row.texts = {std::to_string(index), "IPCAMERA ", "IPC-2130", "192.168.1." + std::to_string(host), "80", "554",
                 std::string("00:1A:2B:3C:4D:0") + id, "4", "201"};
    row.dwDeviceInfo = 554 << 8 | kTypeIpCamera << 4;
    row.replyFrom = 0xC0A80100u | static_cast<uint32_t>(host);
    return row;
}

// A camera's row from WS-Discovery with device `id`'s MAC, reporting `host`, its
// match sent from the last octet `from`.
DeviceRecord Camera(char id, int host, int from)
{
    DeviceRecord row = Row(id, host);
    row.texts[kColType] = kOnvifTypeText;
    row.protocol = DeviceProtocol::kOnvif;
    row.onvif.endpoint = std::string("urn:uuid:") + id;
    row.replyFrom = 0xC0A80100u | static_cast<uint32_t>(from);
    return row;
}

// "+A@64", "~A@65", "-A@64": the event, the device and the last octet its row reports.
std::string Describe(const SiteChange& change)
{
    static constexpr char kMarks[] = {'+', '~', '-'};
    const std::string& ip = change.row.Ip();
    return kMarks[static_cast<int>(change.event)] + std::string(1, change.row.Mac().back()) + "@" +
           ip.substr(ip.rfind('.') + 1);
}

struct WatchCase {
    const char* name;
    std::vector<std::vector<DeviceRecord>> searches;
    std::vector<std::vector<std::string>> events; // per search
    // Per search: devices that answered it but that the row bound kept out of its rows.
    std::vector<std::string> heard = {};
};

void PrintTo(const WatchCase& c, std::ostream* os) { *os << c.name; }

class SiteWatchRule : public ::testing::TestWithParam<WatchCase> {};

TEST_P(SiteWatchRule, EventsPerSearch)
{
    const WatchCase& c = GetParam();
    ASSERT_EQ(c.searches.size(), c.events.size());
    SiteWatch watch;
    for (std::size_t i = 0; i < c.searches.size(); ++i) {
        std::vector<std::string> seen;
        if (i < c.heard.size())
            for (char id : c.heard[i])
                watch.Heard(std::string("00:1A:2B:3C:4D:0") + id);
        for (const SiteChange& change : watch.Update(c.searches[i]))
            seen.push_back(Describe(change));
        EXPECT_EQ(seen, c.events[i]) << "search " << i + 1;
    }
}

const std::vector<DeviceRecord> kNone;

INSTANTIATE_TEST_SUITE_P(
    Table, SiteWatchRule,
    ::testing::Values(
        WatchCase{"FirstSearchFindsEveryDeviceInListOrder",
                  {{Row('B', 2), Row('A', 1)}},
                  {{"+B@2", "+A@1"}}},
        WatchCase{"SameDeviceAgainIsQuietEvenWithAnotherRowNumber",
                  {{Row('A', 1, 1)}, {Row('A', 1, 7)}},
                  {{"+A@1"}, {}}},
        WatchCase{"NewAddressIsAChange", {{Row('A', 1)}, {Row('A', 9)}}, {{"+A@1"}, {"~A@9"}}},
        WatchCase{"GoneAfterThreeMissesInARow",
                  {{Row('A', 1), Row('B', 2)}, {Row('B', 2)}, {Row('B', 2)}, {Row('B', 2)}, {Row('B', 2)}},
                  {{"+A@1", "+B@2"}, {}, {}, {"-A@1"}, {}}},
        WatchCase{"TwoMissesThenAnAnswerStartTheCountAgain",
                  {{Row('A', 1)}, kNone, kNone, {Row('A', 1)}, kNone, kNone, {Row('A', 1)}},
                  {{"+A@1"}, {}, {}, {}, {}, {}, {}}},
        WatchCase{"AnswerAfterGoneIsFoundAgain",
                  {{Row('A', 1)}, kNone, kNone, kNone, kNone, {Row('A', 1)}},
                  {{"+A@1"}, {}, {}, {"-A@1"}, {}, {"+A@1"}}},
        WatchCase{"ChangedAfterMissesComparesWithTheLastRowListed",
                  {{Row('A', 1)}, kNone, {Row('A', 5)}, {Row('A', 5)}},
                  {{"+A@1"}, {}, {"~A@5"}, {}}},
        WatchCase{"GoneCarriesTheRowLastListed",
                  {{Row('A', 1)}, {Row('A', 5)}, kNone, kNone, kNone},
                  {{"+A@1"}, {"~A@5"}, {}, {}, {"-A@5"}}},
        WatchCase{"GoneInTheOrderFoundAfterTheSearchsOwnEvents",
                  {{Row('C', 3)}, {Row('B', 2), Row('A', 1)}, {Row('D', 4)}, {Row('D', 4)}, {Row('D', 5)},
                   {Row('D', 5)}},
                  {{"+C@3"}, {"+B@2", "+A@1"}, {"+D@4"}, {"-C@3"}, {"~D@5", "-B@2", "-A@1"}, {}}},
        WatchCase{"FirstRowOfASharedMacStandsForTheDevice",
                  {{Row('A', 1), Row('A', 2)}, {Row('A', 1), Row('A', 2)}, {Row('A', 2), Row('A', 1)}},
                  {{"+A@1"}, {}, {"~A@2"}}},
        WatchCase{"AMatchFromAnotherAddressIsADeviceOfItsOwnNeverTheCamerasChange",
                  {{Camera('E', 5, 5)}, {Camera('E', 66, 99), Camera('E', 5, 5)}, {Camera('E', 5, 5)},
                   {Camera('E', 5, 5)}, {Camera('E', 5, 5)}},
                  {{"+E@5"}, {"+E@66"}, {}, {}, {"-E@66"}}},
        WatchCase{"EmptySearchesOfAnEmptySiteAreQuiet", {kNone, kNone, kNone, kNone}, {{}, {}, {}, {}}},
        WatchCase{"AnsweringUnlistedIsNeverGone",
                  {{Row('A', 1), Row('B', 2)}, {Row('B', 2)}, {Row('B', 2)}, {Row('B', 2)}, {Row('B', 2)}},
                  {{"+A@1", "+B@2"}, {}, {}, {}, {}},
                  {"", "A", "A", "A", "A"}},
        WatchCase{"UnlistedAnswersStopThenTheMissesCount",
                  {{Row('A', 1)}, kNone, kNone, kNone, kNone},
                  {{"+A@1"}, {}, {}, {}, {"-A@1"}},
                  {"", "A", ""}},
        WatchCase{"UnlistedUnknownDeviceIsNotFoundNorKept",
                  {{Row('A', 1)}, {Row('A', 1)}, {Row('A', 1), Row('B', 2)}},
                  {{"+A@1"}, {}, {"+B@2"}},
                  {"B", "B"}},
        WatchCase{"ListedAndHeardInOneSearchReportsTheChange",
                  {{Row('A', 1)}, {Row('A', 5)}},
                  {{"+A@1"}, {"~A@5"}},
                  {"", "A"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SiteWatchFields, EveryReportedFieldCountsAndTheSearchsOwnDoNot)
{
    const DeviceRecord base = Row('A', 1);
    for (int column = 0; column < kDeviceColumnCount; ++column) {
        DeviceRecord other = base;
        other.texts[column] += "x";
        EXPECT_EQ(ReportedFieldsDiffer(base, other), column != kColIndex) << "column " << column;
    }
    DeviceRecord info = base;
    info.dwDeviceInfo ^= 1;
    EXPECT_TRUE(ReportedFieldsDiffer(base, info));
    DeviceRecord sender = base;
    sender.replyFrom = 0x7F000001;
    EXPECT_FALSE(ReportedFieldsDiffer(base, sender)) << "the sender is the search's, not the device's";
}

TEST(SiteWatchFields, KnownDevicesStayBoundedByTheLastSearches)
{
    // Devices that come once and never again leave after three searches: a site
    // of changing MACs cannot grow the watch past three searches' worth.
    SiteWatch watch;
    for (int search = 0; search < 20; ++search) {
        std::vector<DeviceRecord> rows;
        for (int i = 0; i < 50; ++i) {
            DeviceRecord row = Row('A', 1);
            row.texts[kColMac] = std::to_string(search) + "-" + std::to_string(i);
            rows.push_back(row);
        }
        watch.Update(rows);
        EXPECT_LE(watch.Known(), 150u) << "after search " << search + 1;
    }
    EXPECT_EQ(watch.Known(), 150u);
}

} // namespace
} // namespace trelvik
