#include "discovery/reply_queue.h"

namespace trelvik {

void ReplyQueue::Push(const ReplyBlock& block)
{
    std::lock_guard guard(m_lock);
    m_blocks.push_back(block);
}

std::optional<ReplyBlock> ReplyQueue::TakeFront()
{
    std::lock_guard guard(m_lock);
    if (m_blocks.empty())
        return std::nullopt;
    ReplyBlock block = m_blocks.front();
    m_blocks.pop_front();
    return block;
}

std::size_t ReplyQueue::Size() const
{
    std::lock_guard guard(m_lock);
    return m_blocks.size();
}

void ReplyQueue::Clear()
{
    std::lock_guard guard(m_lock);
    m_blocks.clear();
}

} // namespace trelvik
