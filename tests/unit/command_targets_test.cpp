// Which device a command of the main window acts on, or why it refuses.
#include "frontend/command_targets.h"
#include "platform/ipv4.h"
#include "platform/language.h"
#include "upgrade/upgrade_messages.h"
#include "upgrade/upgrade_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trelvik {
namespace {

DeviceRecord Row(const std::string& ip, const std::string& port = "80", const char* from = "127.0.31.1",
                 const std::string& mac = "00:00:00:00:00:01", const std::string& macCrc = "7")
{
    DeviceRecord row;
    row.texts[kColType] = "IPCAMERA";
    row.texts[kColIp] = ip;
    row.texts[kColHttpPort] = port;
    row.texts[kColMac] = mac;
    row.texts[kColMacCrc] = macCrc;
    row.replyFrom = *from ? ParseDottedIp(from) : 0;
    return row;
}

DeviceRecord OnvifRow()
{
    DeviceRecord row = Row("127.0.31.9");
    row.texts[kColType] = kOnvifTypeText;
    row.protocol = DeviceProtocol::kOnvif;
    return row;
}

class CommandTargetsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(UseLanguage(Language::kChinese)); }
};

TEST_F(CommandTargetsTest, ARowClickTakesTheAddressItsOriginTheMacAndTheCheckValue)
{
    struct Case {
        DeviceRecord row;
        uint32_t ip;
        TargetOrigin origin;
        uint8_t macCrc;
    };
    const Case cases[] = {
        {Row("127.0.31.5", "80", "127.0.31.5", "00:00:00:00:00:05", "200"), ParseDottedIp("127.0.31.5"),
         TargetOrigin::kLoopbackReply, 200},
        {Row("10.1.2.3", "80", "10.1.2.3", "m", "300"), ParseDottedIp("10.1.2.3"), TargetOrigin::kOtherReply, 44},
        {Row(" 10.1.2.x3", "80", "", "m", "-1"), ParseDottedIp("10.1.2.0"), TargetOrigin::kLoopbackReply, 255},
    };
    for (const Case& c : cases) {
        PickedRow picked = PickRow(c.row);
        EXPECT_EQ(picked.origIp, c.ip) << c.row.Ip();
        EXPECT_EQ(picked.origin, OriginOfReply(c.row.replyFrom)) << c.row.Ip();
        EXPECT_EQ(picked.origin, c.origin) << c.row.Ip();
        EXPECT_EQ(picked.mac, c.row.Mac());
        EXPECT_EQ(picked.macCrc, c.macCrc) << c.row.Ip();
    }
}

TEST_F(CommandTargetsTest, AnAddressTypedOverARowsIsTheUsersOwn)
{
    OrigIpField field;
    field.Take(PickRow(Row("127.0.31.5", "80", "127.0.31.5", "00:00:00:00:00:05")));
    field.Read(ParseDottedIp("127.0.31.5")); // unchanged: still the row's
    EXPECT_EQ(field.origin, TargetOrigin::kLoopbackReply);
    EXPECT_EQ(field.targetMac, "00:00:00:00:00:05");
    EXPECT_EQ(field.replyFrom, ParseDottedIp("127.0.31.5")) << "a unicast request goes to the row's sender";
    field.Read(ParseDottedIp("127.0.31.6"));
    EXPECT_EQ(field.ip, ParseDottedIp("127.0.31.6"));
    EXPECT_EQ(field.origin, TargetOrigin::kTypedByUser);
    EXPECT_EQ(field.targetMac, "") << "no row's MAC picks the device now";
    EXPECT_EQ(field.replyFrom, 0u) << "nor does the row's sender: the typed address is where it goes";
    EXPECT_EQ(OrigIpField{}.origin, TargetOrigin::kUnsetField);
}

TEST_F(CommandTargetsTest, WebCommandsTalkToTheFirstSelectedRowUnlessRefused)
{
    struct Case {
        const char* name;
        std::vector<DeviceRecord> rows;
        const char* host; // nullptr: no target
        int port;
        std::string refusal;
    };
    const Case cases[] = {
        {"none selected", {}, nullptr, 0, ""},
        {"first of two", {Row("127.0.31.1", "8080"), Row("127.0.31.2")}, "127.0.31.1", 8080, ""},
        {"onvif only", {OnvifRow(), Row("127.0.31.2")}, nullptr, 0, OnvifRowRefusal()},
        {"multicast claimed", {Row("224.0.0.1")}, nullptr, 0,
         DeviceTargetMessage(TargetRefusal::kMulticast, "224.0.0.1")},
        {"loopback claimed from afar", {Row("127.0.0.1", "80", "10.0.0.7")}, nullptr, 0,
         DeviceTargetMessage(TargetRefusal::kLoopback, "127.0.0.1")},
        {"loopback from loopback", {Row("127.0.0.1", "80", "127.0.0.1")}, "127.0.0.1", 80, ""},
        // No strict address: not refused, it reaches no host.
        {"no address", {Row("not.an.addr.ess", "81")}, "not.an.addr.ess", 81, ""},
    };
    for (const Case& c : cases) {
        WebTargetChoice choice = ChooseWebTarget(c.rows);
        EXPECT_EQ(choice.refusal, c.refusal) << c.name;
        ASSERT_EQ(choice.target.has_value(), c.host != nullptr) << c.name;
        if (c.host) {
            EXPECT_EQ(choice.target->host, c.host) << c.name;
            EXPECT_EQ(choice.target->port, c.port) << c.name;
        }
    }
}

// The web page: refused as the web commands are; without a dotted address or a
// usable port nothing opens and nothing is said.
TEST_F(CommandTargetsTest, AWebPageOpensOnlyForARowThatMayBeATarget)
{
    struct Case {
        DeviceRecord row;
        const char* url;
        std::string refusal;
    };
    const Case cases[] = {
        {Row("127.0.31.5", "8080", "127.0.31.5"), "http://127.0.31.5:8080", ""},
        {Row("224.0.0.1"), nullptr, DeviceTargetMessage(TargetRefusal::kMulticast, "224.0.0.1")},
        {Row("not.an.addr.ess", "81"), nullptr, ""},
        {Row("127.0.31.5", "0", "127.0.31.5"), nullptr, ""},
    };
    for (const Case& c : cases) {
        WebPageChoice choice = ChooseWebPage(c.row);
        EXPECT_EQ(choice.refusal, c.refusal) << c.row.Ip();
        ASSERT_EQ(choice.url.has_value(), c.url != nullptr) << c.row.Ip();
        if (c.url)
            EXPECT_EQ(choice.url->rfind(c.url, 0), 0u) << *choice.url;
    }
}

TEST_F(CommandTargetsTest, UpgradeGoesToOrigIpForOneRowAndToEachRowForSeveral)
{
    const uint32_t orig = ParseDottedIp("127.0.31.7");
    struct Case {
        const char* name;
        std::vector<DeviceRecord> rows;
        uint32_t origIp;
        TargetOrigin origin;
        std::vector<UpgradeTarget> targets;
        std::string refusal;
    };
    const Case cases[] = {
        {"none selected", {}, orig, TargetOrigin::kTypedByUser, {}, std::string(kUpgradeNetworkErrorMessage)},
        // 原IP, typed over the row's own address, with the row's HTTP port.
        {"one row", {Row("127.0.31.1", "8081")}, orig, TargetOrigin::kTypedByUser, {{"127.0.31.7", 8081}}, ""},
        {"one row, 原IP never set", {Row("127.0.31.1", "8081")}, 0, TargetOrigin::kUnsetField,
         {{"0.0.0.0", 8081, kUpgradeConnectFailed}}, ""},
        {"one row, 原IP no device holds", {Row("127.0.31.1")}, ParseDottedIp("255.255.255.255"),
         TargetOrigin::kTypedByUser, {}, DeviceTargetMessage(TargetRefusal::kBroadcast, "255.255.255.255")},
        {"several", {Row("127.0.31.1", "80"), Row("127.0.31.2", "8080")}, orig, TargetOrigin::kTypedByUser,
         {{"127.0.31.1", 80}, {"127.0.31.2", 8080}}, ""},
        {"several, one refused", {Row("127.0.31.1"), Row("0.1.2.3", "80", "10.0.0.9")}, orig,
         TargetOrigin::kTypedByUser, {}, DeviceTargetMessage(TargetRefusal::kThisNetwork, "0.1.2.3")},
        {"an onvif row among them", {Row("127.0.31.1"), OnvifRow()}, orig, TargetOrigin::kTypedByUser, {},
         OnvifRowRefusal()},
        {"onvif alone", {OnvifRow()}, orig, TargetOrigin::kTypedByUser, {}, OnvifRowRefusal()},
    };
    for (const Case& c : cases) {
        UpgradeTargetsChoice choice = ChooseUpgradeTargets(c.rows, c.origIp, c.origin);
        EXPECT_EQ(choice.refusal, c.refusal) << c.name;
        EXPECT_EQ(choice.targets, c.targets) << c.name;
    }
}

} // namespace
} // namespace trelvik
