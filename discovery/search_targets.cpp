/*
 * Turns typed search targets into a sorted, merged address list, paces the datagrams sent to such
 * a list and tells which request a reply answered. ParseTargetList reads each part of its entries
 * with ParseTargetSpec, refuses blocks no device can hold and joins the rest in MergeRanges.
 * Contains and At rely on the order that merging leaves. SendPacer stands apart: its caller checks
 * MaySend or NextSend and must report each datagram through Sent, which alone moves the next slot
 * on.
 */
#include "discovery/search_targets.h"

#include "discovery/device_target.h"
#include "platform/ipv4.h"
#include "platform/language.h"
#include "platform/local_interfaces.h"
#include "platform/text_forms.h"

#include <algorithm>
#include <charconv>

namespace trelvik {

namespace {

std::optional<int> ReadPrefix(std::string_view text)
{
    int prefix = 0;
    // Two digits at most cannot overflow an int, so the result of from_chars needs no check; "024"
    // is refused here, "99" by the range below.
    bool digits = !text.empty() && text.size() <= 2 && text.find_first_not_of("0123456789") == std::string_view::npos;
    if (!digits)
        return std::nullopt;
    std::from_chars(text.data(), text.data() + text.size(), prefix);
    if (prefix < kMinTargetPrefix || prefix > 32)
        return std::nullopt;
    return prefix;
}

// Sets `list` to `ranges` sorted, with overlapping or adjacent blocks made one, so
// that each address is sent to once; counts the addresses.
void MergeRanges(TargetList& list, std::vector<AddressRange> ranges)
{
    std::sort(ranges.begin(), ranges.end(),
              [](const AddressRange& a, const AddressRange& b) { return a.first < b.first; });
    list.ranges.clear();
    for (const AddressRange& range : ranges) {
        if (!list.ranges.empty() && uint64_t{range.first} <= uint64_t{list.ranges.back().last} + 1)
            list.ranges.back().last = std::max(list.ranges.back().last, range.last);
        else
            list.ranges.push_back(range);
    }
    list.count = 0;
    for (const AddressRange& range : list.ranges)
        list.count += range.Count();
}

// The lowest address of `range` that no device can hold, by the rule of a typed
// command target (loopback stays allowed: the user named it).
std::optional<uint32_t> FirstNoDeviceAddress(const AddressRange& range)
{
    static constexpr AddressRange kNoDeviceBlocks[] = {
        {0x00000000u, 0x00FFFFFFu}, // 0.0.0.0/8
        {0xE0000000u, 0xFFFFFFFFu}, // 224.0.0.0/4, 240.0.0.0/4 and the broadcast address
    };
    for (const AddressRange& block : kNoDeviceBlocks)
        if (range.first <= block.last && range.last >= block.first)
            return std::max(range.first, block.first);
    return std::nullopt;
}

} // namespace

std::optional<AddressRange> ParseTargetSpec(std::string_view spec)
{
    spec = TrimmedBlanks(spec);
    if (std::size_t slash = spec.find('/'); slash != std::string_view::npos) {
        std::optional<uint32_t> address = ParseIpv4Strict(TrimmedBlanks(spec.substr(0, slash)));
        std::optional<int> prefix = ReadPrefix(TrimmedBlanks(spec.substr(slash + 1)));
        if (!address || !prefix)
            return std::nullopt;
        // The block that holds the address: 10.62.1.7/24 names all of 10.62.1.0/24.
        uint32_t mask = *prefix == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> *prefix);
        // For /24 the mask is 0xFFFFFF00, so the block ends at 10.62.1.255. /32 has its own case
        // above because shifting a 32-bit value by 32 is undefined.
        return AddressRange{*address & mask, (*address & mask) | ~mask};
    }
    if (std::size_t dash = spec.find('-'); dash != std::string_view::npos) {
        std::optional<uint32_t> first = ParseIpv4Strict(TrimmedBlanks(spec.substr(0, dash)));
        std::optional<uint32_t> last = ParseIpv4Strict(TrimmedBlanks(spec.substr(dash + 1)));
        if (!first || !last || *first > *last)
            return std::nullopt;
        return AddressRange{*first, *last};
    }
    std::optional<uint32_t> address = ParseIpv4Strict(spec);
    if (!address)
        return std::nullopt;
    return AddressRange{*address, *address};
}

bool TargetList::Contains(uint32_t address) const
{
    // Finds the first range that starts above the address; as ranges are sorted and disjoint, only
    // the one before it can hold the address. At begin() there is none before.
    auto it = std::upper_bound(ranges.begin(), ranges.end(), address,
                               [](uint32_t value, const AddressRange& range) { return value < range.first; });
    return it != ranges.begin() && address <= std::prev(it)->last;
}

uint32_t TargetList::At(uint64_t index) const
{
    for (const AddressRange& range : ranges) {
        // With ranges .1-.3 and .10-.12, index 4 passes the first three addresses and becomes 1,
        // which gives .11.
        if (index < range.Count())
            return static_cast<uint32_t>(range.first + index);
        index -= range.Count();
    }
    return 0;
}

TargetList ParseTargetList(const std::vector<std::string>& entries)
{
    TargetList list;
    std::vector<AddressRange> ranges;
    for (const std::string& entry : entries) {
        for (const std::string& spec : ParseInterfaceList(entry)) {
            std::optional<AddressRange> range = ParseTargetSpec(spec);
            if (!range) {
                list.fault = TargetListFault::kBadSpec;
                list.badSpec = spec;
                return list;
            }
            if (std::optional<uint32_t> noDevice = FirstNoDeviceAddress(*range)) {
                list.fault = TargetListFault::kNoDevice;
                list.badSpec = spec;
                list.noDevice = *noDevice;
                return list;
            }
            ranges.push_back(*range);
        }
    }
    MergeRanges(list, std::move(ranges));
    // Checked after merging, so addresses named twice do not use up the bound, and a single /16
    // just fits. The count stays for the message although the ranges go.
    if (list.count > kMaxSearchTargets) {
        list.fault = TargetListFault::kTooMany;
        list.ranges.clear();
    }
    return list;
}

void AddTargetAddresses(TargetList& list, const std::vector<uint32_t>& addresses)
{
    // A copy, because MergeRanges clears the list's own ranges before it refills them.
    std::vector<AddressRange> ranges = list.ranges;
    for (uint32_t address : addresses)
        ranges.push_back({address, address});
    MergeRanges(list, std::move(ranges));
}

std::string TargetListMessage(const TargetList& list)
{
    switch (list.fault) {
    case TargetListFault::kNone:
        break;
    case TargetListFault::kBadSpec:
        return FillText(Tr("搜索目标 %1 无效：须为地址、/16 到 /32 的网段或地址范围 A-B"), {list.badSpec});
    case TargetListFault::kTooMany:
        return FillText(Tr("搜索目标共 %1 个地址，最多 %2 个"),
                        {std::to_string(list.count), std::to_string(kMaxSearchTargets)});
    case TargetListFault::kNoDevice:
        return FillText(Tr("搜索目标 %1 无效：%2"),
                        {list.badSpec, DeviceTargetMessage(CheckDeviceTarget(list.noDevice, TargetOrigin::kTypedByUser),
                                                           FormatDottedIp(list.noDevice))});
    }
    return {};
}

// A rate of 2000 gives slots of 0.5 ms and a burst of 20; below 200 the burst is 1. A rate of 0
// counts as 1, which avoids a division by zero.
SendPacer::SendPacer(uint32_t rate, Clock::time_point start)
    : m_interval(std::chrono::nanoseconds(std::chrono::seconds(1)) / std::max<uint32_t>(rate, 1)),
      m_burst(std::max<uint32_t>(rate / 100, 1)),
      m_next(start)
{
}

void SendPacer::Sent(Clock::time_point now)
{
    // A late sender gets back at most `burst` slots; the rest of the lag is lost.
    Clock::time_point earliest = now - m_interval * (m_burst - 1);
    // The next slot follows from the previous one, not from `now`, so small delays do not add up.
    // At rate 2000 a sender 100 ms late is set back to 9.5 ms before `now`, which lets 20
    // datagrams leave at once.
    m_next = std::max(m_next, earliest) + m_interval;
}

bool OnLocalSubnet(uint32_t address, const std::vector<LocalSubnet>& subnets)
{
    return std::any_of(subnets.begin(), subnets.end(), [address](const LocalSubnet& s) { return s.Holds(address); });
}

ReplyVia ClassifyReplyVia(uint32_t from, const TargetList& targets, const std::vector<LocalSubnet>& subnets,
                          bool localSearch)
{
    if (targets.Empty())
        return ReplyVia::kLocal;
    // Without the local search every reply answered a target, whatever its sender.
    if (!localSearch)
        return ReplyVia::kTarget;
    // A target inside a local subnet counts as local, since the local search reaches it too.
    return targets.Contains(from) && !OnLocalSubnet(from, subnets) ? ReplyVia::kTarget : ReplyVia::kLocal;
}

} // namespace trelvik
