#pragma once

#include "discovery/discovery_packet.h"
#include "discovery/reply_queue.h"
#include "platform/local_interfaces.h"
#include "platform/socket_handle.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace trelvik {

struct DiscoveryTiming {
    std::chrono::milliseconds pollTimeout{100}; // longest wait of the receive thread
    std::chrono::milliseconds idlePause{10};    // pause after a turn that found nothing
    std::chrono::milliseconds sendPause{50};    // pause after sending on one socket
};

struct DiscoveryOptions {
    DiscoveryTiming timing;
    // Receive buffer asked for each search socket. A whole LAN answers one search
    // within milliseconds; the system default holds only a few hundred replies.
    // 0 keeps the system default.
    int receiveBufferBytes = 8 << 20;
};

struct DiscoveryStats {
    uint64_t datagrams = 0;  // read from the search sockets
    uint64_t accepted = 0;   // queued as replies
    uint64_t oversized = 0;  // longer than a reply, dropped
    uint64_t rejected = 0;   // failed the acceptance test
};

// The discovery transport: one UDP socket per local IPv4 interface, opened as
// searches need them, and one receive thread that queues accepted replies and
// calls `notify` once per queued reply (and again while replies wait).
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

    // Opens a socket for every allowed interface address that has no live one.
    void OpenSearchSockets();

    // Opens the missing sockets and sends the search request from each live one to
    // the multicast group and the broadcast address, pausing after each socket.
    // Returns the number of sockets it sent on.
    std::size_t SendSearch();

    // Sends a set-network request on every live socket: multicast, pause, broadcast.
    std::size_t SendSetNetwork(const SetNetworkValues& values);

    std::optional<ReplyBlock> TakeReply() { return m_replies.TakeFront(); }
    std::size_t QueuedReplies() const { return m_replies.Size(); }

    // The addresses and ports of the live sockets, in creation order.
    std::vector<Ipv4Endpoint> LiveSockets() const;
    DiscoveryStats Stats() const;
    bool IsReceiving() const { return m_thread.joinable(); }

private:
    struct SearchSocket {
        SocketHandle socket;
        uint32_t address = 0;
        bool retired = false;
    };

    bool HasSocketForAddress(uint32_t address);
    void ReceiveLoop();
    bool ReadReadySocket(SearchSocket& entry);
    void Wake();
    template <typename SendFn>
    std::size_t ForEachLiveSocket(SendFn send);

    InterfaceSource m_interfaces;
    NotifyFn m_notify;
    DiscoveryOptions m_options;

    mutable std::mutex m_socketsLock; // before the reply queue's lock, never after
    std::list<SearchSocket> m_sockets;
    ReplyQueue m_replies;

    WakeEvent m_wake; // a stop request or new sockets end the wait early
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::once_flag m_shutdownOnce;

    std::atomic<uint64_t> m_datagrams{0}, m_accepted{0}, m_oversized{0}, m_rejected{0};
};

// The interface list that the settings allow: every local IPv4 interface, restricted
// by a comma list of addresses or names (empty: no restriction).
SearchTransport::InterfaceSource AllowedInterfaces(std::vector<std::string> allowed);

} // namespace trelvik
