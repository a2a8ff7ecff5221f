#pragma once
// The load runs' flood: what a busy or hostile LAN throws at a search socket.
#include "platform/socket_handle.h"

#include <atomic>
#include <cstdint>
#include <thread>

namespace trelvik::test {

enum class FloodKind {
    kJunk,          // junk of random lengths and replies that fail the acceptance test
    kValidDevices,  // valid search replies, each from a device never seen before
    kOneDevice,     // valid search replies, all from one and the same device
};

// Sends a flood of `kind` from loopback at `target`, as fast as this machine can (or
// about `perSecond` a second, in bursts of 64), from a thread of its own until stopped
// or until `limit` datagrams are out (0: no limit). The made-up devices report
// 10.x.y.z addresses as text; nothing is sent there.
class JunkFlooder {
public:
    explicit JunkFlooder(Ipv4Endpoint target, FloodKind kind = FloodKind::kJunk, uint64_t limit = 0,
                         double perSecond = 0);
    ~JunkFlooder() { Stop(); }
    JunkFlooder(const JunkFlooder&) = delete;
    JunkFlooder& operator=(const JunkFlooder&) = delete;

    void Stop();
    bool Done() const { return m_done; }
    uint64_t Sent() const { return m_sent; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_done{false};
    std::atomic<uint64_t> m_sent{0};
    std::thread m_thread;
};

} // namespace trelvik::test
