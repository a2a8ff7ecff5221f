#pragma once
// The load runs' flood: what a busy or hostile LAN throws at a search socket.
#include "platform/socket_handle.h"

#include <atomic>
#include <cstdint>
#include <thread>

namespace trelvik::test {

// Sends junk of random lengths and search replies that fail the acceptance test
// (their kind says request) from loopback at `target`, as fast as this machine
// can, from a thread of its own until stopped.
class JunkFlooder {
public:
    explicit JunkFlooder(Ipv4Endpoint target);
    ~JunkFlooder() { Stop(); }
    JunkFlooder(const JunkFlooder&) = delete;
    JunkFlooder& operator=(const JunkFlooder&) = delete;

    void Stop();
    uint64_t Sent() const { return m_sent; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_sent{0};
    std::thread m_thread;
};

} // namespace trelvik::test
