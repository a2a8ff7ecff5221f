#include "discovery/search_rounds.h"

#include "platform/debug_trace.h"

#include <algorithm>
#include <system_error>

namespace trelvik {

RoundStep NextRoundStep(const SearchRoundRule& rule, int roundsSent, uint64_t droppedInRound,
                        std::chrono::steady_clock::duration quietFor, bool waitRunning)
{
    if (!waitRunning)
        return RoundStep::kDone;
    if (quietFor < rule.quiet)
        return RoundStep::kListen;
    return droppedInRound > 0 && roundsSent < rule.maxRounds ? RoundStep::kAskAgain : RoundStep::kDone;
}

SearchRounds::SearchRounds(SearchTransport& transport, SearchRoundRule rule) : m_transport(transport), m_rule(rule)
{
}

SearchRounds::~SearchRounds()
{
    Stop();
}

void SearchRounds::SetTargetPlan(SearchTargetPlan plan)
{
    Stop();
    m_plan = std::move(plan);
}

void SearchRounds::SetTargetSends(bool familyRequests, SearchTransport::TargetExtraFn extra)
{
    Stop();
    m_familyRequests = familyRequests;
    m_extra = std::move(extra);
}

void SearchRounds::Start(std::chrono::milliseconds wait, SentFn sent)
{
    Stop();
    m_transport.DropStaleReplies();
    {
        std::lock_guard guard(m_lock);
        m_stop = false;
        m_settled = false;
        m_rounds = 0;
        m_lossAtRound = m_transport.Loss();
        m_targets = {};
        m_targets.total = m_plan.targets.count;
        m_sendingTargets = !m_plan.targets.Empty();
        m_waitEnds = std::chrono::steady_clock::now() + wait;
    }
    try {
        m_thread = std::thread([this, wait, sent = std::move(sent)] { Run(wait, sent); });
    } catch (const std::system_error& error) {
        // Without a thread of its own the search still goes out, once.
        DebugTrace("search rounds not started: %s", error.what());
        std::size_t sockets = m_plan.local && m_familyRequests ? m_transport.SendSearchRequests() : 0;
        {
            std::lock_guard guard(m_lock);
            m_rounds = 1;
            m_settled = true;
            m_sendingTargets = false;
        }
        if (sent)
            sent(sockets);
    }
}

void SearchRounds::Stop()
{
    {
        std::lock_guard guard(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

bool SearchRounds::Settled() const
{
    std::lock_guard guard(m_lock);
    return m_settled || m_stop;
}

int SearchRounds::RoundsSent() const
{
    std::lock_guard guard(m_lock);
    return m_rounds;
}

TargetProgress SearchRounds::Targets() const
{
    std::lock_guard guard(m_lock);
    return m_targets;
}

bool SearchRounds::SendingTargets() const
{
    std::lock_guard guard(m_lock);
    return m_sendingTargets;
}

std::chrono::steady_clock::time_point SearchRounds::WaitEnds() const
{
    std::lock_guard guard(m_lock);
    return m_waitEnds;
}

DiscoveryLoss SearchRounds::Loss() const
{
    std::lock_guard guard(m_lock);
    return m_transport.Loss() - m_lossAtRound;
}

void SearchRounds::BeginRound()
{
    std::lock_guard guard(m_lock);
    m_lossAtRound = m_transport.Loss();
    ++m_rounds;
}

bool SearchRounds::SleepUntil(std::chrono::steady_clock::time_point until)
{
    std::unique_lock lock(m_lock);
    return !m_wake.wait_until(lock, until, [this] { return m_stop; });
}

void SearchRounds::Run(std::chrono::milliseconds wait, const SentFn& sent)
{
    RunRounds(wait, sent);
    std::lock_guard guard(m_lock);
    m_settled = true;
    m_sendingTargets = false;
}

bool SearchRounds::SendTargets(std::size_t& socketsUsed)
{
    using Clock = std::chrono::steady_clock;
    SearchTransport::TargetSender sender = m_transport.PrepareTargetedSearch(m_familyRequests);
    sender.SetExtra(m_extra);
    SendPacer pacer(m_plan.rate, Clock::now());
    for (uint64_t index = 0; index < m_plan.targets.count; ++index) {
        Clock::time_point now = Clock::now();
        if (!pacer.MaySend(now)) {
            if (!SleepUntil(pacer.NextSend()))
                return false;
            now = Clock::now();
        }
        SearchTransport::TargetSend result = sender.Send(m_plan.targets.At(index));
        // Only a datagram that left takes a slot: an address without a route costs no time.
        if (result == SearchTransport::TargetSend::kSent)
            pacer.Sent(now);
        std::lock_guard guard(m_lock);
        if (m_stop)
            return false;
        ++m_targets.done;
        m_targets.noRoute += result == SearchTransport::TargetSend::kNoRoute ? 1 : 0;
        m_targets.noSocket += result == SearchTransport::TargetSend::kNoSocket ? 1 : 0;
    }
    socketsUsed = sender.SocketsUsed();
    return true;
}

void SearchRounds::RunRounds(std::chrono::milliseconds wait, const SentFn& sent)
{
    using Clock = std::chrono::steady_clock;
    {
        std::lock_guard guard(m_lock);
        ++m_rounds; // the loss of the first round counts from Start
    }
    bool localSearch = m_plan.local && m_familyRequests;
    std::size_t sockets = localSearch ? m_transport.SendSearchRequests() : 0;
    Clock::time_point deadline = WaitEnds();
    if (!m_plan.targets.Empty()) {
        std::size_t targetSockets = 0;
        bool finished = SendTargets(targetSockets);
        std::lock_guard guard(m_lock);
        m_sendingTargets = false;
        if (!finished)
            return;
        // The last target's devices need the whole wait to answer, as the first ones had.
        deadline = std::max(deadline, Clock::now() + wait);
        m_waitEnds = deadline;
        sockets = std::max(sockets, targetSockets);
    }
    if (sent)
        sent(sockets);
    if (sockets == 0 || !localSearch)
        return;
    Clock::time_point roundSent = Clock::now();
    for (;;) {
        Clock::time_point now = Clock::now();
        Clock::time_point active = std::max(roundSent, m_transport.LastDatagramTime());
        uint64_t dropped = 0;
        int rounds = 0;
        {
            std::lock_guard guard(m_lock);
            if (m_stop)
                return;
            dropped = (m_transport.Loss() - m_lossAtRound).kernel;
            rounds = m_rounds;
        }
        switch (NextRoundStep(m_rule, rounds, dropped, now - active, now < deadline)) {
        case RoundStep::kDone:
            return;
        case RoundStep::kListen:
            if (!SleepUntil(std::min(active + m_rule.quiet, deadline)))
                return;
            break;
        case RoundStep::kAskAgain:
            DebugTrace("search round %d lost %llu replies: asking again", rounds,
                       static_cast<unsigned long long>(dropped));
            BeginRound();
            if (m_transport.SendSearchRequests() == 0)
                return;
            roundSent = Clock::now();
            break;
        }
    }
}

} // namespace trelvik
