#pragma once

// The Win32 side's socket declarations (types, constants, byte order) for the
// files written once over the primitives of platform/socket_ops.h. Reached
// through the generated "platform/socket_system.h".

#include "platform/winsock_win32.h"
