#include "platform/icmp_echo.h"

#include <cstring>

namespace trelvik {

namespace {

constexpr std::size_t kMinIpHeaderSize = 20;

uint16_t ReadBig16(std::span<const uint8_t> bytes, std::size_t offset)
{
    return static_cast<uint16_t>((bytes[offset] << 8) | bytes[offset + 1]);
}

} // namespace

uint16_t InternetChecksum(std::span<const uint8_t> bytes)
{
    uint32_t sum = 0;
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2)
        sum += static_cast<uint32_t>((bytes[i] << 8) | bytes[i + 1]);
    if (i < bytes.size())
        sum += static_cast<uint32_t>(bytes[i] << 8);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

std::vector<uint8_t> BuildEchoRequest(uint16_t identifier, uint16_t sequence)
{
    std::vector<uint8_t> packet(kIcmpHeaderSize + kEchoData.size(), 0);
    packet[0] = kIcmpEchoRequest;
    packet[4] = static_cast<uint8_t>(identifier >> 8);
    packet[5] = static_cast<uint8_t>(identifier);
    packet[6] = static_cast<uint8_t>(sequence >> 8);
    packet[7] = static_cast<uint8_t>(sequence);
    std::memcpy(packet.data() + kIcmpHeaderSize, kEchoData.data(), kEchoData.size());
    uint16_t checksum = InternetChecksum(packet);
    packet[2] = static_cast<uint8_t>(checksum >> 8);
    packet[3] = static_cast<uint8_t>(checksum);
    return packet;
}

bool IsMatchingEchoReply(std::span<const uint8_t> packet, EchoSocketKind kind, uint16_t identifier,
                         uint16_t sequence)
{
    if (kind == EchoSocketKind::kRaw) {
        if (packet.size() < kMinIpHeaderSize || (packet[0] >> 4) != 4)
            return false;
        std::size_t headerLength = static_cast<std::size_t>(packet[0] & 0x0F) * 4;
        if (headerLength < kMinIpHeaderSize || packet.size() < headerLength)
            return false;
        packet = packet.subspan(headerLength);
    }
    if (packet.size() < kIcmpHeaderSize || packet[0] != kIcmpEchoReply || packet[1] != 0)
        return false;
    if (kind == EchoSocketKind::kRaw && ReadBig16(packet, 4) != identifier)
        return false;
    return ReadBig16(packet, 6) == sequence;
}

PingResult PingAddress(std::string_view address, std::chrono::milliseconds timeout)
{
    std::vector<PingResult> results = PingAddresses({std::string(address)}, timeout);
    return results.front();
}

} // namespace trelvik
