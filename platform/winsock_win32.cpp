#include "platform/winsock_win32.h"

#include <cerrno>

namespace trelvik {

bool StartWinsock()
{
    // Never cleaned up: sockets live until the process ends, in threads that may outlast main.
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

namespace {

// Winsock's errors and the errno values the portable code compares and prints.
struct ErrorPair {
    int wsa;
    int errnoValue;
};
constexpr ErrorPair kSocketErrors[] = {
    {WSAEINTR, EINTR},
    {WSAEWOULDBLOCK, EWOULDBLOCK},
    {WSAEINPROGRESS, EINPROGRESS},
    {WSAEALREADY, EALREADY},
    {WSAETIMEDOUT, ETIMEDOUT},
    {WSAECONNREFUSED, ECONNREFUSED},
    {WSAECONNRESET, ECONNRESET},
    {WSAECONNABORTED, ECONNABORTED},
    {WSAENETUNREACH, ENETUNREACH},
    {WSAEHOSTUNREACH, EHOSTUNREACH},
    {WSAEADDRINUSE, EADDRINUSE},
    {WSAEADDRNOTAVAIL, EADDRNOTAVAIL},
    {WSAEACCES, EACCES},
    {WSAEMSGSIZE, EMSGSIZE},
    {WSAENOTCONN, ENOTCONN},
    {WSAEINVAL, EINVAL},
    {WSAENOBUFS, ENOBUFS},
    {WSAESHUTDOWN, EPIPE},
};

} // namespace

int ErrnoFromWsa(int wsaError)
{
    for (const ErrorPair& pair : kSocketErrors)
        if (pair.wsa == wsaError)
            return pair.errnoValue;
    return wsaError;
}

int WsaFromErrno(int error)
{
    for (const ErrorPair& pair : kSocketErrors)
        if (pair.errnoValue == error)
            return pair.wsa;
    return 0;
}

int LastSocketError()
{
    return ErrnoFromWsa(::WSAGetLastError());
}

std::string SystemMessage(DWORD code)
{
    wchar_t* text = nullptr;
    DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                   FORMAT_MESSAGE_IGNORE_INSERTS,
                               nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = n ? Utf8FromWide(std::wstring_view(text, n)) : "error " + std::to_string(code);
    ::LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                                message.back() == '.'))
        message.pop_back();
    return message;
}

std::wstring WideFromUtf8(std::string_view utf8)
{
    if (utf8.empty())
        return {};
    int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

std::string Utf8FromWide(std::wstring_view wide)
{
    if (wide.empty())
        return {};
    int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                  nullptr);
    std::string utf8(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n, nullptr,
                              nullptr);
    return utf8;
}

} // namespace trelvik
