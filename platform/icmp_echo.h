#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trelvik {

inline constexpr std::chrono::milliseconds kDefaultPingTimeout{2000};

// The echo request's data: the text "Data Buffer" and its NUL, 12 bytes.
inline constexpr std::string_view kEchoData{"Data Buffer", 12};

enum class PingOutcome {
    kAnswered,   // an echo reply to this request came back: the address is taken
    kNoAnswer,   // the request went out and nothing answered it within the time-out
    kNotChecked, // no request could be sent: nothing is known about the address
};

enum class PingFailure {
    kNone,
    kNotPermitted, // this user may open neither an ICMP datagram socket nor a raw socket
    kNoSocket,     // the system could not open an ICMP socket for another reason
    kNotResolved,  // the text is not a numeric IPv4 address
    kSendFailed,   // the system refused to send the request (no route, ...)
    kReceiveFailed,
};

struct PingResult {
    PingOutcome outcome = PingOutcome::kNotChecked;
    PingFailure failure = PingFailure::kNone;
    std::string systemError; // the system's own words for a failure, empty otherwise
};

// Sends one ICMP echo request with kEchoData to `address` (dotted text; no name
// lookup) and waits up to `timeout` for its reply. Uses an unprivileged ICMP datagram
// socket, or a raw socket where the system refuses that one. Only an echo reply
// from the address to this very request counts; other ICMP traffic is ignored.
PingResult PingAddress(std::string_view address, std::chrono::milliseconds timeout = kDefaultPingTimeout);

// The same for many addresses at once: one socket, every request sent first, then
// one wait of `timeout` for all the replies, each matched to its request by sender,
// identifier and sequence number. One result per address, in their order.
std::vector<PingResult> PingAddresses(const std::vector<std::string>& addresses,
                                      std::chrono::milliseconds timeout = kDefaultPingTimeout);

// Wire helpers, free of sockets.
enum class EchoSocketKind {
    kDatagram, // the system reads and writes the ICMP message alone and owns the identifier
    kRaw,      // received packets begin with the IP header
};

inline constexpr uint8_t kIcmpEchoReply = 0;
inline constexpr uint8_t kIcmpEchoRequest = 8;
inline constexpr std::size_t kIcmpHeaderSize = 8;

// The RFC 1071 checksum; a packet that carries its own checksum sums to 0.
uint16_t InternetChecksum(std::span<const uint8_t> bytes);

// An echo request: type 8, code 0, identifier, sequence, kEchoData, checksum filled in.
std::vector<uint8_t> BuildEchoRequest(uint16_t identifier, uint16_t sequence);

// Whether `packet` is the echo reply to the request (`identifier`, `sequence`).
// The identifier is compared only on a raw socket: on a datagram socket the system
// chose it and hands the socket only the replies that carry it.
bool IsMatchingEchoReply(std::span<const uint8_t> packet, EchoSocketKind kind, uint16_t identifier,
                         uint16_t sequence);

} // namespace trelvik
