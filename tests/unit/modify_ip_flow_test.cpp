// 修改IP as each window gets it: what is refused, asked, filled in and sent.
#include "frontend/modify_ip_flow.h"

#include "platform/ipv4.h"
#include "platform/language.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace trelvik {
namespace {

DeviceRecord Row(const std::string& ip, const std::string& mac, bool onvif = false)
{
    DeviceRecord row;
    row.texts[kColType] = onvif ? std::string(kOnvifTypeText) : "IPCAMERA";
    row.texts[kColIp] = ip;
    row.texts[kColMac] = mac;
    row.texts[kColMacCrc] = "7";
    if (onvif)
        row.protocol = DeviceProtocol::kOnvif;
    return row;
}

class ScriptedWindow final : public FlowWindow {
public:
    std::vector<std::pair<std::string, Tone>> shown;
    std::vector<std::string> asked;
    bool answer = false;
    void ShowMessage(std::string_view text, Tone tone) override { shown.emplace_back(text, tone); }
    bool Ask(std::string_view question, Tone) override
    {
        asked.emplace_back(question);
        return answer;
    }
};

struct Case {
    const char* name;
    std::vector<DeviceRecord> selected;
    std::vector<DeviceRecord> listed;
    std::string targetMac;
    const char* newIp;
    const char* gateway;
    bool answer;               // to the gateway question
    RoutedSend routed;         // what the send reports
    uint32_t replyFrom;        // the picked row's sender
    bool asked;
    bool sent;
    std::optional<FlowWindow::Tone> lastTone; // the last message's, if any
    const char* gatewaySent;   // the gateway the request carried
};

class ModifyIpFlowTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override { ASSERT_TRUE(UseLanguage(Language::kChinese)); }
};

TEST_P(ModifyIpFlowTest, RefusesAsksFillsInAndSends)
{
    const Case& c = GetParam();
    ScriptedWindow window;
    window.answer = c.answer;
    ModifyIpRequest request;
    request.selected = c.selected;
    request.listed = c.listed;
    request.targetMac = c.targetMac;
    request.form.origIp = ParseDottedIp("127.0.40.5");
    request.form.newIp = ParseDottedIp(c.newIp);
    request.form.netMask = ParseDottedIp("255.255.255.0");
    request.form.gateway = *c.gateway ? ParseDottedIp(c.gateway) : 0;
    request.form.macCrc = 7;
    request.form.replyFrom = c.replyFrom;
    std::optional<NetworkForm> filled, sent;
    ModifyIpActions actions;
    actions.showFilledIn = [&](const NetworkForm& form) { filled = form; };
    actions.send = [&](const NetworkForm& form, RoutedSend* routed) {
        sent = form;
        *routed = c.routed;
        return std::size_t{1};
    };

    EXPECT_EQ(RunModifyIp(window, request, actions), c.sent);
    EXPECT_EQ(!window.asked.empty(), c.asked);
    ASSERT_EQ(sent.has_value(), c.sent);
    if (c.lastTone) {
        ASSERT_FALSE(window.shown.empty());
        EXPECT_EQ(window.shown.back().second, *c.lastTone) << window.shown.back().first;
    } else {
        EXPECT_TRUE(window.shown.empty()) << window.shown.front().first;
    }
    if (!c.sent) {
        EXPECT_FALSE(filled) << "nothing is filled in when nothing is sent";
        return;
    }
    EXPECT_EQ(FormatDottedIp(sent->gateway), c.gatewaySent);
    ASSERT_TRUE(filled) << "the filled-in DNS is shown";
    EXPECT_EQ(filled->dns, sent->dns);
}

const std::vector<DeviceRecord> kOne{Row("127.0.40.5", "00:00:00:00:40:05")};
const std::vector<DeviceRecord> kTwins{Row("127.0.40.5", "00:00:00:00:40:05"), Row("127.0.40.5", "00:00:00:00:40:06")};
const std::vector<DeviceRecord> kMacTwice{Row("127.0.40.5", "00:00:00:00:40:05"), Row("127.0.40.8", "00:00:00:00:40:05")};
constexpr uint32_t kLocal = 0;
const uint32_t kOtherSender = ParseDottedIp("127.0.40.99");

INSTANTIATE_TEST_SUITE_P(
    Cases, ModifyIpFlowTest,
    ::testing::Values(
        Case{"OnvifRowRefused", {Row("127.0.40.5", "m", true)}, kOne, "", "127.0.40.6", "", false,
             RoutedSend::kLocalSubnet, kLocal, false, false, FlowWindow::Tone::kWarning, ""},
        Case{"TwinsWithoutMacRefused", kTwins, kTwins, "", "127.0.40.6", "", false, RoutedSend::kLocalSubnet, kLocal,
             false, false, FlowWindow::Tone::kWarning, ""},
        // A MAC in two rows: picked, it tells no device apart; typed over, 原IP alone names one.
        Case{"PickedMacInTwoRowsRefused", kMacTwice, kMacTwice, "00:00:00:00:40:05", "127.0.40.6", "", false,
             RoutedSend::kLocalSubnet, kLocal, false, false, FlowWindow::Tone::kWarning, ""},
        Case{"TypedOverAddressLeavesTheMacOut", kMacTwice, kMacTwice, "", "127.0.40.6", "", false,
             RoutedSend::kLocalSubnet, kLocal, false, true, std::nullopt, "127.0.40.1"},
        Case{"NewAddressRefused", kOne, kOne, "", "127.0.40.255", "", false, RoutedSend::kLocalSubnet, kLocal, false,
             false, FlowWindow::Tone::kWarning, ""},
        Case{"GatewayElsewhereCancelled", kOne, kOne, "", "127.0.40.6", "127.0.41.1", false, RoutedSend::kLocalSubnet,
             kLocal, true, false, std::nullopt, ""},
        Case{"GatewayElsewhereConfirmed", kOne, kOne, "", "127.0.40.6", "127.0.41.1", true, RoutedSend::kLocalSubnet,
             kLocal, true, true, std::nullopt, "127.0.41.1"},
        Case{"UnicastToAnotherSenderIsSaid", kOne, kOne, "", "127.0.40.6", "", false, RoutedSend::kUnicast,
             kOtherSender, false, true, FlowWindow::Tone::kInformation, "127.0.40.1"},
        Case{"UnicastToTheRowsOwnAddressSaysNothing", kOne, kOne, "", "127.0.40.6", "", false, RoutedSend::kUnicast,
             kLocal, false, true, std::nullopt, "127.0.40.1"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace trelvik
