#include "platform/tcp_client.h"

#include "platform/socket_ops.h"
#include "platform/socket_wait.h"

namespace trelvik {

using Clock = std::chrono::steady_clock;

SocketHandle ConnectTcp(Ipv4Endpoint to, std::chrono::milliseconds timeout, int& error)
{
    auto deadline = Clock::now() + timeout;
    SocketHandle socket = sock::StartTcpConnect(to, error);
    if (socket.IsValid() && error != 0)
        error = FinishConnect(socket.Get(), error, deadline);
    if (error != 0)
        return {};
    return socket;
}

bool SendAll(const SocketHandle& socket, std::string_view bytes, std::chrono::milliseconds timeout, int& error)
{
    error = 0;
    while (!bytes.empty()) {
        std::ptrdiff_t sent = sock::Send(socket.Get(), bytes.data(), bytes.size());
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        int failure = sent < 0 ? sock::LastError() : 0;
        if (sent < 0 && !sock::IsRetryLater(failure)) {
            error = failure;
            return false;
        }
        error = WaitUntil(socket.Get(), SocketWait::kWritable, Clock::now() + timeout);
        if (error != 0)
            return false;
    }
    return true;
}

StreamReceive ReceiveSome(const SocketHandle& socket, std::span<char> buffer, std::chrono::milliseconds timeout,
                          std::size_t& length, int& error)
{
    length = 0;
    error = 0;
    auto deadline = Clock::now() + timeout;
    for (;;) {
        // The socket is non-blocking (ConnectTcp): nothing arrived ends the call at once.
        std::ptrdiff_t got = sock::Receive(socket.Get(), buffer.data(), buffer.size());
        if (got > 0) {
            length = static_cast<std::size_t>(got);
            return StreamReceive::kData;
        }
        if (got == 0)
            return StreamReceive::kClosed;
        int failure = sock::LastError();
        if (!sock::IsRetryLater(failure)) {
            error = failure;
            return StreamReceive::kError;
        }
        // Readable, hung up or in error: the next receive tells which.
        int waited = WaitUntil(socket.Get(), SocketWait::kReadable, deadline);
        if (waited == ETIMEDOUT)
            return StreamReceive::kTimedOut;
        if (waited != 0) {
            error = waited;
            return StreamReceive::kError;
        }
    }
}

} // namespace trelvik
