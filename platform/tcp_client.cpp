#include "platform/tcp_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace trelvik {

namespace {

using Clock = std::chrono::steady_clock;

// Waits for `events` on `fd` until `deadline`; EINTR does not shorten the wait.
// Returns the poll result: >0 ready, 0 timed out, <0 error (errno set).
int PollUntil(int fd, short events, Clock::time_point deadline, short& revents)
{
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        int wait = static_cast<int>(std::clamp<long long>(left.count(), 0, 1 << 30));
        pollfd set{fd, events, 0};
        int rc = ::poll(&set, 1, wait);
        if (rc < 0 && errno == EINTR)
            continue;
        revents = set.revents;
        return rc;
    }
}

} // namespace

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
    if (::connect(socket.Get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0)
        return socket;
    if (errno != EINPROGRESS && errno != EINTR) {
        error = errno;
        return {};
    }
    short revents = 0;
    int rc = PollUntil(socket.Get(), POLLOUT, deadline, revents);
    if (rc == 0) {
        error = ETIMEDOUT;
        return {};
    }
    if (rc < 0) {
        error = errno;
        return {};
    }
    int soError = 0;
    socklen_t len = sizeof soError;
    if (::getsockopt(socket.Get(), SOL_SOCKET, SO_ERROR, &soError, &len) != 0) {
        error = errno;
        return {};
    }
    if (soError != 0) {
        error = soError;
        return {};
    }
    return socket;
}

bool SendAll(const SocketHandle& socket, std::string_view bytes, std::chrono::milliseconds timeout, int& error)
{
    error = 0;
    while (!bytes.empty()) {
        ssize_t sent = ::send(socket.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            error = errno;
            return false;
        }
        short revents = 0;
        int rc = PollUntil(socket.Get(), POLLOUT, Clock::now() + timeout, revents);
        if (rc == 0) {
            error = ETIMEDOUT;
            return false;
        }
        if (rc < 0) {
            error = errno;
            return false;
        }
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
        ssize_t got = ::recv(socket.Get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (got > 0) {
            length = static_cast<std::size_t>(got);
            return StreamReceive::kData;
        }
        if (got == 0)
            return StreamReceive::kClosed;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            error = errno;
            return StreamReceive::kError;
        }
        short revents = 0;
        int rc = PollUntil(socket.Get(), POLLIN, deadline, revents);
        if (rc == 0)
            return StreamReceive::kTimedOut;
        if (rc < 0) {
            error = errno;
            return StreamReceive::kError;
        }
        // Readable, hung up or in error: the next recv tells which.
    }
}

} // namespace trelvik
