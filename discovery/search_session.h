#pragma once

#include "discovery/device_record.h"
#include "discovery/search_rounds.h"
#include "discovery/search_transport.h"
#include "discovery/ws_discovery_search.h"
#include "platform/code_page.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

namespace trelvik {

// What a search reports while it waits: the sockets it went out on, the time left
// and the devices listed so far.
struct SearchProgress {
    std::size_t sockets = 0;
    std::chrono::milliseconds left{0};
    std::size_t devices = 0;
    TargetProgress targets; // while targets go out, the wait has not begun
    bool sendingTargets = false;
};
using SearchProgressCallback = std::function<void(const SearchProgress&)>;

// Which protocols a search speaks: the family's own and WS-Discovery (ONVIF).
struct SearchProtocols {
    bool family = true;
    bool onvif = true;

    bool operator==(const SearchProtocols&) const = default;
};

// The names a user gives for SearchProtocols.
inline constexpr std::string_view kFamilyProtocolName = "family";
inline constexpr std::string_view kOnvifProtocolName = "onvif";

// A comma list of "family" and "onvif" (case-insensitive, blanks around names
// allowed); empty: both. Nothing when a name is unknown.
std::optional<SearchProtocols> ParseSearchProtocols(std::string_view text);

// What one search sends, by its protocols and its targets.
struct SearchSends {
    bool familyLocal = false;     // the family's multicast and broadcast search
    bool familyTargets = false;   // the family's request to each target
    bool multicastProbes = false; // the WS-Discovery Probes to the group, repeated
    bool unicastProbes = false;   // the Probes to each target, once, in its slot of the rate

    // The rounds send to the targets, whichever protocol's requests go there.
    bool Rounds() const { return familyLocal || familyTargets || unicastProbes; }
    bool Onvif() const { return multicastProbes || unicastProbes; }
    bool operator==(const SearchSends&) const = default;
};

SearchSends SearchSendsOf(SearchProtocols protocols, const SearchTargetPlan& plan);

// Sets up the two halves of a search for `sends`: the rounds pace the family's
// requests and the unicast Probes to each target together, a target taking one
// slot of the rate. Starts the WS-Discovery half (before the rounds, whose targets
// send on its sockets) and returns the sockets its multicast Probes go out on.
std::size_t StartOnvifHalf(const SearchSends& sends, SearchRounds& rounds, WsDiscoverySearch& onvif,
                           std::chrono::milliseconds wait);

// A blocking search for front ends without an event loop: sends one search (asking
// again when replies were lost) and lists the replies that arrive within the wait,
// under the device list's rules.
class SearchSession {
public:
    SearchSession(SearchTransport::InterfaceSource interfaces, const CodePageConverter& codec,
                  DiscoveryOptions options = {});
    // The rounds stop before the WS-Discovery half they may send Probes through.
    ~SearchSession() { m_rounds.Stop(); }
    SearchSession(const SearchSession&) = delete;
    SearchSession& operator=(const SearchSession&) = delete;

    // The targets and the local search of the searches from now on.
    void SetTargetPlan(SearchTargetPlan plan) { m_rounds.SetTargetPlan(std::move(plan)); }
    const SearchTargetPlan& TargetPlan() const { return m_rounds.TargetPlan(); }
    // What the last search's targets came to.
    TargetProgress LastTargets() const { return m_rounds.Targets(); }
    // Which request a reply from `from` answered, by the targets of the searches.
    ReplyVia ViaOf(uint32_t from) const;

    // Empties the table, sends the search and collects until `wait` has passed
    // (after the last target was sent, when there are targets).
    // Returns the number of sockets the search went out on (0: nothing was sent).
    std::size_t Search(std::chrono::milliseconds wait);
    // The same, calling `progress` on the waiting thread once the search is sent
    // and then at least every `interval` until it ends.
    std::size_t Search(std::chrono::milliseconds wait, const SearchProgressCallback& progress,
                       std::chrono::milliseconds interval);

    // Sends a set-network request on every interface; returns the sockets used.
    std::size_t SetNetwork(const SetNetworkValues& values) { return m_transport.SendSetNetwork(values); }

    void SetProtocols(SearchProtocols protocols) { m_protocols = protocols; }
    const DeviceTable& Devices() const { return m_table; }
    void SetMaxDevices(std::size_t maxRows) { m_table.SetMaxRows(maxRows); }
    // Called on the searching thread for each reply the row bound kept out.
    void SetUnlistedListener(DeviceTable::UnlistedListener listener)
    {
        m_table.SetUnlistedListener(std::move(listener));
    }
    // Replies lost during the last search, by the system and by the program, since
    // its last round began.
    const DiscoveryLoss& LastLoss() const { return m_lastLoss; }
    SearchTransport& Transport() { return m_transport; }

    // Lists the replies and matches queued now, up to a bound of each (what comes
    // meanwhile waits for the next drain); returns how many were taken.
    std::size_t DrainReplies();

    // Ends a running search early (once its requests are sent) and every later one
    // at once; callable from any thread. An interrupted search's list is incomplete.
    void Interrupt();
    bool Interrupted() const { return m_interrupted; }

private:
    void Notify();

    const CodePageConverter& m_codec;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_pending = false;
    std::atomic<bool> m_interrupted{false};
    DiscoveryLoss m_lastLoss;
    std::vector<ReceivedReply> m_batch;
    std::vector<ReceivedProbeMatch> m_matchBatch;
    SearchProtocols m_protocols;
    std::chrono::milliseconds m_listPause;
    SearchTransport m_transport; // its thread calls Notify until it is destroyed
    SearchRounds m_rounds;       // after the transport it sends on, so it stops first
    std::vector<LocalSubnet> m_subnets; // of the last search, for ViaOf
    WsDiscoverySearch m_onvif;   // its thread calls Notify until it is destroyed
    DeviceTable m_table;
};

} // namespace trelvik
