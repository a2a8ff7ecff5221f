// The device list under automatic searching: which rows turn grey and back, what a
// reply does to its device's row, what is remembered.
#include "frontend/list_watch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trelvik {
namespace {

using Shades = std::vector<RowShade>;
constexpr RowShade kSame = RowShade::kAsBefore;
constexpr RowShade kGrey = RowShade::kGrey;
constexpr RowShade kBack = RowShade::kNormal;

DeviceRecord Family(const std::string& mac, const std::string& ip = "127.0.31.1")
{
    DeviceRecord record;
    record.texts[kColType] = "IPCAMERA";
    record.texts[kColIp] = ip;
    record.texts[kColMac] = mac;
    return record;
}

DeviceRecord Camera(const std::string& mac, const std::string& endpoint)
{
    DeviceRecord record;
    record.texts[kColType] = kOnvifTypeText;
    record.texts[kColMac] = mac;
    record.protocol = DeviceProtocol::kOnvif;
    record.onvif.endpoint = endpoint;
    return record;
}

// The list: A twice (one device under two addresses), B, and a camera known by its endpoint.
const std::vector<std::string> kRows{"00:00:00:00:00:0A", "00:00:00:00:00:0B", "urn:uuid:cam", "00:00:00:00:00:0A"};

TEST(ListWatchTest, RowsTurnGreyAfterThreeMissedSearchesAndBackWhenTheyAnswer)
{
    struct Step {
        const char* name;
        std::vector<DeviceRecord> answered; // during the search before this tick
        Shades shades;
        std::size_t remembered;
    };
    const Step steps[] = {
        // The rows a plain search listed answered that search.
        {"first tick", {}, {kBack, kBack, kBack, kBack}, 3},
        {"A answers", {Family(kRows[0])}, {kBack, kSame, kSame, kBack}, 3},
        {"nobody", {}, {kSame, kSame, kSame, kSame}, 3},
        // B and the camera missed three in a row: grey, and forgotten.
        {"nobody again", {}, {kSame, kGrey, kGrey, kSame}, 1},
        // B is new again when it answers; A has now missed three.
        {"B is back", {Family(kRows[1], "127.0.31.2")}, {kGrey, kBack, kSame, kGrey}, 1},
        {"the camera is back", {Camera("", "urn:uuid:cam")}, {kSame, kSame, kBack, kSame}, 2},
    };
    ListWatch watch;
    EXPECT_FALSE(watch.Merging());
    for (const Step& step : steps) {
        for (const DeviceRecord& record : step.answered) {
            int row = -1;
            for (std::size_t i = 0; i < kRows.size() && row < 0; ++i)
                if (kRows[i] == record.Identity())
                    row = static_cast<int>(i);
            ASSERT_GE(row, 0) << step.name;
            if (watch.Merge(record, row, record.IsOnvif()) == MergeAction::kAddRow)
                watch.Listed(record.Identity());
        }
        EXPECT_EQ(watch.StartAutomaticSearch(kRows), step.shades) << step.name;
        EXPECT_EQ(watch.Remembered(), step.remembered) << step.name;
        EXPECT_TRUE(watch.Merging()) << step.name;
    }
}

TEST(ListWatchTest, AReplyUpdatesItsRowOrAddsOneOnlyTheFamilyRewrites)
{
    struct Case {
        const char* name;
        DeviceRecord record;
        int row;
        bool rowIsOnvif;
        MergeAction action;
    };
    const Case cases[] = {
        {"new device", Family("00:00:00:00:00:0C"), -1, false, MergeAction::kAddRow},
        {"new camera", Camera("", "urn:uuid:new"), -1, false, MergeAction::kAddRow},
        {"family on its row", Family("00:00:00:00:00:0A"), 0, false, MergeAction::kUpdateRow},
        {"family takes a camera's row", Family("00:00:00:00:00:0A"), 2, true, MergeAction::kUpdateRow},
        {"camera on its row", Camera("00:00:00:00:00:0D", "urn:uuid:d"), 1, true, MergeAction::kUpdateRow},
        {"camera on a family row", Camera("00:00:00:00:00:0A", "urn:uuid:a"), 0, false, MergeAction::kUndimRow},
    };
    for (const Case& c : cases) {
        ListWatch watch;
        watch.StartAutomaticSearch({});
        EXPECT_EQ(watch.Merge(c.record, c.row, c.rowIsOnvif), c.action) << c.name;
        // A device with a row is remembered at once; a new one only once listed.
        EXPECT_EQ(watch.Remembered(), c.row >= 0 ? 1u : 0u) << c.name;
        if (c.action == MergeAction::kAddRow) {
            watch.Listed(c.record.Identity());
            EXPECT_EQ(watch.Remembered(), 1u) << c.name;
        }
    }
}

TEST(ListWatchTest, APlainSearchForgetsEverythingAndTheNextTickStartsOver)
{
    ListWatch watch;
    watch.StartAutomaticSearch(kRows);
    watch.StartAutomaticSearch(kRows);
    watch.StartAutomaticSearch(kRows); // each missed twice now
    watch.Reset();
    EXPECT_FALSE(watch.Merging());
    EXPECT_EQ(watch.Remembered(), 0u);
    // Listed afresh: the rows answered the search that listed them, none is near gone.
    EXPECT_EQ(watch.StartAutomaticSearch({kRows[1]}), Shades{kBack});
    EXPECT_EQ(watch.StartAutomaticSearch({kRows[1]}), Shades{kSame});
    EXPECT_EQ(watch.StartAutomaticSearch({kRows[1]}), Shades{kSame});
    EXPECT_EQ(watch.StartAutomaticSearch({kRows[1]}), Shades{kGrey});
}

TEST(ListWatchTest, ATickWaitsForAnUpgradeAndForTargetsStillBeingSent)
{
    EXPECT_TRUE(AutomaticSearchStarts(false, false));
    EXPECT_FALSE(AutomaticSearchStarts(true, false));
    EXPECT_FALSE(AutomaticSearchStarts(false, true));
    EXPECT_FALSE(AutomaticSearchStarts(true, true));
}

TEST(ListWatchTest, ChangedColumnsLeaveTheRowNumberToTheList)
{
    DeviceRecord record = Family("00:00:00:00:00:0A", "127.0.31.9");
    record.texts[kColIndex] = "7";
    std::vector<std::string> shown(record.texts.begin(), record.texts.end());
    shown[kColIndex] = "1";
    EXPECT_EQ(ChangedColumns(shown, record), std::vector<int>{});
    shown[kColIp] = "127.0.31.1";
    shown[kColModel] = "old";
    EXPECT_EQ(ChangedColumns(shown, record), (std::vector<int>{kColModel, kColIp}));
    EXPECT_EQ(ChangedColumns({}, record).size(), static_cast<std::size_t>(kDeviceColumnCount - 1))
        << "a row without texts takes every column but the number";
}

} // namespace
} // namespace trelvik
