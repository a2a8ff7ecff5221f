#include "discovery/search_transport.h"

#include "platform/debug_trace.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace trelvik {

namespace {

// A receive buffer one byte longer than a reply, so that a longer datagram is seen
// for what it is even before its full length is looked at.
constexpr std::size_t kReceiveBufferSize = kReplySize + 1;

// Datagrams read with one system call.
constexpr std::size_t kBatchSize = 64;

// Batches read from one socket in one turn, so that one flooded interface
// cannot keep the thread from the stop flag and the other sockets.
constexpr int kMaxBatchesPerTurn = 8;

// The largest receive buffer TRELVIK_RECEIVE_BUFFER may ask for.
constexpr long kMaxReceiveBufferBytes = 1L << 30;

} // namespace

DiscoveryOptions DiscoveryOptionsFromEnvironment()
{
    DiscoveryOptions options;
    const char* text = std::getenv(kReceiveBufferVariable);
    if (!text || !*text)
        return options;
    char* end = nullptr;
    long bytes = std::strtol(text, &end, 10);
    if (*end != '\0' || bytes < 0 || bytes > kMaxReceiveBufferBytes) {
        DebugTrace("%s ignored: not a number of bytes up to 1 GiB", kReceiveBufferVariable);
        return options;
    }
    options.receiveBufferBytes = static_cast<int>(bytes);
    return options;
}

DiscoveryLoss operator-(const DiscoveryLoss& later, const DiscoveryLoss& earlier)
{
    auto less = [](uint64_t a, uint64_t b) { return a > b ? a - b : 0; };
    return {less(later.kernel, earlier.kernel), less(later.queue, earlier.queue),
            later.kernelCounted && earlier.kernelCounted};
}

uint32_t SearchTransport::SearchSocket::Drops() const
{
    // The counter attached to the last datagram read misses what was dropped after
    // it; the socket's own figure does not, where the system gives it.
    uint32_t seen = kernelDrops.load();
    if (std::optional<uint32_t> now = ReadDropCount(socket))
        return std::max(seen, *now);
    return seen;
}

SearchTransport::SearchTransport(InterfaceSource interfaces, NotifyFn notify, DiscoveryOptions options)
    : m_interfaces(std::move(interfaces)),
      m_notify(std::move(notify)),
      m_options(options),
      m_replies(options.replyQueueCapacity)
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
    {
        std::lock_guard guard(m_polledLock);
        m_receiving = true;
    }
    try {
        m_thread = std::thread([this] { ReceiveLoop(); });
    } catch (const std::system_error& error) {
        DebugTrace("receive thread not started: %s", error.what());
        std::lock_guard guard(m_polledLock);
        m_receiving = false;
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
        // A send loop still running on another thread finishes with its own references.
        std::list<SocketRef> closing;
        {
            std::lock_guard guard(m_socketsLock);
            closing.swap(m_sockets);
        }
        for (const SocketRef& entry : closing)
            CloseEntry(*entry);
        m_replies.Clear();
    });
}

void SearchTransport::CloseEntry(const SearchSocket& entry)
{
    if (entry.socket.IsValid())
        m_closedKernelDrops += entry.Drops();
}

bool SearchTransport::HasSocketForAddress(uint32_t address)
{
    for (auto it = m_sockets.begin(); it != m_sockets.end();) {
        if (!(*it)->IsLive()) {
            CloseEntry(**it);
            it = m_sockets.erase(it);
            continue;
        }
        // Ask the socket itself where it is bound; the stored address plays no part.
        Ipv4Endpoint bound;
        if (GetBoundEndpoint((*it)->socket, bound) && bound.address == address)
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
    bool added = false; // the list changed
    {
        std::lock_guard guard(m_socketsLock);
        // An address that left the machine (a cable pulled, an adapter removed) takes
        // its socket with it: no more sends, no more pause for it.
        for (auto it = m_sockets.begin(); it != m_sockets.end();) {
            uint32_t address = (*it)->address;
            bool present = std::any_of(interfaces.begin(), interfaces.end(),
                                       [address](const LocalInterface& itf) { return itf.address == address; });
            if (present) {
                ++it;
                continue;
            }
            DebugTrace("search socket closed: its address is gone");
            CloseEntry(**it);
            it = m_sockets.erase(it);
            added = true; // the receive thread lets go of it at once
        }
        std::size_t before = m_sockets.size();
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
            EnableDropCounter(socket);
            auto entry = std::make_shared<SearchSocket>();
            entry->socket = std::move(socket);
            entry->address = itf.address;
            m_sockets.push_back(std::move(entry));
            added = true;
        }
        // HasSocketForAddress may have swept retired entries: that changes the list too.
        added = added || m_sockets.size() != before;
        if (added)
            ++m_listGeneration;
    }
    if (added)
        m_wake.Signal();
}

std::vector<SearchTransport::SocketRef> SearchTransport::LiveSocketRefs(uint64_t* generation) const
{
    std::vector<SocketRef> live;
    std::lock_guard guard(m_socketsLock);
    if (generation)
        *generation = m_listGeneration;
    for (const SocketRef& entry : m_sockets)
        if (entry->IsLive())
            live.push_back(entry);
    return live;
}

template <typename SendFn>
std::size_t SearchTransport::ForEachLiveSocket(SendFn send)
{
    // The list's lock is held only to copy it: the pauses between sockets run
    // without it, so the receive thread keeps reading while they last.
    std::lock_guard sending(m_sendLock);
    std::size_t count = 0;
    for (const SocketRef& entry : LiveSocketRefs()) {
        if (!entry->IsLive())
            continue;
        send(*entry);
        ++count;
    }
    return count;
}

void SearchTransport::WaitUntilPolled()
{
    uint64_t generation = 0;
    {
        std::lock_guard guard(m_socketsLock);
        generation = m_listGeneration;
    }
    // A whole site answers within milliseconds: a socket the thread does not wait on
    // yet would hold its replies until its buffer overflows.
    std::unique_lock lock(m_polledLock);
    m_polledChanged.wait(lock, [&] { return !m_receiving || m_stop || m_polledGeneration >= generation; });
}

std::size_t SearchTransport::SendSearch()
{
    DropStaleReplies();
    return SendSearchRequests();
}

void SearchTransport::DropStaleReplies()
{
    // A flood queued before the search would otherwise stand in front of its answers.
    m_stale += m_replies.Clear();
}

std::size_t SearchTransport::SendSearchRequests()
{
    OpenSearchSockets();
    WaitUntilPolled();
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
    return SendSetNetworkBatch({values});
}

std::size_t SearchTransport::SendSetNetworkBatch(const std::vector<SetNetworkValues>& values)
{
    if (values.empty())
        return 0;
    OpenSearchSockets();
    std::vector<RequestBytes> requests;
    requests.reserve(values.size());
    for (const SetNetworkValues& v : values)
        requests.push_back(BuildSetNetworkRequest(v));
    return ForEachLiveSocket([&](SearchSocket& entry) {
        for (const RequestBytes& request : requests)
            SendDatagram(entry.socket, {kDiscoveryMulticast, kDiscoveryPort}, request.data(), request.size());
        std::this_thread::sleep_for(m_options.timing.sendPause);
        for (const RequestBytes& request : requests)
            SendDatagram(entry.socket, {kLimitedBroadcast, kDiscoveryPort}, request.data(), request.size());
    });
}

SearchTransport::TargetSender::TargetSender(std::vector<SocketRef> sockets, const RequestBytes& request,
                                            bool searchRequest)
    : m_sockets(std::move(sockets))
{
    for (const SocketRef& entry : m_sockets) {
        RequestBytes& copy = m_requests.emplace_back(request);
        if (searchRequest)
            SetSearchRequestLocalIp(copy, entry->address);
    }
}

void SearchTransport::TargetSender::NoteUsed(uint32_t source)
{
    if (std::find(m_used.begin(), m_used.end(), source) == m_used.end())
        m_used.push_back(source);
}

SearchTransport::TargetSend SearchTransport::TargetSender::Send(uint32_t address)
{
    std::optional<uint32_t> source = m_routes.SourceFor(address);
    if (!source)
        return TargetSend::kNoRoute;
    bool sent = false;
    // The reply comes back to the port the request left from, which the receive
    // thread reads: only a search socket may send it.
    for (std::size_t i = 0; i < m_sockets.size(); ++i) {
        SearchSocket& entry = *m_sockets[i];
        if (entry.address != *source || !entry.IsLive())
            continue;
        SendDatagram(entry.socket, {address, kDiscoveryPort}, m_requests[i].data(), m_requests[i].size());
        sent = true;
        break;
    }
    if (m_extra && m_extra(address, *source))
        sent = true;
    if (!sent)
        return TargetSend::kNoSocket;
    NoteUsed(*source);
    return TargetSend::kSent;
}

SearchTransport::TargetSender SearchTransport::PrepareTargetedSearch(bool familyRequest)
{
    if (!familyRequest)
        return TargetSender({}, BuildSearchRequest(0), true);
    OpenSearchSockets();
    WaitUntilPolled();
    return TargetSender(LiveSocketRefs(), BuildSearchRequest(0), true);
}

SearchTransport::TargetSend SearchTransport::SendSetNetworkTo(uint32_t address, const SetNetworkValues& values)
{
    OpenSearchSockets();
    TargetSender sender(LiveSocketRefs(), BuildSetNetworkRequest(values), false);
    return sender.Send(address);
}

std::vector<LocalSubnet> SearchTransport::LocalSubnets() const
{
    std::vector<LocalInterface> allowed = m_interfaces ? m_interfaces() : std::vector<LocalInterface>{};
    std::vector<LocalSubnet> subnets;
    for (const LocalSubnet& subnet : ListLocalSubnets())
        if (std::any_of(allowed.begin(), allowed.end(),
                        [&](const LocalInterface& itf) { return itf.address == subnet.address; }))
            subnets.push_back(subnet);
    return subnets;
}

std::vector<Ipv4Endpoint> SearchTransport::LiveSockets() const
{
    std::vector<Ipv4Endpoint> result;
    for (const SocketRef& entry : LiveSocketRefs()) {
        Ipv4Endpoint bound;
        if (GetBoundEndpoint(entry->socket, bound))
            result.push_back(bound);
    }
    return result;
}

std::chrono::steady_clock::time_point SearchTransport::LastDatagramTime() const
{
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(m_lastDatagram.load()));
}

DiscoveryStats SearchTransport::Stats() const
{
    return {m_datagrams.load(), m_accepted.load(), m_oversized.load(), m_rejected.load(), m_stale.load()};
}

DiscoveryLoss SearchTransport::Loss() const
{
    DiscoveryLoss loss;
    {
        std::lock_guard guard(m_socketsLock);
        for (const SocketRef& entry : m_sockets)
            if (entry->socket.IsValid())
                loss.kernel += entry->Drops();
        // Read under the lock, so that a socket closed meanwhile is counted once.
        loss.kernel += m_closedKernelDrops.load();
    }
    loss.queue = m_replies.Dropped();
    loss.kernelCounted = SystemCountsDrops();
    return loss;
}

// Drains what one socket holds, up to the per-turn bound, batch by batch; each
// batch's accepted replies enter the queue at once. Returns the datagrams read and
// raises `queued` when any reply was queued.
std::size_t SearchTransport::ReadReadySocket(SearchSocket& entry, DatagramBatch& batch,
                                             std::vector<ReceivedReply>& accepted, bool& queued)
{
    std::size_t read = 0;
    for (int turn = 0; turn < kMaxBatchesPerTurn; ++turn) {
        ReceiveStatus status = batch.Receive(entry.socket);
        if (status == ReceiveStatus::kNone)
            break;
        if (status == ReceiveStatus::kError) {
            // Not used again; the next search sweeps the entry and opens a new socket.
            entry.retired = true;
            DebugTrace("search socket retired after a receive error");
            break;
        }
        if (std::optional<uint32_t> drops = batch.DropCount())
            entry.kernelDrops = std::max(entry.kernelDrops.load(), *drops);
        read += batch.Size();
        m_lastDatagram = std::chrono::steady_clock::now().time_since_epoch().count();
        accepted.clear();
        for (std::size_t i = 0; i < batch.Size(); ++i) {
            ++m_datagrams;
            if (batch.Length(i) > kReplySize) {
                // Linux hands a long datagram over cut, not as an error: drop it, keep the socket.
                ++m_oversized;
                continue;
            }
            ReceivedReply reply;
            if (!AcceptReceivedDatagram(batch.Data(i), reply.bytes)) {
                ++m_rejected;
                continue;
            }
            reply.from = batch.From(i).address;
            accepted.push_back(reply);
        }
        if (!accepted.empty()) {
            std::size_t dropped = m_replies.PushBatch(accepted);
            m_accepted += accepted.size() - dropped;
            queued = queued || dropped < accepted.size();
        }
        if (batch.Size() < kBatchSize)
            break; // the socket is empty for now
    }
    return read;
}

// Reads the ready sockets without waiting, pass after pass, as long as datagrams
// keep coming: a burst is read as it arrives instead of a poll per batch. Leaves
// when a pass finds nothing, or to take in a changed list or a stop.
void SearchTransport::DrainReadySockets(const std::vector<SocketRef>& polled, const std::vector<bool>& ready,
                                        uint64_t generation, DatagramBatch& batch,
                                        std::vector<ReceivedReply>& accepted)
{
    // After the first pass every socket is read: one quiet at the poll may be answered meanwhile.
    for (bool firstPass = true;; firstPass = false) {
        bool queued = false;
        std::size_t read = 0;
        for (std::size_t i = 0; i < polled.size(); ++i)
            if ((ready[i] || !firstPass) && polled[i]->IsLive())
                read += ReadReadySocket(*polled[i], batch, accepted, queued);
        if (queued && m_notify)
            m_notify();
        if (read == 0 || m_stop)
            return;
        std::lock_guard guard(m_socketsLock);
        if (m_listGeneration != generation)
            return;
    }
}

void SearchTransport::ReceiveLoop()
{
    DatagramBatch batch(kBatchSize, kReceiveBufferSize);
    std::vector<ReceivedReply> accepted;
    accepted.reserve(kBatchSize);
    std::vector<SocketRef> polled;
    std::vector<NativeSocket> fds;
    std::vector<bool> ready;
    while (!m_stop) {
        uint64_t generation = 0;
        polled = LiveSocketRefs(&generation);
        fds.clear();
        for (const SocketRef& entry : polled)
            fds.push_back(entry->socket.Get());
        {
            std::lock_guard guard(m_polledLock);
            m_polledGeneration = generation;
        }
        m_polledChanged.notify_all();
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
        // Read without the list's lock: the references keep the descriptors open.
        DrainReadySockets(polled, ready, generation, batch, accepted);
    }
    {
        std::lock_guard guard(m_polledLock);
        m_receiving = false;
    }
    m_polledChanged.notify_all();
}

SearchTransport::InterfaceSource AllowedInterfaces(std::vector<std::string> allowed)
{
    return [allowed = std::move(allowed)] { return RestrictInterfaces(ListLocalInterfaces(), allowed); };
}

} // namespace trelvik
