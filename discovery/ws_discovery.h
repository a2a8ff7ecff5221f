#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace trelvik {

// WS-Discovery (April 2005) over SOAP-over-UDP, as ONVIF devices speak it: the
// Probe a client multicasts, its repeat schedule and the ProbeMatches that come back.

inline constexpr uint32_t kWsDiscoveryGroup = 0xEFFFFFFA; // 239.255.255.250
inline constexpr uint16_t kWsDiscoveryPort = 3702;
inline constexpr int kWsDiscoveryTtl = 1;

inline constexpr std::string_view kSoapEnvelopeNs = "http://www.w3.org/2003/05/soap-envelope";
inline constexpr std::string_view kWsAddressingNs = "http://schemas.xmlsoap.org/ws/2004/08/addressing";
inline constexpr std::string_view kWsDiscoveryNs = "http://schemas.xmlsoap.org/ws/2005/04/discovery";
inline constexpr std::string_view kProbeAction = "http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe";
inline constexpr std::string_view kProbeMatchesAction = "http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches";
inline constexpr std::string_view kWsDiscoveryTo = "urn:schemas-xmlsoap-org:ws:2005:04:discovery";
inline constexpr std::string_view kOnvifNetworkNs = "http://www.onvif.org/ver10/network/wsdl";
inline constexpr std::string_view kOnvifDeviceNs = "http://www.onvif.org/ver10/device/wsdl";
inline constexpr std::string_view kOnvifScopePrefix = "onvif://www.onvif.org/";

// Limits on what one ProbeMatches datagram may cost. A UDP payload over IPv4 is at
// most 65 507 bytes; what is kept of it is bounded again, so that a datagram of
// thousands of scopes or one long text costs the same as a small one.
inline constexpr std::size_t kMaxProbeMatchesBytes = 65507;
inline constexpr std::size_t kMaxMatchesPerDatagram = 8;
inline constexpr std::size_t kMaxScopesKept = 32;
inline constexpr std::size_t kMaxXAddrsKept = 8;
inline constexpr std::size_t kMaxTypesKept = 8;       // Types items read of one element
inline constexpr std::size_t kMaxUriBytes = 512;      // one scope, XAddr or endpoint
inline constexpr std::size_t kMaxListTextBytes = 8192; // the text of one Scopes, XAddrs or Types element
inline constexpr std::size_t kMaxDeviceTextBytes = 64; // name and model as listed

// A qualified name: namespace and local name, whatever prefix the sender used.
struct QName {
    std::string ns;
    std::string local;

    bool operator==(const QName&) const = default;
};

inline const QName kNetworkVideoTransmitterType{std::string(kOnvifNetworkNs), "NetworkVideoTransmitter"};
inline const QName kOnvifDeviceType{std::string(kOnvifDeviceNs), "Device"};

// The two Probes an ONVIF search sends. A Probe matches only a target that has all
// its Types, so each type goes in a Probe of its own.
inline const std::vector<QName> kOnvifProbeTypes{kNetworkVideoTransmitterType, kOnvifDeviceType};

// The two types as what a parsed message keeps of its Types: which of them it names,
// not the names themselves, whose namespace a sender may make as long as its datagram.
enum class OnvifType : uint8_t { kNetworkVideoTransmitter = 1, kDevice = 2 };
inline constexpr OnvifType kOnvifTypes[] = {OnvifType::kNetworkVideoTransmitter, OnvifType::kDevice};

struct OnvifTypeSet {
    uint8_t bits = 0;
    bool other = false; // a type that is neither was named too

    bool Has(OnvifType type) const { return (bits & static_cast<uint8_t>(type)) != 0; }
    void Add(OnvifType type) { bits = static_cast<uint8_t>(bits | static_cast<uint8_t>(type)); }
    // How many of the two are named.
    std::size_t Count() const { return (Has(OnvifType::kNetworkVideoTransmitter) ? 1 : 0) + (Has(OnvifType::kDevice) ? 1 : 0); }
    bool operator==(const OnvifTypeSet&) const = default;
};

const QName& QNameOf(OnvifType type);
// The ONVIF type a namespace and local name stand for, if any.
std::optional<OnvifType> OnvifTypeOf(std::string_view ns, std::string_view local);

// "urn:uuid:" and a random version-4 UUID.
std::string NewMessageId(std::mt19937_64& random);

// A SOAP 1.2 Probe for targets of `type`.
std::string BuildProbe(std::string_view messageId, const QName& type);

// When the copies of one multicast message go out, from the first one's send: the
// first at 0, the second after a random gap of 50-250 ms, each later gap twice the
// one before and at most 500 ms.
struct ProbeRepeatRule {
    int repeats = 2; // copies after the first
    std::chrono::milliseconds minDelay{50};
    std::chrono::milliseconds maxDelay{250};
    std::chrono::milliseconds upperDelay{500};
    // How long a search keeps listening after its last copy: targets answer within 500 ms.
    std::chrono::milliseconds listenAfter{600};
};

// The send times of the copies for a first gap of `firstGap` (clamped into the
// rule's range), keeping only those after which the search still listens
// `listenAfter` within `wait`. The first copy always goes.
std::vector<std::chrono::milliseconds> ProbeRepeatTimes(const ProbeRepeatRule& rule, std::chrono::milliseconds firstGap,
                                                        std::chrono::milliseconds wait);

// One ProbeMatch as it came, bounded by the limits above.
struct ProbeMatch {
    std::string relatesTo;           // the MessageID of the Probe it answers
    std::string endpoint;            // EndpointReference Address: the device's stable identity
    OnvifTypeSet types;
    std::vector<std::string> scopes;
    std::vector<std::string> xaddrs; // as sent, before any is judged
};

// Whatever a datagram says, its parsed matches hold at most this many times its own
// size in memory (HeldBytes): what does not fit is left out, later items first.
inline constexpr std::size_t kHeldBytesPerDatagramByte = 2;

// The memory a match holds beyond its own struct: its texts and lists as allocated.
std::size_t HeldBytes(const ProbeMatch& match);
// The memory a parsed datagram holds: the matches' slots and what each holds.
std::size_t HeldBytes(const std::vector<ProbeMatch>& matches);

// Reads the ProbeMatch elements of a ProbeMatches message, within the byte budget
// above. Empty when the datagram is longer than kMaxProbeMatchesBytes, is not
// well-formed XML, holds a document type declaration, or is not a ProbeMatches
// message. Never fetches anything.
std::vector<ProbeMatch> ParseProbeMatches(std::string_view datagram);

// A Probe as a target reads it: the MessageID to answer and the Types asked for
// (none, and no other: any target matches).
struct Probe {
    std::string messageId;
    OnvifTypeSet types;
};
// Empty when the datagram is not a Probe, not well-formed, or holds a document type.
std::optional<Probe> ParseProbe(std::string_view datagram);

// A device service address worth keeping: an http or https URL whose host is a
// unicast address (IPv4 or a bracketed IPv6 literal), not a name or a group.
bool IsUsableXAddr(std::string_view url);

// The host and port of an http:// URL to a unicast IPv4 address; port 80 when none is given.
struct HttpAddress {
    uint32_t address = 0;
    uint16_t port = 80;
};
std::optional<HttpAddress> HttpIpv4Address(std::string_view url);

// %XX sequences decoded; a bad sequence stays as it is.
std::string PercentDecode(std::string_view text);

// The value of an ONVIF scope "onvif://www.onvif.org/<key>/<value>" whose key
// equals `key` (case-insensitive), percent-decoded: the first such scope's.
std::optional<std::string> OnvifScopeValue(const std::vector<std::string>& scopes, std::string_view key);

// A MAC text in any of the usual spellings (colons, hyphens, none) as "AA:BB:CC:DD:EE:FF".
std::optional<std::string> ReadScopeMac(std::string_view text);

// Text from a device cut to `most` bytes on a character boundary (the parser's
// output is UTF-8). Steering characters stay: every front end shows device texts
// through the one sanitiser, as it does the family's.
std::string ListText(std::string_view utf8, std::size_t most = kMaxDeviceTextBytes);

} // namespace trelvik
