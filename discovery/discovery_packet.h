#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace trelvik {

// The discovery protocol: fixed-size UDP datagrams on port 6789.
inline constexpr uint16_t kDiscoveryPort = 6789;
inline constexpr uint32_t kDiscoveryMulticast = 0xE06F6F01; // 224.111.111.1
inline constexpr uint32_t kLimitedBroadcast = 0xFFFFFFFF;   // 255.255.255.255
inline constexpr std::size_t kRequestSize = 256;
inline constexpr std::size_t kReplySize = 336;

inline constexpr std::string_view kRequestMagic = "search.....";
inline constexpr std::string_view kReplyMagic = "tessaramond";

enum DiscoveryKind : uint8_t {
    kKindSearchReply = 1,
    kKindSearchRequest = 2,
    kKindSetNetwork = 3,
};

// Header: szMagic[12] at 0, byKind at 12.
inline constexpr std::size_t kOffMagic = 0;
inline constexpr std::size_t kLenMagic = 12;
inline constexpr std::size_t kOffKind = 12;

// Search request body.
inline constexpr std::size_t kOffLocalIp = 13;
inline constexpr std::size_t kLenAddressText = 48;

// Set-network request body.
inline constexpr std::size_t kOffOrigIp = 13;
inline constexpr std::size_t kOffNewIp = 61;
inline constexpr std::size_t kOffNetMask = 109;
inline constexpr std::size_t kOffGateway = 157;
inline constexpr std::size_t kOffDns = 205;
inline constexpr std::size_t kOffUseDhcp = 253;
inline constexpr std::size_t kOffMacCrc = 255;

// Search reply body.
inline constexpr std::size_t kOffDevType = 13;
inline constexpr std::size_t kLenDevType = 10;
inline constexpr std::size_t kOffMac = 23;
inline constexpr std::size_t kLenMac = 6;
inline constexpr std::size_t kOffIpAddr = 60;
inline constexpr std::size_t kLenIpAddr = 30;
inline constexpr std::size_t kOffModel = 90;
inline constexpr std::size_t kLenModel = 64;
inline constexpr std::size_t kOffHttpPort = 156;
inline constexpr std::size_t kOffRtspPort = 160;
inline constexpr std::size_t kOffChannels = 164;
inline constexpr std::size_t kOffReplyMacCrc = 165;
inline constexpr std::size_t kOffDvsType = 166;
inline constexpr std::size_t kOffTypeExt = 175;
inline constexpr std::size_t kLenTypeExt = 32;

using RequestBytes = std::array<uint8_t, kRequestSize>;
using ReplyBlock = std::array<uint8_t, kReplySize>;

// The 256-byte search request sent from the interface `localAddress`.
RequestBytes BuildSearchRequest(uint32_t localAddress);

// Rewrites the address text of a search request for another sending interface.
void SetSearchRequestLocalIp(RequestBytes& request, uint32_t localAddress);

struct SetNetworkValues {
    uint32_t origIp = 0;
    bool writeAddressFields = true; // false while DHCP is chosen
    uint32_t newIp = 0;
    uint32_t netMask = 0;
    uint32_t gateway = 0;
    uint32_t dns = 0;
    int32_t useDhcp = 0; // only the low byte is sent
    uint8_t macCrc = 0;
};

RequestBytes BuildSetNetworkRequest(const SetNetworkValues& values);

// The acceptance test of a received datagram: magic text exactly "tessaramond" or
// "search....." up to its first NUL, and kind 1. Bytes missing from a short
// datagram count as zero.
bool IsSearchReply(std::span<const uint8_t> datagram);

// Copies a received datagram into a reply block the way the receiver does: bytes
// past its end are zero and the type extension is cleared. Returns false (and
// leaves `block` unspecified) for a datagram that is not a search reply or that
// is longer than a reply.
bool AcceptReceivedDatagram(std::span<const uint8_t> datagram, ReplyBlock& block);

// A device's description of itself, for building replies (the device side).
struct SearchReplyFields {
    std::string magic = std::string(kReplyMagic);
    std::string devType;
    std::array<uint8_t, 6> mac{};
    std::string ipAddr;
    std::string model;
    uint32_t httpPort = 80;
    uint32_t rtspPort = 554;
    uint8_t channels = 1;
    uint8_t macCrc = 0;
    uint8_t dvsType = 0;
};

// Texts longer than their field are cut so that the field keeps its NUL.
ReplyBlock BuildSearchReply(const SearchReplyFields& fields);

// What a device reads from a set-network request (the device side).
struct SetNetworkRequestView {
    std::string origIp;
    std::string newIp;
    std::string netMask;
    std::string gateway;
    std::string dns;
    uint8_t useDhcp = 0;
    uint8_t macCrc = 0;
};

// Reads a set-network request; false when the datagram is not one.
bool ParseSetNetworkRequest(std::span<const uint8_t> datagram, SetNetworkRequestView& out);

// True for a search request (kind 2 with the request magic).
bool IsSearchRequest(std::span<const uint8_t> datagram);

// Reads a NUL-terminated text inside a field; a field without NUL gives all its bytes.
std::string ReadFieldText(std::span<const uint8_t> bytes, std::size_t offset, std::size_t width);

uint32_t ReadBigEndian32(std::span<const uint8_t> bytes, std::size_t offset);

} // namespace trelvik
