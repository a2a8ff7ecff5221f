/*
 * Runs one search at a time on a thread of its own and hands the answers over through a queue.
 * Start opens the sockets and builds the Probes on the caller's thread, then Run sends each copy
 * when it is due and passes readable sockets to Read, which parses, filters and queues until the
 * deadline or a stop. TakeMatches empties the queue from the caller's side. The socket set changes
 * only while no thread runs, and m_lock guards what both sides touch meanwhile. Start and Stop use
 * m_thread without a lock, so calls to them must not overlap.
 */
#include "discovery/ws_discovery_search.h"

#include <algorithm>

namespace trelvik {

namespace {

using Clock = std::chrono::steady_clock;

// One byte more than the longest datagram, so that a longer one shows as cut.
constexpr std::size_t kReceiveBytes = kMaxProbeMatchesBytes + 1;

// What one queued match costs against the queue's byte bound.
std::size_t QueuedCost(const ReceivedProbeMatch& match)
{
    // TakeMatches computes this again to subtract it, so a match must cost the same there as when
    // it was queued, or m_queueBytes drifts.
    return sizeof(ReceivedProbeMatch) + HeldBytes(match.match);
}

} // namespace

WsDiscoverySearch::WsDiscoverySearch(SearchTransport::InterfaceSource interfaces, NotifyFn notify,
                                     ProbeRepeatRule rule)
    : m_interfaces(std::move(interfaces)),
      m_notify(std::move(notify)),
      m_rule(rule),
      m_random(std::random_device{}())
{
}

WsDiscoverySearch::~WsDiscoverySearch()
{
    // A std::thread destroyed while joinable terminates the process.
    Stop();
}

void WsDiscoverySearch::Stop()
{
    // A thread whose wait ran out is still joinable, so a finished search is joined and its
    // sockets closed here too.
    if (!m_thread.joinable())
        return;
    m_stop = true;
    // Signalled after the flag is set, so that the woken thread finds it.
    m_wake.Signal();
    m_thread.join();
    // A signal the thread did not consume would wake the next search at once.
    m_wake.Drain();
    m_stop = false;
    // Closed only after the join, because Run works on these sockets and their raw handles.
    m_sockets.clear();
}

std::size_t WsDiscoverySearch::Start(std::chrono::milliseconds wait, bool multicast)
{
    Stop();
    {
        // The counters in m_stats are not reset: they run on from one search to the next.
        std::lock_guard guard(m_lock);
        m_queue.clear();
        m_queueBytes = 0;
        m_lastSockets.clear();
    }
    // Taken before the sockets open, so the time that takes comes out of `wait`.
    auto start = Clock::now();
    std::vector<ProbeSocket> sockets;
    std::vector<std::string> messageIds;
    for (const LocalInterface& itf : m_interfaces()) {
        ProbeSocket entry;
        entry.socket = OpenUdpSocket({itf.address, 0}, false);
        // An interface that fails is passed over and the search goes on with the others.
        if (!entry.socket.IsValid() || !SetMulticastSending(entry.socket, itf.address, kWsDiscoveryTtl))
            continue;
        entry.address = itf.address;
        // Each socket's Probes have their own MessageIDs: a target answers one MessageID once.
        for (const QName& type : kOnvifProbeTypes) {
            messageIds.push_back(NewMessageId(m_random));
            entry.probes.push_back(BuildProbe(messageIds.back(), type));
        }
        Ipv4Endpoint bound;
        // A socket whose port cannot be read is still searched with; it is just not in
        // m_lastSockets.
        if (GetBoundEndpoint(entry.socket, bound)) {
            std::lock_guard guard(m_lock);
            m_lastSockets.push_back(bound);
        }
        sockets.push_back(std::move(entry));
    }
    // No thread starts and m_listening stays false, so SendUnicastProbes refuses as well.
    if (sockets.empty())
        return 0;
    std::vector<std::chrono::milliseconds> times;
    if (multicast) {
        // With a gap of 120 ms the copies are due at 0, 120 and 360 ms; a wait of 900 ms drops the
        // last, as 360 + 600 is past it.
        std::uniform_int_distribution<long long> gap(m_rule.minDelay.count(), m_rule.maxDelay.count());
        times = ProbeRepeatTimes(m_rule, std::chrono::milliseconds(gap(m_random)), wait);
    }
    std::size_t count = multicast ? sockets.size() : 0;
    m_sockets = std::move(sockets);
    m_wait = wait;
    {
        // Set before the thread exists, so that Run finds its deadline and a unicast Probe right
        // after Start is accepted.
        std::lock_guard guard(m_lock);
        m_listening = true;
        m_deadline = start + wait;
    }
    m_thread = std::thread(&WsDiscoverySearch::Run, this, std::move(messageIds), std::move(times), start);
    return count;
}

// The held lock also keeps the sockets open: Run needs it to end, and Stop closes them only after
// Run has. With a wait of 3 s, a target probed at 2.5 s moves the deadline to 5.5 s.
bool WsDiscoverySearch::SendUnicastProbes(uint32_t address, uint32_t source)
{
    // Under the lock: the thread cannot end between the check and the longer wait.
    std::lock_guard guard(m_lock);
    if (!m_listening)
        return false;
    for (const ProbeSocket& entry : m_sockets) {
        if (entry.address != source)
            continue;
        for (const std::string& probe : entry.probes)
            SendDatagram(entry.socket, {address, kWsDiscoveryPort}, probe.data(), probe.size());
        // The last target's cameras need the whole wait to answer, as the first ones had.
        m_deadline = std::max(m_deadline, Clock::now() + m_wait);
        return true;
    }
    return false;
}

void WsDiscoverySearch::Run(std::vector<std::string> messageIds, std::vector<std::chrono::milliseconds> times,
                            Clock::time_point start)
{
    std::vector<ProbeSocket>& sockets = m_sockets;
    std::vector<uint8_t> buffer(kReceiveBytes);
    std::vector<NativeSocket> fds;
    for (const ProbeSocket& entry : sockets)
        fds.push_back(entry.socket.Get());
    std::vector<bool> ready;
    std::size_t nextCopy = 0;
    while (!m_stop) {
        auto now = Clock::now();
        // One copy per pass, then round again, so the stop flag is looked at between copies that
        // are overdue together.
        if (nextCopy < times.size() && now >= start + times[nextCopy]) {
            for (const ProbeSocket& entry : sockets)
                for (const std::string& probe : entry.probes)
                    SendDatagram(entry.socket, {kWsDiscoveryGroup, kWsDiscoveryPort}, probe.data(), probe.size());
            ++nextCopy;
            continue;
        }
        Clock::time_point deadline;
        {
            std::lock_guard guard(m_lock);
            // Read afresh each pass: SendUnicastProbes may have moved it without waking the
            // thread, which then wakes at the old deadline and goes on.
            deadline = m_deadline;
            if (now >= deadline) {
                // Cleared under the lock that read the deadline, so a unicast Probe either extends
                // the wait before this or is refused.
                m_listening = false;
                break;
            }
        }
        auto until = nextCopy < times.size() ? std::min(deadline, start + times[nextCopy]) : deadline;
        // Rounded up: 0.4 ms left would otherwise become a timeout of 0 and the loop would spin
        // until the time came.
        auto timeout = std::chrono::ceil<std::chrono::milliseconds>(until - now);
        if (WaitReadable(fds, m_wake, timeout, ready) <= 0)
            continue;
        for (std::size_t i = 0; i < sockets.size() && !m_stop; ++i)
            if (ready[i])
                Read(sockets[i], messageIds, buffer, deadline);
    }
    // Covers the exit by m_stop; the guard inside the loop is already released when the break
    // leads here.
    std::lock_guard guard(m_lock);
    m_listening = false;
}

void WsDiscoverySearch::Read(ProbeSocket& entry, const std::vector<std::string>& messageIds,
                             std::vector<uint8_t>& buffer, Clock::time_point deadline)
{
    bool queued = false;
    // What stays unread waits in the socket's buffer (the system drops the rest) until
    // the next pass, which first sends any Probe copy that is due and ends at the deadline.
    for (std::size_t taken = 0; taken < kMaxDatagramsPerWake && !m_stop && Clock::now() < deadline; ++taken) {
        std::size_t length = 0;
        Ipv4Endpoint from;
        if (ReceiveDatagram(entry.socket, buffer, length, &from) != ReceiveStatus::kDatagram)
            break;
        // Parsed before the lock is taken, so a slow datagram does not hold up callers. One that
        // is too long leaves the list empty and counts as refused.
        std::vector<ProbeMatch> matches;
        if (length <= kMaxProbeMatchesBytes)
            matches = ParseProbeMatches({reinterpret_cast<const char*>(buffer.data()), length});
        std::lock_guard guard(m_lock);
        ++m_stats.datagrams;
        // A match answers one of this search's Probes, or it is an echo of an older one.
        std::erase_if(matches, [&](const ProbeMatch& match) {
            return std::find(messageIds.begin(), messageIds.end(), match.relatesTo) == messageIds.end();
        });
        if (matches.empty()) {
            ++m_stats.refused;
            continue;
        }
        for (ProbeMatch& match : matches) {
            ReceivedProbeMatch received{std::move(match), from.address};
            std::size_t cost = QueuedCost(received);
            if (m_queue.size() >= kMaxQueuedMatches || m_queueBytes + cost > kMaxQueuedBytes) {
                ++m_stats.queueFull;
                // Goes on rather than stops, since a smaller match after this one may still fit
                // the byte bound.
                continue;
            }
            m_queue.push_back(std::move(received));
            m_queueBytes += cost;
            ++m_stats.matches;
            queued = true;
        }
    }
    // Called once per pass over a socket and without m_lock, so the callback may take matches. It
    // runs on the search thread and must not call Stop, which would join itself.
    if (queued && m_notify)
        m_notify();
}

std::size_t WsDiscoverySearch::TakeMatches(std::vector<ReceivedProbeMatch>& out, std::size_t most)
{
    out.clear();
    std::lock_guard guard(m_lock);
    std::size_t count = std::min(most, m_queue.size());
    for (std::size_t i = 0; i < count; ++i) {
        // Before the move, which takes the texts out of the match and would change its cost.
        m_queueBytes -= QueuedCost(m_queue.front());
        out.push_back(std::move(m_queue.front()));
        m_queue.pop_front();
    }
    return count;
}

std::size_t WsDiscoverySearch::QueuedMatches() const
{
    std::lock_guard guard(m_lock);
    return m_queue.size();
}


WsDiscoveryStats WsDiscoverySearch::Stats() const
{
    std::lock_guard guard(m_lock);
    return m_stats;
}

// The list outlives Stop and is emptied by the next Start.
std::vector<Ipv4Endpoint> WsDiscoverySearch::LastSockets() const
{
    std::lock_guard guard(m_lock);
    return m_lastSockets;
}

} // namespace trelvik
