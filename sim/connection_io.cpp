#include "sim/connection_io.h"

#include "platform/socket_ops.h"
#include "platform/socket_system.h"
#include "platform/system_error.h"

#include <cerrno>

namespace trelvik::sim {

bool SendAll(NativeSocket fd, std::string_view text)
{
    while (!text.empty()) {
        std::ptrdiff_t sent = sock::Send(fd, text.data(), text.size());
        if (sent <= 0)
            return false;
        text.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

std::size_t ReadSome(NativeSocket fd, char* buffer, std::size_t size)
{
    std::ptrdiff_t got = sock::Receive(fd, buffer, size);
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}

std::ptrdiff_t ReceiveOnce(NativeSocket fd, char* buffer, std::size_t size, bool& again)
{
    std::ptrdiff_t got = sock::Receive(fd, buffer, size);
    int error = got < 0 ? sock::LastError() : 0;
    // A receive time-out is EAGAIN on Linux and ETIMEDOUT on Windows.
    again = got < 0 && (sock::IsRetryLater(error) || error == ETIMEDOUT);
    return got;
}

SocketHandle OpenTcpListener(uint32_t address, uint16_t port, int backlog)
{
    int error = 0;
    return sock::OpenTcpListener({address, port}, backlog, true, error);
}

SocketHandle AcceptConnection(NativeSocket listener)
{
    return SocketHandle(sock::Accept(listener));
}

void ShutdownConnection(NativeSocket fd)
{
    sock::Shutdown(fd, false);
}

void SetReceiveTimeout(NativeSocket fd, std::chrono::milliseconds timeout)
{
    sock::SetTimeout(fd, SO_RCVTIMEO, timeout);
}

void SetSendTimeout(NativeSocket fd, std::chrono::milliseconds timeout)
{
    sock::SetTimeout(fd, SO_SNDTIMEO, timeout);
}

int WaitReadableFor(NativeSocket fd, std::chrono::milliseconds timeout)
{
    sock::PollEntry set[1] = {{fd, sock::kPollRead, 0}};
    int rc = sock::Poll(set, timeout);
    if (rc < 0 && sock::LastError() == EINTR)
        return 0;
    return rc > 0 ? 1 : rc;
}

int WaitEitherReadable(NativeSocket first, NativeSocket second, std::chrono::milliseconds timeout, bool& firstReady,
                       bool& secondReady)
{
    sock::PollEntry set[2] = {{first, sock::kPollRead, 0}, {second, sock::kPollRead, 0}};
    int rc = sock::Poll(std::span(set, second != kNoSocket ? 2 : 1), timeout);
    if (rc < 0 && sock::LastError() == EINTR)
        return 0;
    firstReady = rc > 0 && (set[0].happened & sock::kPollRead);
    secondReady = rc > 0 && second != kNoSocket && (set[1].happened & sock::kPollRead);
    return rc;
}

void ResetOnClose(NativeSocket fd)
{
    sock::SetOption(fd, SOL_SOCKET, SO_LINGER, linger{1, 0});
}

bool ReportArrivalInterface(const SocketHandle& socket)
{
    // An int is the width both systems take (a DWORD on Windows).
    return sock::SetOption(socket.Get(), IPPROTO_IP, IP_PKTINFO, 1);
}

std::string LastSocketErrorText()
{
    return SystemErrorText(sock::LastError());
}

} // namespace trelvik::sim
