#include "cli/target_check.h"

#include "discovery/device_target.h"
#include "platform/ipv4.h"

#include <algorithm>
#include <iostream>
#include <optional>

namespace trelvik::cli {

namespace {

const char* Why(TargetRefusal refusal)
{
    switch (refusal) {
    case TargetRefusal::kThisNetwork:
        return "it reaches this host";
    case TargetRefusal::kMulticast:
        return "a multicast address";
    case TargetRefusal::kReserved:
        return "a reserved address";
    case TargetRefusal::kBroadcast:
        return "the broadcast address";
    case TargetRefusal::kLoopback:
        return "a loopback address";
    case TargetRefusal::kUnset:
        return "no address";
    case TargetRefusal::kNone:
        break;
    }
    return "";
}

// An IPv6 literal as the address it reaches: "::" is this host as 0.0.0.0 is, a
// mapped IPv4 address is that address, a multicast one is refused as such.
std::optional<TargetRefusal> CheckIpv6Literal(std::string_view host)
{
    std::optional<std::array<uint8_t, 16>> address = ParseIpv6Text(host);
    if (!address)
        return std::nullopt;
    const uint8_t* b = address->data();
    auto zeros = [b](int n) { return std::all_of(b, b + n, [](uint8_t x) { return x == 0; }); };
    if (zeros(16))
        return TargetRefusal::kThisNetwork;
    if (b[0] == 0xFF)
        return TargetRefusal::kMulticast;
    if (zeros(10) && b[10] == 0xFF && b[11] == 0xFF) {
        uint32_t v4 = uint32_t{b[12]} << 24 | uint32_t{b[13]} << 16 | uint32_t{b[14]} << 8 | b[15];
        return CheckDeviceTarget(v4, TargetOrigin::kTypedByUser);
    }
    return TargetRefusal::kNone;
}

} // namespace

bool RefuseTypedTarget(std::string_view host)
{
    std::optional<uint32_t> address = ParseIpv4Strict(host);
    std::optional<TargetRefusal> v6 = address ? std::nullopt : CheckIpv6Literal(host);
    if (!address && !v6)
        return false;
    TargetRefusal refusal = address ? CheckDeviceTarget(*address, TargetOrigin::kTypedByUser) : *v6;
    if (refusal == TargetRefusal::kNone)
        return false;
    std::cerr << "trelvik-cli: " << host << " cannot be a device's address (" << Why(refusal)
              << "); nothing sent\n";
    return true;
}

} // namespace trelvik::cli
