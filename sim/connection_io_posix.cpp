#include "sim/connection_io.h"

#include "platform/system_error.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace trelvik::sim {

namespace {

timeval ToTimeval(std::chrono::milliseconds timeout)
{
    long long ms = std::max<long long>(0, timeout.count());
    return {static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
}

} // namespace

bool SendAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        ssize_t sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        text.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

std::size_t ReadSome(int fd, char* buffer, std::size_t size)
{
    for (;;) {
        ssize_t got = ::recv(fd, buffer, size, 0);
        if (got < 0 && errno == EINTR)
            continue;
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }
}

std::ptrdiff_t ReceiveOnce(int fd, char* buffer, std::size_t size, bool& again)
{
    ssize_t got = ::recv(fd, buffer, size, 0);
    again = got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    return got;
}

SocketHandle OpenTcpListener(uint32_t address, uint16_t port, int backlog)
{
    SocketHandle socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.IsValid())
        return {};
    int on = 1;
    ::setsockopt(socket.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(address);
    if (::bind(socket.Get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(socket.Get(), backlog) != 0)
        return {};
    return socket;
}

SocketHandle AcceptConnection(int listener)
{
    return SocketHandle(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
}

void ShutdownConnection(int fd)
{
    ::shutdown(fd, SHUT_RDWR);
}

void SetReceiveTimeout(int fd, std::chrono::milliseconds timeout)
{
    timeval tv = ToTimeval(timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

void SetSendTimeout(int fd, std::chrono::milliseconds timeout)
{
    timeval tv = ToTimeval(timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

int WaitReadableFor(int fd, std::chrono::milliseconds timeout)
{
    pollfd set{fd, POLLIN, 0};
    int rc = ::poll(&set, 1, static_cast<int>(timeout.count()));
    if (rc < 0 && errno == EINTR)
        return 0;
    return rc > 0 ? 1 : rc;
}

int WaitEitherReadable(int first, int second, std::chrono::milliseconds timeout, bool& firstReady,
                       bool& secondReady)
{
    pollfd set[2] = {{first, POLLIN, 0}, {second, POLLIN, 0}};
    int rc = ::poll(set, second >= 0 ? 2 : 1, static_cast<int>(timeout.count()));
    if (rc < 0 && errno == EINTR)
        return 0;
    firstReady = rc > 0 && (set[0].revents & POLLIN);
    secondReady = rc > 0 && second >= 0 && (set[1].revents & POLLIN);
    return rc;
}

bool PauseUnlessClosed(int fd, std::chrono::milliseconds timeout)
{
    pollfd set{fd, 0, 0};
    int rc = ::poll(&set, 1, static_cast<int>(timeout.count()));
    return !(rc > 0 && (set.revents & (POLLHUP | POLLERR | POLLNVAL)));
}

void HoldUnread(int fd)
{
    for (;;) {
        // Not POLLIN: the data left unread would end the wait at once.
        pollfd set{fd, POLLRDHUP, 0};
        int rc = ::poll(&set, 1, -1);
        if (rc > 0 && (set.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)))
            return;
        if (rc < 0 && errno != EINTR)
            return;
    }
}

void ResetOnClose(int fd)
{
    linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
}

bool SendFromAddress(const SocketHandle& socket, uint32_t source, Ipv4Endpoint to, const void* data,
                     std::size_t size)
{
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(to.address);
    target.sin_port = htons(to.port);
    iovec payload{const_cast<void*>(data), size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr message{};
    message.msg_name = &target;
    message.msg_namelen = sizeof target;
    message.msg_iov = &payload;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = IPPROTO_IP;
    c->cmsg_type = IP_PKTINFO;
    c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_spec_dst.s_addr = htonl(source);
    std::memcpy(CMSG_DATA(c), &info, sizeof info);
    ssize_t sent;
    do
        sent = ::sendmsg(socket.Get(), &message, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent >= 0;
}

bool ReportArrivalInterface(const SocketHandle& socket)
{
    int on = 1;
    return ::setsockopt(socket.Get(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on) == 0;
}

ReceiveStatus ReceiveWithArrival(const SocketHandle& socket, std::span<uint8_t> buffer, std::size_t& length,
                                 Ipv4Endpoint& from, int& interfaceIndex)
{
    for (;;) {
        sockaddr_in source{};
        iovec data{buffer.data(), buffer.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
        msghdr message{};
        message.msg_name = &source;
        message.msg_namelen = sizeof source;
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        ssize_t got = ::recvmsg(socket.Get(), &message, MSG_DONTWAIT);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK ? ReceiveStatus::kNone : ReceiveStatus::kError;
        interfaceIndex = -1;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
                interfaceIndex = reinterpret_cast<const in_pktinfo*>(CMSG_DATA(c))->ipi_ifindex;
        from = {ntohl(source.sin_addr.s_addr), ntohs(source.sin_port)};
        length = static_cast<std::size_t>(got);
        return ReceiveStatus::kDatagram;
    }
}

std::string LastSocketErrorText()
{
    return SystemErrorText(errno);
}

void IgnoreBrokenPipes()
{
    std::signal(SIGPIPE, SIG_IGN);
}

void RaiseFileLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace trelvik::sim
