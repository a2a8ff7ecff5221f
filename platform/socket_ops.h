#pragma once

// The socket primitives each system side provides (socket_ops_posix.cpp,
// socket_ops_win32.cpp), and the few helpers written once over them
// (socket_ops.cpp). Everything above them (socket_handle, tcp_client,
// tcp_stream, the simulator's connections, the tests' sockets) is written once:
// it checks and decides, then calls a primitive. For platform/, sim/ and tests/
// only; with "platform/socket_system.h" for the constants and sockaddr_in.
//
// Errors are errno values on both sides (ETIMEDOUT, ECONNREFUSED, ...), 0 for none.

#include "platform/native_socket.h"
#include "platform/socket_handle.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

struct sockaddr;
struct sockaddr_in;

namespace trelvik::sock {

// --- Written once (socket_ops.cpp) ---

// The one place a sockaddr_in is filled: `endpoint` in network byte order.
sockaddr_in ToSockaddr(Ipv4Endpoint endpoint);
Ipv4Endpoint FromSockaddr(const sockaddr_in& address);

// 0 or the error; a non-blocking connect gives EINPROGRESS or EWOULDBLOCK.
int Bind(NativeSocket socket, const sockaddr_in& local);
int Listen(NativeSocket socket, int backlog);
int Connect(NativeSocket socket, const sockaddr* address, std::size_t length);

// Whether `error` means "nothing yet" on a non-blocking socket, or an interruption.
bool IsRetryLater(int error);

// Sets an option whose value is a plain object.
template <typename T>
bool SetOption(NativeSocket socket, int level, int option, const T& value);

// A TCP socket bound to `local`, listening with `backlog` (a negative backlog
// leaves it only bound); invalid with `error` set on failure. `quickRebind`
// lets a restarted listener take its port again at once where the system needs
// asking.
SocketHandle OpenTcpListener(Ipv4Endpoint local, int backlog, bool quickRebind, int& error);

// A non-blocking TCP socket whose connect to `to` has started; `error` is the
// connect's own result (0, or EINPROGRESS / EWOULDBLOCK while it goes on).
SocketHandle StartTcpConnect(Ipv4Endpoint to, int& error);

// --- Each side's primitives ---

// Makes the system's socket calls ready for use (Winsock's start-up); true when they are.
bool Start();
// A new socket kept from child processes (Winsock started first where needed);
// kNoSocket on failure.
NativeSocket Open(int family, int type, int protocol);
void Close(NativeSocket socket);
// The last socket error of this thread.
int LastError();

bool SetNonBlocking(NativeSocket socket, bool on);
bool SetOptionBytes(NativeSocket socket, int level, int option, const void* value, std::size_t size);
// Reads an option of `size` bytes into `value`.
bool GetOptionBytes(NativeSocket socket, int level, int option, void* value, std::size_t size);
// SO_RCVTIMEO or SO_SNDTIMEO of `timeout` (0: none).
bool SetTimeout(NativeSocket socket, int option, std::chrono::milliseconds timeout);
// SO_RCVBUF or SO_SNDBUF, beyond the system's cap where the process may.
bool SetBufferSize(NativeSocket socket, int option, int bytes);
// The multicast time-to-live, in the width the system wants.
bool SetMulticastTtl(NativeSocket socket, int ttl);
// Whatever a UDP socket needs before its first use: non-blocking where the
// receive calls cannot say so per call, and deaf to ICMP unreachables.
bool PrepareDatagramSocket(NativeSocket socket);
// Whether SO_REUSEADDR on a TCP listener means "rebind at once" (POSIX) rather
// than "share a port in use" (Windows).
bool ReuseAddressMeansRebind();

// The next connection queued on `listener`, kept from child processes.
NativeSocket Accept(NativeSocket listener);
bool LocalAddress(NativeSocket socket, sockaddr_in& out);

// One send or receive on a stream; an interruption is retried, a closed peer
// never raises a signal. Bytes moved, 0 at the stream's end, -1 on failure
// (LastError tells).
std::ptrdiff_t Send(NativeSocket socket, const void* data, std::size_t size);
std::ptrdiff_t Receive(NativeSocket socket, void* buffer, std::size_t size);

bool SendTo(NativeSocket socket, const void* data, std::size_t size, const sockaddr_in& to);
// One pending datagram without waiting; `length` is its real length, larger
// than the buffer when it arrived cut.
ReceiveStatus ReceiveFrom(NativeSocket socket, std::span<uint8_t> buffer, std::size_t& length, sockaddr_in& from);

// Ends the connection both ways, so that a call blocked on it in another thread
// returns; with `reset` the close that follows resets the connection instead of
// delivering what is still queued.
void Shutdown(NativeSocket socket, bool reset);

enum PollEvent : unsigned { kPollRead = 1, kPollWrite = 2, kPollHangUp = 4, kPollError = 8 };
struct PollEntry {
    NativeSocket socket = kNoSocket;
    unsigned wanted = 0;   // kPollRead / kPollWrite
    unsigned happened = 0; // any PollEvent
};
// Waits up to `timeout` (negative: without end) for one of `entries`: the number
// with events, 0 when the time ran out, -1 on failure or interruption (LastError).
int Poll(std::span<PollEntry> entries, std::chrono::milliseconds timeout);

template <typename T>
bool SetOption(NativeSocket socket, int level, int option, const T& value)
{
    return SetOptionBytes(socket, level, option, &value, sizeof value);
}

} // namespace trelvik::sock
