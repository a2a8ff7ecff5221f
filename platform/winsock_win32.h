#pragma once

// The Win32 sides' shared socket helpers; for platform/*_win32.cpp only.

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <string>

namespace trelvik {

// Starts Winsock 2.2 once for the process (socket() fails with 10093 before it);
// true when it is running.
bool StartWinsock();

// A Winsock error code as the errno value the portable code compares and prints
// (ETIMEDOUT, ECONNREFUSED, ...); codes without one pass unchanged.
int ErrnoFromWsa(int wsaError);

// The Winsock error code that ErrnoFromWsa turns into `error`, or 0 for an errno
// value that stands for no socket error.
int WsaFromErrno(int error);

// The last Winsock error, as ErrnoFromWsa gives it.
int LastSocketError();

// The system's message for a Win32 or Winsock error code, in UTF-8 without the
// line end and final full stop; "error N" where the system has none.
std::string SystemMessage(DWORD code);

// UTF-8 to UTF-16 and back, for the wide Win32 calls.
std::wstring WideFromUtf8(std::string_view utf8);
std::string Utf8FromWide(std::wstring_view wide);

} // namespace trelvik
