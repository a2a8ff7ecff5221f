#include "platform/socket_ops.h"

#include "platform/socket_system.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <type_traits>
#include <vector>

namespace trelvik::sock {

static_assert(std::is_same_v<NativeSocket, SOCKET>, "the portable handle holds a SOCKET whole");

namespace {

// mstcpip.h of older mingw-w64 lacks it.
constexpr DWORD kUdpConnReset = _WSAIOW(IOC_VENDOR, 12);

// Winsock counts bytes in an int.
int ClampSize(std::size_t size)
{
    return static_cast<int>(std::min<std::size_t>(size, INT_MAX));
}

} // namespace

bool Start()
{
    return StartWinsock();
}

NativeSocket Open(int family, int type, int protocol)
{
    if (!Start())
        return kNoSocket;
    return ::WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
}

void Close(NativeSocket socket)
{
    ::closesocket(socket);
}

int LastError()
{
    return ErrnoFromWsa(::WSAGetLastError());
}

bool SetNonBlocking(NativeSocket socket, bool on)
{
    u_long value = on ? 1 : 0;
    return ::ioctlsocket(socket, FIONBIO, &value) == 0;
}

bool SetOptionBytes(NativeSocket socket, int level, int option, const void* value, std::size_t size)
{
    return ::setsockopt(socket, level, option, static_cast<const char*>(value), static_cast<int>(size)) == 0;
}

bool GetOptionBytes(NativeSocket socket, int level, int option, void* value, std::size_t size)
{
    int length = static_cast<int>(size);
    return ::getsockopt(socket, level, option, static_cast<char*>(value), &length) == 0 &&
           static_cast<std::size_t>(length) == size;
}

bool SetTimeout(NativeSocket socket, int option, std::chrono::milliseconds timeout)
{
    // Winsock takes the time-outs as DWORD milliseconds, not a timeval.
    DWORD ms = static_cast<DWORD>(std::clamp<long long>(timeout.count(), 0, INT_MAX));
    return SetOption(socket, SOL_SOCKET, option, ms);
}

bool SetBufferSize(NativeSocket socket, int option, int bytes)
{
    return SetOption(socket, SOL_SOCKET, option, bytes);
}

bool SetMulticastTtl(NativeSocket socket, int ttl)
{
    return SetOption(socket, IPPROTO_IP, IP_MULTICAST_TTL, static_cast<DWORD>(ttl));
}

bool PrepareDatagramSocket(NativeSocket socket)
{
    // Without this an ICMP port unreachable for an earlier send fails the next
    // receive with WSAECONNRESET, as if the socket itself were broken.
    BOOL report = FALSE;
    DWORD returned = 0;
    ::WSAIoctl(socket, kUdpConnReset, &report, sizeof report, nullptr, 0, &returned, nullptr, nullptr);
    // recvfrom has no per-call "do not wait": the socket itself does not.
    return SetNonBlocking(socket, true);
}

bool ReuseAddressMeansRebind()
{
    return false;
}

NativeSocket Accept(NativeSocket listener)
{
    // Sockets Winsock makes are not inherited unless asked for.
    return ::accept(listener, nullptr, nullptr);
}

bool LocalAddress(NativeSocket socket, sockaddr_in& out)
{
    out = {};
    int length = sizeof out;
    return ::getsockname(socket, reinterpret_cast<sockaddr*>(&out), &length) == 0 && out.sin_family == AF_INET;
}

std::ptrdiff_t Send(NativeSocket socket, const void* data, std::size_t size)
{
    for (;;) {
        int sent = ::send(socket, static_cast<const char*>(data), ClampSize(size), 0);
        if (sent != SOCKET_ERROR)
            return sent;
        if (::WSAGetLastError() != WSAEINTR)
            return -1;
    }
}

std::ptrdiff_t Receive(NativeSocket socket, void* buffer, std::size_t size)
{
    for (;;) {
        int got = ::recv(socket, static_cast<char*>(buffer), ClampSize(size), 0);
        if (got != SOCKET_ERROR)
            return got;
        if (::WSAGetLastError() != WSAEINTR)
            return -1;
    }
}

bool SendTo(NativeSocket socket, const void* data, std::size_t size, const sockaddr_in& to)
{
    int sent = ::sendto(socket, static_cast<const char*>(data), ClampSize(size), 0,
                        reinterpret_cast<const sockaddr*>(&to), sizeof to);
    return sent == static_cast<int>(size);
}

ReceiveStatus ReceiveFrom(NativeSocket socket, std::span<uint8_t> buffer, std::size_t& length, sockaddr_in& from)
{
    // One read without waiting: the UDP sockets are non-blocking (PrepareDatagramSocket).
    int len = sizeof from;
    int got = ::recvfrom(socket, reinterpret_cast<char*>(buffer.data()), ClampSize(buffer.size()), 0,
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

void Shutdown(NativeSocket socket, bool reset)
{
    if (reset)
        SetOption(socket, SOL_SOCKET, SO_LINGER, linger{1, 0});
    ::shutdown(socket, SD_BOTH);
    // A shutdown does not end a send or receive that already waits on another
    // thread, as it does on Linux: cancelling the socket's pending I/O does.
    ::CancelIoEx(reinterpret_cast<HANDLE>(socket), nullptr);
}

int Poll(std::span<PollEntry> entries, std::chrono::milliseconds timeout)
{
    std::vector<WSAPOLLFD> set;
    set.reserve(entries.size());
    for (const PollEntry& entry : entries) {
        SHORT events = static_cast<SHORT>(((entry.wanted & kPollRead) ? POLLRDNORM : 0) |
                                          ((entry.wanted & kPollWrite) ? POLLWRNORM : 0));
        set.push_back({entry.socket, events, 0});
    }
    INT wait = timeout.count() < 0 ? -1 : static_cast<INT>(std::min<long long>(timeout.count(), INT_MAX));
    int rc = ::WSAPoll(set.data(), static_cast<ULONG>(set.size()), wait);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SHORT got = rc > 0 ? set[i].revents : 0;
        entries[i].happened = ((got & POLLRDNORM) ? kPollRead : 0u) | ((got & POLLWRNORM) ? kPollWrite : 0u) |
                              ((got & POLLHUP) ? kPollHangUp : 0u) | ((got & (POLLERR | POLLNVAL)) ? kPollError : 0u);
    }
    return rc;
}

} // namespace trelvik::sock
