#include "platform/socket_handle.h"

#include "platform/socket_ops.h"
#include "platform/socket_system.h"

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <linux/sock_diag.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace trelvik {

// The POSIX side of the datagram calls that have no Winsock counterpart: the
// kernel's drop counter, many datagrams per call, and an eventfd for a wake-up.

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
    if (got < 0)
        return sock::IsRetryLater(errno) ? ReceiveStatus::kNone : ReceiveStatus::kError;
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
    return sock::FromSockaddr(m_buffers->from[i]);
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

} // namespace trelvik
