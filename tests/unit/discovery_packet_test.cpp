#include "discovery/discovery_packet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace trelvik {
namespace {

bool AllZero(const RequestBytes& bytes, std::size_t from, std::size_t to)
{
    return std::all_of(bytes.begin() + from, bytes.begin() + to, [](uint8_t b) { return b == 0; });
}

std::string TextAt(const RequestBytes& bytes, std::size_t offset)
{
    return reinterpret_cast<const char*>(bytes.data() + offset);
}

TEST(SearchRequest, HoldsMagicKindAndLocalAddressOnly)
{
    RequestBytes request = BuildSearchRequest(0x0A000005); // 10.0.0.5
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(request.data()), 12), std::string("search.....\0", 12));
    EXPECT_EQ(request[12], 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(request.data() + 13), 8), "10.0.0.5");
    EXPECT_TRUE(AllZero(request, 21, 256));
}

TEST(SearchRequest, RewritingForAnotherSocketLeavesNoTrace)
{
    RequestBytes request = BuildSearchRequest(0xC0A8640A); // 192.168.100.10
    SetSearchRequestLocalIp(request, 0x0A000005);
    EXPECT_EQ(request, BuildSearchRequest(0x0A000005));
}

TEST(SetNetworkRequest, DhcpLeavesAddressFieldsZero)
{
    SetNetworkValues values;
    values.origIp = 0xC0A8010A;
    values.writeAddressFields = false;
    values.newIp = 0xC0A8010B;
    values.dns = 0x08080808;
    values.useDhcp = 0x101; // only the low byte goes out
    values.macCrc = 0xA7;
    RequestBytes request = BuildSetNetworkRequest(values);
    EXPECT_EQ(TextAt(request, 0), "search.....");
    EXPECT_EQ(request[12], 3);
    EXPECT_EQ(TextAt(request, 13), "192.168.1.10");
    EXPECT_TRUE(AllZero(request, 13 + 12, 61));
    EXPECT_TRUE(AllZero(request, 61, 253));
    EXPECT_EQ(request[253], 1);
    EXPECT_EQ(request[254], 0);
    EXPECT_EQ(request[255], 0xA7);
}

TEST(SetNetworkRequest, StaticWritesFourTextsAtTheirOffsets)
{
    SetNetworkValues values{0xC0A8010A, true, 0xC0A8010B, 0xFFFFFF00, 0xC0A80101, 0x08080404, 0, 42};
    RequestBytes request = BuildSetNetworkRequest(values);
    EXPECT_EQ(TextAt(request, 61), "192.168.1.11");
    EXPECT_EQ(TextAt(request, 109), "255.255.255.0");
    EXPECT_EQ(TextAt(request, 157), "192.168.1.1");
    EXPECT_EQ(TextAt(request, 205), "8.8.4.4");
    EXPECT_TRUE(AllZero(request, 205 + 7, 253));
    EXPECT_EQ(request[253], 0);
    EXPECT_EQ(request[255], 42);
}

struct AcceptCase {
    const char* name;
    std::vector<uint8_t> datagram;
    bool accepted;
};

std::vector<uint8_t> Datagram(std::string_view magic12, uint8_t kind, std::size_t size = 336)
{
    std::vector<uint8_t> bytes(size, 0);
    std::memcpy(bytes.data(), magic12.data(), std::min<std::size_t>(magic12.size(), size));
    if (size > 12)
        bytes[12] = kind;
    return bytes;
}

void PrintTo(const AcceptCase& c, std::ostream* os) { *os << c.name; }

class AcceptanceTest : public ::testing::TestWithParam<AcceptCase> {};

TEST_P(AcceptanceTest, Decides)
{
    const AcceptCase& c = GetParam();
    // A longer datagram passes the content test but is refused by the receiver.
    if (c.datagram.size() <= kReplySize) {
        EXPECT_EQ(IsSearchReply(c.datagram), c.accepted);
    }
    ReplyBlock block;
    EXPECT_EQ(AcceptReceivedDatagram(c.datagram, block), c.accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Datagrams, AcceptanceTest,
    ::testing::Values(
        AcceptCase{"reply_magic", Datagram(std::string_view("tessaramond\0", 12), 1), true},
        AcceptCase{"request_magic_as_reply", Datagram(std::string_view("search.....\0", 12), 1), true},
        AcceptCase{"reply_magic_kind_2", Datagram(std::string_view("tessaramond\0", 12), 2), false},
        AcceptCase{"reply_magic_kind_3", Datagram(std::string_view("tessaramond\0", 12), 3), false},
        AcceptCase{"magic_without_nul", Datagram(std::string_view("tessaramondX", 12), 1), false},
        AcceptCase{"shorter_magic", Datagram(std::string_view("tessaram\0\0\0\0", 12), 1), false},
        AcceptCase{"wrong_magic", Datagram(std::string_view("tessaramonD\0", 12), 1), false},
        AcceptCase{"empty", {}, false},
        AcceptCase{"header_only", Datagram(std::string_view("tessaramond\0", 12), 1, 13), true},
        AcceptCase{"cut_before_kind", Datagram(std::string_view("tessaramond\0", 12), 1, 12), false},
        AcceptCase{"longer_than_reply", Datagram(std::string_view("tessaramond\0", 12), 1, 337), false}),
    [](const auto& info) { return info.param.name; });

TEST(AcceptReceivedDatagram, ClearsTypeExtensionAndZeroFillsShortDatagram)
{
    SearchReplyFields fields;
    fields.devType = "IPCAMERA";
    ReplyBlock full = BuildSearchReply(fields);
    std::vector<uint8_t> datagram(full.begin(), full.end());
    std::memcpy(datagram.data() + kOffTypeExt, "EXT", 3);
    datagram.resize(200);

    ReplyBlock block;
    block.fill(0xAA); // what an earlier datagram might have left
    ASSERT_TRUE(AcceptReceivedDatagram(datagram, block));
    EXPECT_EQ(block[kOffTypeExt], 0);
    EXPECT_EQ(block[kOffTypeExt + 1], 'X');
    EXPECT_TRUE(std::all_of(block.begin() + 200, block.end(), [](uint8_t b) { return b == 0; }));
}

TEST(SearchReply, RoundTripsThroughDeviceSideBuilder)
{
    SearchReplyFields fields;
    fields.devType = "NVR";
    fields.mac = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    fields.ipAddr = "192.168.1.64";
    fields.model = std::string(80, 'M'); // longer than the field: cut, keeps its NUL
    fields.httpPort = 80;
    fields.rtspPort = 0xFFFFFFFF;
    ReplyBlock reply = BuildSearchReply(fields);
    EXPECT_TRUE(IsSearchReply(reply));
    EXPECT_EQ(ReadFieldText(reply, kOffIpAddr, kLenIpAddr), "192.168.1.64");
    EXPECT_EQ(ReadFieldText(reply, kOffModel, kLenModel), std::string(63, 'M'));
    EXPECT_EQ(ReadBigEndian32(reply, kOffHttpPort), 80u);
    EXPECT_EQ(ReadBigEndian32(reply, kOffRtspPort), 0xFFFFFFFFu);
    EXPECT_EQ(reply[kOffMac], 0x00);
    EXPECT_EQ(reply[kOffMac + 5], 0x5E);
}

TEST(SetNetworkRequest, DeviceSideReadsWhatTheProgramWrote)
{
    SetNetworkValues values{0x7F000101, true, 0x7F000164, 0xFFFF0000, 0x7F000001, 0x7F000002, 0, 200};
    RequestBytes request = BuildSetNetworkRequest(values);
    SetNetworkRequestView view;
    ASSERT_TRUE(ParseSetNetworkRequest(request, view));
    EXPECT_EQ(view.origIp, "127.0.1.1");
    EXPECT_EQ(view.newIp, "127.0.1.100");
    EXPECT_EQ(view.netMask, "255.255.0.0");
    EXPECT_EQ(view.macCrc, 200);
    EXPECT_FALSE(ParseSetNetworkRequest(BuildSearchRequest(1), view));
    EXPECT_TRUE(IsSearchRequest(BuildSearchRequest(1)));
}

} // namespace
} // namespace trelvik
