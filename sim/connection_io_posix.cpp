#include "sim/connection_io.h"

#include "platform/socket_ops.h"
#include "platform/socket_system.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace trelvik::sim {

// The POSIX side of what differs in kind: waits on hang-ups alone, datagrams
// with their IP_PKTINFO, the broken-pipe signal and the open-files limit.

bool PauseUnlessClosed(NativeSocket fd, std::chrono::milliseconds timeout)
{
    pollfd set{fd, 0, 0};
    int rc = ::poll(&set, 1, static_cast<int>(timeout.count()));
    return !(rc > 0 && (set.revents & (POLLHUP | POLLERR | POLLNVAL)));
}

void HoldUnread(NativeSocket fd)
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

bool SendFromAddress(const SocketHandle& socket, uint32_t source, Ipv4Endpoint to, const void* data,
                     std::size_t size)
{
    sockaddr_in target = sock::ToSockaddr(to);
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
        from = sock::FromSockaddr(source);
        length = static_cast<std::size_t>(got);
        return ReceiveStatus::kDatagram;
    }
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
