#include "platform/socket_ops.h"

#include "platform/socket_system.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

namespace trelvik::sock {

bool Start()
{
    return true;
}

NativeSocket Open(int family, int type, int protocol)
{
    return ::socket(family, type | SOCK_CLOEXEC, protocol);
}

void Close(NativeSocket socket)
{
    ::close(socket);
}

int LastError()
{
    return errno;
}

bool SetNonBlocking(NativeSocket socket, bool on)
{
    int flags = ::fcntl(socket, F_GETFL);
    if (flags < 0)
        return false;
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return ::fcntl(socket, F_SETFL, flags) == 0;
}

bool SetOptionBytes(NativeSocket socket, int level, int option, const void* value, std::size_t size)
{
    return ::setsockopt(socket, level, option, value, static_cast<socklen_t>(size)) == 0;
}

bool GetOptionBytes(NativeSocket socket, int level, int option, void* value, std::size_t size)
{
    socklen_t length = static_cast<socklen_t>(size);
    return ::getsockopt(socket, level, option, value, &length) == 0 && length == size;
}

bool SetTimeout(NativeSocket socket, int option, std::chrono::milliseconds timeout)
{
    long long ms = std::clamp<long long>(timeout.count(), 0, INT_MAX);
    timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
    return SetOption(socket, SOL_SOCKET, option, tv);
}

bool SetBufferSize(NativeSocket socket, int option, int bytes)
{
    // The FORCE options pass the system cap for a privileged process; others get the cap.
    int force = option == SO_RCVBUF ? SO_RCVBUFFORCE : SO_SNDBUFFORCE;
    return SetOption(socket, SOL_SOCKET, force, bytes) || SetOption(socket, SOL_SOCKET, option, bytes);
}

bool SetMulticastTtl(NativeSocket socket, int ttl)
{
    return SetOption(socket, IPPROTO_IP, IP_MULTICAST_TTL, static_cast<unsigned char>(ttl));
}

bool PrepareDatagramSocket(NativeSocket)
{
    // Each receive asks not to wait (MSG_DONTWAIT); sends may block as they should.
    return true;
}

bool ReuseAddressMeansRebind()
{
    return true;
}

NativeSocket Accept(NativeSocket listener)
{
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

bool LocalAddress(NativeSocket socket, sockaddr_in& out)
{
    out = {};
    socklen_t length = sizeof out;
    return ::getsockname(socket, reinterpret_cast<sockaddr*>(&out), &length) == 0 && out.sin_family == AF_INET;
}

std::ptrdiff_t Send(NativeSocket socket, const void* data, std::size_t size)
{
    for (;;) {
        ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
        if (sent >= 0 || errno != EINTR)
            return sent;
    }
}

std::ptrdiff_t Receive(NativeSocket socket, void* buffer, std::size_t size)
{
    for (;;) {
        ssize_t got = ::recv(socket, buffer, size, 0);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

bool SendTo(NativeSocket socket, const void* data, std::size_t size, const sockaddr_in& to)
{
    ssize_t sent =
        ::sendto(socket, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    return sent == static_cast<ssize_t>(size);
}

ReceiveStatus ReceiveFrom(NativeSocket socket, std::span<uint8_t> buffer, std::size_t& length, sockaddr_in& from)
{
    socklen_t len = sizeof from;
    // MSG_TRUNC makes the call report the datagram's full length even when it was cut.
    ssize_t got = ::recvfrom(socket, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC,
                             reinterpret_cast<sockaddr*>(&from), &len);
    if (got < 0)
        return IsRetryLater(errno) ? ReceiveStatus::kNone : ReceiveStatus::kError;
    length = static_cast<std::size_t>(got);
    return ReceiveStatus::kDatagram;
}

void Shutdown(NativeSocket socket, bool reset)
{
    if (reset)
        SetOption(socket, SOL_SOCKET, SO_LINGER, linger{1, 0});
    ::shutdown(socket, SHUT_RDWR);
}

int Poll(std::span<PollEntry> entries, std::chrono::milliseconds timeout)
{
    std::vector<pollfd> set;
    set.reserve(entries.size());
    for (const PollEntry& entry : entries) {
        short events = static_cast<short>(((entry.wanted & kPollRead) ? POLLIN : 0) |
                                          ((entry.wanted & kPollWrite) ? POLLOUT : 0));
        set.push_back({entry.socket, events, 0});
    }
    int wait = timeout.count() < 0 ? -1 : static_cast<int>(std::min<long long>(timeout.count(), INT_MAX));
    int rc = ::poll(set.data(), set.size(), wait);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        short got = rc > 0 ? set[i].revents : 0;
        entries[i].happened = ((got & POLLIN) ? kPollRead : 0u) | ((got & POLLOUT) ? kPollWrite : 0u) |
                              ((got & POLLHUP) ? kPollHangUp : 0u) | ((got & (POLLERR | POLLNVAL)) ? kPollError : 0u);
    }
    return rc;
}

} // namespace trelvik::sock
