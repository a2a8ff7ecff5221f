#include "sim/connection_io.h"

#include "platform/system_error.h"
#include "platform/winsock_win32.h"

#include <mswsock.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

namespace trelvik::sim {

namespace {

int Clamp(std::size_t size)
{
    return static_cast<int>(std::min<std::size_t>(size, INT_MAX));
}

// Winsock takes the time-outs as DWORD milliseconds.
void SetTimeout(int fd, int option, std::chrono::milliseconds timeout)
{
    DWORD ms = static_cast<DWORD>(std::clamp<long long>(timeout.count(), 1, INT_MAX));
    ::setsockopt(AsSocket(fd), SOL_SOCKET, option, reinterpret_cast<const char*>(&ms), sizeof ms);
}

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

bool SendAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        int sent = ::send(AsSocket(fd), text.data(), Clamp(text.size()), 0);
        if (sent == SOCKET_ERROR && ::WSAGetLastError() == WSAEINTR)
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
        int got = ::recv(AsSocket(fd), buffer, Clamp(size), 0);
        if (got == SOCKET_ERROR && ::WSAGetLastError() == WSAEINTR)
            continue;
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }
}

std::ptrdiff_t ReceiveOnce(int fd, char* buffer, std::size_t size, bool& again)
{
    int got = ::recv(AsSocket(fd), buffer, Clamp(size), 0);
    int error = got == SOCKET_ERROR ? ::WSAGetLastError() : 0;
    again = error == WSAETIMEDOUT || error == WSAEWOULDBLOCK || error == WSAEINTR;
    return got == SOCKET_ERROR ? -1 : got;
}

SocketHandle OpenTcpListener(uint32_t address, uint16_t port, int backlog)
{
    if (!StartWinsock())
        return {};
    SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    SocketHandle socket(FromSocket(s));
    if (!socket.IsValid())
        return {};
    // Not SO_REUSEADDR: on Windows it lets a second program take a port in use.
    // A closed listener's port is free again at once there anyway.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(address);
    if (::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(s, backlog) != 0)
        return {};
    return socket;
}

SocketHandle AcceptConnection(int listener)
{
    return SocketHandle(FromSocket(::accept(AsSocket(listener), nullptr, nullptr)));
}

void ShutdownConnection(int fd)
{
    ::shutdown(AsSocket(fd), SD_BOTH);
    // The shutdown alone leaves a read already waiting on another thread blocked.
    ::CancelIoEx(reinterpret_cast<HANDLE>(AsSocket(fd)), nullptr);
}

void SetReceiveTimeout(int fd, std::chrono::milliseconds timeout)
{
    SetTimeout(fd, SO_RCVTIMEO, timeout);
}

void SetSendTimeout(int fd, std::chrono::milliseconds timeout)
{
    SetTimeout(fd, SO_SNDTIMEO, timeout);
}

int WaitReadableFor(int fd, std::chrono::milliseconds timeout)
{
    WSAPOLLFD set{AsSocket(fd), POLLRDNORM, 0};
    int rc = ::WSAPoll(&set, 1, static_cast<INT>(timeout.count()));
    return rc > 0 ? 1 : rc;
}

int WaitEitherReadable(int first, int second, std::chrono::milliseconds timeout, bool& firstReady,
                       bool& secondReady)
{
    WSAPOLLFD set[2] = {{AsSocket(first), POLLRDNORM, 0}, {AsSocket(second), POLLRDNORM, 0}};
    int rc = ::WSAPoll(set, second >= 0 ? 2 : 1, static_cast<INT>(timeout.count()));
    firstReady = rc > 0 && (set[0].revents & POLLRDNORM);
    secondReady = rc > 0 && second >= 0 && (set[1].revents & POLLRDNORM);
    return rc;
}

bool PauseUnlessClosed(int fd, std::chrono::milliseconds timeout)
{
    // Winsock's poll needs an event to wait for; a read-readiness that is a hang-up
    // or error is the shutdown looked for. Data that arrives ends the pause early.
    WSAPOLLFD set{AsSocket(fd), POLLRDNORM, 0};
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

void HoldUnread(int fd)
{
    // Winsock's poll reports unread data as readable over and over: look at the
    // hang-up flags now and then instead.
    for (;;) {
        WSAPOLLFD set{AsSocket(fd), POLLRDNORM, 0};
        int rc = ::WSAPoll(&set, 1, 100);
        if (rc < 0 || (rc > 0 && (set.revents & (POLLHUP | POLLERR | POLLNVAL))))
            return;
        if (rc > 0)
            ::Sleep(100);
    }
}

void ResetOnClose(int fd)
{
    linger abort{1, 0};
    ::setsockopt(AsSocket(fd), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
}

bool SendFromAddress(const SocketHandle& socket, uint32_t source, Ipv4Endpoint to, const void* data,
                     std::size_t size)
{
    SOCKET s = AsSocket(socket.Get());
    LPFN_WSASENDMSG sendMsg = SendMsgFunction(s);
    if (!sendMsg)
        return false;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(to.port);
    target.sin_addr.s_addr = htonl(to.address);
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

bool ReportArrivalInterface(const SocketHandle& socket)
{
    DWORD on = 1;
    return ::setsockopt(AsSocket(socket.Get()), IPPROTO_IP, IP_PKTINFO, reinterpret_cast<const char*>(&on),
                        sizeof on) == 0;
}

ReceiveStatus ReceiveWithArrival(const SocketHandle& socket, std::span<uint8_t> buffer, std::size_t& length,
                                 Ipv4Endpoint& from, int& interfaceIndex)
{
    SOCKET s = AsSocket(socket.Get());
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
    from = {ntohl(source.sin_addr.s_addr), ntohs(source.sin_port)};
    length = got;
    return ReceiveStatus::kDatagram;
}

std::string LastSocketErrorText()
{
    return SystemErrorText(LastSocketError());
}

// Winsock reports a closed peer as a failed send; there is no signal to ignore.
void IgnoreBrokenPipes() {}

// Windows has no per-process limit on sockets to raise.
void RaiseFileLimit() {}

} // namespace trelvik::sim
