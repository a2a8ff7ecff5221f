#include "platform/socket_ops.h"

#include "platform/socket_system.h"

#include <cerrno>

namespace trelvik::sock {

sockaddr_in ToSockaddr(Ipv4Endpoint endpoint)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(endpoint.port);
    sa.sin_addr.s_addr = htonl(endpoint.address);
    return sa;
}

Ipv4Endpoint FromSockaddr(const sockaddr_in& address)
{
    return {ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

// Three calls that both systems spell alike, but for the length's type.
int Bind(NativeSocket socket, const sockaddr_in& local)
{
    return ::bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0 ? 0 : LastError();
}

int Listen(NativeSocket socket, int backlog)
{
    return ::listen(socket, backlog) == 0 ? 0 : LastError();
}

int Connect(NativeSocket socket, const sockaddr* address, std::size_t length)
{
    return ::connect(socket, address, static_cast<int>(length)) == 0 ? 0 : LastError();
}

bool IsRetryLater(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

SocketHandle OpenTcpListener(Ipv4Endpoint local, int backlog, bool quickRebind, int& error)
{
    error = 0;
    SocketHandle socket(Open(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (!socket.IsValid()) {
        error = LastError();
        return {};
    }
    // Where SO_REUSEADDR would let a second program share a port in use, it is
    // left off: a closed listener's port is free again at once there anyway.
    if (quickRebind && ReuseAddressMeansRebind())
        SetOption(socket.Get(), SOL_SOCKET, SO_REUSEADDR, 1);
    error = Bind(socket.Get(), ToSockaddr(local));
    if (error == 0 && backlog >= 0)
        error = Listen(socket.Get(), backlog);
    if (error != 0)
        return {};
    return socket;
}

SocketHandle StartTcpConnect(Ipv4Endpoint to, int& error)
{
    // Non-blocking from the start, so that neither the connect nor a later read
    // can outlast the caller's time-outs.
    SocketHandle socket(Open(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (!socket.IsValid() || !SetNonBlocking(socket.Get(), true)) {
        error = LastError();
        return {};
    }
    sockaddr_in sa = ToSockaddr(to);
    error = Connect(socket.Get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    return socket;
}

} // namespace trelvik::sock
