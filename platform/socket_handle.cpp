#include "platform/socket_handle.h"

#include "platform/socket_ops.h"
#include "platform/socket_system.h"

namespace trelvik {

SocketHandle& SocketHandle::operator=(SocketHandle&& other) noexcept
{
    if (this != &other) {
        Close();
        m_socket = std::exchange(other.m_socket, kNoSocket);
    }
    return *this;
}

void SocketHandle::Close()
{
    if (IsValid())
        sock::Close(std::exchange(m_socket, kNoSocket));
}

SocketHandle OpenUdpSocket(Ipv4Endpoint local, bool broadcast, bool reuseAddress)
{
    SocketHandle socket(sock::Open(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    if (!socket.IsValid())
        return {};
    NativeSocket s = socket.Get();
    int on = 1;
    if (reuseAddress && !sock::SetOption(s, SOL_SOCKET, SO_REUSEADDR, on))
        return {};
    if (broadcast && !sock::SetOption(s, SOL_SOCKET, SO_BROADCAST, on))
        return {};
    if (!sock::PrepareDatagramSocket(s) || sock::Bind(s, sock::ToSockaddr(local)) != 0)
        return {};
    return socket;
}

bool GetBoundEndpoint(const SocketHandle& socket, Ipv4Endpoint& out)
{
    sockaddr_in sa{};
    if (!sock::LocalAddress(socket.Get(), sa))
        return false;
    out = sock::FromSockaddr(sa);
    return true;
}

bool SendDatagram(const SocketHandle& socket, Ipv4Endpoint to, const void* data, std::size_t size)
{
    return sock::SendTo(socket.Get(), data, size, sock::ToSockaddr(to));
}

bool SetSendBuffer(const SocketHandle& socket, int bytes)
{
    return sock::SetBufferSize(socket.Get(), SO_SNDBUF, bytes);
}

bool JoinMulticastGroup(const SocketHandle& socket, uint32_t group, uint32_t interfaceAddress)
{
    ip_mreq request{};
    request.imr_multiaddr.s_addr = htonl(group);
    request.imr_interface.s_addr = htonl(interfaceAddress);
    return sock::SetOption(socket.Get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, request);
}

bool SetMulticastSending(const SocketHandle& socket, uint32_t interfaceAddress, int ttl)
{
    in_addr local{};
    local.s_addr = htonl(interfaceAddress);
    return sock::SetOption(socket.Get(), IPPROTO_IP, IP_MULTICAST_IF, local) &&
           sock::SetMulticastTtl(socket.Get(), ttl);
}

int SetReceiveBuffer(const SocketHandle& socket, int bytes)
{
    sock::SetBufferSize(socket.Get(), SO_RCVBUF, bytes);
    int granted = 0;
    if (!sock::GetOptionBytes(socket.Get(), SOL_SOCKET, SO_RCVBUF, &granted, sizeof granted))
        return 0;
    return granted;
}

ReceiveStatus ReceiveDatagram(const SocketHandle& socket, std::span<uint8_t> buffer, std::size_t& length,
                              Ipv4Endpoint* from)
{
    sockaddr_in sa{};
    ReceiveStatus status = sock::ReceiveFrom(socket.Get(), buffer, length, sa);
    if (status == ReceiveStatus::kDatagram && from)
        *from = sock::FromSockaddr(sa);
    return status;
}

int WaitReadable(std::span<const NativeSocket> sockets, const WakeEvent& wake, std::chrono::milliseconds timeout,
                 std::vector<bool>& ready)
{
    std::vector<sock::PollEntry> set;
    set.reserve(sockets.size() + 1);
    for (NativeSocket s : sockets)
        set.push_back({s, sock::kPollRead, 0});
    set.push_back({wake.Fd(), sock::kPollRead, 0});
    ready.assign(sockets.size(), false);
    if (sock::Poll(set, timeout) <= 0)
        return 0;
    int count = 0;
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        // An error or hang-up counts as readable so that the reader finds out.
        if (set[i].happened != 0) {
            ready[i] = true;
            ++count;
        }
    }
    return count;
}

} // namespace trelvik
