#pragma once

// The POSIX side's socket declarations (types, constants, byte order) for the
// files written once over the primitives of platform/socket_ops.h. Reached
// through the generated "platform/socket_system.h".

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
