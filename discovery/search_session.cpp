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
    std::size_t taken = 0;
    while (std::optional<ReplyBlock> reply = m_transport.TakeReply()) {
        m_table.Add(*reply, m_codec);
        ++taken;
    }
    return taken;
}

std::size_t SearchSession::Search(std::chrono::milliseconds wait)
{
    m_table.Clear();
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
    return sockets;
}

} // namespace trelvik
