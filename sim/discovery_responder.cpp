#include "sim/discovery_responder.h"

#include "discovery/discovery_packet.h"
#include "platform/ipv4.h"
#include "platform/local_interfaces.h"
#include "sim/connection_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace trelvik::sim {

namespace {

constexpr std::size_t kOversizedLength = 400;
constexpr std::size_t kMaxDatagram = 65536;
constexpr int kSendBufferBytes = 8 << 20;

} // namespace

DiscoveryResponder::DiscoveryResponder(Fleet& fleet, ResponderOptions options, std::ostream& log)
    : m_fleet(fleet), m_options(options), m_log(log), m_random(options.seed)
{
}

bool DiscoveryResponder::Open(std::string& error)
{
    // Reusable, so that a test's second simulator can share the port.
    SocketHandle socket = OpenAnsweringSocket(m_options.port, true, kDiscoveryMulticast, m_options.arrivals, error);
    if (!socket.IsValid())
        return false;
    SetSendBuffer(socket, kSendBufferBytes);
    m_socket = std::move(socket);
    return true;
}

void DiscoveryResponder::OnReadable()
{
    std::vector<uint8_t> buffer(kMaxDatagram);
    for (;;) {
        std::size_t got = 0;
        Ipv4Endpoint from;
        int arrivedOn = -1;
        if (ReceiveWithArrival(m_socket, buffer, got, from, arrivedOn) != ReceiveStatus::kDatagram)
            return;
        if (!m_options.arrivals->AllowsInterface(arrivedOn)) {
            if (m_options.verbose)
                m_log << "ignored from " << FormatDottedIp(from.address) << ":" << from.port << " on interface "
                      << arrivedOn << std::endl;
            continue;
        }
        HandleDatagram(buffer.data(), std::min(got, buffer.size()), from);
    }
}

void DiscoveryResponder::HandleDatagram(const uint8_t* data, std::size_t length, Ipv4Endpoint from)
{
    std::span<const uint8_t> datagram(data, length);
    if (IsSearchRequest(datagram)) {
        if (m_options.verbose)
            m_log << "search from " << FormatDottedIp(from.address) << ":" << from.port << " local-ip "
                  << ReadFieldText(datagram, kOffLocalIp, kLenAddressText) << std::endl;
        AnswerSearch(from);
        return;
    }
    SetNetworkRequestView request;
    if (ParseSetNetworkRequest(datagram, request))
        ApplySetNetwork(request, from);
}

void DiscoveryResponder::AnswerSearch(Ipv4Endpoint from)
{
    struct Reply {
        uint32_t source;
        std::vector<uint8_t> bytes;
    };
    std::vector<Reply> replies;
    {
        std::lock_guard guard(m_fleet.lock);
        replies.reserve(m_fleet.devices.size());
        for (const SimDevice& device : m_fleet.devices) {
            if (!device.family)
                continue;
            ReplyBlock block = BuildSearchReply(ToReplyFields(device));
            uint32_t source = m_options.replyFromDefault ? 0 : ParseIpv4Strict(device.ip).value_or(0);
            replies.push_back({source, {block.begin(), block.end()}});
        }
    }
    // Devices on a wire answer in no fixed order: a request asked again is not
    // answered, and lost, the same way twice.
    std::shuffle(replies.begin(), replies.end(), m_random);
    for (std::size_t i = 0; i < replies.size(); ++i) {
        std::vector<uint8_t>& reply = replies[i].bytes;
        const uint32_t source = replies[i].source;
        // Reply i of n waits i/n of the spread: a steady stream, not one burst.
        auto offset = std::chrono::duration_cast<std::chrono::steady_clock::duration>(m_options.spread) *
                      static_cast<long>(i) / static_cast<long>(replies.size());
        if (m_options.malformed) {
            std::vector<uint8_t> broken = reply;
            broken[kOffMagic + 5] = 'X'; // magic no longer one of the two
            Send(from, source, std::move(broken), offset);
        }
        if (m_options.oversized) {
            std::vector<uint8_t> longer = reply;
            longer.resize(kOversizedLength, 0xEE);
            Send(from, source, std::move(longer), offset);
        }
        Send(from, source, std::move(reply), offset);
    }
}

namespace {

// What a set-network request asks for, as one log text.
std::string DescribeRequest(const SetNetworkRequestView& request)
{
    std::string text = request.origIp + " crc " + std::to_string(request.macCrc) + " -> ";
    if (request.useDhcp != 0)
        return text + "dhcp";
    return text + request.newIp + " mask " + request.netMask + " gw " + request.gateway + " dns " + request.dns;
}

} // namespace

void DiscoveryResponder::ApplySetNetwork(const SetNetworkRequestView& request, Ipv4Endpoint from)
{
    std::lock_guard guard(m_fleet.lock);
    bool applied = false;
    for (SimDevice& device : m_fleet.devices) {
        if (!device.family || device.ip != request.origIp || device.macCrc != request.macCrc)
            continue;
        device.dhcp = request.useDhcp != 0;
        // With DHCP the device keeps its address until a server gives it another.
        if (!device.dhcp) {
            device.ip = request.newIp;
            device.netMask = request.netMask;
            device.gateway = request.gateway;
            device.dns = request.dns;
        }
        applied = true;
        break;
    }
    // Every copy is recorded, the refused ones with --verbose: both the multicast and
    // the broadcast copy arrive, and the second no longer names a device once the
    // first has re-addressed it.
    std::string source = m_options.verbose ? " from " + FormatDottedIp(from.address) + ":" +
                                                 std::to_string(from.port)
                                           : std::string();
    if (applied)
        m_log << "set-network applied: " << DescribeRequest(request) << source << std::endl;
    else if (m_options.verbose)
        m_log << "set-network ignored: " << DescribeRequest(request) << source
              << " (no device with this address and MAC check value)" << std::endl;
}

void DiscoveryResponder::Send(Ipv4Endpoint to, uint32_t source, std::vector<uint8_t> bytes,
                              std::chrono::steady_clock::duration offset)
{
    std::chrono::steady_clock::duration delay = m_options.fixedDelay + offset;
    if (m_options.randomDelayBound.count() > 0) {
        std::uniform_int_distribution<long> pick(0, m_options.randomDelayBound.count());
        delay += std::chrono::milliseconds(pick(m_random));
    }
    if (delay.count() == 0) {
        SendNow(to, source, bytes);
        return;
    }
    m_pending.push({std::chrono::steady_clock::now() + delay, to, source, std::move(bytes), m_pendingMade++});
}

void DiscoveryResponder::SendNow(Ipv4Endpoint to, uint32_t source, const std::vector<uint8_t>& bytes)
{
    ++m_repliesSent;
    // A real device answers from its own address. The system refuses a source that
    // is not local (a device the fleet only pretends to be; the error differs with
    // the route): that one answers from the address the system picks.
    if (source != 0 && SendFromAddress(m_socket, source, to, bytes.data(), bytes.size()))
        return;
    SendDatagram(m_socket, to, bytes.data(), bytes.size());
}

std::chrono::milliseconds DiscoveryResponder::TimeToNextDue(std::chrono::milliseconds idle) const
{
    if (m_pending.empty())
        return idle;
    // Rounded up: a wait that ends early only turns the loop once more.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(m_pending.top().due - std::chrono::steady_clock::now());
    return std::clamp(left, std::chrono::milliseconds(0), idle);
}

void DiscoveryResponder::SendDue()
{
    auto now = std::chrono::steady_clock::now();
    while (!m_pending.empty() && m_pending.top().due <= now) {
        const Pending& next = m_pending.top();
        SendNow(next.to, next.source, next.bytes);
        m_pending.pop();
    }
}

} // namespace trelvik::sim
