// Any datagram as a ProbeMatches and as a Probe. The invariant: whatever comes,
// what is kept stays within the named bounds and holds at most twice the datagram's
// size in memory, and a row holds only usable XAddrs
// and, when it has an address, one taken from an http:// XAddr to a unicast IPv4 host.
#include "discovery/device_record.h"
#include "discovery/ws_discovery.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace trelvik;
    std::string_view datagram(reinterpret_cast<const char*>(data), size);
    std::vector<ProbeMatch> matches = ParseProbeMatches(datagram);
    Require(matches.size() <= kMaxMatchesPerDatagram);
    Require(HeldBytes(matches) <= kHeldBytesPerDatagramByte * size);
    for (const ProbeMatch& match : matches) {
        Require(match.scopes.size() <= kMaxScopesKept && match.xaddrs.size() <= kMaxXAddrsKept);
        Require(match.endpoint.size() <= kMaxUriBytes && match.relatesTo.size() <= kMaxUriBytes);
        for (const std::string& scope : match.scopes)
            Require(!scope.empty() && scope.size() <= kMaxUriBytes);
        std::optional<DeviceRecord> row = DecodeProbeMatch(match, 1);
        Require(row.has_value() == !match.endpoint.empty());
        if (!row)
            continue;
        Require(row->texts[kColModel].size() <= kMaxDeviceTextBytes && row->onvif.name.size() <= kMaxDeviceTextBytes);
        for (const std::string& xaddr : row->onvif.xaddrs)
            Require(IsUsableXAddr(xaddr));
        if (!row->Ip().empty()) {
            bool fromXAddr = false;
            for (const std::string& xaddr : row->onvif.xaddrs) {
                std::optional<HttpAddress> http = HttpIpv4Address(xaddr);
                fromXAddr = fromXAddr || (http && std::to_string(http->port) == row->HttpPort());
            }
            Require(fromXAddr);
        }
        Require(row->Mac().empty() || row->Mac().size() == 17);
    }
    if (std::optional<Probe> probe = ParseProbe(datagram))
        Require(!probe->messageId.empty() && probe->types.Count() <= 2);
    return 0;
}
