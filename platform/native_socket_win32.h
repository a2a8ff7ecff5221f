#pragma once

// The Win32 side's socket handle: a Winsock SOCKET, which is pointer-wide
// (socket_ops_win32.cpp checks that the two types are one). Kept free of the
// Winsock headers, so that the portable headers do not pull windows.h in.

#include <cstdint>

namespace trelvik {

using NativeSocket = std::uintptr_t;
inline constexpr NativeSocket kNoSocket = ~NativeSocket{0}; // INVALID_SOCKET

} // namespace trelvik
