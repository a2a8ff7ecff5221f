#pragma once

#include "platform/socket_handle.h"
#include "sim/arrival_filter.h"
#include "sim/fleet.h"

#include <chrono>
#include <optional>
#include <cstdint>
#include <ostream>
#include <queue>
#include <random>
#include <string>
#include <vector>

namespace trelvik::sim {

struct ResponderOptions {
    uint16_t port = 6789;
    std::chrono::milliseconds fixedDelay{0};
    std::chrono::milliseconds randomDelayBound{0}; // each reply waits a random time up to this
    std::chrono::milliseconds spread{0}; // the fleet's replies to one search go out evenly over this time
    bool malformed = false;  // each answer is preceded by a datagram with a broken header
    bool oversized = false;  // each answer is preceded by a datagram longer than a reply
    bool replyFromDefault = false; // answer from the address the system picks, not the device's own
    bool verbose = false;
    unsigned seed = 1;
    // Where requests may come from; loopback alone when not set.
    std::optional<ArrivalFilter> arrivals;
};

// The devices' side of the discovery protocol: answers search requests and applies
// set-network requests addressed to one of the fleet's devices.
class DiscoveryResponder {
public:
    DiscoveryResponder(Fleet& fleet, ResponderOptions options, std::ostream& log);

    // Binds the discovery port on every address and joins the group on every interface.
    bool Open(std::string& error);
    NativeSocket Fd() const { return m_socket.Get(); }

    // Reads and handles every datagram waiting on the socket; those that came in
    // on an interface the arrival filter does not allow are dropped unanswered.
    void OnReadable();

    // Time until the next delayed reply is due, or `idle` when none waits.
    std::chrono::milliseconds TimeToNextDue(std::chrono::milliseconds idle) const;
    void SendDue();

    uint64_t RepliesSent() const { return m_repliesSent; }

private:
    struct Pending {
        std::chrono::steady_clock::time_point due;
        Ipv4Endpoint to;
        uint32_t source = 0; // the device's own address, or 0 for the one the system picks
        std::vector<uint8_t> bytes;
        uint64_t order = 0; // replies due at the same time leave in the order they were made
        bool operator>(const Pending& other) const
        {
            return due != other.due ? due > other.due : order > other.order;
        }
    };

    void HandleDatagram(const uint8_t* data, std::size_t length, Ipv4Endpoint from);
    void AnswerSearch(Ipv4Endpoint from);
    void ApplySetNetwork(const SetNetworkRequestView& request, Ipv4Endpoint from);
    void Send(Ipv4Endpoint to, uint32_t source, std::vector<uint8_t> bytes,
              std::chrono::steady_clock::duration offset = std::chrono::steady_clock::duration::zero());
    void SendNow(Ipv4Endpoint to, uint32_t source, const std::vector<uint8_t>& bytes);

    Fleet& m_fleet;
    ResponderOptions m_options;
    std::ostream& m_log;
    SocketHandle m_socket;
    std::priority_queue<Pending, std::vector<Pending>, std::greater<>> m_pending;
    std::mt19937 m_random;
    uint64_t m_repliesSent = 0;
    uint64_t m_pendingMade = 0;
};

} // namespace trelvik::sim
