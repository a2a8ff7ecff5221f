#include "discovery/search_session.h"

#include <algorithm>

namespace trelvik {

SearchSession::SearchSession(SearchTransport::InterfaceSource interfaces, const CodePageConverter& codec,
                             DiscoveryOptions options)
    : m_codec(codec), m_transport(std::move(interfaces), [this] { Notify(); }, options)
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

std::size_t SearchSession::DrainReplies()
{
    std::size_t taken = 0;
    while (std::optional<ReplyBlock> reply = m_transport.TakeReply()) {
        m_table.Add(*reply, m_codec);
        ++taken;
    }
    return taken;
}

std::size_t SearchSession::Search(std::chrono::milliseconds wait)
{
    return Search(wait, {}, wait);
}

std::size_t SearchSession::Search(std::chrono::milliseconds wait, const SearchProgressCallback& progress,
                                  std::chrono::milliseconds interval)
{
    using Clock = std::chrono::steady_clock;
    m_table.Clear();
    auto deadline = Clock::now() + wait;
    std::size_t sockets = m_transport.SendSearch();
    if (sockets == 0)
        return 0;
    auto nextReport = Clock::now();
    for (;;) {
        DrainReplies();
        auto now = Clock::now();
        if (progress && now >= nextReport && now < deadline) {
            progress({sockets, std::chrono::ceil<std::chrono::milliseconds>(deadline - now), m_table.Rows().size()});
            nextReport = now + interval;
        }
        auto until = progress ? std::min(deadline, nextReport) : deadline;
        std::unique_lock lock(m_lock);
        if (!m_wake.wait_until(lock, until, [this] { return m_pending; })) {
            if (until >= deadline)
                break;
            continue;
        }
        m_pending = false;
    }
    DrainReplies();
    return sockets;
}

} // namespace trelvik
