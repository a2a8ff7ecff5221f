#pragma once

#include "discovery/search_targets.h"
#include "discovery/search_transport.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace trelvik {

// The wait of a search that sets none of its own (the dialog's): as long as
// `trelvik-cli search` waits by default.
inline constexpr std::chrono::milliseconds kDefaultSearchWait{3000};

// When a search asks again. A receive buffer that overflowed during a round lost
// replies, so devices may be missing; asked once more (devices answer in another
// order each time), they are read in the next round.
struct SearchRoundRule {
    int maxRounds = 3;                    // the first round and up to two more
    std::chrono::milliseconds quiet{100}; // a round is over once this passes without a datagram
};

enum class RoundStep { kListen, kAskAgain, kDone };

// `roundsSent` so far; `droppedInRound`: replies the system dropped since the last
// round began; `quietFor`: time since that round was sent or a datagram was last
// read, whichever is later; `waitRunning`: the search's wait has not ended.
RoundStep NextRoundStep(const SearchRoundRule& rule, int roundsSent, uint64_t droppedInRound,
                        std::chrono::steady_clock::duration quietFor, bool waitRunning);

// What a search sends besides the local search: the search request to every target
// address, paced at `rate` per second.
struct SearchTargetPlan {
    TargetList targets;
    uint32_t rate = static_cast<uint32_t>(kDefaultTargetRate);
    bool local = true; // the multicast and broadcast search runs too
};

// How far the targets of the running search are.
struct TargetProgress {
    uint64_t total = 0;
    uint64_t done = 0;     // sent, or passed over for one of the reasons below
    uint64_t noRoute = 0;  // the system knows no way there
    uint64_t noSocket = 0; // the way leaves from an address the search may not use
};

// One search of a transport, in rounds: the first round sends the search request on
// every socket, and later ones send it again while the rule says so. The rounds run
// on a thread of their own, so that the send pauses never hold up the listing.
// Both front ends search through it.
class SearchRounds {
public:
    using SentFn = std::function<void(std::size_t sockets)>;

    explicit SearchRounds(SearchTransport& transport, SearchRoundRule rule = {});
    ~SearchRounds();
    SearchRounds(const SearchRounds&) = delete;
    SearchRounds& operator=(const SearchRounds&) = delete;

    // The targets and the local search of the searches started from now on.
    void SetTargetPlan(SearchTargetPlan plan);
    const SearchTargetPlan& TargetPlan() const { return m_plan; }
    // What the searches started from now on send: the family's requests (the local
    // search and one to each target) or not, and `extra` to each target beside
    // them, in the target's slot of the rate. Without the family's requests the
    // rounds only pace the extra datagrams to the targets.
    void SetTargetSends(bool familyRequests, SearchTransport::TargetExtraFn extra);
    bool FamilyRequests() const { return m_familyRequests; }

    // Stops the running search, drops the replies still queued from it and starts a
    // new one whose wait ends `wait` from now, or `wait` after the last target was
    // sent when there are targets. `sent` is called on the rounds' thread
    // once the first round is out, with the number of sockets it went out on (0:
    // none opened, and no round follows).
    void Start(std::chrono::milliseconds wait, SentFn sent = {});
    // No round starts from here on; a round being sent ends first. Runs on the thread
    // that called Start.
    void Stop();

    int RoundsSent() const;
    // No further round will start: the rule said so, the wait ended or it was stopped.
    bool Settled() const;
    // Replies lost since the last round began: what asking again did not make good.
    DiscoveryLoss Loss() const;
    TargetProgress Targets() const;
    // The targets of the running search are still going out.
    bool SendingTargets() const;
    // When the running search's wait ends; known once `sent` was called.
    std::chrono::steady_clock::time_point WaitEnds() const;

private:
    void Run(std::chrono::milliseconds wait, const SentFn& sent);
    void RunRounds(std::chrono::milliseconds wait, const SentFn& sent);
    // Sends the search to every target at the plan's rate; false when stopped.
    bool SendTargets(std::size_t& socketsUsed);
    void BeginRound();
    // Sleeps until `until` or a stop; false on a stop.
    bool SleepUntil(std::chrono::steady_clock::time_point until);

    SearchTransport& m_transport;
    SearchRoundRule m_rule;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_settled = false;
    int m_rounds = 0;
    DiscoveryLoss m_lossAtRound; // the transport's loss when the last round began
    SearchTargetPlan m_plan;     // changed only while no search runs, as the two below
    bool m_familyRequests = true;
    SearchTransport::TargetExtraFn m_extra;
    TargetProgress m_targets;
    bool m_sendingTargets = false;
    std::chrono::steady_clock::time_point m_waitEnds;
    std::thread m_thread;
};

} // namespace trelvik
