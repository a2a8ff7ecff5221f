#include "platform/socket_wait.h"

#include "platform/winsock_win32.h"

#include <algorithm>

namespace trelvik {

namespace {

// select() with the time left until `deadline`; `failed` is set when the socket
// lands in the except set, where Winsock reports a refused or failed connect.
int SelectUntil(NativeSocket fd, SocketWait what, SocketDeadline deadline, bool& failed)
{
    failed = false;
    SOCKET s = fd;
    for (;;) {
        // Rounded up, so that the wait never ends before the deadline.
        auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
        long long us = std::clamp<long long>(left.count(), 0, 1LL << 40);
        timeval tv{static_cast<long>(us / 1000000), static_cast<long>(us % 1000000)};
        fd_set readable, writable, broken;
        FD_ZERO(&readable);
        FD_ZERO(&writable);
        FD_ZERO(&broken);
        FD_SET(s, what == SocketWait::kReadable ? &readable : &writable);
        FD_SET(s, &broken);
        int rc = ::select(0, &readable, &writable, &broken, &tv);
        if (rc > 0) {
            failed = FD_ISSET(s, &broken) != 0;
            return 0;
        }
        if (rc == 0)
            return ETIMEDOUT;
        int error = LastSocketError();
        if (error != EINTR)
            return error;
    }
}

} // namespace

int WaitUntil(NativeSocket fd, SocketWait what, SocketDeadline deadline)
{
    bool failed = false;
    return SelectUntil(fd, what, deadline, failed);
}

int FinishConnect(NativeSocket fd, int connectError, SocketDeadline deadline)
{
    if (connectError != EWOULDBLOCK && connectError != EINPROGRESS && connectError != EINTR)
        return connectError;
    bool failed = false;
    if (int waited = SelectUntil(fd, SocketWait::kWritable, deadline, failed))
        return waited;
    if (!failed)
        return 0;
    int pending = 0;
    int len = sizeof pending;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&pending), &len) != 0)
        return LastSocketError();
    return pending != 0 ? ErrnoFromWsa(pending) : ECONNREFUSED;
}

} // namespace trelvik
