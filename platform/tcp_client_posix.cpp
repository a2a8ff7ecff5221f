#include "platform/tcp_client.h"

#include "platform/socket_wait.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace trelvik {

using Clock = std::chrono::steady_clock;

SocketHandle ConnectTcp(Ipv4Endpoint to, std::chrono::milliseconds timeout, int& error)
{
    error = 0;
    auto deadline = Clock::now() + timeout;
    // Non-blocking from the start, so that neither connect nor a later read can
    // outlast the caller's time-outs.
    SocketHandle socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP));
    if (!socket.IsValid()) {
        error = errno;
        return {};
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(to.port);
    sa.sin_addr.s_addr = htonl(to.address);
    if (::connect(socket.Get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
        error = FinishConnect(socket.Get(), errno, deadline);
    if (error != 0)
        return {};
    return socket;
}

bool SendAll(const SocketHandle& socket, std::string_view bytes, std::chrono::milliseconds timeout, int& error)
{
    error = 0;
    while (!bytes.empty()) {
        ssize_t sent =
            RetryInterrupted([&] { return ::send(socket.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL); });
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            error = errno;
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
        ssize_t got =
            RetryInterrupted([&] { return ::recv(socket.Get(), buffer.data(), buffer.size(), MSG_DONTWAIT); });
        if (got > 0) {
            length = static_cast<std::size_t>(got);
            return StreamReceive::kData;
        }
        if (got == 0)
            return StreamReceive::kClosed;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            error = errno;
            return StreamReceive::kError;
        }
        // Readable, hung up or in error: the next recv tells which.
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
