#include "discovery/reply_queue.h"

#include <algorithm>

namespace trelvik {

void ReplyQueue::Push(const ReceivedReply& reply)
{
    std::lock_guard guard(m_lock);
    if (m_blocks.size() >= m_capacity) {
        ++m_dropped;
        return;
    }
    m_blocks.push_back(reply);
}

std::size_t ReplyQueue::PushBatch(const std::vector<ReceivedReply>& batch)
{
    std::lock_guard guard(m_lock);
    std::size_t room = m_capacity > m_blocks.size() ? m_capacity - m_blocks.size() : 0;
    std::size_t taken = std::min(room, batch.size());
    m_blocks.insert(m_blocks.end(), batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(taken));
    std::size_t dropped = batch.size() - taken;
    m_dropped += dropped;
    return dropped;
}

std::optional<ReceivedReply> ReplyQueue::TakeFront()
{
    std::lock_guard guard(m_lock);
    if (m_blocks.empty())
        return std::nullopt;
    ReceivedReply reply = m_blocks.front();
    m_blocks.pop_front();
    return reply;
}

std::size_t ReplyQueue::TakeBatch(std::vector<ReceivedReply>& out, std::size_t most)
{
    out.clear();
    std::lock_guard guard(m_lock);
    std::size_t count = std::min(most, m_blocks.size());
    auto end = m_blocks.begin() + static_cast<std::ptrdiff_t>(count);
    out.assign(m_blocks.begin(), end);
    m_blocks.erase(m_blocks.begin(), end);
    return count;
}

std::size_t ReplyQueue::Size() const
{
    std::lock_guard guard(m_lock);
    return m_blocks.size();
}

std::size_t ReplyQueue::Clear()
{
    std::lock_guard guard(m_lock);
    std::size_t held = m_blocks.size();
    std::deque<ReceivedReply>().swap(m_blocks);
    return held;
}

uint64_t ReplyQueue::Dropped() const
{
    std::lock_guard guard(m_lock);
    return m_dropped;
}

} // namespace trelvik
