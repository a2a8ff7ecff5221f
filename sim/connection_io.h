#pragma once

#include "platform/socket_handle.h"

#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace trelvik::sim {

// The device side's socket calls, one header for both systems: written once
// over platform/socket_ops.h (connection_io.cpp), with what differs in kind per
// side (connection_io_posix.cpp, connection_io_win32.cpp).

// Blocking writes and reads on a device's TCP connection, for its services.

// Sends all of `text`; false when the connection failed first.
bool SendAll(NativeSocket fd, std::string_view text);

// One read of at most `size` bytes; 0 at the end of the stream or on failure.
std::size_t ReadSome(NativeSocket fd, char* buffer, std::size_t size);

// One read that may end by the receive time-out: bytes read, 0 when the peer
// closed, -1 on failure; `again` tells a time-out or interruption from a failure.
std::ptrdiff_t ReceiveOnce(NativeSocket fd, char* buffer, std::size_t size, bool& again);

// A listening TCP socket on `address`:`port`, reusable at once after a restart.
SocketHandle OpenTcpListener(uint32_t address, uint16_t port, int backlog);

// The next connection waiting on `listener`, kept from child processes.
SocketHandle AcceptConnection(NativeSocket listener);

// Ends the connection both ways, so that a thread blocked on it returns.
void ShutdownConnection(NativeSocket fd);

// The receive and send time-outs of a connection's blocking calls.
void SetReceiveTimeout(NativeSocket fd, std::chrono::milliseconds timeout);
void SetSendTimeout(NativeSocket fd, std::chrono::milliseconds timeout);

// Waits up to `timeout` for `fd` to be readable: 1 when it is, 0 when the time
// ran out or a signal came, -1 on failure.
int WaitReadableFor(NativeSocket fd, std::chrono::milliseconds timeout);

// Waits up to `timeout` for either socket to be readable (`second` may be kNoSocket):
// the number ready, 0 when the time ran out or a signal came, -1 on failure.
int WaitEitherReadable(NativeSocket first, NativeSocket second, std::chrono::milliseconds timeout, bool& firstReady,
                       bool& secondReady);

// Waits out `timeout`; false when the connection was shut down or failed meanwhile.
bool PauseUnlessClosed(NativeSocket fd, std::chrono::milliseconds timeout);

// Holds the connection without reading until the peer closes it or the
// connection is shut down (a stalled device).
void HoldUnread(NativeSocket fd);

// Makes the connection's close a reset the peer sees, not the stream's end.
void ResetOnClose(NativeSocket fd);

// Asks the system to tell the arrival interface of each datagram.
bool ReportArrivalInterface(const SocketHandle& socket);

// One pending datagram without waiting, with the number of the interface it
// arrived on (-1 when the system did not say).
ReceiveStatus ReceiveWithArrival(const SocketHandle& socket, std::span<uint8_t> buffer, std::size_t& length,
                                 Ipv4Endpoint& from, int& interfaceIndex);

// Sends one datagram from the local address `source` (which must be one of this
// machine's); false when the system refused that source.
bool SendFromAddress(const SocketHandle& socket, uint32_t source, Ipv4Endpoint to, const void* data,
                     std::size_t size);

// The system's words for the last socket error of this thread.
std::string LastSocketErrorText();

// A write to a connection the peer closed fails, instead of ending the process.
void IgnoreBrokenPipes();

// Raises the process's limit on open files as far as it may go, where there is one.
void RaiseFileLimit();

} // namespace trelvik::sim
