#include "discovery/discovery_packet.h"

#include "platform/ipv4.h"

#include <algorithm>
#include <cstring>

namespace trelvik {

namespace {

template <std::size_t N>
void WriteText(std::array<uint8_t, N>& bytes, std::size_t offset, std::size_t width, std::string_view text)
{
    std::fill_n(bytes.begin() + offset, width, 0);
    std::size_t len = std::min(text.size(), width - 1);
    std::copy_n(text.begin(), len, bytes.begin() + offset);
}

template <std::size_t N>
void WriteBigEndian32(std::array<uint8_t, N>& bytes, std::size_t offset, uint32_t value)
{
    bytes[offset] = static_cast<uint8_t>(value >> 24);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 16);
    bytes[offset + 2] = static_cast<uint8_t>(value >> 8);
    bytes[offset + 3] = static_cast<uint8_t>(value);
}

RequestBytes NewRequest(DiscoveryKind kind)
{
    RequestBytes request{};
    WriteText(request, kOffMagic, kLenMagic, kRequestMagic);
    request[kOffKind] = kind;
    return request;
}

// The magic text as the receiver sees it: up to the first NUL within the datagram.
std::string_view MagicText(std::span<const uint8_t> datagram)
{
    std::size_t limit = std::min(datagram.size(), kLenMagic);
    const char* begin = reinterpret_cast<const char*>(datagram.data());
    std::size_t len = 0;
    while (len < limit && begin[len] != '\0')
        ++len;
    return {begin, len};
}

uint8_t ByteAt(std::span<const uint8_t> datagram, std::size_t offset)
{
    return offset < datagram.size() ? datagram[offset] : 0;
}

} // namespace

RequestBytes BuildSearchRequest(uint32_t localAddress)
{
    RequestBytes request = NewRequest(kKindSearchRequest);
    SetSearchRequestLocalIp(request, localAddress);
    return request;
}

void SetSearchRequestLocalIp(RequestBytes& request, uint32_t localAddress)
{
    WriteText(request, kOffLocalIp, kLenAddressText, FormatDottedIp(localAddress));
}

RequestBytes BuildSetNetworkRequest(const SetNetworkValues& values)
{
    RequestBytes request = NewRequest(kKindSetNetwork);
    request[kOffUseDhcp] = static_cast<uint8_t>(values.useDhcp & 0xFF);
    WriteText(request, kOffOrigIp, kLenAddressText, FormatDottedIp(values.origIp));
    if (values.writeAddressFields) {
        WriteText(request, kOffNewIp, kLenAddressText, FormatDottedIp(values.newIp));
        WriteText(request, kOffNetMask, kLenAddressText, FormatDottedIp(values.netMask));
        WriteText(request, kOffGateway, kLenAddressText, FormatDottedIp(values.gateway));
        WriteText(request, kOffDns, kLenAddressText, FormatDottedIp(values.dns));
    }
    request[kOffMacCrc] = values.macCrc;
    return request;
}

bool IsSearchReply(std::span<const uint8_t> datagram)
{
    std::string_view magic = MagicText(datagram);
    // A magic without its NUL inside the 12-byte field is longer than either text.
    bool terminated = magic.size() < kLenMagic;
    bool magicOk = terminated && (magic == kReplyMagic || magic == kRequestMagic);
    return magicOk && ByteAt(datagram, kOffKind) == kKindSearchReply;
}

bool AcceptReceivedDatagram(std::span<const uint8_t> datagram, ReplyBlock& block)
{
    if (datagram.size() > kReplySize)
        return false;
    std::copy(datagram.begin(), datagram.end(), block.begin());
    std::fill(block.begin() + static_cast<std::ptrdiff_t>(datagram.size()), block.end(), 0);
    block[kOffTypeExt] = 0;
    return IsSearchReply(block);
}

ReplyBlock BuildSearchReply(const SearchReplyFields& fields)
{
    ReplyBlock reply{};
    WriteText(reply, kOffMagic, kLenMagic, fields.magic);
    reply[kOffKind] = kKindSearchReply;
    WriteText(reply, kOffDevType, kLenDevType, fields.devType);
    std::copy(fields.mac.begin(), fields.mac.end(), reply.begin() + kOffMac);
    WriteText(reply, kOffIpAddr, kLenIpAddr, fields.ipAddr);
    WriteText(reply, kOffModel, kLenModel, fields.model);
    WriteBigEndian32(reply, kOffHttpPort, fields.httpPort);
    WriteBigEndian32(reply, kOffRtspPort, fields.rtspPort);
    reply[kOffChannels] = fields.channels;
    reply[kOffReplyMacCrc] = fields.macCrc;
    reply[kOffDvsType] = fields.dvsType;
    return reply;
}

std::string ReadFieldText(std::span<const uint8_t> bytes, std::size_t offset, std::size_t width)
{
    if (offset >= bytes.size())
        return {};
    std::size_t end = std::min(bytes.size(), offset + width);
    const char* begin = reinterpret_cast<const char*>(bytes.data()) + offset;
    std::size_t len = 0;
    while (offset + len < end && begin[len] != '\0')
        ++len;
    return std::string(begin, len);
}

uint32_t ReadBigEndian32(std::span<const uint8_t> bytes, std::size_t offset)
{
    return (uint32_t{ByteAt(bytes, offset)} << 24) | (uint32_t{ByteAt(bytes, offset + 1)} << 16) |
           (uint32_t{ByteAt(bytes, offset + 2)} << 8) | uint32_t{ByteAt(bytes, offset + 3)};
}

bool IsSearchRequest(std::span<const uint8_t> datagram)
{
    return datagram.size() > kOffKind && MagicText(datagram) == kRequestMagic &&
           ByteAt(datagram, kOffKind) == kKindSearchRequest;
}

bool ParseSetNetworkRequest(std::span<const uint8_t> datagram, SetNetworkRequestView& out)
{
    if (datagram.size() < kRequestSize || MagicText(datagram) != kRequestMagic ||
        datagram[kOffKind] != kKindSetNetwork)
        return false;
    out.origIp = ReadFieldText(datagram, kOffOrigIp, kLenAddressText);
    out.newIp = ReadFieldText(datagram, kOffNewIp, kLenAddressText);
    out.netMask = ReadFieldText(datagram, kOffNetMask, kLenAddressText);
    out.gateway = ReadFieldText(datagram, kOffGateway, kLenAddressText);
    out.dns = ReadFieldText(datagram, kOffDns, kLenAddressText);
    out.useDhcp = datagram[kOffUseDhcp];
    out.macCrc = datagram[kOffMacCrc];
    return true;
}

} // namespace trelvik
