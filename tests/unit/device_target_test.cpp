#include "discovery/device_target.h"
#include "platform/ipv4.h"

#include <gtest/gtest.h>

namespace trelvik {
namespace {

using O = TargetOrigin;
using R = TargetRefusal;

TEST(DeviceTarget, RefusesAddressesNoDeviceCanHold)
{
    struct Case {
        const char* address;
        O origin;
        R refusal;
    };
    const Case cases[] = {
        {"192.168.1.64", O::kOtherReply, R::kNone},
        {"10.0.0.1", O::kTypedByUser, R::kNone},
        {"1.0.0.0", O::kOtherReply, R::kNone},
        {"223.255.255.255", O::kOtherReply, R::kNone},
        {"0.0.0.0", O::kTypedByUser, R::kThisNetwork},
        {"0.0.0.0", O::kLoopbackReply, R::kThisNetwork},
        {"0.255.1.2", O::kOtherReply, R::kThisNetwork},
        {"224.0.0.0", O::kTypedByUser, R::kMulticast},
        {"224.111.111.1", O::kOtherReply, R::kMulticast},
        {"239.255.255.255", O::kLoopbackReply, R::kMulticast},
        {"240.0.0.1", O::kTypedByUser, R::kReserved},
        {"255.255.255.254", O::kOtherReply, R::kReserved},
        {"255.255.255.255", O::kTypedByUser, R::kBroadcast},
        {"127.0.0.1", O::kTypedByUser, R::kNone},
        {"127.0.72.1", O::kLoopbackReply, R::kNone},
        {"127.0.0.1", O::kOtherReply, R::kLoopback},
        {"127.255.255.255", O::kOtherReply, R::kLoopback},
        {"192.168.1.64", O::kUnsetField, R::kUnset},
        {"0.0.0.0", O::kUnsetField, R::kUnset},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckDeviceTarget(ParseDottedIp(c.address), c.origin), c.refusal)
            << c.address << " origin " << static_cast<int>(c.origin);
}

TEST(DeviceTarget, RowOriginFollowsTheReplysSender)
{
    EXPECT_EQ(OriginOfReply(ParseDottedIp("127.0.0.1")), O::kLoopbackReply);
    EXPECT_EQ(OriginOfReply(ParseDottedIp("127.9.8.7")), O::kLoopbackReply);
    EXPECT_EQ(OriginOfReply(ParseDottedIp("192.168.1.9")), O::kOtherReply);
    EXPECT_EQ(OriginOfReply(ParseDottedIp("128.0.0.1")), O::kOtherReply);
}

TEST(DeviceTarget, EveryRefusalHasAMessageNamingTheAddress)
{
    for (R refusal : {R::kThisNetwork, R::kLoopback, R::kMulticast, R::kReserved, R::kBroadcast})
        EXPECT_NE(DeviceTargetMessage(refusal, "9.8.7.6").find("9.8.7.6"), std::string::npos)
            << static_cast<int>(refusal);
    EXPECT_FALSE(DeviceTargetMessage(R::kUnset, "0.0.0.0").empty());
    EXPECT_TRUE(DeviceTargetMessage(R::kNone, "1.2.3.4").empty());
}

} // namespace
} // namespace trelvik
