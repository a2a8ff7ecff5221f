#include "tests/support/test_sockets.h"

#include "platform/socket_ops.h"

#include <cerrno>

namespace trelvik::test {

namespace {

bool WaitFor(NativeSocket fd, unsigned events, std::chrono::milliseconds timeout)
{
    sock::PollEntry entry[1] = {{fd, events, 0}};
    int rc;
    do
        rc = sock::Poll(entry, timeout);
    while (rc < 0 && sock::LastError() == EINTR);
    return rc > 0;
}

} // namespace

SocketHandle OpenTestTcp(uint32_t address, uint16_t port, int backlog, int& error)
{
    return sock::OpenTcpListener({address, port}, backlog, true, error);
}

bool WaitReadable(NativeSocket fd, std::chrono::milliseconds timeout)
{
    return WaitFor(fd, sock::kPollRead, timeout);
}

bool WaitWritable(NativeSocket fd, std::chrono::milliseconds timeout)
{
    return WaitFor(fd, sock::kPollWrite, timeout);
}

SocketHandle TakeConnection(const SocketHandle& listener)
{
    if (!WaitReadable(listener.Get(), std::chrono::milliseconds(0)))
        return {};
    return SocketHandle(sock::Accept(listener.Get()));
}

std::ptrdiff_t ReceiveBytes(NativeSocket fd, char* buffer, std::size_t size)
{
    return sock::Receive(fd, buffer, size);
}

bool SendBytes(NativeSocket fd, std::string_view bytes)
{
    return sock::Send(fd, bytes.data(), bytes.size()) == static_cast<std::ptrdiff_t>(bytes.size());
}

SocketHandle StartConnect(Ipv4Endpoint to)
{
    int error = 0;
    return sock::StartTcpConnect(to, error);
}

} // namespace trelvik::test
