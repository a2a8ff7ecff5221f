/*
 * Plays the cameras' part in WS-Discovery on one UDP socket, without a thread of its own. The
 * caller's loop waits on the socket for at most TimeToNextDue, calls OnReadable when a datagram is
 * there and SendDue on every pass. An accepted Probe becomes one finished reply per ONVIF camera,
 * queued with a random due time and sent later. Open must succeed before the rest is used. The
 * fleet is shared and read under its lock, while the queue, the random generators and the record
 * of answered Probes have no lock and belong to the calling thread.
 */
#include "sim/onvif_responder.h"

#include "sim/connection_io.h"

#include "discovery/ws_discovery.h"
#include "platform/ipv4.h"
#include "platform/local_interfaces.h"
#include "platform/text_forms.h"


#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cctype>
#include <cstring>

namespace trelvik::sim {

namespace {

// Larger than the biggest UDP payload over IPv4, 65507 bytes, so a datagram is not cut short.
constexpr std::size_t kMaxDatagram = 65536;
// Counts pairs of camera and Probe, not Probes: with 100 cameras, 4096 entries cover about the
// last 40 Probes.
constexpr std::size_t kRememberedProbes = 4096;
constexpr uint32_t kGroup = 0xEFFFFFFA; // 239.255.255.250, spelled here as the camera knows it

// Works in one pass over the input, so the ampersands it writes are not escaped again: a<b&c
// becomes a&lt;b&amp;c.
std::string XmlEscaped(std::string_view text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// The buffer fits 17 characters and the terminator. EndpointOf strips the colons, which leaves the
// 12 digits that the last group of a UUID needs.
std::string MacText(const std::array<uint8_t, 6>& mac)
{
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return text;
}

// A stable endpoint per camera, made from its MAC as cameras do.
std::string EndpointOf(const SimDevice& camera)
{
    std::string mac = MacText(camera.mac);
    mac.erase(std::remove(mac.begin(), mac.end(), ':'), mac.end());
    return "urn:uuid:5f5a6d1c-0000-4000-8000-" + mac;
}

// The camera's two types, written with the prefixes it declares.
const char* const kCameraTypes[][3] = {
    {"dn", "http://www.onvif.org/ver10/network/wsdl", "NetworkVideoTransmitter"},
    {"tds", "http://www.onvif.org/ver10/device/wsdl", "Device"},
};

} // namespace

// Escapes the text that comes from outside, such as `relatesTo`, which repeats the Probe's
// MessageID so that the sender can pair the answer with its question.
std::string BuildSimProbeMatches(const SimDevice& camera, const std::string& relatesTo, const std::string& messageId)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\""
                      " xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\""
                      " xmlns:wsdd=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\"";
    // The prefixes declared here and those used in Types below come from the same table, so they
    // can't drift apart.
    for (const auto& type : kCameraTypes)
        xml += std::string(" xmlns:") + type[0] + "=\"" + type[1] + "\"";
    xml += "><SOAP-ENV:Header><wsa:MessageID>" + XmlEscaped(messageId) + "</wsa:MessageID><wsa:RelatesTo>" +
           XmlEscaped(relatesTo) +
           "</wsa:RelatesTo><wsa:To>http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</wsa:To>"
           "<wsa:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</wsa:Action>"
           "</SOAP-ENV:Header><SOAP-ENV:Body><wsdd:ProbeMatches><wsdd:ProbeMatch><wsa:EndpointReference><wsa:Address>" +
           EndpointOf(camera) + "</wsa:Address></wsa:EndpointReference><wsdd:Types>";
    xml += std::string(kCameraTypes[0][0]) + ":" + kCameraTypes[0][2] + " " + kCameraTypes[1][0] + ":" +
           kCameraTypes[1][2];
    // Scopes is a list separated by spaces, so a name such as "Cam 1" must be percent-encoded
    // first or it would split into two scopes.
    xml += "</wsdd:Types><wsdd:Scopes>onvif://www.onvif.org/type/video_encoder onvif://www.onvif.org/Profile/Streaming"
           " onvif://www.onvif.org/name/" +
           XmlEscaped(PercentEncoded(camera.onvifName)) + " onvif://www.onvif.org/hardware/" +
           XmlEscaped(PercentEncoded(camera.model)) + " onvif://www.onvif.org/MAC/" + MacText(camera.mac) +
           " onvif://www.onvif.org/location/country/simulated</wsdd:Scopes><wsdd:XAddrs>http://" + camera.ip + ":" +
           std::to_string(camera.httpPort) +
           "/onvif/device_service</wsdd:XAddrs><wsdd:MetadataVersion>1</wsdd:MetadataVersion></wsdd:ProbeMatch>"
           "</wsdd:ProbeMatches></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    return xml;
}

// The generators are seeded from m_options, not from the moved-from parameter. This relies on
// m_options being declared before them in the class, since members are initialised in declaration
// order.
OnvifResponder::OnvifResponder(Fleet& fleet, OnvifResponderOptions options, std::ostream& log)
    : m_fleet(fleet), m_options(std::move(options)), m_log(log), m_random(m_options.seed), m_ids(m_options.seed)
{
}

bool OnvifResponder::Open(std::string& error)
{
    SocketHandle socket = OpenAnsweringSocket(m_options.port, false, kGroup, m_options.arrivals, error);
    if (!socket.IsValid())
        return false;
    // Stored only on success, so a failed Open leaves the member socket as it was.
    m_socket = std::move(socket);
    return true;
}

// Takes datagrams until a receive yields none, so a burst of Probes is handled in one call. One
// from an interface that is not allowed is skipped without ending the loop.
void OnvifResponder::OnReadable()
{
    std::vector<uint8_t> buffer(kMaxDatagram);
    for (;;) {
        std::size_t got = 0;
        Ipv4Endpoint from;
        int arrivedOn = -1;
        if (ReceiveWithArrival(m_socket, buffer, got, from, arrivedOn) != ReceiveStatus::kDatagram)
            return;
        if (!m_options.arrivals->AllowsInterface(arrivedOn))
            continue;
        HandleProbe({reinterpret_cast<const char*>(buffer.data()), std::min(got, buffer.size())}, from);
    }
}

// The set answers the question and the deque keeps the order of arrival, so both must change
// together. The 4097th key pushes out the oldest, after which a late copy of that Probe would be
// answered again.
bool OnvifResponder::FirstTime(std::size_t index, const std::string& messageId)
{
    std::string key = std::to_string(index) + " " + messageId;
    if (!m_answered.insert(key).second)
        return false;
    m_answeredOrder.push_back(std::move(key));
    if (m_answeredOrder.size() > kRememberedProbes) {
        m_answered.erase(m_answeredOrder.front());
        m_answeredOrder.pop_front();
    }
    return true;
}

void OnvifResponder::HandleProbe(std::string_view datagram, Ipv4Endpoint from)
{
    std::optional<Probe> probe = ParseProbe(datagram);
    if (!probe)
        return;
    // A Probe matches only a camera that has every type it names: the camera has
    // both ONVIF types and no other.
    bool matches = !probe->types.other;
    if (m_options.verbose)
        m_log << "probe " << probe->messageId << " from " << FormatDottedIp(from.address) << ":" << from.port
              << (matches ? "" : " (types not ours)") << std::endl;
    if (!matches)
        return;
    // Both ends are included, so the default gives 0 to 500 ms. Each camera draws its own delay,
    // which spreads the fleet's answers to one Probe.
    std::uniform_int_distribution<long> pick(0, m_options.maxDelay.count());
    std::lock_guard guard(m_fleet.lock);
    for (std::size_t i = 0; i < m_fleet.devices.size(); ++i) {
        const SimDevice& camera = m_fleet.devices[i];
        // The test for an ONVIF camera comes first so that other devices don't use up entries in
        // the record.
        if (!camera.onvif || !FirstTime(i, probe->messageId))
            continue;
        std::string reply = BuildSimProbeMatches(camera, probe->messageId, NewMessageId(m_ids));
        auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(pick(m_random));
        m_pending.push({due, from, std::move(reply)});
    }
}

// The top of the queue is the reply due soonest. Rounding up matters: with 0.4 ms left, rounding
// down would give 0 and make the caller spin until the time came. An overdue reply gives 0, and
// `idle`, which must not be negative, is the upper limit.
std::chrono::milliseconds OnvifResponder::TimeToNextDue(std::chrono::milliseconds idle) const
{
    if (m_pending.empty())
        return idle;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(m_pending.top().due - std::chrono::steady_clock::now());
    return std::clamp(left, std::chrono::milliseconds(0), idle);
}

void OnvifResponder::SendDue()
{
    auto now = std::chrono::steady_clock::now();
    while (!m_pending.empty() && m_pending.top().due <= now) {
        // This refers to the element inside the queue, so the send has to come before the pop.
        const Pending& next = m_pending.top();
        SendDatagram(m_socket, next.to, next.bytes.data(), next.bytes.size());
        m_pending.pop();
    }
}

} // namespace trelvik::sim
