#pragma once

#include <cstdint>
#include <string>

namespace trelvik {

// Why an address may not be given to a device, or a mask not sent with it.
enum class NewAddressFault {
    kNone,
    kMask,            // not contiguous ones, or shorter than /8 or longer than /30
    kThisNetwork,     // 0.0.0.0/8
    kMulticast,       // 224.0.0.0/4
    kReserved,        // 240.0.0.0/4 other than 255.255.255.255
    kBroadcast,       // 255.255.255.255
    kLoopback,        // 127.0.0.0/8 for a device that is not on loopback itself
    kSubnetNetwork,   // the network address of its subnet
    kSubnetBroadcast, // the broadcast address of its subnet
};

inline constexpr int kShortestNetMaskPrefix = 8;
inline constexpr int kLongestNetMaskPrefix = 30;

// A mask is contiguous ones from the top, /8 to /30.
NewAddressFault CheckNetMask(uint32_t mask);

// Whether the kind of `address` is one a device may hold, for the device now at
// `current`: 127.0.0.0/8 only for a device there too (the simulated devices), since
// a real one moved there would be lost to the LAN. Under a mask of /8 or longer
// every address of a subnet is of one kind.
NewAddressFault CheckAddressKind(uint32_t address, uint32_t current);

// The whole rule for a new address with its mask, for the device now at
// `current`: the mask, the kind, then neither the network nor the broadcast
// address of its subnet.
NewAddressFault CheckNewHostAddress(uint32_t address, uint32_t mask, uint32_t current);

// The fault as the user reads it, naming the address (or the mask) and saying
// that nothing was sent. Empty for kNone.
std::string NewAddressFaultMessage(NewAddressFault fault, uint32_t address, uint32_t mask, uint32_t current);

// The prefix length of a contiguous mask (255.255.255.0 is 24); -1 for any other.
int NetMaskPrefix(uint32_t mask);

} // namespace trelvik
