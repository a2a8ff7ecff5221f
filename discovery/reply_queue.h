#pragma once

#include "discovery/discovery_packet.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace trelvik {

// An accepted reply and the address it came from (host order; 0 when not known).
struct ReceivedReply {
    ReplyBlock bytes{};
    uint32_t from = 0;
};

// Replies that may wait between the receive thread and the front end: about 5.5 MiB.
// A site answers with far fewer between two drains; a flood beyond it is dropped
// and counted rather than held.
inline constexpr std::size_t kReplyQueueCapacity = 16384;

// First-in first-out queue of accepted replies between the receive thread and
// whoever lists the devices, bounded; every operation takes the queue's own lock.
class ReplyQueue {
public:
    explicit ReplyQueue(std::size_t capacity = kReplyQueueCapacity) : m_capacity(capacity) {}

    void Push(const ReceivedReply& reply);
    // Appends the batch in order as far as room allows; returns how many did not fit.
    std::size_t PushBatch(const std::vector<ReceivedReply>& batch);
    std::optional<ReceivedReply> TakeFront();
    // Moves up to `most` replies from the front into `out` (which is cleared first).
    std::size_t TakeBatch(std::vector<ReceivedReply>& out, std::size_t most);
    std::size_t Size() const;
    // Empties the queue; returns how many replies it held.
    std::size_t Clear();
    // Replies refused because the queue was full, since it was made.
    uint64_t Dropped() const;

private:
    mutable std::mutex m_lock;
    std::size_t m_capacity;
    std::deque<ReceivedReply> m_blocks;
    uint64_t m_dropped = 0;
};

} // namespace trelvik
