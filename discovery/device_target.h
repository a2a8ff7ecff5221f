#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace trelvik {

// Where the address of a command's device came from.
enum class TargetOrigin {
    kTypedByUser,   // the user typed it (a command-line argument, a field of the form)
    kLoopbackReply, // a device-list row whose reply came from a loopback address
    kOtherReply,    // any other device-list row: its text is the device's own claim
    kUnsetField,    // the 原IP field, which no row click or typing ever set
};

enum class TargetRefusal {
    kNone,
    kUnset,       // no address was ever given
    kThisNetwork, // 0.0.0.0/8: Linux connects 0.0.0.0 to this host
    kLoopback,    // 127.0.0.0/8 claimed by a reply that did not come from loopback
    kMulticast,   // 224.0.0.0/4
    kReserved,    // 240.0.0.0/4 other than the broadcast address
    kBroadcast,   // 255.255.255.255
};

// Whether a connection (web command, upgrade, browser page, address check) may go
// to `address` (number form). No device can hold 0.0.0.0/8, a multicast, reserved
// or broadcast address; 127.0.0.0/8 is this host, allowed only where the user
// typed it or the row's reply itself came from loopback.
TargetRefusal CheckDeviceTarget(uint32_t address, TargetOrigin origin);

// The origin of a device-list row from its reply's sender (host order). A sender
// of 0 means the row was put in without one (the program's own tests feed replies
// that way); the receive path records the sender of every reply it takes in.
TargetOrigin OriginOfReply(uint32_t replyFrom);

// The refusal as the dialog shows it, naming the address.
std::string DeviceTargetMessage(TargetRefusal refusal, std::string_view address);

} // namespace trelvik
