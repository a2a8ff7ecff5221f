#include "discovery/search_transport.h"

#include "platform/debug_trace.h"

#include <algorithm>
#include <system_error>

namespace trelvik {

namespace {

// A receive buffer one byte longer than a reply, so that a longer datagram is seen
// for what it is even before its full length is looked at.
constexpr std::size_t kReceiveBufferSize = kReplySize + 1;

// Datagrams read from one socket in one turn, so that one flooded interface
// cannot keep the thread from the stop flag and the other sockets.
constexpr int kMaxDatagramsPerTurn = 512;

} // namespace

SearchTransport::SearchTransport(InterfaceSource interfaces, NotifyFn notify, DiscoveryOptions options)
    : m_interfaces(std::move(interfaces)), m_notify(std::move(notify)), m_options(options)
{
}

SearchTransport::~SearchTransport()
{
    Shutdown();
}

bool SearchTransport::StartReceiving()
{
    if (m_thread.joinable())
        return true;
    if (m_stop)
        return false;
    try {
        m_thread = std::thread([this] { ReceiveLoop(); });
    } catch (const std::system_error& error) {
        DebugTrace("receive thread not started: %s", error.what());
        return false;
    }
    return true;
}

void SearchTransport::Shutdown()
{
    std::call_once(m_shutdownOnce, [this] {
        m_stop = true;
        m_wake.Signal();
        if (m_thread.joinable())
            m_thread.join();
        {
            std::lock_guard guard(m_socketsLock);
            for (SearchSocket& entry : m_sockets)
                entry.socket.Close();
        }
        m_replies.Clear();
    });
}

bool SearchTransport::HasSocketForAddress(uint32_t address)
{
    for (auto it = m_sockets.begin(); it != m_sockets.end();) {
        if (it->retired || !it->socket.IsValid()) {
            it = m_sockets.erase(it);
            continue;
        }
        // Ask the socket itself where it is bound; the stored address plays no part.
        Ipv4Endpoint bound;
        if (GetBoundEndpoint(it->socket, bound) && bound.address == address)
            return true;
        ++it;
    }
    return false;
}

void SearchTransport::OpenSearchSockets()
{
    if (m_stop)
        return;
    std::vector<LocalInterface> interfaces = m_interfaces ? m_interfaces() : std::vector<LocalInterface>{};
    bool added = false;
    {
        std::lock_guard guard(m_socketsLock);
        for (const LocalInterface& itf : interfaces) {
            if (HasSocketForAddress(itf.address))
                continue;
            SocketHandle socket = OpenUdpSocket({itf.address, 0}, true);
            if (!socket.IsValid()) {
                DebugTrace("search socket for %s failed", itf.name.c_str());
                continue;
            }
            if (m_options.receiveBufferBytes > 0)
                SetReceiveBuffer(socket, m_options.receiveBufferBytes);
            m_sockets.push_back({std::move(socket), itf.address, false});
            added = true;
        }
    }
    if (added)
        m_wake.Signal();
}

template <typename SendFn>
std::size_t SearchTransport::ForEachLiveSocket(SendFn send)
{
    std::size_t count = 0;
    std::lock_guard guard(m_socketsLock);
    for (SearchSocket& entry : m_sockets) {
        if (entry.retired || !entry.socket.IsValid())
            continue;
        send(entry);
        ++count;
    }
    return count;
}

std::size_t SearchTransport::SendSearch()
{
    OpenSearchSockets();
    RequestBytes request = BuildSearchRequest(0);
    return ForEachLiveSocket([&](SearchSocket& entry) {
        SetSearchRequestLocalIp(request, entry.address);
        SendDatagram(entry.socket, {kDiscoveryMulticast, kDiscoveryPort}, request.data(), request.size());
        SendDatagram(entry.socket, {kLimitedBroadcast, kDiscoveryPort}, request.data(), request.size());
        std::this_thread::sleep_for(m_options.timing.sendPause);
    });
}

std::size_t SearchTransport::SendSetNetwork(const SetNetworkValues& values)
{
    OpenSearchSockets();
    RequestBytes request = BuildSetNetworkRequest(values);
    return ForEachLiveSocket([&](SearchSocket& entry) {
        SendDatagram(entry.socket, {kDiscoveryMulticast, kDiscoveryPort}, request.data(), request.size());
        std::this_thread::sleep_for(m_options.timing.sendPause);
        SendDatagram(entry.socket, {kLimitedBroadcast, kDiscoveryPort}, request.data(), request.size());
    });
}

std::vector<Ipv4Endpoint> SearchTransport::LiveSockets() const
{
    std::vector<Ipv4Endpoint> result;
    std::lock_guard guard(m_socketsLock);
    for (const SearchSocket& entry : m_sockets) {
        Ipv4Endpoint bound;
        if (!entry.retired && entry.socket.IsValid() && GetBoundEndpoint(entry.socket, bound))
            result.push_back(bound);
    }
    return result;
}

DiscoveryStats SearchTransport::Stats() const
{
    return {m_datagrams.load(), m_accepted.load(), m_oversized.load(), m_rejected.load()};
}

// Drains what one socket holds, up to the per-turn bound. Returns whether any
// reply was queued.
bool SearchTransport::ReadReadySocket(SearchSocket& entry)
{
    bool queued = false;
    uint8_t buffer[kReceiveBufferSize];
    for (int i = 0; i < kMaxDatagramsPerTurn; ++i) {
        std::size_t length = 0;
        ReceiveStatus status = ReceiveDatagram(entry.socket, buffer, length);
        if (status == ReceiveStatus::kNone)
            break;
        if (status == ReceiveStatus::kError) {
            // Not used again; the next search sweeps the entry and opens a new socket.
            entry.retired = true;
            DebugTrace("search socket retired after a receive error");
            break;
        }
        ++m_datagrams;
        if (length > kReplySize) {
            // Linux hands a long datagram over cut, not as an error: drop it, keep the socket.
            ++m_oversized;
            continue;
        }
        ReplyBlock block;
        if (!AcceptReceivedDatagram(std::span<const uint8_t>(buffer, length), block)) {
            ++m_rejected;
            continue;
        }
        m_replies.Push(block);
        ++m_accepted;
        queued = true;
        if (m_notify)
            m_notify();
    }
    return queued;
}

void SearchTransport::ReceiveLoop()
{
    std::vector<int> fds;
    std::vector<bool> ready;
    while (!m_stop) {
        fds.clear();
        {
            std::lock_guard guard(m_socketsLock);
            for (const SearchSocket& entry : m_sockets)
                if (!entry.retired && entry.socket.IsValid())
                    fds.push_back(entry.socket.Get());
        }
        int readyCount = WaitReadable(fds, m_wake, m_options.timing.pollTimeout, ready);
        m_wake.Drain();
        if (m_stop)
            break;
        if (readyCount <= 0) {
            // Reminder: replies still queued are announced again, so none is stranded.
            if (m_replies.Size() > 0 && m_notify)
                m_notify();
            if (fds.empty())
                std::this_thread::sleep_for(m_options.timing.idlePause);
            continue;
        }
        std::lock_guard guard(m_socketsLock);
        for (SearchSocket& entry : m_sockets) {
            if (entry.retired || !entry.socket.IsValid())
                continue;
            auto pos = std::find(fds.begin(), fds.end(), entry.socket.Get());
            if (pos != fds.end() && ready[static_cast<std::size_t>(pos - fds.begin())])
                ReadReadySocket(entry);
        }
    }
}

SearchTransport::InterfaceSource AllowedInterfaces(std::vector<std::string> allowed)
{
    return [allowed = std::move(allowed)] { return RestrictInterfaces(ListLocalInterfaces(), allowed); };
}

} // namespace trelvik
