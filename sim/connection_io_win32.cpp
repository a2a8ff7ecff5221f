#include "sim/connection_io.h"

#include "platform/socket_ops.h"
#include "platform/winsock_win32.h"

#include <mswsock.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

namespace trelvik::sim {

// The Win32 side of what differs in kind: waits on hang-ups that Winsock's poll
// reports only beside readability, datagrams through WSASendMsg / WSARecvMsg, and
// no broken-pipe signal or open-files limit to speak of.

namespace {

// WSARecvMsg is reached through a pointer Winsock hands out per provider.
LPFN_WSARECVMSG RecvMsgFunction(SOCKET s)
{
    static std::once_flag once;
    static LPFN_WSARECVMSG function = nullptr;
    std::call_once(once, [s] {
        GUID id = WSAID_WSARECVMSG;
        DWORD returned = 0;
        ::WSAIoctl(s, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &function, sizeof function, &returned,
                   nullptr, nullptr);
    });
    return function;
}

// WSASendMsg likewise.
LPFN_WSASENDMSG SendMsgFunction(SOCKET s)
{
    static std::once_flag once;
    static LPFN_WSASENDMSG function = nullptr;
    std::call_once(once, [s] {
        GUID id = WSAID_WSASENDMSG;
        DWORD returned = 0;
        ::WSAIoctl(s, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &function, sizeof function, &returned,
                   nullptr, nullptr);
    });
    return function;
}

} // namespace

bool PauseUnlessClosed(NativeSocket fd, std::chrono::milliseconds timeout)
{
    // Winsock's poll needs an event to wait for; a read-readiness that is a hang-up
    // or error is the shutdown looked for. Data that arrives ends the pause early.
    WSAPOLLFD set{fd, POLLRDNORM, 0};
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return true;
        set.revents = 0;
        int rc = ::WSAPoll(&set, 1, static_cast<INT>(left.count()));
        if (rc <= 0)
            return rc == 0;
        if (set.revents & (POLLHUP | POLLERR | POLLNVAL))
            return false;
        // Only data: wait out the rest without spinning.
        ::Sleep(static_cast<DWORD>(std::min<long long>(left.count(), 10)));
    }
}

void HoldUnread(NativeSocket fd)
{
    // Winsock's poll reports unread data as readable over and over: look at the
    // hang-up flags now and then instead.
    for (;;) {
        WSAPOLLFD set{fd, POLLRDNORM, 0};
        int rc = ::WSAPoll(&set, 1, 100);
        if (rc < 0 || (rc > 0 && (set.revents & (POLLHUP | POLLERR | POLLNVAL))))
            return;
        if (rc > 0)
            ::Sleep(100);
    }
}

bool SendFromAddress(const SocketHandle& socket, uint32_t source, Ipv4Endpoint to, const void* data,
                     std::size_t size)
{
    SOCKET s = socket.Get();
    LPFN_WSASENDMSG sendMsg = SendMsgFunction(s);
    if (!sendMsg)
        return false;
    sockaddr_in target = sock::ToSockaddr(to);
    WSABUF payload{static_cast<ULONG>(std::min<std::size_t>(size, ULONG_MAX)),
                   const_cast<char*>(static_cast<const char*>(data))};
    // The source address rides in the datagram's IP_PKTINFO; the interface index 0
    // leaves the way out to the routing table.
    alignas(WSACMSGHDR) char control[WSA_CMSG_SPACE(sizeof(IN_PKTINFO))] = {};
    WSAMSG message{};
    message.name = reinterpret_cast<sockaddr*>(&target);
    message.namelen = sizeof target;
    message.lpBuffers = &payload;
    message.dwBufferCount = 1;
    message.Control = {sizeof control, control};
    WSACMSGHDR* c = WSA_CMSG_FIRSTHDR(&message);
    c->cmsg_level = IPPROTO_IP;
    c->cmsg_type = IP_PKTINFO;
    c->cmsg_len = WSA_CMSG_LEN(sizeof(IN_PKTINFO));
    IN_PKTINFO info{};
    info.ipi_addr.s_addr = htonl(source);
    std::memcpy(WSA_CMSG_DATA(c), &info, sizeof info);
    DWORD sent = 0;
    int rc;
    do
        rc = sendMsg(s, &message, 0, &sent, nullptr, nullptr);
    while (rc == SOCKET_ERROR && ::WSAGetLastError() == WSAEINTR);
    return rc == 0;
}

ReceiveStatus ReceiveWithArrival(const SocketHandle& socket, std::span<uint8_t> buffer, std::size_t& length,
                                 Ipv4Endpoint& from, int& interfaceIndex)
{
    SOCKET s = socket.Get();
    LPFN_WSARECVMSG recvMsg = RecvMsgFunction(s);
    if (!recvMsg)
        return ReceiveStatus::kError;
    sockaddr_in source{};
    WSABUF data{static_cast<ULONG>(std::min<std::size_t>(buffer.size(), ULONG_MAX)),
                reinterpret_cast<char*>(buffer.data())};
    alignas(WSACMSGHDR) char control[WSA_CMSG_SPACE(sizeof(IN_PKTINFO))];
    WSAMSG message{};
    message.name = reinterpret_cast<sockaddr*>(&source);
    message.namelen = sizeof source;
    message.lpBuffers = &data;
    message.dwBufferCount = 1;
    message.Control = {sizeof control, control};
    DWORD got = 0;
    // The socket is non-blocking (OpenUdpSocket): nothing pending ends the call at once.
    if (recvMsg(s, &message, &got, nullptr, nullptr) == SOCKET_ERROR) {
        int error = ::WSAGetLastError();
        if (error == WSAEMSGSIZE)
            got = data.len; // cut to the buffer, as on Linux
        else
            return error == WSAEWOULDBLOCK || error == WSAEINTR || error == WSAECONNRESET ? ReceiveStatus::kNone
                                                                                           : ReceiveStatus::kError;
    }
    interfaceIndex = -1;
    for (WSACMSGHDR* c = WSA_CMSG_FIRSTHDR(&message); c; c = WSA_CMSG_NXTHDR(&message, c))
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
            interfaceIndex = static_cast<int>(reinterpret_cast<const IN_PKTINFO*>(WSA_CMSG_DATA(c))->ipi_ifindex);
    from = sock::FromSockaddr(source);
    length = got;
    return ReceiveStatus::kDatagram;
}

// Winsock reports a closed peer as a failed send; there is no signal to ignore.
void IgnoreBrokenPipes() {}

// Windows has no per-process limit on sockets to raise.
void RaiseFileLimit() {}

} // namespace trelvik::sim
