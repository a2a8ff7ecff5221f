#include "platform/system_error.h"

#include "platform/winsock_win32.h"

#include <cerrno>
#include <cstring>

namespace trelvik {

namespace {

// The C runtime words its own errno values (ENOENT, EACCES, ...: those below
// this bound); the POSIX network values mingw adds (ECONNREFUSED is 107) it calls
// "Unknown error".
constexpr int kRuntimeErrnoLimit = 43;

} // namespace

std::string SystemErrorText(int error)
{
    if (error > 0 && error < kRuntimeErrnoLimit)
        return std::strerror(error);
    // A socket error came as the errno value ErrnoFromWsa made of it; one without
    // such a value came as Winsock's own number, as does any other system code.
    if (int wsa = WsaFromErrno(error); wsa != 0)
        return SystemMessage(static_cast<DWORD>(wsa));
    return SystemMessage(static_cast<DWORD>(error));
}

} // namespace trelvik
