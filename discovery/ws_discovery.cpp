#include "discovery/ws_discovery.h"

#include "discovery/xml_reader.h"
#include "platform/ipv4.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

namespace trelvik {

namespace {

// Devices of the 2005/08 addressing draft put their replies in that namespace.
constexpr std::string_view kWsAddressing2005Ns = "http://www.w3.org/2005/08/addressing";

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The longest text a std::string holds inside itself, without a heap block.
const std::size_t kInlineChars = std::string().capacity();

// The heap block a string of `length` characters made from a view takes.
std::size_t HeapBytesOf(std::size_t length)
{
    return length > kInlineChars ? length + 1 : 0;
}

std::size_t HeapBytes(const std::string& text)
{
    return text.capacity() > kInlineChars ? text.capacity() + 1 : 0;
}

std::size_t HeapBytes(const std::vector<std::string>& list)
{
    std::size_t bytes = list.capacity() * sizeof(std::string);
    for (const std::string& item : list)
        bytes += HeapBytes(item);
    return bytes;
}

// The bytes a parsed datagram may still take.
class ByteBudget {
public:
    explicit ByteBudget(std::size_t bytes) : m_left(bytes) {}
    // Takes `bytes` when they fit; false (and nothing taken) when not.
    bool Take(std::size_t bytes)
    {
        if (bytes > m_left)
            return false;
        m_left -= bytes;
        return true;
    }

private:
    std::size_t m_left;
};

// Blank-separated items of an XML list value, at most `most`, each at most
// kMaxUriBytes long (a longer one is dropped, not cut: a cut URI names another),
// as long as `budget` pays for each (the first one it cannot ends the list).
std::vector<std::string> SplitList(std::string_view text, bool cut, std::size_t most, ByteBudget& budget)
{
    std::vector<std::string_view> items;
    std::size_t i = 0;
    while (i < text.size() && items.size() < most) {
        while (i < text.size() && IsBlank(text[i]))
            ++i;
        std::size_t start = i;
        while (i < text.size() && !IsBlank(text[i]))
            ++i;
        // The last item of a text cut at its bound may itself be cut.
        if (i == text.size() && cut)
            break;
        if (i == start || i - start > kMaxUriBytes)
            continue;
        if (!budget.Take(sizeof(std::string) + HeapBytesOf(i - start)))
            break;
        items.push_back(text.substr(start, i - start));
    }
    // Made to size: the budget paid for these slots, not for a doubled vector.
    std::vector<std::string> kept;
    kept.reserve(items.size());
    for (std::string_view item : items)
        kept.emplace_back(item);
    return kept;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// Reads the messages a client and a target exchange: Probe and ProbeMatches.
class ProbeMatchesReader : public XmlEvents {
public:
    // What the matches may keep of a datagram of `size` bytes.
    explicit ProbeMatchesReader(std::size_t size) : m_budget(size * kHeldBytesPerDatagramByte) {}

    // Whether the datagram is well-formed XML without a document type.
    bool Read(std::string_view datagram) { return ReadXml(datagram, *this); }

    void StartElement(std::string_view name) override { Start(name); }
    void EndElement() override { End(); }
    void Characters(std::string_view text) override { Text(text.data(), static_cast<int>(text.size())); }
    void StartPrefix(std::string_view prefix, std::string_view uri) override { m_prefixes.emplace_back(prefix, uri); }
    void EndPrefix() override
    {
        if (!m_prefixes.empty())
            m_prefixes.pop_back();
    }

private:
    enum class Kind {
        kOther, kEnvelope, kHeader, kBody, kRelatesTo, kMessageId, kMatches, kMatch, kSkippedMatch,
        kEndpointReference, kAddress, kTypes, kScopes, kXAddrs, kProbe, kProbeTypes
    };

    static bool IsAddressingNs(std::string_view ns) { return ns == kWsAddressingNs || ns == kWsAddressing2005Ns; }

    Kind KindOf(std::string_view ns, std::string_view local) const
    {
        Kind parent = m_kinds.empty() ? Kind::kOther : m_kinds.back();
        if (m_kinds.empty())
            return ns == kSoapEnvelopeNs && local == "Envelope" ? Kind::kEnvelope : Kind::kOther;
        switch (parent) {
        case Kind::kEnvelope:
            if (ns == kSoapEnvelopeNs && local == "Header")
                return Kind::kHeader;
            if (ns == kSoapEnvelopeNs && local == "Body")
                return Kind::kBody;
            break;
        case Kind::kHeader:
            if (IsAddressingNs(ns) && local == "RelatesTo")
                return Kind::kRelatesTo;
            if (IsAddressingNs(ns) && local == "MessageID")
                return Kind::kMessageId;
            break;
        case Kind::kBody:
            if (ns == kWsDiscoveryNs && local == "ProbeMatches")
                return Kind::kMatches;
            if (ns == kWsDiscoveryNs && local == "Probe")
                return Kind::kProbe;
            break;
        case Kind::kProbe:
            if (ns == kWsDiscoveryNs && local == "Types")
                return Kind::kProbeTypes;
            break;
        case Kind::kMatches:
            if (ns == kWsDiscoveryNs && local == "ProbeMatch")
                return m_matches.size() < kMaxMatchesPerDatagram && !m_budgetSpent ? Kind::kMatch
                                                                                    : Kind::kSkippedMatch;
            break;
        case Kind::kMatch:
            if (IsAddressingNs(ns) && local == "EndpointReference")
                return Kind::kEndpointReference;
            if (ns == kWsDiscoveryNs && local == "Types")
                return Kind::kTypes;
            if (ns == kWsDiscoveryNs && local == "Scopes")
                return Kind::kScopes;
            if (ns == kWsDiscoveryNs && local == "XAddrs")
                return Kind::kXAddrs;
            break;
        case Kind::kEndpointReference:
            if (IsAddressingNs(ns) && local == "Address")
                return Kind::kAddress;
            break;
        default:
            break;
        }
        return Kind::kOther;
    }

    static bool KeepsText(Kind kind)
    {
        return kind == Kind::kRelatesTo || kind == Kind::kMessageId || kind == Kind::kAddress ||
               kind == Kind::kTypes || kind == Kind::kScopes || kind == Kind::kXAddrs || kind == Kind::kProbeTypes;
    }

    // The namespace a prefix stands for at this point of the document; null when
    // none was declared. Read in place: a namespace may be as long as the datagram.
    const std::string* Resolve(std::string_view prefix) const
    {
        for (auto it = m_prefixes.rbegin(); it != m_prefixes.rend(); ++it)
            if (it->first == prefix)
                return &it->second;
        return nullptr;
    }

    // Which of the ONVIF types the first kMaxTypesKept items name, and whether any
    // other type is among them.
    OnvifTypeSet ReadTypes(std::string_view text) const
    {
        OnvifTypeSet types;
        std::size_t read = 0;
        std::size_t i = 0;
        while (i < text.size() && read < kMaxTypesKept) {
            while (i < text.size() && IsBlank(text[i]))
                ++i;
            std::size_t start = i;
            while (i < text.size() && !IsBlank(text[i]))
                ++i;
            // The last item of a text cut at its bound may itself be cut.
            if (i == start || (i == text.size() && m_textCut))
                break;
            ++read;
            std::string_view item = text.substr(start, i - start);
            std::size_t colon = item.find(':');
            std::string_view prefix = colon == std::string_view::npos ? std::string_view() : item.substr(0, colon);
            std::string_view local = colon == std::string_view::npos ? item : item.substr(colon + 1);
            const std::string* ns = Resolve(prefix);
            // A prefix nobody declared names no type.
            if (!ns && !prefix.empty())
                continue;
            if (std::optional<OnvifType> type = OnvifTypeOf(ns ? std::string_view(*ns) : std::string_view(), local))
                types.Add(*type);
            else
                types.other = true;
        }
        return types;
    }

    // The text of an element kept whole, when it fits the budget.
    bool KeepText(std::string& out, std::string_view text)
    {
        if (m_textCut || text.size() > kMaxUriBytes || !m_budget.Take(HeapBytesOf(text.size())))
            return false;
        out = std::string(text); // made to size: assigning in place may take more
        return true;
    }

    void Start(std::string_view full)
    {
        std::size_t split = full.find(kXmlNsSeparator);
        std::string_view ns = split == std::string_view::npos ? std::string_view() : full.substr(0, split);
        std::string_view local = split == std::string_view::npos ? full : full.substr(split + 1);
        Kind kind = KindOf(ns, local);
        if (kind == Kind::kMatches)
            m_sawMatches = true;
        if (kind == Kind::kProbe)
            m_sawProbe = true;
        if (kind == Kind::kMatch) {
            // A match pays for its slot and its copy of the RelatesTo (of the header,
            // before the body in any real message) before anything of its own. Once
            // one cannot pay, none after it is read either.
            std::size_t cost = sizeof(ProbeMatch) + HeapBytesOf(m_relatesTo.size());
            if (m_budget.Take(cost)) {
                m_matches.emplace_back();
                m_relatesToPaid.push_back(!m_relatesTo.empty());
            } else {
                m_budgetSpent = true;
                kind = Kind::kSkippedMatch;
            }
        }
        m_kinds.push_back(kind);
        m_text.clear();
        m_textCut = false;
    }

    void End()
    {
        Kind kind = m_kinds.back();
        m_kinds.pop_back();
        if (!KeepsText(kind))
            return;
        std::string_view text = Trim(m_text);
        switch (kind) {
        case Kind::kRelatesTo:
            // The first counts: the matches read after it have paid for its copies.
            if (m_relatesTo.empty() && !m_textCut && text.size() <= kMaxUriBytes)
                m_relatesTo = text;
            break;
        case Kind::kMessageId:
            if (!m_textCut && text.size() <= kMaxUriBytes)
                m_messageId = text;
            break;
        case Kind::kProbeTypes:
            m_probeTypes = ReadTypes(text);
            break;
        case Kind::kAddress:
            // A match's first Address, Scopes and XAddrs count; a repeat would be paid for twice.
            if (m_matches.back().endpoint.empty())
                KeepText(m_matches.back().endpoint, text);
            break;
        case Kind::kTypes:
            m_matches.back().types = ReadTypes(text);
            break;
        case Kind::kScopes:
            if (m_matches.back().scopes.empty())
                m_matches.back().scopes = SplitList(text, m_textCut, kMaxScopesKept, m_budget);
            break;
        case Kind::kXAddrs:
            if (m_matches.back().xaddrs.empty())
                m_matches.back().xaddrs = SplitList(text, m_textCut, kMaxXAddrsKept, m_budget);
            break;
        default:
            break;
        }
        m_text.clear();
    }

    void Text(const char* data, int length)
    {
        if (m_kinds.empty() || !KeepsText(m_kinds.back()))
            return;
        std::size_t room = kMaxListTextBytes - m_text.size();
        std::size_t size = static_cast<std::size_t>(length);
        if (size > room) {
            size = room;
            m_textCut = true;
        }
        m_text.append(data, size);
    }

    ByteBudget m_budget;
    bool m_budgetSpent = false;
    std::vector<Kind> m_kinds;
    std::vector<std::pair<std::string, std::string>> m_prefixes;
    std::string m_text;
    bool m_textCut = false;
    bool m_sawMatches = false;
    bool m_sawProbe = false;
    std::string m_relatesTo;
    std::string m_messageId;
    OnvifTypeSet m_probeTypes;
    std::vector<ProbeMatch> m_matches;
    std::vector<bool> m_relatesToPaid; // by match

public:
    bool SawMatches() const { return m_sawMatches; }
    bool SawProbe() const { return m_sawProbe; }
    const std::string& RelatesTo() const { return m_relatesTo; }
    const std::string& MessageId() const { return m_messageId; }
    OnvifTypeSet ProbeTypes() const { return m_probeTypes; }
    std::vector<ProbeMatch>& Matches() { return m_matches; }
    // Pays for match `i`'s copy of the RelatesTo text, unless it did when it began.
    bool PayRelatesTo(std::size_t i)
    {
        return m_relatesToPaid[i] || m_budget.Take(HeapBytesOf(m_relatesTo.size()));
    }
};

// The host part of an http(s) URL: the text between "//" and the first "/", "?" or
// "#", and the port text after it (empty when none).
struct UrlParts {
    bool https = false;
    std::string_view host; // IPv6 literal with its brackets
    std::string_view port;
};

std::optional<UrlParts> SplitUrl(std::string_view url)
{
    UrlParts parts;
    if (StartsWithNoCase(url, "http://"))
        url.remove_prefix(7);
    else if (StartsWithNoCase(url, "https://")) {
        url.remove_prefix(8);
        parts.https = true;
    } else
        return std::nullopt;
    std::string_view authority = url.substr(0, url.find_first_of("/?#"));
    if (authority.find('@') != std::string_view::npos)
        return std::nullopt;
    if (authority.starts_with('[')) {
        std::size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        parts.host = authority.substr(0, close + 1);
        std::string_view rest = authority.substr(close + 1);
        if (!rest.empty() && !rest.starts_with(':'))
            return std::nullopt;
        parts.port = rest.empty() ? rest : rest.substr(1);
    } else {
        std::size_t colon = authority.find(':');
        parts.host = authority.substr(0, colon);
        parts.port = colon == std::string_view::npos ? std::string_view() : authority.substr(colon + 1);
    }
    return parts;
}

std::optional<uint16_t> ReadPort(std::string_view text, uint16_t absent)
{
    if (text.empty())
        return absent;
    if (text.size() > 5 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    unsigned long value = std::stoul(std::string(text));
    if (value == 0 || value > 65535)
        return std::nullopt;
    return static_cast<uint16_t>(value);
}

bool IsUnicastIpv4(uint32_t address)
{
    Ipv4Block block = BlockOf(address);
    // Loopback stays: a device on this machine (the simulator) answers from there.
    return block == Ipv4Block::kHost || block == Ipv4Block::kLoopback;
}

// An IPv6 literal in brackets that names one host: not unspecified, not a group.
bool IsUnicastIpv6Literal(std::string_view bracketed)
{
    if (bracketed.size() < 4 || bracketed.front() != '[' || bracketed.back() != ']')
        return false;
    std::string_view inner = bracketed.substr(1, bracketed.size() - 2);
    inner = inner.substr(0, inner.find('%')); // a zone names the link, not the host
    if (inner.empty() || inner.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos ||
        inner.find(':') == std::string_view::npos)
        return false;
    if (inner.find_first_not_of(":0") == std::string_view::npos)
        return false;
    return !StartsWithNoCase(inner, "ff");
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

std::string NewMessageId(std::mt19937_64& random)
{
    uint64_t high = random();
    uint64_t low = random();
    high = (high & 0xFFFFFFFFFFFF0FFFull) | 0x0000000000004000ull;
    low = (low & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;
    char text[64];
    std::snprintf(text, sizeof text, "urn:uuid:%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(high >> 32),
                  static_cast<unsigned>((high >> 16) & 0xFFFF), static_cast<unsigned>(high & 0xFFFF),
                  static_cast<unsigned>(low >> 48), static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFull));
    return text;
}

std::string BuildProbe(std::string_view messageId, const QName& type)
{
    std::string probe;
    probe.reserve(768);
    probe += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    probe += "<s:Envelope xmlns:s=\"";
    probe += kSoapEnvelopeNs;
    probe += "\" xmlns:a=\"";
    probe += kWsAddressingNs;
    probe += "\" xmlns:d=\"";
    probe += kWsDiscoveryNs;
    probe += "\" xmlns:t=\"";
    probe += type.ns;
    probe += "\"><s:Header><a:Action s:mustUnderstand=\"1\">";
    probe += kProbeAction;
    probe += "</a:Action><a:MessageID>";
    probe += messageId;
    probe += "</a:MessageID><a:To s:mustUnderstand=\"1\">";
    probe += kWsDiscoveryTo;
    probe += "</a:To></s:Header><s:Body><d:Probe><d:Types>t:";
    probe += type.local;
    probe += "</d:Types></d:Probe></s:Body></s:Envelope>";
    return probe;
}

std::vector<std::chrono::milliseconds> ProbeRepeatTimes(const ProbeRepeatRule& rule, std::chrono::milliseconds firstGap,
                                                        std::chrono::milliseconds wait)
{
    std::vector<std::chrono::milliseconds> times{std::chrono::milliseconds(0)};
    std::chrono::milliseconds gap = std::clamp(firstGap, rule.minDelay, rule.maxDelay);
    std::chrono::milliseconds at(0);
    for (int copy = 0; copy < rule.repeats; ++copy) {
        at += gap;
        if (at + rule.listenAfter > wait)
            break;
        times.push_back(at);
        gap = std::min(gap * 2, rule.upperDelay);
    }
    return times;
}

const QName& QNameOf(OnvifType type)
{
    return type == OnvifType::kDevice ? kOnvifDeviceType : kNetworkVideoTransmitterType;
}

std::optional<OnvifType> OnvifTypeOf(std::string_view ns, std::string_view local)
{
    for (OnvifType type : kOnvifTypes)
        if (ns == QNameOf(type).ns && local == QNameOf(type).local)
            return type;
    return std::nullopt;
}

std::size_t HeldBytes(const ProbeMatch& match)
{
    return HeapBytes(match.relatesTo) + HeapBytes(match.endpoint) + HeapBytes(match.scopes) + HeapBytes(match.xaddrs);
}

std::size_t HeldBytes(const std::vector<ProbeMatch>& matches)
{
    std::size_t bytes = matches.capacity() * sizeof(ProbeMatch);
    for (const ProbeMatch& match : matches)
        bytes += HeldBytes(match);
    return bytes;
}

std::vector<ProbeMatch> ParseProbeMatches(std::string_view datagram)
{
    if (datagram.size() > kMaxProbeMatchesBytes)
        return {};
    ProbeMatchesReader reader(datagram.size());
    if (!reader.Read(datagram) || !reader.SawMatches())
        return {};
    std::vector<ProbeMatch> matches = std::move(reader.Matches());
    // Each match carries the RelatesTo: one that the budget cannot pay a copy for
    // would answer no Probe, so it goes, with those after it.
    std::size_t kept = 0;
    while (kept < matches.size() && reader.PayRelatesTo(kept))
        matches[kept++].relatesTo = std::string(reader.RelatesTo()); // a copy made to size
    matches.erase(matches.begin() + static_cast<std::ptrdiff_t>(kept), matches.end());
    matches.shrink_to_fit();
    return matches;
}

std::optional<Probe> ParseProbe(std::string_view datagram)
{
    if (datagram.size() > kMaxProbeMatchesBytes)
        return std::nullopt;
    ProbeMatchesReader reader(datagram.size());
    if (!reader.Read(datagram) || !reader.SawProbe() || reader.MessageId().empty())
        return std::nullopt;
    return Probe{reader.MessageId(), reader.ProbeTypes()};
}

bool IsUsableXAddr(std::string_view url)
{
    std::optional<UrlParts> parts = SplitUrl(url);
    if (!parts || !ReadPort(parts->port, 80))
        return false;
    if (parts->host.starts_with('['))
        return IsUnicastIpv6Literal(parts->host);
    std::optional<uint32_t> address = ParseIpv4Strict(parts->host);
    return address && IsUnicastIpv4(*address);
}

std::optional<HttpAddress> HttpIpv4Address(std::string_view url)
{
    std::optional<UrlParts> parts = SplitUrl(url);
    if (!parts || parts->https)
        return std::nullopt;
    std::optional<uint32_t> address = ParseIpv4Strict(parts->host);
    std::optional<uint16_t> port = ReadPort(parts->port, 80);
    if (!address || !port || !IsUnicastIpv4(*address))
        return std::nullopt;
    return HttpAddress{*address, *port};
}

std::string PercentDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::optional<std::string> OnvifScopeValue(const std::vector<std::string>& scopes, std::string_view key)
{
    for (const std::string& scope : scopes) {
        std::string_view rest(scope);
        if (!StartsWithNoCase(rest, kOnvifScopePrefix))
            continue;
        rest.remove_prefix(kOnvifScopePrefix.size());
        std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos || !EqualsNoCase(rest.substr(0, slash), key))
            continue;
        return PercentDecode(rest.substr(slash + 1));
    }
    return std::nullopt;
}

std::optional<std::string> ReadScopeMac(std::string_view text)
{
    std::string hex;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (HexValue(c) >= 0)
            hex += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        else if ((c != ':' && c != '-') || i % 3 != 2)
            return std::nullopt;
    }
    if (hex.size() != 12)
        return std::nullopt;
    std::string mac;
    for (std::size_t i = 0; i < 12; i += 2) {
        if (i > 0)
            mac += ':';
        mac.append(hex, i, 2);
    }
    return mac;
}

std::string ListText(std::string_view utf8, std::size_t most)
{
    if (utf8.size() <= most)
        return std::string(utf8);
    std::size_t end = most;
    while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80)
        --end;
    return std::string(utf8.substr(0, end));
}

} // namespace trelvik
