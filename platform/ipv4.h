#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trelvik {

// Dotted text of a number-form address: "%d.%d.%d.%d", first octet from the top byte.
std::string FormatDottedIp(uint32_t address);

// Reads dotted text the lenient way the device list needs: the text is cut at its
// first three full stops, each piece read by LowByteOfDecimal (leading blanks,
// optional sign, digits up to the first non-digit; none gives 0; its low 8 bits).
// A text with fewer than three full stops gives 0.
uint32_t ParseDottedIp(std::string_view text);

// Strict form for outside input: exactly four decimal octets 0-255 without
// leading zeros, and nothing else.
std::optional<uint32_t> ParseIpv4Strict(std::string_view text);

// The blocks of the address space that no device on a LAN holds as its own, and
// loopback, which only a device on this machine (the simulator) does.
// An IPv6 literal ("::1", "::ffff:10.0.0.1") as its 16 bytes, by the system's
// own reader; nothing for any other text.
std::optional<std::array<uint8_t, 16>> ParseIpv6Text(std::string_view text);

enum class Ipv4Block { kHost, kThisNetwork, kLoopback, kMulticast, kReserved, kBroadcast };
Ipv4Block BlockOf(uint32_t address);

} // namespace trelvik
