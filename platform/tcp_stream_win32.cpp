#include "platform/tcp_stream.h"

#include "platform/socket_wait.h"
#include "platform/winsock_win32.h"

#include <algorithm>
#include <climits>

namespace trelvik {

struct ResolvedAddressList::List {
    addrinfo* head = nullptr;
    ~List()
    {
        if (head)
            ::freeaddrinfo(head);
    }
};

ResolvedAddressList::ResolvedAddressList() = default;
ResolvedAddressList::~ResolvedAddressList() = default;
ResolvedAddressList::ResolvedAddressList(ResolvedAddressList&&) noexcept = default;
ResolvedAddressList& ResolvedAddressList::operator=(ResolvedAddressList&&) noexcept = default;

bool ResolvedAddressList::Resolve(const std::string& host, const std::string& service)
{
    Release();
    if (!StartWinsock())
        return false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* head = nullptr;
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &head) != 0 || head == nullptr) {
        if (head)
            ::freeaddrinfo(head);
        return false;
    }
    m_list = std::make_unique<List>();
    m_list->head = head;
    return true;
}

bool ResolvedAddressList::IsEmpty() const
{
    return !m_list || !m_list->head;
}

int ResolvedAddressList::FirstFamily() const
{
    return IsEmpty() ? -1 : m_list->head->ai_family;
}

void ResolvedAddressList::Release()
{
    m_list.reset();
}

namespace {

DWORD ClampMs(std::chrono::milliseconds timeout)
{
    return static_cast<DWORD>(std::clamp<long long>(timeout.count(), 1, INT_MAX));
}

// Winsock takes the time-outs as DWORD milliseconds, not a timeval.
bool SetTimeout(SOCKET s, int option, std::chrono::milliseconds timeout)
{
    DWORD ms = ClampMs(timeout);
    return ::setsockopt(s, SOL_SOCKET, option, reinterpret_cast<const char*>(&ms), sizeof ms) == 0;
}

bool SetNonBlocking(SOCKET s, bool on)
{
    u_long value = on ? 1 : 0;
    return ::ioctlsocket(s, FIONBIO, &value) == 0;
}

} // namespace

bool TcpStream::Open(int family, std::chrono::milliseconds sendTimeout, std::chrono::milliseconds receiveTimeout)
{
    if (!StartWinsock())
        return false;
    m_socket = SocketHandle(FromSocket(
        ::WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT)));
    if (!m_socket.IsValid())
        return false;
    SOCKET s = AsSocket(m_socket.Get());
    if (!SetTimeout(s, SO_SNDTIMEO, sendTimeout) || !SetTimeout(s, SO_RCVTIMEO, receiveTimeout)) {
        m_socket.Close();
        return false;
    }
    return true;
}

bool TcpStream::Connect(const ResolvedAddressList& addresses, std::chrono::milliseconds timeout)
{
    if (!m_socket.IsValid() || addresses.IsEmpty())
        return false;
    const addrinfo* first = addresses.m_list->head;
    SOCKET s = AsSocket(m_socket.Get());
    if (!SetNonBlocking(s, true))
        return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ClampMs(timeout));
    if (::connect(s, first->ai_addr, static_cast<int>(first->ai_addrlen)) != 0 &&
        FinishConnect(m_socket.Get(), LastSocketError(), deadline) != 0)
        return false;
    return SetNonBlocking(s, false);
}

std::ptrdiff_t TcpStream::SendOnce(std::span<const std::byte> data)
{
    int size = static_cast<int>(std::min<std::size_t>(data.size(), INT_MAX));
    int sent = ::send(AsSocket(m_socket.Get()), reinterpret_cast<const char*>(data.data()), size, 0);
    return sent == SOCKET_ERROR ? -1 : sent;
}

std::ptrdiff_t TcpStream::ReceiveOnce(std::span<std::byte> buffer)
{
    int size = static_cast<int>(std::min<std::size_t>(buffer.size(), INT_MAX));
    int got = ::recv(AsSocket(m_socket.Get()), reinterpret_cast<char*>(buffer.data()), size, 0);
    return got == SOCKET_ERROR ? -1 : got;
}

void TcpStream::Shutdown()
{
    if (!m_socket.IsValid())
        return;
    // The close that follows resets the connection: bytes still queued are not
    // delivered, and the peer learns at once that the stream was cut.
    SOCKET s = AsSocket(m_socket.Get());
    linger cut{1, 0};
    ::setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&cut), sizeof cut);
    ::shutdown(s, SD_BOTH);
    // A shutdown does not end a send or receive that already waits on another
    // thread, as it does on Linux: cancelling the socket's pending I/O does.
    ::CancelIoEx(reinterpret_cast<HANDLE>(s), nullptr);
}

} // namespace trelvik
