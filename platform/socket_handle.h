#pragma once

#include "platform/native_socket.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace trelvik {

// Owns one socket of this system's own kind (platform/native_socket_<side>.h);
// closes it when it goes out of scope.
class SocketHandle {
public:
    SocketHandle() = default;
    explicit SocketHandle(NativeSocket socket) : m_socket(socket) {}
    SocketHandle(const SocketHandle&) = delete;
    SocketHandle& operator=(const SocketHandle&) = delete;
    SocketHandle(SocketHandle&& other) noexcept : m_socket(std::exchange(other.m_socket, kNoSocket)) {}
    SocketHandle& operator=(SocketHandle&& other) noexcept;
    ~SocketHandle() { Close(); }

    bool IsValid() const { return m_socket != kNoSocket; }
    NativeSocket Get() const { return m_socket; }
    void Close();

private:
    NativeSocket m_socket = kNoSocket;
};

// An IPv4 address in number form (first octet in the top byte) and a port.
struct Ipv4Endpoint {
    uint32_t address = 0;
    uint16_t port = 0;
};

// Opens a UDP socket bound to `local` (port 0 lets the system choose).
// With `broadcast` the socket may send to 255.255.255.255; with `reuseAddress`
// other sockets may bind the same port. Invalid on failure.
SocketHandle OpenUdpSocket(Ipv4Endpoint local, bool broadcast, bool reuseAddress = false);

// The address and port a socket is bound to, or nothing when it cannot be read.
bool GetBoundEndpoint(const SocketHandle& socket, Ipv4Endpoint& out);

// Sends one datagram; returns whether the whole datagram was handed to the system.
bool SendDatagram(const SocketHandle& socket, Ipv4Endpoint to, const void* data, std::size_t size);

// Joins `group` on the interface with address `interfaceAddress`.
bool JoinMulticastGroup(const SocketHandle& socket, uint32_t group, uint32_t interfaceAddress);

// Sends multicast out of the interface with address `interfaceAddress`, with
// time-to-live `ttl` (1: the local segment only).
bool SetMulticastSending(const SocketHandle& socket, uint32_t interfaceAddress, int ttl);

// Asks for a receive buffer of `bytes` (beyond the system's cap where the
// process may). Returns the size the system granted, 0 on failure.
int SetReceiveBuffer(const SocketHandle& socket, int bytes);

bool SetSendBuffer(const SocketHandle& socket, int bytes);

enum class ReceiveStatus { kDatagram, kNone, kError };

// Reads one pending datagram without waiting. `length` is the datagram's real
// length, which is larger than the buffer when it arrived cut.
ReceiveStatus ReceiveDatagram(const SocketHandle& socket, std::span<uint8_t> buffer, std::size_t& length,
                              Ipv4Endpoint* from = nullptr);

// Whether the system keeps a count of the datagrams it drops on a socket
// (Linux: yes; Windows: no).
bool SystemCountsDrops();

// Asks the system to attach to every datagram read the number of datagrams it has
// dropped on this socket so far (a full receive buffer drops what arrives).
bool EnableDropCounter(const SocketHandle& socket);

// The datagrams the system has dropped on this socket since it was opened, when the
// system can tell.
std::optional<uint32_t> ReadDropCount(const SocketHandle& socket);

// Reads many pending datagrams with one system call, without waiting.
class DatagramBatch {
public:
    // Room for `count` datagrams of up to `bufferSize` bytes each.
    DatagramBatch(std::size_t count, std::size_t bufferSize);
    ~DatagramBatch();
    DatagramBatch(const DatagramBatch&) = delete;
    DatagramBatch& operator=(const DatagramBatch&) = delete;

    // kDatagram when at least one datagram was read (Size() tells how many).
    ReceiveStatus Receive(const SocketHandle& socket);

    std::size_t Size() const;
    // The bytes kept of datagram `i`: at most the buffer size.
    std::span<const uint8_t> Data(std::size_t i) const;
    // The real length of datagram `i`, larger than Data(i) when it arrived cut.
    std::size_t Length(std::size_t i) const;
    Ipv4Endpoint From(std::size_t i) const;
    // The latest drop counter the system attached to this batch (see EnableDropCounter).
    std::optional<uint32_t> DropCount() const;

private:
    struct Buffers;
    std::unique_ptr<Buffers> m_buffers;
};

// A flag another thread can raise to end a wait early.
class WakeEvent {
public:
    WakeEvent();
    bool IsValid() const { return m_fd.IsValid(); }
    void Signal();
    void Drain();
    NativeSocket Fd() const { return m_fd.Get(); }

private:
    SocketHandle m_fd;
};

// Waits until one of `sockets` is readable, `wake` is raised or `timeout` passes.
// `ready[i]` tells whether sockets[i] is readable. Returns the number readable.
int WaitReadable(std::span<const NativeSocket> sockets, const WakeEvent& wake, std::chrono::milliseconds timeout,
                 std::vector<bool>& ready);

} // namespace trelvik
