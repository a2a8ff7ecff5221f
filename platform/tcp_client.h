#pragma once

#include "platform/socket_handle.h"

#include <chrono>
#include <cstddef>
#include <span>
#include <string_view>

namespace trelvik {

// Opens a TCP connection to `to`, giving up after `timeout`. Invalid on failure,
// with the system's error code in `error` (ETIMEDOUT when the time ran out).
SocketHandle ConnectTcp(Ipv4Endpoint to, std::chrono::milliseconds timeout, int& error);

// Sends every byte, waiting at most `timeout` for room each time the peer lags.
// Returns false with the system's error code in `error`.
bool SendAll(const SocketHandle& socket, std::string_view bytes, std::chrono::milliseconds timeout, int& error);

enum class StreamReceive { kData, kClosed, kTimedOut, kError };

// Reads what has arrived, at most `buffer.size()` bytes, waiting up to `timeout`
// for the first byte. `length` is set with kData, `error` with kError.
StreamReceive ReceiveSome(const SocketHandle& socket, std::span<char> buffer, std::chrono::milliseconds timeout,
                          std::size_t& length, int& error);

} // namespace trelvik
