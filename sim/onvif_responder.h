#pragma once

#include "platform/socket_handle.h"
#include "sim/arrival_filter.h"
#include "sim/fleet.h"

#include <chrono>
#include <deque>
#include <ostream>
#include <queue>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

namespace trelvik::sim {

struct OnvifResponderOptions {
    uint16_t port = 3702;
    std::chrono::milliseconds maxDelay{500}; // each match waits a random time up to this
    bool verbose = false;
    unsigned seed = 1;
    std::optional<ArrivalFilter> arrivals; // loopback alone when not set
};

// The ONVIF cameras' side of WS-Discovery: each camera of the fleet answers a Probe
// whose Types it all has with a ProbeMatches of its own, unicast to the Probe's
// sender after a random delay, and once per MessageID however many copies come.
class OnvifResponder {
public:
    OnvifResponder(Fleet& fleet, OnvifResponderOptions options, std::ostream& log);

    // Binds the port on every address and joins the group on every interface.
    bool Open(std::string& error);
    NativeSocket Fd() const { return m_socket.Get(); }
    void OnReadable();
    std::chrono::milliseconds TimeToNextDue(std::chrono::milliseconds idle) const;
    void SendDue();

private:
    struct Pending {
        std::chrono::steady_clock::time_point due;
        Ipv4Endpoint to;
        std::string bytes;
        bool operator>(const Pending& other) const { return due > other.due; }
    };

    void HandleProbe(std::string_view datagram, Ipv4Endpoint from);
    // Whether camera `index` has not yet answered `messageId`; remembers it if so.
    bool FirstTime(std::size_t index, const std::string& messageId);

    Fleet& m_fleet;
    OnvifResponderOptions m_options;
    std::ostream& m_log;
    SocketHandle m_socket;
    std::priority_queue<Pending, std::vector<Pending>, std::greater<>> m_pending;
    std::mt19937 m_random;
    std::mt19937_64 m_ids; // MessageIDs of the matches
    // Camera index and MessageID of the Probes answered, the oldest forgotten first.
    std::unordered_set<std::string> m_answered;
    std::deque<std::string> m_answeredOrder;
};

// The ProbeMatches a simulated camera sends, spelled from the camera's side.
std::string BuildSimProbeMatches(const SimDevice& camera, const std::string& relatesTo, const std::string& messageId);

} // namespace trelvik::sim
