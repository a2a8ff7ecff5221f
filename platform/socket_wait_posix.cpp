#include "platform/socket_wait.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>

namespace trelvik {

int WaitUntil(NativeSocket fd, SocketWait what, SocketDeadline deadline)
{
    for (;;) {
        // Rounded up, so that the wait never ends before the deadline.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        int wait = static_cast<int>(std::clamp<long long>(left.count(), 0, 1 << 30));
        pollfd set{fd, static_cast<short>(what == SocketWait::kReadable ? POLLIN : POLLOUT), 0};
        int rc = ::poll(&set, 1, wait);
        if (rc > 0)
            return 0;
        if (rc == 0)
            return ETIMEDOUT;
        if (errno != EINTR)
            return errno;
    }
}

int FinishConnect(NativeSocket fd, int connectError, SocketDeadline deadline)
{
    if (connectError != EINPROGRESS && connectError != EINTR)
        return connectError;
    if (int waited = WaitUntil(fd, SocketWait::kWritable, deadline))
        return waited;
    // Writable also means refused or unreachable; the pending error tells which.
    int pending = 0;
    socklen_t len = sizeof pending;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &len) != 0)
        return errno;
    return pending;
}

} // namespace trelvik
