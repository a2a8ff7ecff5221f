#include "discovery/search_session.h"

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
    constexpr std::size_t kDrainBatch = 1024;
    std::size_t taken = 0;
    while (m_transport.TakeReplies(m_batch, kDrainBatch) > 0) {
        for (const ReceivedReply& reply : m_batch)
            m_table.Add(reply.bytes, m_codec, reply.from);
        taken += m_batch.size();
    }
    return taken;
}

std::size_t SearchSession::Search(std::chrono::milliseconds wait)
{
    m_table.Clear();
    m_lastLoss = {};
    DiscoveryLoss before = m_transport.Loss();
    auto deadline = std::chrono::steady_clock::now() + wait;
    std::size_t sockets = m_transport.SendSearch();
    if (sockets == 0)
        return 0;
    for (;;) {
        DrainReplies();
        std::unique_lock lock(m_lock);
        if (!m_wake.wait_until(lock, deadline, [this] { return m_pending; }))
            break;
        m_pending = false;
    }
    DrainReplies();
    m_lastLoss = m_transport.Loss() - before;
    return sockets;
}

} // namespace trelvik
