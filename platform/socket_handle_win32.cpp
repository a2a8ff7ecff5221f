#include "platform/socket_handle.h"

#include "platform/winsock_win32.h"


#include <algorithm>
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
        ::closesocket(AsSocket(m_fd));
        m_fd = -1;
    }
}

namespace {

// mstcpip.h of older mingw-w64 lacks it.
constexpr DWORD kUdpConnReset = _WSAIOW(IOC_VENDOR, 12);

sockaddr_in ToSockaddr(Ipv4Endpoint endpoint)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(endpoint.port);
    sa.sin_addr.s_addr = htonl(endpoint.address);
    return sa;
}

bool SetFlag(SOCKET s, int level, int option, BOOL on)
{
    return ::setsockopt(s, level, option, reinterpret_cast<const char*>(&on), sizeof on) == 0;
}

// One read without waiting: the UDP sockets are non-blocking from the start.
ReceiveStatus ReceiveOne(SOCKET s, std::span<uint8_t> buffer, std::size_t& length, sockaddr_in& from)
{
    int len = sizeof from;
    int got = ::recvfrom(s, reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()), 0,
                         reinterpret_cast<sockaddr*>(&from), &len);
    if (got != SOCKET_ERROR) {
        length = static_cast<std::size_t>(got);
        return ReceiveStatus::kDatagram;
    }
    switch (::WSAGetLastError()) {
    case WSAEMSGSIZE:
        // Cut to the buffer; Winsock does not tell the real length, only that it was longer.
        length = buffer.size() + 1;
        return ReceiveStatus::kDatagram;
    case WSAEWOULDBLOCK:
    case WSAEINTR:
    case WSAECONNRESET: // an ICMP port unreachable, should SIO_UDP_CONNRESET be ignored
        return ReceiveStatus::kNone;
    default:
        return ReceiveStatus::kError;
    }
}

} // namespace

SocketHandle OpenUdpSocket(Ipv4Endpoint local, bool broadcast, bool reuseAddress)
{
    if (!StartWinsock())
        return {};
    SOCKET s = ::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    SocketHandle socket(FromSocket(s));
    if (!socket.IsValid())
        return {};
    if (reuseAddress && !SetFlag(s, SOL_SOCKET, SO_REUSEADDR, TRUE))
        return {};
    if (broadcast && !SetFlag(s, SOL_SOCKET, SO_BROADCAST, TRUE))
        return {};
    // Without this an ICMP port unreachable for an earlier send fails the next
    // receive with WSAECONNRESET, as if the socket itself were broken.
    BOOL report = FALSE;
    DWORD returned = 0;
    ::WSAIoctl(s, kUdpConnReset, &report, sizeof report, nullptr, 0, &returned, nullptr, nullptr);
    u_long nonBlocking = 1;
    if (::ioctlsocket(s, FIONBIO, &nonBlocking) != 0)
        return {};
    sockaddr_in sa = ToSockaddr(local);
    if (::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
        return {};
    return socket;
}

bool GetBoundEndpoint(const SocketHandle& socket, Ipv4Endpoint& out)
{
    sockaddr_in sa{};
    int len = sizeof sa;
    if (::getsockname(AsSocket(socket.Get()), reinterpret_cast<sockaddr*>(&sa), &len) != 0 ||
        sa.sin_family != AF_INET)
        return false;
    out.address = ntohl(sa.sin_addr.s_addr);
    out.port = ntohs(sa.sin_port);
    return true;
}

bool SendDatagram(const SocketHandle& socket, Ipv4Endpoint to, const void* data, std::size_t size)
{
    sockaddr_in sa = ToSockaddr(to);
    int sent = ::sendto(AsSocket(socket.Get()), static_cast<const char*>(data), static_cast<int>(size), 0,
                        reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    return sent == static_cast<int>(size);
}

bool SetSendBuffer(const SocketHandle& socket, int bytes)
{
    return ::setsockopt(AsSocket(socket.Get()), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bytes),
                        sizeof bytes) == 0;
}

bool JoinMulticastGroup(const SocketHandle& socket, uint32_t group, uint32_t interfaceAddress)
{
    ip_mreq request{};
    request.imr_multiaddr.s_addr = htonl(group);
    request.imr_interface.s_addr = htonl(interfaceAddress);
    return ::setsockopt(AsSocket(socket.Get()), IPPROTO_IP, IP_ADD_MEMBERSHIP, reinterpret_cast<const char*>(&request),
                        sizeof request) == 0;
}

bool SetMulticastSending(const SocketHandle& socket, uint32_t interfaceAddress, int ttl)
{
    in_addr local{};
    local.s_addr = htonl(interfaceAddress);
    // Winsock takes the TTL as a DWORD.
    DWORD hops = static_cast<DWORD>(ttl);
    SOCKET s = AsSocket(socket.Get());
    return ::setsockopt(s, IPPROTO_IP, IP_MULTICAST_IF, reinterpret_cast<const char*>(&local), sizeof local) == 0 &&
           ::setsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, reinterpret_cast<const char*>(&hops), sizeof hops) == 0;
}

int SetReceiveBuffer(const SocketHandle& socket, int bytes)
{
    SOCKET s = AsSocket(socket.Get());
    ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes);
    int granted = 0;
    int len = sizeof granted;
    if (::getsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&granted), &len) != 0)
        return 0;
    return granted;
}

ReceiveStatus ReceiveDatagram(const SocketHandle& socket, std::span<uint8_t> buffer, std::size_t& length,
                              Ipv4Endpoint* from)
{
    sockaddr_in sa{};
    ReceiveStatus status = ReceiveOne(AsSocket(socket.Get()), buffer, length, sa);
    if (status == ReceiveStatus::kDatagram && from) {
        from->address = ntohl(sa.sin_addr.s_addr);
        from->port = ntohs(sa.sin_port);
    }
    return status;
}

// Windows keeps no count of the datagrams a full receive buffer dropped.
bool SystemCountsDrops()
{
    return false;
}

bool EnableDropCounter(const SocketHandle&)
{
    return false;
}

std::optional<uint32_t> ReadDropCount(const SocketHandle&)
{
    return std::nullopt;
}

struct DatagramBatch::Buffers {
    std::size_t bufferSize;
    std::size_t count;
    std::size_t size = 0;
    std::vector<uint8_t> bytes;
    std::vector<sockaddr_in> from;
    std::vector<std::size_t> lengths;
};

DatagramBatch::DatagramBatch(std::size_t count, std::size_t bufferSize) : m_buffers(std::make_unique<Buffers>())
{
    Buffers& b = *m_buffers;
    b.bufferSize = bufferSize;
    b.count = count;
    b.bytes.resize(count * bufferSize);
    b.from.resize(count);
    b.lengths.resize(count);
}

DatagramBatch::~DatagramBatch() = default;

ReceiveStatus DatagramBatch::Receive(const SocketHandle& socket)
{
    // Winsock has no call that reads many datagrams: one recvfrom each, until none is left.
    Buffers& b = *m_buffers;
    b.size = 0;
    SOCKET s = AsSocket(socket.Get());
    while (b.size < b.count) {
        std::span<uint8_t> slot(b.bytes.data() + b.size * b.bufferSize, b.bufferSize);
        ReceiveStatus status = ReceiveOne(s, slot, b.lengths[b.size], b.from[b.size]);
        if (status == ReceiveStatus::kDatagram) {
            ++b.size;
            continue;
        }
        if (status == ReceiveStatus::kError && b.size == 0)
            return ReceiveStatus::kError;
        break;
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
    return {b.bytes.data() + i * b.bufferSize, std::min(b.lengths[i], b.bufferSize)};
}

std::size_t DatagramBatch::Length(std::size_t i) const
{
    return m_buffers->lengths[i];
}

Ipv4Endpoint DatagramBatch::From(std::size_t i) const
{
    const sockaddr_in& sa = m_buffers->from[i];
    return {ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port)};
}

std::optional<uint32_t> DatagramBatch::DropCount() const
{
    return std::nullopt;
}

// Winsock waits only on sockets: the flag is a loopback UDP socket connected to
// itself, raised by a datagram to itself.
WakeEvent::WakeEvent() : m_fd(OpenUdpSocket({INADDR_LOOPBACK, 0}, false))
{
    Ipv4Endpoint self;
    if (!m_fd.IsValid() || !GetBoundEndpoint(m_fd, self)) {
        m_fd.Close();
        return;
    }
    sockaddr_in sa = ToSockaddr(self);
    if (::connect(AsSocket(m_fd.Get()), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
        m_fd.Close();
}

void WakeEvent::Signal()
{
    char one = 1;
    ::send(AsSocket(m_fd.Get()), &one, 1, 0);
}

void WakeEvent::Drain()
{
    char buffer[64];
    while (::recv(AsSocket(m_fd.Get()), buffer, sizeof buffer, 0) > 0) {
    }
}

int WaitReadable(const std::vector<int>& fds, const WakeEvent& wake, std::chrono::milliseconds timeout,
                 std::vector<bool>& ready)
{
    std::vector<WSAPOLLFD> set;
    set.reserve(fds.size() + 1);
    for (int fd : fds)
        set.push_back({AsSocket(fd), POLLRDNORM, 0});
    set.push_back({AsSocket(wake.Fd()), POLLRDNORM, 0});
    ready.assign(fds.size(), false);
    int rc = ::WSAPoll(set.data(), static_cast<ULONG>(set.size()), static_cast<INT>(timeout.count()));
    if (rc <= 0)
        return 0;
    int count = 0;
    for (std::size_t i = 0; i < fds.size(); ++i) {
        // An error or hang-up counts as readable so that the reader finds out.
        if (set[i].revents & (POLLRDNORM | POLLERR | POLLHUP)) {
            ready[i] = true;
            ++count;
        }
    }
    return count;
}

} // namespace trelvik
