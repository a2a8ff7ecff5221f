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

constexpr uint32_t kCameraAddress = 0x7F001F05;  // 127.0.31.5
constexpr uint32_t kForgerAddress = 0x7F001F63;  // 127.0.31.99

DeviceRecord Family(const std::string& mac, const std::string& ip = "127.0.31.1", uint32_t from = 0)
{
    DeviceRecord record;
    record.texts[kColType] = "IPCAMERA";
    record.texts[kColIp] = ip;
    record.texts[kColMac] = mac;
    record.replyFrom = from;
    return record;
}

DeviceRecord Camera(const std::string& mac, const std::string& endpoint, uint32_t from = 0)
{
    DeviceRecord record;
    record.texts[kColType] = kOnvifTypeText;
    record.texts[kColMac] = mac;
    record.protocol = DeviceProtocol::kOnvif;
    record.onvif.endpoint = endpoint;
    record.replyFrom = from;
    return record;
}

// A list as a front end holds it: each row's record, found by WatchIdentity (the top row wins).
struct List {
    std::vector<DeviceRecord> rows;

    std::vector<std::string> Identities() const
    {
        std::vector<std::string> identities;
        for (const DeviceRecord& row : rows)
            identities.push_back(WatchIdentity(row));
        return identities;
    }
    ListedRowOf Finder() const
    {
        return [this](const std::string& identity) {
            ListedRow listed;
            for (std::size_t i = 0; i < rows.size() && listed.row < 0; ++i)
                if (WatchIdentity(rows[i]) == identity)
                    listed = {static_cast<int>(i), rows[i].IsOnvif(), rows[i].replyFrom};
            return listed;
        };
    }
};

// The list: A twice (one device under two addresses), B, and a camera known by its endpoint.
const List kList{{Family("00:00:00:00:00:0A"), Family("00:00:00:00:00:0B", "127.0.31.2"), Camera("", "urn:uuid:cam"),
                  Family("00:00:00:00:00:0A", "127.0.31.3")}};
const std::vector<std::string> kRows = kList.Identities();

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
        {"A answers", {Family("00:00:00:00:00:0A")}, {kBack, kSame, kSame, kBack}, 3},
        {"nobody", {}, {kSame, kSame, kSame, kSame}, 3},
        // B and the camera missed three in a row: grey, and forgotten.
        {"nobody again", {}, {kSame, kGrey, kGrey, kSame}, 1},
        // B is new again when it answers; A has now missed three.
        {"B is back", {Family("00:00:00:00:00:0B", "127.0.31.2")}, {kGrey, kBack, kSame, kGrey}, 1},
        {"the camera is back", {Camera("", "urn:uuid:cam")}, {kSame, kSame, kBack, kSame}, 2},
    };
    ListWatch watch;
    EXPECT_FALSE(watch.Merging());
    for (const Step& step : steps) {
        for (const DeviceRecord& record : step.answered)
            ASSERT_NE(watch.Merge(record, kList.Finder()).action, MergeAction::kAddRow) << step.name;
        EXPECT_EQ(watch.StartAutomaticSearch(kRows), step.shades) << step.name;
        EXPECT_EQ(watch.Remembered(), step.remembered) << step.name;
        EXPECT_TRUE(watch.Merging()) << step.name;
    }
}

TEST(ListWatchTest, AReplyUpdatesOnlyARowItsOwnSenderListed)
{
    // Family A from the camera's address, the camera (MAC C) it also is, a camera
    // known by its endpoint, and a camera (MAC D) whose match came from the forger.
    const List list{{Family("00:00:00:00:00:0A", "127.0.31.5", kCameraAddress),
                     Camera("00:00:00:00:00:0C", "urn:uuid:c", kCameraAddress),
                     Camera("", "urn:uuid:cam", kCameraAddress), Camera("00:00:00:00:00:0D", "urn:uuid:d", kForgerAddress)}};
    struct Case {
        const char* name;
        DeviceRecord record;
        MergeStep step;
    };
    const Case cases[] = {
        {"new device", Family("00:00:00:00:00:0E"), {MergeAction::kAddRow, -1}},
        {"new camera", Camera("", "urn:uuid:new", kCameraAddress), {MergeAction::kAddRow, -1}},
        {"family on its row", Family("00:00:00:00:00:0A", "127.0.31.5", kCameraAddress), {MergeAction::kUpdateRow, 0}},
        {"family from elsewhere on its row", Family("00:00:00:00:00:0A", "127.0.31.9", kForgerAddress),
         {MergeAction::kUpdateRow, 0}},
        {"family takes its own address's camera row", Family("00:00:00:00:00:0C", "127.0.31.5", kCameraAddress),
         {MergeAction::kUpdateRow, 1}},
        {"family takes no other address's camera row", Family("00:00:00:00:00:0D", "127.0.31.5", kCameraAddress),
         {MergeAction::kAddRow, -1}},
        {"camera on its row", Camera("", "urn:uuid:cam", kCameraAddress), {MergeAction::kUpdateRow, 2}},
        {"camera of a family row, from its address", Camera("00:00:00:00:00:0A", "urn:uuid:a", kCameraAddress),
         {MergeAction::kUndimRow, 0}},
        {"forged match with the camera's endpoint", Camera("", "urn:uuid:cam", kForgerAddress),
         {MergeAction::kAddRow, -1}},
        {"forged match with a family device's MAC", Camera("00:00:00:00:00:0A", "urn:uuid:0bad", kForgerAddress),
         {MergeAction::kAddRow, -1}},
        {"forged match with a camera's MAC", Camera("00:00:00:00:00:0C", "urn:uuid:c", kForgerAddress),
         {MergeAction::kAddRow, -1}},
        {"the forger's own row again", Camera("00:00:00:00:00:0D", "urn:uuid:d", kForgerAddress),
         {MergeAction::kUpdateRow, 3}},
    };
    for (const Case& c : cases) {
        ListWatch watch;
        watch.StartAutomaticSearch({});
        MergeStep step = watch.Merge(c.record, list.Finder());
        EXPECT_EQ(step.action, c.step.action) << c.name;
        EXPECT_EQ(step.row, c.step.row) << c.name;
        // A device with a row is remembered at once; a new one only once listed.
        EXPECT_EQ(watch.Remembered(), c.step.row >= 0 ? 1u : 0u) << c.name;
        if (step.action == MergeAction::kAddRow) {
            watch.Listed(c.record);
            EXPECT_EQ(watch.Remembered(), 1u) << c.name;
        }
    }
}

TEST(ListWatchTest, AForgersMatchesKeepNoSilentRowFromGoingGrey)
{
    // The real camera and the family device stop answering; a forger goes on
    // sending matches with their endpoint and MAC. Their rows turn grey all the same.
    List list{{Family("00:00:00:00:00:0A", "127.0.31.1", 0x7F001F01), Camera("", "urn:uuid:cam", kCameraAddress)}};
    const DeviceRecord forged[] = {Camera("00:00:00:00:00:0A", "urn:uuid:0bad", kForgerAddress),
                                   Camera("", "urn:uuid:cam", kForgerAddress)};
    ListWatch watch;
    std::vector<RowShade> shades = watch.StartAutomaticSearch(list.Identities());
    for (int search = 0; search < 3; ++search) {
        for (const DeviceRecord& record : forged) {
            MergeStep step = watch.Merge(record, list.Finder());
            if (step.action == MergeAction::kAddRow) {
                list.rows.push_back(record);
                watch.Listed(record);
            }
        }
        shades = watch.StartAutomaticSearch(list.Identities());
    }
    EXPECT_EQ(shades, (Shades{kGrey, kGrey, kBack, kBack})) << "the forger's rows are its own";
    EXPECT_EQ(list.rows.size(), 4u);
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
