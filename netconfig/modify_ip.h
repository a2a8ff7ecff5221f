#pragma once

#include "platform/language.h"
#include "discovery/discovery_packet.h"
#include "netconfig/new_address_rule.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace trelvik {

class SearchTransport;

inline constexpr std::string_view kInvalidNewIpMessage = TrNoop("非法IP 地址");
inline constexpr std::string_view kGatewayOutsidePrefixQuestion = TrNoop("IP和网关不在同一网段,确认修改?");

inline constexpr uint32_t kDefaultNetMask = 0xFFFFFF00; // 255.255.255.0, the form's start value

// The edit form below the device list, in number form (first octet in the top byte).
struct NetworkForm {
    uint32_t origIp = 0;    // 原IP: current address of the target device
    uint32_t newIp = 0;     // 新IP
    uint32_t netMask = kDefaultNetMask;
    uint32_t gateway = 0;   // 0: left empty
    uint32_t dns = 0;       // 0: left empty
    int32_t useDhcp = 0;    // the DHCP box: 1 ticked
    uint8_t macCrc = 0;     // the target's MAC check value as the device reported it
    // Where the reply of the row that set 原IP came from; 0 when 原IP was typed.
    uint32_t replyFrom = 0;
};

// Where a unicast set-network request goes: the address the device's reply came
// from, never one a reply merely names; 原IP itself when the user typed it.
uint32_t UnicastAddressOf(const NetworkForm& form);

// Where the request goes when the device's reply came from another address than
// the one it reports (`origIp`), in the language in use; empty when they agree.
std::string UnicastAddressNote(uint32_t origIp, uint32_t replyFrom);

enum class ModifyIpAction {
    kRefuse,     // show `message` (OK only); nothing is sent, the form stays as it was
    kAskGateway, // ask `message` (OK/Cancel); on OK call ConfirmModifyIpForm, on Cancel stop
    kSend,       // show `form` (it may hold filled-in values), then SendModifyIp(transport, form)
};

struct ModifyIpDecision {
    ModifyIpAction action = ModifyIpAction::kRefuse;
    std::string message; // the text to show for kRefuse and kAskGateway, empty for kSend
    NetworkForm form;    // the form to show and send: the input plus any filled-in values
    NewAddressFault fault = NewAddressFault::kNone; // why the new address or mask was refused, if by that rule
    bool gatewayFilledIn = false;
    bool dnsFilledIn = false;
};

// The checks and defaults of 修改IP, in their order: a new address whose last octet is
// 0 or 255 is refused (also with DHCP ticked); while DHCP is not ticked, a new
// address or mask that the new-address rule refuses for the device at 原IP is
// refused; an empty gateway becomes the new address with last octet 1; a gateway
// outside the new address's /24 (the mask plays no part) needs the user's word; an
// empty DNS becomes the new address with last octet 1.
ModifyIpDecision CheckModifyIpForm(const NetworkForm& form);

// The same after the user answered OK to the gateway question: never asks again.
ModifyIpDecision ConfirmModifyIpForm(const NetworkForm& form);

// The set-network request's values: the address fields only while DHCP is not ticked
// (the 新IP field is enabled exactly then).
SetNetworkValues ToSetNetworkValues(const NetworkForm& form);

// How the request reached a device that no local subnet holds.
enum class RoutedSend {
    kLocalSubnet, // on a local subnet: multicast and broadcast only
    kUnicast,     // also sent to its address, from the socket the route leaves by
    kNoRoute,     // no route leads there (or none from an interface we may use)
};

// Opens the missing search sockets and sends the request on every live one:
// multicast, pause, broadcast, socket by socket. When no local subnet holds the
// device (UnicastAddressOf), the request first goes there by unicast:
// routers pass neither copy of the local search. The local copies still follow,
// for a device that sits on the LAN with an address of another subnet. Returns the
// sockets used (0: none, nothing sent).
std::size_t SendModifyIp(SearchTransport& transport, const NetworkForm& form, RoutedSend* routed = nullptr);

// SendModifyIp for several devices at once: the routed ones' unicast first, then
// the local copies of all requests with their pauses overlapping, so a hundred
// devices take one pause per socket, not a hundred. Returns the sockets used.
std::size_t SendModifyIpBatch(SearchTransport& transport, const std::vector<NetworkForm>& forms);

} // namespace trelvik
