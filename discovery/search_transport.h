#pragma once

#include "discovery/discovery_packet.h"
#include "discovery/reply_queue.h"
#include "platform/local_interfaces.h"
#include "platform/route_lookup.h"
#include "platform/socket_handle.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace trelvik {

struct DiscoveryTiming {
    std::chrono::milliseconds pollTimeout{100}; // longest wait of the receive thread
    std::chrono::milliseconds idlePause{10};    // pause after a turn that found nothing
    std::chrono::milliseconds sendPause{50};    // pause after sending on one socket
    std::chrono::milliseconds listPause{20};    // a blocking search lists what came at most this often
};

struct DiscoveryOptions {
    DiscoveryTiming timing;
    // Receive buffer asked for each search socket. A whole LAN answers one search
    // within milliseconds; the system default holds only a few hundred replies.
    // 0 keeps the system default.
    int receiveBufferBytes = 8 << 20;
    std::size_t replyQueueCapacity = kReplyQueueCapacity;
};

// The variable that sets the receive buffer each search socket asks for, in bytes
// (0: the system default), in place of the 8 MiB.
inline constexpr const char* kReceiveBufferVariable = "TRELVIK_RECEIVE_BUFFER";

// The options the programs run with: the defaults, with the receive buffer of
// TRELVIK_RECEIVE_BUFFER when it holds a number of bytes up to 1 GiB.
DiscoveryOptions DiscoveryOptionsFromEnvironment();

struct DiscoveryStats {
    uint64_t datagrams = 0;  // read from the search sockets
    uint64_t accepted = 0;   // queued as replies
    uint64_t oversized = 0;  // longer than a reply, dropped
    uint64_t rejected = 0;   // failed the acceptance test
    uint64_t stale = 0;      // still queued when a new search began, dropped
};

// Replies lost before they could be listed, counted since the transport started.
struct DiscoveryLoss {
    uint64_t kernel = 0; // dropped by the system: a search socket's receive buffer was full
    uint64_t queue = 0;  // dropped by the program: the reply queue was full
    // Whether the system counts what it drops (Linux does, Windows does not): when
    // it does not, `kernel` stays 0 whatever was lost.
    bool kernelCounted = true;

    uint64_t Total() const { return kernel + queue; }
};

DiscoveryLoss operator-(const DiscoveryLoss& later, const DiscoveryLoss& earlier);

// The discovery transport: one UDP socket per local IPv4 interface, opened as
// searches need them, and one receive thread that reads the sockets in batches,
// queues the accepted replies of a batch at once and calls `notify` once per turn
// that queued any (and again while replies wait). Sending never holds a lock that
// the receive thread needs, so replies are read while the send pauses run.
class SearchTransport {
public:
    using InterfaceSource = std::function<std::vector<LocalInterface>()>;
    using NotifyFn = std::function<void()>;

    SearchTransport(InterfaceSource interfaces, NotifyFn notify, DiscoveryOptions options = {});
    ~SearchTransport();
    SearchTransport(const SearchTransport&) = delete;
    SearchTransport& operator=(const SearchTransport&) = delete;

    // Starts the receive thread; false when the system could not create it.
    bool StartReceiving();

    // Stops and joins the receive thread, then closes the sockets and frees the
    // queued replies. Runs once; later calls do nothing.
    void Shutdown();

    // Opens a socket for every allowed interface address that has no live one, and
    // closes the sockets whose address is no longer among them.
    void OpenSearchSockets();

    // Opens the missing sockets and sends the search request from each live one to
    // the multicast group and the broadcast address, pausing after each socket.
    // Replies still queued are dropped first (counted as stale): they came before
    // this search and answer none of its requests. Returns the number of sockets
    // it sent on.
    std::size_t SendSearch();
    // The two halves of SendSearch: a search that asks again sends its requests once
    // more without dropping what the earlier round queued. Before the first request
    // leaves, the receive thread is waiting on every socket it goes out on.
    void DropStaleReplies();
    std::size_t SendSearchRequests();

    // Sends a set-network request on every live socket: multicast, pause, broadcast.
    std::size_t SendSetNetwork(const SetNetworkValues& values);
    // The set-network requests of several devices at once: on each socket every
    // request's multicast copy, one pause, then every broadcast copy. Each request
    // keeps its order and its pause; the pauses of the devices overlap.
    std::size_t SendSetNetworkBatch(const std::vector<SetNetworkValues>& values);

private:
    struct SearchSocket;
    // Shared, so that a sender or the receive thread can use a socket without the
    // list's lock; the descriptor closes when the last user lets go.
    using SocketRef = std::shared_ptr<SearchSocket>;

public:
    enum class TargetSend { kSent, kNoRoute, kNoSocket };

    // What else goes to a target from the local address its route leaves by (the
    // WS-Discovery Probes); true when anything left.
    using TargetExtraFn = std::function<bool(uint32_t address, uint32_t source)>;

    // Sends one request to single addresses, each from the search socket of the
    // local address the system routes it from, and the extra datagrams from that
    // address; nothing is paced here.
    class TargetSender {
    public:
        TargetSend Send(uint32_t address);
        // The local addresses that sent at least one datagram.
        std::size_t SocketsUsed() const { return m_used.size(); }
        void SetExtra(TargetExtraFn extra) { m_extra = std::move(extra); }

    private:
        friend class SearchTransport;
        TargetSender(std::vector<SocketRef> sockets, const RequestBytes& request, bool searchRequest);
        void NoteUsed(uint32_t source);

        TargetExtraFn m_extra;

        std::vector<SocketRef> m_sockets;
        std::vector<RequestBytes> m_requests; // one per socket: a search request names its sender
        std::vector<uint32_t> m_used;
        RouteLookup m_routes;
    };

    // Opens the missing sockets and waits until the receive thread polls them all,
    // then returns a sender of the search request to single addresses; without
    // `familyRequest`, one that sends only its extra datagrams.
    TargetSender PrepareTargetedSearch(bool familyRequest = true);
    // Opens the missing sockets and sends the set-network request to `address`
    // alone, from the socket the route leaves by.
    TargetSend SendSetNetworkTo(uint32_t address, const SetNetworkValues& values);
    // The subnets of the interfaces the search may use: their devices hear the
    // local search.
    std::vector<LocalSubnet> LocalSubnets() const;

    std::optional<ReceivedReply> TakeReply() { return m_replies.TakeFront(); }
    // Moves up to `most` queued replies into `out`; returns how many.
    std::size_t TakeReplies(std::vector<ReceivedReply>& out, std::size_t most)
    {
        return m_replies.TakeBatch(out, most);
    }
    std::size_t QueuedReplies() const { return m_replies.Size(); }

    // The addresses and ports of the live sockets, in creation order.
    std::vector<Ipv4Endpoint> LiveSockets() const;
    DiscoveryStats Stats() const;
    // What was lost so far; a front end takes the difference over one search.
    DiscoveryLoss Loss() const;
    bool IsReceiving() const { return m_thread.joinable(); }
    // When the receive thread last read a datagram from a search socket (the epoch
    // of the steady clock when it never did).
    std::chrono::steady_clock::time_point LastDatagramTime() const;

private:
    struct SearchSocket {
        SocketHandle socket;
        uint32_t address = 0;
        std::atomic<bool> retired{false};
        std::atomic<uint32_t> kernelDrops{0}; // the system's drop counter as last seen

        bool IsLive() const { return !retired && socket.IsValid(); }
        uint32_t Drops() const;
    };

    bool HasSocketForAddress(uint32_t address);
    void CloseEntry(const SearchSocket& entry);
    std::vector<SocketRef> LiveSocketRefs(uint64_t* generation = nullptr) const;
    void WaitUntilPolled();
    void ReceiveLoop();
    void DrainReadySockets(const std::vector<SocketRef>& polled, const std::vector<bool>& ready, uint64_t generation,
                           DatagramBatch& batch, std::vector<ReceivedReply>& accepted);
    std::size_t ReadReadySocket(SearchSocket& entry, DatagramBatch& batch, std::vector<ReceivedReply>& accepted,
                                bool& queued);
    template <typename SendFn>
    std::size_t ForEachLiveSocket(SendFn send);

    InterfaceSource m_interfaces;
    NotifyFn m_notify;
    DiscoveryOptions m_options;

    std::mutex m_sendLock;            // one send loop at a time; never taken by the receive thread
    mutable std::mutex m_socketsLock; // held only to read or change the list, never across I/O waits
    std::list<SocketRef> m_sockets;
    uint64_t m_listGeneration = 0; // counts changes of m_sockets; under m_socketsLock
    ReplyQueue m_replies;
    std::atomic<uint64_t> m_closedKernelDrops{0}; // drops of sockets already closed

    WakeEvent m_wake; // a stop request or new sockets end the wait early
    std::atomic<bool> m_stop{false};
    // What the receive thread waits on: a sender waits here until the thread has
    // taken in the list it is about to send on, so no reply comes unread.
    std::mutex m_polledLock;
    std::condition_variable m_polledChanged;
    uint64_t m_polledGeneration = 0;
    bool m_receiving = false; // the thread runs, or is about to
    std::atomic<std::chrono::steady_clock::rep> m_lastDatagram{0};
    std::thread m_thread;
    std::once_flag m_shutdownOnce;

    std::atomic<uint64_t> m_datagrams{0}, m_accepted{0}, m_oversized{0}, m_rejected{0}, m_stale{0};
};

// The interface list that the settings allow: every local IPv4 interface, restricted
// by a comma list of addresses or names (empty: no restriction).
SearchTransport::InterfaceSource AllowedInterfaces(std::vector<std::string> allowed);

} // namespace trelvik
