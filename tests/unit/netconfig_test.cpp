#include "discovery/discovery_packet.h"
#include "netconfig/address_check.h"
#include "netconfig/modify_ip.h"
#include "netconfig/new_address_rule.h"
#include "platform/ipv4.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace trelvik {
namespace {

uint32_t Ip(const char* text)
{
    return *ParseIpv4Strict(text);
}

NetworkForm Form(const char* newIp, const char* mask, const char* gateway, const char* dns, int dhcp = 0)
{
    NetworkForm form;
    form.origIp = Ip("10.20.0.64");
    form.newIp = Ip(newIp);
    form.netMask = Ip(mask);
    form.gateway = Ip(gateway);
    form.dns = Ip(dns);
    form.useDhcp = dhcp;
    form.macCrc = 200;
    return form;
}

struct FormCase {
    const char* name;
    NetworkForm form;
    ModifyIpAction action;
    std::string_view message;
    const char* gateway; // the form shown after the check
    const char* dns;
    bool gatewayFilledIn;
    bool dnsFilledIn;
};

void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

class ModifyIpFormTest : public testing::TestWithParam<FormCase> {};

TEST_P(ModifyIpFormTest, DecidesAndFillsIn)
{
    const FormCase& c = GetParam();
    ModifyIpDecision decision = CheckModifyIpForm(c.form);
    EXPECT_EQ(decision.action, c.action);
    EXPECT_EQ(decision.message, c.message);
    EXPECT_EQ(FormatDottedIp(decision.form.gateway), c.gateway);
    EXPECT_EQ(FormatDottedIp(decision.form.dns), c.dns);
    EXPECT_EQ(decision.gatewayFilledIn, c.gatewayFilledIn);
    EXPECT_EQ(decision.dnsFilledIn, c.dnsFilledIn);
    // Only the gateway and the DNS server are ever filled in.
    EXPECT_EQ(decision.form.origIp, c.form.origIp);
    EXPECT_EQ(decision.form.newIp, c.form.newIp);
    EXPECT_EQ(decision.form.netMask, c.form.netMask);
    EXPECT_EQ(decision.form.useDhcp, c.form.useDhcp);
    EXPECT_EQ(decision.form.macCrc, c.form.macCrc);
}

const FormCase kFormCases[] = {
    {"LastOctetZero", Form("192.168.1.0", "255.255.255.0", "0.0.0.0", "0.0.0.0"), ModifyIpAction::kRefuse,
     kInvalidNewIpMessage, "0.0.0.0", "0.0.0.0", false, false},
    {"LastOctet255", Form("192.168.1.255", "255.255.255.0", "192.168.1.1", "0.0.0.0"), ModifyIpAction::kRefuse,
     kInvalidNewIpMessage, "192.168.1.1", "0.0.0.0", false, false},
    {"StartValueRefusedWithDhcpTicked", Form("0.0.0.0", "255.255.255.0", "0.0.0.0", "0.0.0.0", 1),
     ModifyIpAction::kRefuse, kInvalidNewIpMessage, "0.0.0.0", "0.0.0.0", false, false},
    {"EmptyGatewayAndDnsFilledIn", Form("192.168.1.10", "255.255.255.0", "0.0.0.0", "0.0.0.0"),
     ModifyIpAction::kSend, "", "192.168.1.1", "192.168.1.1", true, true},
    {"GatewayInSamePrefixNoQuestion", Form("192.168.1.10", "255.255.255.0", "192.168.1.254", "0.0.0.0"),
     ModifyIpAction::kSend, "", "192.168.1.254", "192.168.1.1", false, true},
    {"GatewayOutsidePrefixAsksDespiteWideMask", Form("192.168.1.10", "255.255.0.0", "192.168.2.1", "0.0.0.0"),
     ModifyIpAction::kAskGateway, kGatewayOutsidePrefixQuestion, "192.168.2.1", "0.0.0.0", false, false},
    {"GatewayDifferingInFirstOctetAsks", Form("192.168.1.10", "255.255.255.0", "10.168.1.1", "8.8.8.8"),
     ModifyIpAction::kAskGateway, kGatewayOutsidePrefixQuestion, "10.168.1.1", "8.8.8.8", false, false},
    {"TypedDnsKept", Form("10.0.0.7", "255.0.0.0", "0.0.0.0", "8.8.4.4"), ModifyIpAction::kSend, "",
     "10.0.0.1", "8.8.4.4", true, false},
    {"DhcpTickedStillFillsTheForm", Form("192.168.1.10", "255.255.255.0", "0.0.0.0", "0.0.0.0", 1),
     ModifyIpAction::kSend, "", "192.168.1.1", "192.168.1.1", true, true},
    {"LastOctetOneAndTwoFiftyFourAccepted", Form("172.16.5.254", "255.255.255.0", "172.16.5.1", "172.16.5.1"),
     ModifyIpAction::kSend, "", "172.16.5.1", "172.16.5.1", false, false},
};

INSTANTIATE_TEST_SUITE_P(Rows, ModifyIpFormTest, testing::ValuesIn(kFormCases),
                         [](const testing::TestParamInfo<FormCase>& info) { return info.param.name; });

TEST(ModifyIpConfirmTest, OkToTheQuestionSendsWithTypedGatewayAndDefaultDns)
{
    NetworkForm form = Form("192.168.1.10", "255.255.0.0", "192.168.2.1", "0.0.0.0");
    ASSERT_EQ(CheckModifyIpForm(form).action, ModifyIpAction::kAskGateway);
    ModifyIpDecision confirmed = ConfirmModifyIpForm(form);
    EXPECT_EQ(confirmed.action, ModifyIpAction::kSend);
    EXPECT_TRUE(confirmed.message.empty());
    EXPECT_EQ(FormatDottedIp(confirmed.form.gateway), "192.168.2.1");
    EXPECT_EQ(FormatDottedIp(confirmed.form.dns), "192.168.1.1");
    EXPECT_FALSE(confirmed.gatewayFilledIn);
    EXPECT_TRUE(confirmed.dnsFilledIn);
}

TEST(ModifyIpConfirmTest, ConfirmingNeverSendsAnInvalidAddress)
{
    ModifyIpDecision decision = ConfirmModifyIpForm(Form("192.168.1.255", "255.255.255.0", "10.0.0.1", "0.0.0.0"));
    EXPECT_EQ(decision.action, ModifyIpAction::kRefuse);
    EXPECT_EQ(decision.message, kInvalidNewIpMessage);
}

TEST(ModifyIpFormTest, StartValuesOfTheForm)
{
    NetworkForm form;
    EXPECT_EQ(form.netMask, ParseDottedIp("255.255.255.0"));
    EXPECT_EQ(form.newIp | form.origIp | form.gateway | form.dns, 0u);
    EXPECT_EQ(form.useDhcp, 0);
    EXPECT_EQ(form.macCrc, 0);
}

struct RuleCase {
    const char* name;
    const char* address;
    const char* mask;
    const char* current; // the device's address now
    NewAddressFault fault;
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class NewAddressRuleTest : public testing::TestWithParam<RuleCase> {};

TEST_P(NewAddressRuleTest, JudgesAddressAndMask)
{
    const RuleCase& c = GetParam();
    NewAddressFault fault = CheckNewHostAddress(Ip(c.address), Ip(c.mask), Ip(c.current));
    EXPECT_EQ(fault, c.fault);
    std::string message = NewAddressFaultMessage(fault, Ip(c.address), Ip(c.mask), Ip(c.current));
    if (c.fault == NewAddressFault::kNone) {
        EXPECT_TRUE(message.empty()) << message;
        return;
    }
    // The user is told which value was refused, and that nothing went out.
    std::string named = c.fault == NewAddressFault::kMask ? c.mask : c.address;
    EXPECT_NE(message.find(named), std::string::npos) << message;
    EXPECT_NE(message.find("未发送任何请求"), std::string::npos) << message;
}

const RuleCase kRuleCases[] = {
    {"HostOfItsSubnet", "192.168.1.10", "255.255.255.0", "192.168.1.168", NewAddressFault::kNone},
    {"DotZeroHostOfAWideSubnet", "10.1.1.0", "255.255.0.0", "192.168.1.168", NewAddressFault::kNone},
    {"LastHostOfASlash30", "10.0.0.10", "255.255.255.252", "10.0.0.9", NewAddressFault::kNone},
    {"SlashEightIsTheWidest", "10.0.0.7", "255.0.0.0", "10.0.0.9", NewAddressFault::kNone},
    {"ThisNetwork", "0.0.0.2", "255.255.255.0", "192.168.1.168", NewAddressFault::kThisNetwork},
    {"Multicast", "224.0.0.10", "255.255.255.0", "192.168.1.168", NewAddressFault::kMulticast},
    {"MulticastTopOfRange", "239.255.255.250", "255.255.255.0", "192.168.1.168", NewAddressFault::kMulticast},
    {"Reserved", "240.0.0.2", "255.255.255.0", "192.168.1.168", NewAddressFault::kReserved},
    {"ReservedBelowTheBroadcast", "255.255.255.2", "255.255.255.0", "192.168.1.168", NewAddressFault::kReserved},
    {"LimitedBroadcast", "255.255.255.255", "255.255.255.0", "192.168.1.168", NewAddressFault::kBroadcast},
    {"LoopbackForADeviceOnLoopback", "127.0.9.50", "255.255.255.0", "127.0.9.10", NewAddressFault::kNone},
    {"LoopbackForADeviceOnTheLan", "127.0.9.50", "255.255.255.0", "10.20.0.64", NewAddressFault::kLoopback},
    {"OffLoopbackForADeviceOnLoopback", "10.0.0.5", "255.255.255.0", "127.0.9.10", NewAddressFault::kNone},
    {"NetworkAddressOfASlash30", "10.0.0.8", "255.255.255.252", "10.0.0.9", NewAddressFault::kSubnetNetwork},
    {"BroadcastAddressOfASlash30", "10.0.0.11", "255.255.255.252", "10.0.0.9", NewAddressFault::kSubnetBroadcast},
    {"NetworkAddressOfASlash16", "172.16.0.0", "255.255.0.0", "10.0.0.9", NewAddressFault::kSubnetNetwork},
    {"BroadcastAddressOfASlash8", "10.255.255.255", "255.0.0.0", "10.0.0.9", NewAddressFault::kSubnetBroadcast},
    {"ZeroMask", "224.0.0.2", "0.0.0.0", "192.168.1.168", NewAddressFault::kMask},
    {"MaskShorterThanSlash8", "10.0.0.7", "254.0.0.0", "10.0.0.9", NewAddressFault::kMask},
    {"Slash31", "10.0.0.7", "255.255.255.254", "10.0.0.9", NewAddressFault::kMask},
    {"Slash32", "10.0.0.7", "255.255.255.255", "10.0.0.9", NewAddressFault::kMask},
    {"MaskWithHoles", "10.0.0.7", "255.0.255.0", "10.0.0.9", NewAddressFault::kMask},
};

INSTANTIATE_TEST_SUITE_P(Rows, NewAddressRuleTest, testing::ValuesIn(kRuleCases),
                         [](const testing::TestParamInfo<RuleCase>& info) { return info.param.name; });

TEST(NewAddressRuleTest, SubnetMessageNamesTheSubnet)
{
    std::string message = NewAddressFaultMessage(NewAddressFault::kSubnetBroadcast, Ip("10.0.0.11"),
                                                 Ip("255.255.255.252"), Ip("10.0.0.9"));
    EXPECT_NE(message.find("10.0.0.8/30"), std::string::npos) << message;
}

struct RuledFormCase {
    const char* name;
    NetworkForm form;
    ModifyIpAction action;
    NewAddressFault fault;
    std::string_view message; // exact, when the rule is not the one refusing
};

TEST(ModifyIpRuleTest, RuleComesAfterTheLastOctetAndBeforeTheGatewayWhileDhcpIsNotTicked)
{
    NetworkForm onLoopback = Form("127.0.9.50", "255.255.255.0", "0.0.0.0", "0.0.0.0");
    onLoopback.origIp = Ip("127.0.9.10");
    const RuledFormCase cases[] = {
        {"LastOctetRuleFirst", Form("224.0.0.0", "0.0.0.0", "0.0.0.0", "0.0.0.0"), ModifyIpAction::kRefuse,
         NewAddressFault::kNone, kInvalidNewIpMessage},
        {"MaskBeforeTheAddress", Form("224.0.0.10", "0.0.0.0", "0.0.0.0", "0.0.0.0"), ModifyIpAction::kRefuse,
         NewAddressFault::kMask, ""},
        {"MulticastEvenWithTheGatewayOutside", Form("224.0.0.10", "255.255.255.0", "10.0.0.1", "0.0.0.0"),
         ModifyIpAction::kRefuse, NewAddressFault::kMulticast, ""},
        {"LoopbackForTheDeviceOnTheLan", Form("127.0.9.50", "255.255.255.0", "0.0.0.0", "0.0.0.0"),
         ModifyIpAction::kRefuse, NewAddressFault::kLoopback, ""},
        {"LoopbackForTheDeviceOnLoopback", onLoopback, ModifyIpAction::kSend, NewAddressFault::kNone, ""},
        {"SubnetBroadcastOfAWideMask", Form("10.10.1.127", "255.255.255.128", "0.0.0.0", "0.0.0.0"),
         ModifyIpAction::kRefuse, NewAddressFault::kSubnetBroadcast, ""},
        {"DhcpSendsNoAddressToJudge", Form("224.0.0.10", "0.0.0.0", "0.0.0.0", "0.0.0.0", 1), ModifyIpAction::kSend,
         NewAddressFault::kNone, ""},
    };
    for (const RuledFormCase& c : cases) {
        for (bool confirmed : {false, true}) {
            ModifyIpDecision decision = confirmed ? ConfirmModifyIpForm(c.form) : CheckModifyIpForm(c.form);
            EXPECT_EQ(decision.action, c.action) << c.name << (confirmed ? " (confirmed)" : "");
            EXPECT_EQ(decision.fault, c.fault) << c.name;
            if (c.fault != NewAddressFault::kNone)
                EXPECT_EQ(decision.message,
                          NewAddressFaultMessage(c.fault, c.form.newIp, c.form.netMask, c.form.origIp))
                    << c.name;
            else
                EXPECT_EQ(decision.message, c.message) << c.name;
        }
    }
}

std::string TextAt(const RequestBytes& request, std::size_t offset)
{
    return ReadFieldText(request, offset, kLenAddressText);
}

TEST(ModifyIpRequestTest, AUnicastRequestGoesWhereTheReplyCameFrom)
{
    struct Case {
        const char* name;
        const char* origIp;
        const char* replyFrom; // "0.0.0.0": 原IP typed
        const char* goesTo;
        bool noted;
    };
    const Case cases[] = {
        {"typed", "10.62.1.66", "0.0.0.0", "10.62.1.66", false},
        {"a row whose reply came from its own address", "10.62.1.66", "10.62.1.66", "10.62.1.66", false},
        {"a row that names another address", "10.66.66.66", "10.62.1.66", "10.62.1.66", true},
    };
    for (const Case& c : cases) {
        NetworkForm form;
        form.origIp = ParseDottedIp(c.origIp);
        form.replyFrom = ParseDottedIp(c.replyFrom);
        EXPECT_EQ(FormatDottedIp(UnicastAddressOf(form)), c.goesTo) << c.name;
        EXPECT_EQ(ToSetNetworkValues(form).origIp, form.origIp) << c.name << ": the request still names 原IP";
        std::string note = UnicastAddressNote(form.origIp, form.replyFrom);
        EXPECT_EQ(!note.empty(), c.noted) << c.name;
        if (c.noted) {
            EXPECT_NE(note.find(c.origIp), std::string::npos) << note;
            EXPECT_NE(note.find(c.goesTo), std::string::npos) << note;
        }
    }
}

TEST(ModifyIpRequestTest, AddressFieldsWrittenWhileDhcpIsNotTicked)
{
    ModifyIpDecision decision = CheckModifyIpForm(Form("192.168.1.10", "255.255.255.0", "0.0.0.0", "0.0.0.0"));
    RequestBytes request = BuildSetNetworkRequest(ToSetNetworkValues(decision.form));
    EXPECT_EQ(request[kOffKind], kKindSetNetwork);
    EXPECT_EQ(TextAt(request, kOffOrigIp), "10.20.0.64");
    EXPECT_EQ(TextAt(request, kOffNewIp), "192.168.1.10");
    EXPECT_EQ(TextAt(request, kOffNetMask), "255.255.255.0");
    EXPECT_EQ(TextAt(request, kOffGateway), "192.168.1.1");
    EXPECT_EQ(TextAt(request, kOffDns), "192.168.1.1");
    EXPECT_EQ(request[kOffUseDhcp], 0);
    EXPECT_EQ(request[kOffMacCrc], 200);
}

TEST(ModifyIpRequestTest, DhcpTickedLeavesAddressFieldsZeroWhileTheFormShowsDefaults)
{
    ModifyIpDecision decision =
        CheckModifyIpForm(Form("192.168.1.10", "255.255.255.0", "0.0.0.0", "0.0.0.0", /*dhcp=*/1));
    ASSERT_EQ(decision.action, ModifyIpAction::kSend);
    EXPECT_EQ(FormatDottedIp(decision.form.gateway), "192.168.1.1");
    RequestBytes request = BuildSetNetworkRequest(ToSetNetworkValues(decision.form));
    EXPECT_TRUE(std::all_of(request.begin() + kOffNewIp, request.begin() + kOffUseDhcp,
                            [](uint8_t b) { return b == 0; }))
        << "offsets 61 to 252 must stay zero with DHCP";
    EXPECT_EQ(request[kOffUseDhcp], 1);
    EXPECT_EQ(TextAt(request, kOffOrigIp), "10.20.0.64");
    EXPECT_EQ(request[kOffMacCrc], 200);
}

struct MessageCase {
    const char* name;
    PingResult result;
    std::string exact;                     // empty: not compared
    std::vector<std::string> mustContain;
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class AddressCheckMessageTest : public testing::TestWithParam<MessageCase> {};

TEST_P(AddressCheckMessageTest, NamesTheOutcome)
{
    const MessageCase& c = GetParam();
    std::string message = AddressCheckMessage(c.result);
    if (!c.exact.empty()) {
        EXPECT_EQ(message, c.exact);
    }
    for (const std::string& part : c.mustContain)
        EXPECT_NE(message.find(part), std::string::npos) << "missing '" << part << "' in: " << message;
    if (c.result.outcome == PingOutcome::kNotChecked) {
        EXPECT_EQ(message.find(kAddressFreeMessage), std::string::npos) << message;
        EXPECT_EQ(message.find(kAddressTakenMessage), std::string::npos) << message;
    }
}

const MessageCase kMessageCases[] = {
    {"Answered", {PingOutcome::kAnswered, PingFailure::kNone, {}}, "警告! IP地址已经存在!", {}},
    {"NoAnswer", {PingOutcome::kNoAnswer, PingFailure::kNone, {}}, "IP地址可用", {}},
    {"NotPermittedSaysHowToAllow",
     {PingOutcome::kNotChecked, PingFailure::kNotPermitted, "Permission denied"},
     "",
     {"无法检查", "net.ipv4.ping_group_range", "CAP_NET_RAW"}},
    {"SendFailedNamesTheCause",
     {PingOutcome::kNotChecked, PingFailure::kSendFailed, "Network is unreachable"},
     "",
     {"无法检查", "Network is unreachable"}},
    {"NotResolved", {PingOutcome::kNotChecked, PingFailure::kNotResolved, {}}, "", {"无法检查"}},
};

INSTANTIATE_TEST_SUITE_P(Rows, AddressCheckMessageTest, testing::ValuesIn(kMessageCases),
                         [](const testing::TestParamInfo<MessageCase>& info) { return info.param.name; });

} // namespace
} // namespace trelvik
