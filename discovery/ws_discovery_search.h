#pragma once

#include "discovery/search_transport.h"
#include "discovery/ws_discovery.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace trelvik {

// A ProbeMatch and the address it came from.
struct ReceivedProbeMatch {
    ProbeMatch match;
    uint32_t from = 0;
};

struct WsDiscoveryStats {
    uint64_t datagrams = 0; // read from the probe sockets
    uint64_t matches = 0;   // queued: answers to this search's Probes
    uint64_t refused = 0;   // too long, not ProbeMatches, or answering no Probe of this search
    uint64_t queueFull = 0; // dropped because the queue held kMaxQueuedMatches or kMaxQueuedBytes
};

// The WS-Discovery half of a search. Each search opens one socket per allowed
// interface address (port 0, multicast out of that interface, TTL 1) and runs one
// thread that sends the two Probes from each socket on the repeat schedule, each
// copy with its Probe's MessageID, and reads the ProbeMatches that come back to the
// sockets until the search's wait ends. Devices answer unicast to the Probe's
// source port, so nothing listens on 3702 here. The Probes also go unicast to the
// search targets, once each (a lost one is not sent again, as the family's
// targeted request is not): the targets' pacing sends them, and each pushes the
// end of the wait to `wait` after it. However fast datagrams come, the thread reads
// a bounded number per wake and looks at the stop flag and the deadline before each.
class WsDiscoverySearch {
public:
    using NotifyFn = std::function<void()>;
    static constexpr std::size_t kMaxQueuedMatches = 65536;
    // What the queued matches may hold in memory (HeldBytes and their slots): far
    // more than a site's answers between two listings, far less than a flood's.
    static constexpr std::size_t kMaxQueuedBytes = 8 << 20;
    // Datagrams read from one socket before the thread looks at its clock and the
    // other sockets again.
    static constexpr std::size_t kMaxDatagramsPerWake = 16;

    WsDiscoverySearch(SearchTransport::InterfaceSource interfaces, NotifyFn notify, ProbeRepeatRule rule = {});
    ~WsDiscoverySearch();
    WsDiscoverySearch(const WsDiscoverySearch&) = delete;
    WsDiscoverySearch& operator=(const WsDiscoverySearch&) = delete;

    // Stops the running search, drops its queued matches and starts one that ends
    // `wait` from now. Returns the number of sockets its Probes go out on; without
    // `multicast` the sockets wait for unicast Probes only, and 0 is returned.
    std::size_t Start(std::chrono::milliseconds wait, bool multicast = true);
    // Sends the two Probes to port 3702 of `address` from the socket of `source`,
    // once; false when the search has no socket there or its wait has ended.
    // Callable from any thread while the search runs.
    bool SendUnicastProbes(uint32_t address, uint32_t source);
    // SendUnicastProbes as the targets' extra datagrams.
    SearchTransport::TargetExtraFn UnicastProber()
    {
        return [this](uint32_t address, uint32_t source) { return SendUnicastProbes(address, source); };
    }
    // Ends the running search and closes its sockets.
    void Stop();

    // Moves up to `most` queued matches, oldest first, into `out` (replacing what it
    // held); returns how many.
    std::size_t TakeMatches(std::vector<ReceivedProbeMatch>& out, std::size_t most = kMaxQueuedMatches);
    std::size_t QueuedMatches() const;
    WsDiscoveryStats Stats() const;
    // The ports of the last search's sockets, in interface order.
    std::vector<Ipv4Endpoint> LastSockets() const;

private:
    struct ProbeSocket {
        SocketHandle socket;
        uint32_t address = 0;
        std::vector<std::string> probes; // one per type, built once, sent as every copy
    };

    void Run(std::vector<std::string> messageIds, std::vector<std::chrono::milliseconds> times,
             std::chrono::steady_clock::time_point start);
    void Read(ProbeSocket& entry, const std::vector<std::string>& messageIds, std::vector<uint8_t>& buffer,
              std::chrono::steady_clock::time_point deadline);

    SearchTransport::InterfaceSource m_interfaces;
    NotifyFn m_notify;
    ProbeRepeatRule m_rule;
    std::mt19937_64 m_random;

    WakeEvent m_wake;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;

    // Fixed while the thread runs; emptied after it ends.
    std::vector<ProbeSocket> m_sockets;
    std::chrono::milliseconds m_wait{0};

    mutable std::mutex m_lock; // the queue, the stats, the socket list, the two below
    bool m_listening = false;
    std::chrono::steady_clock::time_point m_deadline;
    std::deque<ReceivedProbeMatch> m_queue;
    std::size_t m_queueBytes = 0;
    std::vector<Ipv4Endpoint> m_lastSockets;
    WsDiscoveryStats m_stats;
};

} // namespace trelvik
