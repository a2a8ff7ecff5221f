/*
 * Judges whether an address and its mask may be given to a device, and words the refusal.
 * CheckNewHostAddress returns the first fault in a fixed order, mask, then kind, then place in the
 * subnet, so the later steps can rely on a valid mask. NewAddressFaultMessage needs the same
 * values that were judged, because it prints them.
 */
#include "netconfig/new_address_rule.h"

#include "platform/ipv4.h"
#include "platform/language.h"

#include <bit>

namespace trelvik {

namespace {

// Needs a contiguous mask, or the prefix would print as -1; the subnet faults it serves arise only
// after the mask has passed.
std::string SubnetText(uint32_t address, uint32_t mask)
{
    return FormatDottedIp(address & mask) + "/" + std::to_string(NetMaskPrefix(mask));
}

} // namespace

int NetMaskPrefix(uint32_t mask)
{
    uint32_t hosts = ~mask;
    if ((hosts & (hosts + 1)) != 0)
        return -1;
    return std::popcount(mask);
}

NewAddressFault CheckNetMask(uint32_t mask)
{
    // The -1 for a broken mask lies below the shortest prefix, so the one range test refuses it
    // too.
    int prefix = NetMaskPrefix(mask);
    if (prefix < kShortestNetMaskPrefix || prefix > kLongestNetMaskPrefix)
        return NewAddressFault::kMask;
    return NewAddressFault::kNone;
}

NewAddressFault CheckAddressKind(uint32_t address, uint32_t current)
{
    switch (BlockOf(address)) {
    case Ipv4Block::kHost:
        return NewAddressFault::kNone;
    case Ipv4Block::kThisNetwork:
        return NewAddressFault::kThisNetwork;
    case Ipv4Block::kLoopback:
        return BlockOf(current) == Ipv4Block::kLoopback ? NewAddressFault::kNone : NewAddressFault::kLoopback;
    case Ipv4Block::kMulticast:
        return NewAddressFault::kMulticast;
    case Ipv4Block::kReserved:
        return NewAddressFault::kReserved;
    case Ipv4Block::kBroadcast:
        return NewAddressFault::kBroadcast;
    }
    return NewAddressFault::kNone;
}

NewAddressFault CheckNewHostAddress(uint32_t address, uint32_t mask, uint32_t current)
{
    if (NewAddressFault fault = CheckNetMask(mask); fault != NewAddressFault::kNone)
        return fault;
    if (NewAddressFault fault = CheckAddressKind(address, current); fault != NewAddressFault::kNone)
        return fault;
    uint32_t host = address & ~mask;
    if (host == 0)
        return NewAddressFault::kSubnetNetwork;
    if (host == ~mask)
        return NewAddressFault::kSubnetBroadcast;
    return NewAddressFault::kNone;
}

std::string NewAddressFaultMessage(NewAddressFault fault, uint32_t address, uint32_t mask, uint32_t current)
{
    std::string text = FormatDottedIp(address);
    switch (fault) {
    case NewAddressFault::kNone:
        return {};
    case NewAddressFault::kMask:
        return FillText(Tr("子网掩码 %1 无效：须为连续的掩码，/8 到 /30，未发送任何请求"), {FormatDottedIp(mask)});
    case NewAddressFault::kThisNetwork:
        return FillText(Tr("地址 %1 不能分配给设备 (0.0.0.0/8 指向本机)，未发送任何请求"), {text});
    case NewAddressFault::kMulticast:
        return FillText(Tr("地址 %1 是组播地址，不能分配给设备，未发送任何请求"), {text});
    case NewAddressFault::kReserved:
        return FillText(Tr("地址 %1 是保留地址 (240.0.0.0/4)，不能分配给设备，未发送任何请求"), {text});
    case NewAddressFault::kBroadcast:
        return FillText(Tr("地址 %1 是广播地址，不能分配给设备，未发送任何请求"), {text});
    case NewAddressFault::kLoopback:
        return FillText(Tr("地址 %1 是本机回环地址，只能分配给同在本机的设备，而设备 %2 不在本机，未发送任何请求"),
                        {text, FormatDottedIp(current)});
    case NewAddressFault::kSubnetNetwork:
        return FillText(Tr("地址 %1 是子网 %2 的网络地址，不能分配给设备，未发送任何请求"),
                        {text, SubnetText(address, mask)});
    case NewAddressFault::kSubnetBroadcast:
        return FillText(Tr("地址 %1 是子网 %2 的广播地址，不能分配给设备，未发送任何请求"),
                        {text, SubnetText(address, mask)});
    }
    // Each enumerator returns above; only a value outside the enum gets here.
    return {};
}

} // namespace trelvik
