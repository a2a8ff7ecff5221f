#pragma once
// Sockets a test holds itself on loopback, to stand in for a device or to give
// a port that refuses or never answers: written once over the platform's socket
// primitives (platform/socket_ops.h).

#include "platform/socket_handle.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace trelvik::test {

inline constexpr uint32_t kLoopbackAddress = 0x7F000001; // 127.0.0.1

// A TCP socket bound to `address`:`port` (port 0: the system picks one),
// listening with `backlog`, or with a negative backlog only bound, so that a
// connect to its port is refused. Invalid on failure, with the system's error
// code (errno values, as the platform calls give them) in `error`.
SocketHandle OpenTestTcp(uint32_t address, uint16_t port, int backlog, int& error);

// The port a socket is bound to; 0 when it cannot be read.
inline uint16_t BoundPort(const SocketHandle& socket)
{
    Ipv4Endpoint bound;
    return GetBoundEndpoint(socket, bound) ? bound.port : 0;
}

// Whether `fd` is readable (for a listener: a connection is queued) within
// `timeout`; 0 looks without waiting.
bool WaitReadable(NativeSocket fd, std::chrono::milliseconds timeout);

// Whether a connect started on `fd` completed, either way, within `timeout`.
bool WaitWritable(NativeSocket fd, std::chrono::milliseconds timeout);

// The next queued connection, without waiting: invalid when none is queued.
SocketHandle TakeConnection(const SocketHandle& listener);

// One read of at most `size` bytes: the bytes read, 0 when the peer closed,
// negative on failure.
std::ptrdiff_t ReceiveBytes(NativeSocket fd, char* buffer, std::size_t size);

// One send; a peer that closed makes it fail, never ends the test.
bool SendBytes(NativeSocket fd, std::string_view bytes);

// A connect to `to` started on a new non-blocking socket, not waited for.
SocketHandle StartConnect(Ipv4Endpoint to);

// A TCP socket on 127.0.0.1 with a port of its own: listening, or only bound so
// that connects to it are refused.
struct LoopbackPort {
    explicit LoopbackPort(bool listening, int backlog = 16)
    {
        int error = 0;
        socket = OpenTestTcp(kLoopbackAddress, 0, listening ? backlog : -1, error);
        port = BoundPort(socket);
    }

    bool HasPendingConnection() const { return WaitReadable(socket.Get(), std::chrono::milliseconds(0)); }

    SocketHandle socket;
    int port = 0;
};

} // namespace trelvik::test
