#include "platform/tcp_client.h"

#include "platform/socket_wait.h"
#include "platform/winsock_win32.h"

namespace trelvik {

using Clock = std::chrono::steady_clock;

SocketHandle ConnectTcp(Ipv4Endpoint to, std::chrono::milliseconds timeout, int& error)
{
    error = 0;
    auto deadline = Clock::now() + timeout;
    if (!StartWinsock()) {
        error = LastSocketError();
        return {};
    }
    SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    SocketHandle socket(FromSocket(s));
    if (!socket.IsValid()) {
        error = LastSocketError();
        return {};
    }
    // Non-blocking from the start, so that neither connect nor a later read can
    // outlast the caller's time-outs.
    u_long nonBlocking = 1;
    if (::ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
        error = LastSocketError();
        return {};
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(to.port);
    sa.sin_addr.s_addr = htonl(to.address);
    if (::connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
        error = FinishConnect(socket.Get(), LastSocketError(), deadline);
    if (error != 0)
        return {};
    return socket;
}

bool SendAll(const SocketHandle& socket, std::string_view bytes, std::chrono::milliseconds timeout, int& error)
{
    error = 0;
    SOCKET s = AsSocket(socket.Get());
    while (!bytes.empty()) {
        int sent = ::send(s, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 30)), 0);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        int failure = sent < 0 ? LastSocketError() : 0;
        if (sent < 0 && failure != EWOULDBLOCK && failure != EINTR) {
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
    SOCKET s = AsSocket(socket.Get());
    for (;;) {
        int got = ::recv(s, buffer.data(), static_cast<int>(std::min<std::size_t>(buffer.size(), 1 << 30)), 0);
        if (got > 0) {
            length = static_cast<std::size_t>(got);
            return StreamReceive::kData;
        }
        if (got == 0)
            return StreamReceive::kClosed;
        int failure = LastSocketError();
        if (failure != EWOULDBLOCK && failure != EINTR) {
            error = failure;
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
