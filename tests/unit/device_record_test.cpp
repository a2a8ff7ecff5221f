#include "discovery/device_record.h"
#include "discovery/reply_queue.h"
#include "discovery/ws_discovery.h"
#include "platform/code_page.h"
#include "platform/ipv4.h"

#include <gtest/gtest.h>

#include <cstring>

namespace trelvik {
namespace {

ReplyBlock Reply(const std::string& type, const std::string& ip, uint8_t lastMacByte = 0x5E, uint32_t rtsp = 554,
                 uint8_t dvsType = 0)
{
    SearchReplyFields fields;
    fields.devType = type;
    fields.ipAddr = ip;
    fields.mac = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, lastMacByte};
    fields.model = "IPC-2130";
    fields.httpPort = 80;
    fields.rtspPort = rtsp;
    fields.channels = 4;
    fields.macCrc = 201;
    fields.dvsType = dvsType;
    return BuildSearchReply(fields);
}

class DeviceRecordTest : public ::testing::Test {
protected:
    CodePageConverter m_codec{"UTF-8"};
};

TEST_F(DeviceRecordTest, NineColumnTexts)
{
    std::optional<DeviceRecord> row = DecodeReply(Reply("IPCAMERA", "192.168.1.64"), 5, m_codec);
    ASSERT_TRUE(row);
    const std::array<std::string, 9> expected{"5",  "IPCAMERA ", "IPC-2130",          "192.168.1.64", "80",
                                              "554", "00:1A:2B:3C:4D:5E", "4", "201"};
    EXPECT_EQ(row->texts, expected);
}

TEST_F(DeviceRecordTest, PortsShownSigned)
{
    ReplyBlock reply = Reply("NVR", "10.0.0.1", 0x5E, 0xFFFFFFFF);
    std::optional<DeviceRecord> row = DecodeReply(reply, 1, m_codec);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->texts[kColRtspPort], "-1");
}

struct InfoCase {
    const char* name;
    const char* type;
    uint32_t rtsp;
    uint8_t dvsType;
    uint32_t info; // 0: not listed
};

void PrintTo(const InfoCase& c, std::ostream* os) { *os << c.name; }

class DeviceInfoTest : public DeviceRecordTest, public ::testing::WithParamInterface<InfoCase> {};

TEST_P(DeviceInfoTest, TypeAndInfo)
{
    const InfoCase& c = GetParam();
    std::optional<DeviceRecord> row = DecodeReply(Reply(c.type, "10.0.0.1", 0x5E, c.rtsp, c.dvsType), 1, m_codec);
    if (c.info == 0) {
        EXPECT_FALSE(row);
        return;
    }
    ASSERT_TRUE(row);
    EXPECT_EQ(row->dwDeviceInfo, c.info);
}

INSTANTIATE_TEST_SUITE_P(
    Types, DeviceInfoTest,
    ::testing::Values(InfoCase{"ipcamera", "IPCAMERA", 554, 7, 0x22A30},
                      InfoCase{"dvs", "DVS", 554, 4, 0x22A14},
                      InfoCase{"dvs_type_overlaps_code", "DVS", 554, 0x25, 0x22A35},
                      InfoCase{"decoder", "DECODER", 554, 0, 0x22A40},
                      InfoCase{"nvr_inside_text", "xxNVRyy", 554, 0, 0x22A50},
                      InfoCase{"dvs_before_nvr", "NVR-DVS", 554, 2, 0x22A12},
                      InfoCase{"rtsp_top_bits_lost", "NVR", 0x01000001, 0, 0x150},
                      InfoCase{"lower_case_not_listed", "ipcamera", 554, 0, 0},
                      InfoCase{"unknown_not_listed", "ENCODER", 554, 0, 0}),
    [](const auto& info) { return info.param.name; });

TEST_F(DeviceRecordTest, UnterminatedTextsStayInsideTheirFields)
{
    ReplyBlock reply = Reply("IPCAMERA", "1.2.3.4");
    std::memset(reply.data() + kOffDevType, 'D', kLenDevType);
    std::memcpy(reply.data() + kOffDevType, "NVR", 3);
    std::memset(reply.data() + kOffIpAddr, '9', kLenIpAddr);
    std::memset(reply.data() + kOffModel, 'M', kLenModel);
    std::optional<DeviceRecord> row = DecodeReply(reply, 1, m_codec);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->texts[kColType], "NVRDDDDDD ");
    EXPECT_EQ(row->texts[kColIp], std::string(29, '9'));
    EXPECT_EQ(row->texts[kColModel], std::string(63, 'M'));
}

// Below the row bound and past it: a device past it is counted by the same type test.
TEST_F(DeviceRecordTest, TypeTestReadsTheWholeFieldWhileTheColumnKeepsItsCut)
{
    struct Case {
        const char* type; // exactly the field's 10 bytes, no NUL
        DeviceTypeCode code;
        const char* shown;
    };
    const Case cases[] = {
        {"HYBRID_NVR", kTypeNvr, "HYBRID_NV "},
        {"ABCDEFGDVS", kTypeDvs, "ABCDEFGDV "},
        {"XIPCAMERA_", kTypeIpCamera, "XIPCAMERA "},
        {"HYBRID_NVX", kTypeUnlisted, ""},
    };
    for (const Case& c : cases) {
        ReplyBlock reply = Reply("IPCAMERA", "1.2.3.4");
        std::memcpy(reply.data() + kOffDevType, c.type, kLenDevType);
        std::optional<DeviceRecord> row = DecodeReply(reply, 1, m_codec);
        ASSERT_EQ(row.has_value(), c.code != kTypeUnlisted) << c.type;
        if (row) {
            EXPECT_EQ(row->texts[kColType], c.shown) << c.type;
            EXPECT_EQ(row->dwDeviceInfo >> 4 & 0x0F, static_cast<uint32_t>(c.code)) << c.type;
        }

        DeviceTable full(1);
        ASSERT_EQ(full.Add(Reply("IPCAMERA", "10.0.0.1", 1), m_codec), DeviceTable::AddResult::kAdded);
        EXPECT_EQ(full.Add(reply, m_codec), c.code == kTypeUnlisted ? DeviceTable::AddResult::kUnlistedType
                                                                    : DeviceTable::AddResult::kOverLimit)
            << c.type;
        EXPECT_EQ(full.NotListed(), c.code == kTypeUnlisted ? 0u : 1u) << c.type;
    }
}

TEST_F(DeviceRecordTest, DuplicateTestReadsTheWholeAddressField)
{
    // Two replies whose 30-byte address fields differ only in the last byte: two
    // devices, though the column shows the same 29 characters for both.
    ReplyBlock first = Reply("IPCAMERA", "1.2.3.4");
    ReplyBlock second = first;
    std::memset(first.data() + kOffIpAddr, '1', kLenIpAddr);
    std::memset(second.data() + kOffIpAddr, '1', kLenIpAddr);
    second[kOffIpAddr + kLenIpAddr - 1] = '2';
    DeviceTable table;
    EXPECT_EQ(table.Add(first, m_codec), DeviceTable::AddResult::kAdded);
    EXPECT_EQ(table.Add(second, m_codec), DeviceTable::AddResult::kAdded);
    EXPECT_EQ(table.Add(second, m_codec), DeviceTable::AddResult::kDuplicate);
    ASSERT_EQ(table.Size(), 2u);
    EXPECT_EQ(table.Rows()[1].texts[kColIp], std::string(29, '1'));
}

TEST_F(DeviceRecordTest, InvalidDeviceBytesBecomeReplacementCharacters)
{
    ReplyBlock reply = Reply("IPCAMERA", "1.2.3.4");
    const char model[] = "A\xFF\xFE<b>x</b>";
    std::memcpy(reply.data() + kOffModel, model, sizeof model);
    std::optional<DeviceRecord> row = DecodeReply(reply, 1, m_codec);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->texts[kColModel], "A\xEF\xBF\xBD\xEF\xBF\xBD<b>x</b>");
}

TEST_F(DeviceRecordTest, GbkModelConverted)
{
    CodePageConverter gbk("GBK");
    ReplyBlock reply = Reply("IPCAMERA", "1.2.3.4");
    const char model[] = "\xC9\xE3\xCF\xF1\xBB\xFA"; // 摄像机 in GBK
    std::memcpy(reply.data() + kOffModel, model, sizeof model);
    std::optional<DeviceRecord> row = DecodeReply(reply, 1, gbk);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->texts[kColModel], "摄像机");
}

TEST_F(DeviceRecordTest, TableDropsDuplicatesAndUnlistedAndNumbersRows)
{
    DeviceTable table;
    EXPECT_EQ(table.Add(Reply("IPCAMERA", "10.0.0.1", 1), m_codec), DeviceTable::AddResult::kAdded);
    // Same address and MAC, other fields differ: still the same device.
    EXPECT_EQ(table.Add(Reply("NVR", "10.0.0.1", 1, 8554), m_codec), DeviceTable::AddResult::kDuplicate);
    EXPECT_EQ(table.Add(Reply("IPCAMERA", "10.0.0.2", 1), m_codec), DeviceTable::AddResult::kAdded);
    EXPECT_EQ(table.Add(Reply("IPCAMERA", "10.0.0.1", 2), m_codec), DeviceTable::AddResult::kAdded);
    EXPECT_EQ(table.Add(Reply("ENCODER", "10.0.0.9", 9), m_codec), DeviceTable::AddResult::kUnlistedType);
    ASSERT_EQ(table.Size(), 3u);
    EXPECT_EQ(table.Rows()[0].texts[kColIndex], "1");
    EXPECT_EQ(table.Rows()[2].texts[kColIndex], "3");
    EXPECT_EQ(table.Rows()[0].texts[kColRtspPort], "554");
    table.Clear();
    EXPECT_EQ(table.Add(Reply("IPCAMERA", "10.0.0.1", 1), m_codec), DeviceTable::AddResult::kAdded);
    EXPECT_EQ(table.Rows()[0].texts[kColIndex], "1");
}

TEST_F(DeviceRecordTest, RowKeepsTheAddressItsReplyCameFrom)
{
    DeviceTable table;
    ASSERT_EQ(table.Add(Reply("IPCAMERA", "10.0.0.1", 1), m_codec, 0x0A000063), DeviceTable::AddResult::kAdded);
    ASSERT_EQ(table.Add(Reply("NVR", "10.0.0.2", 2), m_codec), DeviceTable::AddResult::kAdded);
    EXPECT_EQ(table.Rows()[0].replyFrom, 0x0A000063u);
    EXPECT_EQ(table.Rows()[1].replyFrom, 0u) << "not known";
    // A later copy of the same device from elsewhere changes nothing: rows are never updated.
    EXPECT_EQ(table.Add(Reply("IPCAMERA", "10.0.0.1", 1), m_codec, 0x0A000001), DeviceTable::AddResult::kDuplicate);
    EXPECT_EQ(table.Rows()[0].replyFrom, 0x0A000063u);
}

TEST_F(DeviceRecordTest, WithoutKeptRowsTheRulesStillHoldAndTheRowIsHandedOut)
{
    DeviceTable table(2);
    table.SetKeepRows(false);
    DeviceRecord added;
    ASSERT_EQ(table.Add(Reply("NVR", "10.0.0.1", 1), m_codec, 0x0A000001, &added), DeviceTable::AddResult::kAdded);
    EXPECT_EQ(added.Ip(), "10.0.0.1");
    EXPECT_EQ(added.replyFrom, 0x0A000001u);
    EXPECT_EQ(table.Add(Reply("NVR", "10.0.0.1", 1), m_codec), DeviceTable::AddResult::kDuplicate);
    ASSERT_EQ(table.Add(Reply("NVR", "10.0.0.2", 2), m_codec, 0, &added), DeviceTable::AddResult::kAdded);
    EXPECT_EQ(added.texts[kColIndex], "2");
    EXPECT_EQ(table.Add(Reply("NVR", "10.0.0.3", 3), m_codec), DeviceTable::AddResult::kOverLimit);
    EXPECT_EQ(table.Size(), 2u);
    EXPECT_TRUE(table.Rows().empty());
    EXPECT_EQ(table.NotListed(), 1u);
}

TEST_F(DeviceRecordTest, PastTheBoundNewDevicesAreCountedOnceAndNotKept)
{
    DeviceTable table(3);
    for (uint8_t i = 1; i <= 3; ++i)
        ASSERT_EQ(table.Add(Reply("IPCAMERA", "10.0.0." + std::to_string(i), i), m_codec),
                  DeviceTable::AddResult::kAdded);
    // Every answer kept out is told, each time it comes: a watch counts it as present.
    std::vector<std::string> heard;
    table.SetUnlistedListener([&heard](const std::string& mac) { heard.push_back(mac); });
    struct Step {
        const char* why;
        ReplyBlock reply;
        DeviceTable::AddResult result;
        uint64_t notListed;
        std::size_t heard;
    };
    const Step steps[] = {
        {"a listed device again", Reply("IPCAMERA", "10.0.0.2", 2), DeviceTable::AddResult::kDuplicate, 0, 0},
        {"a new device", Reply("NVR", "10.0.0.4", 4), DeviceTable::AddResult::kOverLimit, 1, 1},
        {"that device again", Reply("NVR", "10.0.0.4", 4), DeviceTable::AddResult::kOverLimit, 1, 2},
        {"same address, other MAC", Reply("NVR", "10.0.0.4", 5), DeviceTable::AddResult::kOverLimit, 2, 3},
        {"a listed device at another address", Reply("NVR", "10.0.0.7", 1), DeviceTable::AddResult::kOverLimit, 3,
         4},
        {"a type that is never listed", Reply("ENCODER", "10.0.0.9", 9), DeviceTable::AddResult::kUnlistedType, 3,
         4},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(table.Add(step.reply, m_codec), step.result) << step.why;
        EXPECT_EQ(table.NotListed(), step.notListed) << step.why;
        EXPECT_EQ(table.Size(), 3u) << step.why;
        ASSERT_EQ(heard.size(), step.heard) << step.why;
        if (step.result == DeviceTable::AddResult::kOverLimit) {
            EXPECT_EQ(heard.back(), FormatMac(step.reply.data() + kOffMac)) << step.why;
        }
    }
    table.Clear();
    EXPECT_EQ(table.NotListed(), 0u);
    EXPECT_EQ(table.Add(Reply("NVR", "10.0.0.4", 4), m_codec), DeviceTable::AddResult::kAdded);
}

ProbeMatch Match(const std::string& endpoint, const std::string& macScope, const std::string& xaddrHost,
                 const std::string& name = "cam")
{
    ProbeMatch match;
    match.endpoint = endpoint;
    match.scopes = {"onvif://www.onvif.org/name/" + name};
    if (!macScope.empty())
        match.scopes.push_back("onvif://www.onvif.org/mac/" + macScope);
    match.xaddrs = {"http://" + xaddrHost + ":8080/onvif/device_service"};
    return match;
}

// A match or a reply joins only a row its own sender listed: a forger at another
// address naming a camera's endpoint or a family device's MAC gets a row of its own,
// marked by its sender, and the real device keeps its row as it was, in either order.
TEST_F(DeviceRecordTest, AMatchJoinsOnlyARowItsOwnSenderListed)
{
    constexpr uint32_t kFamily = 0x7F000101; // 127.0.1.1, the family device, MAC ...:5E
    constexpr uint32_t kCamera = 0x7F000102; // 127.0.1.2, the ONVIF camera
    constexpr uint32_t kForger = 0x7F000163; // 127.0.1.99
    using R = DeviceTable::AddResult;
    struct Arrival {
        bool family;            // a family reply (Reply("NVR", ip, 0x5E)), else `match`
        ProbeMatch match;
        const char* ip;         // the family reply's address text
        uint32_t from;
        R result;
        std::size_t row;        // the row it was added to or merged into
    };
    const ProbeMatch camera = Match("urn:uuid:cam", "", "127.0.1.2");
    const ProbeMatch forgedCamera = Match("urn:uuid:cam", "", "10.66.66.66", "Forged");
    const ProbeMatch familyCamera = Match("urn:uuid:fam", "00:1A:2B:3C:4D:5E", "127.0.1.1");
    const ProbeMatch forgedFamily = Match("urn:uuid:0bad", "00:1A:2B:3C:4D:5E", "10.66.66.66", "Forged");
    struct Case {
        const char* name;
        std::vector<Arrival> arrivals;
        std::size_t rows;
    };
    const Case cases[] = {
        {"the camera, then a forged copy",
         {{false, camera, "", kCamera, R::kAdded, 0}, {false, forgedCamera, "", kForger, R::kAdded, 1},
          {false, camera, "", kCamera, R::kDuplicate, 0}, {false, forgedCamera, "", kForger, R::kDuplicate, 0}},
         2},
        {"a forged copy first, then the camera",
         {{false, forgedCamera, "", kForger, R::kAdded, 0}, {false, camera, "", kCamera, R::kAdded, 1}}, 2},
        {"the family device's own match merges",
         {{true, {}, "127.0.1.1", kFamily, R::kAdded, 0}, {false, familyCamera, "", kFamily, R::kMerged, 0}}, 1},
        {"a forged match with the family device's MAC is a row of its own",
         {{true, {}, "127.0.1.1", kFamily, R::kAdded, 0}, {false, forgedFamily, "", kForger, R::kAdded, 1},
          {false, familyCamera, "", kFamily, R::kMerged, 0}},
         2},
        {"the forged match first: the family reply takes no row of another sender",
         {{false, forgedFamily, "", kForger, R::kAdded, 0}, {true, {}, "127.0.1.1", kFamily, R::kAdded, 1}}, 2},
        {"the device's own match first: its family reply takes the row over",
         {{false, familyCamera, "", kFamily, R::kAdded, 0}, {true, {}, "127.0.1.1", kFamily, R::kMerged, 0}}, 1},
    };
    for (const Case& c : cases) {
        DeviceTable table;
        for (const Arrival& a : c.arrivals) {
            std::size_t row = 99;
            R result = a.family ? table.Add(Reply("NVR", a.ip, 0x5E), m_codec, a.from, nullptr, &row)
                                : table.AddProbeMatch(a.match, a.from, nullptr, &row);
            EXPECT_EQ(result, a.result) << c.name << ": from " << FormatDottedIp(a.from);
            if (result == R::kAdded || result == R::kMerged) {
                EXPECT_EQ(row, a.row) << c.name;
            }
        }
        ASSERT_EQ(table.Rows().size(), c.rows) << c.name;
        for (const DeviceRecord& row : table.Rows()) {
            bool forged = row.replyFrom == kForger;
            EXPECT_EQ(row.onvif.name == "Forged", forged) << c.name << ": only the forger's row has its details";
            if (forged) {
                EXPECT_EQ(row.Ip(), "10.66.66.66") << c.name;
                EXPECT_TRUE(row.IsOnvif()) << c.name;
            } else {
                EXPECT_EQ(row.Ip(), FormatDottedIp(row.replyFrom)) << c.name << ": the real device's row as it came";
            }
        }
    }
}

TEST(ReplyQueueTest, KeepsOrderAndCountsWhatDidNotFit)
{
    ReplyQueue queue(4);
    std::vector<ReceivedReply> batch(3);
    for (uint32_t i = 0; i < 3; ++i)
        batch[i].from = i + 1;
    EXPECT_EQ(queue.PushBatch(batch), 0u);
    for (uint32_t i = 0; i < 3; ++i)
        batch[i].from = i + 11;
    EXPECT_EQ(queue.PushBatch(batch), 2u) << "room for one more only";
    queue.Push(batch[0]);
    EXPECT_EQ(queue.Dropped(), 3u);
    std::vector<ReceivedReply> out;
    EXPECT_EQ(queue.TakeBatch(out, 3), 3u);
    EXPECT_EQ(out[0].from, 1u);
    EXPECT_EQ(out[2].from, 3u);
    ASSERT_TRUE(queue.TakeFront());
    EXPECT_FALSE(queue.TakeFront());
    EXPECT_EQ(queue.TakeBatch(out, 3), 0u);
    EXPECT_TRUE(out.empty());
}

} // namespace
} // namespace trelvik
