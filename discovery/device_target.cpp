/*
 * Decides whether a request may go to a device address and words the refusal. OriginOfReply first
 * turns a reply's sender into an origin, CheckDeviceTarget weighs that origin against the
 * address's block, and DeviceTargetMessage turns the outcome into text for the user.
 */
#include "discovery/device_target.h"

#include "platform/ipv4.h"
#include "platform/language.h"

namespace trelvik {

namespace {

bool IsLoopback(uint32_t address)
{
    return BlockOf(address) == Ipv4Block::kLoopback;
}

} // namespace

TargetRefusal CheckDeviceTarget(uint32_t address, TargetOrigin origin)
{
    // Comes first because an unset field has no meaningful address to classify.
    if (origin == TargetOrigin::kUnsetField)
        return TargetRefusal::kUnset;
    switch (BlockOf(address)) {
    case Ipv4Block::kHost:
        break;
    case Ipv4Block::kThisNetwork:
        return TargetRefusal::kThisNetwork;
    case Ipv4Block::kLoopback:
        return origin == TargetOrigin::kOtherReply ? TargetRefusal::kLoopback : TargetRefusal::kNone;
    case Ipv4Block::kMulticast:
        return TargetRefusal::kMulticast;
    case Ipv4Block::kReserved:
        return TargetRefusal::kReserved;
    case Ipv4Block::kBroadcast:
        return TargetRefusal::kBroadcast;
    }
    // Reached for a host address. A block without its own case would also be accepted here, so a
    // new Ipv4Block value needs one.
    return TargetRefusal::kNone;
}

TargetOrigin OriginOfReply(uint32_t replyFrom)
{
    // An unknown sender (0) is treated like a local one.
    if (replyFrom == 0 || IsLoopback(replyFrom))
        return TargetOrigin::kLoopbackReply;
    return TargetOrigin::kOtherReply;
}

std::string DeviceTargetMessage(TargetRefusal refusal, std::string_view address)
{
    switch (refusal) {
    case TargetRefusal::kNone:
        return {};
    case TargetRefusal::kUnset:
        return Tr("尚未选择设备：请先在列表中点击设备");
    case TargetRefusal::kThisNetwork:
        return FillText(Tr("地址 %1 不是设备地址 (0.0.0.0/8 指向本机)，未发送任何请求"), {address});
    case TargetRefusal::kLoopback:
        return FillText(Tr("地址 %1 是本机回环地址，而该应答并非来自本机，未发送任何请求"), {address});
    case TargetRefusal::kMulticast:
        return FillText(Tr("地址 %1 是组播地址，不是设备地址，未发送任何请求"), {address});
    case TargetRefusal::kReserved:
        return FillText(Tr("地址 %1 是保留地址，不是设备地址，未发送任何请求"), {address});
    case TargetRefusal::kBroadcast:
        return FillText(Tr("地址 %1 是广播地址，不是设备地址，未发送任何请求"), {address});
    }
    return {};
}

} // namespace trelvik
