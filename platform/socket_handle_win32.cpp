#include "platform/socket_handle.h"

#include "platform/socket_ops.h"
#include "platform/winsock_win32.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace trelvik {

// The Win32 side of the datagram calls that differ in kind: no drop counter, one
// datagram per call, and a loopback socket for a wake-up.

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
    while (b.size < b.count) {
        std::span<uint8_t> slot(b.bytes.data() + b.size * b.bufferSize, b.bufferSize);
        ReceiveStatus status = sock::ReceiveFrom(socket.Get(), slot, b.lengths[b.size], b.from[b.size]);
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
    return sock::FromSockaddr(m_buffers->from[i]);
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
    sockaddr_in sa = sock::ToSockaddr(self);
    if (sock::Connect(m_fd.Get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
        m_fd.Close();
}

void WakeEvent::Signal()
{
    char one = 1;
    sock::Send(m_fd.Get(), &one, 1);
}

void WakeEvent::Drain()
{
    char buffer[64];
    while (sock::Receive(m_fd.Get(), buffer, sizeof buffer) > 0) {
    }
}

} // namespace trelvik
