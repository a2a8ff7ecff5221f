#pragma once

#include "discovery/discovery_packet.h"

#include <deque>
#include <mutex>
#include <optional>

namespace trelvik {

// First-in first-out queue of accepted reply blocks between the receive thread and
// whoever lists the devices. Every operation takes the queue's own lock.
class ReplyQueue {
public:
    void Push(const ReplyBlock& block);
    std::optional<ReplyBlock> TakeFront();
    std::size_t Size() const;
    void Clear();

private:
    mutable std::mutex m_lock;
    std::deque<ReplyBlock> m_blocks;
};

} // namespace trelvik
