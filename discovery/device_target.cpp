#include "discovery/device_target.h"

#include "platform/language.h"

namespace trelvik {

namespace {

constexpr uint32_t kLoopbackNet = 0x7F000000; // 127.0.0.0/8
constexpr uint32_t kClassA = 0xFF000000;
constexpr uint32_t kMulticastNet = 0xE0000000; // 224.0.0.0/4
constexpr uint32_t kReservedNet = 0xF0000000;  // 240.0.0.0/4
constexpr uint32_t kClassD = 0xF0000000;
constexpr uint32_t kBroadcast = 0xFFFFFFFF;

bool IsLoopback(uint32_t address)
{
    return (address & kClassA) == kLoopbackNet;
}

} // namespace

TargetRefusal CheckDeviceTarget(uint32_t address, TargetOrigin origin)
{
    if (origin == TargetOrigin::kUnsetField)
        return TargetRefusal::kUnset;
    if ((address & kClassA) == 0)
        return TargetRefusal::kThisNetwork;
    if (address == kBroadcast)
        return TargetRefusal::kBroadcast;
    if ((address & kClassD) == kMulticastNet)
        return TargetRefusal::kMulticast;
    if ((address & kClassD) == kReservedNet)
        return TargetRefusal::kReserved;
    if (IsLoopback(address) && origin == TargetOrigin::kOtherReply)
        return TargetRefusal::kLoopback;
    return TargetRefusal::kNone;
}

TargetOrigin OriginOfReply(uint32_t replyFrom)
{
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
