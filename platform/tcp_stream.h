#pragma once

#include "platform/socket_handle.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <span>
#include <string>

namespace trelvik {

// The system's address list for one host and service; freed when released or
// when it goes out of scope.
class ResolvedAddressList {
public:
    ResolvedAddressList();
    ~ResolvedAddressList();
    ResolvedAddressList(ResolvedAddressList&&) noexcept;
    ResolvedAddressList& operator=(ResolvedAddressList&&) noexcept;
    ResolvedAddressList(const ResolvedAddressList&) = delete;
    ResolvedAddressList& operator=(const ResolvedAddressList&) = delete;

    // Resolves `host` and `service` for a stream socket of any address family.
    // Returns false, and holds nothing, when there is no address.
    bool Resolve(const std::string& host, const std::string& service);

    bool IsEmpty() const;
    // The address family of the first entry (the system's own number), -1 when empty.
    int FirstFamily() const;
    void Release();

private:
    friend class TcpStream;
    struct List;
    std::unique_ptr<List> m_list;
};

// One blocking TCP connection whose connect, sends and receives each end after
// their own time-out. Time-outs shorter than 1 ms count as 1 ms.
class TcpStream {
public:
    // Creates a TCP socket of `family` and sets its send and receive time-outs.
    bool Open(int family, std::chrono::milliseconds sendTimeout, std::chrono::milliseconds receiveTimeout);

    // Connects to the first entry of `addresses`, waiting at most `timeout`;
    // the socket blocks again afterwards.
    bool Connect(const ResolvedAddressList& addresses, std::chrono::milliseconds timeout);

    // One send call: the number of bytes the system took (fewer than asked when
    // the send time-out ran out part way), or -1.
    std::ptrdiff_t SendOnce(std::span<const std::byte> data);

    // One receive call: bytes read, 0 when the peer closed, -1 on failure or time-out.
    std::ptrdiff_t ReceiveOnce(std::span<std::byte> buffer);

    bool IsOpen() const { return m_socket.IsValid(); }
    void Close() { m_socket.Close(); }
    // Ends the connection both ways without closing the socket, so that a send or
    // receive waiting on another thread returns at once; the later close resets
    // the connection instead of delivering what is still queued. Safe from any
    // thread while the stream lives.
    void Shutdown();

private:
    SocketHandle m_socket;
};

} // namespace trelvik
