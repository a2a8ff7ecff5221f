#include "discovery/device_export.h"
#include "discovery/device_record.h"
#include "discovery/search_session.h"
#include "discovery/site_watch.h"
#include "discovery/ws_discovery.h"
#include "platform/code_page.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <sstream>
#include <string>

namespace trelvik {
namespace {

using std::chrono::milliseconds;

// ProbeMatches in the shapes camera families send, written here: each family picks
// its own prefixes, and some put a namespace on the Types element itself.
const char* const kPrefixedTwoTypes = R"(<?xml version="1.0" encoding="UTF-8"?>
<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://www.w3.org/2003/05/soap-envelope"
 xmlns:wsa="http://schemas.xmlsoap.org/ws/2004/08/addressing"
 xmlns:wsdd="http://schemas.xmlsoap.org/ws/2005/04/discovery"
 xmlns:dn="http://www.onvif.org/ver10/network/wsdl" xmlns:tds="http://www.onvif.org/ver10/device/wsdl">
<SOAP-ENV:Header><wsa:MessageID>uuid:0a1b</wsa:MessageID>
<wsa:RelatesTo>urn:uuid:11111111-2222-4333-8444-555555555555</wsa:RelatesTo>
<wsa:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</wsa:Action></SOAP-ENV:Header>
<SOAP-ENV:Body><wsdd:ProbeMatches><wsdd:ProbeMatch>
<wsa:EndpointReference><wsa:Address>urn:uuid:54575755-4853-4837-3232-bcbac2e0ab00</wsa:Address></wsa:EndpointReference>
<wsdd:Types>dn:NetworkVideoTransmitter tds:Device</wsdd:Types>
<wsdd:Scopes>onvif://www.onvif.org/type/video_encoder onvif://www.onvif.org/Profile/Streaming
 onvif://www.onvif.org/hardware/DS-2CD2143G0-I onvif://www.onvif.org/name/Lobby%20%E5%A4%A7%E5%8E%85
 onvif://www.onvif.org/location/city/hangzhou</wsdd:Scopes>
<wsdd:XAddrs>http://[fe80::bac2:e0ff:feab:1]/onvif/device_service http://192.168.1.64/onvif/device_service</wsdd:XAddrs>
<wsdd:MetadataVersion>10</wsdd:MetadataVersion></wsdd:ProbeMatch></wsdd:ProbeMatches></SOAP-ENV:Body></SOAP-ENV:Envelope>)";

const char* const kUpperMacScope = R"(<?xml version="1.0" encoding="utf-8"?>
<env:Envelope xmlns:env="http://www.w3.org/2003/05/soap-envelope"
 xmlns:wsadis="http://schemas.xmlsoap.org/ws/2004/08/addressing"
 xmlns:d="http://schemas.xmlsoap.org/ws/2005/04/discovery" xmlns:dn="http://www.onvif.org/ver10/network/wsdl">
<env:Header><wsadis:RelatesTo>urn:uuid:aaaa</wsadis:RelatesTo></env:Header>
<env:Body><d:ProbeMatches><d:ProbeMatch>
<wsadis:EndpointReference><wsadis:Address>uuid:7c2a5e3b-1f4d-4c1e-9a2b-9c1463aabbcc</wsadis:Address></wsadis:EndpointReference>
<d:Types>dn:NetworkVideoTransmitter</d:Types>
<d:Scopes>onvif://www.onvif.org/Profile/Streaming onvif://www.onvif.org/MAC/9c:14:63:aa:bb:cc onvif://www.onvif.org/hardware/IPC-HDW1230S onvif://www.onvif.org/name/IPC</d:Scopes>
<d:XAddrs>http://192.168.1.108/onvif/device_service</d:XAddrs>
</d:ProbeMatch></d:ProbeMatches></env:Body></env:Envelope>)";

const char* const kSeveralXAddrs = R"(<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope"
 xmlns:a="http://schemas.xmlsoap.org/ws/2004/08/addressing">
<s:Body><ProbeMatches xmlns="http://schemas.xmlsoap.org/ws/2005/04/discovery"><ProbeMatch>
<a:EndpointReference><a:Address>urn:uuid:00408c00-0000-0000-0000-00408cabcdef</a:Address></a:EndpointReference>
<Types xmlns:x="http://www.onvif.org/ver10/network/wsdl">x:NetworkVideoTransmitter</Types>
<Scopes>onvif://www.onvif.org/hardware/M3045-V onvif://www.onvif.org/name/AXIS%20M3045-V
 onvif://www.onvif.org/MacAddress/00-40-8C-AB-CD-EF</Scopes>
<XAddrs>https://192.168.0.90/onvif/device_service http://camera.local/onvif/device_service
 http://239.1.2.3/onvif http://[2001:db8::5]:8080/onvif/device_service http://192.168.0.90:8080/onvif/device_service
 http://192.168.0.91/onvif/device_service</XAddrs>
</ProbeMatch></ProbeMatches></s:Body></s:Envelope>)";

TEST(WsDiscoveryParse, ReadsTheShapesCameraFamiliesSend)
{
    struct Case {
        const char* name;
        const char* xml;
        const char* endpoint;
        const char* model;
        const char* deviceName;
        const char* mac;
        const char* ip;
        const char* port;
        std::size_t xaddrs;
        bool device;
    };
    const Case cases[] = {
        {"two types under own prefixes, IPv6 XAddr first, no MAC", kPrefixedTwoTypes,
         "urn:uuid:54575755-4853-4837-3232-bcbac2e0ab00", "DS-2CD2143G0-I", "Lobby \xE5\xA4\xA7\xE5\x8E\x85", "",
         "192.168.1.64", "80", 2, true},
        {"MAC scope in capitals with colons", kUpperMacScope, "uuid:7c2a5e3b-1f4d-4c1e-9a2b-9c1463aabbcc",
         "IPC-HDW1230S", "IPC", "9C:14:63:AA:BB:CC", "192.168.1.108", "80", 1, false},
        {"default namespace, https and names skipped, port taken", kSeveralXAddrs,
         "urn:uuid:00408c00-0000-0000-0000-00408cabcdef", "M3045-V", "AXIS M3045-V", "00:40:8C:AB:CD:EF",
         "192.168.0.90", "8080", 4, false},
    };
    for (const Case& c : cases) {
        std::vector<ProbeMatch> matches = ParseProbeMatches(c.xml);
        ASSERT_EQ(matches.size(), 1u) << c.name;
        EXPECT_TRUE(matches[0].types.Has(OnvifType::kNetworkVideoTransmitter)) << c.name;
        EXPECT_EQ(matches[0].types.Has(OnvifType::kDevice), c.device) << c.name;
        std::optional<DeviceRecord> row = DecodeProbeMatch(matches[0], 4);
        ASSERT_TRUE(row) << c.name;
        EXPECT_EQ(row->protocol, DeviceProtocol::kOnvif) << c.name;
        EXPECT_EQ(row->texts[kColType], "ONVIF") << c.name;
        EXPECT_EQ(row->texts[kColIndex], "4") << c.name;
        EXPECT_EQ(row->onvif.endpoint, c.endpoint) << c.name;
        EXPECT_EQ(row->texts[kColModel], c.model) << c.name;
        EXPECT_EQ(row->onvif.name, c.deviceName) << c.name;
        EXPECT_EQ(row->Mac(), c.mac) << c.name;
        EXPECT_EQ(row->Ip(), c.ip) << c.name;
        EXPECT_EQ(row->HttpPort(), c.port) << c.name;
        EXPECT_EQ(row->onvif.xaddrs.size(), c.xaddrs) << c.name;
    }
    EXPECT_EQ(ParseProbeMatches(kPrefixedTwoTypes)[0].relatesTo, "urn:uuid:11111111-2222-4333-8444-555555555555");
}

TEST(WsDiscoveryParse, KeepsOnlyHttpUrlsToOneHost)
{
    struct Case {
        const char* url;
        bool usable;
    };
    const Case cases[] = {
        {"http://192.168.1.64/onvif/device_service", true},
        {"HTTP://192.168.1.64:8000/onvif", true},
        {"https://10.1.2.3/onvif", true},
        {"http://[2001:db8::1]/onvif", true},
        {"http://[fe80::1%25eth0]:80/onvif", true},
        {"http://127.0.1.9:8080/onvif", true},
        {"http://239.255.255.250/onvif", false},
        {"http://255.255.255.255/", false},
        {"http://0.0.0.0/", false},
        {"http://[ff02::1]/", false},
        {"http://[::]/", false},
        {"http://camera.local/onvif", false},
        {"ftp://192.168.1.64/", false},
        {"soap.udp://192.168.1.64:3702", false},
        {"http://user@192.168.1.64/", false},
        {"http://192.168.1.64:0/", false},
        {"http://192.168.1.64:65536/", false},
        {"http://192.168.01.64/", false},
        {"http://[2001:db8::1/", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsUsableXAddr(c.url), c.usable) << c.url;
    EXPECT_FALSE(HttpIpv4Address("https://10.1.2.3/onvif")) << "the address comes from an http:// XAddr";
    EXPECT_FALSE(HttpIpv4Address("http://[2001:db8::1]/onvif"));
}

TEST(WsDiscoveryParse, RefusesWhatIsNoProbeMatches)
{
    struct Case {
        const char* name;
        std::string xml;
    };
    const Case cases[] = {
        {"a document type with entities",
         R"(<?xml version="1.0"?><!DOCTYPE s:Envelope [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;">]>)" +
             std::string(kUpperMacScope).substr(std::string(kUpperMacScope).find("<env:Envelope"))},
        {"an external entity",
         R"(<!DOCTYPE x SYSTEM "http://127.0.0.1:1/evil.dtd"><x/>)"},
        {"a Probe", BuildProbe("urn:uuid:1", kOnvifDeviceType)},
        {"ProbeMatches outside a SOAP body",
         R"(<d:ProbeMatches xmlns:d="http://schemas.xmlsoap.org/ws/2005/04/discovery"/>)"},
        {"ProbeMatches of another namespace",
         std::string(kSeveralXAddrs).replace(std::string(kSeveralXAddrs).find("2005/04"), 7, "2009/01")},
        {"cut short", std::string(kPrefixedTwoTypes).substr(0, 600)},
        {"not XML", "\x01\x02 ProbeMatches"},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(ParseProbeMatches(c.xml).empty()) << c.name;
}

std::string EnvelopeWith(const std::string& match)
{
    return R"(<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope"
 xmlns:a="http://schemas.xmlsoap.org/ws/2004/08/addressing" xmlns:d="http://schemas.xmlsoap.org/ws/2005/04/discovery">
<s:Body><d:ProbeMatches>)" +
           match + "</d:ProbeMatches></s:Body></s:Envelope>";
}

std::string MatchWith(const std::string& endpoint, const std::string& scopes, const std::string& xaddrs)
{
    return "<d:ProbeMatch><a:EndpointReference><a:Address>" + endpoint +
           "</a:Address></a:EndpointReference><d:Scopes>" + scopes + "</d:Scopes><d:XAddrs>" + xaddrs +
           "</d:XAddrs></d:ProbeMatch>";
}

TEST(WsDiscoveryParse, BoundsWhatAHostileMatchCosts)
{
    std::string manyScopes;
    for (int i = 0; i < 2000; ++i)
        manyScopes += "onvif://www.onvif.org/x/" + std::to_string(i) + " ";
    std::string longName = "onvif://www.onvif.org/name/" + std::string(60000, 'N');
    std::string manyMatches;
    for (int i = 0; i < 200; ++i)
        manyMatches += MatchWith("urn:uuid:" + std::to_string(i), "", "http://10.0.0.1/");

    std::vector<ProbeMatch> scopes = ParseProbeMatches(EnvelopeWith(MatchWith("urn:uuid:s", manyScopes, "")));
    ASSERT_EQ(scopes.size(), 1u);
    EXPECT_EQ(scopes[0].scopes.size(), kMaxScopesKept);

    std::string longText = EnvelopeWith(MatchWith("urn:uuid:n", "onvif://www.onvif.org/hardware/M " + longName,
                                                  "http://10.0.0.2/"));
    ASSERT_LE(longText.size(), kMaxProbeMatchesBytes);
    std::vector<ProbeMatch> named = ParseProbeMatches(longText);
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0].scopes, std::vector<std::string>{"onvif://www.onvif.org/hardware/M"})
        << "a scope longer than a URI may be is dropped, not cut into another";
    std::optional<DeviceRecord> row = DecodeProbeMatch(named[0], 1);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->texts[kColModel], "M");

    EXPECT_EQ(ParseProbeMatches(EnvelopeWith(manyMatches)).size(), kMaxMatchesPerDatagram);
    std::string tooLong = EnvelopeWith(MatchWith("urn:uuid:l", "", "")) + std::string(kMaxProbeMatchesBytes, ' ');
    EXPECT_TRUE(ParseProbeMatches(tooLong).empty()) << "longer than any UDP datagram";
}

// Eight matches of eight Types each in one namespace of `nsBytes` bytes declared on
// the envelope, the last Types item an ONVIF type under a prefix of its own.
std::string LongNamespaceMatches(std::size_t nsBytes, const std::string& relatesTo)
{
    std::string xml = R"(<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope"
 xmlns:a="http://schemas.xmlsoap.org/ws/2004/08/addressing" xmlns:d="http://schemas.xmlsoap.org/ws/2005/04/discovery"
 xmlns:dn="http://www.onvif.org/ver10/network/wsdl" xmlns:x="urn:)" +
                      std::string(nsBytes, 'n') + R"("><s:Header><a:RelatesTo>)" + relatesTo +
                      "</a:RelatesTo></s:Header><s:Body><d:ProbeMatches>";
    for (int m = 0; m < 8; ++m)
        xml += "<d:ProbeMatch><a:EndpointReference><a:Address>urn:uuid:" + std::to_string(m) +
               "</a:Address></a:EndpointReference><d:Types>x:A x:B x:C x:D x:E x:F x:G dn:NetworkVideoTransmitter"
               "</d:Types><d:XAddrs>http://127.0.1." + std::to_string(m + 1) + "/</d:XAddrs></d:ProbeMatch>";
    return xml + "</d:ProbeMatches></s:Body></s:Envelope>";
}

// Many one-letter scopes and the longest RelatesTo in each of eight matches: what is
// kept would cost many times the datagram without the budget.
std::string ManySmallItems()
{
    std::string scopes;
    for (int i = 0; i < 32; ++i)
        scopes += "s ";
    std::string matches;
    for (int m = 0; m < 8; ++m)
        matches += MatchWith("urn:uuid:" + std::to_string(m), scopes, "http://127.0.2.1/");
    std::string xml = EnvelopeWith(matches);
    return xml.insert(xml.find("<s:Body>"),
                      "<s:Header><a:RelatesTo>urn:" + std::string(kMaxUriBytes - 4, 'r') + "</a:RelatesTo></s:Header>");
}

TEST(WsDiscoveryParse, ADatagramHoldsAtMostTwiceItsSize)
{
    struct Case {
        const char* name;
        std::string xml;
        std::size_t matches;     // kept
        std::size_t firstScopes; // kept of the first match
    };
    const Case cases[] = {
        {"a 63 KB namespace named by 64 Types", LongNamespaceMatches(63000, "urn:uuid:p"), 8, 0},
        {"a small one of many small items", ManySmallItems(), 3, 32},
        {"a camera's own", kPrefixedTwoTypes, 1, 5},
    };
    for (const Case& c : cases) {
        ASSERT_LE(c.xml.size(), kMaxProbeMatchesBytes) << c.name;
        std::vector<ProbeMatch> matches = ParseProbeMatches(c.xml);
        EXPECT_LE(HeldBytes(matches), kHeldBytesPerDatagramByte * c.xml.size()) << c.name;
        ASSERT_EQ(matches.size(), c.matches) << c.name << ": held " << HeldBytes(matches) << " of " << c.xml.size();
        // What is kept is kept in order: the first match whole, its endpoint above all.
        EXPECT_FALSE(matches[0].endpoint.empty()) << c.name;
        EXPECT_EQ(matches[0].scopes.size(), c.firstScopes) << c.name;
    }
    std::vector<ProbeMatch> flood = ParseProbeMatches(cases[0].xml);
    for (const ProbeMatch& match : flood) {
        EXPECT_EQ(match.relatesTo, "urn:uuid:p");
        EXPECT_TRUE(match.types.Has(OnvifType::kNetworkVideoTransmitter));
        EXPECT_TRUE(match.types.other) << "the long namespace's types are known as others, not kept";
        EXPECT_FALSE(match.types.Has(OnvifType::kDevice));
    }
}

TEST(WsDiscoveryParse, CutsDeviceTextsOnACharacterBoundary)
{
    std::string name = "onvif://www.onvif.org/name/";
    for (int i = 0; i < 40; ++i)
        name += "%E5%A4%A7";
    std::vector<ProbeMatch> matches = ParseProbeMatches(EnvelopeWith(MatchWith("urn:uuid:c", name, "")));
    ASSERT_EQ(matches.size(), 1u);
    std::optional<DeviceRecord> row = DecodeProbeMatch(matches[0], 1);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->onvif.name.size(), 63u) << "21 whole characters of three bytes";
    EXPECT_EQ(row->Ip(), "") << "no XAddr to give an address";
}

TEST(WsDiscoveryScopes, ReadsScopeSpellings)
{
    struct Case {
        const char* scope;
        const char* key;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"onvif://www.onvif.org/name/Front%20Door", "name", "Front Door"},
        {"ONVIF://WWW.ONVIF.ORG/Name/X", "name", "X"},
        {"onvif://www.onvif.org/hardware/%zzA", "hardware", "%zzA"},
        {"onvif://www.onvif.org/hardware/A%2", "hardware", "A%2"},
        {"onvif://www.onvif.org/location/name/x", "name", std::nullopt},
        {"http://www.onvif.org/name/x", "name", std::nullopt},
        {"onvif://www.onvif.org/macaddress/001122334455", "MacAddress", "001122334455"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OnvifScopeValue({c.scope}, c.key), c.value) << c.scope;

    struct MacCase {
        const char* text;
        std::optional<std::string> mac;
    };
    const MacCase macs[] = {
        {"9c:14:63:aa:bb:cc", "9C:14:63:AA:BB:CC"},
        {"00-40-8C-AB-CD-EF", "00:40:8C:AB:CD:EF"},
        {"001122334455", "00:11:22:33:44:55"},
        {"00:11:22:33:44", std::nullopt},
        {"0011:22:33:44:55", std::nullopt},
        {"00:11:22:33:44:5G", std::nullopt},
    };
    for (const MacCase& c : macs)
        EXPECT_EQ(ReadScopeMac(c.text), c.mac) << c.text;
}

TEST(WsDiscoveryProbe, TwoProbesATargetReadsAsQNames)
{
    std::mt19937_64 random(7);
    std::string id = NewMessageId(random);
    EXPECT_EQ(id.size(), 45u);
    EXPECT_TRUE(id.starts_with("urn:uuid:"));
    EXPECT_EQ(id[23], '4') << "a version-4 UUID";
    EXPECT_NE(NewMessageId(random), id);
    ASSERT_EQ(kOnvifProbeTypes.size(), 2u);
    for (OnvifType type : kOnvifTypes) {
        std::string probe = BuildProbe(id, QNameOf(type));
        EXPECT_NE(probe.find(std::string(kProbeAction)), std::string::npos);
        EXPECT_NE(probe.find(std::string(kWsDiscoveryTo)), std::string::npos);
        std::optional<Probe> read = ParseProbe(probe);
        ASSERT_TRUE(read) << QNameOf(type).local;
        EXPECT_EQ(read->messageId, id);
        OnvifTypeSet one;
        one.Add(type);
        EXPECT_EQ(read->types, one) << "one type per Probe";
    }
    // Another prefix for the same namespace names the same type; the same prefix for another does not.
    std::string other = R"(<e:Envelope xmlns:e="http://www.w3.org/2003/05/soap-envelope"
 xmlns:w="http://schemas.xmlsoap.org/ws/2004/08/addressing" xmlns:q="http://schemas.xmlsoap.org/ws/2005/04/discovery">
<e:Header><w:MessageID>urn:uuid:9</w:MessageID></e:Header><e:Body><q:Probe>
<q:Types xmlns:dn="http://www.onvif.org/ver10/device/wsdl">dn:NetworkVideoTransmitter</q:Types></q:Probe></e:Body></e:Envelope>)";
    std::optional<Probe> read = ParseProbe(other);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->types.Has(OnvifType::kNetworkVideoTransmitter));
    EXPECT_EQ(read->types.Count(), 0u);
    EXPECT_TRUE(read->types.other) << "a type of neither kind: a camera with the two does not match";
}

TEST(WsDiscoveryProbe, RepeatsWithDoublingGapsWithinTheWait)
{
    ProbeRepeatRule rule;
    struct Case {
        const char* name;
        milliseconds firstGap;
        milliseconds wait;
        std::vector<milliseconds> times;
    };
    const Case cases[] = {
        {"shortest gap", milliseconds(50), milliseconds(3000), {milliseconds(0), milliseconds(50), milliseconds(150)}},
        {"longest gap, second gap capped", milliseconds(250), milliseconds(3000),
         {milliseconds(0), milliseconds(250), milliseconds(750)}},
        {"gap below the range", milliseconds(1), milliseconds(3000),
         {milliseconds(0), milliseconds(50), milliseconds(150)}},
        {"gap above the range", milliseconds(900), milliseconds(3000),
         {milliseconds(0), milliseconds(250), milliseconds(750)}},
        {"wait leaves room for one repeat", milliseconds(200), milliseconds(800),
         {milliseconds(0), milliseconds(200)}},
        {"wait shorter than the listening", milliseconds(200), milliseconds(100), {milliseconds(0)}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProbeRepeatTimes(rule, c.firstGap, c.wait), c.times) << c.name;
    EXPECT_EQ(rule.repeats, 2);
    EXPECT_EQ(rule.listenAfter, milliseconds(600));
}

// A family reply for `mac` at `ip`.
ReplyBlock FamilyReply(const std::string& ip, const uint8_t (&mac)[6])
{
    SearchReplyFields fields;
    fields.devType = "IPCAMERA";
    fields.model = "F1";
    fields.ipAddr = ip;
    std::copy(std::begin(mac), std::end(mac), fields.mac.begin());
    return BuildSearchReply(fields);
}

ProbeMatch OnvifMatch(const std::string& endpoint, const std::string& mac, const std::string& ip)
{
    ProbeMatch match;
    match.endpoint = endpoint;
    match.scopes = {"onvif://www.onvif.org/name/cam-" + endpoint};
    if (!mac.empty())
        match.scopes.push_back("onvif://www.onvif.org/mac/" + mac);
    match.xaddrs = {"http://" + ip + "/onvif/device_service"};
    return match;
}

TEST(WsDiscoveryMerge, OneRowPerDevice)
{
    CodePageConverter codec("UTF-8");
    const uint8_t macA[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    const uint8_t macB[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x66};
    using R = DeviceTable::AddResult;

    DeviceTable table;
    std::size_t row = 99;
    EXPECT_EQ(table.Add(FamilyReply("10.0.0.5", macA), codec, 0), R::kAdded);
    EXPECT_EQ(table.AddProbeMatch(OnvifMatch("urn:uuid:a", "00:11:22:33:44:55", "10.0.0.5"), 0, nullptr, &row),
              R::kMerged)
        << "same MAC as a family row";
    EXPECT_EQ(row, 0u);
    EXPECT_EQ(table.AddProbeMatch(OnvifMatch("urn:uuid:a", "", "10.0.0.5")), R::kDuplicate)
        << "the answer to the second Probe, or from a second interface";
    EXPECT_EQ(table.AddProbeMatch(OnvifMatch("urn:uuid:c", "", "10.0.0.7")), R::kAdded);
    EXPECT_EQ(table.AddProbeMatch(OnvifMatch("urn:uuid:c", "", "10.0.0.7")), R::kDuplicate);
    EXPECT_EQ(table.AddProbeMatch(OnvifMatch("urn:uuid:d", "00-11-22-33-44-66", "10.0.0.8")), R::kAdded);
    DeviceRecord took;
    EXPECT_EQ(table.Add(FamilyReply("10.0.0.8", macB), codec, 0, &took, &row), R::kMerged)
        << "a family reply after the ONVIF one takes its row";
    EXPECT_EQ(row, 2u);
    EXPECT_EQ(table.AddProbeMatch(ProbeMatch{}), R::kUnlistedType) << "no endpoint to know it by";

    const std::vector<DeviceRecord>& rows = table.Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(table.Size(), 3u);
    EXPECT_EQ(rows[0].protocol, DeviceProtocol::kFamily);
    EXPECT_EQ(rows[0].onvif.endpoint, "urn:uuid:a");
    EXPECT_EQ(rows[1].protocol, DeviceProtocol::kOnvif);
    EXPECT_EQ(rows[1].texts[kColIndex], "2");
    EXPECT_EQ(rows[2].protocol, DeviceProtocol::kFamily);
    EXPECT_EQ(rows[2].texts[kColIndex], "3");
    EXPECT_EQ(rows[2].texts[kColType], "IPCAMERA ");
    EXPECT_EQ(rows[2].onvif.endpoint, "urn:uuid:d");
    EXPECT_EQ(took.onvif.endpoint, "urn:uuid:d") << "a front end without kept rows gets the details too";

    // The family's own rules stay: the same MAC at another address is another row.
    EXPECT_EQ(table.Add(FamilyReply("10.0.0.9", macA), codec, 0), R::kAdded);

    DeviceTable bounded(1);
    std::vector<std::string> unlisted;
    bounded.SetUnlistedListener([&](const std::string& identity) { unlisted.push_back(identity); });
    EXPECT_EQ(bounded.AddProbeMatch(OnvifMatch("urn:uuid:1", "", "10.0.0.1")), R::kAdded);
    EXPECT_EQ(bounded.AddProbeMatch(OnvifMatch("urn:uuid:2", "", "10.0.0.2")), R::kOverLimit);
    EXPECT_EQ(bounded.AddProbeMatch(OnvifMatch("urn:uuid:2", "", "10.0.0.2")), R::kOverLimit);
    EXPECT_EQ(bounded.NotListed(), 1u);
    EXPECT_EQ(unlisted, (std::vector<std::string>{"urn:uuid:2 @0.0.0.0", "urn:uuid:2 @0.0.0.0"}));
}

TEST(WsDiscoveryOutput, OnvifRowsInJsonAndCsv)
{
    std::vector<ProbeMatch> matches = ParseProbeMatches(kSeveralXAddrs);
    ASSERT_EQ(matches.size(), 1u);
    matches[0].scopes.push_back("onvif://www.onvif.org/name/=cmd%1B[2J");
    std::optional<DeviceRecord> row = DecodeProbeMatch(matches[0], 1);
    ASSERT_TRUE(row);
    std::ostringstream json;
    PrintDeviceJson(json, {*row});
    EXPECT_EQ(json.str().find('\x1B'), std::string::npos) << "steering characters stay escaped";
    nlohmann::json parsed = nlohmann::json::parse(json.str());
    EXPECT_EQ(parsed[0]["protocol"], "onvif");
    EXPECT_EQ(parsed[0]["type"], "ONVIF");
    EXPECT_EQ(parsed[0]["name"], "AXIS M3045-V");
    EXPECT_EQ(parsed[0]["endpoint"], "urn:uuid:00408c00-0000-0000-0000-00408cabcdef");
    EXPECT_EQ(parsed[0]["xaddrs"].size(), 4u);
    EXPECT_EQ(parsed[0]["scopes"].size(), 4u);
    EXPECT_TRUE(parsed[0]["rtsp_port"].is_null());
    EXPECT_EQ(parsed[0]["http_port"], 8080);

    std::ostringstream csv;
    PrintDeviceCsv(csv, {*row});
    std::string text = csv.str();
    EXPECT_TRUE(text.starts_with("index,type,model,ip,http_port,rtsp_port,mac,channels,mac_crc,device_info,protocol\n"));
    EXPECT_TRUE(text.ends_with(",0,onvif\n")) << text;
}

TEST(WsDiscoveryWatch, CamerasWithoutMacAreKnownByEndpoint)
{
    std::optional<DeviceRecord> a = DecodeProbeMatch(OnvifMatch("urn:uuid:a", "", "10.0.0.1"), 1);
    std::optional<DeviceRecord> b = DecodeProbeMatch(OnvifMatch("urn:uuid:b", "", "10.0.0.2"), 2);
    ASSERT_TRUE(a && b);
    SiteWatch watch(2);
    std::vector<SiteChange> first = watch.Update({*a, *b});
    ASSERT_EQ(first.size(), 2u) << "two cameras, though neither gave a MAC";
    EXPECT_EQ(watch.Known(), 2u);
    DeviceRecord moved = *b;
    moved.texts[kColIp] = "10.0.0.9";
    std::vector<SiteChange> second = watch.Update({moved});
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].event, SiteEvent::kChanged);
    std::vector<SiteChange> third = watch.Update({moved});
    ASSERT_EQ(third.size(), 1u);
    EXPECT_EQ(third[0].event, SiteEvent::kGone);
    EXPECT_EQ(third[0].row.onvif.endpoint, "urn:uuid:a");
}

TEST(WsDiscoveryProtocols, ReadsTheSetting)
{
    struct Case {
        const char* text;
        std::optional<SearchProtocols> protocols;
    };
    const Case cases[] = {
        {"", SearchProtocols{true, true}},
        {"  ", SearchProtocols{true, true}},
        {"family", SearchProtocols{true, false}},
        {"ONVIF", SearchProtocols{false, true}},
        {"onvif, family", SearchProtocols{true, true}},
        {"family,family", SearchProtocols{true, false}},
        {"family,rtsp", std::nullopt},
        {",", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseSearchProtocols(c.text), c.protocols) << "'" << c.text << "'";
}

TEST(WsDiscoveryProtocols, ProbesGoUnicastToTargetsAndMulticastOnlyWithTheLocalSearch)
{
    SearchTargetPlan none;
    SearchTargetPlan targets;
    targets.targets = ParseTargetList({"10.62.1.0/24"});
    SearchTargetPlan targetsOnly = targets;
    targetsOnly.local = false;
    struct Case {
        const char* name;
        SearchProtocols protocols;
        const SearchTargetPlan& plan;
        SearchSends sends; // familyLocal, familyTargets, multicastProbes, unicastProbes
        bool rounds;
    };
    const Case cases[] = {
        {"both, no targets", {true, true}, none, {true, false, true, false}, true},
        {"onvif, no targets", {false, true}, none, {false, false, true, false}, false},
        {"both, targets", {true, true}, targets, {true, true, true, true}, true},
        {"onvif, targets", {false, true}, targets, {false, false, true, true}, true},
        {"family, targets", {true, false}, targets, {true, true, false, false}, true},
        {"onvif, targets only", {false, true}, targetsOnly, {false, false, false, true}, true},
        {"both, targets only", {true, true}, targetsOnly, {false, true, false, true}, true},
        {"family, targets only", {true, false}, targetsOnly, {false, true, false, false}, true},
    };
    for (const Case& c : cases) {
        SearchSends sends = SearchSendsOf(c.protocols, c.plan);
        EXPECT_EQ(sends, c.sends) << c.name;
        EXPECT_EQ(sends.Rounds(), c.rounds) << c.name;
    }
}

} // namespace
} // namespace trelvik
