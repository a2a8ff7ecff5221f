#pragma once

// The POSIX side's socket handle: a file descriptor. Reached through the
// generated "platform/native_socket.h", which the build points at this side.

namespace trelvik {

using NativeSocket = int;
inline constexpr NativeSocket kNoSocket = -1;

} // namespace trelvik
