#include "discovery/search_session.h"

#include <algorithm>
#include <atomic>
#include <cctype>

namespace trelvik {

std::optional<SearchProtocols> ParseSearchProtocols(std::string_view text)
{
    if (text.find_first_not_of(" \t") == std::string_view::npos)
        return SearchProtocols{};
    SearchProtocols protocols{false, false};
    for (const std::string& name : ParseInterfaceList(text)) {
        std::string lower;
        for (char c : name)
            lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower == kFamilyProtocolName)
            protocols.family = true;
        else if (lower == kOnvifProtocolName)
            protocols.onvif = true;
        else
            return std::nullopt;
    }
    if (!protocols.family && !protocols.onvif)
        return std::nullopt;
    return protocols;
}

SearchSends SearchSendsOf(SearchProtocols protocols, const SearchTargetPlan& plan)
{
    bool targets = !plan.targets.Empty();
    return {protocols.family && plan.local, protocols.family && targets, protocols.onvif && plan.local,
            protocols.onvif && targets};
}

std::size_t StartOnvifHalf(const SearchSends& sends, SearchRounds& rounds, WsDiscoverySearch& onvif,
                           std::chrono::milliseconds wait)
{
    rounds.SetTargetSends(sends.familyLocal || sends.familyTargets,
                          sends.unicastProbes ? onvif.UnicastProber() : SearchTransport::TargetExtraFn{});
    if (!sends.Onvif()) {
        onvif.Stop();
        return 0;
    }
    return onvif.Start(wait, sends.multicastProbes);
}

SearchSession::SearchSession(SearchTransport::InterfaceSource interfaces, const CodePageConverter& codec,
                             DiscoveryOptions options)
    : m_codec(codec),
      m_listPause(options.timing.listPause),
      m_transport(interfaces, [this] { Notify(); }, options),
      m_rounds(m_transport),
      m_onvif(std::move(interfaces), [this] { Notify(); })
{
    m_transport.StartReceiving();
}

void SearchSession::Notify()
{
    {
        std::lock_guard guard(m_lock);
        m_pending = true;
    }
    m_wake.notify_one();
}

void SearchSession::Interrupt()
{
    {
        std::lock_guard guard(m_lock);
        m_interrupted = true;
    }
    m_wake.notify_one();
}

std::size_t SearchSession::DrainReplies()
{
    constexpr std::size_t kDrainBatch = 1024;
    // At most this many of each before the search looks at its clock again: a flood
    // refills the queue as fast as it is emptied.
    constexpr std::size_t kMostReplies = 4 * kDrainBatch;
    constexpr std::size_t kMostMatches = 1024;
    std::size_t taken = 0;
    while (taken < kMostReplies && m_transport.TakeReplies(m_batch, kDrainBatch) > 0) {
        for (const ReceivedReply& reply : m_batch) {
            std::size_t row = m_table.Rows().size();
            if (m_table.Add(reply.bytes, m_codec, reply.from) == DeviceTable::AddResult::kAdded)
                m_table.SetRowVia(row, ViaOf(reply.from));
        }
        taken += m_batch.size();
    }
    if (m_onvif.TakeMatches(m_matchBatch, kMostMatches) > 0) {
        for (const ReceivedProbeMatch& match : m_matchBatch) {
            std::size_t row = 0;
            if (m_table.AddProbeMatch(match.match, match.from, nullptr, &row) == DeviceTable::AddResult::kAdded)
                m_table.SetRowVia(row, ViaOf(match.from));
        }
        taken += m_matchBatch.size();
    }
    return taken;
}

std::size_t SearchSession::Search(std::chrono::milliseconds wait)
{
    return Search(wait, {}, wait);
}

ReplyVia SearchSession::ViaOf(uint32_t from) const
{
    const SearchTargetPlan& plan = m_rounds.TargetPlan();
    return ClassifyReplyVia(from, plan.targets, m_subnets, plan.local);
}

std::size_t SearchSession::Search(std::chrono::milliseconds wait, const SearchProgressCallback& progress,
                                  std::chrono::milliseconds interval)
{
    using Clock = std::chrono::steady_clock;
    m_table.Clear();
    m_lastLoss = {};
    m_subnets = m_transport.LocalSubnets();
    // With targets the wait begins once the last one is sent: until then no deadline.
    bool targeted = !m_rounds.TargetPlan().targets.Empty();
    auto deadline = Clock::now() + (targeted ? std::chrono::hours(24) : wait);
    // The rounds run on a thread of their own, so that the replies to the first
    // interfaces are listed during the send pauses instead of filling the queue.
    std::atomic<std::size_t> sockets{0};
    std::atomic<bool> sent{false};
    SearchSends sends = SearchSendsOf(m_protocols, m_rounds.TargetPlan());
    std::size_t onvifSockets = StartOnvifHalf(sends, m_rounds, m_onvif, wait);
    if (sends.Rounds()) {
        m_rounds.Start(wait, [&](std::size_t count) {
            sockets = std::max(count, onvifSockets);
            sent = true;
            Notify();
        });
    } else {
        sockets = onvifSockets;
        sent = true;
    }
    auto nextReport = Clock::now();
    for (;;) {
        DrainReplies();
        if ((sent && sockets == 0) || m_interrupted)
            break;
        if (sent && targeted)
            deadline = m_rounds.WaitEnds();
        auto now = Clock::now();
        // Every pass, not only after a quiet wait: replies that come faster than they
        // are listed would otherwise keep the search from its end.
        if (now >= deadline)
            break;
        bool reporting = progress && (sent || targeted);
        if (reporting && now >= nextReport && now < deadline) {
            SearchProgress report{sockets, std::chrono::milliseconds(0), m_table.Size(), m_rounds.Targets(), !sent};
            if (sent)
                report.left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
            progress(report);
            nextReport = now + interval;
        }
        auto until = reporting ? std::min(deadline, nextReport) : deadline;
        // A drain that stopped at its bound left replies queued: they are listed on at
        // once, as fast as before the bound, only with a look at the clock between.
        if (m_transport.QueuedReplies() > 0 || m_onvif.QueuedMatches() > 0)
            continue;
        std::unique_lock lock(m_lock);
        if (!m_wake.wait_until(lock, until, [this] { return m_pending || m_interrupted; }))
            continue; // the clock is read at the top of the loop
        m_pending = false;
        // Listing waits a moment after a wake-up: during a burst the receive thread
        // needs the processor more than the list does, and the queue holds the rest.
        m_wake.wait_until(lock, std::min(deadline, Clock::now() + m_listPause),
                          [this] { return m_interrupted.load(); });
    }
    m_rounds.Stop();
    m_onvif.Stop();
    if (sockets == 0)
        return 0;
    // What was queued by the end is listed whole; what keeps arriving is not
    // waited for, so a flood that refills the queue cannot hold the search.
    std::size_t owed = m_transport.QueuedReplies() + m_onvif.QueuedMatches();
    for (std::size_t taken = 0; taken < owed;) {
        std::size_t drained = DrainReplies();
        if (drained == 0)
            break;
        taken += drained;
    }
    m_lastLoss = m_rounds.Loss();
    return sockets;
}

} // namespace trelvik
