#pragma once

#include "platform/tcp_stream.h"

#include <chrono>
#include <cstddef>
#include <span>

namespace trelvik {

inline constexpr std::chrono::milliseconds kDefaultUpgradeTimeout{20000};

// Each network step of an upgrade ends after its own time-out.
struct UpgradeTimeouts {
    std::chrono::milliseconds connect = kDefaultUpgradeTimeout;
    std::chrono::milliseconds send = kDefaultUpgradeTimeout;
    std::chrono::milliseconds receive = kDefaultUpgradeTimeout;
};

// The TCP connection of one upgrade; closed when it goes out of scope.
class UpgradeSocket {
public:
    explicit UpgradeSocket(UpgradeTimeouts timeouts = {}) : m_timeouts(timeouts) {}

    // Creates the socket for `family` (ResolvedAddressList::FirstFamily) with the
    // send and receive time-outs.
    bool Open(int family);

    // Connects to the first resolved address within the connect time-out.
    bool Connect(const ResolvedAddressList& addresses);

    void Close() { m_stream.Close(); }
    // Any thread: a send or receive under way returns at once.
    void Shutdown() { m_stream.Shutdown(); }
    bool IsOpen() const { return m_stream.IsOpen(); }

    // One send: bytes taken, or -1.
    std::ptrdiff_t Send(std::span<const std::byte> data) { return m_stream.SendOnce(data); }
    // One receive: bytes read, 0 when the device closed, -1 on failure or time-out.
    std::ptrdiff_t Receive(std::span<std::byte> buffer) { return m_stream.ReceiveOnce(buffer); }

    const UpgradeTimeouts& Timeouts() const { return m_timeouts; }

private:
    TcpStream m_stream;
    UpgradeTimeouts m_timeouts;
};

} // namespace trelvik
