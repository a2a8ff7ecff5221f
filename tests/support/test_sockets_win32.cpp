#include "tests/support/test_sockets.h"

#include "platform/winsock_win32.h"

#include <algorithm>
#include <climits>

namespace trelvik::test {

namespace {

bool WaitFor(int fd, SHORT events, std::chrono::milliseconds timeout)
{
    WSAPOLLFD p{AsSocket(fd), events, 0};
    return ::WSAPoll(&p, 1, static_cast<INT>(timeout.count())) > 0;
}

int Clamp(std::size_t size)
{
    return static_cast<int>(std::min<std::size_t>(size, INT_MAX));
}

} // namespace

SocketHandle OpenTestTcp(uint32_t address, uint16_t port, int backlog, int& error)
{
    if (!StartWinsock()) {
        error = LastSocketError();
        return {};
    }
    // No SO_REUSEADDR: on Windows it would let the bind take a port in use.
    SocketHandle socket(
        FromSocket(::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT)));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(address);
    SOCKET s = AsSocket(socket.Get());
    if (!socket.IsValid() || ::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        (backlog >= 0 && ::listen(s, backlog) != 0)) {
        error = LastSocketError();
        return {};
    }
    return socket;
}

bool WaitReadable(int fd, std::chrono::milliseconds timeout)
{
    return WaitFor(fd, POLLRDNORM, timeout);
}

bool WaitWritable(int fd, std::chrono::milliseconds timeout)
{
    return WaitFor(fd, POLLWRNORM, timeout);
}

SocketHandle TakeConnection(const SocketHandle& listener)
{
    if (!WaitReadable(listener.Get(), std::chrono::milliseconds(0)))
        return {};
    return SocketHandle(FromSocket(::accept(AsSocket(listener.Get()), nullptr, nullptr)));
}

std::ptrdiff_t ReceiveBytes(int fd, char* buffer, std::size_t size)
{
    return ::recv(AsSocket(fd), buffer, Clamp(size), 0);
}

bool SendBytes(int fd, std::string_view bytes)
{
    return ::send(AsSocket(fd), bytes.data(), Clamp(bytes.size()), 0) == static_cast<int>(bytes.size());
}

SocketHandle StartConnect(Ipv4Endpoint to)
{
    if (!StartWinsock())
        return {};
    SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    SocketHandle socket(FromSocket(s));
    u_long nonBlocking = 1;
    ::ioctlsocket(s, FIONBIO, &nonBlocking);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(to.port);
    sa.sin_addr.s_addr = htonl(to.address);
    ::connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    return socket;
}

} // namespace trelvik::test
