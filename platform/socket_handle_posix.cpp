#include "platform/socket_handle.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <linux/sock_diag.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace trelvik {

SocketHandle& SocketHandle::operator=(SocketHandle&& other) noexcept
{
    if (this != &other) {
        Close();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

void SocketHandle::Close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

static sockaddr_in ToSockaddr(Ipv4Endpoint endpoint)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(endpoint.port);
    sa.sin_addr.s_addr = htonl(endpoint.address);
    return sa;
}

SocketHandle OpenUdpSocket(Ipv4Endpoint local, bool broadcast, bool reuseAddress)
{
    SocketHandle socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket.IsValid())
        return {};
    int on = 1;
    if (reuseAddress && ::setsockopt(socket.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        return {};
    if (broadcast && ::setsockopt(socket.Get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
        return {};
    sockaddr_in sa = ToSockaddr(local);
    if (::bind(socket.Get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
        return {};
    return socket;
}

bool GetBoundEndpoint(const SocketHandle& socket, Ipv4Endpoint& out)
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(socket.Get(), reinterpret_cast<sockaddr*>(&sa), &len) != 0 || sa.sin_family != AF_INET)
        return false;
    out.address = ntohl(sa.sin_addr.s_addr);
    out.port = ntohs(sa.sin_port);
    return true;
}

bool SendDatagram(const SocketHandle& socket, Ipv4Endpoint to, const void* data, std::size_t size)
{
    sockaddr_in sa = ToSockaddr(to);
    ssize_t sent = ::sendto(socket.Get(), data, size, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    return sent == static_cast<ssize_t>(size);
}

bool SetSendBuffer(const SocketHandle& socket, int bytes)
{
    if (::setsockopt(socket.Get(), SOL_SOCKET, SO_SNDBUFFORCE, &bytes, sizeof bytes) == 0)
        return true;
    return ::setsockopt(socket.Get(), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) == 0;
}

bool JoinMulticastGroup(const SocketHandle& socket, uint32_t group, uint32_t interfaceAddress)
{
    ip_mreq request{};
    request.imr_multiaddr.s_addr = htonl(group);
    request.imr_interface.s_addr = htonl(interfaceAddress);
    return ::setsockopt(socket.Get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) == 0;
}

bool SetMulticastSending(const SocketHandle& socket, uint32_t interfaceAddress, int ttl)
{
    in_addr local{};
    local.s_addr = htonl(interfaceAddress);
    unsigned char hops = static_cast<unsigned char>(ttl);
    return ::setsockopt(socket.Get(), IPPROTO_IP, IP_MULTICAST_IF, &local, sizeof local) == 0 &&
           ::setsockopt(socket.Get(), IPPROTO_IP, IP_MULTICAST_TTL, &hops, sizeof hops) == 0;
}

int SetReceiveBuffer(const SocketHandle& socket, int bytes)
{
    // SO_RCVBUFFORCE passes the system cap for a privileged process; others get the cap.
    if (::setsockopt(socket.Get(), SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
        ::setsockopt(socket.Get(), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    int granted = 0;
    socklen_t len = sizeof granted;
    if (::getsockopt(socket.Get(), SOL_SOCKET, SO_RCVBUF, &granted, &len) != 0)
        return 0;
    return granted;
}

ReceiveStatus ReceiveDatagram(const SocketHandle& socket, std::span<uint8_t> buffer, std::size_t& length,
                              Ipv4Endpoint* from)
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    // MSG_TRUNC makes the call report the datagram's full length even when it was cut.
    ssize_t got = ::recvfrom(socket.Get(), buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC,
                             reinterpret_cast<sockaddr*>(&sa), &len);
    if (got < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return ReceiveStatus::kNone;
        return ReceiveStatus::kError;
    }
    length = static_cast<std::size_t>(got);
    if (from) {
        from->address = ntohl(sa.sin_addr.s_addr);
        from->port = ntohs(sa.sin_port);
    }
    return ReceiveStatus::kDatagram;
}

bool SystemCountsDrops()
{
    return true;
}

bool EnableDropCounter(const SocketHandle& socket)
{
    int on = 1;
    return ::setsockopt(socket.Get(), SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on) == 0;
}

std::optional<uint32_t> ReadDropCount(const SocketHandle& socket)
{
    uint32_t info[SK_MEMINFO_VARS] = {};
    socklen_t len = sizeof info;
    if (::getsockopt(socket.Get(), SOL_SOCKET, SO_MEMINFO, info, &len) != 0 ||
        len < (SK_MEMINFO_DROPS + 1) * sizeof(uint32_t))
        return std::nullopt;
    return info[SK_MEMINFO_DROPS];
}

struct DatagramBatch::Buffers {
    std::size_t bufferSize;
    std::size_t size = 0;
    std::vector<uint8_t> bytes;
    std::vector<sockaddr_in> from;
    std::vector<iovec> iov;
    std::vector<mmsghdr> headers;
    // Room for one SO_RXQ_OVFL control message per datagram.
    static constexpr std::size_t kControlSize = CMSG_SPACE(sizeof(uint32_t));
    std::vector<uint8_t> control;
    std::optional<uint32_t> drops;
};

DatagramBatch::DatagramBatch(std::size_t count, std::size_t bufferSize) : m_buffers(std::make_unique<Buffers>())
{
    Buffers& b = *m_buffers;
    b.bufferSize = bufferSize;
    b.bytes.resize(count * bufferSize);
    b.from.resize(count);
    b.iov.resize(count);
    b.headers.resize(count);
    b.control.resize(count * Buffers::kControlSize);
}

DatagramBatch::~DatagramBatch() = default;

ReceiveStatus DatagramBatch::Receive(const SocketHandle& socket)
{
    Buffers& b = *m_buffers;
    b.size = 0;
    b.drops.reset();
    for (std::size_t i = 0; i < b.headers.size(); ++i) {
        b.iov[i] = {b.bytes.data() + i * b.bufferSize, b.bufferSize};
        msghdr& h = b.headers[i].msg_hdr;
        h = {};
        h.msg_name = &b.from[i];
        h.msg_namelen = sizeof(sockaddr_in);
        h.msg_iov = &b.iov[i];
        h.msg_iovlen = 1;
        h.msg_control = b.control.data() + i * Buffers::kControlSize;
        h.msg_controllen = Buffers::kControlSize;
        b.headers[i].msg_len = 0;
    }
    // MSG_TRUNC makes each entry report the datagram's full length even when it was cut.
    int got = ::recvmmsg(socket.Get(), b.headers.data(), static_cast<unsigned>(b.headers.size()),
                         MSG_DONTWAIT | MSG_TRUNC, nullptr);
    if (got < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return ReceiveStatus::kNone;
        return ReceiveStatus::kError;
    }
    b.size = static_cast<std::size_t>(got);
    for (std::size_t i = 0; i < b.size; ++i) {
        msghdr& h = b.headers[i].msg_hdr;
        for (cmsghdr* c = CMSG_FIRSTHDR(&h); c; c = CMSG_NXTHDR(&h, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL) {
                uint32_t value = 0;
                std::memcpy(&value, CMSG_DATA(c), sizeof value);
                b.drops = value;
            }
    }
    return b.size > 0 ? ReceiveStatus::kDatagram : ReceiveStatus::kNone;
}

std::size_t DatagramBatch::Size() const
{
    return m_buffers->size;
}

std::span<const uint8_t> DatagramBatch::Data(std::size_t i) const
{
    const Buffers& b = *m_buffers;
    return {b.bytes.data() + i * b.bufferSize, std::min<std::size_t>(b.headers[i].msg_len, b.bufferSize)};
}

std::size_t DatagramBatch::Length(std::size_t i) const
{
    return m_buffers->headers[i].msg_len;
}

Ipv4Endpoint DatagramBatch::From(std::size_t i) const
{
    const sockaddr_in& sa = m_buffers->from[i];
    return {ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port)};
}

std::optional<uint32_t> DatagramBatch::DropCount() const
{
    return m_buffers->drops;
}

WakeEvent::WakeEvent() : m_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

void WakeEvent::Signal()
{
    uint64_t one = 1;
    [[maybe_unused]] ssize_t rc = ::write(m_fd.Get(), &one, sizeof one);
}

void WakeEvent::Drain()
{
    uint64_t value = 0;
    [[maybe_unused]] ssize_t rc = ::read(m_fd.Get(), &value, sizeof value);
}

int WaitReadable(const std::vector<int>& fds, const WakeEvent& wake, std::chrono::milliseconds timeout,
                 std::vector<bool>& ready)
{
    std::vector<pollfd> set;
    set.reserve(fds.size() + 1);
    for (int fd : fds)
        set.push_back({fd, POLLIN, 0});
    set.push_back({wake.Fd(), POLLIN, 0});
    ready.assign(fds.size(), false);
    int rc = ::poll(set.data(), set.size(), static_cast<int>(timeout.count()));
    if (rc <= 0)
        return 0;
    int count = 0;
    for (std::size_t i = 0; i < fds.size(); ++i) {
        // An error or hang-up counts as readable so that the reader finds out.
        if (set[i].revents & (POLLIN | POLLERR | POLLHUP)) {
            ready[i] = true;
            ++count;
        }
    }
    return count;
}

} // namespace trelvik
