#pragma once

// Waiting on one socket, shared by the TCP client and the TCP stream; for use
// inside platform/ only. Errors are the system's codes, 0 for none.

#include "platform/native_socket.h"

#include <cerrno>
#include <chrono>

namespace trelvik {

using SocketDeadline = std::chrono::steady_clock::time_point;

enum class SocketWait { kReadable, kWritable };

// Waits until `fd` is ready or `deadline` passes. Returns 0 when ready,
// ETIMEDOUT when the time ran out, or the error of the wait; an interruption
// does not shorten it.
int WaitUntil(NativeSocket fd, SocketWait what, SocketDeadline deadline);

// Ends a connect on the non-blocking socket `fd` whose call failed with
// `connectError`. Returns 0 once connected by `deadline`, otherwise the error:
// the call's own, ETIMEDOUT, or the refusal or unreachability the socket reports.
int FinishConnect(NativeSocket fd, int connectError, SocketDeadline deadline);

} // namespace trelvik
