#include "tests/support/test_sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace trelvik::test {

namespace {

bool WaitFor(int fd, short events, std::chrono::milliseconds timeout)
{
    pollfd p{fd, events, 0};
    int rc;
    do
        rc = ::poll(&p, 1, static_cast<int>(timeout.count()));
    while (rc < 0 && errno == EINTR);
    return rc > 0;
}

} // namespace

SocketHandle OpenTestTcp(uint32_t address, uint16_t port, int backlog, int& error)
{
    SocketHandle socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int on = 1;
    ::setsockopt(socket.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(address);
    if (!socket.IsValid() || ::bind(socket.Get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        (backlog >= 0 && ::listen(socket.Get(), backlog) != 0)) {
        error = errno;
        return {};
    }
    return socket;
}

bool WaitReadable(int fd, std::chrono::milliseconds timeout)
{
    return WaitFor(fd, POLLIN, timeout);
}

bool WaitWritable(int fd, std::chrono::milliseconds timeout)
{
    return WaitFor(fd, POLLOUT, timeout);
}

SocketHandle TakeConnection(const SocketHandle& listener)
{
    if (!WaitReadable(listener.Get(), std::chrono::milliseconds(0)))
        return {};
    return SocketHandle(::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
}

std::ptrdiff_t ReceiveBytes(int fd, char* buffer, std::size_t size)
{
    ssize_t got;
    do
        got = ::recv(fd, buffer, size, 0);
    while (got < 0 && errno == EINTR);
    return got;
}

bool SendBytes(int fd, std::string_view bytes)
{
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

SocketHandle StartConnect(Ipv4Endpoint to)
{
    SocketHandle socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(to.port);
    sa.sin_addr.s_addr = htonl(to.address);
    ::connect(socket.Get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    return socket;
}

} // namespace trelvik::test
